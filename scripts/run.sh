#!/usr/bin/env bash
# Builds the main job and runs it. Until the standalone application exists, the main job is the
# plug-ins: this builds the CLAP and VST3 plug-ins (release preset), installs the CLAP into
# ~/.clap, where CLAP hosts look for it, checks it with a real host's plug-in scanner and says
# where both plug-ins are.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target ostrel_clap ostrel_vst3_VST3 ostrel_clap_install

clap=build/release/targets/ostrel-clap-linux/Ostrel4.clap
vst3=$(find build/release/targets/ostrel-vst3 -maxdepth 4 -type d -name '*.vst3' | head -n 1)

echo
echo "CLAP plug-in: $clap (installed as $HOME/.clap/Ostrel4.clap)"
echo "VST3 plug-in: $vst3 (copy it into ~/.vst3 for VST3 hosts)"
echo "A real CLAP host's scanner sees it as:"
./scripts/clap-host-scan.sh "$HOME/.clap/Ostrel4.clap" || true
