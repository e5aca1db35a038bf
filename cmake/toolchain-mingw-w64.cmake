# Cross-builds the Windows x64 module (and its test programs) with Debian's
# MinGW-w64 compilers:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
#
# The compilers are named with their thread-model suffix: installing the
# win32 variant re-points the unsuffixed names, and only the posix model
# builds GoogleTest (std::mutex).  Every program is linked -static, so neither
# a test program nor the module needs libstdc++, libgcc or winpthread DLLs at
# run time; the module imports only KERNEL32.dll and msvcrt.dll.
#
# Test programs run under Wine through CMAKE_CROSSCOMPILING_EMULATOR, with a
# Wine prefix of their own inside the build folder.  Wine must be started
# before CTest (scripts/windows-test.sh does it): Wine's background processes
# otherwise inherit CTest's output pipe and CTest never sees the test end.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VDCHORUS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VDCHORUS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VDCHORUS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VDCHORUS_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${VDCHORUS_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump of the cross binutils")

set(CMAKE_FIND_ROOT_PATH /usr/${VDCHORUS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# MinGW declares M_PI and friends only on request; glibc always does.
set(CMAKE_C_FLAGS_INIT "-D_USE_MATH_DEFINES")
set(CMAKE_CXX_FLAGS_INIT "-D_USE_MATH_DEFINES")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# The Wine prefix of this build folder and the environment every test runs
# in: no crash debugger, no Mono or Gecko installation prompts, no Wine
# diagnostics mixed into the test output.
set(VDCHORUS_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the Windows tests run in")
set(CMAKE_CROSSCOMPILING_EMULATOR
  /usr/bin/env WINEPREFIX=${VDCHORUS_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe,mscoree,mshtml=d
  /usr/lib/wine/wine64)
# Test lists are read when CTest runs (Wine is up by then), not at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
