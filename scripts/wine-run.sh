#!/usr/bin/env bash
# Runs a program of the Windows cross build under wine, quietly, without offering to install
# wine's Mono or Gecko, in the wine prefix WINEPREFIX names (the build's own when unset).
set -euo pipefail
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
exec /usr/lib/wine/wine64 "$@"
