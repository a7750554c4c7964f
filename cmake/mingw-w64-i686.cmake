# Cross-building the Windows programs on Debian with mingw-w64 for 32-bit x86 (package
# g++-mingw-w64-i686-posix): the programs for the 32-bit Windows XP and Server 2003
# PCs, which cannot start an x86-64 program. A 32-bit program starts on every later
# Windows too, 32- or 64-bit.
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#
# No emulator: the build machines run 64-bit code only (wine's 32-bit loader cannot
# start there), so the test programs of this build are compiled but not run, and
# ctest runs only the checks that read the programs on the build machine (imports,
# header, resources: tests/win32/).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
