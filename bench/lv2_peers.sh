#!/usr/bin/env bash
# vdchorus as an LV2 plug-in against Debian's LV2 chorus peers, each run by
# lilv's lv2bench (one instance, its own input, the ports at their
# defaults), at blocks of 64 and 512 frames.  The plug-ins are run in turn,
# the order rotated every repetition, all pinned to one core; the table gives
# each one's median time over the repetitions and that median divided by
# vdchorus's at the same block size (above 1: the peer is slower).
#   bench/lv2_peers.sh [BUILD-DIR] [REPETITIONS] [CORE]   (default: build 11 11)
# The peers are benchmark-only packages (swh-lv2 mda-lv2 calf-plugins
# guitarix-lv2); missing ones are installed with apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh
build=$(realpath "${1:-build}")
reps=${2:-11}
core=${3:-11}
frames=4800000  # 100 s of audio at 48 kHz
bundle="$build/vdchorus.lv2"
[ -f "$bundle/vdchorus.so" ] || { echo "no $bundle/vdchorus.so: build the project first"; exit 1; }
command -v lv2bench >/dev/null || { echo "lv2bench is missing (Debian: lilv-utils)"; exit 1; }

vd_install_missing swh-lv2 mda-lv2 calf-plugins guitarix-lv2

names=(vdchorus "swh multivoiceChorus" "mda ThruZero" "Calf MultiChorus" "guitarix chorus")
uris=(urn:nembrale:vdchorus
      http://plugin.org.uk/swh-plugins/multivoiceChorus
      http://drobilla.net/plugins/mda/ThruZero
      http://calf.sourceforge.net/plugins/MultiChorus
      "http://guitarix.sourceforge.net/plugins/gx_chorus_stereo#_chorus_stereo")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/vdchorus.lv2"
export LV2_PATH="$work/lv2:/usr/lib/lv2:/usr/local/lib/lv2"

count=${#uris[@]}
for ((r = 0; r < reps; r++)); do
  for block in 64 512; do
    for ((k = 0; k < count; k++)); do
      i=$(((k + r) % count))
      t=$(taskset -c "$core" lv2bench -b "$block" -n "$frames" "${uris[$i]}" 2>/dev/null |
          awk -v u="${uris[$i]}" '$2 == u { print $1 }')
      [ -n "$t" ] || { echo "lv2bench gave no time for ${uris[$i]}"; exit 1; }
      echo "$block $i $t" >>"$work/times"
    done
  done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'); core $core; $reps repetitions, interleaved;" \
     "$frames frames per run; lv2bench $(lv2bench --version 2>&1 | head -1 | awk '{print $NF}')"
echo
echo "| Plug-in | block 64: median s | ratio to vdchorus | block 512: median s | ratio to vdchorus |"
echo "|---|---|---|---|---|"
declare -A med
for block in 64 512; do
  for ((i = 0; i < count; i++)); do
    med[$block,$i]=$(awk -v b="$block" -v i="$i" '$1 == b && $2 == i { print $3 }' "$work/times" | median)
  done
done
for ((i = 0; i < count; i++)); do
  row="| ${names[$i]}"
  for block in 64 512; do
    row+=" | ${med[$block,$i]} | $(awk -v a="${med[$block,$i]}" -v b="${med[$block,0]}" 'BEGIN { printf "%.2f", a / b }')"
  done
  echo "$row |"
done
