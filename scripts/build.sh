#!/usr/bin/env bash
# Configures and builds into a build folder. Usage:
#   scripts/build.sh [BUILD_DIR] [extra cmake -D options...] [--target NAME]
# Defaults to build/ in Release. Re-runs are incremental; ccache makes fresh
# clones cheap after the first build on a machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$root/build"}
shift || true

# Cache hits across clones: paths under the checkout count relative to it.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

jobs=$(nproc 2>/dev/null || echo 2)
options=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--target" ]; then
    targets+=(--target "$2")
    shift 2
  else
    options+=("$1")
    shift
  fi
done

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="${CALYRA_BUILD_TYPE:-Release}" "${options[@]}"
cmake --build "$build_dir" -j "$jobs" "${targets[@]}"
