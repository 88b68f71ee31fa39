#!/usr/bin/env bash
# The real program holds its countdown while nobody uses the desktop; run inside
# tests/support/desktop_session.sh (it takes about 70 s of real time):
#
#   tests/support/desktop_session.sh --monitors --tray-host --notifications -- tests/e2e/app_idle_test.sh <path of lumivo_desktop>
#
# The X server's own idle clock (its SYNC idle alarms) is the input: the test
# moves the pointer once with xdotool, starts the program and then sends no input.
#
#  1. after 60 s without input (and not before) the tooltip becomes
#     "Lumivo Desktop · Paused", the first menu line "Break timer paused" and the
#     postpone entry is disabled; the stored deadline does not move while held;
#  2. `xdotool mousemove` brings the countdown back within a few seconds;
#  3. the deadline is moved later by the time the countdown was held: in
#     preferences.json (desktop_next_break_at) and in the tooltip's countdown.
set -uo pipefail

program=${1:?usage: app_idle_test.sh <path of lumivo_desktop>}
program=$(readlink -f "$program")
tools=${LUMIVO_E2E_TOOLS:?run this inside tests/support/desktop_session.sh}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "app_idle_test.sh: $tool is missing" >&2; exit 77; }
done
[[ -x $program && -f $(dirname "$program")/data/app.so ]] ||
  { echo "app_idle_test.sh: $program or its data/app.so is missing" >&2; exit 1; }

# shellcheck source=app_lib.sh
source "$here/app_lib.sh"
watch="$here/app_tray_watch.py"
AWAY_S=60      # no input for this long holds the countdown
HOLD_S=4       # how long the test keeps it held before moving the pointer

# Prints "<seconds>" from a tooltip "Lumivo Desktop · m:ss", or nothing.
tooltip_seconds() {
  [[ $1 =~ ^${TITLE}\ ${DOT}\ ([0-9]+:[0-9]{2})$ ]] && countdown_seconds "${BASH_REMATCH[1]}"
}
ms_to_s() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# --- start, with fresh input ---------------------------------------------------------
step "start"
t_input=$(now_ms)          # the idle clock restarts no earlier than this
xdotool mousemove 7 7 mousemove 5 5   # two moves: a move to where the pointer already is is no input
start_app idle
if ! "$tray" wait-item --timeout 10 >/dev/null; then
  fail "the tray item registered" "$(head -c 2000 "$LUMIVO_SESSION_DIR/idle.err")"
  printf '%d passed, %d failed\n' "$passed" "$failed"
  exit 1
fi
pass "the tray item registered"
tip_a=$("$tray" tooltip) t_a=$(now_ms)
expect_match "the countdown runs" "^${TITLE} ${DOT} (20:00|19:[0-9]{2})\$" "$tip_a"
expect_match "the menu shows the next break" $'^Next break in (20:00|19:[0-9]{2})\tdisabled$' \
  "$("$tray" menu | cut -f2- | head -n1)"
deadline_0=$(json_get "$prefs" desktop_next_break_at)
expect_match "preferences.json holds the deadline" '^[0-9]+$' "$deadline_0"

# --- held after 60 s without input ------------------------------------------------------
step "waiting for ${AWAY_S} s without input"
budget_s=$(((t_input + (AWAY_S + 10) * 1000 - $(now_ms)) / 1000))
seen=$("$watch" until "${TITLE} ${DOT} Paused" --epoch --seconds "$budget_s")
if [[ $(tail -n1 <<<"$seen") == *$'\t'"${TITLE} ${DOT} Paused" ]]; then
  t_pause=$(tail -n1 <<<"$seen" | cut -f1)
  after_ms=$((t_pause - t_input))
  pass "the tooltip became \"${TITLE} ${DOT} Paused\" ($(ms_to_s "$after_ms") s after the last input)"
  if ((after_ms >= AWAY_S * 1000 - 100)); then
    pass "... not before ${AWAY_S} s without input"
  else
    fail "... not before ${AWAY_S} s without input" "after $(ms_to_s "$after_ms") s"
  fi
  # The idle alarm's push (else the 2 s activity poll) + 1 s tooltip refresh + the
  # watcher's 0.1 s, and some slack.
  if ((after_ms <= (AWAY_S + 5) * 1000)); then
    pass "... within 5 s of the ${AWAY_S} s"
  else
    fail "... within 5 s of the ${AWAY_S} s" "after $(ms_to_s "$after_ms") s"
  fi
else
  fail "the tooltip became \"${TITLE} ${DOT} Paused\" within $((AWAY_S + 10)) s of the last input" \
    "seen: ${seen//$'\n'/ | }"
  printf '%d passed, %d failed\n' "$passed" "$failed"
  exit 1
fi
menu=$("$tray" menu | cut -f2-)
expect_eq "the menu line reads \"Break timer paused\" (disabled)" $'Break timer paused\tdisabled' \
  "$(head -n1 <<<"$menu")"
expect_eq "the postpone entry is disabled while held" $'Postpone next break by 5 min\tdisabled' \
  "$(grep '^Postpone' <<<"$menu")"

# Stay held a few seconds: nothing may move.
held=$("$watch" tooltips --seconds "$HOLD_S")
expect_eq "the tooltip stays \"Paused\" for ${HOLD_S} s" "${TITLE} ${DOT} Paused" "$(cut -f2- <<<"$held" | sort -u)"
expect_eq "the stored deadline is untouched while held" "$deadline_0" "$(json_get "$prefs" desktop_next_break_at)"

# --- input brings it back --------------------------------------------------------------
step "pointer moved"
t_move=$(now_ms)
xdotool mousemove 200 150
# Watch for a countdown again (not "Paused") for at most 6 s.
seen=$("$watch" until "${TITLE} ${DOT} [0-9]+:[0-9]{2}" --regex --epoch --seconds 6)
resumed="" t_b=$(now_ms)
[[ $(tail -n1 <<<"$seen") =~ ^([0-9]+)$'\t'(${TITLE}\ ${DOT}\ [0-9]+:[0-9]{2})$ ]] &&
  t_b=${BASH_REMATCH[1]} resumed=${BASH_REMATCH[2]}
if [[ -n $resumed ]]; then
  pass "the pointer moving brings the countdown back ($(ms_to_s $((t_b - t_move))) s later: $resumed)"
  if ((t_b - t_move <= 4000)); then pass "... within 4 s"; else fail "... within 4 s" "took $(ms_to_s $((t_b - t_move))) s"; fi
else
  fail "the pointer moving brings the countdown back within 6 s" "seen: ${seen//$'\n'/ | }"
fi
expect_match "the menu line is the next break again" $'^Next break in [0-9]+:[0-9]{2}\tdisabled$' \
  "$("$tray" menu | cut -f2- | head -n1)"

# --- the deadline moved by the time held --------------------------------------------------
step "deadline"
deadline_1=$(wait_json_change "$prefs" desktop_next_break_at "$deadline_0" 2000)
if [[ $deadline_0 =~ ^[0-9]+$ && $deadline_1 =~ ^[0-9]+$ ]]; then
  moved=$((deadline_1 - deadline_0))
  # The program held from before the watcher saw "Paused" (its tooltip refreshes
  # once a second) until after the pointer moved, and resumed before the watcher
  # saw the countdown again.
  low=$((t_move - t_pause)) high=$((t_b - t_pause + 1500))
  if ((moved >= low - 200 && moved <= high)); then
    pass "the stored deadline moved later by the held time: $(ms_to_s $moved) s (expected $(ms_to_s $low)..$(ms_to_s $high) s)"
  else
    fail "the stored deadline moved later by the held time" \
      "moved $(ms_to_s $moved) s; expected $(ms_to_s $low)..$(ms_to_s $high) s"
  fi
  # The countdown agrees: what it shows now is what it showed at the start, less
  # the time that ran, plus the time held.
  secs_a=$(tooltip_seconds "$tip_a") secs_b=$(tooltip_seconds "$("$tray" tooltip)")
  t_b=$(now_ms)
  if [[ -n $secs_a && -n $secs_b ]]; then
    expected=$(((secs_a * 1000 - (t_b - t_a) + moved) / 1000))
    if ((secs_b >= expected - 2 && secs_b <= expected + 2)); then
      pass "the countdown shows the later deadline: ${secs_b} s left (expected ${expected} s ± 2)"
    else
      fail "the countdown shows the later deadline" "${secs_b} s left; expected ${expected} s ± 2 (start ${secs_a} s, $(ms_to_s $((t_b - t_a))) s ago)"
    fi
  else
    fail "the countdown shows the later deadline" "tooltips [$tip_a] and [$("$tray" tooltip)]"
  fi
else
  fail "the stored deadline moved later by the held time" "before [$deadline_0] after [$deadline_1]"
fi

"$tray" click "Close application" >/dev/null
wait_exit 3000 "$app_pid"
expect_eq "\"Close application\" ends the program with 0" 0 "$exit_rc"

step "done"
printf '%d passed, %d failed\n' "$passed" "$failed"
((failed == 0))
