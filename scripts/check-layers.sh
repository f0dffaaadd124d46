#!/usr/bin/env bash
# The include rules the build cannot see (the build itself keeps each room of src/ to the rooms it
# links, see README.md, "How the code is laid out"):
#   only src/shell/gtk/ includes GTK, GDK, WebKit or libsoup headers (of the C++ code: the probe
#   and the bare window that the start-up measurements preload and compare are plain GTK programs),
#   and GLib's and GIO's only there and in src/shell/gio/ (the desktop services without a window);
#   the shell's system owners (shell/posix/) are included only from posix/ folders.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0
offend() {
  echo "layer rule broken: $1" >&2
  printf '%s\n' "$2" >&2
  failed=1
}

hits=$(git grep -n -E '#include <(gtk|gdk|gdk-pixbuf|webkit2|webkit|jsc|libsoup)/' -- 'src/' 'tests/*.cpp' \
  'tests/*.hpp' 'bench/*.cpp' 'tools/*.cpp' ':!src/shell/gtk/' || true)
[ -z "$hits" ] || offend "GTK or WebKit outside src/shell/gtk/" "$hits"

hits=$(git grep -n -E '#include <(glib|gio)/' -- 'src/' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'tools/*.cpp' \
  ':!src/shell/gtk/' ':!src/shell/gio/' || true)
[ -z "$hits" ] || offend "GLib or GIO outside src/shell/gtk/ and src/shell/gio/" "$hits"

hits=$(git grep -n -E '#include "shell/(posix|windows)/' -- 'src/' ':!src/*/posix/*' ':!src/*/windows/*' || true)
[ -z "$hits" ] || offend "a platform's system header outside that platform's folders" "$hits"

exit "$failed"
