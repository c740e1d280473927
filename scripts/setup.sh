#!/usr/bin/env bash
# The main job on a fresh Debian machine: install dependencies, build the
# plug-in (VST3, LV2 and the standalone application), its test host, the local
# service and the page, install Calyra.vst3 into ~/.vst3, Calyra.lv2 into
# ~/.lv2 and calyra into ~/.local, and start the service with a reference library (demo references are
# made when the library is empty).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
# What the product needs, and nothing else (the tests build with scripts/test.sh):
# the plug-in's three formats with the web view helper, the host that loads it,
# the service.
bash "$root/scripts/build.sh" "$root/build" --target Calyra_VST3 --target Calyra_LV2 --target Calyra_Standalone \
  --target calyra-webview --target calyra-host --target calyra-service
bash "$root/scripts/build-web.sh"
bash "$root/scripts/install-plugin.sh" "$root/build"
bash "$root/scripts/start-service.sh" "$root/build/service/calyra-service"

# Prove the installed module loads through its VST3 factory, as a DAW would load it.
host_bin=$(find "$root/build/tools/host" -type f -name calyra-host -perm -u+x | head -n 1)
"$host_bin" info "$HOME/.vst3/Calyra.vst3"
# And the LV2 bundle as LV2 hosts find it.
LV2_PATH="$HOME/.lv2" lv2ls | grep -qx 'urn:calyra:plugin:calyra' || { echo "lv2ls does not list Calyra.lv2" >&2; exit 1; }

state=${CALYRA_STATE:-"${XDG_DATA_HOME:-$HOME/.local/share}/calyra-service"}
cat <<EOT

Calyra is installed in $HOME/.vst3/Calyra.vst3, $HOME/.lv2/Calyra.lv2 and
$HOME/.local/lib/calyra, and its service is running.
Next:
  - In your DAW: rescan plug-ins, then insert "Calyra" (by Calyra, VST3 or LV2) as an effect on the master bus.
  - Or as an application, comparing a bounced mix with references:
      $HOME/.local/bin/calyra --mix your-mix.wav
  - Or without a DAW, with audio running:
      $host_bin editor $HOME/.vst3/Calyra.vst3 --seconds 600
    pick a reference in the library, press play, and switch between project and reference.
The service's log: $state/service.log
The sign-in token: $state/access.token (the plug-in reads its copy from ~/.config/Calyra/auth.token)
EOT
