# JSON for Modern C++, header-only, from Debian's nlohmann-json3-dev. The
# MinGW builds search only their own root, and the whole of /usr/include must
# not come before their C library, so every build reaches the headers through
# a folder of its own that holds nothing else.
find_path(OSTRAVINE_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_json_include "${CMAKE_BINARY_DIR}/third-party/include")
if(NOT EXISTS "${_json_include}/nlohmann/json.hpp")
  file(MAKE_DIRECTORY "${_json_include}")
  file(CREATE_LINK "${OSTRAVINE_JSON_INCLUDE_DIR}/nlohmann" "${_json_include}/nlohmann" SYMBOLIC)
endif()
add_library(ostravine_json INTERFACE)
target_include_directories(ostravine_json SYSTEM INTERFACE "${_json_include}")
