#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the default suite, the same suite
# under AddressSanitizer + UndefinedBehaviorSanitizer, the stress test under ASan and under
# ThreadSanitizer, the Windows build's tests under wine, and each fuzz target for a bounded
# time.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

# Compiler-cache keys relative to this checkout, so that a clone in any folder (as CI makes)
# reuses what an earlier build of the same sources compiled.
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1

jobs=$(nproc)
fuzz_seconds=${OSTREL_FUZZ_SECONDS:-25}
stress_asan_seconds=${OSTREL_STRESS_ASAN_SECONDS:-30}
stress_tsan_seconds=${OSTREL_STRESS_TSAN_SECONDS:-60}

echo "== default build and tests"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

echo "== a real CLAP host scans the plug-in (qtractor_plugin_scan)"
./scripts/clap-host-scan.sh build/default/targets/ostrel-clap-linux/Ostrel4.clap

# The Windows deliverables cross-built with mingw-w64 and their tests under wine. OSTREL_WINDOWS=0
# leaves the stage out on a local run (and scripts/setup.sh then installs none of its tools).
if [ "${OSTREL_WINDOWS:-1}" = 1 ]; then
    echo "== windows cross build (mingw-w64) and its tests under wine"
    ./scripts/test-windows.sh build/windows
fi

echo "== asan + ubsan build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$(pwd)/tests/lsan.supp" ctest --preset asan -j "$jobs"

echo "== stress test under asan + ubsan (${stress_asan_seconds} s)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build/asan/tests/ostrel_stress "$stress_asan_seconds"

echo "== stress test under tsan (${stress_tsan_seconds} s)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target ostrel_stress -j "$jobs"
# Without address-space randomisation: kernels with many random mmap bits break TSan's layout.
# Every report fails the run at once, a lock-order inversion (a potential deadlock) as much as
# a data race; the editor thread runs here too.
TSAN_OPTIONS="halt_on_error=1 detect_deadlocks=1 second_deadlock_stack=1 exitcode=66" \
    setarch "$(uname -m)" -R build/tsan/tests/ostrel_stress "$stress_tsan_seconds"

echo "== UI threads under tsan: the library page closed during a pack import, the plug-in browser refreshing during a scan"
cmake --build --preset tsan --target ostrel_tests_ui -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    setarch "$(uname -m)" -R build/tsan/tests/ostrel_tests_ui \
    --gtest_filter='KSLibraryPacks.closingThePageWhileAnImportRunsLeavesTheImportToFinish:KSPluginBrowserPanel.refreshWhileTheListChangesOnAnotherThread'

echo "== fuzz targets (${fuzz_seconds} s each)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
shopt -s nullglob
# The targets run side by side (each is one process on one core); their reports follow in
# order, and the stage fails when any target found a fault.
fuzz_logs=$(mktemp -d)
fuzz_pids=()
fuzz_names=()
for target in build/fuzz/fuzz/*_fuzz; do
    name=$(basename "$target")
    seeds="fuzz/corpus/${name%_fuzz}"
    work=$(mktemp -d)
    [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
    # The targets keep their model's storage in the temporary folder: give each its own, removed after.
    scratch=$(mktemp -d)
    (
        status=0
        TMPDIR="$scratch" "$target" "$work" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=5 -max_len=8192 \
            -print_final_stats=1 > "$fuzz_logs/$name.log" 2>&1 || status=$?
        rm -rf "$work" "$scratch"
        exit "$status"
    ) &
    fuzz_pids+=("$!")
    fuzz_names+=("$name")
done
fuzz_failed=0
for i in "${!fuzz_pids[@]}"; do
    name=${fuzz_names[$i]}
    status=0
    wait "${fuzz_pids[$i]}" || status=$?
    echo "-- $name"
    if [ "$status" -eq 0 ]; then
        tail -n 12 "$fuzz_logs/$name.log"
    else
        # A fault: the whole report, with the crashing input's name.
        cat "$fuzz_logs/$name.log"
        echo "-- $name failed (exit $status)"
        fuzz_failed=1
    fi
done
rm -rf "$fuzz_logs"
[ "$fuzz_failed" -eq 0 ] || exit 1

echo "== all tests passed"
