#!/usr/bin/env bash
# Formats the C and C++ files of the tree with the style of .clang-format.
#   scripts/format.sh            rewrites every file that is not formatted
#   scripts/format.sh --check    changes nothing; lists the files that are not
#                                formatted and exits 1 if there is any (CI)
#   scripts/format.sh [--check] FILE ...   only the named files
# Uses clang-format 14 (Debian package clang-format), installed when missing:
# other versions format some constructs differently.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh

check=0
files=()
for a in "$@"; do
  case "$a" in
    --check) check=1 ;;
    -h | --help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $a (see scripts/format.sh --help)"; exit 2 ;;
    *) files+=("$a") ;;
  esac
done

formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  vd_apt_install clang-format || { echo "could not install clang-format"; exit 1; }
  formatter=$(command -v clang-format-14 || command -v clang-format)
fi
version=$("$formatter" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
[ "$version" = 14 ] || echo "note: $formatter is version $version; the tree is formatted with version 14"

if [ ${#files[@]} -eq 0 ]; then
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inc')
  else
    mapfile -t files < <(find . -path './build*' -prune -o -type f \
      \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.inc' \) \
      -print | sed 's|^\./||' | sort)
  fi
fi
[ ${#files[@]} -eq 0 ] && { echo "no C or C++ file to format"; exit 0; }

if [ $check -eq 0 ]; then
  "$formatter" -i --style=file -- "${files[@]}" || exit 1
  echo "formatted ${#files[@]} files"
  exit 0
fi

unformatted=()
for f in "${files[@]}"; do
  "$formatter" --style=file --dry-run --Werror -- "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "not formatted (run bash scripts/format.sh, or clang-format -i FILE):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "all ${#files[@]} C and C++ files are formatted"
