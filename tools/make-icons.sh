#!/usr/bin/env bash
# Renders every icon file from icons/leafdock.svg. Run by hand after the drawing changes; the
# outputs are committed. Needs librsvg2-bin, icnsutils and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/../icons"
render() { rsvg-convert -w "$1" -h "$1" leafdock.svg -o "$2"; }
render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 32 48 128 256 512; do render "$size" "$tmp/icon_$size.png"; done
png2icns icon.icns "$tmp"/icon_{16,32,48,128,256,512}.png >/dev/null
/usr/bin/convert "$tmp"/icon_{16,32,48,256}.png icon.ico
