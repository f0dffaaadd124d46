#!/usr/bin/env bash
# Runs the Windows installer under wine, in a new wine prefix, the ways it is run:
#   by a user, silently (/S): Leafdock's files, the Start-menu link and the uninstall entry appear;
#   by the updater (/S /R /UPDATE /ARGS ...), with a stand-in for Leafdock that writes down the
#   arguments it is started with: the installation is replaced and restarted with exactly those;
#   by the uninstaller (/S): Leafdock's files, link and entry are gone.
#   check-windows-installer.sh <installer> <stand-in installer> <wine prefix folder>
set -euo pipefail
installer=$1
stand_in=$2
export WINEPREFIX=$3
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
