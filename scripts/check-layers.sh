#!/usr/bin/env bash
# The include rules that keep dependencies pointing one way:
#   src/common/    includes nothing of the other layers;
#   src/commands/, src/shell/ and src/common/ never include host/;
#   only src/shell/ includes GTK, GDK, WebKit or libsoup headers (of the C++ code: the probe and the
#   bare window that the start-up measurements preload and compare are plain GTK programs).
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0
offend() {
  echo "layer rule broken: $1" >&2
  printf '%s\n' "$2" >&2
  failed=1
}

hits=$(git grep -n -E '#include "(host|commands|shell|update)/' -- 'src/common/' || true)
[ -z "$hits" ] || offend "src/common/ includes another layer" "$hits"

hits=$(git grep -n -E '#include "host/' -- 'src/commands/' 'src/shell/' 'src/common/' || true)
[ -z "$hits" ] || offend "a lower layer includes host/" "$hits"

hits=$(git grep -n -E '#include <(gtk|gdk|gdk-pixbuf|webkit2|webkit|jsc|libsoup)/' -- 'src/' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' \
  'tools/*.cpp' ':!src/shell/' || true)
[ -z "$hits" ] || offend "GTK or WebKit outside src/shell/" "$hits"

exit "$failed"
