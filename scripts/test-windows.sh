#!/usr/bin/env bash
# The Windows build: cross-builds the Windows deliverables and test executables with
# mingw-w64 (preset "windows", cmake/MingwW64Toolchain.cmake) and runs the tests under wine,
# on a private X server (every JUCE process under wine needs a display for its message
# window). See docs/platforms.md.
#
#   ./scripts/test-windows.sh [--build-only | --test-only] [build dir]
#       (default: build, then test, in build/windows; scripts/setup.sh first)
#
# scripts/test.sh runs the two halves apart: the build in the background while the Linux tests
# run, the tests once it is done. Each half has its own wine prefix and X server (the build runs
# its tools, the factory-preset maker among them, under wine too).
set -euo pipefail
cd "$(dirname "$0")/.."

build=1
test=1
case "${1:-}" in
    --build-only) test=0; shift ;;
    --test-only) build=0; shift ;;
esac
build_dir=${1:-build/windows}
# The build takes every core, as the Linux builds do; the tests run six wine processes at a time
# (more only slows the ones that wait on the private X server).
jobs=${OSTREL_WINDOWS_JOBS:-$(nproc)}
test_jobs=${OSTREL_WINDOWS_TEST_JOBS:-6}

export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1
# JUCE's sources use __DATE__ and __TIME__: without this no Windows object would hit the cache.
export CCACHE_SLOPPINESS=time_macros

# A throwaway wine prefix; no debug output; no .NET or HTML engine installs; a crash exits
# non-zero at once instead of waiting on the debugger's dialog (without that it can even
# exit 0 and pass).
wine_prefix=$(mktemp -d /tmp/ostrel-wine.XXXXXX)
export WINEPREFIX="$wine_prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

display_file=$(mktemp)
# Without auto-repeat: xdotool presses and releases each key, and on a loaded machine a release
# that comes late must not turn into repeated keys (they land in whichever window has the
# focus next).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -r 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
    wineserver -k 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$wine_prefix" "$display_file"
}
trap cleanup EXIT
for _ in $(seq 1 50); do
    [ -s "$display_file" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n 1 "$display_file")"

# One wine server for the whole run (started before the prefix is made, which would start
# one of its own): without it every process would start and stop a server.
wineserver -p
wineboot -i >/dev/null 2>&1

if [ "$build" -eq 1 ]; then
    cmake --preset windows -B "$build_dir" >/dev/null
    # The Windows deliverables (the VST3 and the CLAP DLL, with their hosts' tests) and the
    # executables the other Windows tests run (tests/windows/WindowsTests.cmake).
    targets=(ostrel_vst3_VST3 ostrel_clap ostrel_tests_vst3_windows_host ostrel_tests_clap_dll
             ostrel_tests_serialization ostrel_tests_sequencer ostrel_tests_engines ostrel_tests_generation
             ostrel_tests_model ostrel_tests_midi ostrel_tests_presets ostrel_tests_windows_platform
             ostrel_standalone)
    # The application's window mode and scan worker, with the Windows builds of the scanner's test
    # bundles; the plug-in window's keyboard hook (in ostrel_tests_windows_platform) is typed into
    # with xdotool on the private X server.
    targets+=(ostrel_tests_windows_app)
    cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}"
fi
if [ "$test" -eq 1 ]; then
    ctest --test-dir "$build_dir" --output-on-failure -j "$test_jobs"
fi
