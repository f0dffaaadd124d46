#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12, as root or through sudo. Quick, and
# asks for nothing, when all is there.
#   --windows  also what the Windows cross build and its tests under wine need
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nlohmann-json3-dev libbrotli-dev libsodium-dev libcurl4-openssl-dev libzip-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format clang-tidy libclang-rt-14-dev
  imagemagick
  xvfb xauth x11-utils xdotool webkit2gtk-driver qpdf
  python3 openssl ca-certificates minisign
  dpkg-dev desktop-file-utils appstream
)
if [ "${1:-}" = --windows ]; then
  packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine64 autoconf automake libtool icoutils nsis)
fi

# The machine's own Node.js (which brings npm) is used where there is one.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

# The page's build tools want Node.js 18.19 or later, the oldest that Debian 12 and Ubuntu 24.04 ship.
node_is_recent() {
  command -v node >/dev/null && node -e '
    const [major, minor] = process.versions.node.split(".").map(Number);
    process.exit(major > 18 || (major === 18 && minor >= 19) ? 0 : 1);'
}

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  # Only this step needs root: a desktop user is asked for their password by sudo, once.
  as_root=()
  if ((EUID != 0)); then
    if ! command -v sudo >/dev/null; then
      echo "Installing packages needs root: run this as root once, or install sudo." >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! node_is_recent; then
  echo "Node.js 18.19 or later is needed to build the page; this machine has $(node --version 2>/dev/null || echo none)." >&2
  exit 1
fi
