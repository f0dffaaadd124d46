#!/usr/bin/env bash
# Runs the Windows installer under wine, in a new wine prefix, the ways it is run:
#   by a user, silently (/S): Leafdock's files, the Start-menu link and the uninstall entry appear;
#   by the updater (/S /R /UPDATE /ARGS ...), with a stand-in for Leafdock that writes down the
#   arguments it is started with: the installation is replaced and restarted with exactly those;
#   by the uninstaller (/S): Leafdock's files, link and entry are gone;
# and where the WebView2 runtime is missing (Microsoft's installed-check, `pv`), that the installer
# downloads the runtime's bootstrapper from the address it was built with (here the test's own
# server, whose stand-in bootstrapper writes down its arguments), runs it with /silent /install
# and waits for it; that it downloads nothing where the runtime is installed; that it installs
# Leafdock when the server is down; and that, built to demand Microsoft's signature, it does not
# run the unsigned stand-in and installs Leafdock all the same.
#   check-windows-installer.sh <installer> <stand-in installer> <wine prefix folder>
#                              <runtime installer> <signed runtime installer> <stand-in bootstrapper>
set -euo pipefail
installer=$1
stand_in=$2
export WINEPREFIX=$3
runtime_installer=$4
signed_installer=$5
bootstrapper=$6
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
fail() {
  echo "windows installer: $*" >&2
  exit 1
}
# Each step waits for every process of the prefix: an uninstaller copies itself away and goes on.
run() {
  "$wine" "$@"
  "$wineserver" -w
}

rm -rf "$WINEPREFIX"
run wineboot -i
# As built, the installer fetches the runtime from Microsoft where it is missing: here it is not.
runtime_key='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
"$wine" reg add "$runtime_key" /v pv /t REG_SZ /d 131.0.2903.70 /f >/dev/null
run "$installer" /S
home=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
folder="$home/AppData/Local/Programs/Leafdock"
link="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Leafdock.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.leafdock.app'
cmp -s "$folder/leafdock.exe" "$(dirname "$installer")/leafdock.exe" || fail "no leafdock.exe as built in $folder"
[ -f "$folder/uninstall.exe" ] || fail "no uninstaller in $folder"
[ -f "$link" ] || fail "no Start-menu link at $link"
"$wine" reg query "$key" /v DisplayVersion | grep -q '0\.1\.0' || fail "no uninstall entry with the version"

run "$stand_in" /S /R /UPDATE /ARGS "a b.pdf" "second.pdf"
[ -f "$folder/recorded-arguments.txt" ] || fail "the updated installation was not started again"
recorded=$(cat "$folder/recorded-arguments.txt")
# The update packs a WebView2 loader, which goes beside the executable.
[ -f "$folder/WebView2Loader.dll" ] || fail "no WebView2Loader.dll beside leafdock.exe after the update"
[ "$recorded" = $'a b.pdf\nsecond.pdf' ] || fail "restarted with \"$recorded\" instead of a b.pdf, second.pdf"

run "$folder/uninstall.exe" /S
[ ! -e "$folder/leafdock.exe" ] || fail "leafdock.exe is still there after uninstalling"
[ ! -e "$folder/uninstall.exe" ] || fail "the uninstaller is still there after uninstalling"
[ ! -e "$folder/WebView2Loader.dll" ] || fail "WebView2Loader.dll is still there after uninstalling"
[ ! -e "$link" ] || fail "the Start-menu link is still there after uninstalling"
if "$wine" reg query "$key" >/dev/null 2>&1; then
  fail "the uninstall entry is still there after uninstalling"
fi
echo "installed, updated and restarted with its arguments, uninstalled"

# The runtime's bootstrapper, from the test's own server.
served=$(mktemp -d)
server_pid=
trap 'if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; fi; rm -rf "$served"' EXIT
cp "$bootstrapper" "$served/MicrosoftEdgeWebview2Setup.exe"
requests="$served/requests.log"
serve() {
  python3 -m http.server 47213 --bind 127.0.0.1 --directory "$served" 2>"$requests" >/dev/null &
  server_pid=$!
  for _ in $(seq 1 50); do
    python3 -c 'import socket; socket.create_connection(("127.0.0.1", 47213), 1)' 2>/dev/null && return
    sleep 0.1
  done
  fail "the test's server did not start"
}
temp=$(find "$home/AppData/Local/Temp" -maxdepth 0 2>/dev/null || echo "$home/Temp")
recorded="$temp/leafdock-runtime-setup/recorded-arguments.txt"
installed_again() {
  cmp -s "$folder/leafdock.exe" "$(dirname "$installer")/leafdock.exe" || fail "$1: Leafdock was not installed"
  run "$folder/uninstall.exe" /S
}

serve
run "$runtime_installer" /S
fail_if_fetched() { if grep -q 'GET ' "$requests"; then fail "$1: fetched $(cat "$requests")"; fi; }
fail_if_fetched "with the runtime installed"
installed_again "with the runtime installed"

"$wine" reg delete "$runtime_key" /f >/dev/null
run "$runtime_installer" /S
grep -q 'GET /MicrosoftEdgeWebview2Setup.exe' "$requests" || fail "the bootstrapper was not fetched: $(cat "$requests")"
[ -f "$recorded" ] || fail "the bootstrapper was not run"
[ "$(cat "$recorded")" = $'/silent\n/install' ] || fail "the bootstrapper was run with \"$(cat "$recorded")\""
installed_again "with the bootstrapper"
echo "the runtime's bootstrapper fetched and run with /silent /install where the runtime is missing, not where it is installed"

rm -f "$recorded"
: >"$requests"
run "$signed_installer" /S
grep -q 'GET /MicrosoftEdgeWebview2Setup.exe' "$requests" || fail "the signed installer fetched nothing: $(cat "$requests")"
[ ! -e "$recorded" ] || fail "an unsigned bootstrapper was run"
installed_again "with an unsigned bootstrapper"

kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=
run "$runtime_installer" /S
[ ! -e "$recorded" ] || fail "something was run with the server down"
installed_again "with the server down"
echo "an unsigned bootstrapper refused, the server down: Leafdock installed all the same"
