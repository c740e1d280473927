#!/usr/bin/env bash
# Copies the built Calyra.vst3 bundle into ~/.vst3, where Linux hosts look for it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$root/build"}

bundle=$(find "$build_dir/plugin" -type d -name Calyra.vst3 -path '*VST3*' | head -n 1)
if [ -z "$bundle" ]; then
  echo "no built Calyra.vst3 under $build_dir; run scripts/build.sh first" >&2
  exit 1
fi

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Calyra.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "installed $HOME/.vst3/Calyra.vst3"
