#!/usr/bin/env bash
# Installs what this machine lacks to build and test the project, from Debian's packages.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config ccache gdb python3
    clang libclang-rt-14-dev
    juce-modules-source juce-tools
    libboost-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libcurl4-gnutls-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    qtractor
    # a private X server for the tests that need real windows (tests/support/KSXDisplay.h)
    xvfb xauth
    # the standalone application plays through a JACK server when one runs; its end-to-end test
    # starts one with the dummy backend
    jackd2 libjack-jackd2-dev libxtst-dev
    # the four embedded fonts (resources/fonts/README.md)
    fonts-league-spartan fonts-inter
)
# The Windows cross build and its tests under wine (cmake/MingwW64Toolchain.cmake,
# docs/platforms.md). OSTREL_WINDOWS=0 leaves them out (a local machine that never runs the
# Windows stage).
windows=${OSTREL_WINDOWS:-1}
if [ "$windows" = 1 ]; then
    # LLVM's archiver and linker: binutils' take minutes over the JUCE objects (the toolchain file)
    packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine xdotool llvm lld)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# The rest of the Windows build's setup: the static image libraries (a stamp makes a later run
# return at once) and the link that lets the mingw compiler use lld. Debian's mingw compiler
# has binutils' linker as its fixed one and takes -fuse-ld=lld only when
# x86_64-w64-mingw32-ld.lld stands beside that one; without the link the build uses binutils'.
windows_setup() {
    if [ "$windows" != 1 ]; then
        return
    fi
    "$(dirname "$0")/build-mingw-image-libs.sh"
    local lld_link=/usr/bin/x86_64-w64-mingw32-ld.lld
    if [ ! -e "$lld_link" ]; then
        if [ "$(id -u)" -eq 0 ]; then
            ln -s ld.lld "$lld_link"
        elif command -v sudo >/dev/null 2>&1; then
            sudo ln -s ld.lld "$lld_link"
        else
            echo "setup: $lld_link is missing (run as root to make it): the Windows build links with binutils' linker" >&2
        fi
    fi
}

if [ ${#missing[@]} -eq 0 ]; then
    windows_setup
    exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        SUDO=sudo
    else
        echo "setup: these Debian packages are missing: ${missing[*]}" >&2
        echo "setup: run this script as root (or install them with apt-get) and try again." >&2
        exit 1
    fi
else
    SUDO=
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# apt-get install takes the version the lists name as candidate. Another apt run may hold the
# package lock for a while: wait for it rather than fail. A download that fails (the registry
# no longer serving the listed file, a dropped connection) is tried once more after the lists
# are read again; anything else stops here with apt's own words.
install_log=$(mktemp)
trap 'rm -f "$install_log"' EXIT
refreshed=0
for attempt in $(seq 1 60); do
    status=0
    $SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=60 "${missing[@]}" 2>&1 \
        | tee "$install_log" || status=$?
    [ "$status" -eq 0 ] && break
    if grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$install_log" \
        && [ "$attempt" -lt 60 ]; then
        echo "setup: another install holds the package lock, retrying" >&2
        sleep 10
    elif grep -qE 'Failed to fetch|Unable to fetch' "$install_log" && [ "$refreshed" -eq 0 ]; then
        echo "setup: a package did not download; reading the package lists again and retrying" >&2
        $SUDO apt-get update -qq
        refreshed=1
    else
        echo "setup: apt-get install failed (see above)" >&2
        exit 1
    fi
done
windows_setup
