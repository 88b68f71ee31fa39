#!/usr/bin/env bash
# The real program with a preferences folder it cannot write (a read-only disk): it must run
# as usual from memory, say why its settings cannot be saved, leave the file alone, and save
# again once the folder can be written. Run inside tests/support/desktop_session.sh:
#
#   tests/support/desktop_session.sh --monitors --tray-host --notifications --accessibility -- \
#     tests/e2e/app_readonly_prefs_test.sh <path of lumivo_desktop>
#
# The folder $XDG_CONFIG_HOME/lumivo-desktop holds {"interval_minutes": 1, "break_duration":
# 10} and is bind-mounted read-only over itself in the program's own mount namespace
# (`unshare -m`; CI runs as root, which a mode bit would not stop). The test itself sees the
# folder as it is, and later lifts the mount inside the program's namespace (nsenter).
#
#  1. the tray item registers; its tooltip's second line is "Settings cannot be saved:
#     Cannot create a temporary file in <folder>: Read-only file system";
#  2. "Open Lumivo" maps the window; the System section shows the same text, named for
#     screen readers (screenshot in $LUMIVO_E2E_ARTIFACTS/app-readonly-system.png); a close
#     request hides it;
#  3. the break comes about 60 s after the start and ends by itself 10 s later;
#  4. preferences.json is byte for byte what it was and the folder holds nothing else; the
#     reason was logged once, however many writes failed;
#  5. the mount is lifted: the next write ("Postpone next break by 5 min") saves the whole
#     state, the break counted meanwhile with it; the tooltip is one line again, and one
#     line on stderr says the preferences are saved again.
set -uo pipefail

program=${1:?usage: app_readonly_prefs_test.sh <path of lumivo_desktop>}
program=$(readlink -f "$program")
tools=${LUMIVO_E2E_TOOLS:?run this inside tests/support/desktop_session.sh}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
artifacts=${LUMIVO_E2E_ARTIFACTS:-$LUMIVO_SESSION_DIR}
mkdir -p "$artifacts"
for tool in xdotool xwininfo import unshare nsenter mount; do
  command -v "$tool" >/dev/null || { echo "app_readonly_prefs_test.sh: $tool is missing" >&2; exit 77; }
done
[[ -x $program && -f $(dirname "$program")/data/app.so ]] ||
  { echo "app_readonly_prefs_test.sh: $program or its data/app.so is missing" >&2; exit 1; }
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "app_readonly_prefs_test.sh: python3-gi lacks Atspi (gir1.2-atspi-2.0)" >&2; exit 77; }

# shellcheck source=app_lib.sh
source "$here/app_lib.sh"
atspi="$tools/atspi.py"
a11y() { "$atspi" "$@" 2>>"$LUMIVO_SESSION_DIR/atspi.err"; }

folder=$(dirname "$prefs")
mkdir -p "$folder"
echo '{"interval_minutes": 1, "break_duration": 10}' >"$prefs"
cp "$prefs" "$LUMIVO_SESSION_DIR/preferences.before"
# A read-only bind mount needs a mount namespace of our own (root, or user namespaces).
unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1"' sh "$folder" \
  2>"$LUMIVO_SESSION_DIR/unshare.err" ||
  { echo "app_readonly_prefs_test.sh: no read-only bind mount here: $(cat "$LUMIVO_SESSION_DIR/unshare.err")" >&2; exit 77; }

# The program in its own mount namespace, where the folder is read-only; `unshare` and `sh`
# exec, so $app_pid is the program's.
start_readonly_app() { # LOGNAME
  unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' \
    sh "$folder" "$program" >"$LUMIVO_SESSION_DIR/$1.out" 2>"$LUMIVO_SESSION_DIR/$1.err" &
  app_pid=$!
  started+=("$app_pid")
}
# Pointer input now and then: the program holds its countdown after 60 s without any, and
# the break is 60 s away.
nudge() { xdotool mousemove 7 7 mousemove 5 5; }
REASON="Cannot create a temporary file in $folder: Read-only file system"
PROBLEM="Settings cannot be saved: $REASON"

# --- 1. start -----------------------------------------------------------------------------
nudge
step "start with a read-only preferences folder"
t0=$(now_ms)
start_readonly_app app
if ! "$tray" wait-item --timeout 10 >/dev/null; then
  fail "the tray item registers" "stderr: $(head -c 2000 "$LUMIVO_SESSION_DIR/app.err")"
  printf '%d passed, %d failed\n' "$passed" "$failed"
  exit 1
fi
pass "the tray item registers"
tooltip=$("$tray" tooltip)
expect_match "the tooltip's first line counts down" "^${TITLE} ${DOT} (1:00|0:[0-5][0-9])\$" \
  "$(sed -n 1p <<<"$tooltip")"
expect_eq "its second line says why settings cannot be saved" "$PROBLEM" "$(sed -n 2p <<<"$tooltip")"

# --- 2. the System section ---------------------------------------------------------------
step "the System section"
"$tray" click "Open Lumivo" >/dev/null
if window=$(wait_mapped 10000); then pass "Open Lumivo maps the window"
else fail "Open Lumivo maps the window" "$(head -c 2000 "$LUMIVO_SESSION_DIR/app.err")"; fi
a11y --timeout 10 wait "System" >/dev/null
a11y --role "push button" action "System" Press >/dev/null
if a11y --timeout 5 wait "$PROBLEM" >/dev/null; then
  pass "the System section says why, named for screen readers"
else
  fail "the System section says why, named for screen readers" \
    "$(a11y read | grep -i -e 'cannot' -e 'idle' | head -5)"
fi
sleep 0.5
[[ -n ${window:-} ]] && import -window "$window" "$artifacts/app-readonly-system.png" 2>/dev/null
[[ -n ${window:-} ]] && close_window "a close request hides the window" "$window"

# --- 3. a break, from memory ------------------------------------------------------------
step "the break"
deadline=$((t0 + 80000))
mapped=""
while (($(now_ms) < deadline)); do
  if [[ -n $(mapped_settings_windows) ]]; then mapped=$(now_ms); break; fi
  nudge
  sleep 0.2
done
if [[ -n $mapped ]]; then
  within_ms=$((mapped - t0))
  if ((within_ms >= 55000 && within_ms <= 75000)); then pass "the break comes on time ($within_ms ms after the start)"
  else fail "the break comes on time" "after $within_ms ms, expected about 60000"; fi
  if wait_unmapped 25000; then pass "the break ends by itself ($(($(now_ms) - mapped)) ms)"
  else fail "the break ends by itself" "still mapped 25 s later"; fi
else
  fail "the break comes on time" "no window 80 s after the start; $(head -c 2000 "$LUMIVO_SESSION_DIR/app.err")"
fi
sleep 0.5
expect_eq "the menu is back after the break" "Open Lumivo" \
  "$("$tray" menu | cut -f2 | grep -x 'Open Lumivo')"

# --- 4. the file --------------------------------------------------------------------------
step "the file"
if cmp -s "$LUMIVO_SESSION_DIR/preferences.before" "$prefs"; then pass "preferences.json is byte for byte unchanged"
else fail "preferences.json is byte for byte unchanged" "now: $(head -c 500 "$prefs")"; fi
expect_eq "the folder holds nothing else" "preferences.json" "$(ls -A "$folder")"
expect_eq "the reason was logged once" 1 "$(grep -c "Cannot save preferences: $REASON" "$LUMIVO_SESSION_DIR/app.err")"
expect_eq "nothing else about saving was logged" 1 "$(grep -c "Cannot save preferences" "$LUMIVO_SESSION_DIR/app.err")"

# --- 5. the folder can be written again -----------------------------------------------
step "the folder can be written again"
if nsenter -t "$app_pid" -m umount "$folder" 2>"$LUMIVO_SESSION_DIR/nsenter.err"; then
  pass "the mount is lifted in the program's namespace"
else
  fail "the mount is lifted in the program's namespace" "$(cat "$LUMIVO_SESSION_DIR/nsenter.err")"
fi
"$tray" click "Postpone next break by 5 min" >/dev/null
expect_eq "the next write saves the postponement" 1 "$(wait_json "$prefs" postponed 1 5000)"
expect_eq "... with the break counted meanwhile" 1 "$(json_get "$prefs" breaks)"
expect_eq "... and the settings it read" 1 "$(json_get "$prefs" interval_minutes)"
tooltip=$("$tray" tooltip)
expect_eq "the tooltip is one line again" 1 "$(wc -l <<<"$tooltip")"
expect_eq "one line says the preferences are saved again" 1 \
  "$(grep -c "Preferences are saved again" "$LUMIVO_SESSION_DIR/app.err")"

"$tray" click "Close application" >/dev/null
if wait_exit 10000 "$app_pid"; then expect_eq "Close application ends the program" 0 "$exit_rc"
else fail "Close application ends the program" "still running 10 s later"; fi

step "done"
printf '%d passed, %d failed\n' "$passed" "$failed"
((failed == 0))
