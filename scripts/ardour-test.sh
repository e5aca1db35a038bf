#!/usr/bin/env bash
# Renders audio through vdchorus inside a real DAW, headless: Debian's Ardour 7
# on its dummy backend. For each bundle (VST 3 and, when the tree has it, LV2)
# and each setting below, the stage makes a session with a mono track and the
# plug-in on it, checks that Ardour lists the plug-in with its parameters
# Rate, Depth and Type, exports the session with ardour7-export and compares
# the export with vdchorus-render's output for the same input, bit for bit.
#
# Ardour's export runs the plug-in over silence before the first sample of the
# session (its pre-roll: 102144 samples at 48 kHz, 94976 at 44.1 kHz, in
# 1024-sample blocks ending with one of 768, the audio then starting with a
# block of 256), without a reset,
# so the chorus' oscillator has moved on when the audio starts. The reference
# is rendered from the input with that many zeros in front, in 1024-sample
# blocks, and the pre-roll is dropped from it. That a setting's output does
# not depend on where the blocks split is checked on the way (1024 against
# 256). A step of Ardour's that hangs is tried once more; an export that
# differs fails at once.
#
# Usage: scripts/ardour-test.sh
#   ARDOUR_TEST_KEEP=1     keep the work folder (sessions, exports, logs)
#   ARDOUR_TEST_SOURCE=DIR build the plug-in from another source tree
#   ARDOUR_TEST_BUILD=DIR  build into DIR (default build-ci-ardour)
#   ARDOUR_TEST_JOBS=N     build with N jobs (default: one per core)
# Exit status 0 when every export equals its reference, 1 otherwise.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)
source "$root/scripts/lib/common.sh"
src=$(realpath -m "${ARDOUR_TEST_SOURCE:-$root}")
build=$(realpath -m "${ARDOUR_TEST_BUILD:-$root/build-ci-ardour}")
jobs=${ARDOUR_TEST_JOBS:-$(nproc)}
started=$SECONDS

seconds=3 # of test signal

# Settings: session sample rate, Rate (Hz), Depth (%), Type. Most Rates are
# ones whose normalized value is exact in single precision (0.75, 0.5,
# 0.875), the precision in which Ardour keeps normalized values; 1 Hz is the
# default. Depth 0 does not depend on the oscillator's phase; the others do.
cases=(
  "48000 2.9906975624424392 0 1"
  "48000 0.44721359549995787 75 2"
  "48000 7.7339479729856455 25 1"
  "48000 1 50 1"
  "44100 0.44721359549995787 100 2"
)

# Ardour 7.3's export pre-roll, in samples, by sample rate.
preroll_at() {
  case $1 in
    48000) echo 102144 ;;
    44100) echo 94976 ;;
    *) return 1 ;;
  esac
}

say() { echo "ardour: $*"; }
die() {
  say "$*"
  exit 1
}

# --- packages --------------------------------------------------------------
bash scripts/install-deps.sh || die "could not install the build dependencies"
vd_install_missing ardour || die "could not install Ardour"
for tool in ardour7-new_session ardour7-lua ardour7-export; do
  command -v "$tool" >/dev/null || die "Ardour is installed but $tool is missing"
done
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || die "Ardour's VST 3 scanner $scanner is missing"

# --- build -----------------------------------------------------------------
mkdir -p "$build"
cmake -S "$src" -B "$build" -G Ninja -DVDCHORUS_BUILD_TESTS=OFF -DVDCHORUS_BUILD_BENCH=OFF \
  >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log"
  die "configuring failed"
}
cmake --build "$build" -j "$jobs" || die "building failed"
render=$build/tools/vdchorus-render
[ -x "$render" ] || die "no $render"
[ -f "$build/vdchorus.vst3/Contents/x86_64-linux/vdchorus.so" ] || die "no VST 3 bundle in $build"
daw_audio=$build/daw/daw_audio
mkdir -p "$build/daw"
# shellcheck disable=SC2046 # pkg-config prints several words
c++ -std=c++20 -O2 -Wall -Wextra -Werror -Wconversion -ffp-contract=off \
  "$root/tests/daw/daw_audio.cpp" -o "$daw_audio" $(pkg-config --cflags --libs sndfile) ||
  die "building daw_audio failed"

formats=(vst3)
if [ -d "$src/lv2" ]; then
  if [ ! -f "$build/vdchorus.lv2/vdchorus.so" ] || [ ! -f "$build/vdchorus.lv2/manifest.ttl" ]; then
    die "the tree has an lv2/ folder but the build made no vdchorus.lv2 bundle"
  fi
  formats+=(lv2)
else
  say "the source tree has no lv2/ folder: the LV2 half is skipped"
fi

# --- a home of its own -----------------------------------------------------
# Ardour's configuration, its plug-in caches and the plug-in folders all live
# in a temporary home; the user's ~/.vst3, ~/.lv2 and Ardour settings are
# never read or written.
work=$(mktemp -d "${TMPDIR:-/tmp}/vdchorus-ardour.XXXXXX") || die "no temporary folder"
if [ "${ARDOUR_TEST_KEEP:-0}" = 1 ]; then
  say "work folder: $work"
else
  trap 'rm -rf "$work"' EXIT
fi
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
# Ardour looks for plug-ins only here: the two bundles (and LV2's own
# vocabulary bundles), none of the system's plug-ins.
export VST3_PATH=$HOME/.vst3 LV2_PATH=$HOME/.lv2 LADSPA_PATH=$HOME/.ladspa LXVST_PATH=$HOME/.lxvst
mkdir -p "$VST3_PATH" "$LV2_PATH" "$LADSPA_PATH" "$LXVST_PATH" "$work/sessions" "$work/renders"
cp -R "$build/vdchorus.vst3" "$VST3_PATH/"
# Ardour takes its scanner's cache for stale unless it is newer than the
# module, and the scanner dates the cache in whole seconds, so a module
# copied in the same second looks newer: the copy gets a time well in the past.
find "$VST3_PATH/vdchorus.vst3" -exec touch -h -d '2000-01-01 00:00:00' {} +
if [ -d "$build/vdchorus.lv2" ]; then
  cp -R "$build/vdchorus.lv2" "$LV2_PATH/"
  # LV2's own vocabulary bundles (the plug-in classes and their labels, the
  # port properties), the ones Debian's lv2-dev installs, without the
  # system's plug-ins.
  while read -r bundle; do
    [ -d "$bundle" ] && ln -s "$bundle" "$LV2_PATH/"
  done < <(dpkg -L lv2-dev 2>/dev/null | grep -E '/lv2/[^/]+\.lv2$')
fi

# The class id Ardour knows the VST 3 plug-in by, as the plug-in reports it.
cid=$("$render" --bundle "$VST3_PATH/vdchorus.vst3" --info | sed -n 's/^Processor \([0-9A-F]\{32\}\),.*/\1/p')
[ -n "$cid" ] || die "vdchorus-render --info names no processor class"
lv2_uri=urn:nembrale:vdchorus

# Ardour's Lua session tool lists only VST 3 plug-ins its scanner has cached.
# The scanner exits 0 even when a bundle fails to load: its cache file tells.
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f "$VST3_PATH/vdchorus.vst3" >"$work/vst3-scan.log" 2>&1
if ! grep -l "<VST3Info uid=\"$cid\"" "$XDG_CACHE_HOME"/ardour7/vst/*.v3i >/dev/null 2>&1; then
  cat "$work/vst3-scan.log"
  die "Ardour's VST 3 scanner did not cache the plug-in"
fi
say "scanned: $(grep -h -o '<VST3Info [^>]*' "$XDG_CACHE_HOME"/ardour7/vst/*.v3i | grep -o 'name="[^"]*"' | head -1)"

failures=0
passes=0
fail() {
  say "FAILED: $*"
  failures=$((failures + 1))
}

# Ardour's tools talk a lot; a failing step shows the lines of its log that
# are not routine.
show_log() { grep -v -E '^(MIDI Clock|MTC in|lua/|Butler drops|\[WARNING\]: No synth)' "$1" | tail -n 40; }

# One Ardour step, its output appended to the log. A step takes seconds; one
# that has not ended after a minute has hung (seen now and then inside
# Ardour's own threads, its export waiting for its disk thread on a busy
# machine): where gdb can attach, the stacks of its threads go to LOG.stacks
# and the lines naming vdchorus to the output, then it is killed and the step
# answers 124.
step() {
  local log=$1 pid tenths=0
  shift
  "$@" >>"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$tenths" -ge 600 ]; then
      if command -v gdb >/dev/null; then
        timeout 60 gdb -p "$pid" -batch -ex 'thread apply all bt' >"$log.stacks" 2>&1
        grep -i vdchorus "$log.stacks" | head -n 20
      fi
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      return 124
    fi
    sleep 0.1
    tenths=$((tenths + 1))
  done
  wait "$pid"
}
step_failed() { # what, status
  if [ "$2" -eq 124 ]; then say "$what: $1 hung"; else say "$what: $1 failed"; fi
  return "$2"
}

# Session, plug-in and export for one format and setting, into $export_file.
# Answers 0 when the export was written, 124 when a step hung, 1 otherwise.
ardour_render() {
  local format=$1 name=$2 log=$3 id=$cid
  local dir=$work/sessions/$name
  [ "$format" = lv2 ] && id=$lv2_uri
  rm -rf "$dir" "$export_file" "$log" "$log.stacks"
  step "$log" ardour7-new_session -m 1 -s "$rate" "$dir" "$name" || {
    step_failed ardour7-new_session $?
    return
  }
  cp "$input" "$dir/interchange/$name/audiofiles/input.wav" || return 1
  step "$log" ardour7-lua "$root/tests/daw/make_session.lua" "$dir" "$name" "$format" "$id" \
    input.wav "$frames" "$r" "$d" "$t" || {
    step_failed "making the session" $?
    return
  }
  grep -h -E '^(listed|parameters|loaded):' "$log" | sed "s/^/ardour: $format $n /"
  step "$log" ardour7-export -b float -o "$export_file" "$dir" "$name" || {
    step_failed ardour7-export $?
    return
  }
  [ -s "$export_file" ] || {
    say "$what: ardour7-export wrote nothing"
    return 1
  }
}

n=0
for c in "${cases[@]}"; do
  read -r rate r d t <<<"$c"
  n=$((n + 1))
  preroll=$(preroll_at "$rate") || die "no pre-roll known for $rate Hz"
  frames=$((seconds * rate))
  # The input, and the input with the pre-roll of silence in front.
  input=$work/input-$rate.wav
  padded=$work/input-$rate-with-preroll.wav
  if [ ! -f "$padded" ]; then
    "$daw_audio" signal "$input" "$frames" "$rate" || die "cannot write the test signal"
    "$daw_audio" pad "$input" "$padded" "$preroll" || die "cannot write the padded input"
  fi
  ref=$work/renders/reference-$n.wav
  settings=(--set "Rate=$r" --set "Depth=$d" --set "Type=$t")
  "$render" "$padded" "$ref" -q --block 1024 --encoding float --bundle "$VST3_PATH/vdchorus.vst3" \
    "${settings[@]}" || die "vdchorus-render failed on setting $n"
  "$render" "$padded" "$work/renders/check-$n.wav" -q --block 256 --encoding float \
    --bundle "$VST3_PATH/vdchorus.vst3" "${settings[@]}" || die "vdchorus-render failed on setting $n"
  "$daw_audio" compare "$work/renders/check-$n.wav" "$ref" 0 >/dev/null ||
    fail "setting $n (Rate $r Hz, Depth $d %, Type $t at $rate Hz) renders differently in 256- and 1024-sample blocks"

  for format in "${formats[@]}"; do
    name=chorus-$format-$n
    log=$work/$name.log
    export_file=$work/renders/$name.wav
    what="$format at $rate Hz: Rate $r Hz, Depth $d %, Type $t"
    # A hung step is tried once more from a new session; a step that fails,
    # or hangs twice, fails the setting.
    ardour_render "$format" "$name" "$log"
    rc=$?
    if [ "$rc" -eq 124 ]; then
      say "$what: once more from a new session"
      mv "$log" "$work/$name-hung.log"
      [ -f "$log.stacks" ] && mv "$log.stacks" "$work/$name-hung.log.stacks"
      ardour_render "$format" "$name" "$log"
      rc=$?
    fi
    if [ "$rc" -ne 0 ]; then
      show_log "$log"
      fail "$what: no export"
      continue
    fi
    if result=$("$daw_audio" compare "$export_file" "$ref" "$preroll" 2>&1); then
      say "$what: $result"
      passes=$((passes + 1))
    else
      echo "$result"
      fail "$what: Ardour's export differs from vdchorus-render"
    fi
  done
done

say "$passes exports equal, $failures failed, in $((SECONDS - started)) s"
[ "$failures" -eq 0 ]
