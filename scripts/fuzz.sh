#!/usr/bin/env bash
# Builds the reply fuzzer with clang (AddressSanitizer and UndefinedBehavior-
# Sanitizer on) into build-fuzz/ and runs it on the seed corpus.
# Usage: scripts/fuzz.sh [libFuzzer options...]   e.g. -runs=1000000 or -max_total_time=60
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
CC=clang CXX=clang++ CALYRA_BUILD_TYPE=RelWithDebInfo bash "$root/scripts/build.sh" "$root/build-fuzz" \
  -DCALYRA_BUILD_FUZZ=ON -DCALYRA_SANITIZE=address,undefined -DCALYRA_BUILD_TESTS=OFF -DCALYRA_BUILD_HOST=OFF \
  -DCALYRA_BUILD_SERVICE=OFF --target calyra-fuzz-reply

# New inputs the fuzzer finds go to a scratch folder; the committed corpus stays as it is.
found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  "$root/build-fuzz/tests/fuzz/calyra-fuzz-reply" "$found" "$root/tests/fuzz/corpus" -max_len=65536 -timeout=10 "$@"
