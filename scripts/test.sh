#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the page (web/dist), then
#   1. the Release build and the whole CTest suite (unit, integration, editor
#      under a private X server, service),
#   2. the page's tests (Vitest, and Chromium end to end against the service),
#   3. the same CTest suite built with AddressSanitizer + UndefinedBehaviorSanitizer,
#   4. the concurrency tests built with ThreadSanitizer,
#   5. a minute each of libFuzzer on the bridge's reply path and on the reference
#      loader (scripts/fuzz.sh).
# --quick stops after 2.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash "$root/scripts/install-deps.sh"

run_suite() {
  local build_dir=$1
  shift
  bash "$root/scripts/build.sh" "$build_dir" -DCALYRA_BUILD_TESTS=ON "$@"
  ctest --test-dir "$build_dir" --output-on-failure -j 2 --timeout 600
}

# The page first: the end-to-end tests show the real page from the service.
echo "== The page's build"
bash "$root/scripts/build-web.sh"

echo "== Release build and tests"
run_suite "$root/build"

echo "== The page"
CALYRA_SERVICE="$root/build/service/calyra-service" CALYRA_TICKGEN="$root/build/tools/tickgen/calyra-tickgen" \
  bash "$root/scripts/test-web.sh"

if [ "$quick" -eq 0 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  CALYRA_BUILD_TYPE=RelWithDebInfo run_suite "$root/build-sanitize" -DCALYRA_SANITIZE=address,undefined

  echo "== ThreadSanitizer: concurrency tests"
  CALYRA_BUILD_TYPE=RelWithDebInfo bash "$root/scripts/build.sh" "$root/build-tsan" -DCALYRA_SANITIZE=thread \
    -DCALYRA_BUILD_TESTS=ON -DCALYRA_BUILD_HOST=OFF -DCALYRA_BUILD_SERVICE=OFF --target calyra-tests
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/support/tsan.supp} \
    "$root/build-tsan/tests/calyra-tests" --gtest_filter='Concurrency*'

  echo "== Fuzzing the reply path and the reference loader, a minute each (clang, libFuzzer)"
  bash "$root/scripts/fuzz.sh" -max_total_time=60
fi
