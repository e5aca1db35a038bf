# Flags shared by every target of the project.
#
# Exactness: every float operation of the signal path is one IEEE operation in
# source order.  -ffp-contract=off stops the compiler from fusing a multiply
# and an add into one FMA (GCC and clang both do that under -march=native
# otherwise); fast-math is never used.

add_library(vdchorus_warnings INTERFACE)
target_compile_options(vdchorus_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror)

add_library(vdchorus_fp INTERFACE)
target_compile_options(vdchorus_fp INTERFACE -ffp-contract=off -fno-fast-math)

if(VDCHORUS_SANITIZE)
  list(JOIN VDCHORUS_SANITIZE "," _vd_san)
  add_compile_options(-fsanitize=${_vd_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_vd_san})
endif()
