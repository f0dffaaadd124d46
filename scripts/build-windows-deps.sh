#!/usr/bin/env bash
# Cross-builds the libraries that the Windows build links, statically, from Debian's own source
# packages (brotli, curl on Windows' own TLS, libsodium, libzip, nlohmann-json) and GoogleTest from
# /usr/src/googletest. They go into a cache folder keyed by this script and the toolchain file, so a
# second run with both unchanged reuses it. Prints the prefix; nothing is downloaded but Debian's
# source packages.
#   LEAFDOCK_WINDOWS_DEPS_CACHE  where the prefixes live (default ~/.cache/leafdock/windows-deps)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
key=$(cat scripts/build-windows-deps.sh "$toolchain" | sha256sum | cut -c1-16)
cache="${LEAFDOCK_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/leafdock/windows-deps}"
prefix="$cache/$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
log() { printf '[windows deps] %s\n' "$*" >&2; }

# shellcheck source=lib/deb-src.sh
source "$root/scripts/lib/deb-src.sh"
ensure_deb_src

work=$(mktemp -d "${TMPDIR:-/tmp}/leafdock-windows-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"
jobs=$(nproc)
cd "$work"
log "fetching Debian's sources"
apt-get source -q --download-only brotli curl libsodium libzip nlohmann-json3 >&2
for dsc in *.dsc; do dpkg-source -q -x "$dsc" >&2; done

cross_cmake() {  # <source folder> <cmake options...>
  local source=$1
  shift
  cmake -S "$source" -B "$work/build-$(basename "$source")" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DLEAFDOCK_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@" >&2
  cmake --build "$work/build-$(basename "$source")" -j"$jobs" >&2
  cmake --install "$work/build-$(basename "$source")" >&2
}

log "nlohmann-json"
cross_cmake "$(ls -d nlohmann-json3-*/)" -DJSON_BuildTests=OFF
log "brotli"
cross_cmake "$(ls -d brotli-*/)" -DBROTLI_DISABLE_TESTS=ON
log "libzip"
cross_cmake "$(ls -d libzip-*/)" -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF \
  -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
log "curl"
cross_cmake "$(ls -d curl-*/)" -DCURL_USE_SCHANNEL=ON -DHTTP_ONLY=ON -DBUILD_CURL_EXE=OFF -DCURL_ZLIB=ON \
  -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DBUILD_TESTING=OFF
log "GoogleTest"
cross_cmake /usr/src/googletest -DCMAKE_CXX_STANDARD=20
log "libsodium"
(
  cd "$(ls -d libsodium-*/)"
  # Its autogen.sh would fetch config.guess from the internet; autoreconf uses the machine's own.
  autoreconf -fi >&2
  ./configure -q --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
    CC=x86_64-w64-mingw32-gcc-posix >&2
  make -s -j"$jobs" >&2
  make -s install >&2
)
touch "$prefix/.complete"
echo "$prefix"
