#!/usr/bin/env bash
# Whole-process time of vdchorus-render against sox's chorus effect on the
# same minute of audio (48 kHz, 24-bit WAV, mono and stereo), start to
# finish: program start, plug-in load, reading, processing, writing.
#   bench/render_vs_sox.sh [BUILD-DIR]     (default: build)
# vdchorus-render flushes its output to disk before it renames it into
# place (fsync); sox leaves that to the system, so part of the gap is the
# disk, not the processing.
# Uses hyperfine when it is installed (Debian package hyperfine), else
# bash's `time` over a few runs.  Prints a Markdown table and the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
tool="$build/tools/vdchorus-render"
[ -x "$tool" ] || { echo "no $tool: build the project first"; exit 1; }
command -v sox >/dev/null || { echo "sox is missing (Debian: apt-get install sox)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for channels in 1 2; do
  sox -n -r 48000 -b 24 -c "$channels" "$work/in$channels.wav" synth 60 pinknoise vol 0.5
done

# The plug-in at its defaults (1 Hz, 50 %); sox with one voice at the same
# rate: gain-in 0.7, gain-out 0.9, 55 ms delay, decay 0.4, 1 Hz, 2 ms, sine.
render() { printf '%q %q %q --quiet' "$tool" "$1" "$work/out-render.wav"; }
sox_chorus() { printf 'sox %q %q chorus 0.7 0.9 55 0.4 1 2 -s' "$1" "$work/out-sox.wav"; }

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs"
if command -v hyperfine >/dev/null; then
  for channels in 1 2; do
    in="$work/in$channels.wav"
    hyperfine --warmup 2 --runs 15 --style none --export-markdown "$work/table$channels.md" \
      -n "vdchorus-render, $channels ch" "$(render "$in")" \
      -n "sox chorus, $channels ch" "$(sox_chorus "$in")" >/dev/null
  done
  cat "$work/table1.md"
  tail -n +3 "$work/table2.md"
else
  echo "| Command | Mean [s] (5 runs) |"
  echo "|:---|---:|"
  for channels in 1 2; do
    in="$work/in$channels.wav"
    for name in render sox_chorus; do
      cmd=$("$name" "$in")
      start=$(date +%s.%N)
      for _ in 1 2 3 4 5; do eval "$cmd" >/dev/null; done
      end=$(date +%s.%N)
      echo "| $name, $channels ch | $(echo "($end - $start) / 5" | bc -l | xargs printf '%.3f') |"
    done
  done
fi
