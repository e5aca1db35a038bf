#!/usr/bin/env bash
# cmake --install puts the LV2 bundle into ~/.lv2 of the user who installs,
# or <prefix>/lib/lv2 under a prefix given at install time, and the VST 3
# factory presets into ~/.vst3/presets/<vendor>/<product name>/, or
# <prefix>/share/vst3/presets/...; lilv finds the installed plug-in and its
# presets there.
#   install_test.sh CMAKE BUILD-DIR LV2INFO PER-USER(1|0)
set -euo pipefail
cmake=$1 build=$2 lv2info=$3 per_user=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
presets=(Classic\ Chorus Deep\ Swell Dense\ Ensemble Slow\ Swirl Subtle\ Doubling Vibrato)

check_lv2() {  # folder that should hold vdchorus.lv2
  for f in manifest.ttl vdchorus.ttl presets.ttl vdchorus.so; do
    [ -f "$1/vdchorus.lv2/$f" ] || { echo "missing $1/vdchorus.lv2/$f"; exit 1; }
  done
  out=$(LV2_PATH="$1" "$lv2info" urn:nembrale:vdchorus 2>&1)
  grep -qF "Binary:            file://$1/vdchorus.lv2/vdchorus.so" <<<"$out" ||
    { echo "lv2info does not find the plug-in installed in $1:"; echo "$out"; exit 1; }
}
check_presets() {  # folder that should hold <vendor>/<product name>/*.vstpreset
  for p in "${presets[@]}"; do
    [ -s "$1/Nembrale/Vandrolith chorus example/$p.vstpreset" ] ||
      { echo "missing $1/Nembrale/Vandrolith chorus example/$p.vstpreset"; exit 1; }
  done
}

if [ "$per_user" = 1 ]; then
  HOME="$work/home" "$cmake" --install "$build" >/dev/null
  check_lv2 "$work/home/.lv2"
  check_presets "$work/home/.vst3/presets"
  DESTDIR="$work/stage" HOME=/home/someone "$cmake" --install "$build" >/dev/null
  [ -f "$work/stage/home/someone/.lv2/vdchorus.lv2/vdchorus.so" ] || { echo "DESTDIR not honoured"; exit 1; }
  check_presets "$work/stage/home/someone/.vst3/presets"
else
  echo "the build tree sets its own install folders: per-user cases skipped"
fi

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
check_lv2 "$work/prefix/lib/lv2"
check_presets "$work/prefix/share/vst3/presets"
echo "install test passed"
