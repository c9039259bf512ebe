# The compile and link flags of our own targets, as usage requirements of
# one interface target. The platform library links it publicly, and every
# library, program, test and bench program here builds on the platform
# library, so each of them gets the flags without a directory-wide option.
add_library(ostravine_flags INTERFACE)
target_compile_options(ostravine_flags INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra>)

# A hardware fault is turned into a C++ exception thrown from the signal
# handler, so every instruction of ours that may trap, and every frame the
# exception leaves on its way from the candidate to the catch, must be
# covered by unwind tables. Whatever links the fault guard can run guarded
# work, so the flags travel with it.
target_compile_options(ostravine_flags INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-fnon-call-exceptions -fasynchronous-unwind-tables>)

# scripts/test.sh makes every report end its test (halt_on_error).
add_library(ostravine_sanitizers INTERFACE)
if(OSTRAVINE_SANITIZE)
  target_compile_options(ostravine_sanitizers INTERFACE
    $<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=address,undefined -fno-omit-frame-pointer>)
  target_link_options(ostravine_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
target_link_libraries(ostravine_flags INTERFACE ostravine_sanitizers)
