#!/usr/bin/env bash
# Starts the Windows executable under wine with no WebView2Loader.dll beside it, and a stand-in
# runtime library (EmbeddedBrowserWebView.dll) where Microsoft's loader would find a runtime, and
# checks that leafdock.exe finds it the same way and starts it through the runtime's own entry:
#   the per-user and the per-machine (32-bit view) EBWebView value of the stable channel, a beta
#   channel's, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER as an absolute and as a relative folder; the
#   entry gets the loader's arguments (a running instance checked, the runtime type, the profile,
#   options asking for a real version) on the single-threaded apartment, and the page plays as
#   through the loader;
# and that each failure ends the start with status 101 and "Failed to setup app: ...", without the
# runtime-missing dialog: no library in the folder, a library without the entry, an entry that
# refuses, a creation that fails, one that never completes (ended within its time limit).
#   check-windows-runtime-folder.sh <leafdock.exe> <stand-in EmbeddedBrowserWebView.dll> <stand-in WebView2Loader.dll>
set -euo pipefail
exe=$1
runtime=$2
not_a_runtime=$3
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
wine=/usr/lib/wine/wine64
if [[ -z ${DISPLAY:-} ]]; then
  echo "runtime folder: no display to open a window on; skipped"
  exit 77
fi
folder=$(mktemp -d)
stable='Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
beta='Software\Microsoft\EdgeUpdate\ClientState\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}'
forget_keys() {
  for key in "HKCU\\$stable" "HKCU\\$beta" "HKLM\\$stable"; do
    "$wine" reg delete "$key" /f /reg:32 >/dev/null 2>&1 || true
  done
}
trap 'forget_keys; rm -rf "$folder"' EXIT
forget_keys
mkdir -p "$folder/app"
cp "$exe" "$folder/app/leafdock.exe"
log="$folder/web-view.log"
export LEAFDOCK_FAKE_WEBVIEW2_LOG="Z:${log//\//\\}"
windows_path() { echo "Z:${1//\//\\}"; }

# A runtime folder named by its version, holding the given library as the x64 entry.
runtime_at() {
  mkdir -p "$1/EBWebView/x64"
  cp "$2" "$1/EBWebView/x64/EmbeddedBrowserWebView.dll"
}
fail() {
  echo "runtime folder: $case_name: $*" >&2
  [[ -f $log ]] && sed 's/^/  | /' "$log" >&2
  exit 1
}
# Runs leafdock.exe; sets `status` and `errors`.
start() {
  rm -f "$log"
  status=0
  timeout 150 "$wine" "$folder/app/leafdock.exe" 2>"$folder/stderr" || status=$?
  errors=$(cat "$folder/stderr")
}
expect() { grep -qE -- "$1" "$log" 2>/dev/null || fail "no line like: $1"; }

# Found and started: the entry's arguments, then the page's play as through the loader.
started() {
  local type=$1
  [[ $status -eq 0 ]] || fail "ended with status $status: $errors"
  expect "^runtime-entry check-running=1 type=$type user-data=C:\\\\users\\\\[^\\\\]+\\\\AppData\\\\Local\\\\.+\\\\WebView2 target-version=86\.0\.616\.0 sta=1$"
  expect '^navigate http://leafdock\.localhost/index\.html$'
  expect '^script window\.__LEAFDOCK_IPC__\.settle\(1,true,.*Hello, wine'
  expect '^controller closed$'
  echo "runtime folder: $case_name: started"
}
# Ended with the setup failure, and `text` in its message.
refused() {
  local text=$1
  [[ $status -eq 101 ]] || fail "ended with status $status, not 101: $errors"
  [[ $errors == *"Failed to setup app: "*"$text"* ]] || fail "no setup failure naming '$text': $errors"
  [[ $errors != *"cannot be found"* ]] || fail "told the runtime is missing: $errors"
  echo "runtime folder: $case_name: refused ($text)"
}

case_name="per user, stable"
runtime_at "$folder/user/131.0.2903.70" "$runtime"
"$wine" reg add "HKCU\\$stable" /v EBWebView /t REG_SZ /d "$(windows_path "$folder/user/131.0.2903.70")" /f >/dev/null
start
started 0

case_name="per machine, 32-bit view, newer than the user's"
runtime_at "$folder/machine/132.0.2957.115" "$runtime"
"$wine" reg add "HKLM\\$stable" /v EBWebView /t REG_SZ /d "$(windows_path "$folder/machine/132.0.2957.115")" /f /reg:32 >/dev/null
rm "$folder/user/131.0.2903.70/EBWebView/x64/EmbeddedBrowserWebView.dll"  # the older one is not taken
start
started 0
forget_keys

case_name="beta channel"
runtime_at "$folder/beta/133.0.3065.19" "$runtime"
"$wine" reg add "HKCU\\$beta" /v EBWebView /t REG_SZ /d "$(windows_path "$folder/beta/133.0.3065.19")" /f >/dev/null
start
started 0
forget_keys

case_name="WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, absolute"
runtime_at "$folder/fixed" "$runtime"
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$(windows_path "$folder/fixed") start
started 1

case_name="WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, relative to the executable"
runtime_at "$folder/app/runtime" "$runtime"
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=runtime start
started 1

case_name="no library in the folder"
mkdir -p "$folder/empty"
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$(windows_path "$folder/empty") start
refused "EmbeddedBrowserWebView.dll could not be loaded"

case_name="a library without the entry"
runtime_at "$folder/other" "$not_a_runtime"
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$(windows_path "$folder/other") start
refused "has no CreateWebViewEnvironmentWithOptionsInternal"

export WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$(windows_path "$folder/fixed")
case_name="an entry that refuses"
LEAFDOCK_FAKE_WEBVIEW2_MODE=refuse start
refused "the WebView2 runtime refused to start"

case_name="a creation that fails"
LEAFDOCK_FAKE_WEBVIEW2_MODE=fail start
refused "the WebView2 runtime failed to start"

case_name="a creation that never completes"
began=$(date +%s)
LEAFDOCK_FAKE_WEBVIEW2_MODE=never start
refused "the WebView2 runtime did not start within 30 seconds"
(($(date +%s) - began < 100)) || fail "took $(($(date +%s) - began)) s"
echo "runtime folder: every case as expected"
