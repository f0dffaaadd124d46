#!/usr/bin/env bash
# Starts the Windows executable under wine, which has no WebView2 runtime, and checks what a user
# without the runtime meets: the task dialog titled "Error" (once), then the end of the start with
# status 101 and "Failed to setup app: " on standard error. With a display the dialog is found,
# photographed into <screenshot> for a person to look at, and closed as a user would; without one
# wine cannot show it, and only the end of the start is checked.
#   check-windows-runtime-missing.sh <leafdock.exe> <screenshot.png>
set -euo pipefail
exe=$1
screenshot=$2
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
wine=/usr/lib/wine/wine64
fail() {
  echo "runtime missing: $*" >&2
  exit 1
}
errors=$(mktemp)
pid=
# A failed check must not leave the program behind, holding the test's output open.
trap 'if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; fi; rm -f "$errors"' EXIT

"$wine" "$exe" "a b.pdf" 2>"$errors" &
pid=$!
if [[ -n ${DISPLAY:-} ]]; then
  dialog=
  for _ in $(seq 1 240); do
    dialog=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -1 || true)
    [[ -n $dialog ]] && break
    kill -0 "$pid" 2>/dev/null || fail "ended before showing the dialog: $(cat "$errors")"
    sleep 0.25
  done
  [[ -n $dialog ]] || fail "no dialog titled Error within a minute"
  sleep 1  # painted
  import -window root "$screenshot"
  # Closed as a user closes it: a click into the dialog gives it the focus (there is no window
  # manager to do that), and Return presses its OK button.
  for _ in 1 2 3; do
    xdotool mousemove --window "$dialog" 20 20 click 1 2>/dev/null || true
    sleep 0.3
    xdotool key Return
    sleep 1
    xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1 || break
  done
  # Shown once: no second dialog follows the first.
  for _ in $(seq 1 40); do
    kill -0 "$pid" 2>/dev/null || break
    if xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1; then
      [[ $(xdotool search --onlyvisible --name '^Error$' | head -1) == "$dialog" ]] || fail "a second dialog"
    fi
    sleep 0.25
  done
fi
status=0
timeout 60 tail --pid="$pid" -f /dev/null || fail "still running after the dialog was closed"
wait "$pid" || status=$?
pid=
[[ $status -eq 101 ]] || fail "ended with status $status, not 101: $(cat "$errors")"
grep -q "^Failed to setup app: the WebView2 runtime cannot be found" "$errors" ||
  fail "standard error says: $(cat "$errors")"
echo "runtime missing: the dialog, then status 101 and: $(cat "$errors")"
