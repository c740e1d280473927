#!/usr/bin/env bash
# The LV2 bundle's processing cost beside the VST3 module's on the same file:
# calyra-lv2host (lilv) and calyra-host (VST3) each run a 5-minute stereo
# 48 kHz mix through the plug-in in 512-sample blocks, taking turns, and print
# the time spent inside the plug-in's block calls alone (file reading and
# writing and loading are left out). Prints each run, both medians and their
# ratio, and the three formats' sizes on disk.
# Usage: bench/lv2-vs-vst3.sh BUILD_DIR [RUNS]
set -euo pipefail
build_dir=${1:-build}
runs=${2:-7}
artefacts="$build_dir/plugin/Calyra_artefacts/Release"
vst3="$artefacts/VST3/Calyra.vst3"
lv2="$artefacts/LV2/Calyra.lv2"
app="$artefacts/Standalone/calyra"
host=$(find "$build_dir/tools/host" -type f -name calyra-host -perm -u+x | head -n 1)
lv2host="$build_dir/tools/lv2host/calyra-lv2host"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -n -r 48000 -c 2 -b 32 -e float "$work/mix.wav" synth 300 pinknoise vol 0.5

figure() { sed -n 's/^processing: \([0-9.]*\) ns per frame.*/\1/p'; }
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

: > "$work/lv2"
: > "$work/vst3"
for run in $(seq "$runs"); do
  l=$("$lv2host" process "$lv2" --in "$work/mix.wav" --out "$work/out-lv2.wav" --block 512 | figure)
  v=$("$host" process "$vst3" --in "$work/mix.wav" --out "$work/out-vst3.wav" --block 512 | figure)
  echo "run $run: LV2 $l ns/frame, VST3 $v ns/frame"
  echo "$l" >> "$work/lv2"
  echo "$v" >> "$work/vst3"
done
lm=$(median < "$work/lv2")
vm=$(median < "$work/vst3")
echo "median: LV2 $lm ns/frame, VST3 $vm ns/frame, LV2/VST3 $(awk -v a="$lm" -v b="$vm" 'BEGIN { printf "%.3f", a / b }')"

echo "sizes on disk:"
du -sh "$vst3" "$lv2" | sed 's/^/  /'
du -sh "$app" "$(dirname "$app")/calyra-webview" | sed 's/^/  /'
