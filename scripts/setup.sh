#!/usr/bin/env bash
# The main job on a fresh Debian machine: install dependencies, build the
# plug-in and its tools, install Calyra.vst3 into ~/.vst3, and start the local
# service when it is part of the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DCALYRA_BUILD_TESTS=OFF
bash "$root/scripts/install-plugin.sh" "$root/build"

if [ -x "$root/scripts/start-service.sh" ] || [ -f "$root/scripts/start-service.sh" ]; then
  service_bin=$(find "$root/build/service" -type f -name calyra-service -perm -u+x 2>/dev/null | head -n 1 || true)
  if [ -n "$service_bin" ]; then
    bash "$root/scripts/start-service.sh" "$service_bin"
  fi
fi

# Prove the installed module loads through its VST3 factory, as a DAW would load it.
host_bin=$(find "$root/build/tools/host" -type f -name calyra-host -perm -u+x | head -n 1)
"$host_bin" info "$HOME/.vst3/Calyra.vst3"
