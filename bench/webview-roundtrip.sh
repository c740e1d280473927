#!/usr/bin/env bash
# Runs the web view round-trip measurement on a private Xvfb display.
# usage: bench/webview-roundtrip.sh [build dir] [evaluations]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$root/build"}
exec "$root/tests/integration/with-xvfb.sh" "$build_dir/bench/calyra-webview-roundtrip" \
  "$build_dir/tools/webview/calyra-webview" "${2:-200}"
