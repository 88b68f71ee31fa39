#!/usr/bin/env bash
# The break of the real program under real X11 window managers: openbox and xfwm4,
# each on a desktop of its own with two monitors (DP-1 1920x1080 primary, DP-2
# 1280x1024 right of it), side by side.
#
#   tests/e2e/app_break_wm_test.sh <path of lumivo_desktop>
#
# One window manager alone, inside a session:
#
#   tests/support/desktop_session.sh --monitors --wm openbox --tray-host --accessibility -- \
#     tests/e2e/app_break_wm_test.sh --scenario openbox <program>
#
# With {"interval_minutes": 1, "break_duration": 30}, and a plain window (xmessage)
# that the window manager maps, places and focuses first:
#   - the break window is mapped soon after the stored deadline, managed (the window
#     manager lists it in _NET_CLIENT_LIST), undecorated at 0,0 3200x1080 over both
#     monitors, with the above state, top of _NET_CLIENT_LIST_STACKING, and painted over
#     the xmessage window and over DP-2 (a window spanning monitors is not given the
#     fullscreen state: a window manager would shrink it to one monitor);
#   - DP-2 removed during the break: the window shrinks to 0,0 1920x1080; DP-2 back:
#     it spans 3200x1080 again;
#   - "Skip" clicked with the pointer (found over AT-SPI) takes the window down, the
#     xmessage window is still mapped, and preferences.json counts the skip.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
here="$(dirname "$self")"

scenario=""
if [[ ${1:-} == --scenario ]]; then scenario=${2:?}; shift 2; fi
program=${1:?usage: app_break_wm_test.sh [--scenario openbox|xfwm4] <path of lumivo_desktop>}
program=$(readlink -f "$program")

if [[ -z $scenario ]]; then
  # shellcheck source=side_by_side.sh
  source "$here/side_by_side.sh"
  run_side_by_side "$self" "$program" openbox xfwm4 -- \
    --monitors --wm @SCENARIO@ --tray-host --accessibility --timeout 150
fi

tools=${LUMIVO_E2E_TOOLS:?run --scenario inside tests/support/desktop_session.sh}
artifacts=${LUMIVO_E2E_ARTIFACTS:-$LUMIVO_SESSION_DIR}
mkdir -p "$artifacts"
for tool in xdotool xwininfo xprop xmessage xrandr import convert; do
  command -v "$tool" >/dev/null || { echo "app_break_wm_test.sh: $tool is missing" >&2; exit 77; }
done
[[ -x $program ]] || { echo "app_break_wm_test.sh: $program is not an executable" >&2; exit 1; }

# shellcheck source=app_lib.sh
source "$here/app_lib.sh"
atspi="$tools/atspi.py"
finish() { step "done"; printf '%d passed, %d failed\n' "$passed" "$failed"; ((failed == 0)); exit; }
within() { # DESCRIPTION VALUE LOW HIGH
  if [[ $2 =~ ^-?[0-9]+$ ]] && (($2 >= $3 && $2 <= $4)); then pass "$1 ($2 ms)"; else fail "$1" "got [$2], expected $3..$4"; fi
}
nudge() { xdotool mousemove 7 7 mousemove 5 5; }
geometry() { # ID -> "X,Y WxH" of the client window, wherever its frame is
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x "," y " " w "x" h }'
}
# wait_geometry ID EXPECTED MS: until the window has that geometry; prints the last seen.
wait_geometry() {
  local deadline=$(($(now_ms) + $3)) seen
  while :; do
    seen=$(geometry "$1")
    [[ $seen == "$2" ]] && { echo "$seen"; return 0; }
    (($(now_ms) >= deadline)) && { echo "$seen"; return 1; }
    sleep 0.1
  done
}
# The ids (0x...) in a window list property of the root: _NET_CLIENT_LIST (the managed
# windows) or _NET_CLIENT_LIST_STACKING (the same, bottom-most first).
client_list() {
  xprop -root "$1" 2>/dev/null | grep '#' | sed 's/^[^#]*# //; s/, /\n/g' |
    while read -r id; do [[ -n $id ]] && printf '0x%x\n' "$id"; done
}
client_stacking() { client_list _NET_CLIENT_LIST_STACKING; }
wait_for_ms() { # MS COMMAND...: until COMMAND succeeds
  local deadline=$(($(now_ms) + $1)); shift
  until "$@"; do (($(now_ms) >= deadline)) && return 1; sleep 0.1; done
}
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }

mkdir -p "$(dirname "$prefs")"
echo '{"interval_minutes": 1, "break_duration": 30}' >"$prefs"
wm=$(xprop -id "$(xprop -root _NET_SUPPORTING_WM_CHECK | awk '{ print $NF }')" _NET_WM_NAME | cut -d'"' -f2)
step "start under $wm"
nudge
start_app app
if ! "$tray" wait-item --timeout 10 >/dev/null; then
  fail "the tray item registered" "stderr: $(head -c 2000 "$LUMIVO_SESSION_DIR/app.err")"
  finish
fi
pass "the tray item registered"
next_break=$(wait_json_change "$prefs" desktop_next_break_at missing 3000)
[[ $next_break =~ ^[0-9]+$ ]] || { fail "preferences.json holds desktop_next_break_at" "got [$next_break]"; finish; }

xmessage -geometry 300x100+100+100 "an ordinary window" &
started+=($!)
other=""
deadline=$(($(now_ms) + 5000))
until other=$(xdotool search --onlyvisible --class Xmessage 2>/dev/null | head -n1) && [[ -n $other ]]; do
  (($(now_ms) >= deadline)) && break
  sleep 0.1
done
other=$(printf '0x%x' "${other:-0}")
managed() { client_list _NET_CLIENT_LIST | grep -qx "$1"; }
if [[ $other != 0x0 ]] && wait_for_ms 3000 managed "$other"; then
  pass "$wm manages the xmessage window ($other)"
else
  fail "$wm manages the xmessage window" "clients: $(client_list _NET_CLIENT_LIST | paste -sd' ')"
fi

step "break"
# Input now and then: without any for 60 s the countdown holds.
until win=$(wait_mapped 100) || (($(now_ms) > next_break + 5000)); do
  (((($(now_ms) / 1000) % 15) == 0)) && nudge
  sleep 0.05
done
t_mapped=$(now_ms)
[[ -n ${win:-} ]] || { fail "the break window is mapped" "not within 5 s of the deadline"; finish; }
win=$(printf '0x%x' "$win")
within "the break window is mapped after the stored deadline (mapped − deadline)" \
  "$((t_mapped - next_break))" -100 3000
if managed "$win"; then pass "$wm manages the break window"; else
  fail "$wm manages the break window" "clients: $(client_list _NET_CLIENT_LIST | paste -sd' ')"; fi
seen=$(wait_geometry "$win" "0,0 3200x1080" 3000)
expect_eq "it covers both monitors: 0,0 3200x1080" "0,0 3200x1080" "$seen"
states=$(xprop -id "$win" _NET_WM_STATE)
expect_match "_NET_WM_STATE has ABOVE" "_NET_WM_STATE_ABOVE" "$states"
expect_eq "it is the top of $wm's stacking" "$win" "$(client_stacking | tail -n1)"
# What is on screen: the break's background over the xmessage window and over DP-2,
# once the window is painted (the screen retaken for up to 20 s until DP-1's top-left
# corner is no longer the bare screen's black).
shot="$artifacts/app-break-$scenario.png"
painted() {
  import -display "$DISPLAY" -silent -window root "$shot" 2>/dev/null &&
    background=$(pixel "$shot" 5 5) && [[ $background != "srgb(0,0,0)" && $background != "gray(0)" ]]
}
if wait_for_ms 20000 painted; then pass "the break window is painted (seen $(($(now_ms) - next_break)) ms after the deadline)"; else
  fail "the break window is painted" "DP-1's corner is still $background"; fi
expect_eq "the xmessage window is covered (its place shows the break's background)" \
  "$background|$background" "$(pixel "$shot" 150 130)|$(pixel "$shot" 300 180)"
expect_eq "DP-2 is covered" "$background|$background" "$(pixel "$shot" 1925 5)|$(pixel "$shot" 3190 1015)"

step "monitors change during the break"
xrandr --delmonitor DP-2 >/dev/null 2>&1
seen=$(wait_geometry "$win" "0,0 1920x1080" 3000)
expect_eq "DP-2 removed: the window covers DP-1 alone" "0,0 1920x1080" "$seen"
xrandr --setmonitor DP-2 1280/339x1024/271+1920+0 none >/dev/null 2>&1
# On a loaded machine 3 s were once not enough (openbox's window was still at 1921,0).
seen=$(wait_geometry "$win" "0,0 3200x1080" 10000)
expect_eq "DP-2 back: the window covers both again" "0,0 3200x1080" "$seen"
expect_eq "still the top of $wm's stacking" "$win" "$(client_stacking | tail -n1)"

step "skip"
if "$atspi" wait Skip --timeout 10 >/dev/null 2>>"$LUMIVO_SESSION_DIR/atspi.err" &&
  "$atspi" click Skip >/dev/null 2>>"$LUMIVO_SESSION_DIR/atspi.err"; then
  t_click=$(now_ms)
  if wait_unmapped 3000; then
    pass "a pointer click on \"Skip\" takes the window down ($(($(now_ms) - t_click)) ms)"
  else
    fail "a pointer click on \"Skip\" takes the window down" "still mapped"
  fi
else
  fail "\"Skip\" is found over AT-SPI and clicked" "$(tail -n 3 "$LUMIVO_SESSION_DIR/atspi.err")"
fi
expect_eq "preferences.json: skipped=1" 1 "$(wait_json "$prefs" skipped 1 3000)"
expect_eq "the xmessage window is still mapped" IsViewable \
  "$(xwininfo -id "$other" | sed -n 's/^  Map State: //p')"

"$tray" click "Close application" >/dev/null
wait_exit 3000 "$app_pid"
expect_eq "\"Close application\" ends the program with 0" 0 "$exit_rc"
finish
