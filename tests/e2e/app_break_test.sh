#!/usr/bin/env bash
# Real breaks of the real program, seen from outside: its X window, its tray menu,
# its notifications on the session bus and its preference file.
#
#   tests/e2e/app_break_test.sh <path of lumivo_desktop>
#
# With a one-minute interval a break comes 60 s after the start, so the three
# scenarios below each get a desktop of their own (tests/support/desktop_session.sh) and run
# side by side; this script starts them and sums up. One scenario alone, inside a
# session:
#
#   tests/support/desktop_session.sh --monitors --tray-host --notifications --accessibility -- \
#     tests/e2e/app_break_test.sh --scenario complete <program>
#
# (complete and strict read the break window's controls over AT-SPI: --accessibility.)
#
# Every scenario writes {"interval_minutes": 1, "break_duration": 20} (strict adds
# "strict_mode": true) before the first start.
#
#  complete: the warning "Lumivo break coming up" is shown about 10 s before the
#     stored deadline and withdrawn by CloseNotification when the break starts; the
#     window "Lumivo Desktop" is mapped at 0,0 with 3200x1080 (both displays),
#     above a plain window (xmessage) mapped earlier, with the fullscreen and
#     above states; the tray menu is only "Break in progress" (disabled), a
#     separator, "Close application"; about 20 s later the window is unmapped, the
#     normal menu is back and preferences.json has breaks=1,
#     consecutiveSkipsOrPostpones=0; in the tray the program maps neither Qt Multimedia,
#     libcrypto, libarchive nor an engine plugin, and during the break the audio plugin
#     (data/engine/audio.so, loaded with the warning) and Qt Multimedia, not the updater;
#     over AT-SPI the break window's controls to press are "Postpone 5 min" and "Skip";
#  skip: a real pointer click (xdotool) on the word "Skip", found in a screenshot
#     right of the outlined "Postpone 5 min", unmaps the window within 3 s and
#     stores skipped=1, consecutiveSkipsOrPostpones=1 (no breaks);
#  strict: the screenshot has no buttons' row (five bands instead of six); over AT-SPI
#     the break window's heading shows and no control named Postpone or Skip does;
#     the break completes by itself: breaks=1, no skipped, no postponed.
# Where things are is read from a screenshot of the break window (bands of content
# on the primary display), not assumed.
# Screenshots of the break window: $LUMIVO_E2E_ARTIFACTS/app-break-{normal,skip,strict}.png.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
here="$(dirname "$self")"

scenario=""
if [[ ${1:-} == --scenario ]]; then scenario=${2:?}; shift 2; fi
program=${1:?usage: app_break_test.sh [--scenario complete|skip|strict] <path of lumivo_desktop>}
program=$(readlink -f "$program")

# --- the driver: three desktops side by side ----------------------------------------------
if [[ -z $scenario ]]; then
  # shellcheck source=side_by_side.sh
  source "$here/side_by_side.sh"
  scenario_session_options() { [[ $1 == skip ]] || echo "--accessibility"; }
  run_side_by_side "$self" "$program" complete skip strict -- --monitors --tray-host --notifications --timeout 120
fi

# --- one scenario, inside the desktop session ----------------------------------------
tools=${LUMIVO_E2E_TOOLS:?run --scenario inside tests/support/desktop_session.sh}
notifications="$tools/notifications.py"
atspi="$tools/atspi.py"
artifacts=${LUMIVO_E2E_ARTIFACTS:-$LUMIVO_SESSION_DIR}
mkdir -p "$artifacts"
for tool in xdotool xwininfo xprop xmessage import convert; do
  command -v "$tool" >/dev/null || { echo "app_break_test.sh: $tool is missing" >&2; exit 77; }
done
[[ -x $program ]] || { echo "app_break_test.sh: $program is not an executable" >&2; exit 1; }
[[ -f $(dirname "$program")/data/app.so ]] ||
  { echo "app_break_test.sh: $(dirname "$program")/data/app.so is missing: build the app target" >&2; exit 1; }

# shellcheck source=app_lib.sh
source "$here/app_lib.sh"

WARNING="Lumivo break coming up"
BREAK_MENU=$'Break in progress\tdisabled\n-\tseparator\nClose application\tenabled'
# The break screen's content is centred on the 1920x1080 primary display, in
# horizontal bands: eye, title, hint, countdown, the buttons' row (an outlined
# "Postpone 5 min" and the word "Skip" to its right), the note. Strict mode has no
# buttons' row. The bands and the word are found in a screenshot, by the pixels
# that differ from the background (its top-left pixel).
# mask IMAGE: the primary display's part, content white on black.
mask() {
  local bg
  bg=$(convert "$1" -format '%[pixel:p{2,2}]' info:)
  convert "$1" -crop 1920x1080+0+0 +repage -fuzz 2% -fill black -opaque "$bg" -fill white +opaque black \
    -colorspace gray "${@:2}"
}
# runs: stdin "index: value" lines (ImageMagick txt) -> "start-end" runs of nonzero.
runs() { # GAP FIELD (2 for rows, 1 for columns)
  awk -v gap="$1" -v f="$2" -F'[,:]' 'NR > 1 { i = $f; on = ($0 !~ /gray\(0\)|#000000/)
      if (on) { if (s == "" ) s = i; else if (i - e > gap) { print s "-" e; s = i } e = i } }
    END { if (s != "") print s "-" e }'
}
bands() { mask "$1" -scale '1x1080!' -threshold 0 txt:- | runs 1 2; }          # "top-bottom" per band
columns() { mask "$1" -crop "1920x$(($3 - $2 + 1))+0+$2" +repage -scale '1920x1!' txt:- | runs 10 1; }
# The break window over AT-SPI: its heading showing (so the query reaches the window), then
# the showing controls named Postpone... or Skip, "|"-separated.
HEADLINE="Give your eyes a moment"
break_controls() {
  "$atspi" wait "$HEADLINE" --timeout 10 >/dev/null 2>>"$LUMIVO_SESSION_DIR/atspi.err" ||
    { echo "(no showing \"$HEADLINE\")"; return; }
  "$atspi" names 2>>"$LUMIVO_SESSION_DIR/atspi.err" | grep -E '^(Postpone|Skip)' | paste -sd'|'
}

# Pointer input now and then: the program holds its countdown after 60 s without
# any, and a break is 60 s away.
nudge() { xdotool mousemove 7 7 mousemove 5 5; }

# Top-level window ids in stacking order, top-most first.
stacking() { xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'; }
geometry() { # ID -> "X,Y WxH"
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x "," y " " w "x" h }'
}
# shot ID FILE: a screenshot of window ID once it is painted (retaken for up to 4 s
# until the primary display's part shows more than a flat background).
shot() {
  local deadline=$(($(now_ms) + 4000)) colours=""
  while :; do
    import -window "$1" "$2" 2>>"$LUMIVO_SESSION_DIR/import.err" &&
      colours=$(convert "$2" -crop 1920x1080+0+0 +repage -format '%k' info: 2>/dev/null)
    [[ $colours =~ ^[0-9]+$ ]] && ((colours >= 8)) && return 0
    (($(now_ms) >= deadline)) && return 1
    sleep 0.3
  done
}
# notice_time_ms EVENT ID [FIELD]: the bus monitor's time (s, 3 decimals) of that event, in ms;
# FIELD "called" is when a Notify call was seen, not when the daemon answered it.
notice_time_ms() {
  /usr/bin/python3 -c 'import json, sys
for line in open(sys.argv[1]):
    try: r = json.loads(line)
    except ValueError: continue
    if r.get("event") == sys.argv[2] and str(r.get("id")) == sys.argv[3]:
        print(int(round(r[sys.argv[4]] * 1000))); break' "$LUMIVO_NOTIFICATIONS_LOG" "$1" "$2" "${3:-time}"
}
within() { # DESCRIPTION VALUE LOW HIGH
  if [[ $2 =~ ^-?[0-9]+$ ]] && (($2 >= $3 && $2 <= $4)); then pass "$1 ($2 ms)"; else fail "$1" "got [$2], expected $3..$4"; fi
}
finish() { step "done"; printf '%d passed, %d failed\n' "$passed" "$failed"; ((failed == 0)); exit; }

mkdir -p "$(dirname "$prefs")"
case $scenario in
  strict) echo '{"interval_minutes": 1, "break_duration": 20, "strict_mode": true}' >"$prefs" ;;
  complete | skip) echo '{"interval_minutes": 1, "break_duration": 20}' >"$prefs" ;;
  *) echo "app_break_test.sh: unknown scenario $scenario" >&2; exit 2 ;;
esac

nudge
step "start ($scenario)"
start_app app
if ! "$tray" wait-item --timeout 10 >/dev/null; then
  fail "the tray item registered" "stderr: $(head -c 2000 "$LUMIVO_SESSION_DIR/app.err")"
  finish
fi
pass "the tray item registered"
# The libraries of sound and updates come with the engine's plugins (data/engine/), loaded
# when first needed: in the tray the program maps none of them.
mapped_libraries() { # the shared objects the program maps, one per line
  awk '$6 ~ /\.so/ { print $6 }' "/proc/$app_pid/maps" 2>/dev/null | sort -u
}
if [[ $scenario == complete ]]; then
  expect_eq "in the tray: no Qt Multimedia, libcrypto, libarchive or engine plugin mapped" "" \
    "$(mapped_libraries | grep -E 'libQt6Multimedia|libcrypto|libarchive|/data/engine/')"
fi
next_break=$(wait_json_change "$prefs" desktop_next_break_at missing 3000)
if [[ ! $next_break =~ ^[0-9]+$ ]]; then
  fail "preferences.json holds desktop_next_break_at" "got [$next_break]"
  finish
fi
until_break=$((next_break - $(now_ms)))
within "the stored deadline is about 60 s away" "$until_break" 45000 60500
# The window is made with the warning, 10 s before the break, not at start.
expect_eq "no window titled \"$TITLE\" exists a minute before the break" "" "$(settings_windows)"

# A plain window of another program, mapped before the break.
other_win=""
if [[ $scenario == complete ]]; then
  xmessage -geometry 300x100+100+100 "an ordinary window" &
  started+=($!)
  deadline=$(($(now_ms) + 5000))
  until other_win=$(xdotool search --onlyvisible --class Xmessage 2>/dev/null | head -n1) && [[ -n $other_win ]]; do
    (($(now_ms) >= deadline)) && break
    sleep 0.1
  done
  other_win=$(printf '0x%x' "${other_win:-0}")
  [[ $other_win != 0x0 ]] && pass "xmessage is mapped ($other_win)" || fail "xmessage is mapped"
fi

# --- the warning -------------------------------------------------------------------------
step "warning"
sleep 25; nudge
if id=$("$notifications" wait-shown "$WARNING" --timeout 40); then
  pass "the warning \"$WARNING\" is shown (id $id)"
  nudge
  shown=$(notice_time_ms notify "$id" called)
  within "... sent about 10 s before the stored deadline" "$((next_break - shown))" 9000 10500
  expect_eq "... reading \"Your eye break starts in 10 seconds.\"" "Your eye break starts in 10 seconds." \
    "$("$notifications" list --all | awk -F'\t' -v id="$id" '$1 == id { print $4 }')"
  expect_eq "no window is mapped during the warning" "" "$(mapped_settings_windows)"
  expect_eq "the break window is made with the warning, not mapped" "1|" \
    "$(settings_windows | grep -c .)|$(mapped_settings_windows)"
  closed=$("$notifications" wait-closed "$WARNING" --timeout 15)
  expect_eq "the warning is withdrawn with CloseNotification" "$id reason=3 close-call=yes" "$closed"
  call=$(notice_time_ms close-call "$id")
  within "... when the break starts (close call − deadline)" "$((call - next_break))" -500 1500
else
  fail "the warning \"$WARNING\" is shown" "$("$notifications" list --all)"
fi

# --- the break window ------------------------------------------------------------------------
step "break window"
if ! win=$(wait_mapped 5000); then
  fail "the break window is mapped" "windows: $(settings_windows | tr '\n' ' ') mapped: $(mapped_settings_windows)"
  finish
fi
t_mapped=$(now_ms)
pass "the break window \"$TITLE\" is mapped ($win)"
expect_eq "it covers both displays: 0,0 3200x1080" "0,0 3200x1080" "$(geometry "$win")"
states=$(xprop -id "$win" _NET_WM_STATE)
# (No FULLSCREEN state here: Qt sets it only when a window manager supports it,
# and this desktop runs none; the geometry above is what is checked.)
expect_match "_NET_WM_STATE has ABOVE" "_NET_WM_STATE_ABOVE" "$states"
expect_eq "the tray menu is only \"Break in progress\", a separator, \"Close application\"" \
  "$BREAK_MENU" "$("$tray" menu | cut -f2-)"
win_hex=$(printf '0x%x' "$win")
if [[ $scenario == complete ]]; then
  # Loaded with the warning, ahead of the break's sounds; the updater never (no feed here).
  expect_eq "during the break: the audio plugin and Qt Multimedia are mapped, the updater is not" \
    "audio.so libQt6Multimedia" \
    "$(mapped_libraries | grep -oE '/data/engine/[a-z]+\.so|libQt6Multimedia|libcrypto|libarchive' |
      sed 's|/data/engine/||' | sort -u | tr '\n' ' ' | sed 's/ $//')"
fi
if [[ -n $other_win ]]; then
  order=$(stacking)
  pos_break=$(grep -nx "$win_hex" <<<"$order" | cut -d: -f1)
  pos_other=$(grep -nx "$other_win" <<<"$order" | cut -d: -f1)
  if [[ -n $pos_break && -n $pos_other ]] && ((pos_break < pos_other)); then
    pass "the break window is stacked above the xmessage window"
  else
    fail "the break window is stacked above the xmessage window" "stacking: ${order//$'\n'/ }"
  fi
fi

case $scenario in
  complete) image="$artifacts/app-break-normal.png" ;;
  *) image="$artifacts/app-break-$scenario.png" ;;
esac
if shot "$win" "$image"; then pass "the break window is painted ($image)"; else fail "the break window is painted" "$image"; fi
mapfile -t band < <(bands "$image")
printf '      bands (top-bottom): %s\n' "${band[*]}"
# The band after the countdown: the buttons' row, or the note in strict mode.
row=${band[4]:-0-0}
row_top=${row%-*} row_bottom=${row#*-}
row_height=$((row_bottom - row_top + 1))

case $scenario in
  complete)
    step "completion"
    expect_eq "six bands: eye, title, hint, countdown, buttons, note" 6 "${#band[@]}"
    if ((row_height >= 40)); then pass "the fifth band is the buttons' row (${row_height} px high)"; else fail "the fifth band is the buttons' row" "$row: ${row_height} px high"; fi
    expect_eq "the buttons' row holds two things: the outlined \"Postpone 5 min\" and \"Skip\"" 2 \
      "$(columns "$image" "$row_top" "$row_bottom" | grep -c .)"
    expect_eq "over AT-SPI the controls to press are \"Postpone 5 min\" and \"Skip\"" \
      "Postpone 5 min|Skip" "$(break_controls)"
    nudge
    if wait_unmapped 26000; then
      elapsed=$(($(now_ms) - t_mapped))
      pass "the window is unmapped when the countdown ends"
      within "... about 20 s after it was mapped" "$elapsed" 17000 24000
    else
      fail "the window is unmapped when the countdown ends" "still mapped"
    fi
    expect_eq "preferences.json: breaks=1" 1 "$(wait_json "$prefs" breaks 1 3000)"
    expect_eq "preferences.json: consecutiveSkipsOrPostpones=0" 0 "$(wait_json "$prefs" consecutiveSkipsOrPostpones 0 1000)"
    expect_eq "preferences.json: no skipped" missing "$(json_get "$prefs" skipped)"
    menu=$("$tray" menu | cut -f2-)
    expect_match "the normal tray menu is back" \
      $'^Next break in (1:00|0:5[0-9])\tdisabled\n-\tseparator\nOpen Lumivo\tenabled\nPostpone next break by 5 min\tenabled\n-\tseparator\nClose application\tenabled$' \
      "$menu"
    ;;
  skip)
    step "skip"
    mapfile -t things < <(columns "$image" "$row_top" "$row_bottom")
    word=${things[1]:-0-0}
    word_width=$((${word#*-} - ${word%-*} + 1))
    if ((${#band[@]} == 6 && row_height >= 40 && ${#things[@]} == 2 && word_width >= 15 && word_width <= 80)); then
      pass "\"Skip\" found right of \"Postpone 5 min\": x $word, y $row"
      skip_x=$(((${word%-*} + ${word#*-}) / 2)) skip_y=$(((row_top + row_bottom) / 2))
      xdotool mousemove "$skip_x" "$skip_y" sleep 0.3 click 1
      t_click=$(now_ms)
      if wait_unmapped 3000; then
        pass "a click at $skip_x,$skip_y on \"Skip\" unmaps the window within 3 s ($(($(now_ms) - t_click)) ms)"
      else
        fail "a click at $skip_x,$skip_y on \"Skip\" unmaps the window within 3 s" "still mapped"
      fi
      expect_eq "preferences.json: skipped=1" 1 "$(wait_json "$prefs" skipped 1 3000)"
      expect_eq "preferences.json: no breaks counted" missing "$(json_get "$prefs" breaks)"
      expect_eq "preferences.json: consecutiveSkipsOrPostpones=1" 1 "$(json_get "$prefs" consecutiveSkipsOrPostpones)"
      expect_match "the normal tray menu is back" $'^Next break in (1:00|0:5[0-9])\tdisabled\n' "$("$tray" menu | cut -f2-)"
    else
      fail "\"Skip\" found right of \"Postpone 5 min\"" "bands [${band[*]}], row things [${things[*]}] in $image"
    fi
    ;;
  strict)
    step "strict"
    expect_eq "strict: five bands, no buttons' row between the countdown and the note" 5 "${#band[@]}"
    if ((row_height < 25)); then pass "strict: the band after the countdown is one line of text ($row)"; else fail "strict: the band after the countdown is one line of text" "$row: ${row_height} px high"; fi
    expect_eq "strict: over AT-SPI the window shows no control named Postpone or Skip" "" \
      "$(break_controls)"
    if wait_unmapped 24000; then
      elapsed=$(($(now_ms) - t_mapped))
      pass "the break completes by itself"
      within "... about 20 s after the window was mapped" "$elapsed" 17000 24000
    else
      fail "the break completes by itself" "still mapped"
    fi
    expect_eq "preferences.json: breaks=1" 1 "$(wait_json "$prefs" breaks 1 3000)"
    expect_eq "preferences.json: no skipped" missing "$(json_get "$prefs" skipped)"
    expect_eq "preferences.json: no postponed" missing "$(json_get "$prefs" postponed)"
    ;;
esac

"$tray" click "Close application" >/dev/null
wait_exit 3000 "$app_pid"
expect_eq "\"Close application\" ends the program with 0" 0 "$exit_rc"
finish
