#!/usr/bin/env bash
# The real program on Wayland (Qt's wayland platform), seen from outside: the compositor's
# window tree and output pictures, its tray item and menu over D-Bus, its preference file.
#
#   tests/e2e/app_wayland_test.sh <path of lumivo_desktop>
#
# Three scenarios, each in a Wayland desktop of its own (tests/support/wayland_session.sh),
# side by side (about 100 s). One scenario alone:
#
#   tests/support/wayland_session.sh --tray-host --notifications -- \
#     tests/e2e/app_wayland_test.sh --scenario idle <program>
#
#  idle (headless sway, two outputs; idle from its org_kde_kwin_idle notifications):
#     the tray item registers; "Open Lumivo" shows the settings window (a visible
#     "Lumivo Desktop" in `swaymsg -t get_tree`), a close request from sway hides it to
#     the tray; after 60 s without input the tooltip becomes "Lumivo Desktop · Paused"
#     (not before 60 s after the last input, within 4 s of the program's 60 s notification);
#     a key typed with `wtype` brings the countdown back within 3 s;
#  break (headless sway, two outputs; interval 1 minute, 60 s breaks, natural breaks off):
#     at the stored deadline (within 20 s) the break window is full screen on the primary output
#     HEADLESS-1 and a window "Lumivo Break" of its own full screen on HEADLESS-2 (the window
#     tree); `grim -o` shows the break screen over each whole output in the same colours
#     (background to the corners, content in the middle); the tray menu is "Break in
#     progress"; a click of a virtual pointer (tools/wl_pointer.py) on HEADLESS-2's
#     "Postpone 5 min", found in that output's picture, resolves the break through the main
#     instance: both windows leave, preferences.json has postponed=1; "Open Lumivo" then
#     shows the settings window, not full screen. Prints the time from the deadline to each
#     full-screen window;
#  noidle (headless weston, which offers no idle protocol, and no idle service on the bus,
#     nor a notification daemon: dunst needs a layer shell; interval 1 minute, 20 s breaks):
#     weston-info lists no idle protocol; the tray item registers, the log says "Idle
#     detection is unavailable: weston did not provide the user's idle time. ..." once; the
#     session's lock still counts: a screen saver on the session bus
#     (tests/linux/fakes/fake_desktop.py, org.gnome.ScreenSaver) says ActiveChanged(true),
#     the tooltip becomes "Lumivo Desktop · Paused" within 3 s and stays so while locked,
#     ActiveChanged(false) brings the countdown back within 3 s and the stored deadline moves
#     later by the time held; the break still comes at its deadline ("Break in progress"),
#     weston's screenshot shows the break screen over its output, and the break completes
#     (breaks=1).
# Pictures: $LUMIVO_E2E_ARTIFACTS/app-wayland-break-{HEADLESS-1,HEADLESS-2,weston}.png.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
here="$(dirname "$self")"

scenario=""
if [[ ${1:-} == --scenario ]]; then scenario=${2:?}; shift 2; fi
program=${1:?usage: app_wayland_test.sh [--scenario idle|break|noidle] <path of lumivo_desktop>}
program=$(readlink -f "$program")

# --- the driver: three desktops side by side ----------------------------------------------
if [[ -z $scenario ]]; then
  # shellcheck source=side_by_side.sh
  source "$here/side_by_side.sh"
  # dunst needs the layer shell, which weston lacks: that desktop has no notification daemon.
  scenario_session_options() {
    if [[ $1 == noidle ]]; then echo "--compositor weston"; else echo "--notifications"; fi
  }
  SIDE_BY_SIDE_SESSION="$here/../support/wayland_session.sh" \
    run_side_by_side "$self" "$program" idle break noidle -- --tray-host --timeout 130
fi

# --- one scenario, inside the desktop session ----------------------------------------
tools=${LUMIVO_E2E_TOOLS:?run --scenario inside tests/support/wayland_session.sh}
[[ -n ${WAYLAND_DISPLAY:-} ]] || { echo "app_wayland_test.sh: no WAYLAND_DISPLAY" >&2; exit 1; }
artifacts=${LUMIVO_E2E_ARTIFACTS:-$LUMIVO_SESSION_DIR}
mkdir -p "$artifacts"
needed=(convert)
[[ $LUMIVO_SESSION_COMPOSITOR == sway ]] && needed+=(swaymsg wtype grim)
[[ $LUMIVO_SESSION_COMPOSITOR == weston ]] && needed+=(weston-info weston-screenshooter)
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null || { echo "app_wayland_test.sh: $tool is missing" >&2; exit 77; }
done
[[ -x $program && -f $(dirname "$program")/data/app.so ]] ||
  { echo "app_wayland_test.sh: $program or its data/app.so is missing" >&2; exit 1; }

# shellcheck source=app_lib.sh
source "$here/app_lib.sh"
watch="$here/app_tray_watch.py"
BREAK_MENU=$'Break in progress\tdisabled\n-\tseparator\nClose application\tenabled'
wait_for_ms() { # MS command...: until the command succeeds, polling every 0.1 s
  local deadline=$(($(now_ms) + $1)); shift
  until "$@"; do
    (($(now_ms) >= deadline)) && return 1
    sleep 0.1
  done
}
ms_to_s() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }
finish() { step "done"; printf '%d passed, %d failed\n' "$passed" "$failed"; ((failed == 0)); exit; }
need_number() { # DESCRIPTION VALUE: a number the rest of the scenario cannot do without
  if [[ $2 =~ ^[0-9]+$ ]]; then pass "$1"; else fail "$1" "got [$2]"; finish; fi
}

# The compositor's windows, one per line: name, app_id, output, visible, fullscreen_mode,
# WxH+X+Y (sway's window tree).
sway_windows() {
  swaymsg -r -t get_tree 2>/dev/null | /usr/bin/python3 -c 'import json, sys
def walk(node, output):
    if node.get("type") == "output":
        output = node["name"]
    if node.get("pid") and node.get("type") in ("con", "floating_con"):
        r = node["rect"]
        print("\t".join([node.get("name") or "", node.get("app_id") or "", output,
                         str(node.get("visible")).lower(), str(node.get("fullscreen_mode")),
                         "%dx%d+%d+%d" % (r["width"], r["height"], r["x"], r["y"])]))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child, output)
walk(json.load(sys.stdin), "")'
}
# The program's windows titled exactly "Lumivo Desktop" that sway shows.
visible_program_windows() { sway_windows | awk -F'\t' -v t="$TITLE" '$1 == t && $4 == "true"'; }
# The break's windows on the other outputs, titled "Lumivo Break".
visible_other_break_windows() { sway_windows | awk -F'\t' '$1 == "Lumivo Break" && $4 == "true"'; }
wait_other_break_window() { # MS PATTERN: as wait_window, for "Lumivo Break"
  local deadline=$(($(now_ms) + $1)) line
  while :; do
    line=$(visible_other_break_windows | grep -E -m1 "$2")
    [[ -n $line ]] && { echo "$line"; return 0; }
    (($(now_ms) >= deadline)) && return 1
    sleep 0.1
  done
}
# wait_window MS PATTERN: until a visible "Lumivo Desktop" line matches PATTERN (a
# regex over the whole line); prints it.
wait_window() {
  local deadline=$(($(now_ms) + $1)) line
  while :; do
    line=$(visible_program_windows | grep -E -m1 "$2")
    [[ -n $line ]] && { echo "$line"; return 0; }
    (($(now_ms) >= deadline)) && return 1
    sleep 0.1
  done
}
wait_no_window() {
  local deadline=$(($(now_ms) + $1))
  while [[ -n $(visible_program_windows) ]]; do
    (($(now_ms) >= deadline)) && return 1
    sleep 0.1
  done
}

# Facts about a picture of one output: "<corner colour> <share of the middle third that
# differs from it, in per cent>".
picture_facts() {
  local corner share
  corner=$(convert "$1" -format '%[pixel:p{3,3}]' info:)
  share=$(convert "$1" -gravity center -crop 33%x33%+0+0 +repage -fuzz 3% -fill black \
    -opaque "$corner" -fill white +opaque black -colorspace gray -format '%[fx:round(100*mean)]' info:)
  echo "$corner $share"
}
corners_alike() { # FILE: the four corners have one colour
  local w h a b c d
  read -r w h < <(convert "$1" -format '%w %h' info:)
  a=$(convert "$1" -format "%[pixel:p{3,3}]" info:)
  b=$(convert "$1" -format "%[pixel:p{$((w - 4)),3}]" info:)
  c=$(convert "$1" -format "%[pixel:p{3,$((h - 4))}]" info:)
  d=$(convert "$1" -format "%[pixel:p{$((w - 4)),$((h - 4))}]" info:)
  [[ $a == "$b" && $a == "$c" && $a == "$d" ]]
}

# The break screen's content is centred on the primary output in horizontal bands: eye,
# title, hint, countdown, the buttons' row, the note (as in app_break_test.sh), found in a
# picture by the pixels that differ from the background (its top-left pixel).
mask() { # IMAGE [convert output...]: content white on black
  local bg
  bg=$(convert "$1" -format '%[pixel:p{2,2}]' info:)
  convert "$1" -fuzz 2% -fill black -opaque "$bg" -fill white +opaque black \
    -colorspace gray "${@:2}"
}
picture_size() { convert "$1" -format '%w %h' info:; }
runs() { # GAP FIELD: "index: value" lines (ImageMagick txt) -> "start-end" runs of nonzero
  awk -v gap="$1" -v f="$2" -F'[,:]' 'NR > 1 { i = $f; on = ($0 !~ /gray\(0\)|#000000/)
      if (on) { if (s == "" ) s = i; else if (i - e > gap) { print s "-" e; s = i } e = i } }
    END { if (s != "") print s "-" e }'
}
bands() { local w h; read -r w h < <(picture_size "$1"); mask "$1" -scale "1x$h!" -threshold 0 txt:- | runs 1 2; }
columns() {
  local w h; read -r w h < <(picture_size "$1")
  mask "$1" -crop "${w}x$(($3 - $2 + 1))+0+$2" +repage -scale "${w}x1!" txt:- | runs 10 1
}

# weston_picture FILE: weston's screenshot of its output (weston runs with --debug).
weston_picture() {
  local dir
  dir=$(mktemp -d "$LUMIVO_SESSION_DIR/shot.XXXXXX")
  (cd "$dir" && weston-screenshooter >/dev/null 2>&1) && mv "$dir"/*.png "$1"
  rm -rf "$dir"
}

start_and_find_tray() {
  t_program=$(now_ms)
  start_app "$scenario"
  if "$tray" wait-item --timeout 15 >/dev/null; then
    pass "the tray item registered ($(ms_to_s $(($(now_ms) - t_program))) s after the start)"
  else
    fail "the tray item registered" "$(head -c 2000 "$LUMIVO_SESSION_DIR/$scenario.err")"
    finish
  fi
}

case $scenario in
# -----------------------------------------------------------------------------------------
idle)
  AWAY_S=60
  step "start, with fresh input"
  wtype -k Shift_L
  t_input=$(now_ms)
  start_and_find_tray
  expect_match "the countdown runs" "^${TITLE} ${DOT} (20:00|19:[0-9]{2})\$" "$("$tray" tooltip)"

  step "settings window"
  "$tray" click "Open Lumivo" >/dev/null
  if line=$(wait_window 10000 .); then
    pass "\"Open Lumivo\" shows the settings window on sway: ${line//$'\t'/ | }"
    expect_match "... a window of its own, not full screen" $'\t0\t[0-9]+x[0-9]+\+' "$line"
    swaymsg "[title=\"^${TITLE}\$\"] kill" >/dev/null
    if wait_no_window 3000; then
      pass "a close request from sway hides it"
      expect_match "... and the program runs on in the tray" "^${TITLE} ${DOT} [0-9]+:[0-9]{2}\$" \
        "$("$tray" tooltip)"
    else
      fail "a close request from sway hides it" "$(sway_windows)"
    fi
  else
    fail "\"Open Lumivo\" shows the settings window on sway" "windows: $(sway_windows)"
  fi

  step "waiting for ${AWAY_S} s without input"
  budget_s=$(((t_program + (AWAY_S + 10) * 1000 - $(now_ms)) / 1000))
  seen=$("$watch" until "${TITLE} ${DOT} Paused" --epoch --seconds "$budget_s")
  if [[ $(tail -n1 <<<"$seen") == *$'\t'"${TITLE} ${DOT} Paused" ]]; then
    t_pause=$(tail -n1 <<<"$seen" | cut -f1)
    pass "the tooltip became \"${TITLE} ${DOT} Paused\" ($(ms_to_s $((t_pause - t_input))) s after the last input, $(ms_to_s $((t_pause - t_program))) s after the start)"
    if ((t_pause - t_input >= AWAY_S * 1000 - 100)); then
      pass "... not before ${AWAY_S} s without input"
    else
      fail "... not before ${AWAY_S} s without input" "after $(ms_to_s $((t_pause - t_input))) s"
    fi
    # The compositor's timer starts when the program asks for it, just after its start;
    # its event reaches the module at once; the tooltip refreshes every second.
    if ((t_pause - t_program <= (AWAY_S + 4) * 1000)); then
      pass "... within 4 s of the program's ${AWAY_S} s"
    else
      fail "... within 4 s of the program's ${AWAY_S} s" "after $(ms_to_s $((t_pause - t_program))) s"
    fi
  else
    fail "the tooltip became \"${TITLE} ${DOT} Paused\"" "seen: ${seen//$'\n'/ | }"
    finish
  fi
  expect_eq "the menu line reads \"Break timer paused\" (disabled)" $'Break timer paused\tdisabled' \
    "$("$tray" menu | cut -f2- | head -n1)"
  held=$("$watch" tooltips --seconds 3)
  expect_eq "the tooltip stays \"Paused\" for 3 s" "${TITLE} ${DOT} Paused" "$(cut -f2- <<<"$held" | sort -u)"

  step "a key typed"
  t_key=$(now_ms)
  wtype -k Shift_L
  seen=$("$watch" until "${TITLE} ${DOT} [0-9]+:[0-9]{2}" --regex --epoch --seconds 6)
  if [[ $(tail -n1 <<<"$seen") =~ ^([0-9]+)$'\t'(${TITLE}\ ${DOT}\ [0-9]+:[0-9]{2})$ ]]; then
    took=$((BASH_REMATCH[1] - t_key))
    pass "a key brings the countdown back ($(ms_to_s $took) s later: ${BASH_REMATCH[2]})"
    if ((took <= 3000)); then pass "... within 3 s"; else fail "... within 3 s" "took $(ms_to_s $took) s"; fi
  else
    fail "a key brings the countdown back within 6 s" "seen: ${seen//$'\n'/ | }"
  fi
  ;;
# -----------------------------------------------------------------------------------------
break)
  mkdir -p "$(dirname "$prefs")"
  # A minute's break: finding "Skip" in the picture under load must not outlast it.
  echo '{"interval_minutes": 1, "break_duration": 60, "desktop_natural_breaks_enabled": false}' >"$prefs"
  step "start"
  start_and_find_tray
  deadline=$(wait_json_change "$prefs" desktop_next_break_at missing 3000)
  need_number "preferences.json holds the deadline" "$deadline"
  grim -o HEADLESS-1 "$LUMIVO_SESSION_DIR/before-HEADLESS-1.png"
  before_corner=$(picture_facts "$LUMIVO_SESSION_DIR/before-HEADLESS-1.png" | cut -d' ' -f1)

  step "waiting for the break"
  wait_ms=$((deadline - $(now_ms) + 15000))
  if line=$(wait_window "$wait_ms" $'\tHEADLESS-1\ttrue\t1\t1920x1080\\+0\\+0$'); then
    t_shown=$(now_ms)
    latency=$((t_shown - deadline))
    pass "the break window is full screen on the primary output HEADLESS-1: ${line//$'\t'/ | }"
    echo "figure: break window full screen on sway $(ms_to_s "$latency") s after the deadline"
    if ((latency >= -100)); then pass "... not before the deadline"; else fail "... not before the deadline" "$latency ms"; fi
    # The first frame of the break screen is drawn in software (wl_shm): about 1.7 s from
    # the deadline to the full-screen window with this desktop alone on a busy machine, up
    # to 9.5 s when the three scenarios break at the same moment on two loaded cores. The
    # bound only tells a break brought by its deadline from one that is not.
    if ((latency <= 20000)); then pass "... within 20 s of it"; else fail "... within 20 s of it" "$(ms_to_s "$latency") s"; fi
  else
    fail "the break window is full screen on the primary output HEADLESS-1" "windows: $(sway_windows)"
    finish
  fi
  # The other output gets a break window of its own: Wayland lets no window span outputs.
  if line=$(wait_other_break_window 20000 $'\tHEADLESS-2\ttrue\t1\t1280x1024\\+1920\\+0$'); then
    other_latency=$(($(now_ms) - deadline))
    pass "a window \"Lumivo Break\" is full screen on HEADLESS-2: ${line//$'\t'/ | }"
    echo "figure: \"Lumivo Break\" full screen on HEADLESS-2 $(ms_to_s "$other_latency") s after the deadline"
  else
    fail "a window \"Lumivo Break\" is full screen on HEADLESS-2" "windows: $(sway_windows)"
  fi
  expect_eq "the tray menu is the break's" "$BREAK_MENU" "$("$tray" menu | cut -f2-)"

  # The break screen fills the output: its background to every corner (another colour
  # than the empty output's) and its content in the middle. Wait out the first frames.
  shot="$artifacts/app-wayland-break-HEADLESS-1.png"
  ok=""
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    grim -o HEADLESS-1 "$shot"
    read -r corner share < <(picture_facts "$shot")
    [[ $corner != "$before_corner" ]] && ((share >= 2)) && corners_alike "$shot" && { ok=1; break; }
    sleep 0.3
  done
  t_picture=$(now_ms)
  if [[ -n $ok ]]; then
    pass "grim -o HEADLESS-1: the break screen over the whole output (background $corner, ${share}% content in the middle; empty output $before_corner)"
    echo "figure: break screen in the picture of HEADLESS-1 $(ms_to_s $((t_picture - deadline))) s after the deadline"
  else
    fail "grim -o HEADLESS-1: the break screen over the whole output" \
      "corner $corner (empty output $before_corner), middle ${share}%, corners alike: $(corners_alike "$shot" && echo yes || echo no)"
  fi
  # The other output shows the same break screen in the same colours.
  other_shot="$artifacts/app-wayland-break-HEADLESS-2.png"
  ok=""
  for _ in $(seq 1 20); do
    grim -o HEADLESS-2 "$other_shot"
    read -r other_corner other_share < <(picture_facts "$other_shot")
    [[ $other_corner == "$corner" ]] && ((other_share >= 2)) && corners_alike "$other_shot" && { ok=1; break; }
    sleep 0.3
  done
  if [[ -n $ok ]]; then
    pass "grim -o HEADLESS-2: the break screen over the whole output in HEADLESS-1's colours (background $other_corner, ${other_share}% content in the middle)"
  else
    fail "grim -o HEADLESS-2: the break screen over the whole output in HEADLESS-1's colours" \
      "corner $other_corner (HEADLESS-1 $corner), middle ${other_share}%, corners alike: $(corners_alike "$other_shot" && echo yes || echo no)"
  fi

  # A real click through the compositor on the other output: the outlined "Postpone 5 min",
  # left of "Skip" in the buttons' row (the fifth of the six bands of content).
  step "Postpone clicked on HEADLESS-2"
  mapfile -t band < <(bands "$other_shot")
  row=${band[4]:-0-0}
  row_top=${row%-*} row_bottom=${row#*-}
  mapfile -t things < <(columns "$other_shot" "$row_top" "$row_bottom")
  button=${things[0]:-0-0}
  button_width=$((${button#*-} - ${button%-*} + 1))
  if ((${#band[@]} == 6 && row_bottom - row_top >= 30 && ${#things[@]} == 2 && button_width >= 80)); then
    # HEADLESS-2 begins at x = 1920 of the layout.
    click_x=$((1920 + (${button%-*} + ${button#*-}) / 2)) click_y=$(((row_top + row_bottom) / 2))
    pass "HEADLESS-2's \"Postpone 5 min\" found left of \"Skip\" at $click_x,$click_y of the layout"
    t_click=$(now_ms)
    gone() { [[ -z $(visible_program_windows) && -z $(visible_other_break_windows) ]]; }
    # The tool waits 0.3 s for the new pointer to be taken and 0.3 s after the move.
    if "$tools/wl_pointer.py" click "$click_x" "$click_y" && wait_for_ms 4000 gone; then
      pass "a click of a virtual pointer on HEADLESS-2's \"Postpone 5 min\" ends the break on both outputs: the windows leave $(($(now_ms) - t_click)) ms after the tool started"
    else
      fail "a click of a virtual pointer on HEADLESS-2's \"Postpone 5 min\" ends the break on both outputs" "$(sway_windows)"
    fi
    expect_eq "preferences.json: postponed=1" 1 "$(wait_json "$prefs" postponed 1 3000)"
    expect_eq "preferences.json: consecutiveSkipsOrPostpones=1" 1 \
      "$(wait_json "$prefs" consecutiveSkipsOrPostpones 1 3000)"
    expect_eq "preferences.json: no breaks" missing "$(json_get "$prefs" breaks)"
  else
    fail "HEADLESS-2's \"Postpone 5 min\" found left of \"Skip\"" "bands [${band[*]}], row things [${things[*]}] in $other_shot"
  fi
  expect_match "the normal menu is back, counting down the postponed break" $'^Postponed break in [0-9]+:[0-9]{2}\tdisabled' \
    "$("$tray" menu | cut -f2- | head -n1)"
  # The window the break made full screen is the settings window again.
  "$tray" click "Open Lumivo" >/dev/null
  if line=$(wait_window 10000 .); then
    expect_match "after the break \"Open Lumivo\" shows the settings window, not full screen" \
      $'\t(true)\t0\t' "$line"
  else
    fail "after the break \"Open Lumivo\" shows the settings window" "windows: $(sway_windows)"
  fi
  ;;
# -----------------------------------------------------------------------------------------
noidle)
  # A headless weston has no seat, and Qt 6.4's Wayland text-input context then reads the
  # missing seat's input device and crashes (QWaylandInputDevice::textInput); a desktop's
  # compositor always has a seat. No input method is needed here.
  export QT_IM_MODULE=none
  mkdir -p "$(dirname "$prefs")"
  echo '{"interval_minutes": 1, "break_duration": 20}' >"$prefs"
  /usr/bin/python3 "$here/../linux/fakes/fake_desktop.py" screensaver --flavor gnome \
    >"$LUMIVO_SESSION_DIR/screensaver.log" 2>&1 &
  started+=("$!")
  screen_saver_up() {
    gdbus call --session --timeout 2 --dest org.gnome.ScreenSaver \
      --object-path /org/gnome/ScreenSaver --method org.gnome.ScreenSaver.GetActive >/dev/null 2>&1
  }
  wait_for_ms 10000 screen_saver_up ||
    { fail "the screen saver is on the session bus" "$(cat "$LUMIVO_SESSION_DIR/screensaver.log")"; finish; }
  set_screen_saver() { # true|false: ActiveChanged on the session bus
    gdbus call --session --dest org.gnome.ScreenSaver --object-path /org/gnome/ScreenSaver \
      --method org.lumivo.test.Control.SetActive "$1" >/dev/null
  }
  step "start"
  start_and_find_tray
  deadline=$(wait_json_change "$prefs" desktop_next_break_at missing 3000)
  need_number "preferences.json holds the deadline" "$deadline"
  log="$LUMIVO_SESSION_DIR/$scenario.err"
  unavailable="Idle detection is unavailable: weston did not provide the user's idle time."
  found_line() { grep -qF "$unavailable" "$log"; }
  if wait_for_ms 10000 found_line; then
    pass "the log says: $(grep -F "$unavailable" "$log" | head -n1)"
    expect_eq "... once" 1 "$(grep -cF "Idle detection is unavailable" "$log")"
  else
    fail "the log says \"$unavailable\"" "$(head -c 2000 "$log")"
  fi

  step "the screen locks"
  set_screen_saver true
  t_lock=$(now_ms)
  if seen=$("$watch" until "${TITLE} ${DOT} Paused" --seconds 3); then
    pass "locking holds the countdown without an idle source ($(ms_to_s $(($(now_ms) - t_lock))) s)"
  else
    fail "locking holds the countdown without an idle source" "seen: ${seen//$'\n'/ | }"
  fi
  held=$("$watch" tooltips --seconds 3)
  expect_eq "the tooltip stays \"Paused\" while locked" "${TITLE} ${DOT} Paused" "$(cut -f2- <<<"$held" | sort -u)"
  set_screen_saver false
  t_unlock=$(now_ms)
  if seen=$("$watch" until "${TITLE} ${DOT} [0-9]+:[0-9]{2}" --regex --seconds 3); then
    pass "unlocking brings the countdown back ($(ms_to_s $(($(now_ms) - t_unlock))) s): $(tail -n1 <<<"$seen" | cut -f2-)"
  else
    fail "unlocking brings the countdown back" "seen: ${seen//$'\n'/ | }"
  fi
  held_deadline=$(wait_json_change "$prefs" desktop_next_break_at "$deadline" 5000)
  need_number "preferences.json holds the deadline after the hold" "$held_deadline"
  if ((held_deadline - deadline >= t_unlock - t_lock - 1500)); then
    pass "the deadline moved by the time held ($(ms_to_s $((held_deadline - deadline))) s for $(ms_to_s $((t_unlock - t_lock))) s locked)"
  else
    fail "the deadline moved by the time held" "by $((held_deadline - deadline)) ms for $((t_unlock - t_lock)) ms locked"
  fi
  deadline=$held_deadline

  globals=$(weston-info 2>/dev/null | sed -n "s/^interface: '\([^']*\)'.*/\1/p")
  if [[ -n $globals ]] && ! grep -qE '^(ext_idle_notifier_v1|org_kde_kwin_idle)$' <<<"$globals"; then
    pass "weston offers no idle protocol ($(grep -c . <<<"$globals") globals listed by weston-info)"
  else
    fail "weston offers no idle protocol" "globals: ${globals//$'\n'/ }"
  fi
  weston_picture "$LUMIVO_SESSION_DIR/before-weston.png"
  before_corner=$(picture_facts "$LUMIVO_SESSION_DIR/before-weston.png" | cut -d' ' -f1)

  step "waiting for the break"
  break_menu_shown() { [[ $("$tray" menu 2>/dev/null | cut -f2-) == "$BREAK_MENU" ]]; }
  if wait_for_ms $((deadline - $(now_ms) + 15000)) break_menu_shown; then
    t_break=$(now_ms)
    pass "the break comes without an idle source ($(ms_to_s $((t_break - deadline))) s after the deadline)"
  else
    fail "the break comes without an idle source" "tooltip $("$tray" tooltip); menu $("$tray" menu | cut -f2- | head -n1)"
    finish
  fi
  expect_eq "the tray menu is the break's" "$BREAK_MENU" "$("$tray" menu | cut -f2-)"
  shot="$artifacts/app-wayland-break-weston.png"
  ok=""
  for _ in 1 2 3 4 5 6 7 8; do
    weston_picture "$shot"
    read -r corner share < <(picture_facts "$shot")
    [[ $corner != "$before_corner" ]] && ((share >= 2)) && corners_alike "$shot" && { ok=1; break; }
    sleep 0.5
  done
  if [[ -n $ok ]]; then
    pass "weston's screenshot: the break screen over the whole output (background $corner, ${share}% content in the middle; empty output $before_corner)"
  else
    fail "weston's screenshot: the break screen over the whole output" \
      "corner $corner (empty output $before_corner), middle ${share}%"
  fi
  expect_eq "preferences.json: breaks=1 once it completes" 1 "$(wait_json "$prefs" breaks 1 30000)"
  expect_match "the normal menu is back" $'^Next break in [0-9]+:[0-9]{2}\tdisabled' \
    "$("$tray" menu | cut -f2- | head -n1)"
  expect_eq "the idle line was written once" 1 "$(grep -cF "Idle detection is unavailable" "$log")"
  ;;
*)
  echo "app_wayland_test.sh: unknown scenario $scenario" >&2
  exit 2
  ;;
esac

"$tray" click "Close application" >/dev/null
wait_exit 3000 "$app_pid"
expect_eq "\"Close application\" ends the program with 0" 0 "$exit_rc"
finish
