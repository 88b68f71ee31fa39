#!/usr/bin/env bash
# Checks the end-to-end desktop itself; run inside tests/support/desktop_session.sh:
#
#   tests/support/desktop_session.sh --monitors --tray-host --notifications -- tests/e2e/harness_test.sh <tray_probe> <screens_probe>
#
# 1. Qt sees the two xrandr monitors as two QScreens with the right geometry.
# 2. A real Qt tray program (tray_probe) registers with the StatusNotifier
#    watcher; tray.py reads its tooltip and menu, clicks entries through
#    dbusmenu, left-clicks the icon, and quits it through its menu; the program
#    exits with 0 and its item leaves the watcher.
# 3. A notification sent over D-Bus is shown by dunst (in its count and as a
#    window on the primary monitor), logged by the monitor with the daemon's id,
#    and closed again by CloseNotification (reason 3) and by dunstctl (reason 2).
# Screenshots go to $LUMIVO_E2E_ARTIFACTS (default: the session folder).
set -uo pipefail

tray_probe=${1:?usage: harness_test.sh <tray_probe> <screens_probe>}
screens_probe=${2:?usage: harness_test.sh <tray_probe> <screens_probe>}
tools=${LUMIVO_E2E_TOOLS:?run this inside tests/support/desktop_session.sh}
artifacts=${LUMIVO_E2E_ARTIFACTS:-$LUMIVO_SESSION_DIR}
mkdir -p "$artifacts"
for tool in xdotool xwininfo import gdbus dunstctl; do
  command -v "$tool" >/dev/null || { echo "harness_test.sh: $tool is missing" >&2; exit 77; }
done

passed=0 failed=0
pass() { passed=$((passed + 1)); printf 'ok    %s\n' "$1"; }
fail() { failed=$((failed + 1)); printf 'FAIL  %s\n' "$1"; [[ -n ${2:-} ]] && printf '      %s\n' "$2"; }
# expect_eq DESCRIPTION EXPECTED ACTUAL
expect_eq() {
  if [[ $3 == "$2" ]]; then pass "$1"; else fail "$1" "expected [${2//$'\n'/ | }] got [${3//$'\n'/ | }]"; fi
}

# Waits up to $1 seconds for a line equal to $2 in file $3.
wait_line() {
  local deadline=$(($(date +%s%N) / 1000000 + $1 * 1000))
  until grep -qxF -- "$2" "$3" 2>/dev/null; do
    (($(date +%s%N) / 1000000 >= deadline)) && return 1
    sleep 0.1
  done
}

probe_pid=""
cleanup() {
  if [[ -n $probe_pid ]] && kill -0 "$probe_pid" 2>/dev/null; then
    kill -TERM "$probe_pid" 2>/dev/null
    sleep 0.5
    kill -KILL "$probe_pid" 2>/dev/null
  fi
}
trap cleanup EXIT

notify() { # summary body -> prints the id dunst gave
  gdbus call --session --timeout 5 --dest org.freedesktop.Notifications \
    --object-path /org/freedesktop/Notifications \
    --method org.freedesktop.Notifications.Notify \
    e2e-harness 0 "" "$1" "$2" '[]' '{}' 0 | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}

# --- 1. monitors ---------------------------------------------------------------
expect_eq "xrandr lists the two monitors" \
  $'*DP-1 1920/508x1080/286+0+0\nDP-2 1280/339x1024/271+1920+0' \
  "$(xrandr --listmonitors | tail -n +2 | awk '{ print $2, $3 }')"
expect_eq "Qt (xcb) sees two screens: DP-1 primary 1920x1080 at 0,0 and DP-2 1280x1024 at 1920,0" \
  $'DP-1 0,0 1920x1080 primary\nDP-2 1920,0 1280x1024' \
  "$(timeout 20 "$screens_probe" 2>/dev/null)"

# --- 2. tray -------------------------------------------------------------------
expect_eq "no tray item before the probe starts" "" "$("$tools/tray.py" items)"

probe_out="$LUMIVO_SESSION_DIR/tray_probe.out"
tray_checks() {
  "$tray_probe" >"$probe_out" 2>"$LUMIVO_SESSION_DIR/tray_probe.err" &
  probe_pid=$!
  if ! wait_line 15 ready "$probe_out"; then
    fail "tray_probe started" "$(cat "$LUMIVO_SESSION_DIR/tray_probe.err")"
    return
  fi
  pass "tray_probe started"
  expect_eq "Qt finds a system tray (our watcher)" "tray-available 1" "$(head -n1 "$probe_out")"

  local item
  item=$("$tools/tray.py" wait-item --timeout 10)
  if [[ $item != ?*/StatusNotifierItem ]]; then
    fail "the probe's item registered" "got [$item]"
    return
  fi
  pass "the probe's item registered: $item"
  expect_eq "exactly that item is listed" "$item" "$("$tools/tray.py" items)"
  expect_eq "tooltip" "Probe" "$("$tools/tray.py" tooltip)"
  local icon
  icon=$("$tools/tray.py" icon)
  if [[ $icon == *pixmaps=*22x22* ]]; then pass "the icon is exported as a 22 px pixmap"; else fail "the icon is exported as a 22 px pixmap" "$icon"; fi
  expect_eq "menu entries" $'One\tenabled\n-\tseparator\nTwo\tdisabled\nQuit\tenabled' \
    "$("$tools/tray.py" menu | cut -f2-)"

  "$tools/tray.py" click One >/dev/null
  if wait_line 5 "clicked One" "$probe_out"; then pass "clicking One through dbusmenu triggers it"; else fail "clicking One through dbusmenu triggers it" "$(cat "$probe_out")"; fi

  local refusal
  if refusal=$("$tools/tray.py" click Two 2>&1); then
    fail "a disabled entry is refused" "the click went through"
  elif [[ $refusal == *"'Two' is disabled"* ]]; then
    pass "a disabled entry is refused"
  else
    fail "a disabled entry is refused" "$refusal"
  fi

  "$tools/tray.py" activate 10 10
  if wait_line 5 "activated trigger" "$probe_out"; then pass "Activate is a left click (trigger)"; else fail "Activate is a left click (trigger)" "$(cat "$probe_out")"; fi

  "$tools/tray.py" click Quit >/dev/null
  if wait_line 5 quit "$probe_out"; then pass "clicking Quit through dbusmenu triggers it"; else fail "clicking Quit through dbusmenu triggers it"; fi
  local exited=0
  for _ in $(seq 50); do kill -0 "$probe_pid" 2>/dev/null || { exited=1; break; }; sleep 0.1; done
  if ((exited)); then
    wait "$probe_pid"
    expect_eq "the probe exits with 0 after Quit" 0 "$?"
    probe_pid=""
  else
    fail "the probe exits after Quit" "still running after 5 s"
  fi
  if "$tools/tray.py" wait-gone --timeout 5; then pass "the item left the watcher"; else fail "the item left the watcher" "$("$tools/tray.py" items)"; fi
  expect_eq "the watcher lists no item" "" "$("$tools/tray.py" items)"
}
tray_checks

# --- 3. notifications ----------------------------------------------------------
dunst_window() { # prints "x y w h" of dunst's visible window, if any
  local id
  id=$(xdotool search --onlyvisible --class Dunst 2>/dev/null | head -n1)
  [[ -n $id ]] || return 1
  xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                            /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}

id=$(notify "Harness check" "Shown by dunst, closed by the sender")
if [[ $id =~ ^[0-9]+$ ]]; then pass "Notify answered id $id"; else fail "Notify answered an id" "got [$id]"; fi
expect_eq "the monitor logged it with the same id" "$id" \
  "$("$tools/notifications.py" wait-shown "Harness check" --timeout 5)"
expect_eq "it is listed as shown" $'e2e-harness\tHarness check\tShown by dunst, closed by the sender' \
  "$("$tools/notifications.py" list | grep -F "Harness check" | cut -f2-)"
expect_eq "dunst displays one notification" "displayed=1 waiting=0 history=0" "$("$tools/notifications.py" dunst)"

geometry=""
for _ in $(seq 30); do geometry=$(dunst_window) && break; sleep 0.1; done
read -r wx wy ww wh <<<"${geometry:-x x x x}"
if [[ $wx =~ ^[0-9]+$ ]] && ((wx >= 0 && wx + ww <= 1920 && wy >= 0 && wy + wh <= 1080)); then
  pass "dunst's window is on the primary monitor ($ww x $wh at $wx,$wy)"
  import -window root "$artifacts/harness-notification.png"
  # dunstrc paints notifications #f4f7f7: look inside the window, past the frame.
  colour=$(import -window root -crop "1x1+$((wx + ww - 6))+$((wy + wh / 2))" -depth 8 txt:- |
    grep -o '#[0-9A-Fa-f]\{6\}' | head -n1)
  expect_eq "the notification is drawn on screen" "#F4F7F7" "${colour^^}"
else
  fail "dunst's window is on the primary monitor" "window: [${geometry}]"
fi

gdbus call --session --timeout 5 --dest org.freedesktop.Notifications \
  --object-path /org/freedesktop/Notifications \
  --method org.freedesktop.Notifications.CloseNotification "$id" >/dev/null
expect_eq "CloseNotification closes it (reason 3)" "$id reason=3 close-call=yes" \
  "$("$tools/notifications.py" wait-closed "Harness check" --timeout 5)"
expect_eq "dunst displays none after the close" "displayed=0" \
  "$("$tools/notifications.py" dunst | cut -d' ' -f1)"
expect_eq "nothing is listed as shown" "" "$("$tools/notifications.py" list)"

id2=$(notify "Dismiss me" "closed by the user")
"$tools/notifications.py" wait-shown "Dismiss me" --after "$id" --timeout 5 >/dev/null
dunstctl close
expect_eq "a notification the user dismisses is closed with reason 2" "$id2 reason=2 close-call=no" \
  "$("$tools/notifications.py" wait-closed "Dismiss me" --timeout 5)"

printf '%d passed, %d failed\n' "$passed" "$failed"
((failed == 0))
