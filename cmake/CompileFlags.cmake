# The compile and link flags of our own targets, as usage requirements of
# one interface target. The platform library links it publicly, and every
# library, program, test and bench program here builds on the platform
# library, so each of them gets the flags without a directory-wide option.
add_library(ostravine_flags INTERFACE)
target_compile_options(ostravine_flags INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wshadow -Wconversion>)
# The test command turns every warning of ours into an error; Qt's, Google
# Test's and Google Benchmark's headers come in as system headers and warn
# nowhere.
if(OSTRAVINE_WERROR)
  target_compile_options(ostravine_flags INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
endif()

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
  # The sanitizers' instrumentation at -O1 makes GCC 12 see uninitialised
  # reads inside the standard library's own <regex> and <functional> code;
  # the optimised builds keep the warning, where it tells the truth.
  target_compile_options(ostravine_sanitizers INTERFACE
    $<$<COMPILE_LANGUAGE:C,CXX>:-Wno-maybe-uninitialized>)
  target_link_options(ostravine_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
target_link_libraries(ostravine_flags INTERFACE ostravine_sanitizers)

# Stops the configuration when a C or C++ target of ours does not get the
# flags, which would leave a fault in its code or in a candidate it calls
# without the unwind tables that turn the fault into an exception.
function(ostravine_check_flags)
  set(_folders "${PROJECT_SOURCE_DIR}")
  set(_targets)
  while(NOT "${_folders}" STREQUAL "")
    list(POP_FRONT _folders _folder)
    get_property(_here DIRECTORY "${_folder}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND _targets ${_here})
    get_property(_below DIRECTORY "${_folder}" PROPERTY SUBDIRECTORIES)
    foreach(_sub IN LISTS _below)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${_sub}" _ours)
      if(_ours)
        list(APPEND _folders "${_sub}")
      endif()
    endforeach()
  endwhile()
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY" OR _type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(_sources ${_target} SOURCES)
    list(FILTER _sources INCLUDE REGEX "\\.(c|cc|cpp)$")
    if(NOT _sources)
      continue()
    endif()
    _ostravine_links_flags(${_target} _found)
    if(NOT _found)
      message(FATAL_ERROR "${_target} does not link ostravine_flags (link ostravine_platform or it)")
    endif()
  endforeach()
endfunction()

# Whether target reaches ostravine_flags through the link libraries of our targets.
function(_ostravine_links_flags target result)
  set(_pending ${target})
  set(_seen)
  while(NOT "${_pending}" STREQUAL "")
    list(POP_FRONT _pending _next)
    if(_next STREQUAL "ostravine_flags")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
    # Other projects' targets cannot bring our flags; their closures are not walked.
    if(NOT TARGET ${_next} OR _next IN_LIST _seen OR (NOT _next STREQUAL target AND NOT _next MATCHES "^ostravine"))
      continue()
    endif()
    list(APPEND _seen ${_next})
    get_target_property(_type ${_next} TYPE)
    set(_properties INTERFACE_LINK_LIBRARIES)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND _properties LINK_LIBRARIES)
    endif()
    foreach(_property IN LISTS _properties)
      get_target_property(_links ${_next} ${_property})
      if(_links)
        foreach(_link IN LISTS _links)
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _link "${_link}")
          list(APPEND _pending "${_link}")
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${result} FALSE PARENT_SCOPE)
endfunction()
