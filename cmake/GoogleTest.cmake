# GoogleTest is built from Debian's sources so that the 32-bit build gets a
# 32-bit copy; both builds use the same one.
include(GoogleTest)
set(OSTRAVINE_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources")
if(NOT EXISTS "${OSTRAVINE_GTEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found at ${OSTRAVINE_GTEST_SOURCE} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory("${OSTRAVINE_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
# The sanitizer build instruments the test framework's code as well as ours;
# the framework is the tests' own code, with their optimisation level.
foreach(_gtest_target gtest gtest_main gmock gmock_main)
  target_link_libraries(${_gtest_target} PRIVATE ostravine_sanitizers)
  if(OSTRAVINE_TEST_OPTIMIZATION)
    target_compile_options(${_gtest_target} PRIVATE "${OSTRAVINE_TEST_OPTIMIZATION}")
  endif()
endforeach()
