#!/usr/bin/env bash
# The main job on a fresh Debian machine: install dependencies, build the
# plug-in, its tools, the local service and the page, install Calyra.vst3 into
# ~/.vst3, and start the service with a reference library (demo references are
# made when the library is empty).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
bash "$root/scripts/build-web.sh"
bash "$root/scripts/install-plugin.sh" "$root/build"
bash "$root/scripts/start-service.sh" "$root/build/service/calyra-service"

# Prove the installed module loads through its VST3 factory, as a DAW would load it.
host_bin=$(find "$root/build/tools/host" -type f -name calyra-host -perm -u+x | head -n 1)
"$host_bin" info "$HOME/.vst3/Calyra.vst3"
echo
echo "Try it without a DAW: $host_bin editor $HOME/.vst3/Calyra.vst3 --seconds 600"
