#!/usr/bin/env bash
# Builds the main job and runs it. Until the standalone window exists, the main job is the
# plug-ins: this builds the CLAP and VST3 plug-ins and the application "Ostrel 4" (release
# preset), installs the CLAP into ~/.clap, where CLAP hosts look for it, and the application
# into ~/.local/opt/kestrova/ostrel4/, where the CLAP finds its plug-in scan worker; then it
# checks the CLAP with a real host's plug-in scanner and says where everything is.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target ostrel_clap ostrel_vst3_VST3 ostrel_standalone ostrel_clap_install

clap=build/release/targets/ostrel-clap-linux/Ostrel4.clap
vst3=$(find build/release/targets/ostrel-vst3 -maxdepth 4 -type d -name '*.vst3' | head -n 1)

echo
echo "CLAP plug-in: $clap (installed as $HOME/.clap/Ostrel4.clap)"
echo "VST3 plug-in: $vst3 (copy it into ~/.vst3 for VST3 hosts)"
echo "Plug-in scan worker: $HOME/.local/opt/kestrova/ostrel4/Ostrel 4"
echo "A real CLAP host's scanner sees it as:"
./scripts/clap-host-scan.sh "$HOME/.clap/Ostrel4.clap" || true
