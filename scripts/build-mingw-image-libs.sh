#!/usr/bin/env bash
# Builds static libpng and libjpeg for the mingw-w64 cross build (cmake/MingwW64Toolchain.cmake)
# from Debian's own source packages: Debian's JUCE takes the image codecs from the system, and
# Debian ships them for Linux only. The result is kept in one folder (OSTREL_MINGW_LIBS, by
# default /opt/ostrel/mingw-w64): a later run finds its stamp and returns at once.
set -euo pipefail

prefix=${OSTREL_MINGW_LIBS:-/opt/ostrel/mingw-w64}
png_version=1.6.39
jpeg_version=2.1.5
png_sha256=a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441
jpeg_sha256=254f3642b04e309fee775123133c6464181addc150499561020312ec61c1bf7c
stamp="$prefix/.built-png${png_version}-jpeg${jpeg_version}"
[ -f "$stamp" ] && exit 0

echo "setup: building static libpng ${png_version} and libjpeg ${jpeg_version} for mingw-w64 into $prefix"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# apt-get source needs deb-src entries: a private apt configuration adds them for this run
# only, so the machine's own source lists and package lists stay as they are.
mkdir -p "$work/apt/parts" "$work/apt/lists/partial"
# The source entries are the machine's own package sources, as deb-src.
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" > "$work/apt/parts/source-$(basename "$f")"
done
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list > "$work/apt/sources.list"
else
    touch "$work/apt/sources.list"
fi
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
             -o "Dir::State::Lists=$work/apt/lists" -o "APT::Sandbox::User=root")
apt-get "${apt_options[@]}" update -qq
# Only the upstream tarballs are used, and they are the same for every Debian revision: any
# revision the registry serves will do, and each tarball is checked against its SHA-256.
fetch="$(dirname "$0")/fetch-debian-source.sh"
"$fetch" "$work" libpng1.6 "libpng1.6_${png_version}.orig.tar.gz" "$png_sha256" "${apt_options[@]}"
"$fetch" "$work" libjpeg-turbo "libjpeg-turbo_${jpeg_version}.orig.tar.gz" "$jpeg_sha256" "${apt_options[@]}"
tar -xzf "$work"/libpng1.6_${png_version}.orig.tar.gz -C "$work"
tar -xzf "$work"/libjpeg-turbo_${jpeg_version}.orig.tar.gz -C "$work"

toolchain="$(cd "$(dirname "$0")/.." && pwd)/cmake/MingwW64Toolchain.cmake"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Wno-dev)

# Windows' rpcndr.h declares boolean as unsigned char. JUCE includes jpeglib.h inside a
# namespace after the Windows headers, so the library's typedef must not be skipped when
# rpcndr.h was read: it is made unconditional (the same type, so the ABI is unchanged).
sed -i 's/^#ifndef __RPCNDR_H__.*$/#if 1/' "$work/libjpeg-turbo-${jpeg_version}/win/jconfig.h.in"
cmake -S "$work/libjpeg-turbo-${jpeg_version}" -B "$work/jpeg-build" "${common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >/dev/null
cmake --build "$work/jpeg-build" -j "$(nproc)" >/dev/null
cmake --install "$work/jpeg-build" >/dev/null
# JUCE's loader defines JPEG_INTERNALS, which reads the library's internal header too.
cp "$work/libjpeg-turbo-${jpeg_version}/jpegint.h" "$prefix/include/"

cmake -S "$work/libpng-${png_version}" -B "$work/png-build" "${common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF >/dev/null
cmake --build "$work/png-build" -j "$(nproc)" >/dev/null
cmake --install "$work/png-build" >/dev/null

touch "$stamp"
