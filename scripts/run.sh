#!/usr/bin/env bash
# Builds the main job and runs it: the CLAP and VST3 plug-ins and the application "Ostrel 4"
# (release preset). Installs the CLAP into ~/.clap, the VST3 into ~/.vst3 (where hosts look for
# them) and the application into ~/.local/opt/kestrova/ostrel4/, where the CLAP finds its
# plug-in scan worker; checks the CLAP with a real host's plug-in scanner; then starts the
# application when a display is available, or says where everything is and how to start it.
#
#   ./scripts/run.sh              build, install, start the application
#   ./scripts/run.sh --no-start   build and install only
set -euo pipefail
cd "$(dirname "$0")/.."

start=1
for argument in "$@"; do
    case "$argument" in
        --no-start) start=0 ;;
        *) echo "usage: $0 [--no-start]" >&2; exit 2 ;;
    esac
done

# The main job needs none of the Windows stage's tools (mingw-w64, wine, the image libraries).
OSTREL_WINDOWS=0 ./scripts/setup.sh
cmake --preset release >/dev/null
# CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs, as for any CMake build; by default every core.
cmake --build --preset release -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target ostrel_clap ostrel_vst3_VST3 ostrel_standalone ostrel_clap_install

clap=build/release/targets/ostrel-clap-linux/Ostrel4.clap
vst3=$(find build/release/targets/ostrel-vst3 -maxdepth 4 -type d -name '*.vst3' | head -n 1)
app="$HOME/.local/opt/kestrova/ostrel4/Ostrel 4"

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/$(basename "$vst3")"
cp -R "$vst3" "$HOME/.vst3/"

echo
echo "CLAP plug-in: $clap (installed as $HOME/.clap/Ostrel4.clap)"
echo "VST3 plug-in: $vst3 (installed as $HOME/.vst3/$(basename "$vst3"))"
echo "Application and plug-in scan worker: $app"
echo "A real CLAP host's scanner sees it as:"
./scripts/clap-host-scan.sh "$HOME/.clap/Ostrel4.clap" || true

if [ "$start" -eq 1 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    echo
    echo "Starting \"$app\" (it plays through a running JACK server, else ALSA's default device)"
    exec "$app"
fi

echo
echo "To start the application on a desktop: \"$app\""
echo "(it plays through a running JACK server, else ALSA's default device; see docs/standalone.md)"
