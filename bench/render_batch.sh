#!/usr/bin/env bash
# Batch throughput of vdchorus-render: 100 one-minute files (48 kHz, 24-bit
# mono WAV) rendered with --out-dir at -j 1 and at -j N (default: every
# core), in interleaved repetitions; prints the median wall time and files
# per second of each, and the scaling.  The files are made in a temporary
# folder ($TMPDIR, else /tmp) and removed afterwards.
#   bench/render_batch.sh [BUILD-DIR] [REPETITIONS] [JOBS...]
#   (defaults: build, 3, "1 $(nproc)")
# Every output is flushed to disk before it is renamed into place, so on a
# slow disk the figure at many jobs is partly the disk's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
reps=${2:-3}
shift $(( $# > 2 ? 2 : $# ))
jobs=("$@")
[ ${#jobs[@]} -eq 0 ] && jobs=(1 "$(nproc)")
tool="$build/tools/vdchorus-render"
[ -x "$tool" ] || { echo "no $tool: build the project first"; exit 1; }
command -v sox >/dev/null || { echo "sox is missing (Debian: apt-get install sox)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
sox -n -r 48000 -b 24 -c 1 "$work/in/take-000.wav" synth 60 pinknoise vol 0.5
for i in $(seq 1 99); do cp "$work/in/take-000.wav" "$work/in/take-$(printf %03d "$i").wav"; done
files=("$work"/in/*.wav)

declare -A times
for _ in $(seq 1 "$reps"); do
  for j in "${jobs[@]}"; do
    rm -rf "$work/out"
    start=$(date +%s.%N)
    "$tool" --quiet --out-dir "$work/out" -j "$j" "${files[@]}"
    end=$(date +%s.%N)
    times[$j]+="$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') "
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs; ${#files[@]} files of 60 s, $reps repetitions"
echo "| jobs | median wall time | files per second | scaling |"
echo "|---:|---:|---:|---:|"
base=""
for j in "${jobs[@]}"; do
  m=$(echo "${times[$j]}" | median)
  [ -z "$base" ] && base=$m
  awk -v j="$j" -v m="$m" -v n="${#files[@]}" -v b="$base" \
    'BEGIN {printf "| %s | %.2f s | %.1f | %.2fx |\n", j, m, n / m, b / m}'
done
