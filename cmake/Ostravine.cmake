# Helpers shared by the folders of the tree.

# Adds every immediate sub-folder of the current folder that has a
# CMakeLists.txt, so a new layer only needs its own list file.
function(ostravine_add_layers)
  foreach(layer IN LISTS ARGN)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${layer}/CMakeLists.txt")
      add_subdirectory(${layer})
    endif()
  endforeach()
endfunction()

# ostravine_add_test(NAME name SOURCES ... LIBS ... [ENV var=value ...])
# One GoogleTest executable, registered with CTest as one test per case.
function(ostravine_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(T_ENV)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${T_ENV}")
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
