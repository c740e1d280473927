#!/usr/bin/env bash
# Decode + conversion of a 5-minute stereo 44.1 kHz track to 48 kHz, side by
# side with sox doing the same conversion, plus FLAC and MP3 decode times.
# Usage: bench/clip-decode.sh BUILD_DIR   (built with -DCALYRA_BUILD_BENCH=ON)
set -euo pipefail
build_dir=${1:-build}
tool="$build_dir/bench/calyra-clip-decode"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -n -r 44100 -c 2 -b 16 "$work/track.wav" synth 300 pinknoise vol 0.5
flac --silent -f -o "$work/track.flac" "$work/track.wav"
lame --quiet -b 320 "$work/track.wav" "$work/track.mp3"

measure() {
  local label=$1
  shift
  /usr/bin/time -f "$label: %e s wall, %M KiB peak" "$@" > /dev/null
}

for run in 1 2 3; do
  echo "-- run $run"
  measure "clip  wav 44.1k -> 48k" "$tool" "$work/track.wav" 48000
  measure "sox   wav 44.1k -> 48k" sox "$work/track.wav" -r 48000 "$work/sox-out.wav"
  measure "clip  flac 44.1k -> 48k" "$tool" "$work/track.flac" 48000
  measure "clip  mp3 44.1k -> 48k" "$tool" "$work/track.mp3" 48000
  measure "clip  wav at 44.1k (no conversion)" "$tool" "$work/track.wav" 44100
done
"$tool" "$work/track.wav" 48000
