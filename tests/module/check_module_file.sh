#!/usr/bin/env bash
# Checks the built Linux module file the way a packager would:
#  - its dynamic section needs only the C library, the math library and the loader;
#  - its dynamic symbol table defines exactly the four entry points (or the
#    symbols given after the file: the LV2 plug-in's lv2_descriptor);
#  - every symbol it takes from outside is a versioned C-library symbol (or one
#    of the loader's weak start-up hooks): no C++ runtime, no unwinder;
#  - it carries no exception tables and no run-time type information.
set -u
file=$1
shift
fail=0
complain() { echo "FAIL: $*"; fail=1; }

[ -f "$file" ] || { echo "FAIL: no module file at $file"; exit 1; }

needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*Shared library: \[\(.*\)\]/\1/p' | sort)
for lib in $needed; do
  case "$lib" in
    libc.so.6|libm.so.6|ld-linux-x86-64.so.2) ;;
    *) complain "needs $lib" ;;
  esac
done

exports=$(nm -D --defined-only "$file" | awk '{print $3}' | sort | tr '\n' ' ')
expected="GetPluginFactory ModuleEntry ModuleExit TCharToD "
[ $# -gt 0 ] && expected="$(printf '%s\n' "$@" | sort | tr '\n' ' ')"
[ "$exports" = "$expected" ] || complain "exports [$exports], expected [$expected]"

while read -r kind name; do
  case "$name" in
    *@GLIBC_*) ;;
    _ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__) [ "$kind" = w ] || complain "strong $name" ;;
    *) complain "takes $name from outside the C library" ;;
  esac
done < <(nm -D --undefined-only "$file" | awk '{print $(NF-1), $NF}')

sections=$(readelf -S -W "$file")
grep -q '\.gcc_except_table' <<<"$sections" && complain "has exception tables"
symbols=$(nm -C "$file" 2>/dev/null)
grep -q 'typeinfo for' <<<"$symbols" && complain "has run-time type information"

[ $fail -eq 0 ] && echo "module file ok: needs [$(echo $needed)], exports [$exports]"
exit $fail
