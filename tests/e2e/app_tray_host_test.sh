#!/usr/bin/env bash
# The real program on a desktop without a tray host: it must never be invisible. Run inside
# tests/support/desktop_session.sh WITHOUT --tray-host, with a window manager (the test
# starts the StatusNotifierWatcher itself when a host should appear):
#
#   tests/support/desktop_session.sh --monitors --notifications --wm openbox -- \
#     tests/e2e/app_tray_host_test.sh <program>
#
#  1. a plain start with no tray host opens the window "Lumivo Desktop" and says why in one
#     line; closing it through the window manager (_NET_CLOSE_WINDOW) minimises it: iconic,
#     still in _NET_CLIENT_LIST and not skipping the taskbar, so a taskbar or dock keeps a way
#     back; a panel that starts later (its watcher first, its host 0.3 s after) gets the
#     icon, with its tooltip and full menu; "Open Lumivo" brings the window back, and closing
#     it now hides it to the tray (withdrawn, out of the client list); the menu works (Close
#     application ends the program);
#  2. a login start (--lumivo-autostart) waits for a host: a panel that comes up 3 s later
#     gets the icon and no window opens;
#  3. a login start on a desktop that never gets a host opens the window once the wait
#     (15 s) is over;
#  4. the panel goes away while the window is in the tray (its watcher stopped: the name loses
#     its owner): the window opens after the program's 3 s grace; closed meanwhile it is
#     minimised; the panel starts again: the icon registers with its countdown tooltip and
#     full menu (the time from the new watcher to the tooltip is printed), and closing the
#     window hides it to the tray again.
set -uo pipefail

program=${1:?usage: app_tray_host_test.sh <path of lumivo_desktop>}
program=$(readlink -f "$program")
tools=${LUMIVO_E2E_TOOLS:?run this inside tests/support/desktop_session.sh}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in xdotool xwininfo xprop; do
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
# The pointer moves now and then: a session idle for the idle threshold holds the countdown,
# which changes the tray's menu; this suite is about the tray host, not about idle time.
nudger() { while :; do xdotool mousemove 7 7 mousemove 5 5; sleep 15; done; }
nudger &
started+=($!)
NO_TRAY_LINE="Tray set-up failed, showing the settings instead: No tray is available on this desktop"
HOST_GONE_LINE="The tray host went away, showing the settings instead."
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
  { echo "app_tray_host_test.sh: no window manager; run the session with --wm openbox" >&2; exit 1; }
watch="$here/app_tray_watch.py"

# What the window manager and a taskbar see of a window: "<WM_STATE> <in the client list>
# <in the taskbar>", e.g. "Iconic listed taskbar" for a minimised window, "Withdrawn
# unlisted no-taskbar" for one hidden to the tray (without WM_STATE: "none").
wm_view() { # ID
  local state listed=unlisted taskbar=taskbar hex
  state=$(xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/^[[:space:]]*window state: //p')
  hex=$(printf '0x%x' "$1")
  xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -qiw "$hex" && listed=listed
  xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_SKIP_TASKBAR && taskbar=no-taskbar
  echo "${state:-none} $listed $taskbar"
}
wait_wm_view() { # MS ID REGEX: until wm_view ID matches REGEX; prints the last view
  local deadline=$(($(now_ms) + $1)) view
  while :; do
    view=$(wm_view "$2")
    [[ $view =~ $3 ]] && break
    (($(now_ms) >= deadline)) && break
    sleep 0.1
  done
  echo "$view"
}
watcher_up() { # the StatusNotifierWatcher's name has an owner
  gdbus call --session --timeout 2 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true
}
close_through_wm() { # ID
  "$here/app_wm_close.py" --ask-wm "$1" || fail "_NET_CLOSE_WINDOW sent to $1"
}

# With a host back: the full menu, "Open Lumivo" brings window WIN back, closing it hides it
# to the tray, and "Close application" ends the program; then the host is stopped.
back_in_the_tray() { # WIN
  expect_eq "its menu is complete" \
    $'Open Lumivo\tenabled\nPostpone next break by 5 min\tenabled\nClose application\tenabled' \
    "$("$tray" menu | cut -f2- | grep -v -e '^-' -e '^Next break')"
  "$tray" click "Open Lumivo" >/dev/null
  expect_match "\"Open Lumivo\" brings the window back" "^Normal listed taskbar$" \
    "$(wait_wm_view 5000 "$1" "^Normal listed taskbar$")"
  close_through_wm "$1"
  expect_match "with a tray host, closing hides it to the tray" "^(Withdrawn|none) unlisted" \
    "$(wait_wm_view 3000 "$1" "^(Withdrawn|none) unlisted")"
  "$tray" click "Close application" >/dev/null
  if wait_exit 10000 "$app_pid"; then expect_eq "Close application ends the program" 0 "$exit_rc"
  else fail "Close application ends the program" "still running 10 s later"; fi
  stop_tray_host
}

# --- 1. a plain start -----------------------------------------------------------------------
step "plain start without a tray host"
start_app plain
if wait_mapped 10000 >/dev/null; then pass "the window opens instead of the icon"
else fail "the window opens instead of the icon" "$(head -c 2000 "$LUMIVO_SESSION_DIR/plain.err")"; fi
expect_eq "one line says why" 1 "$(grep -c "^$NO_TRAY_LINE" "$LUMIVO_SESSION_DIR/plain.err")"
win=$(current_window)
expect_match "the window manager manages it, in the taskbar" "^Normal listed taskbar$" \
  "$(wait_wm_view 3000 "$win" "^Normal listed taskbar$")"

step "closed through the window manager without a tray host"
close_through_wm "$win"
expect_match "it is minimised: iconic, listed, in the taskbar" "^Iconic listed taskbar$" \
  "$(wait_wm_view 3000 "$win" "^Iconic listed taskbar$")"
kill -0 "$app_pid" 2>/dev/null && pass "the program keeps running" || fail "the program keeps running"

step "a panel starts: its watcher, then its host"
start_tray_host plain --host-after 0.3
if "$tray" wait-item --timeout 10 >/dev/null; then pass "the icon registers with the new host"
else fail "the icon registers with the new host" "$(cat "$LUMIVO_SESSION_DIR/sni_watcher-plain.log")"; fi
expect_match "its tooltip counts down" "^${TITLE} ${DOT} (20:00|19:[0-9]{2})\$" "$("$tray" tooltip)"
back_in_the_tray "$win"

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

# --- 4. the panel goes away and comes back ---------------------------------------------------
step "a plain start with a tray host"
start_tray_host restart
for _ in $(seq 50); do watcher_up && break; sleep 0.1; done
start_app restart
if "$tray" wait-item --timeout 10 >/dev/null; then pass "the icon registers"
else fail "the icon registers" "$(head -c 2000 "$LUMIVO_SESSION_DIR/restart.err")"; fi
sleep 1
if win=$(wait_mapped 500); then close_window "a window opened at start is hidden to the tray" "$win"; fi
expect_eq "no window is in sight" "" "$(mapped_settings_windows)"

step "the panel goes away"
stop_tray_host
t_gone=$(now_ms)
if win=$(wait_mapped 10000); then
  waited=$(($(now_ms) - t_gone))
  if ((waited >= 2500)); then pass "the window opens once the host has been gone a while ($waited ms)"
  else fail "the window opens once the host has been gone a while" "after $waited ms, before the grace"; fi
else
  fail "the window opens when the host goes away" "$(head -c 2000 "$LUMIVO_SESSION_DIR/restart.err")"
fi
expect_eq "one line says why" 1 "$(grep -cF "$HOST_GONE_LINE" "$LUMIVO_SESSION_DIR/restart.err")"
close_through_wm "$win"
expect_match "closed meanwhile, it is minimised" "^Iconic listed taskbar$" \
  "$(wait_wm_view 3000 "$win" "^Iconic listed taskbar$")"

step "the panel comes back: its watcher, then its host"
start_tray_host restart-again --host-after 0.3
t_back=$(now_ms)
if seen=$("$watch" until "${TITLE} ${DOT} (20:00|19:[0-9]{2})" --regex --seconds 10); then
  pass "the icon is back with its countdown tooltip ($(($(now_ms) - t_back)) ms after the new watcher)"
else
  fail "the icon is back with its countdown tooltip" "seen: ${seen//$'\n'/ | }"
fi
expect_eq "one icon is registered" 1 "$("$tray" items | grep -c .)"
back_in_the_tray "$win"

printf '%d passed, %d failed\n' "$passed" "$failed"
((failed == 0))
