#!/usr/bin/env bash
# Loads a built .clap in a real CLAP host's plug-in scanner (Debian's qtractor package ships
# qtractor_plugin_scan) and checks the line it prints:
#   CLAP|<name>|<audio in>:<audio out>|<MIDI in>:<MIDI out>|<params in>:<params out>|<flags>|<file>|<index>|<id>
# Usage: scripts/clap-host-scan.sh [path/to/Ostrel4.clap]
set -euo pipefail
cd "$(dirname "$0")/.."

clap=${1:-build/default/targets/ostrel-clap-linux/Ostrel4.clap}
scanner=$(dpkg -L qtractor 2>/dev/null | grep '/qtractor_plugin_scan$' | head -n 1 || true)

if [ -z "$scanner" ] || [ ! -x "$scanner" ]; then
    echo "clap-host-scan: qtractor_plugin_scan not found (install qtractor: scripts/setup.sh)" >&2
    exit 1
fi

if [ ! -f "$clap" ]; then
    echo "clap-host-scan: no plug-in at $clap" >&2
    exit 1
fi

# The plug-in keeps settings in its storage folder: a throwaway one, not the user's.
storage=$(mktemp -d)
trap 'rm -rf "$storage"' EXIT

line=$(echo "CLAP:$(realpath "$clap")" \
    | OSTREL_STORAGE_ROOT="$storage" QT_QPA_PLATFORM=offscreen timeout 60 "$scanner" 2>/dev/null \
    | grep '^CLAP|' | head -n 1 || true)
echo "clap-host-scan: $line"

IFS='|' read -r kind name audio midi params flags file index id <<< "$line"
expected_params=${OSTREL_CLAP_PARAMS:-123}
failed=0

check() {
    if [ "$2" != "$3" ]; then
        echo "clap-host-scan: $1 is '$2', expected '$3'" >&2
        failed=1
    fi
}

check kind "${kind:-}" "CLAP"
check name "${name:-}" "Ostrel 4"
check audio "${audio:-}" "0:2"
check midi "${midi:-}" "1:1"
check "parameter count" "${params%%:*}" "$expected_params"

exit $failed
