# Helpers shared by the folders of the tree.

# The folder of the calls into one OS family, in the platform layer and in
# the test folders that have some.
if(WIN32)
  set(OSTRAVINE_OS_FOLDER win32)
else()
  set(OSTRAVINE_OS_FOLDER posix)
endif()

# ostravine_glob_sources(var [extensions...])
# The sources of the current folder and of its folder for this OS family.
function(ostravine_glob_sources var)
  set(_extensions ${ARGN})
  if(NOT _extensions)
    set(_extensions cpp)
  endif()
  set(_patterns)
  foreach(_extension IN LISTS _extensions)
    list(APPEND _patterns "${CMAKE_CURRENT_SOURCE_DIR}/*.${_extension}"
                          "${CMAKE_CURRENT_SOURCE_DIR}/${OSTRAVINE_OS_FOLDER}/*.${_extension}")
  endforeach()
  file(GLOB _sources CONFIGURE_DEPENDS ${_patterns})
  set(${var} ${_sources} PARENT_SCOPE)
endfunction()

# Adds the folders of one tree level, lowest layer first.
function(ostravine_add_layers)
  foreach(layer IN LISTS ARGN)
    add_subdirectory(${layer})
  endforeach()
endfunction()

# ostravine_add_test(NAME name SOURCES ... LIBS ... [GMOCK] [ENV var=value ...]
#                    [LONG case seconds ...])
# One GoogleTest executable, registered with CTest as one test per case;
# GMOCK for a test that uses its matchers. LONG names the cases that run
# for many seconds, with about how many on 2 cores: ctest starts them
# first, longest first, so that on a clean tree (no times of an earlier
# run yet) none of them is left running alone at the end while the other
# cores have nothing to do.
function(ostravine_add_test)
  cmake_parse_arguments(T "GMOCK" "NAME" "SOURCES;LIBS;ENV;LONG" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(OSTRAVINE_UNITY_TESTS)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(T_GMOCK)
    target_link_libraries(${T_NAME} PRIVATE GTest::gmock)
  endif()
  if(T_ENV)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${T_ENV}")
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60)
  endif()
  if(T_LONG)
    # Read after the discovered cases are defined: the discovery's own file
    # comes first in the folder's list.
    set(_costs "")
    while(T_LONG)
      list(POP_FRONT T_LONG _case _seconds)
      string(APPEND _costs "set_tests_properties([==[${_case}]==] PROPERTIES COST ${_seconds})\n")
    endwhile()
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_costs.cmake" "${_costs}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_costs.cmake")
  endif()
endfunction()

# ostravine_add_version_note(target)
# Writes the file version (the project version) and the product
# version 1.0.0.0 into the executable, which ReadProgramFileVersion reads
# back: on Linux as an ELF note, an object library so the note is linked
# whether or not anything refers to it; on Windows as the version resource,
# with the manifest beside it.
function(ostravine_add_version_note target)
  set(_file_major ${PROJECT_VERSION_MAJOR})
  set(_file_minor ${PROJECT_VERSION_MINOR})
  set(_file_release ${PROJECT_VERSION_PATCH})
  set(_file_build ${PROJECT_VERSION_TWEAK})
  set(_product_major 1)
  set(_product_minor 0)
  set(_product_release 0)
  set(_product_build 0)
  if(WIN32)
    get_target_property(_name ${target} OUTPUT_NAME)
    if(NOT _name)
      set(_name ${target})
    endif()
    set(_description "Ostravine ${_name}")
    set(_manifest "${PROJECT_SOURCE_DIR}/cmake/Program.manifest")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/VersionResource.rc.in" "${PROJECT_BINARY_DIR}/${target}.rc" @ONLY)
    target_sources(${target} PRIVATE "${PROJECT_BINARY_DIR}/${target}.rc")
    return()
  endif()
  if(NOT TARGET ostravine_version_note)
    configure_file("${PROJECT_SOURCE_DIR}/cmake/VersionNote.S.in" "${PROJECT_BINARY_DIR}/VersionNote.S" @ONLY)
    add_library(ostravine_version_note OBJECT "${PROJECT_BINARY_DIR}/VersionNote.S")
  endif()
  target_link_libraries(${target} PRIVATE ostravine_version_note)
endfunction()
