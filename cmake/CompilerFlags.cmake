# Flags shared by every target of the project.
#
# Exactness: every float operation of the signal path is one IEEE operation in
# source order.  -ffp-contract=off stops the compiler from fusing a multiply
# and an add into one FMA (GCC and clang both do that under -march=native
# otherwise); fast-math is never used.

# Warnings are errors in CI and for developers (VDCHORUS_WERROR=ON, set by
# every preset in CMakePresets.json); a user's plain build does not stop on a
# warning that a newer compiler invents.
option(VDCHORUS_WERROR "Treat compiler warnings as errors" OFF)

add_library(vdchorus_warnings INTERFACE)
target_compile_options(vdchorus_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(VDCHORUS_WERROR)
  target_compile_options(vdchorus_warnings INTERFACE -Werror)
endif()

add_library(vdchorus_fp INTERFACE)
target_compile_options(vdchorus_fp INTERFACE -ffp-contract=off -fno-fast-math)

# Code that ends up in the plug-in module, which links only the C library and
# the math library: no exceptions, no RTTI, no thread-safe static guards (they
# call into the C++ runtime), hidden symbols so that only the module's entry
# points are exported, position-independent code for the shared object.  The
# engine and the module's own objects both use it.
add_library(vdchorus_no_runtime INTERFACE)
target_compile_options(vdchorus_no_runtime INTERFACE
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fvisibility=hidden -fvisibility-inlines-hidden)
set_property(TARGET vdchorus_no_runtime PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)

if(VDCHORUS_SANITIZE)
  list(JOIN VDCHORUS_SANITIZE "," _vd_san)
  add_compile_options(-fsanitize=${_vd_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_vd_san})
endif()

# Fuzz configuration (clang only): libFuzzer's coverage instrumentation for
# every target, so that the module's own code guides the fuzzers; the
# targets of tests/fuzz link libFuzzer itself.  Meant to be combined with
# VDCHORUS_SANITIZE=address;undefined.
option(VDCHORUS_FUZZ "Build the libFuzzer targets (clang); instruments every target for coverage" OFF)
if(VDCHORUS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VDCHORUS_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
