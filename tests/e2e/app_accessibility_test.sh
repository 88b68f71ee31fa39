#!/usr/bin/env bash
# The real program as a keyboard user and a screen reader meet it: read and driven through
# the accessibility interface (AT-SPI, tools/atspi.py) and real keys (xdotool).
#
#   tests/e2e/app_accessibility_test.sh <path of lumivo_desktop>
#
# Two scenarios, each in a desktop of its own with the accessibility bus
# (tests/support/desktop_session.sh --accessibility), side by side; this script starts them
# and sums up. One scenario alone, inside such a session:
#
#   tests/support/desktop_session.sh --monitors --tray-host --notifications --accessibility \
#     -- tests/e2e/app_accessibility_test.sh --scenario settings <program>
#
#  settings: the window for an additional display ("--lumivo-secondary-break") is a named
#     frame with nothing unnamed in it. Then the settings window (--settings), light theme,
#     for every section: the action Press on its sidebar destination selects it; `atspi.py
#     audit` finds nothing; a screen reader reads its texts (READS); Tab walks the sidebar
#     and the section's controls in reading order (SECTIONS: role and name of each stop),
#     comes round to the sidebar toggle, and Shift+Tab goes back; every control that says it
#     takes the focus is one Tab visits. By keyboard: Space flips a switch (preferences.json
#     follows); Enter opens a choice list, Down moves to the next item (the item a screen
#     reader is told about), Enter picks it (the field's value and the file follow, the
#     message bar's alert says "Changes Saved"); Space opens it and Escape closes it
#     unchanged; Space on the timer switch opens the pause sheet, a named dialog whose rows
#     take Down and Tab, and Escape cancels it; Down moves along the sidebar and Space
#     selects, and the ring shows where Down put the focus; Enter presses a button. Through
#     AT-SPI: Toggle flips a switch, Press opens a choice list and Press on an item picks it,
#     Press postpones, collapses and expands the sidebar, and ends the program ("Close
#     application"). The focus ring of a
#     few controls (RINGS) shows: the control's area focused by Tab differs from the same
#     control focused through AT-SPI, which draws no ring. The rings again in the dark
#     theme (stored themeMode 2) for two sections.
#  break: {"interval_minutes": 1, "break_duration": 60, "themeMode": 2}: the break window
#     comes; nothing in it holds the focus (a stray key skips nothing); the audit finds
#     nothing; a screen reader reads the headline, the instruction, the countdown as
#     "N seconds remaining", the two buttons and the note, all on the primary display (the
#     second shows only the background); Tab walks "Postpone 5 min", "Skip" and round, with
#     rings; Press on "Skip" ends the break: the window goes, preferences.json has
#     skipped=1.
# Screenshots of the focus rings: $LUMIVO_E2E_ARTIFACTS/a11y-ring-{settings,break}-*.png.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
here="$(dirname "$self")"

scenario=""
if [[ ${1:-} == --scenario ]]; then scenario=${2:?}; shift 2; fi
program=${1:?usage: app_accessibility_test.sh [--scenario settings|break] <path of lumivo_desktop>}
program=$(readlink -f "$program")

# --- the driver: two desktops side by side ------------------------------------------------
if [[ -z $scenario ]]; then
  # shellcheck source=side_by_side.sh
  source "$here/side_by_side.sh"
  run_side_by_side "$self" "$program" settings break -- --monitors --tray-host --notifications --accessibility \
    --timeout 240
fi

# --- one scenario, inside the desktop session ---------------------------------------------
tools=${LUMIVO_E2E_TOOLS:?run --scenario inside tests/support/desktop_session.sh}
atspi="$tools/atspi.py"
artifacts=${LUMIVO_E2E_ARTIFACTS:-$LUMIVO_SESSION_DIR}
mkdir -p "$artifacts"
for tool in xdotool import convert compare; do
  command -v "$tool" >/dev/null || { echo "app_accessibility_test.sh: $tool is missing" >&2; exit 77; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "app_accessibility_test.sh: python3-gi with Atspi 2.0 is missing" >&2; exit 77; }
[[ $QT_LINUX_ACCESSIBILITY_ALWAYS_ON == 1 ]] 2>/dev/null ||
  { echo "app_accessibility_test.sh: run in a desktop with --accessibility" >&2; exit 2; }
[[ -x $program ]] || { echo "app_accessibility_test.sh: $program is not an executable" >&2; exit 1; }
[[ -f $(dirname "$program")/data/app.so ]] ||
  { echo "app_accessibility_test.sh: $(dirname "$program")/data/app.so is missing: build the app target" >&2; exit 1; }

# shellcheck source=app_lib.sh
source "$here/app_lib.sh"
finish() { step "done"; printf '%d passed, %d failed\n' "$passed" "$failed"; ((failed == 0)); exit; }

a11y() { "$atspi" "$@" 2>>"$LUMIVO_SESSION_DIR/atspi.err"; }
# poll MS EXPECTED COMMAND...: runs COMMAND until it prints EXPECTED, for at most MS ms;
# prints what it printed last.
poll() {
  local deadline=$(($(now_ms) + $1)) expected=$2 value; shift 2
  while :; do
    value=$("$@")
    [[ $value == "$expected" ]] && break
    (($(now_ms) >= deadline)) && break
    sleep 0.1
  done
  printf '%s\n' "$value"
}
key() { xdotool key "$@"; }
# Away from the window, so that no hover effect shows.
xdotool mousemove 5 5

# [role] "name" of a stop of the keyboard.
btn() { printf '[push button] "%s"' "$1"; }
box() { printf '[check box] "%s"' "$1"; }
combo() { printf '[combo box] "%s"' "$1"; }
SIDEBAR=("$(btn "Collapse sidebar")" "$(btn Timer)" "$(btn Routine)" "$(btn Behavior)"
  "$(btn System)" "$(btn "Close application")")
# Each section: its sidebar destination, then its controls in reading order (|-separated).
SECTIONS=(
  "Timer|$(box "Break timer")|$(btn "Postpone 5 min")"
  "Routine|$(combo "Break Interval")|$(combo "Break Duration")|$(combo "Postpone Duration")|$(combo "Maximum Consecutive Skips")|$(box "Warning Notifications")|$(box "Play sound on break start")|$(box "Play sound on break end")"
  "Behavior|$(box "Strict Mode")|$(box "Natural Breaks")"
  "System|$(box "Launch at login")|$(box "Open window at launch")|$(box "Tray countdown")|$(btn "Check for updates")"
)
# What a screen reader reads in each section beside its controls (a pattern, or nothing):
# the timer's status and the statistics, the notice about closing the window.
READS=(
  '\[label\] "Next break in [0-9]+:[0-9]{2}".*\[label\] "Your break count at a glance".*\[label\] "Done: 0"'
  '' ''
  '\[label\] "Closing the window keeps Lumivo running in the tray\.'
)
# Stops where the focus ring is photographed, once per theme: a sidebar destination, a
# switch, a text button, a choice list, a switch row, and the break screen's buttons.
RINGS=("$(btn Routine)" "$(box "Break timer")" "$(btn "Postpone 5 min")"
  "$(combo "Break Interval")" "$(box "Warning Notifications")" "$(btn Skip)")
declare -A ringed=()
theme=light

name_of() { sed 's/^\[[^]]*\] "\(.*\)"$/\1/' <<<"$1"; }

# --- focus rings ----------------------------------------------------------------------------
# The ring is for the keyboard: a control focused by Tab shows it, the same control focused
# otherwise (SetFocus through AT-SPI) does not, and looks the same in every other way. The
# control's area, with a margin for the ring, is photographed both ways; the ring is visible
# when more than RING_PIXELS pixels differ by more than 8 % (a 2-pixel ring round even the
# smallest control here has several hundred).
RING_PIXELS=150
grab() { # X Y W H FILE
  import -window root -crop "$3x$4+$1+$2" +repage "$5" 2>>"$LUMIVO_SESSION_DIR/import.err"
}
ring_photo() { # STOP BEFORE [KEY]: KEY (default Tab) moves the focus from BEFORE to STOP
  local key=${3:-Tab} name found x y w h area file plain="$LUMIVO_SESSION_DIR/plain.png" differ
  name=$(name_of "$1")
  # (An action is carried out before its answer comes.)
  a11y action "$name" SetFocus >/dev/null
  found=$(a11y find "$name" | tail -n1)
  read -r x y w h <<<"$found"
  [[ $x =~ ^[0-9]+$ ]] || { fail "$theme: the focus ring on $1: where it is" "got [$found]"; return; }
  area=($((x - 8)) $((y - 8)) $((w + 16)) $((h + 16)))
  file="$artifacts/a11y-ring-$scenario-$(tr 'A-Z ' 'a-z-' <<<"$name")${3:+-$key}-$theme.png"
  grab "${area[@]}" "$plain"
  a11y action "$(name_of "$2")" SetFocus >/dev/null
  [[ $(a11y keys "$key") == "$1" ]] || { fail "$theme: $key from $2 moves the focus to $1"; return; }
  sleep 0.2
  grab "${area[@]}" "$file"
  differ=$(compare -metric AE -fuzz 8% "$file" "$plain" null: 2>&1)
  differ=${differ%% *}
  if [[ $differ =~ ^[0-9]+$ ]] && ((differ > RING_PIXELS)); then
    pass "$theme: $key shows a focus ring on $1 ($differ pixels; $(basename "$file"))"
  else
    fail "$theme: $key shows a focus ring on $1" "$differ pixels differ from the control focused without a key; $file"
  fi
}

# tab_walk DESCRIPTION FIRST STOPS...: with the focus on FIRST (or nowhere), Tab visits STOPS
# in order and comes round to FIRST; Shift+Tab then goes back to the last stop. The controls
# that say they take the focus are exactly FIRST and STOPS. Then the rings.
tab_walk() {
  local what=$1 first=$2; shift 2
  local stops=("$@") keys=() i
  for i in "${stops[@]}" "$first"; do keys+=(Tab); done
  expect_eq "$what: Tab walks the controls in reading order and comes round" \
    "$(printf '%s\n' "${stops[@]}" "$first")" "$(a11y keys "${keys[@]}")"
  expect_eq "$what: Shift+Tab goes back to the last" "${stops[-1]}" "$(a11y keys shift+Tab)"
  # (Qt Quick says every text takes the focus; none is in the Tab chain, as in every desktop
  # toolkit: a screen reader reads texts without moving the keyboard focus.)
  expect_eq "$what: every control that says it takes the focus is one Tab visits" \
    "$(printf '%s\n' "$first" "${stops[@]}" | sort)" "$(a11y focusable | grep -v '^\[label\]' | sort)"
  rings "$first" "${stops[@]}"
}
# rings STOPS...: the rings of those of STOPS (a cycle of Tab) in RINGS that are not yet
# photographed in this theme.
rings() {
  local cycle=("$@") i r
  for i in "${!cycle[@]}"; do
    for r in "${RINGS[@]}"; do
      if [[ $r == "${cycle[$i]}" && -z ${ringed["$theme $r"]:-} ]]; then
        ringed["$theme $r"]=1
        ring_photo "$r" "${cycle[$((i - 1))]}"
      fi
    done
  done
}

# select_section LABEL: the action Press on its sidebar destination; it becomes selected.
select_section() {
  a11y action "$1" Press --role "push button"
  if [[ $(poll 2000 yes section_selected "$1") == yes ]]; then
    pass "Press on the sidebar's \"$1\" selects it"
  else
    fail "Press on the sidebar's \"$1\" selects it" "states: $(a11y states "$1" --role "push button")"
    a11y click "$1" --role "push button" # so that the rest can go on
    poll 2000 yes section_selected "$1" >/dev/null
  fi
}
section_selected() {
  [[ ,$(a11y states "$1" --role "push button"), == *,selected,* ]] && echo yes || echo no
}
audit() { # DESCRIPTION
  local faults
  if faults=$(a11y audit); then pass "$1: the audit finds nothing"; else fail "$1: the audit finds nothing" "${faults//$'\n'/ | }"; fi
}
focus_on() { # STOP NAME: SetFocus through AT-SPI, as a screen reader moves its focus
  a11y action "$2" SetFocus >/dev/null
  expect_eq "SetFocus puts the focus on $1" "$1" "$(poll 2000 "$1" a11y focused)"
}
value() { a11y value "$@"; }
# The window is mapped and its frame is in the tree.
wait_frame() { a11y wait "$1" --role frame --timeout 15; }

# =============================================================================================
if [[ $scenario == settings ]]; then
  step "the window for an additional display"
  start_app secondary --lumivo-secondary-break
  if wait_frame "Lumivo Break"; then
    pass "\"--lumivo-secondary-break\" shows a frame named \"Lumivo Break\""
    audit "the additional display's window"
  else
    fail "\"--lumivo-secondary-break\" shows a frame named \"Lumivo Break\"" "$(a11y dump)"
  fi
  kill -TERM "$app_pid" 2>/dev/null
  wait_exit 3000 "$app_pid"

  settings_pass() { # THEME SECTION-INDEXES...
    theme=$1; shift
    local i entry label stops
    for i in "$@"; do
      entry=${SECTIONS[$i]}
      label=${entry%%|*}
      IFS='|' read -r -a stops <<<"${entry#*|}"
      step "$theme: $label"
      select_section "$label"
      a11y wait "$(name_of "${stops[0]}")" >/dev/null
      if [[ $theme == light ]]; then
        audit "$label"
        [[ -n ${READS[$i]} ]] &&
          expect_match "$label: a screen reader reads its texts" "${READS[$i]}" "$(a11y read)"
        focus_on "${SIDEBAR[0]}" "Collapse sidebar"
        tab_walk "$label" "${SIDEBAR[0]}" "${SIDEBAR[@]:1}" "${stops[@]}"
      else
        rings "${SIDEBAR[@]}" "${stops[@]}"
      fi
    done
  }

  step "light: start"
  start_app app --settings
  wait_frame "Lumivo Desktop" >/dev/null || { fail "the settings window's frame is in the tree" "$(a11y dump)"; finish; }
  pass "the settings window's frame \"Lumivo Desktop\" is in the tree"
  settings_pass light 0 1 2 3

  # --- the keyboard -------------------------------------------------------------------------
  step "keys: a switch"
  select_section Routine
  focus_on "$(box "Warning Notifications")" "Warning Notifications"
  before=$(value "Warning Notifications")
  key space
  expect_eq "Space flips the switch" "$([[ $before == checked ]] && echo unchecked || echo checked)" \
    "$(poll 2000 "$([[ $before == checked ]] && echo unchecked || echo checked)" value "Warning Notifications")"
  expect_eq "... and preferences.json follows" "$([[ $before == checked ]] && echo false || echo true)" \
    "$(wait_json "$prefs" show_warning_notification "$([[ $before == checked ]] && echo false || echo true)" 2000)"

  step "keys: a choice list"
  focus_on "$(combo "Break Interval")" "Break Interval"
  expect_eq "the choice list's value is its current item" "20 minutes" "$(value "Break Interval")"
  key Return
  if a11y wait "20 minutes" --role "list item" >/dev/null; then
    pass "Enter opens the list: its items are in the tree"
    expect_eq "... in a list named after the field" '[list] "Break Interval"' "$(a11y read --role list)"
    expect_eq "Down moves to the next item, and the screen reader is told" '[list item] "25 minutes"' \
      "$(a11y keys Down)"
    key Return
    expect_eq "Enter picks it: the field's value" "25 minutes" "$(poll 2000 "25 minutes" value "Break Interval")"
    # (The message shows for 2 s.)
    if a11y wait "Changes Saved" --role alert --timeout 2 >/dev/null; then
      pass "... and the message bar shows as an alert named \"Changes Saved\""
    else
      fail "... and the message bar shows as an alert named \"Changes Saved\"" "$(a11y read --role alert)"
    fi
    expect_eq "... and preferences.json" 25 "$(wait_json "$prefs" interval_minutes 25 2000)"
    expect_eq "... and the focus is back on the field" "$(combo "Break Interval")" "$(poll 2000 "$(combo "Break Interval")" a11y focused)"
  else
    fail "Enter opens the list: its items are in the tree" "$(a11y dump | tail -n 20)"
  fi
  key space
  if a11y wait "20 minutes" --role "list item" >/dev/null; then
    pass "Space opens the list"
    key Down Escape
    a11y wait-gone "20 minutes" --role "list item" >/dev/null && pass "Escape closes it" || fail "Escape closes it"
    expect_eq "... without a change" "25 minutes" "$(value "Break Interval")"
  else
    fail "Space opens the list"
  fi

  step "keys: the pause sheet"
  select_section Timer
  focus_on "$(box "Break timer")" "Break timer"
  key space
  if a11y wait "Pause Break Timer For" --role dialog >/dev/null; then
    pass "Space on the timer switch opens a dialog named \"Pause Break Timer For\""
    expect_eq "... with the focus on its first row" "$(btn "15 min")" "$(poll 2000 "$(btn "15 min")" a11y focused)"
    expect_eq "Down moves to the next row, Tab too" "$(btn "30 min")|$(btn 1h)" "$(a11y keys Down Tab | paste -sd'|')"
    audit "the pause sheet"
    key Escape
    a11y wait-gone "Pause Break Timer For" --role dialog >/dev/null &&
      pass "Escape closes the sheet" || fail "Escape closes the sheet"
    expect_eq "... the focus goes back to the switch" "$(box "Break timer")" "$(poll 2000 "$(box "Break timer")" a11y focused)"
    expect_eq "... which stays on" checked "$(value "Break timer")"
    expect_eq "... and the timer runs" true "$(json_get "$prefs" timer_active)"
  else
    fail "Space on the timer switch opens a dialog named \"Pause Break Timer For\"" "$(a11y read | tail -n 12)"
  fi

  step "keys: the sidebar and a button"
  ring_photo "$(btn Routine)" "$(btn Timer)" Down
  key space
  expect_eq "Space selects the destination" yes "$(poll 2000 yes section_selected Routine)"
  select_section System
  focus_on "$(btn "Check for updates")" "Check for updates"
  key Return
  if a11y wait "Updates are not configured for this build." --role alert >/dev/null; then
    pass "Enter presses the button: the alert carries its message"
  else
    fail "Enter presses the button: the alert carries its message" "$(a11y read --role alert)"
  fi

  # --- AT-SPI actions -----------------------------------------------------------------------
  step "actions"
  select_section Behavior
  before=$(value "Natural Breaks")
  a11y action "Natural Breaks" Toggle
  expect_eq "Toggle flips a switch" "$([[ $before == checked ]] && echo unchecked || echo checked)" \
    "$(poll 2000 "$([[ $before == checked ]] && echo unchecked || echo checked)" value "Natural Breaks")"
  expect_eq "... and preferences.json follows" "$([[ $before == checked ]] && echo false || echo true)" \
    "$(wait_json "$prefs" desktop_natural_breaks_enabled "$([[ $before == checked ]] && echo false || echo true)" 2000)"
  select_section Routine
  a11y action "Break Duration" Press
  if a11y wait "45 seconds" --role "list item" >/dev/null; then
    pass "Press on a choice list opens it"
    a11y action "45 seconds" Press --role "list item"
    expect_eq "Press on an item picks it" "45 seconds" "$(poll 2000 "45 seconds" value "Break Duration")"
    expect_eq "... and the list closes" 0 "$(a11y wait-gone "45 seconds" --role "list item"; echo $?)"
  else
    fail "Press on a choice list opens it" "$(a11y dump | tail -n 12)"
  fi
  select_section Timer
  before=$(json_get "$prefs" desktop_next_break_at)
  a11y action "Postpone 5 min" Press
  after=$(wait_json_change "$prefs" desktop_next_break_at "$before" 2000)
  expect_eq "Press on \"Postpone 5 min\" moves the next break 5 minutes out" 300000 \
    "$( [[ $before =~ ^[0-9]+$ && $after =~ ^[0-9]+$ ]] && echo $((after - before)) || echo "$before -> $after")"
  a11y action "Collapse sidebar" Press
  if a11y wait "Expand sidebar" --role "push button" >/dev/null; then
    pass "Press on \"Collapse sidebar\" collapses it"
    a11y action "Expand sidebar" Press
    a11y wait "Collapse sidebar" --role "push button" >/dev/null &&
      pass "... and on \"Expand sidebar\" expands it" || fail "... and on \"Expand sidebar\" expands it"
  else
    fail "Press on \"Collapse sidebar\" collapses it"
  fi
  a11y action "Close application" Press --role "push button"
  wait_exit 3000 "$app_pid"
  expect_eq "Press on \"Close application\" ends the program with 0" 0 "$exit_rc"
  [[ $exit_rc == running ]] && { kill -TERM "$app_pid"; wait_exit 3000 "$app_pid"; }

  # --- the dark theme -----------------------------------------------------------------------
  step "dark: start"
  /usr/bin/python3 - "$prefs" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1])); d["themeMode"] = 2
json.dump(d, open(sys.argv[1], "w"), indent=4)
EOF
  start_app app-dark --settings
  wait_frame "Lumivo Desktop" >/dev/null || { fail "the dark settings window's frame is in the tree"; finish; }
  settings_pass dark 0 1
  finish
fi

# =============================================================================================
if [[ $scenario == break ]]; then
  theme=dark
  mkdir -p "$(dirname "$prefs")"
  echo '{"interval_minutes": 1, "break_duration": 60, "themeMode": 2}' >"$prefs"
  nudge() { xdotool mousemove 7 7 mousemove 5 5; }
  step "start"
  start_app app
  # The program holds its countdown after 60 s without input: some now and then.
  for _ in $(seq 1 16); do
    nudge
    a11y wait Skip --role "push button" --timeout 5 >/dev/null && break
  done
  if ! a11y wait Skip --role "push button" --timeout 1 >/dev/null; then
    fail "the break screen's \"Skip\" is in the tree" "$(a11y dump | head -n 20)"
    finish
  fi
  pass "the break screen's \"Skip\" is in the tree"
  step "the break screen"
  expect_eq "nothing holds the focus: a stray key skips nothing" "" "$(a11y focused)"
  audit "the break screen"
  read=$(a11y read)
  expect_match "a screen reader reads the headline, the instruction, the countdown, the buttons and the note" \
    $'\\[heading\\] "Give your eyes a moment"\n\\[label\\] "Look at something about 20 feet away and let your eyes relax."\n\\[label\\] "[0-9]+ seconds remaining"\n\\[push button\\] "Postpone 5 min"\n\\[push button\\] "Skip"\n\\[label\\] "0 of 2 consecutive skips or postponements used"' \
    "$read"
  # Every element but the window itself lies on the primary display (DP-1, 1920x1080 at 0,0).
  outside=$(a11y dump | awk '/^  \[frame\]/ || !/showing/ { next } match($0, /@-?[0-9]+,-?[0-9]+ [0-9]+x[0-9]+$/) {
      split(substr($0, RSTART + 1), p, /[, x]/)
      if (p[1] < 0 || p[2] < 0 || p[1] + p[3] > 1920 || p[2] + p[4] > 1080) print }' | grep -v "^\[application\]")
  expect_eq "everything a screen reader finds is on the primary display; the second shows only the background" "" "$outside"
  tab_walk "the break screen" "$(btn Skip)" "$(btn "Postpone 5 min")"
  step "skip"
  a11y action Skip Press
  if a11y wait-gone Skip --role "push button" --timeout 3; then
    pass "Press on \"Skip\" ends the break"
  else
    fail "Press on \"Skip\" ends the break" "still there"
  fi
  expect_eq "preferences.json: skipped=1" 1 "$(wait_json "$prefs" skipped 1 3000)"
  expect_eq "preferences.json: no breaks counted" missing "$(json_get "$prefs" breaks)"
  finish
fi

echo "app_accessibility_test.sh: unknown scenario $scenario" >&2
exit 2
