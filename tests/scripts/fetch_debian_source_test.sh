#!/usr/bin/env bash
# Drives scripts/fetch-debian-source.sh with stand-in apt-cache and apt-get on PATH: the lists
# name three revisions, and each case says which of them the registry serves and what tarball
# it gives. Prints "N passed, N failed" and exits non-zero on a failure.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/fetch-debian-source.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

mkdir -p "$root/bin"
# apt-cache showsrc: the versions in $FAKE_VERSIONS, in the lists' own (unsorted) order.
cat > "$root/bin/apt-cache" <<'STUB'
#!/usr/bin/env bash
[ "${*: -2:1}" = showsrc ] || exit 1
for v in $FAKE_VERSIONS; do printf 'Package: %s\nVersion: %s\n\n' "${*: -1}" "$v"; done
STUB
# apt-get source --download-only PKG=VERSION: a version in $FAKE_SERVED writes the tarball
# (with $FAKE_CONTENT) and a .dsc; any other answers as the registry does for a missing file.
cat > "$root/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
request=${*: -1}
version=${request#*=}
echo "$version" >> "$FAKE_LOG"
for v in $FAKE_SERVED; do
    if [ "$v" = "$version" ]; then
        printf '%s' "$FAKE_CONTENT" > pkg_1.0.orig.tar.gz
        echo dsc > "pkg_${version}.dsc"
        exit 0
    fi
done
echo "E: Failed to fetch http://registry.invalid/pkg_${version}.dsc  404  Not Found"
echo "E: Failed to fetch some archives."
exit 100
STUB
chmod +x "$root/bin/apt-cache" "$root/bin/apt-get"

good_sha=$(printf 'upstream' | sha256sum | cut -d ' ' -f 1)
passed=0
failed=0

# case: <name> <served versions> <tarball content> <expected exit> <expected tries> <text the output must hold>
check() {
    local name=$1 served=$2 content=$3 want_status=$4 want_tries=$5 want_text=$6
    local dest="$root/$name" log="$root/$name.tries"
    : > "$log"
    local out status=0
    out=$(PATH="$root/bin:$PATH" FAKE_VERSIONS="1.0-1 1.0-1+deb12u6 1.0-1+deb12u5" FAKE_SERVED="$served" \
          FAKE_CONTENT="$content" FAKE_LOG="$log" "$script" "$dest" pkg pkg_1.0.orig.tar.gz "$good_sha" -o Opt=1 2>&1) || status=$?
    local tries
    tries=$(paste -sd ' ' "$log")
    local ok=1
    [ "$status" -eq "$want_status" ] || ok=0
    [ "$tries" = "$want_tries" ] || ok=0
    [[ "$out" == *"$want_text"* ]] || ok=0
    if [ "$want_status" -eq 0 ]; then
        [ "$(cat "$dest/pkg_1.0.orig.tar.gz" 2>/dev/null)" = "$content" ] || ok=0
    else
        [ ! -e "$dest/pkg_1.0.orig.tar.gz" ] || ok=0
    fi
    # Nothing of the attempts is left behind.
    [ -z "$(find "$dest" -name '.fetch-*' 2>/dev/null)" ] || ok=0
    if [ "$ok" -eq 1 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name (exit $status, tried '$tries')"
        echo "$out"
    fi
}

check newestServed       "1.0-1+deb12u6"          upstream 0 "1.0-1+deb12u6"                "from pkg 1.0-1+deb12u6"
check newestMissing      "1.0-1+deb12u5 1.0-1"    upstream 0 "1.0-1+deb12u6 1.0-1+deb12u5"  "1.0-1+deb12u6 did not download"
check noneServed         ""                       upstream 1 "1.0-1+deb12u6 1.0-1+deb12u5 1.0-1" "404  Not Found"
check noneServedNamesAll ""                       upstream 1 "1.0-1+deb12u6 1.0-1+deb12u5 1.0-1" "1.0-1+deb12u5: E: Failed to fetch"
check otherTarball       "1.0-1+deb12u6"          tampered 1 "1.0-1+deb12u6"                "not the expected $good_sha: refused"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
