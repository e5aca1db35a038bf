# Cross-builds the Linux aarch64 module (and its test programs) with Debian's
# cross compilers (g++-aarch64-linux-gnu, libc6-dev-arm64-cross):
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux.cmake
#
# Nothing here names a particular target of the project: every module, test
# program and plug-in format built by the tree is built for aarch64 the same
# way.  The module lands in Contents/aarch64-linux/ of its bundle
# (CMAKE_SYSTEM_PROCESSOR names the folder).
#
# Test programs run under qemu's user-mode emulator with the target's C
# library as its root for the dynamic loader; CTest and gtest_discover_tests
# go through CMAKE_CROSSCOMPILING_EMULATOR.  Emulation shows the instruction
# set's arithmetic exactly but runs threads with the build machine's memory
# ordering, and its timings mean nothing.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VDCHORUS_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VDCHORUS_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VDCHORUS_CROSS_TRIPLE}-g++)
set(CMAKE_AR ${VDCHORUS_CROSS_TRIPLE}-ar CACHE FILEPATH "ar of the cross binutils")
set(CMAKE_RANLIB ${VDCHORUS_CROSS_TRIPLE}-ranlib CACHE FILEPATH "ranlib of the cross binutils")
set(CMAKE_STRIP ${VDCHORUS_CROSS_TRIPLE}-strip CACHE FILEPATH "strip of the cross binutils")
set(CMAKE_NM ${VDCHORUS_CROSS_TRIPLE}-nm CACHE FILEPATH "nm of the cross binutils")
set(CMAKE_READELF ${VDCHORUS_CROSS_TRIPLE}-readelf CACHE FILEPATH "readelf of the cross binutils")
set(CMAKE_OBJDUMP ${VDCHORUS_CROSS_TRIPLE}-objdump CACHE FILEPATH "objdump of the cross binutils")

set(VDCHORUS_CROSS_SYSROOT /usr/${VDCHORUS_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${VDCHORUS_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
# Headers are looked for in the target's root first, then in the build
# machine's: header-only interfaces such as the LV2 headers (Debian lv2-dev)
# are the same for every architecture and Debian installs them only there.  A
# library's headers found that way are of no use without the library, which
# is looked for in the target's root only.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers with the target's packages only (Debian's multiarch
# folder for aarch64, and the architecture-independent one), never with the
# build machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VDCHORUS_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# aarch64 has fused multiply-add in its base instruction set and GCC fuses
# a*b+c by default; x86-64's base set has none.  Every target of the cross
# build rounds each operation on its own, as on x86-64, test programs
# included: a test that computes its input signal in float gets the same
# input on both.  (The module's own targets say so themselves through
# vdchorus_fp, and the aarch64 module-file check looks for fused instructions.)
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")

# -march=native names the build machine's processor, which the cross compiler
# cannot target; the exactness variant that uses it builds for a later
# instruction-set level than the default armv8-a instead, one that qemu's
# default processor runs (see tests/engine).
set(VDCHORUS_NATIVE_ARCH_FLAGS -march=armv8.5-a CACHE STRING "Flags standing in for -march=native")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;${VDCHORUS_CROSS_SYSROOT})
