#!/usr/bin/env bash
# The command-line verbs against the real program in a throwaway desktop; run inside
# tests/support/desktop_session.sh:
#
#   tests/support/desktop_session.sh --monitors --tray-host --notifications -- tests/e2e/app_control_test.sh <path of lumivo_desktop>
#
# Each verb is the program itself started again with a verb; it talks to the running one
# over the session bus (org.quorvane.LumivoDesktop) and ends. Checked from outside: exit
# codes, standard output and error, preferences.json, the tray tooltip, the break window.
#
#  1. no instance: `status` exits 3 saying so, `pause 30m` exits 3, and neither leaves a
#     process, a tray item or the bus name behind; usage errors (unknown verb, bad
#     durations, extra arguments) exit 2 with the usage on stderr, also with no instance;
#  2. started: `status --json` is one JSON line, running, about 20 min to the next break;
#     hostile arguments (huge, negative, overflowing, non-ASCII) exit 2 and change nothing,
#     nor does a pause over a week asked over the bus (error InvalidArgs);
#     `status --follow --json` runs beside the rest and prints a line at each change;
#  3. `pause 30m`: exit 0, `status` says paused until a time 30 min on, timer_active is
#     false; `resume`: running again;
#     `settings`: exit 0, the settings window maps (and is closed again);
#  4. `break-now`: the break window maps over both monitors (3200 px wide) and `status`
#     says break; `skip` ends it: unmapped, skipped=1; `skip` again is refused (exit 1,
#     "No break is in progress." on stderr), changing nothing;
#     `postpone`: exit 0, postponed=1, the next break 5 min later; a second `postpone` is
#     at the limit of consecutive skips and postponements: exit 1 with the reason, nothing
#     moved or counted;
#  5. the follower printed exactly one line per change (start, paused, running, break,
#     running, postponed) and nothing while nothing changed;
#  6. `quit`: exit 0, the program ends with 0, the follower ends with 3;
#  7. strict mode: `break-now`, then `skip` and `postpone` are refused with exit 1 and the
#     reason on stderr, the break stays mapped, nothing is counted;
#  8. no verb ever started a second program.
set -uo pipefail

program=${1:?usage: app_control_test.sh <path of lumivo_desktop>}
program=$(readlink -f "$program")
tools=${LUMIVO_E2E_TOOLS:?run this inside tests/support/desktop_session.sh}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in xdotool xwininfo gdbus jq; do
  command -v "$tool" >/dev/null || { echo "app_control_test.sh: $tool is missing" >&2; exit 77; }
done
[[ -f $(dirname "$program")/data/app.so ]] ||
  { echo "app_control_test.sh: $(dirname "$program")/data/app.so is missing: build the app target" >&2; exit 1; }

# shellcheck source=app_lib.sh
source "$here/app_lib.sh"
extra_cleanup() { [[ -n ${follow_pid:-} ]] && kill "$follow_pid" 2>/dev/null; return 0; }
xdotool mousemove 7 7 mousemove 5 5

NAME=org.quorvane.LumivoDesktop
out="$LUMIVO_SESSION_DIR/verb.out" err="$LUMIVO_SESSION_DIR/verb.err"
# verb ARGS...: runs the program with a verb (at most 10 s); rc, stdout and stderr in
# $rc, $out and $err.
verb() {
  timeout 10 "$program" "$@" >"$out" 2>"$err"
  rc=$?
}
has_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$NAME" 2>/dev/null
}
wait_name() { # MS
  local deadline=$(($(now_ms) + $1))
  until [[ $(has_name) == "(true,)" ]]; do
    (($(now_ms) >= deadline)) && return 1
    sleep 0.1
  done
}
# How many of this program's processes run in this desktop (on its session bus; other
# desktops on the machine may run theirs), but the follower (the program with a verb).
programs() {
  local pid count=0
  for pid in $(pgrep -x "$(basename "$program" | cut -c1-15)"); do
    [[ $pid == "${follow_pid:-}" ]] && continue
    [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$program" ]] || continue
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null |
      grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" && count=$((count + 1))
  done
  echo "$count"
}
follow_lines() { wc -l <"$LUMIVO_SESSION_DIR/follow.out"; }
wait_follow_lines() { # N MS
  local deadline=$(($(now_ms) + $2))
  until (($(follow_lines) >= $1)); do
    (($(now_ms) >= deadline)) && return 1
    sleep 0.05
  done
}
window_width() { xwininfo -id "$1" 2>/dev/null | sed -n 's/^  Width: //p'; }

# --- 1. no instance --------------------------------------------------------------
step "no instance"
verb status
expect_eq "status without an instance exits 3" 3 "$rc"
expect_eq "... and says so" "Lumivo Desktop is not running" "$(cat "$out")"
verb status --json
expect_eq "status --json without an instance exits 3" 3 "$rc"
expect_eq "... with a JSON line" '"not running"' "$(jq -c .state <"$out")"
verb pause 30m
expect_eq "pause without an instance exits 3" 3 "$rc"
expect_match "... saying so on stderr" "not running" "$(cat "$err")"
for v in resume break-now postpone skip settings quit; do
  verb "$v"
  expect_eq "$v without an instance exits 3" 3 "$rc"
done
expect_eq "no verb left a program running" 0 "$(programs)"
expect_eq "... nor the bus name" "(false,)" "$(has_name)"
expect_eq "... nor a tray item" "" "$("$tray" items 2>/dev/null)"

step "usage errors"
while IFS='|' read -r description args; do
  # shellcheck disable=SC2086
  verb $args
  expect_eq "$description exits 2" 2 "$rc"
  expect_match "... with the usage on stderr" "Usage: lumivo-desktop" "$(cat "$err")"
  expect_eq "... and nothing on stdout" "" "$(cat "$out")"
done <<'CASES'
an unknown verb|paws
a bad unit|pause 5x
a negative duration|pause -5m
a duration over a week|pause 8d
an overflowing duration|pause 99999999999999999999999m
an argument to skip|skip now
an unknown status option|status --yaml
CASES
verb pause "٥m"
expect_eq "a non-ASCII digit exits 2" 2 "$rc"
verb --help
expect_eq "--help exits 0" 0 "$rc"
expect_match "... with the usage on stdout" "break-now" "$(cat "$out")"

# --- 2. started ----------------------------------------------------------------------
step "start"
start_app app1
if ! wait_name 15000; then
  fail "the program owns $NAME" "stderr: $(head -c 2000 "$LUMIVO_SESSION_DIR/app1.err")"
  printf '%d passed, %d failed\n' "$passed" "$failed"
  exit 1
fi
pass "the program owns $NAME"
"$tray" wait-item --timeout 10 >/dev/null
verb status --json
expect_eq "status --json exits 0" 0 "$rc"
expect_eq "... one line" 1 "$(wc -l <"$out")"
expect_eq "... state running" '"running"' "$(jq -c .state <"$out")"
expect_match "... about 20 min to the next break" '^(1[12][0-9][0-9]|1200)$' "$(jq -r .secondsToNextBreak <"$out")"
expect_eq "... no hold" null "$(jq -c .holdReason <"$out")"
verb status
expect_match "plain status says when the next break is" "^Running: next break at [0-9]{2}:[0-9]{2} \(in (19|20)m\)$" "$(cat "$out")"

# Hostile arguments against the running program: each a usage error that reaches nothing.
prefs_before=$(file_identity "$prefs")
next_before=$(json_get "$prefs" desktop_next_break_at)
for args in "pause 99999999999999999999m" "pause -1" "pause 0" "pause 4294967296s" \
  "pause 1h1h" "pause $(printf '9%.0s' {1..5000})" "pause ５m" "pause 5m," "skip --force"; do
  # shellcheck disable=SC2086
  verb $args
  [[ $rc == 2 ]] || fail "hostile arguments [${args:0:40}] exit 2" "got $rc: $(head -c 300 "$err")"
done
pass "hostile arguments exit 2"
verb status --json
expect_eq "... and the program still runs as before" '"running"' "$(jq -c .state <"$out")"
expect_eq "... its preferences untouched" "$prefs_before" "$(file_identity "$prefs")"
expect_eq "... its next break where it was" "$next_before" "$(json_get "$prefs" desktop_next_break_at)"
gdbus call --session --dest "$NAME" --object-path /org/quorvane/LumivoDesktop \
  --method org.quorvane.LumivoDesktop.Control.Pause 4294967295 >"$out" 2>"$err"
expect_match "a pause too long over the bus is refused by name" "Error.InvalidArgs" "$(cat "$err")"
expect_eq "... changing nothing" "$prefs_before" "$(file_identity "$prefs")"

"$program" status --follow --json >"$LUMIVO_SESSION_DIR/follow.out" 2>"$LUMIVO_SESSION_DIR/follow.err" &
follow_pid=$!
started+=("$follow_pid")
wait_follow_lines 1 5000
expect_eq "the follower prints the state at once" '"running"' "$(tail -n1 "$LUMIVO_SESSION_DIR/follow.out" | jq -c .state)"

# --- 3. pause and resume --------------------------------------------------------------
step "pause and resume"
verb pause 30m
expect_eq "pause 30m exits 0" 0 "$rc"
expect_eq "timer_active is stored false" false "$(wait_json "$prefs" timer_active false 3000)"
verb status
expect_match "status says paused until a time" "^Paused until [0-9]{2}:[0-9]{2}$" "$(cat "$out")"
verb status --json
expect_eq "status --json says paused" '"paused"' "$(jq -c .state <"$out")"
pause_left=$(($(jq -r .pauseEnd <"$out") - $(date +%s)))
expect_match "... ending in about 30 min" '^(17[89][0-9]|1800)$' "$pause_left"
wait_follow_lines 2 3000
expect_eq "the follower printed the pause" '"paused"' "$(tail -n1 "$LUMIVO_SESSION_DIR/follow.out" | jq -c .state)"
expect_match "the tray shows no countdown while paused" "^${TITLE}( ${DOT} [^0-9].*)?\$" "$("$tray" tooltip)"
verb resume
expect_eq "resume exits 0" 0 "$rc"
verb status --json
expect_eq "status says running again" '"running"' "$(jq -c .state <"$out")"
expect_eq "timer_active is stored true" true "$(wait_json "$prefs" timer_active true 3000)"
wait_follow_lines 3 3000

step "settings"
verb settings
expect_eq "settings exits 0" 0 "$rc"
if id=$(wait_mapped 10000); then
  pass "the settings window maps"
  close_window "a close request hides it again" "$id"
else
  fail "the settings window maps" "no window titled \"$TITLE\" is viewable"
fi

# --- 4. a break now, skipped ------------------------------------------------------------
step "break-now and skip"
verb break-now
expect_eq "break-now exits 0" 0 "$rc"
if id=$(wait_mapped 10000); then
  pass "the break window maps"
  expect_eq "... over both monitors" 3200 "$(window_width "$id")"
else
  fail "the break window maps" "no window titled \"$TITLE\" is viewable"
fi
verb status --json
expect_eq "status says break" '"break"' "$(jq -c .state <"$out")"
wait_follow_lines 4 3000
verb break-now
expect_eq "break-now during a break is refused" 1 "$rc"
expect_eq "... saying why" "lumivo-desktop: A break is in progress." "$(cat "$err")"
verb skip
expect_eq "skip exits 0" 0 "$rc"
if wait_unmapped 5000; then pass "the break window goes"; else fail "the break window goes"; fi
expect_eq "skipped=1 is stored" 1 "$(wait_json "$prefs" skipped 1 3000)"
verb skip
expect_eq "skip without a break is refused" 1 "$rc"
expect_eq "... with the reason on stderr" "lumivo-desktop: No break is in progress." "$(cat "$err")"
expect_eq "... and counts nothing" 1 "$(json_get "$prefs" skipped)"
wait_follow_lines 5 3000

step "postpone and the limit"
verb status --json
next_before=$(jq -r .nextBreak <"$out")
verb postpone
expect_eq "postpone exits 0" 0 "$rc"
expect_eq "postponed=1 is stored" 1 "$(wait_json "$prefs" postponed 1 3000)"
verb status --json
expect_eq "... the next break 5 min later" 300 "$(($(jq -r .nextBreak <"$out") - next_before))"
wait_follow_lines 6 3000
expect_eq "consecutiveSkipsOrPostpones=2: the limit" 2 "$(json_get "$prefs" consecutiveSkipsOrPostpones)"
verb postpone
expect_eq "postpone at the limit is refused" 1 "$rc"
expect_eq "... with the reason on stderr" \
  "lumivo-desktop: The limit of consecutive skips and postponements is reached." "$(cat "$err")"
verb status --json
expect_eq "... the next break where it was" 300 "$(($(jq -r .nextBreak <"$out") - next_before))"
expect_eq "... nothing counted" 1 "$(json_get "$prefs" postponed)"

# --- 5. the follower -----------------------------------------------------------------
step "follow"
sleep 2
expect_eq "the follower printed one line per change, none while nothing changed" \
  "running paused running break running running" \
  "$(jq -r .state <"$LUMIVO_SESSION_DIR/follow.out" | paste -sd' ')"

# --- 6. quit ------------------------------------------------------------------------
step "quit"
expect_eq "one program is running" 1 "$(programs)"
verb quit
expect_eq "quit exits 0" 0 "$rc"
wait_exit 5000 "$app_pid"
expect_eq "the program ends with 0" 0 "$exit_rc"
wait_exit 5000 "$follow_pid"
expect_eq "the follower ends with 3 when the program goes" 3 "$exit_rc"
follow_pid=""
verb status
expect_eq "status afterwards exits 3" 3 "$rc"

# --- 7. strict mode --------------------------------------------------------------------
step "strict mode"
/usr/bin/python3 - "$prefs" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["strict_mode"] = True
json.dump(d, open(sys.argv[1], "w"))
PY
start_app app2
wait_name 15000 || fail "the program owns $NAME again"
verb postpone
expect_eq "postpone in strict mode is refused" 1 "$rc"
expect_match "... with the reason on stderr" "Strict mode is on" "$(cat "$err")"
postponed_before=$(json_get "$prefs" postponed)
verb break-now
expect_eq "break-now exits 0 in strict mode" 0 "$rc"
wait_mapped 10000 >/dev/null || fail "the strict break window maps"
for v in skip postpone; do
  verb "$v"
  expect_eq "$v of a strict break is refused" 1 "$rc"
  expect_eq "... with the reason on stderr" \
    "lumivo-desktop: Strict mode is on: breaks cannot be skipped or postponed." "$(cat "$err")"
done
verb status --json
expect_eq "the strict break goes on" '"break"' "$(jq -c .state <"$out")"
expect_eq "... still mapped" 1 "$(mapped_settings_windows | wc -l)"
expect_eq "... nothing more counted as skipped" 1 "$(json_get "$prefs" skipped)"
expect_eq "... nor postponed" "$postponed_before" "$(json_get "$prefs" postponed)"

# --- 8. one program ---------------------------------------------------------------
step "one program"
expect_eq "no verb started a second program" 1 "$(programs)"
verb quit
expect_eq "quit during a break exits 0" 0 "$rc"
wait_exit 5000 "$app_pid"
expect_eq "the program ends with 0" 0 "$exit_rc"

printf '%d passed, %d failed\n' "$passed" "$failed"
((failed == 0))
