#!/usr/bin/env bash
# Starts the Windows executable under wine with a stand-in WebView2Loader.dll beside it, which
# plays a page against the window backend and writes down what the backend does, and checks that:
# the environment gets the user's profile folder and no runtime folder; the window's web view
# fills it; the start-up script goes into the top frame only; the page's files come from the
# host's scheme on http://leafdock.localhost with their status, content type and origin header
# (an unknown path falls back to the page);
# a bridge call with the page's key is answered and one with another key is not; navigation away,
# new windows and downloads are refused; and closing the window ends the program with status 0.
# Then it reads a PDF through the bridge twice: from a web view without shared buffers the page
# fetches the bytes from the host's scheme; from one with them (ICoreWebView2_17 and
# ICoreWebView2Environment12) the bytes arrive in a read-only shared buffer named in the answer,
# which the host closes and lets go, and nothing is fetched.
#   check-windows-web-view.sh <leafdock.exe> <stand-in WebView2Loader.dll>
set -euo pipefail
exe=$1
loader=$2
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
wine=/usr/lib/wine/wine64
fail() {
  echo "web view: $*" >&2
  [[ -f ${log:-} ]] && sed 's/^/  | /' "$log" >&2
  exit 1
}
# A window needs a display under wine.
if [[ -z ${DISPLAY:-} ]]; then
  echo "web view: no display to open a window on; skipped"
  exit 77
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$exe" "$folder/leafdock.exe"
cp "$loader" "$folder/WebView2Loader.dll"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Plays the page once, writing what the backend does into $log.
play() {
  log="$folder/web-view-$1.log"
  rm -f "$log"
  local status=0
  LEAFDOCK_FAKE_WEBVIEW2_LOG=$(windows_path "$log") timeout 120 "$wine" "$folder/leafdock.exe" \
    2>"$folder/stderr" || status=$?
  [[ $status -eq 0 ]] || fail "ended with status $status: $(cat "$folder/stderr")"
  [[ -f $log ]] || fail "the stand-in web view was never asked for"
}

play page

expect() {
  grep -qE -- "$1" "$log" || fail "no line like: $1"
}
reject() {
  if grep -qE -- "$1" "$log"; then fail "a line like: $1"; fi
}
expect '^environment browser-folder=none user-data=C:\\users\\[^\\]+\\AppData\\Local\\.+\\WebView2$'
expect '^bounds [1-9][0-9]*x[1-9][0-9]*$'
expect '^settings host-objects=0$'
expect '^settings dev-tools=0$'
expect '^init-script top-frame-only=1$'
expect '^frame-navigation handler added$'
expect '^resource-filter http://leafdock\.localhost/\* context=0$'
expect '^navigate http://leafdock\.localhost/index\.html$'
expect '^resource http://leafdock\.localhost/index\.html 200 OK bytes=[1-9][0-9]* headers=Content-Type: text/html \| Access-Control-Allow-Origin: http://leafdock\.localhost$'
# An unknown path falls back to the page, as on Linux.
expect '^resource http://leafdock\.localhost/no-such-file\.js 200 OK bytes=[1-9][0-9]* headers=Content-Type: text/html \| Access-Control-Allow-Origin: http://leafdock\.localhost$'
expect '^navigation https://example\.com/ cancelled=1$'
expect '^navigation http://leafdock\.localhost/index\.html cancelled=0$'
expect '^new-window handled=1$'
expect '^download cancelled=1$'
expect '^script window\.__LEAFDOCK_IPC__\.settle\(1,true,.*Hello, wine'
reject 'settle\(2,'
expect '^controller closed$'
echo "web view: every step as expected ($(wc -l <"$log") lines)"

pdf="$folder/document.pdf"
printf '%%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\nstartxref\n9\n%%%%EOF\n' >"$pdf"
size=$(stat -c %s "$pdf")
export LEAFDOCK_FAKE_WEBVIEW2_PDF
LEAFDOCK_FAKE_WEBVIEW2_PDF=$(windows_path "$pdf")

LEAFDOCK_FAKE_WEBVIEW2_SHARED_BUFFERS=0 play scheme
expect 'settle\(3,true,"\{\\"__bytes__\\":'
expect "^resource http://leafdock\\.localhost/__bridge/parcels/[^ ]+ 200 OK bytes=$size "
expect "^parcel fetched bytes=$size head=%PDF-\$"
reject '^shared-buffer'
echo "web view: without shared buffers, the read comes over the scheme"

LEAFDOCK_FAKE_WEBVIEW2_SHARED_BUFFERS=1 play shared
expect "^shared-buffer created bytes=$size\$"
expect "^shared-buffer posted bytes=$size access=0 head=%PDF- data=\\{\"__shared_bytes__\":\"[0-9a-f]+\"\\}\$"
expect '^shared-buffer closed by the host$'
expect '^shared-buffer let go$'
token=$(sed -n 's/^shared-buffer posted .*"__shared_bytes__":"\([0-9a-f]*\)".*/\1/p' "$log")
expect "settle\\(3,true,\"\\{\\\\\"__shared_bytes__\\\\\":\\\\\"$token\\\\\"\\}\"\\)"
reject '__bridge/parcels'
echo "web view: with shared buffers, the read arrives in shared memory, closed and let go by the host"
