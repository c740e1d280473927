#!/usr/bin/env bash
# Decode + conversion of a 5-minute stereo 44.1 kHz track to 48 kHz: the
# loader, the earlier Lagrange path and sox's very-high-quality rate effect on
# the same file, in one run, with peak memory; plus FLAC and MP3 decode times.
# Usage: bench/clip-decode.sh BUILD_DIR   (built with -DCALYRA_BUILD_BENCH=ON)
set -euo pipefail
build_dir=${1:-build}
tool="$build_dir/bench/calyra-clip-decode"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -n -r 44100 -c 2 -b 16 "$work/track.wav" synth 300 pinknoise vol 0.5
flac --silent -f -o "$work/track.flac" "$work/track.wav" 2>/dev/null || sox "$work/track.wav" "$work/track.flac"
lame --quiet -b 320 "$work/track.wav" "$work/track.mp3"

measure() {
  local label=$1
  shift
  /usr/bin/time -f "$label: %e s wall, %M KiB peak" "$@" > /dev/null
}

for run in 1 2 3; do
  echo "-- run $run"
  measure "clip      wav 44.1k -> 48k" "$tool" "$work/track.wav" 48000
  measure "lagrange  wav 44.1k -> 48k" "$tool" "$work/track.wav" 48000 lagrange
  measure "sox -v    wav 44.1k -> 48k" sox "$work/track.wav" -t f32 /dev/null rate -v 48000
  measure "clip      flac 44.1k -> 48k" "$tool" "$work/track.flac" 48000
  measure "clip      mp3 44.1k -> 48k" "$tool" "$work/track.mp3" 48000
  measure "clip      wav at 44.1k (no conversion)" "$tool" "$work/track.wav" 44100
done
"$tool" "$work/track.wav" 48000
