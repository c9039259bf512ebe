# Toolchain file for the 64-bit Windows programs (Debian's MinGW-w64, POSIX threads), run under Wine.
set(OSTRAVINE_MINGW_TRIPLE x86_64-w64-mingw32)
set(OSTRAVINE_WINE wine)
include("${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake")
