#!/usr/bin/env bash
# Makes the Debian package from a configured build folder and checks what it would put on a machine,
# without installing it on this one. Usage: scripts/check-package.sh <build-dir>
# The build folder must have the host (LEAFDOCK_HOST=ON), e.g. configured with
#   -DCMAKE_BUILD_TYPE=Release -DLEAFDOCK_TESTS=OFF -DLEAFDOCK_BENCHMARKS=OFF
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
if [[ ! -f $build_dir/CPackConfig.cmake ]]; then
  echo "$build_dir has no CPackConfig.cmake: configure it with the host (LEAFDOCK_HOST=ON) first" >&2
  exit 1
fi

app_id=com.leafdock.app

# scripts/setup.sh installs these.
for tool in desktop-file-validate appstreamcli dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== building"
cmake --build "$build_dir" --parallel

echo "== cpack -G DEB"
(cd "$build_dir" && cpack -G DEB --config CPackConfig.cmake) | tee "$work/cpack.log"
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$work/cpack.log" | tail -n 1)
if [[ -z $deb || ! -f $deb ]]; then
  echo "cpack reported no .deb" >&2
  exit 1
fi

echo "== $deb"
dpkg-deb --info "$deb"

root="$work/root"
dpkg-deb --extract "$deb" "$root"

echo "== files"
(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) | tee "$work/files"

expected=(
  usr/bin/leafdock
  "usr/share/applications/$app_id.desktop"
  "usr/share/icons/hicolor/32x32/apps/$app_id.png"
  "usr/share/icons/hicolor/128x128/apps/$app_id.png"
  "usr/share/icons/hicolor/256x256/apps/$app_id.png"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  "usr/share/metainfo/$app_id.metainfo.xml"
  usr/share/doc/leafdock/copyright
)
for path in "${expected[@]}"; do
  [[ -f $root/$path ]] || fail "missing $path"
done
# Anything else would be a dependency's install rule leaking into the package.
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
unexpected=$(comm -23 "$work/files" "$work/expected")
[[ -z $unexpected ]] || fail "files that do not belong to the application: $unexpected"

[[ -x $root/usr/bin/leafdock ]] || fail "usr/bin/leafdock is not executable"
head -c 4 "$root/usr/bin/leafdock" | grep -q $'\x7fELF' || fail "usr/bin/leafdock is not an ELF executable"

check_png_size() {
  local file=$1 size=$2
  # The width and height sit big-endian at bytes 16 to 23 of a PNG.
  local dims
  dims=$(od -An -tu1 -j16 -N8 "$file" | awk '{printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [[ $dims == "$size" ]] || fail "$file is $dims, not $size"
}
for size in 32x32 128x128 256x256; do
  icon="$root/usr/share/icons/hicolor/$size/apps/$app_id.png"
  if [[ -f $icon ]]; then
    check_png_size "$icon" "$size"
  fi
done

echo "== desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "desktop entry"

echo "== appstreamcli validate --no-net"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" || fail "metainfo"

echo "== dependencies"
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for package in libwebkit2gtk-4.1-0 libgtk-3-0; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package"
done

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "OK: $deb"
