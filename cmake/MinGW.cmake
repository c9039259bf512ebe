# What both Windows toolchain files share; they name the compiler triple first.
set(CMAKE_SYSTEM_NAME Windows)
if(OSTRAVINE_MINGW_TRIPLE MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR i686)
endif()
# The -posix variants: std::thread and std::mutex need their thread model.
set(CMAKE_C_COMPILER ${OSTRAVINE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSTRAVINE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${OSTRAVINE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${OSTRAVINE_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${OSTRAVINE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Statically linked, so that an .exe copied to a Windows machine needs none
# of the compiler's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Tests and test discovery start the programs through Wine, in a prefix of
# the build folder's own (made on its first start, which takes a while).
find_program(OSTRAVINE_WINE_PROGRAM NAMES ${OSTRAVINE_WINE})
find_program(OSTRAVINE_WINESERVER_PROGRAM NAMES wineserver)
if(OSTRAVINE_WINE_PROGRAM)
  set(OSTRAVINE_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in" "${CMAKE_BINARY_DIR}/wine-run.sh" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run.sh")
endif()
