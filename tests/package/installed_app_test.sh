#!/usr/bin/env bash
# The program installed by the Debian package (/usr/bin/lumivo-desktop), in a throwaway
# desktop; run by package_install_test.sh inside
#
#   tests/support/desktop_session.sh --monitors --tray-host --notifications --accessibility -- \
#     tests/package/installed_app_test.sh <repository>
#
#  1. an earlier install's autostart entry and preferences are there (not a first start);
#     the program started as the menu starts it, by its command on PATH;
#  2. its tray item registers, named after the program;
#  3. the earlier install's autostart entry now starts this program by its name, and a
#     session that starts it (gio launch) reaches the running program (which shows its
#     window); so does the installed desktop entry;
#  4. a left click on the icon maps the settings window: painted (screenshot
#     package-settings-window.png in $LUMIVO_E2E_ARTIFACTS), its X11 class the desktop
#     entry's StartupWMClass;
#  5. "Check for updates" says that the system's package manager updates this copy;
#  6. "Launch at login" off removes the entry, on writes it again by the program's name;
#  7. "Close application" ends it with 0.
set -uo pipefail
repo=${1:?usage: installed_app_test.sh <repository>}
program=/usr/bin/lumivo-desktop
tools=${LUMIVO_E2E_TOOLS:?run this inside tests/support/desktop_session.sh}
here="$repo/tests/e2e"
atspi="$tools/atspi.py"
artifacts=${LUMIVO_E2E_ARTIFACTS:-$LUMIVO_SESSION_DIR}
mkdir -p "$artifacts"
for tool in xdotool xwininfo xprop import identify gio; do
  command -v "$tool" >/dev/null || { echo "installed_app_test.sh: $tool is missing" >&2; exit 77; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "installed_app_test.sh: python3-gi lacks Atspi (gir1.2-atspi-2.0)" >&2; exit 77; }
[[ -n ${QT_LINUX_ACCESSIBILITY_ALWAYS_ON:-} ]] ||
  { echo "installed_app_test.sh: run the session with --accessibility" >&2; exit 2; }
[[ -x $program ]] || { echo "installed_app_test.sh: $program is not installed" >&2; exit 1; }

# shellcheck source=SCRIPTDIR/../e2e/app_lib.sh
source "$here/app_lib.sh"
finish() { step "done"; printf '%d passed, %d failed\n' "$passed" "$failed"; ((failed == 0)); exit; }
A11Y_WAIT=20
click() { "$atspi" --role "$2" --timeout "$A11Y_WAIT" click "$1" 2>>"$LUMIVO_SESSION_DIR/atspi.err"; }
a11y_value() { "$atspi" --timeout "$A11Y_WAIT" value "$1" 2>>"$LUMIVO_SESSION_DIR/atspi.err"; }
wait_file() { # present|gone MS
  local deadline=$(($(now_ms) + $2))
  while :; do
    if [[ $1 == present ]]; then [[ -f $autostart ]] && return 0; else [[ -e $autostart ]] || return 0; fi
    (($(now_ms) >= deadline)) && return 1
    sleep 0.1
  done
}
xdotool mousemove 7 7 mousemove 5 5

# --- 1. what an earlier install left ------------------------------------------------------
step "an earlier install's files"
mkdir -p "$(dirname "$prefs")" "$(dirname "$autostart")"
echo '{"interval_minutes": 20}' >"$prefs"
printf '[Desktop Entry]\nType=Application\nName=Lumivo Desktop\nExec=/home/user/Apps/lumivo-desktop-0.0.9/lumivo_desktop\nX-GNOME-Autostart-enabled=true\nNoDisplay=false\n' >"$autostart"
expect_eq "the command is on PATH" "$program" "$(command -v lumivo-desktop)"

# --- 2. the tray item -----------------------------------------------------------------------
step "start"
program=lumivo-desktop
start_app installed
item=$("$tray" wait-item --timeout 15)
if [[ $item != ?*/StatusNotifierItem ]]; then
  fail "the tray item registered" "got [$item]; stderr: $(head -c 2000 "$LUMIVO_SESSION_DIR/installed.err")"
  finish
fi
pass "the tray item registered: $item"
expect_eq "the item is named after the program, not the link it was started by" lumivo_desktop "$("$tray" title)"

# --- 3. the autostart entry --------------------------------------------------------------------
step "autostart entry"
expect_eq "the earlier install's entry now starts the installed program by its name" "Exec=lumivo-desktop" "$(grep '^Exec=' "$autostart")"
expect_eq "the window is not shown at start" "" "$(mapped_settings_windows)"
# As a session starts it at login: the running program then shows its window.
launch_reaches_program() { # DESCRIPTION DESKTOP-FILE
  if ! gio launch "$2" >"$LUMIVO_SESSION_DIR/gio.out" 2>&1; then
    fail "$1" "gio launch: $(cat "$LUMIVO_SESSION_DIR/gio.out")"
  elif win=$(wait_mapped 5000); then
    pass "$1"
    close_window "... a close request hides the window again" "$win"
  else
    fail "$1" "no window mapped; $(cat "$LUMIVO_SESSION_DIR/gio.out")"
  fi
}
launch_reaches_program "the autostart entry, started as a session starts it, runs the installed program" "$autostart"
launch_reaches_program "so does the installed desktop entry" "/usr/share/applications/org.quorvane.LumivoDesktop.desktop"
if kill -0 "$app_pid" 2>/dev/null; then pass "one program runs: the first instance"; else fail "the first instance still runs"; fi

# --- 4. the settings window ---------------------------------------------------------------------
step "settings window"
"$tray" activate 10 10
if win=$(wait_mapped 5000); then
  pass "a left click on the icon maps the settings window ($win)"
  shot="$artifacts/package-settings-window.png" colours="" deadline=$(($(now_ms) + 4000))
  while :; do
    sleep 0.3
    import -window "$win" "$shot" 2>>"$LUMIVO_SESSION_DIR/import.err" &&
      colours=$(identify -format '%k' "$shot" 2>/dev/null)
    [[ $colours =~ ^[0-9]+$ ]] && ((colours >= 8)) && break
    (($(now_ms) >= deadline)) && break
  done
  if [[ $colours =~ ^[0-9]+$ ]] && ((colours >= 8)); then pass "the window is painted ($colours colours; $shot)"; else fail "the window is painted" "[$colours] colours"; fi
  wm_class=$(xprop -id "$win" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
  expect_eq "its X11 class is the desktop entry's StartupWMClass" \
    "$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/org.quorvane.LumivoDesktop.desktop)" "$wm_class"
else
  fail "a left click on the icon maps the settings window" "windows: $(settings_windows | tr '\n' ' ')"
  finish
fi

# --- 5. updates -----------------------------------------------------------------------------------
step "check for updates"
click System "push button" || fail "a click on \"System\""
click "Check for updates" "push button" || fail "a click on \"Check for updates\""
message="This copy of Lumivo Desktop is updated by the system's package manager."
if "$atspi" --role alert --timeout "$A11Y_WAIT" wait "$message" >/dev/null 2>>"$LUMIVO_SESSION_DIR/atspi.err"; then
  pass "\"Check for updates\" says: $message"
else
  fail "\"Check for updates\" says that the package manager updates it" "$("$atspi" read 2>&1 | grep -iE 'alert|update' | head -n 5)"
fi

# --- 6. launch at login ---------------------------------------------------------------------------
step "launch at login"
expect_eq "\"Launch at login\" is on" checked "$(a11y_value "Launch at login")"
click "Launch at login" "check box" || fail "a click on \"Launch at login\""
if wait_file gone 5000; then pass "off: the autostart entry is gone"; else fail "off: the autostart entry is gone"; fi
click "Launch at login" "check box" || fail "a click on \"Launch at login\""
if wait_file present 5000; then
  sleep 0.2
  pass "on: the autostart entry is written"
  expect_eq "... starting the installed program by its name" "Exec=lumivo-desktop" "$(grep '^Exec=' "$autostart")"
else
  fail "on: the autostart entry is written"
fi
close_window "a close request hides the window" "$win"

# --- 7. close -------------------------------------------------------------------------------------
step "close application"
"$tray" click "Close application" >/dev/null
wait_exit 3000 "$app_pid"
expect_eq "\"Close application\" ends the installed program with 0" 0 "$exit_rc"

finish
