#!/usr/bin/env bash
# The real program on a desktop without a tray host: it must never be invisible. Run inside
# tests/support/desktop_session.sh WITHOUT --tray-host (the test starts the
# StatusNotifierWatcher itself when a host should appear):
#
#   tests/support/desktop_session.sh --monitors --notifications -- tests/e2e/app_tray_host_test.sh <program>
#
#  1. a plain start with no tray host opens the window "Lumivo Desktop" and says why in one
#     line; a panel that starts later (its watcher first, its host 0.3 s after) gets the
#     icon, with its tooltip and full menu, and the menu works (Close application ends
#     the program);
#  2. a login start (--lumivo-autostart) waits for a host: a panel that comes up 3 s later
#     gets the icon and no window opens;
#  3. a login start on a desktop that never gets a host opens the window once the wait
#     (15 s) is over.
set -uo pipefail

program=${1:?usage: app_tray_host_test.sh <path of lumivo_desktop>}
program=$(readlink -f "$program")
tools=${LUMIVO_E2E_TOOLS:?run this inside tests/support/desktop_session.sh}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "app_tray_host_test.sh: $tool is missing" >&2; exit 77; }
done
[[ -x $program && -f $(dirname "$program")/data/app.so ]] ||
  { echo "app_tray_host_test.sh: $program or its data/app.so is missing" >&2; exit 1; }
if /usr/bin/python3 "$tools/tray.py" items >/dev/null 2>&1; then
  echo "app_tray_host_test.sh: a tray host is running already; run it without --tray-host" >&2
  exit 1
fi

# shellcheck source=app_lib.sh
source "$here/app_lib.sh"

watcher_pid=""
start_tray_host() { # LOGNAME [--host-after S]
  local log=$1; shift
  /usr/bin/python3 "$tools/sni_watcher.py" "$@" >"$LUMIVO_SESSION_DIR/sni_watcher-$log.log" 2>&1 &
  watcher_pid=$!
  started+=("$watcher_pid")
}
stop_tray_host() {
  [[ -n $watcher_pid ]] && { kill -TERM "$watcher_pid" 2>/dev/null; wait "$watcher_pid" 2>/dev/null; }
  watcher_pid=""
}
stop_app() {
  kill -TERM "$app_pid" 2>/dev/null
  wait_exit 5000 "$app_pid" || kill -KILL "$app_pid" 2>/dev/null
  settings_window_id=""
}
NO_TRAY_LINE="Tray set-up failed, showing the settings instead: No tray is available on this desktop"

# --- 1. a plain start -----------------------------------------------------------------------
step "plain start without a tray host"
start_app plain
if wait_mapped 10000 >/dev/null; then pass "the window opens instead of the icon"
else fail "the window opens instead of the icon" "$(head -c 2000 "$LUMIVO_SESSION_DIR/plain.err")"; fi
expect_eq "one line says why" 1 "$(grep -c "^$NO_TRAY_LINE" "$LUMIVO_SESSION_DIR/plain.err")"

step "a panel starts: its watcher, then its host"
start_tray_host plain --host-after 0.3
if "$tray" wait-item --timeout 10 >/dev/null; then pass "the icon registers with the new host"
else fail "the icon registers with the new host" "$(cat "$LUMIVO_SESSION_DIR/sni_watcher-plain.log")"; fi
expect_match "its tooltip counts down" "^${TITLE} ${DOT} (20:00|19:[0-9]{2})\$" "$("$tray" tooltip)"
expect_eq "its menu is complete" \
  $'Open Lumivo\tenabled\nPostpone next break by 5 min\tenabled\nClose application\tenabled' \
  "$("$tray" menu | cut -f2- | grep -v -e '^-' -e '^Next break')"
"$tray" click "Close application" >/dev/null
if wait_exit 10000 "$app_pid"; then expect_eq "Close application ends the program" 0 "$exit_rc"
else fail "Close application ends the program" "still running 10 s later"; fi
stop_tray_host

# --- 2. a login start, the panel comes up later ---------------------------------------------
step "login start, a tray host after 3 s"
start_app login --lumivo-autostart
sleep 3
start_tray_host login
if "$tray" wait-item --timeout 10 >/dev/null; then pass "the login start's icon registers"
else fail "the login start's icon registers" "$(head -c 2000 "$LUMIVO_SESSION_DIR/login.err")"; fi
sleep 1
expect_eq "no window opens at a login start with a tray" "" "$(mapped_settings_windows)"
expect_eq "nothing said about the tray" 0 "$(grep -c "^$NO_TRAY_LINE" "$LUMIVO_SESSION_DIR/login.err")"
stop_app
stop_tray_host

# --- 3. a login start on a desktop without a tray ------------------------------------------
step "login start, no tray host at all"
t_login=$(now_ms)
start_app nohost --lumivo-autostart
sleep 10
expect_eq "the window waits for a host first" "" "$(mapped_settings_windows)"
if wait_mapped 15000 >/dev/null; then
  waited=$(($(now_ms) - t_login))
  if ((waited >= 14000)); then pass "then the window opens (after $waited ms)"
  else fail "then the window opens" "after $waited ms, before the 15 s wait was over"; fi
else
  fail "then the window opens" "$(head -c 2000 "$LUMIVO_SESSION_DIR/nohost.err")"
fi
stop_app

printf '%d passed, %d failed\n' "$passed" "$failed"
((failed == 0))
