#!/usr/bin/env bash
# Downloads the upstream tarball of a Debian source package into a folder, whichever Debian
# revision of it the registry still serves.
#
#   fetch-debian-source.sh <folder> <source package> <tarball> <sha256> [apt option...]
#
# The package lists may name a revision whose files the registry no longer holds (a security
# update whose .dsc answers 404, say). Every version the lists name is tried, newest first,
# until one downloads; the upstream tarball, which is the same for every revision of one
# upstream version, must then carry the given name and SHA-256, or it is refused. The apt
# options (a private source list, say) are passed to apt-cache and apt-get as they are.
set -euo pipefail

if [ $# -lt 4 ]; then
    echo "usage: $0 <folder> <source package> <tarball> <sha256> [apt option...]" >&2
    exit 2
fi
folder=$1
package=$2
tarball=$3
sha256=$4
shift 4
apt_options=("$@")

mkdir -p "$folder"
folder=$(cd "$folder" && pwd)

# The versions the lists name, newest first in Debian's own ordering.
listed=$(apt-cache "${apt_options[@]}" showsrc "$package" 2>/dev/null | sed -n 's/^Version: *//p' | sort -u)
versions=()
for v in $listed; do
    i=${#versions[@]}
    versions+=("$v")
    while [ "$i" -gt 0 ] && dpkg --compare-versions "${versions[$((i - 1))]}" lt "${versions[$i]}"; do
        t=${versions[$((i - 1))]}
        versions[$((i - 1))]=${versions[$i]}
        versions[$i]=$t
        i=$((i - 1))
    done
done
if [ ${#versions[@]} -eq 0 ]; then
    echo "setup: the package lists name no source package $package (is a deb-src entry missing?)" >&2
    exit 1
fi

answers=()
for version in "${versions[@]}"; do
    attempt=$(mktemp -d "$folder/.fetch-XXXXXX")
    status=0
    (cd "$attempt" && apt-get "${apt_options[@]}" source --download-only -qq "$package=$version") \
        > "$attempt/.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        # apt's own words for the failure: its first error line names the file and the answer
        # (a 404, a refused connection); the later ones only sum up.
        answer=$(grep -E '^(E|Err|W):' "$attempt/.log" | head -n 1 || true)
        [ -n "$answer" ] || answer=$(tail -n 1 "$attempt/.log")
        answers+=("$version: ${answer:-apt-get source exited $status}")
        echo "setup: $package $version did not download (${answers[-1]#*: }); trying the next version" >&2
        rm -rf "$attempt"
        continue
    fi
    if [ ! -f "$attempt/$tarball" ]; then
        answers+=("$version: downloaded, but it holds no $tarball")
        rm -rf "$attempt"
        continue
    fi
    actual=$(sha256sum "$attempt/$tarball" | cut -d ' ' -f 1)
    if [ "$actual" != "$sha256" ]; then
        echo "setup: $package $version gave $tarball with SHA-256 $actual, not the expected $sha256: refused" >&2
        rm -rf "$attempt"
        exit 1
    fi
    mv "$attempt/$tarball" "$folder/$tarball"
    rm -rf "$attempt"
    echo "setup: $tarball from $package $version"
    exit 0
done

echo "setup: no source version of $package could be downloaded; tried:" >&2
for answer in "${answers[@]}"; do
    echo "  $answer" >&2
done
exit 1
