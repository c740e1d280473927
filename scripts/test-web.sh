#!/usr/bin/env bash
# Tests the page: builds it, runs the unit tests (Vitest), then the browser
# end-to-end tests, which start calyra-service on a free loopback port with a
# temporary demo library and stop it again. Prints "N passed, N failed" last
# and exits non-zero when anything failed.
#
# Environment (optional): CALYRA_SERVICE (the service binary), CALYRA_TICKGEN
# (the tick script tool), CHROMIUM (default /usr/bin/chromium),
# CALYRA_WEB_ARTEFACTS (screenshots, default web/e2e-artifacts).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web=$root/web

if ! bash "$root/scripts/build-web.sh"; then
  echo "0 passed, 1 failed"
  exit 1
fi

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

run() { # name, vitest arguments...
  local name=$1; shift
  # Bounded: a run that hangs is stopped and counts as failed.
  (cd "$web" && timeout --kill-after=15 900 npx vitest run "$@" \
    --reporter=default --reporter=json --outputFile.json="$results/$name.json")
}

status=0
run unit || status=1
run e2e --config vitest.e2e.config.ts || status=1

# Adds up the counts of both runs; a run that left no report counts as one failure.
summary=$(node -e '
  const fs = require("fs");
  let passed = 0, failed = 0, skipped = 0;
  for (const name of ["unit", "e2e"]) {
    const file = process.argv[1] + "/" + name + ".json";
    if (!fs.existsSync(file)) { failed += 1; continue; }
    const r = JSON.parse(fs.readFileSync(file, "utf8"));
    passed += r.numPassedTests; failed += r.numFailedTests;
    skipped += r.numPendingTests + r.numTodoTests;
    if (!r.success && r.numFailedTests === 0) failed += 1; // a file that did not load
  }
  console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
  process.exit(failed > 0 ? 1 : 0);
' "$results") || status=1
echo "$summary"
exit $status
