#!/usr/bin/env bash
# Checks the built Windows module file the way a packager would:
#  - its import table names only KERNEL32.dll and msvcrt.dll (no libstdc++,
#    libgcc or winpthread DLL, which a plug-in folder would not carry);
#  - its export table names exactly GetPluginFactory and DllMain;
#  - none of the C++ runtime (exceptions, unwinder, type information) was
#    linked into it statically.
# Usage: check_module_file.sh <objdump> <nm> <module file>
set -u
objdump=$1
nm=$2
file=$3
fail=0
complain() { echo "FAIL: $*"; fail=1; }

[ -f "$file" ] || { echo "FAIL: no module file at $file"; exit 1; }

# Read each tool's whole output first: grepping a pipe can fail falsely
# when grep stops reading early.
tables=$("$objdump" -p "$file") || { echo "FAIL: $objdump -p $file failed"; exit 1; }
symbols=$("$nm" "$file" 2>&1) || { echo "FAIL: $nm $file failed"; exit 1; }

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$tables" | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll msvcrt.dll " ] || complain "imports [$imports], expected [KERNEL32.dll msvcrt.dll ]"

# The name table follows the "[Ordinal/Name Pointer] Table" heading, one
# "[ n] Name" line per export, up to the next blank line.
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next}
               on && NF == 0 {on=0}
               on {print $NF}' <<<"$tables" | sort | tr '\n' ' ')
[ "$exports" = "DllMain GetPluginFactory " ] || complain "exports [$exports], expected [DllMain GetPluginFactory ]"

runtime=$(grep -E '__cxa_|__gxx_personality|_Unwind_|_ZTI|_ZTS|_ZSt|pthread_' <<<"$symbols")
[ -z "$runtime" ] || complain "C++ runtime linked in: $(head -5 <<<"$runtime" | tr '\n' ';')"

[ $fail -eq 0 ] && echo "module file ok: imports [$imports], exports [$exports]"
exit $fail
