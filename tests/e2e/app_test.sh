#!/usr/bin/env bash
# The real program in a throwaway desktop; run inside tests/support/desktop_session.sh:
#
#   tests/support/desktop_session.sh --monitors --tray-host --notifications -- tests/e2e/app_test.sh <path of lumivo_desktop>
#
# The program is started as a user would start it (its module data/app.so beside
# it) and driven only from outside: its StatusNotifierItem and dbusmenu over the
# session bus (tools/tray.py), its X window (xwininfo, xdotool, app_wm_close.py),
# second launches, and the files it writes under $XDG_CONFIG_HOME.
#
#  1. first start: the tray item registers; no window is mapped; the menu is
#     "Next break in 19:5x" (disabled), separator, "Open Lumivo", "Postpone next
#     break by 5 min", separator, "Close application"; the tooltip is
#     "Lumivo Desktop · 19:5x"; "Postpone next break by 5 min" moves it to 24:5x
#     and stores postponed=1 in preferences.json; the tooltip counts down one
#     second at a time; the XDG autostart entry was written (Exec= the program's
#     absolute path);
#  2. a left click on the icon maps the window titled "Lumivo Desktop" (screenshot
#     in $LUMIVO_E2E_ARTIFACTS); a close request hides it; "Open Lumivo" maps it
#     again;
#  3. a second launch exits 0 within 2 s and maps the hidden window; a second
#     launch with --lumivo-autostart exits 0 and maps nothing;
#  4. "Close application": exit code 0 within 2 s, the item leaves the watcher;
#  5. a restart leaves the autostart entry alone (same inode and mtime) and
#     starts a fresh cycle;
#  6. a copy of the program without data/app.so exits 1 with one line on stderr.
set -uo pipefail

program=${1:?usage: app_test.sh <path of lumivo_desktop>}
program=$(readlink -f "$program")
tools=${LUMIVO_E2E_TOOLS:?run this inside tests/support/desktop_session.sh}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
artifacts=${LUMIVO_E2E_ARTIFACTS:-$LUMIVO_SESSION_DIR}
mkdir -p "$artifacts"
for tool in xdotool xwininfo import identify gdbus; do
  command -v "$tool" >/dev/null || { echo "app_test.sh: $tool is missing" >&2; exit 77; }
done
[[ -x $program ]] || { echo "app_test.sh: $program is not an executable" >&2; exit 1; }
[[ -f $(dirname "$program")/data/app.so ]] ||
  { echo "app_test.sh: $(dirname "$program")/data/app.so is missing: build the app target" >&2; exit 1; }

# shellcheck source=app_lib.sh
source "$here/app_lib.sh"
extra_cleanup() { [[ -n ${nomodule_dir:-} ]] && rm -rf "$nomodule_dir"; }

# No input reaches this X server during the test, so its idle clock starts from
# here: far from the 60 s after which the program holds its countdown.
xdotool mousemove 7 7 mousemove 5 5   # two moves: a move to where the pointer already is is no input

# --- 1. first start ------------------------------------------------------------
step "first start"
expect_eq "no autostart entry before the first start" missing "$(file_identity "$autostart")"
expect_eq "no tray item before the first start" "" "$("$tray" items 2>/dev/null)"
t0=$(now_ms)
start_app app1
item=$("$tray" wait-item --timeout 10)
t_item=$(($(now_ms) - t0))
if [[ $item != ?*/StatusNotifierItem ]]; then
  fail "the tray item registered" "got [$item]; stderr: $(head -c 2000 "$LUMIVO_SESSION_DIR/app1.err")"
  printf '%d passed, %d failed\n' "$passed" "$failed"
  exit 1
fi
pass "the tray item registered after ${t_item} ms: $item"
expect_eq "exactly one item is listed" "$item" "$("$tray" items)"
expect_eq "the item's title" "lumivo_desktop" "$("$tray" title)"

menu=$("$tray" menu | cut -f2-)
expect_match "menu: the countdown line (disabled), separator, Open Lumivo, Postpone, separator, Close application" \
  $'^Next break in (20:00|19:5[0-9])\tdisabled\n-\tseparator\nOpen Lumivo\tenabled\nPostpone next break by 5 min\tenabled\n-\tseparator\nClose application\tenabled$' \
  "$menu"

expect_match "tooltip reads \"Lumivo Desktop · 19:5x\"" "^${TITLE} ${DOT} (20:00|19:5[0-9])\$" "$("$tray" tooltip)"
# --- postpone, while the countdown still reads 19:5x -------------------------------
step "postpone"
before=$(json_get "$prefs" desktop_next_break_at)
expect_eq "nothing postponed yet" missing "$(json_get "$prefs" postponed)"
"$tray" click "Postpone next break by 5 min" >/dev/null
if "$tray" wait-tooltip "${TITLE} ${DOT} 24:" --prefix --timeout 3 >/dev/null; then
  expect_match "the tooltip moves to 24:5x" "^${TITLE} ${DOT} 24:5[0-9]\$" "$("$tray" tooltip)"
else
  fail "the tooltip moves to 24:5x" "tooltip: $("$tray" tooltip)"
fi
expect_match "the menu line reads \"Postponed break in 24:5x\"" \
  $'^Postponed break in 24:5[0-9]\tdisabled$' "$("$tray" menu | cut -f2- | head -n1)"
expect_eq "preferences.json: postponed=1" 1 "$(wait_json "$prefs" postponed 1 2000)"
after=$(wait_json_change "$prefs" desktop_next_break_at "$before" 2000)
if [[ $before =~ ^[0-9]+$ && $after =~ ^[0-9]+$ ]] && ((after - before == 300000)); then
  pass "the stored deadline moved by exactly 5 min"
else
  fail "the stored deadline moved by exactly 5 min" "before [$before] after [$after]"
fi

# --- the countdown ticks ----------------------------------------------------------
step "countdown ticks"
# One long-lived watcher polls the tooltip every 0.1 s for 4 s: every change must
# be a step down, and they must come a second apart.
ticks=$("$here/app_tray_watch.py" tooltips --seconds 4)
ones=0 others=0 bad="" prev=""
while IFS=$'\t' read -r ms tip; do
  if [[ ! $tip =~ ^${TITLE}\ ${DOT}\ ([0-9]+:[0-9]{2})$ ]]; then bad="unexpected tooltip [$tip]"; break; fi
  cur=$(countdown_seconds "${BASH_REMATCH[1]}")
  if [[ -n $prev ]]; then
    if ((prev - cur == 1)); then ones=$((ones + 1)); else others=$((others + 1)); fi
    ((cur >= prev)) && bad="the countdown went from $prev s to $cur s"
  fi
  prev=$cur
done <<<"$ticks"
# A heavily loaded machine may deliver one tick late (a 2 s step); more is a bug.
if [[ -z $bad ]] && ((ones >= 3 && others <= 1)); then
  pass "the tooltip counts down one second at a time ($ones one-second steps in 4 s)"
else
  fail "the tooltip counts down one second at a time" "${bad:-$ones one-second steps, $others others}; seen: ${ticks//$'\n'/ | }"
fi

expect_eq "no settings window is mapped at a normal start" "" "$(mapped_settings_windows)"
# In the tray the program has no window at all: it is made when first shown.
expect_eq "no window titled \"$TITLE\" exists before one is shown" "" "$(settings_windows)"

if [[ -f $autostart ]]; then
  pass "the first start wrote $autostart"
  expect_eq "the autostart entry's Exec is the program's absolute path" "Exec=$program" \
    "$(grep '^Exec=' "$autostart")"
  expect_eq "the autostart entry's Name" "Name=$TITLE" "$(grep '^Name=' "$autostart")"
  expect_eq "the autostart entry is an application entry" "Type=Application" "$(grep '^Type=' "$autostart")"
else
  fail "the first start wrote $autostart" "$(ls -la "$XDG_CONFIG_HOME" "$XDG_CONFIG_HOME/autostart" 2>&1)"
fi
autostart_identity=$(file_identity "$autostart")

# --- 2. the settings window from the tray ----------------------------------------
step "settings window from the tray"
"$tray" activate 10 10
if win=$(wait_mapped 5000); then
  pass "a left click on the icon maps the window \"$TITLE\" ($win)"
  geometry=$(xwininfo -id "$win" | awk '/Width:/ { w = $NF } /Height:/ { h = $NF } END { print w "x" h }')
  expect_eq "the settings window is 920x760" "920x760" "$geometry"
  # Mapped is not yet painted: retake the screenshot for up to 4 s until the
  # window shows more than a flat background.
  shot="$artifacts/app-settings-window.png" colours="" shot_deadline=$(($(now_ms) + 4000))
  while :; do
    sleep 0.3
    if import -window "$win" "$shot" 2>"$LUMIVO_SESSION_DIR/import.err"; then
      colours=$(identify -format '%k' "$shot" 2>/dev/null)
      [[ $colours =~ ^[0-9]+$ ]] && ((colours >= 8)) && break
    fi
    (($(now_ms) >= shot_deadline)) && break
  done
  if [[ $colours =~ ^[0-9]+$ ]] && ((colours >= 8)); then
    pass "the settings window is painted ($colours colours; $shot)"
  else
    fail "the settings window is painted" "screenshot $shot has [$colours] colours; $(head -c 300 "$LUMIVO_SESSION_DIR/import.err")"
  fi
  close_window "a close request hides the window to the tray" "$win"
  expect_eq "the tray item stays after the window is hidden" "$item" "$("$tray" items)"
else
  fail "a left click on the icon maps the window \"$TITLE\"" "windows: $(settings_windows | tr '\n' ' ')"
fi

"$tray" click "Open Lumivo" >/dev/null
if win=$(wait_mapped 5000); then
  pass "\"Open Lumivo\" maps the window \"$TITLE\""
  close_window "a close request hides it again" "$win"
else
  fail "\"Open Lumivo\" maps the window \"$TITLE\""
fi

# --- 3. second launches --------------------------------------------------------
step "second launches"
expect_eq "the window is hidden before the second launch" "" "$(mapped_settings_windows)"
t0=$(now_ms)
timeout 10 "$program" >"$LUMIVO_SESSION_DIR/second.out" 2>"$LUMIVO_SESSION_DIR/second.err"
rc=$? elapsed=$(($(now_ms) - t0))
expect_eq "a second launch exits 0" 0 "$rc"
if ((elapsed <= 2000)); then pass "a second launch exits within 2 s (${elapsed} ms)"; else fail "a second launch exits within 2 s" "took ${elapsed} ms"; fi
if win=$(wait_mapped 3000); then
  pass "the second launch makes the running program show its settings window"
  close_window "a close request hides it" "$win"
else
  fail "the second launch makes the running program show its settings window"
fi
if kill -0 "$app_pid" 2>/dev/null; then pass "the first instance still runs"; else fail "the first instance still runs"; fi

prefs_before=$(sha256sum <"$prefs" 2>&1) autostart_before=$(file_identity "$autostart")
t0=$(now_ms)
timeout 10 "$program" --lumivo-autostart >"$LUMIVO_SESSION_DIR/second-autostart.out" 2>"$LUMIVO_SESSION_DIR/second-autostart.err"
rc=$? elapsed=$(($(now_ms) - t0))
expect_eq "a second launch with --lumivo-autostart exits 0" 0 "$rc"
if ((elapsed <= 2000)); then pass "... within 2 s (${elapsed} ms)"; else fail "... within 2 s" "took ${elapsed} ms"; fi
sleep 1.5
if [[ -z $(mapped_settings_windows) ]]; then
  pass "a second launch with --lumivo-autostart maps nothing (looked again 1.5 s later)"
else
  fail "a second launch with --lumivo-autostart maps nothing" "a \"$TITLE\" window is mapped"
fi
expect_eq "... and the single tray item is unchanged" "$item" "$("$tray" items)"
expect_eq "... nor preferences.json" "$prefs_before" "$(sha256sum <"$prefs" 2>&1)"
expect_eq "... nor the autostart entry" "$autostart_before" "$(file_identity "$autostart")"

# --- 4. close application ------------------------------------------------------------
step "close application"
"$tray" click "Close application" >/dev/null
wait_exit 2000 "$app_pid"
expect_eq "\"Close application\" ends the process with 0 within 2 s" 0 "$exit_rc"
if "$tray" wait-gone --timeout 3 >/dev/null; then pass "the item left the watcher"; else fail "the item left the watcher" "$("$tray" items)"; fi
expect_eq "the watcher lists no item" "" "$("$tray" items)"
expect_eq "the item's bus name ${item%%/*} has left the bus" "(false,)" \
  "$(gdbus call --session --timeout 5 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner "${item%%/*}" 2>&1)"

# --- 5. restart ------------------------------------------------------------------------
step "restart"
settings_window_id=""
if [[ $exit_rc != running ]]; then
  start_app app2
  if "$tray" wait-item --timeout 10 >/dev/null; then
    pass "a restart registers the item again"
    expect_match "the restart begins a fresh 20 min cycle" "^${TITLE} ${DOT} (20:00|19:5[0-9])\$" "$("$tray" tooltip)"
    expect_eq "the restart keeps postponed=1" 1 "$(json_get "$prefs" postponed)"
    expect_eq "the restart does not rewrite the autostart entry (device:inode, mtime, size)" \
      "$autostart_identity" "$(file_identity "$autostart")"
    "$tray" click "Close application" >/dev/null
    wait_exit 2000 "$app_pid"
    expect_eq "the restarted program closes with 0 within 2 s" 0 "$exit_rc"
    "$tray" wait-gone --timeout 3 >/dev/null
  else
    fail "a restart registers the item again" "$(head -c 2000 "$LUMIVO_SESSION_DIR/app2.err")"
  fi
fi

# --- 6. missing module ------------------------------------------------------------------
step "missing module"
# With no instance running, so that the copy is a first instance.
nomodule_dir=$(mktemp -d "${TMPDIR:-/tmp}/lumivo-nomodule.XXXXXX")
cp "$program" "$nomodule_dir/lumivo_desktop"
t0=$(now_ms)
timeout 10 "$nomodule_dir/lumivo_desktop" >"$LUMIVO_SESSION_DIR/nomodule.out" 2>"$LUMIVO_SESSION_DIR/nomodule.err"
rc=$?
expect_eq "without data/app.so the program exits 1" 1 "$rc"
expect_eq "... with exactly one line on stderr" 1 "$(wc -l <"$LUMIVO_SESSION_DIR/nomodule.err")"
printf '      stderr: %s\n' "$(head -c 300 "$LUMIVO_SESSION_DIR/nomodule.err")"
expect_match "... that names the missing module" "app\.so" "$(cat "$LUMIVO_SESSION_DIR/nomodule.err")"
expect_eq "... and nothing on stdout" "" "$(cat "$LUMIVO_SESSION_DIR/nomodule.out")"
expect_eq "... and no tray item" "" "$("$tray" items)"

step "done"
printf '%d passed, %d failed\n' "$passed" "$failed"
((failed == 0))
