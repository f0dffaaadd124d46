#!/usr/bin/env bash
# The PDF files of qpdf's own test suite, from Debian's qpdf source package: hundreds of small files
# in every shape a producer, or a bug, has made. Unpacked once into a cache folder keyed by the
# package's version; prints that folder.
#   LEAFDOCK_QPDF_CORPUS_CACHE  where the folders live (default ~/.cache/leafdock/qpdf-corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=lib/deb-src.sh
source "$root/scripts/lib/deb-src.sh"
ensure_deb_src

version=$(apt-cache showsrc qpdf 2>/dev/null | awk '/^Version:/ {print $2; exit}')
if [ -z "$version" ]; then
  echo "apt knows no qpdf source package." >&2
  exit 1
fi
cache="${LEAFDOCK_QPDF_CORPUS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/leafdock/qpdf-corpus}"
folder="$cache/$version"
if [ ! -f "$folder/.complete" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/leafdock-qpdf-corpus.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source -q --download-only "qpdf=$version" >&2 && dpkg-source -q -x ./*.dsc source >&2)
  rm -rf "$folder"
  mkdir -p "$folder"
  find "$work/source/qpdf/qtest/qpdf" -maxdepth 1 -name '*.pdf' -type f -exec cp -t "$folder" {} +
  touch "$folder/.complete"
fi
echo "$folder"
