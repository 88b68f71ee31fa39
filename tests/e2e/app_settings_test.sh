#!/usr/bin/env bash
# The settings window of the real program, driven as a user drives it: real pointer
# clicks on its controls, found by their accessible names over AT-SPI (tools/atspi.py),
# and checked from outside: the tray item (tools/tray.py), the preference file, the
# autostart entry, the X window and its pixels (tools/pixels.py).
#
#   tests/e2e/app_settings_test.sh <path of lumivo_desktop>
#
# The three scenarios below each get a desktop of their own (tests/support/desktop_session.sh
# with --accessibility) and run side by side: two wait for a break a minute away. One
# scenario alone, inside a session:
#
#   tests/support/desktop_session.sh --monitors --tray-host --notifications --accessibility -- \
#     tests/e2e/app_settings_test.sh --scenario interval <program>
#
#  interval: a first start (20 min); a left click on the tray icon maps the window; a
#     click on "Routine", on the "Break Interval" list and on its item "1 minutes"
#     stores 1 in interval_minutes and breakIntervalMinutes and puts the deadline at
#     the cycle's start + 60 s (the time already spent is kept, the cycle keeps its
#     start); the tray tooltip shows the new countdown at the first one-second refresh
#     after the store was written; the break window is mapped over both displays at
#     that deadline, with "Postpone 5 min" and "Skip" buttons (AT-SPI).
#  strict: {"interval_minutes": 1} before the start; the tray
#     menu's "Open Lumivo" maps the window; a click on "Behavior" and on the "Strict
#     Mode" switch stores strict_mode and strictMode true and leaves the deadline where
#     it was; the Routine section then has no "Postpone Duration" nor "Maximum
#     Consecutive Skips"; the break comes at the deadline with its countdown and no
#     "Postpone 5 min" nor "Skip" button.
#  window: a fake desktop portal (tests/linux/fakes/fake_desktop.py) with a blue accent
#     colour and no light/dark preference, started before the program; the "Break
#     timer" switch's track (the primary colour) is blue; a new accent colour announced
#     with SettingChanged turns it red within a second, the dark preference turns the
#     page dark within a second; "Launch at login" off removes the autostart entry, on
#     writes it back as it was; the "Break timer" switch off opens the pause sheet,
#     whose "15 min" stores timer_active false and desktop_pause_until 15 min after
#     the click, and the tooltip says "Paused" at the next refresh.
# Screenshots: $LUMIVO_E2E_ARTIFACTS/app-settings-*.png.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
here="$(dirname "$self")"

scenario=""
if [[ ${1:-} == --scenario ]]; then scenario=${2:?}; shift 2; fi
program=${1:?usage: app_settings_test.sh [--scenario interval|strict|window] <path of lumivo_desktop>}
program=$(readlink -f "$program")

# --- the driver: three desktops side by side ----------------------------------------------
if [[ -z $scenario ]]; then
  # shellcheck source=side_by_side.sh
  source "$here/side_by_side.sh"
  run_side_by_side "$self" "$program" interval strict window -- --monitors --tray-host --notifications --accessibility \
    --timeout 120
fi

# --- one scenario, inside the desktop session ----------------------------------------
tools=${LUMIVO_E2E_TOOLS:?run --scenario inside tests/support/desktop_session.sh}
atspi="$tools/atspi.py"
pixels="$tools/pixels.py"
artifacts=${LUMIVO_E2E_ARTIFACTS:-$LUMIVO_SESSION_DIR}
mkdir -p "$artifacts"
for tool in xdotool xwininfo import convert gdbus; do
  command -v "$tool" >/dev/null || { echo "app_settings_test.sh: $tool is missing" >&2; exit 77; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "app_settings_test.sh: python3-gi lacks Atspi (gir1.2-atspi-2.0)" >&2; exit 77; }
[[ -n ${QT_LINUX_ACCESSIBILITY_ALWAYS_ON:-} ]] ||
  { echo "app_settings_test.sh: run the session with --accessibility" >&2; exit 2; }
[[ -x $program ]] || { echo "app_settings_test.sh: $program is not an executable" >&2; exit 1; }
[[ -f $(dirname "$program")/data/app.so ]] ||
  { echo "app_settings_test.sh: $(dirname "$program")/data/app.so is missing: build the app target" >&2; exit 1; }

# shellcheck source=app_lib.sh
source "$here/app_lib.sh"

finish() { step "done"; printf '%d passed, %d failed\n' "$passed" "$failed"; ((failed == 0)); exit; }
within() { # DESCRIPTION VALUE LOW HIGH
  if [[ $2 =~ ^-?[0-9]+$ ]] && (($2 >= $3 && $2 <= $4)); then pass "$1 ($2 ms)"; else fail "$1" "got [$2], expected $3..$4"; fi
}
# Pointer input now and then: the program holds its countdown after 60 s without any.
nudge() { xdotool mousemove 7 7 mousemove 5 5; }
mtime_ms() { local t; t=$(stat -c %.3Y "$1" 2>/dev/null) || { echo 0; return; }; echo "${t/./}"; }
geometry() { # ID -> "X,Y WxH"
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x "," y " " w "x" h }'
}

# AT-SPI: machine-bound waits are generous (a tree walk takes seconds on a busy machine).
A11Y_WAIT=20
# click NAME [ROLE]: a real pointer click on the showing element of that accessible name.
click() {
  local role=()
  [[ -n ${2:-} ]] && role=(--role "$2")
  "$atspi" "${role[@]}" --timeout "$A11Y_WAIT" click "$1" 2>>"$LUMIVO_SESSION_DIR/atspi.err"
}
# extents NAME [ROLE] -> "x y w h" of the showing element, or nothing.
extents() {
  local role=()
  [[ -n ${2:-} ]] && role=(--role "$2")
  "$atspi" "${role[@]}" --timeout "$A11Y_WAIT" find "$1" 2>>"$LUMIVO_SESSION_DIR/atspi.err" | sed -n 2p
}
a11y_value() { "$atspi" --timeout "$A11Y_WAIT" value "$1" 2>>"$LUMIVO_SESSION_DIR/atspi.err"; }
# The showing elements, one per line: [role] "name" ... (atspi.py dump, showing only).
showing() { "$atspi" dump 2>>"$LUMIVO_SESSION_DIR/atspi.err" | grep -E 'states=([a-z-]+,)*showing' | sed 's/^ *//'; }

# snap FILE [ID]: a screenshot of window ID (default: the settings window) once it is
# painted (retaken for up to 4 s until it shows more than a flat background).
snap() {
  local deadline=$(($(now_ms) + 4000)) colours="" id=${2:-$(current_window)}
  while :; do
    import -window "$id" "$1" 2>>"$LUMIVO_SESSION_DIR/import.err" &&
      colours=$(convert "$1" -format '%k' info: 2>/dev/null)
    [[ $colours =~ ^[0-9]+$ ]] && ((colours >= 8)) && return 0
    (($(now_ms) >= deadline)) && return 1
    sleep 0.3
  done
}

# watch_tooltip REGEX: a watcher of the tray tooltip in the background, polling every
# 20 ms until the title matches REGEX; it has read the tooltip once when this returns.
# Its lines ("<epoch ms>\t<title>") go to $LUMIVO_SESSION_DIR/tooltips.txt.
tooltips="$LUMIVO_SESSION_DIR/tooltips.txt"
watch_tooltip() {
  : >"$tooltips"
  "$here/app_tray_watch.py" until "$1" --regex --interval 0.02 --seconds 10 --epoch >"$tooltips" &
  watcher_pid=$!
  started+=("$watcher_pid")
  local deadline=$(($(now_ms) + 10000))
  until [[ -s $tooltips ]]; do (($(now_ms) >= deadline)) && break; sleep 0.05; done
}
# tooltip_reached: waits for the watcher; sets t_tip and tip to the time and title of the
# match (empty when it never came).
tooltip_reached() {
  t_tip="" tip=""
  wait "$watcher_pid" || return 1
  local last
  last=$(tail -n1 "$tooltips")
  t_tip=${last%%$'\t'*} tip=${last#*$'\t'}
}

# The moment of a real click at the centre of "x y w h".
click_at() { # X Y W H -> prints the epoch ms of the click
  xdotool mousemove --sync $(($1 + $3 / 2)) $(($2 + $4 / 2))
  now_ms
  xdotool click 1
}

# wait_break MS: until the program's window is viewable over both displays (nudging the
# pointer meanwhile); prints the epoch ms right after it was first seen so (the window
# was mapped before that moment).
wait_break() {
  local deadline=$(($(now_ms) + $1)) next_nudge=0 t
  while :; do
    # One xwininfo a turn: this polls while the program lays the break out.
    if [[ $(xwininfo -id "$(current_window)" 2>/dev/null) =~ Absolute\ upper-left\ X:\ +0.*Absolute\ upper-left\ Y:\ +0.*Width:\ 3200.*Height:\ 1080.*Map\ State:\ IsViewable ]]; then
      now_ms
      return 0
    fi
    t=$(now_ms)
    ((t >= deadline)) && return 1
    ((t >= next_nudge)) && { nudge; next_nudge=$((t + 10000)); }
    sleep 0.1
  done
}

# The tray tooltip follows the timer with a refresh every second: a change is shown at
# the first refresh after the program took it, that is at most a second after it stored
# it, plus what a busy machine adds to a tick and to the reading over D-Bus (250 ms).
# From the click that is the save and apply as well: a second from the click is not
# what the one-second refresh can promise.
REFRESH_MS=1250
COUNTDOWN="^${TITLE} ${DOT} ([0-9]+:[0-9]{2})\$"

# start: the program and its tray item; no window until one is shown.
start() {
  nudge
  step "start ($scenario)"
  start_app app
  if ! "$tray" wait-item --timeout 15 >/dev/null; then
    fail "the tray item registered" "stderr: $(head -c 2000 "$LUMIVO_SESSION_DIR/app.err")"
    finish
  fi
  pass "the tray item registered"
  next_break=$(wait_json_change "$prefs" desktop_next_break_at missing 5000)
  cycle_start=$(json_get "$prefs" desktop_cycle_started_at)
  if [[ ! $next_break =~ ^[0-9]+$ || ! $cycle_start =~ ^[0-9]+$ ]]; then
    fail "preferences.json holds the cycle's start and deadline" "[$cycle_start] [$next_break]"
    finish
  fi
  local windows
  # The window is made when first shown.
  expect_eq "no window titled \"$TITLE\" exists before one is shown" "" "$(settings_windows)"
}

# open_window HOW: maps the settings window from the tray ("activate": a left click on the
# icon; "menu": the menu's "Open Lumivo").
open_window() {
  step "open the window from the tray ($1)"
  if [[ $1 == activate ]]; then "$tray" activate 10 10 >/dev/null; else "$tray" click "Open Lumivo" >/dev/null; fi
  local win
  if win=$(wait_mapped 10000); then
    settings_window_id=$win
    pass "the tray ($1) maps the window \"$TITLE\" ($win)"
    expect_eq "... 920x760" "920x760" "$(geometry "$win" | cut -d' ' -f2)"
    read -r win_x win_y < <(geometry "$win" | cut -d' ' -f1 | tr ',' ' ')
    if "$atspi" --timeout "$A11Y_WAIT" wait "Timer" 2>>"$LUMIVO_SESSION_DIR/atspi.err"; then
      pass "... its controls are on the accessibility bus (the sidebar's \"Timer\")"
    else
      fail "... its controls are on the accessibility bus" "$(showing | head -n 20)"
      finish
    fi
  else
    fail "the tray ($1) maps the window \"$TITLE\"" "windows: $(settings_windows | tr '\n' ' ')"
    finish
  fi
}

# break_content: the showing elements of the break window once its countdown is there.
break_content() {
  local deadline=$(($(now_ms) + A11Y_WAIT * 1000)) lines
  while :; do
    lines=$(showing)
    grep -qE '^\[label\] "[0-9]+ seconds remaining"' <<<"$lines" && { echo "$lines"; return 0; }
    (($(now_ms) >= deadline)) && { echo "$lines"; return 1; }
    sleep 0.2
  done
}
has_button() { grep -qE "^\\[push button\\] \"$1\"" <<<"$2"; }

quit_app() {
  "$tray" click "Close application" >/dev/null
  wait_exit 5000 "$app_pid"
  expect_eq "\"Close application\" ends the program with 0" 0 "$exit_rc"
}

mkdir -p "$(dirname "$prefs")"
case $scenario in
  interval | window) ;;
  strict) echo '{"interval_minutes": 1}' >"$prefs" ;;
  *) echo "app_settings_test.sh: unknown scenario $scenario" >&2; exit 2 ;;
esac

# ======================================================================================
if [[ $scenario == interval ]]; then
  start
  expect_eq "the first cycle is 20 min long" 1200000 "$((next_break - cycle_start))"
  open_window activate

  step "the interval: 1 minute"
  click Routine "push button" || fail "a click on \"Routine\""
  expect_eq "\"Break Interval\" shows 20 minutes" "20 minutes" "$(a11y_value "Break Interval")"
  click "Break Interval" "combo box" || fail "a click on \"Break Interval\""
  item=$(extents "1 minutes" "list item")
  if [[ $item =~ ^[0-9]+\ [0-9]+\ [0-9]+\ [0-9]+$ ]]; then
    pass "the list is open and offers \"1 minutes\" at $item"
    snap "$artifacts/app-settings-interval-list.png"
    watch_tooltip "${TITLE} ${DOT} (1:00|0:[0-5][0-9])"
    # shellcheck disable=SC2086
    t_click=$(click_at $item)
    if tooltip_reached; then
      pass "the tooltip follows: \"$tip\""
    else
      fail "the tooltip follows the new interval" "tooltips: $(tr '\n' '|' <"$tooltips")"
    fi
    expect_eq "preferences.json: interval_minutes=1" 1 "$(wait_json "$prefs" interval_minutes 1 5000)"
    expect_eq "preferences.json: breakIntervalMinutes=1" 1 "$(json_get "$prefs" breakIntervalMinutes)"
    new_break=$(wait_json_change "$prefs" desktop_next_break_at "$next_break" 5000)
    t_write=$(mtime_ms "$prefs")
    expect_eq "the cycle keeps its start" "$cycle_start" "$(json_get "$prefs" desktop_cycle_started_at)"
    elapsed=$((t_click - cycle_start))
    if ((elapsed < 55000)); then
      expect_eq "the deadline is the cycle's start + 60 s (edited ${elapsed} ms into the cycle)" \
        "$((cycle_start + 60000))" "$new_break"
    else
      fail "the edit came early enough in the cycle to keep its start" "${elapsed} ms into it"
    fi
    within "the program stored it after the click (save and apply)" "$((t_write - t_click))" 0 3000
    if [[ -n $t_tip ]]; then
      printf '      the tooltip changed %d ms after the click\n' "$((t_tip - t_click))"
      within "... at the first refresh after the store was written (tooltip − write)" \
        "$((t_tip - t_write))" -$REFRESH_MS $REFRESH_MS
      if [[ $new_break =~ ^[0-9]+$ && $tip =~ $COUNTDOWN ]]; then
        shown=$(countdown_seconds "${BASH_REMATCH[1]}")
        left=$(((new_break - t_tip + 999) / 1000))
        # Computed a moment before it was read: it may show one second more, never less.
        if ((shown - left == 0 || shown - left == 1)); then
          pass "... and shows the time left to the new deadline (${shown} s shown, ${left} s left when read)"
        else
          fail "... and shows the time left to the new deadline" "${shown} s shown, ${left} s left when read"
        fi
      fi
    fi
    expect_eq "\"Break Interval\" now shows 1 minutes" "1 minutes" "$(a11y_value "Break Interval")"
  else
    fail "the list is open and offers \"1 minutes\"" "$(showing | head -n 40)"
    finish
  fi

  step "the break at the new deadline"
  nudge
  if t_mapped=$(wait_break $((new_break - $(now_ms) + 15000))); then
    pass "the window is mapped over both displays (0,0 3200x1080)"
    within "... at the stored deadline (seen mapped − deadline)" "$((t_mapped - new_break))" 0 3000
    content=$(break_content) || fail "the break's countdown is on the accessibility bus" "$content"
    snap "$artifacts/app-settings-break.png" || fail "the break window is painted"
    for name in "Postpone 5 min" Skip; do
      if has_button "$name" "$content"; then pass "the break offers \"$name\""; else fail "the break offers \"$name\"" "$content"; fi
    done
  else
    fail "the break window is mapped over both displays" "$(window_state "$(current_window)") $(geometry "$(current_window)")"
  fi
  quit_app
  finish
fi

# ======================================================================================
if [[ $scenario == strict ]]; then
  start
  expect_eq "the first cycle is 1 min long" 60000 "$((next_break - cycle_start))"
  open_window menu

  step "strict mode"
  click Behavior "push button" || fail "a click on \"Behavior\""
  expect_eq "\"Strict Mode\" is off" unchecked "$(a11y_value "Strict Mode")"
  click "Strict Mode" "check box" || fail "a click on \"Strict Mode\""
  expect_eq "preferences.json: strict_mode=true" true "$(wait_json "$prefs" strict_mode true 5000)"
  expect_eq "preferences.json: strictMode=true" true "$(json_get "$prefs" strictMode)"
  expect_eq "\"Strict Mode\" is on" checked "$(a11y_value "Strict Mode")"
  expect_eq "the deadline stays where it was" "$next_break" "$(json_get "$prefs" desktop_next_break_at)"
  snap "$artifacts/app-settings-strict.png"
  click Routine "push button" || fail "a click on \"Routine\""
  if "$atspi" --timeout "$A11Y_WAIT" wait "Break Interval" 2>>"$LUMIVO_SESSION_DIR/atspi.err"; then
    routine=$(showing)
    for name in "Postpone Duration" "Maximum Consecutive Skips"; do
      if grep -qF "[combo box] \"$name\"" <<<"$routine"; then
        fail "strict: the Routine section has no \"$name\"" "$routine"
      else
        pass "strict: the Routine section has no \"$name\""
      fi
    done
  else
    fail "the Routine section shows" "$(showing | head -n 30)"
  fi

  step "the break in strict mode"
  nudge
  if t_mapped=$(wait_break $((next_break - $(now_ms) + 15000))); then
    pass "the window is mapped over both displays (0,0 3200x1080)"
    within "... at the stored deadline (seen mapped − deadline)" "$((t_mapped - next_break))" 0 3000
    if content=$(break_content); then
      pass "the break's countdown is on the accessibility bus"
      snap "$artifacts/app-settings-strict-break.png" || fail "the break window is painted"
      if has_button "Postpone 5 min" "$content" || has_button "Skip" "$content"; then
        fail "strict: the break has no \"Postpone 5 min\" and no \"Skip\"" "$content"
      else
        pass "strict: the break has no \"Postpone 5 min\" and no \"Skip\""
      fi
    else
      fail "the break's countdown is on the accessibility bus" "$content"
    fi
  else
    fail "the break window is mapped over both displays" "$(window_state "$(current_window)") $(geometry "$(current_window)")"
  fi
  quit_app
  finish
fi

# ======================================================================================
# window: the desktop portal's appearance, launch at login, a timed pause.
portal="org.freedesktop.portal.Desktop"
portal_set() { # KEY GVARIANT: the fake portal stores it and sends SettingChanged
  gdbus call --session --timeout 5 --dest "$portal" --object-path /org/freedesktop/portal/desktop \
    --method org.lumivo.test.Control.SetSetting org.freedesktop.appearance "$1" "$2" >/dev/null
}
portal_up() {
  [[ $(gdbus call --session --timeout 2 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$portal" 2>/dev/null) == "(true,)" ]]
}
# The portal runs before the program, so that the program finds it and follows its signals.
/usr/bin/python3 "$here/../linux/fakes/fake_desktop.py" portal --accent-color 0.2 0.4 0.9 --color-scheme 0 \
  >"$LUMIVO_SESSION_DIR/portal.log" 2>&1 &
started+=($!)
deadline=$(($(now_ms) + 10000))
until portal_up; do
  (($(now_ms) >= deadline)) && { fail "the fake portal is on the bus" "$(cat "$LUMIVO_SESSION_DIR/portal.log")"; finish; }
  sleep 0.1
done
pass "the fake portal is on the bus (accent 0.2 0.4 0.9, no light/dark preference)"

# hue_near HUE TARGET: within 30 degrees, around the circle.
hue_near() { local d=$((($1 - $2 + 360) % 360)); ((d <= 30 || d >= 330)); }
field() { sed -n "s/.*$1=\\([0-9.]*\\).*/\\1/p" <<<"$2"; } # field NAME "#rrggbb hue=.. sat=.. light=.."
light_below() { awk -v l="$1" -v t="$2" 'BEGIN { exit !(l < t) }'; }
# change_colour DESCRIPTION X Y KEY GVARIANT: sets the portal setting while watching the
# pixel X,Y; sets change_ms to the time from the call to the pixel's last change ("none"
# when it did not change).
change_colour() {
  local log="$LUMIVO_SESSION_DIR/pixels-$4.txt" t_call watcher
  : >"$log"
  "$pixels" watch "$2" "$3" --seconds 3 >"$log" &
  watcher=$!
  # The watcher has read the pixel once when its first line is there.
  local deadline=$(($(now_ms) + 10000))
  until [[ -s $log ]]; do
    if (($(now_ms) >= deadline)) || ! kill -0 "$watcher" 2>/dev/null; then
      [[ -s $log ]] && break
      fail "$1: the pixel watcher started" "no reading within 10 s"
      wait "$watcher"
      change_ms=none
      return
    fi
    sleep 0.02
  done
  t_call=$(now_ms)
  portal_set "$4" "$5" || fail "$1: the portal took the setting"
  wait "$watcher"
  { printf 'watch %s: ' "$1"; tr '\n' ' ' <"$log"; echo; } >>"$LUMIVO_SESSION_DIR/pixels.log"
  local last
  last=$(tail -n1 "$log")
  if (($(wc -l <"$log") < 2)); then
    change_ms=none
  else
    change_ms=$((${last%%$'\t'*} - t_call))
    local first
    first=$(sed -n 2p "$log")
    printf '      %s: the pixel began to change %d ms after the call, ended %d ms after it\n' \
      "$1" $((${first%%$'\t'*} - t_call)) "$change_ms"
  fi
}

start
open_window activate

step "the accent colour"
# The "Break timer" switch is on: its track, left of the thumb, is the primary colour.
switch=$(extents "Break timer" "check box")
if [[ ! $switch =~ ^[0-9]+\ [0-9]+\ [0-9]+\ [0-9]+$ ]]; then
  fail "the \"Break timer\" switch is showing" "$(showing | head -n 30)"
  finish
fi
read -r sx sy sw sh <<<"$switch"
spot_x=$((sx + sw / 2 - 14)) spot_y=$((sy + sh / 2))
# The page's background, right of the cards' column and below them.
page_x=$((win_x + 880)) page_y=$((win_y + 600))
snap "$artifacts/app-settings-light.png"
mapfile -t colours < <("$pixels" get "$spot_x" "$spot_y" "$page_x" "$page_y")
spot=${colours[0]:-} page=${colours[1]:-}
printf '      switch track at %d,%d: %s; page at %d,%d: %s\n' "$spot_x" "$spot_y" "$spot" "$page_x" "$page_y" "$page"
# The seed's hue is 223 (blue); the fallback seed's is 122 (green).
if hue_near "$(field hue "$spot")" 223; then pass "the primary colour grows from the portal's blue accent (hue $(field hue "$spot"))"; else fail "the primary colour grows from the portal's blue accent" "$spot"; fi
if light_below "$(field light "$page")" 0.8; then fail "the page is light" "$page"; else pass "the page is light ($(field light "$page"))"; fi

change_colour "accent" "$spot_x" "$spot_y" accent-color '<(0.9, 0.3, 0.1)>'
ms=$change_ms
spot=$("$pixels" get "$spot_x" "$spot_y")
printf '      after the accent change: %s, %s ms after the call\n' "$spot" "$ms"
# The new seed's hue is 14 (red-orange).
if hue_near "$(field hue "$spot")" 14; then pass "a new accent colour recolours the switch's track red (hue $(field hue "$spot"))"; else fail "a new accent colour recolours the switch's track red" "$spot"; fi
within "... within a second of SettingChanged, animation included" "$ms" 0 1000
snap "$artifacts/app-settings-accent.png"

step "the dark preference"
change_colour "dark" "$page_x" "$page_y" color-scheme '<uint32 1>'
ms=$change_ms
page=$("$pixels" get "$page_x" "$page_y")
spot=$("$pixels" get "$spot_x" "$spot_y")
printf '      page %s, %s ms after the call; switch track %s\n' "$page" "$ms" "$spot"
if light_below "$(field light "$page")" 0.2; then pass "the dark preference turns the page dark ($(field light "$page"))"; else fail "the dark preference turns the page dark" "$page"; fi
within "... within a second of SettingChanged, animation included" "$ms" 0 1000
if hue_near "$(field hue "$spot")" 14 && ! light_below "$(field light "$spot")" 0.6; then
  pass "the track is the dark scheme's light red primary ($spot)"
else
  fail "the track is the dark scheme's light red primary" "$spot"
fi
snap "$artifacts/app-settings-dark.png"

step "launch at login"
cp "$autostart" "$LUMIVO_SESSION_DIR/autostart.before" 2>/dev/null ||
  fail "the first start wrote the autostart entry" "$(ls -la "$(dirname "$autostart")" 2>&1)"
# wait_file PRESENT|GONE MS
wait_file() {
  local deadline=$(($(now_ms) + $2))
  while :; do
    if [[ $1 == present ]]; then [[ -f $autostart ]] && return 0; else [[ -e $autostart ]] || return 0; fi
    (($(now_ms) >= deadline)) && return 1
    sleep 0.1
  done
}
click System "push button" || fail "a click on \"System\""
expect_eq "\"Launch at login\" is on" checked "$(a11y_value "Launch at login")"
click "Launch at login" "check box" || fail "a click on \"Launch at login\""
if wait_file gone 5000; then pass "off: the autostart entry is gone"; else fail "off: the autostart entry is gone" "$(ls -la "$autostart")"; fi
expect_eq "\"Launch at login\" is off" unchecked "$(a11y_value "Launch at login")"
click "Launch at login" "check box" || fail "a click on \"Launch at login\""
if wait_file present 5000; then
  pass "on: the autostart entry is back"
  sleep 0.2
  expect_eq "... as it was" "" "$(diff "$LUMIVO_SESSION_DIR/autostart.before" "$autostart" 2>&1)"
else
  fail "on: the autostart entry is back"
fi
expect_eq "\"Launch at login\" is on" checked "$(a11y_value "Launch at login")"

step "pause for 15 minutes"
nudge
click Timer "push button" || fail "a click on \"Timer\""
click "Break timer" "check box" || fail "a click on \"Break timer\""
row=$(extents "15 min" "push button")
if [[ $row =~ ^[0-9]+\ [0-9]+\ [0-9]+\ [0-9]+$ ]]; then
  pass "the switch opens the pause sheet with \"15 min\" at $row"
  snap "$artifacts/app-settings-pause-sheet.png"
  expect_eq "preferences.json: the timer still runs while the sheet is open" true "$(json_get "$prefs" timer_active)"
  watch_tooltip "${TITLE} ${DOT} Paused"
  # shellcheck disable=SC2086
  t_click=$(click_at $row)
  if tooltip_reached; then pass "the tooltip says \"$tip\""; else
    fail "the tooltip says \"$TITLE $DOT Paused\"" "tooltips: $(tr '\n' '|' <"$tooltips")"
  fi
  expect_eq "preferences.json: timer_active=false" false "$(wait_json "$prefs" timer_active false 5000)"
  until_=$(wait_json_change "$prefs" desktop_pause_until missing 5000)
  sleep 0.3
  t_write=$(mtime_ms "$prefs")
  within "the program stored it after the click (pause and save)" "$((t_write - t_click))" 0 3000
  if [[ $until_ =~ ^[0-9]+$ ]]; then
    # The resume time is taken between the click and the write.
    within "preferences.json: desktop_pause_until is 15 min after the click (− 900000 − click)" \
      "$((until_ - 900000 - t_click))" 0 "$((t_write - t_click + 50))"
  else
    fail "preferences.json: desktop_pause_until is set" "[$until_]"
  fi
  expect_eq "preferences.json: no desktop_next_break_at while paused" missing "$(json_get "$prefs" desktop_next_break_at)"
  if [[ -n $t_tip ]]; then
    printf '      the tooltip changed %d ms after the click\n' "$((t_tip - t_click))"
    within "... at the first refresh after the store was written (tooltip − write)" \
      "$((t_tip - t_write))" -$REFRESH_MS $REFRESH_MS
  fi
  menu=$("$tray" menu | cut -f2-)
  expect_match "the tray menu's first line says the timer is paused" $'^Break timer paused\tdisabled\n' "$menu"
  expect_match "... and its postpone entry is disabled" $'\nPostpone next break by 5 min\tdisabled\n' "$menu"
  expect_eq "the \"Break timer\" switch is off" unchecked "$(a11y_value "Break timer")"
  expect_match "the message bar said \"Break timer paused for 15m\"" '^\[alert\] "Break timer paused for 15m"' \
    "$("$atspi" dump 2>>"$LUMIVO_SESSION_DIR/atspi.err" | grep -F '[alert]' | sed 's/^ *//')"
  snap "$artifacts/app-settings-paused.png"
else
  fail "the switch opens the pause sheet with \"15 min\"" "$(showing | head -n 40)"
fi
quit_app
finish
