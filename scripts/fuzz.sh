#!/usr/bin/env bash
# Builds the fuzzers with clang (AddressSanitizer and UndefinedBehavior-
# Sanitizer on) into build-fuzz/ and runs each in turn: the bridge's reply
# path on its committed corpus, then the reference loader on a seed of every
# audio format made here.
# Usage: scripts/fuzz.sh [libFuzzer options...]   e.g. -runs=1000000 or -max_total_time=60 (each)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
CC=clang CXX=clang++ CALYRA_BUILD_TYPE=RelWithDebInfo bash "$root/scripts/build.sh" "$root/build-fuzz" \
  -DCALYRA_BUILD_FUZZ=ON -DCALYRA_SANITIZE=address,undefined -DCALYRA_BUILD_TESTS=OFF -DCALYRA_BUILD_HOST=OFF \
  -DCALYRA_BUILD_SERVICE=OFF --target calyra-fuzz-reply --target calyra-fuzz-clip

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# New inputs the fuzzers find go to scratch folders; the committed corpus stays as it is.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/reply" "$work/clip" "$work/seeds"

echo "-- the bridge's reply path"
"$root/build-fuzz/tests/fuzz/calyra-fuzz-reply" "$work/reply" "$root/tests/fuzz/corpus" -max_len=65536 -timeout=10 "$@"

# Short tones in every format the loader reads, mono and stereo, several rates.
seeds=$work/seeds
sox -n -r 44100 -c 2 -b 16 "$seeds/tone.wav" synth 0.05 sine 440
sox -n -r 48000 -c 1 -b 24 "$seeds/tone.aiff" synth 0.05 sine 1000
sox -n -r 96000 -c 2 -b 24 "$seeds/tone.flac" synth 0.03 sine 3000
sox -n -r 22050 -c 1 "$seeds/tone.ogg" synth 0.2 sine 440
sox -n -r 8000 -c 1 -e floating-point -b 32 "$seeds/float.wav" synth 0.05 sine 300
lame --quiet -b 32 "$seeds/tone.wav" "$seeds/tone.mp3"
lame --quiet -m m --resample 16 -b 8 "$seeds/tone.wav" "$seeds/low.mp3"

echo "-- the reference loader"
"$root/build-fuzz/tests/fuzz/calyra-fuzz-clip" "$work/clip" "$seeds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 "$@"
