#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the default suite, the real CLAP host's
# scan, the Windows build's tests under wine, the same suite under AddressSanitizer +
# UndefinedBehaviorSanitizer, the stress test under ASan and under ThreadSanitizer, the UI's
# thread cases under TSan, and each fuzz target for a bounded time.
#
# The builds after the default one (Windows, asan, fuzz, tsan) run one after another in the
# background, at the lowest CPU priority, while the tests of the stage before run in the
# foreground: a test stage leaves most cores idle (processes that wait on X servers, wine,
# timers and sleeps), and the build takes what it leaves. Each test stage starts once its own
# build is done. The tests keep the CPU whenever they want it (a build at nice 19 yields).
# The stages' times are printed at the end (docs/development.md keeps the measured ones).
#
#   OSTREL_WINDOWS=0            leaves the Windows stage out (and scripts/setup.sh its tools)
#   OSTREL_FUZZ_SECONDS         each fuzz target's time (25)
#   OSTREL_STRESS_ASAN_SECONDS  the stress run under ASan (30)
#   OSTREL_STRESS_TSAN_SECONDS  the stress run under TSan (60)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

# Compiler-cache keys relative to this checkout, so that a clone in any folder (as CI makes)
# reuses what an earlier build of the same sources compiled.
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1

jobs=$(nproc)
# The background builds share the memory with a test stage: a sanitizer build's compiler takes
# up to about 1.5 GiB, so they run at most one job per 1.5 GiB beyond the 8 GiB the tests keep.
memory_gib=$(awk '/^MemTotal:/ { print int($2 / 1048576) }' /proc/meminfo)
build_jobs=$(( (memory_gib - 8) * 2 / 3 ))
[ "$build_jobs" -lt 2 ] && build_jobs=2
[ "$build_jobs" -gt "$jobs" ] && build_jobs=$jobs
windows=${OSTREL_WINDOWS:-1}
fuzz_seconds=${OSTREL_FUZZ_SECONDS:-25}
stress_asan_seconds=${OSTREL_STRESS_ASAN_SECONDS:-30}
stress_tsan_seconds=${OSTREL_STRESS_TSAN_SECONDS:-60}
asan_env=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
# Without address-space randomisation: kernels with many random mmap bits break TSan's layout.
# Every report fails the run at once, a lock-order inversion (a potential deadlock) as much as a
# data race.
tsan_run=(env "TSAN_OPTIONS=halt_on_error=1 detect_deadlocks=1 second_deadlock_stack=1 exitcode=66" setarch "$(uname -m)" -R)

run_start=$SECONDS
stage_times=()
stage_start=$SECONDS
stage() {
    echo "== $1 (at $(((SECONDS - run_start) / 60)) min $(((SECONDS - run_start) % 60)) s)"
    stage_start=$SECONDS
}
stage_done() {
    stage_times+=("$(printf '%-52s %5d s' "$1" $((SECONDS - stage_start)))")
}

# --- the background builds ---------------------------------------------------------------
logs=$(mktemp -d)
background_pid=
cleanup() {
    if [ -n "$background_pid" ] && kill -0 "$background_pid" 2>/dev/null; then
        # The builds' whole process group: ninja and its compilers with it.
        kill -- "-$background_pid" 2>/dev/null || kill "$background_pid" 2>/dev/null || true
    fi
    rm -rf "$logs"
}
trap cleanup EXIT

# build <name> <command...>: runs the command with its output in the logs folder and leaves its
# exit status and time beside it.
build() {
    local name=$1
    shift
    local t0=$SECONDS status=0
    "$@" > "$logs/$name.log" 2>&1 || status=$?
    echo "$((SECONDS - t0))" > "$logs/$name.seconds"
    echo "$status" > "$logs/$name.status"
}

background_builds() {
    if [ "$windows" = 1 ]; then
        OSTREL_WINDOWS_JOBS=$build_jobs build windows ./scripts/test-windows.sh --build-only build/windows
    fi
    build asan sh -c 'cmake --preset asan >/dev/null && exec cmake --build --preset asan -j "$0"' "$build_jobs"
    build fuzz sh -c 'cmake --preset fuzz >/dev/null && exec cmake --build --preset fuzz -j "$0"' "$build_jobs"
    build tsan sh -c 'cmake --preset tsan >/dev/null &&
        exec cmake --build --preset tsan -j "$0" --target ostrel_stress ostrel_tests_ui_threads' "$build_jobs"
}

# await <name>: waits for a background build; on a failure prints its errors and stops the run.
await() {
    local name=$1
    local t0=$SECONDS
    while [ ! -f "$logs/$name.status" ]; do
        if ! kill -0 "$background_pid" 2>/dev/null && [ ! -f "$logs/$name.status" ]; then
            echo "the background builds ended before the $name build" >&2
            exit 1
        fi
        sleep 2
    done
    local status
    status=$(cat "$logs/$name.status")
    if [ "$status" -ne 0 ]; then
        echo "-- the $name build failed (exit $status):"
        grep -E 'error|FAILED|Error' "$logs/$name.log" | head -n 60 || true
        echo "-- the end of its log:"
        tail -n 60 "$logs/$name.log"
        exit 1
    fi
    echo "-- the $name build took $(cat "$logs/$name.seconds") s in the background; waited $((SECONDS - t0)) s for it"
    stage_times+=("$(printf '%-52s %5d s' "$name build (background)" "$(cat "$logs/$name.seconds")")")
}

# --- the stages ----------------------------------------------------------------------------
stage "default build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
stage_done "default build"

# From here on the other builds run beside the tests, in a process group of their own, at the
# lowest priority.
set -m
( renice -n 19 -p "$BASHPID" >/dev/null; background_builds ) &
background_pid=$!
set +m

stage "default tests"
ctest --preset default -j "$jobs"
stage_done "default tests"

stage "a real CLAP host scans the plug-in (qtractor_plugin_scan)"
./scripts/clap-host-scan.sh build/default/targets/ostrel-clap-linux/Ostrel4.clap
stage_done "CLAP host scan"

if [ "$windows" = 1 ]; then
    stage "windows cross build (mingw-w64) and its tests under wine"
    await windows
    ./scripts/test-windows.sh --test-only build/windows
    stage_done "windows tests (after its build)"
fi

stage "asan + ubsan tests"
await asan
env "${asan_env[@]}" LSAN_OPTIONS=suppressions="$(pwd)/tests/lsan.supp" ctest --preset asan -j "$jobs"
stage_done "asan + ubsan tests (after their build)"

stage "stress test under asan + ubsan (${stress_asan_seconds} s)"
env "${asan_env[@]}" build/asan/tests/ostrel_stress "$stress_asan_seconds"
stage_done "stress test under asan + ubsan"

stage "fuzz targets (${fuzz_seconds} s each)"
await fuzz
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
    # A dictionary of the input's tokens, and flags of the target's own (one line), where it has them.
    dict=()
    [ -f "fuzz/corpus/${name%_fuzz}.dict" ] && dict=("-dict=fuzz/corpus/${name%_fuzz}.dict")
    [ -f "fuzz/corpus/${name%_fuzz}.flags" ] && read -r -a flags < "fuzz/corpus/${name%_fuzz}.flags" && dict+=("${flags[@]}")
    # The targets keep their model's storage in the temporary folder: give each its own, removed after.
    scratch=$(mktemp -d)
    (
        status=0
        TMPDIR="$scratch" "$target" "$work" "${dict[@]}" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=5 -max_len=8192 \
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
stage_done "fuzz targets (after their build)"

# The editor thread runs here too.
stage "stress test under tsan (${stress_tsan_seconds} s)"
await tsan
"${tsan_run[@]}" build/tsan/tests/ostrel_stress "$stress_tsan_seconds"
stage_done "stress test under tsan (after its build)"

stage "UI threads under tsan: the library page closed during a pack import, the plug-in browser refreshing during a scan"
"${tsan_run[@]}" build/tsan/tests/ostrel_tests_ui_threads \
    --gtest_filter='KSLibraryPacks.closingThePageWhileAnImportRunsLeavesTheImportToFinish:KSPluginBrowserPanel.refreshWhileTheListChangesOnAnotherThread'
stage_done "UI threads under tsan"


echo "== stage times ($(nproc) cores; a background build's time overlaps the stages before its own)"
printf '  %s\n' "${stage_times[@]}"
echo "  $(printf '%-52s %5d s' "whole run" $((SECONDS - run_start)))"
echo "== all tests passed"
