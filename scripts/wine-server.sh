#!/usr/bin/env bash
# Starts or stops the wine server that a run of the Windows tests shares, in the prefix WINEPREFIX
# names.
#   wine-server.sh start|stop
# The server, and wine's own services that the first program starts, inherit that program's
# output: started by a test, they would keep ctest waiting for it until they quit after the whole
# run; and a server quitting between two tests races the start of the next one. The server and
# services started here, with nothing of ctest's open and lingering a minute after the last
# program, serve every test and quit when stopped (or, if the run is cut short, a minute later).
set -euo pipefail
: "${WINEPREFIX:?the wine prefix of the tests}"
export WINEPREFIX WINEDEBUG=-all
server=/usr/lib/wine/wineserver
case ${1:-} in
  start)
    # A server left by the test discovery, lingering for a few seconds, is waited out first.
    "$server" -w
    # The server works in the prefix; wineboot fills a new one.
    mkdir -p "$WINEPREFIX"
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    if ! "$server" -p60 </dev/null >/dev/null 2>"$log" ||
      ! WINEDLLOVERRIDES="mscoree=;mshtml=" /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>>"$log"; then
      cat "$log" >&2
      exit 1
    fi
    ;;
  stop)
    "$server" -k 2>/dev/null || true
    "$server" -w
    ;;
  *)
    echo "usage: wine-server.sh start|stop" >&2
    exit 2
    ;;
esac
