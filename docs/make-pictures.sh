#!/usr/bin/env bash
# Makes the pictures of the README from the plug-in's own output, rendered
# through the built bundle by vdchorus-render, with Debian tools only:
#   docs/demo-spectrogram.png  sox's spectrogram of the built-in demo signal
#                              rendered with the default settings;
#   docs/delay-sweep.png       the delay of the modulated tap over two periods
#                              of the oscillator (Rate 0.5 Hz, Depth 100 %),
#                              for Type 1 and Type 2, measured from the
#                              output of an impulse train (gnuplot).
#
#   docs/make-pictures.sh            builds (preset pictures), writes docs/*.png
#   docs/make-pictures.sh --check    the same into a scratch folder; checks that
#                                    each picture is made, changes nothing (CI)
#   docs/make-pictures.sh --build DIR   uses the tool and bundle of build folder DIR
# Installs sox and gnuplot-nox when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source "$root/scripts/lib/common.sh"

check=0
build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --build) build=$(realpath -m "${2:?--build needs a folder}"); shift ;;
    -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument $1 (see docs/make-pictures.sh --help)"; exit 2 ;;
  esac
  shift
done

missing=()
command -v sox >/dev/null || missing+=(sox)
command -v gnuplot >/dev/null || missing+=(gnuplot-nox)
vd_apt_install "${missing[@]}"

if [ -z "$build" ]; then
  build=$root/build-pictures
  cmake --preset pictures >/dev/null
  cmake --build --preset pictures -j "${VDCHORUS_JOBS:-$(nproc)}" >/dev/null
fi
render=$build/tools/vdchorus-render
bundle=$build/vdchorus.vst3
[ -x "$render" ] || { echo "no vdchorus-render in $build/tools"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $check -eq 1 ]; then out=$work/out; else out=$root/docs; fi
mkdir -p "$out"

# 1. The demo, rendered with the default settings, as a spectrogram.
"$render" --bundle "$bundle" -q --demo "$work/demo.wav"
sox -V1 "$work/demo.wav" -n spectrogram -x 960 -y 257 -z 90 \
  -t "vdchorus demo (Rate 1 Hz, Depth 50 %, Type 1)" -c "rendered by vdchorus-render" \
  -o "$out/demo-spectrogram.png"

# 2. The delay of the modulated tap.  An impulse of 0.5 every 50 ms for 4 s
# (two periods at 0.5 Hz) goes through the plug-in; in the output, each
# impulse's echo through the modulated tap is the largest sample from 1 to
# 440 samples after it (the delay swings from 1 ms to 9 ms), split by the
# linear interpolation over two neighbouring samples, so their weighted
# position is the delay with its fraction.  50 ms lets the Type 2 feedback
# of the previous impulse die down to 3 %.
rate=48000
spacing=2400
awk -v rate=$rate -v spacing=$spacing 'BEGIN {
  printf "; Sample Rate %d\n; Channels 1\n", rate
  for (n = 0; n < 4 * rate; ++n) printf "%.8f %s\n", n / rate, (n % spacing == 0 ? "0.5" : "0")
}' >"$work/impulses.dat"
sox "$work/impulses.dat" -e floating-point -b 32 "$work/impulses.wav"

for type in 1 2; do
  "$render" --bundle "$bundle" -q "$work/impulses.wav" "$work/type$type.wav" \
    --set Rate=0.5 --set Depth=100 --set Type=$type
  sox -V1 "$work/type$type.wav" -t dat - | awk -v rate=$rate -v spacing=$spacing '
    /^;/ { next }
    { y[n++] = $2 }
    END {
      for (start = 0; start + 441 < n; start += spacing) {
        best = start + 1
        for (i = start + 1; i <= start + 440; ++i) if (y[i] > y[best]) best = i
        if (y[best + 1] >= y[best - 1]) { k = best; a = y[best]; b = y[best + 1] }
        else { k = best - 1; a = y[best - 1]; b = y[best] }
        if (a < 0) a = 0
        if (b < 0) b = 0
        printf "%.4f %.4f\n", start / rate, (k - start + b / (a + b)) * 1000 / rate
      }
    }' >"$work/delay$type.txt"
done

gnuplot <<GNUPLOT
set terminal pngcairo size 960,420 font "sans,11"
set output "$out/delay-sweep.png"
set title "Delay of the modulated tap, measured from the output (Rate 0.5 Hz, Depth 100 %, 48 kHz)"
set xlabel "time (s)"
set ylabel "delay (ms)"
set yrange [0:10]
set grid
set key outside below horizontal
plot "$work/delay1.txt" using 1:2 with linespoints pt 7 ps 0.6 title "Type 1", \
     "$work/delay2.txt" using 1:2 with linespoints pt 6 ps 1.0 title "Type 2", \
     5 with lines dashtype 2 title "centre delay (5 ms, the Type 2 feedback tap)"
GNUPLOT

for p in demo-spectrogram.png delay-sweep.png; do
  file "$out/$p" | grep -q 'PNG image data' || { echo "FAIL: $p was not made"; exit 1; }
done
if [ $check -eq 1 ]; then
  echo "pictures made: demo-spectrogram.png delay-sweep.png (checked, docs/ unchanged)"
else
  echo "wrote docs/demo-spectrogram.png and docs/delay-sweep.png"
fi
