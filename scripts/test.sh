#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the default suite, the same suite
# under AddressSanitizer + UndefinedBehaviorSanitizer, and each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

jobs=$(nproc)
fuzz_seconds=${OSTREL_FUZZ_SECONDS:-25}

echo "== default build and tests"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

echo "== a real CLAP host scans the plug-in (qtractor_plugin_scan)"
./scripts/clap-host-scan.sh build/default/targets/ostrel-clap-linux/Ostrel4.clap

echo "== asan + ubsan build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset asan -j "$jobs"

echo "== fuzz targets (${fuzz_seconds} s each)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
shopt -s nullglob
for target in build/fuzz/fuzz/*_fuzz; do
    name=$(basename "$target")
    seeds="fuzz/corpus/${name%_fuzz}"
    work=$(mktemp -d)
    [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
    echo "-- $name"
    "$target" "$work" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=5 -max_len=8192 \
        -print_final_stats=1 2>&1 | tail -n 12
    rm -rf "$work"
done

echo "== all tests passed"
