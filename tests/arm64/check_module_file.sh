#!/usr/bin/env bash
# Checks a built aarch64 plug-in file with the cross binutils:
#   check_module_file.sh READELF NM OBJDUMP FILE [EXPORT...]
# EXPORT names the symbols the file must define, no more and no fewer (by
# default the VST 3 module's four entry points; an LV2 plug-in passes
# lv2_descriptor).
#  - an aarch64 shared object (ELF machine 183);
#  - its dynamic section needs only the C library, the math library and the loader;
#  - its dynamic symbol table defines exactly the expected exports;
#  - every symbol it takes from outside is a versioned C-library symbol (or one
#    of the loader's weak start-up hooks): no C++ runtime, no unwinder;
#  - no exception tables, no run-time type information;
#  - no fused multiply-add instruction: aarch64 has them in its base
#    instruction set and GCC fuses a*b+c by default, which would change the
#    output bits; the build turns contraction off for every target.
set -u
readelf=$1 nm=$2 objdump=$3 file=$4
shift 4
[ $# -eq 0 ] && set -- GetPluginFactory ModuleEntry ModuleExit TCharToD
fail=0
complain() { echo "FAIL: $*"; fail=1; }

[ -f "$file" ] || { echo "FAIL: no module file at $file"; exit 1; }

header=$("$readelf" -h "$file")
grep -q 'Type:[[:space:]]*DYN' <<<"$header" || complain "not a shared object"
machine=$(od -An -tu2 -j18 -N2 "$file" | tr -d ' ')
[ "$machine" = 183 ] || complain "ELF machine $machine, expected 183 (aarch64)"
grep -q 'Class:[[:space:]]*ELF64' <<<"$header" || complain "not 64-bit"

needed=$("$readelf" -d "$file" | sed -n 's/.*(NEEDED).*Shared library: \[\(.*\)\]/\1/p' | sort)
for lib in $needed; do
  case "$lib" in
    libc.so.6|libm.so.6|ld-linux-aarch64.so.1) ;;
    *) complain "needs $lib" ;;
  esac
done

exports=$("$nm" -D --defined-only "$file" | awk '{print $3}' | sort | tr '\n' ' ')
expected="$(printf '%s\n' "$@" | sort | tr '\n' ' ')"
[ "$exports" = "$expected" ] || complain "exports [$exports], expected [$expected]"

while read -r kind name; do
  case "$name" in
    *@GLIBC_*) ;;
    _ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__) [ "$kind" = w ] || complain "strong $name" ;;
    *) complain "takes $name from outside the C library" ;;
  esac
done < <("$nm" -D --undefined-only "$file" | awk '{print $(NF-1), $NF}')

sections=$("$readelf" -S -W "$file")
grep -q '\.gcc_except_table' <<<"$sections" && complain "has exception tables"
symbols=$("$nm" -C "$file" 2>/dev/null)
grep -q 'typeinfo for' <<<"$symbols" && complain "has run-time type information"

code=$("$objdump" -d --no-show-raw-insn "$file")
fused=$(grep -E '\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\s' <<<"$code" | head -3)
[ -z "$fused" ] || complain "fused multiply-add instructions: $fused"

[ $fail -eq 0 ] && echo "module file ok: aarch64, needs [$(echo $needed)], exports [$exports]"
exit $fail
