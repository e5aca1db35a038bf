#!/usr/bin/env bash
# cmake --install puts the bundle into the per-user VST 3 folder of the user
# who installs (or under a prefix given at install time, or below DESTDIR),
# and the tool renders through the installed bundle.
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

if [ "$per_user" = 1 ]; then
  HOME="$work/home" "$cmake" --install "$build" >/dev/null
  check_bundle "$work/home/.vst3"
  DESTDIR="$work/stage" HOME=/home/someone "$cmake" --install "$build" >/dev/null
  check_bundle "$work/stage/home/someone/.vst3"
  installed="$work/home/.vst3/vdchorus.vst3"
else
  echo "the build tree sets its own install folder: per-user cases skipped"
fi

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
check_bundle "$work/prefix/lib/vst3"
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
