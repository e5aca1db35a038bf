#!/usr/bin/env bash
# cmake --install puts the bundle into the per-user VST 3 folder of the user
# who installs and the tool into ~/.local/bin (or both under a prefix given
# at install time, or below DESTDIR), each with the tool's man page; the
# installed tool finds the installed bundle by itself, on an empty HOME
# too, and never the build tree's.
#   install_test.sh CMAKE BUILD-DIR TOOL PLATFORM-DIR PER-USER(1|0)
set -euo pipefail
cmake=$1 build=$2 tool=$3 platform=$4 per_user=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check_bundle() {  # folder that should hold vdchorus.vst3
  for f in "Contents/$platform/vdchorus.so" Contents/Resources/moduleinfo.json; do
    [ -f "$1/vdchorus.vst3/$f" ] || { echo "missing $1/vdchorus.vst3/$f"; exit 1; }
  done
}

check_tool() {  # root holding bin/vdchorus-render and share/man/man1
  [ -x "$1/bin/vdchorus-render" ] || { echo "missing $1/bin/vdchorus-render"; exit 1; }
  [ -f "$1/share/man/man1/vdchorus-render.1" ] || { echo "missing the man page under $1"; exit 1; }
}

# The module an installed tool loads when given no --bundle: $1 tool, $2 HOME.
module_of() {
  local info
  info=$(cd "$work" && HOME="$2" "$1" --info) || { echo "$1 --info failed"; exit 1; }
  info=${info%%$'\n'*}
  echo "${info#Module: }"
}

mkdir -p "$work/empty-home"
if [ "$per_user" = 1 ]; then
  HOME="$work/home" "$cmake" --install "$build" >/dev/null
  check_bundle "$work/home/.vst3"
  check_tool "$work/home/.local"
  DESTDIR="$work/stage" HOME=/home/someone "$cmake" --install "$build" >/dev/null
  check_bundle "$work/stage/home/someone/.vst3"
  check_tool "$work/stage/home/someone/.local"
  installed="$work/home/.vst3/vdchorus.vst3"
  got=$(module_of "$work/home/.local/bin/vdchorus-render" "$work/home")
  [ "$got" = "$installed/Contents/$platform/vdchorus.so" ] ||
    { echo "the per-user tool loaded $got"; exit 1; }
else
  echo "the build tree sets its own install folder: per-user cases skipped"
fi

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
check_bundle "$work/prefix/lib/vst3"
check_tool "$work/prefix"
# On an empty HOME the tool under the prefix finds the bundle under it.
got=$(module_of "$work/prefix/bin/vdchorus-render" "$work/empty-home")
[ "$got" = "$work/prefix/lib/vst3/vdchorus.vst3/Contents/$platform/vdchorus.so" ] ||
  { echo "the tool under the prefix loaded $got"; exit 1; }
out=$(cd "$work" && HOME="$work/empty-home" "$work/prefix/bin/vdchorus-render" --demo "$work/installed-demo.wav")
case "$out" in
  "$work/installed-demo.wav: "*) ;;
  *) echo "unexpected summary of the installed tool: $out"; exit 1 ;;
esac
# Without an installed bundle it fails and names where it looked, rather
# than falling back to the build tree.
cp "$work/prefix/bin/vdchorus-render" "$work/lone-copy"
if err=$(HOME="$work/empty-home" "$work/lone-copy" --info 2>&1); then
  echo "a copy with no installed bundle loaded one: ${err%%$'\n'*}"; exit 1
fi
case "$err" in
  *"no plug-in bundle found"*) ;;
  *) echo "unexpected message: $err"; exit 1 ;;
esac
installed=${installed:-"$work/prefix/lib/vst3/vdchorus.vst3"}

# The tool loads the installed copy, not the build tree's.
out=$("$tool" --bundle "$installed" --demo "$work/demo.wav")
case "$out" in
  "$work/demo.wav: "*) ;;
  *) echo "unexpected summary: $out"; exit 1 ;;
esac
[ -s "$work/demo.wav" ] || { echo "no demo written"; exit 1; }
info=$("$tool" --bundle "$installed" --info)
case "$info" in
  "Module: $installed/Contents/$platform/vdchorus.so"*) ;;
  *) echo "--info did not load the installed module: ${info%%$'\n'*}"; exit 1 ;;
esac
echo "install test passed"
