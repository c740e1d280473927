#!/usr/bin/env bash
# Installs the built plug-in where Linux hosts look for it: Calyra.vst3 into
# ~/.vst3 and Calyra.lv2 into ~/.lv2; and the standalone application into
# ~/.local/lib/calyra (with its web view helper beside it), started as
# ~/.local/bin/calyra and listed in the desktop's applications. A format that
# was not built is skipped with a note.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$root/build"}

artefacts=$(find "$build_dir/plugin" -maxdepth 1 -type d -name 'Calyra_artefacts' | head -n 1)
if [ -z "$artefacts" ]; then
  echo "nothing built under $build_dir/plugin; run scripts/build.sh first" >&2
  exit 1
fi
found=0

# Replaces a bundle folder in one step, so a host scanning meanwhile never sees
# half of one.
install_bundle() {
  local bundle=$1 into=$2
  mkdir -p "$into"
  local staging
  staging=$(mktemp -d "$into/.install.XXXXXX")
  cp -R "$bundle" "$staging/"
  rm -rf "$into/$(basename "$bundle")"
  mv "$staging/$(basename "$bundle")" "$into/"
  rmdir "$staging"
  echo "installed $into/$(basename "$bundle")"
}

vst3=$(find "$artefacts" -type d -name Calyra.vst3 -path '*VST3*' | head -n 1)
if [ -n "$vst3" ]; then install_bundle "$vst3" "$HOME/.vst3"; found=1; else echo "no Calyra.vst3 built: skipped"; fi

lv2=$(find "$artefacts" -type d -name Calyra.lv2 -path '*LV2*' | head -n 1)
if [ -n "$lv2" ]; then install_bundle "$lv2" "$HOME/.lv2"; found=1; else echo "no Calyra.lv2 built: skipped"; fi

app=$(find "$artefacts" -type f -name calyra -path '*Standalone*' -perm -u+x | head -n 1)
if [ -n "$app" ]; then
  lib="$HOME/.local/lib/calyra"
  mkdir -p "$lib" "$HOME/.local/bin" "$HOME/.local/share/applications"
  install -m 755 "$app" "$lib/calyra.new" && mv -f "$lib/calyra.new" "$lib/calyra"
  helper="$(dirname "$app")/calyra-webview"
  [ -x "$helper" ] && install -m 755 "$helper" "$lib/calyra-webview.new" && mv -f "$lib/calyra-webview.new" "$lib/calyra-webview"
  ln -sfn "$lib/calyra" "$HOME/.local/bin/calyra"
  cat > "$HOME/.local/share/applications/calyra.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Calyra
Comment=Compare a mix with reference tracks
Exec="$lib/calyra"
Terminal=false
Categories=AudioVideo;Audio;
DESKTOP
  echo "installed $lib/calyra (run it as ~/.local/bin/calyra)"
  found=1
else
  echo "no standalone calyra built: skipped"
fi

[ "$found" -eq 1 ] || { echo "no plug-in format built under $build_dir" >&2; exit 1; }
