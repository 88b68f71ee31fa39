#!/usr/bin/env bash
# The whole Windows program (the deployed folder: lumivo_desktop.exe with Qt, the module and
# its QML) under Wine on a real X server: a Wine virtual desktop with its taskbar, whose
# notification area shows the program's icon, in a desktop session of its own. Driven from
# outside as a user would: real pointer clicks (xdotool) on the icon and on its menu's items,
# whose places lumivo_win_probe.exe reads from Wine; the prefix's registry and files read
# back. A table of cases in one Wine prefix; each prints "ok <name>" or "FAIL <name>: <why>",
# and the script exits 1 when any failed.
#
#   tests/support/desktop_session.sh --wm openbox -- \
#     tests/windows/wine_app_test.sh <deployed folder> <bin folder of the preset "windows">
#
# Screenshots go to $LUMIVO_E2E_ARTIFACTS (else the session folder).
set -uo pipefail

program=${1:?usage: wine_app_test.sh <deployed folder> <bin folder of the preset "windows">}
tools=${2:?usage: wine_app_test.sh <deployed folder> <bin folder of the preset "windows">}
program=$(cd "$program" && pwd)
tools=$(cd "$tools" && pwd)
shift 2
[ -n "${DISPLAY:-}" ] || { echo "wine_app_test: run it inside tests/support/desktop_session.sh" >&2; exit 1; }
for tool in wine wineboot wineserver winepath xdotool xwininfo import; do
    command -v "$tool" >/dev/null || { echo "wine_app_test: $tool is missing" >&2; exit 1; }
done
for file in "$program/lumivo_desktop.exe" "$program/data/app.so" "$program/Qt6Core.dll" \
    "$program/plugins/platforms/qwindows.dll" "$tools/lumivo_win_probe.exe"; do
    [ -f "$file" ] || { echo "wine_app_test: $file is missing (dev/windows-qt; preset \"windows\")" >&2; exit 1; }
done
artifacts=${LUMIVO_E2E_ARTIFACTS:-${LUMIVO_SESSION_DIR:-$(mktemp -d)}}
mkdir -p "$artifacts"

work=$(mktemp -d "${TMPDIR:-/tmp}/lumivo-wine-app.XXXXXX")
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=d;winemenubuilder.exe=d"

cleanup() {
    local pid
    for pid in $(jobs -p); do kill "$pid" 2>/dev/null; done
    wineserver -k 2>/dev/null
    if [ "${LUMIVO_KEEP_WINE:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

now_ms() { date +%s%3N; }
started=$(now_ms)
wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
# A virtual desktop with the shell: a taskbar and its notification area, which plain Wine
# windows on X lack when the X desktop has no tray of its own.
desktop_width=1280 desktop_height=800
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "${desktop_width}x${desktop_height}" /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops\Default' /v EnableShell /t REG_DWORD /d 1 /f >/dev/null 2>&1
wineserver -k
wineserver -w
wineserver -p
echo "prefix made in $(( ($(now_ms) - started) / 1000 )) s"

appdata=$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')" 2>/dev/null)
prefs=$appdata/lumivo-desktop/preferences.json
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

probe() { wine "$tools/lumivo_win_probe.exe" "$@" 2>/dev/null | tr -d '\r'; }

# Runs the program in the background from its folder: host_pid, host_log.
host_count=0
start_host() {
    host_count=$((host_count + 1))
    host_log=$work/host$host_count.log
    (cd "$program" && exec wine ./lumivo_desktop.exe "$@") >"$host_log" 2>&1 &
    host_pid=$!
}

# Waits (at most $2 seconds) until the command succeeds.
wait_until() { # COMMAND SECONDS
    local deadline=$(( $(now_ms) + $2 * 1000 ))
    until eval "$1"; do
        [ "$(now_ms)" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

# Waits for the host to end (15 s at most, then kills it); its exit code in host_status.
await_host_end() {
    if ! wait_until '! kill -0 "$host_pid" 2>/dev/null' 15; then
        kill "$host_pid" 2>/dev/null
        wait "$host_pid" 2>/dev/null
        host_status=killed
        return 1
    fi
    wait "$host_pid"
    host_status=$?
}

# The Wine desktop's X window: where its coordinates start on the X screen.
desktop_origin() {
    local id
    id=$(xwininfo -root -tree | awk '/"Default - Wine desktop"/ { print $1; exit }')
    [ -n "$id" ] || return 1
    xwininfo -id "$id" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
        END { print x, y }'
}
# Clicks with the pointer at a point of the Wine desktop: click <x> <y> <button>.
click() {
    local origin
    origin=$(desktop_origin) || { echo "no Wine desktop window"; return 1; }
    set -- $(( ${origin% *} + $1 )) $(( ${origin#* } + $2 )) "$3"
    xdotool mousemove "$1" "$2" sleep 0.1 click "$3"
}
# Where the notification area's first icon is drawn: "<x> <y> <w> <h>" of the Wine desktop.
tray_icon() { probe taskbar | awk '$1 == "taskbar" { print $7, $8, $9, $10 }'; }
# Whether an icon is drawn there: the taskbar's plain background has no spread of shades.
icon_drawn() {
    local origin rect spread
    origin=$(desktop_origin) && rect=$(tray_icon) && [ -n "$rect" ] || return 1
    set -- $rect $origin
    spread=$(import -window root -crop "$3x$4+$(( $1 + $5 ))+$(( $2 + $6 ))" +repage \
        -colorspace gray -format '%[fx:standard_deviation]' info: 2>/dev/null)
    awk -v s="${spread:-0}" 'BEGIN { exit !(s > 0.05) }'
}
click_tray_icon() { # BUTTON
    local rect
    rect=$(tray_icon)
    [ -n "$rect" ] || return 1
    set -- $rect "$1"
    click $(( $1 + $3 / 2 )) $(( $2 + $4 / 2 )) "$5"
}
# Opens the icon's menu with a right click and clicks the item whose text is $1.
choose_from_tray_menu() { # TEXT
    local items line
    click_tray_icon 3 || { echo "no tray icon"; return 1; }
    items=$(probe menu-items) || { echo "no menu opened"; return 1; }
    echo "$items" >"$work/menu.txt"
    line=$(echo "$items" | awk -v text="$1" '$1 == "item" { t = $7; for (i = 8; i <= NF; i++) t = t " " $i; if (t == text) { print $3, $4, $5, $6; exit } }')
    [ -n "$line" ] || { echo "no item \"$1\" in: $(echo "$items" | tr '\n' '|')"; return 1; }
    set -- $line
    click $(( $1 + $3 / 2 )) $(( $2 + $4 / 2 )) 1
}
window_field() { probe window | tr ' ' '\n' | grep -x -A1 -- "$1" | tail -n 1; }
window_visible() { [ "$(window_field visible)" = 1 ]; }
shot() { import -window root "$artifacts/$1.png" 2>/dev/null && echo "    screenshot $artifacts/$1.png"; }

failures=0
fail() {
    echo "FAIL $case_name: $*"
    [ -n "${host_log:-}" ] && [ -s "$host_log" ] && tail -n 20 "$host_log" | sed 's/^/    | /'
    failures=$((failures + 1))
    return 1
}

# Ends every program of the prefix (the Wine server with them) between cases.
reset_prefix() {
    [ -n "${host_pid:-}" ] && kill "$host_pid" 2>/dev/null
    wineserver -k 2>/dev/null
    wineserver -w
    wineserver -p
}
# The tray menu (Wine's popup menu, read by keys): "Next break in …" (disabled), a
# separator, "Open Lumivo", "Postpone next break by …", a separator, "Close application".
open_settings_from_tray() {
    click_tray_icon 3 || { echo "no tray icon to click"; return 1; }
    probe menu-keys 0x28 0x28 0x0D >/dev/null || { echo "the icon's menu did not open"; return 1; }
}
# The settings page is drawn: the window's client area is no longer one plain colour.
settings_drawn() {
    local origin rect spread
    origin=$(desktop_origin) && rect=$(window_field rect 4) || return 1
    set -- $(probe window | tr ' ' '\n' | grep -x -A4 rect | tail -n 4) $origin
    spread=$(import -window root -crop "$(( $3 - 40 ))x$(( $4 - 80 ))+$(( $1 + $5 + 20 ))+$(( $2 + $6 + 60 ))" \
        +repage -colorspace gray -format '%[fx:standard_deviation]' info: 2>/dev/null)
    awk -v s="${spread:-0}" 'BEGIN { exit !(s > 0.05) }'
}

# ---- the cases ----

# First start in a fresh prefix: the icon is drawn in the taskbar's notification area, the
# window stays hidden, the preferences are in %APPDATA%, and launch at login is on: the Run
# value names this program. The icon's menu opens with a right click; "Open Lumivo" shows the
# settings window, drawn (the screenshot is kept), the preference file still in %APPDATA%.
case_first_start() {
    local begin run_value
    begin=$(now_ms)
    start_host
    wait_until icon_drawn 90 || { fail "no icon drawn in the notification area after 90 s"; shot first-start-fail; return 1; }
    echo "    icon drawn after $(( $(now_ms) - begin )) ms"
    window_visible && { fail "the window shows on a plain first start"; return; }
    wait_until '[ -s "$prefs" ]' 10 || { fail "no $prefs"; return; }
    grep -q '"timer_active": true' "$prefs" || { fail "the preferences lack the running timer: $(cat "$prefs")"; return; }
    run_value=$(wine reg query "$run_key" /v "Lumivo Desktop" 2>/dev/null | tr -d '\r' | awk '$1 == "Lumivo" { $1 = $2 = $3 = ""; print }')
    case $run_value in
        *lumivo_desktop.exe*) ;;
        *) fail "the Run value \"Lumivo Desktop\" names the program: [$run_value]"; return ;;
    esac
    shot first-start
    begin=$(now_ms)
    open_settings_from_tray || { fail "$(open_settings_from_tray 2>&1)"; return; }
    wait_until window_visible 30 || { fail "\"Open Lumivo\" did not show the window: $(probe window)"; return; }
    wait_until settings_drawn 60 || { fail "the settings page was not drawn in 60 s"; shot settings-fail; return 1; }
    echo "    settings drawn after $(( $(now_ms) - begin )) ms"
    shot settings
    [ "$(window_field topmost)" = 0 ] || fail "the settings window is topmost" || return
    # An edit on the page: the "Timer active" switch (the Timer card's, at the right of its
    # first line) clicked off opens the pause sheet, whose "Turn Off Until I Enable" (its
    # last choice but Cancel) turns the timer off; that is stored in %APPDATA%.
    set -- $(probe window | tr ' ' '\n' | grep -x -A4 rect | tail -n 4)
    click $(( $1 + $3 - 72 )) $(( $2 + 153 )) 1
    sleep 1.5 # the sheet's opening animation: nothing outside the window tells it is done
    shot pause-sheet
    click $(( $1 + $3 / 2 - 150 )) $(( $2 + $4 - 97 )) 1
    wait_until 'grep -q "\"timer_active\": false" "$prefs"' 10 ||
        { fail "the switched-off timer is not stored: $(cat "$prefs")"; shot edit-fail; return 1; }
    shot settings-timer-off
}

# A second launch hands over to the running program: it ends with 0 and the first shows its
# settings window.
case_second_launch() {
    reset_prefix
    start_host
    wait_until icon_drawn 90 || { fail "no icon after 90 s"; return; }
    window_visible && { fail "the window shows before the second launch"; return; }
    local first=$host_pid status
    (cd "$program" && exec wine ./lumivo_desktop.exe) >"$work/second.log" 2>&1
    status=$?
    [ "$status" = 0 ] || fail "the second launch exited with $status" || return
    kill -0 "$first" 2>/dev/null || fail "the first instance ended" || return
    wait_until window_visible 30 || fail "the first instance did not show its settings" || return
}

# Started at login (--lumivo-autostart) the program stays quiet: its icon, no window; the
# quit message ends it with 0.
case_autostart_and_quit() {
    reset_prefix
    start_host --lumivo-autostart
    wait_until icon_drawn 90 || { fail "no icon after 90 s"; return; }
    window_visible && { fail "the window shows when started at login"; return; }
    probe post-quit >/dev/null
    await_host_end || fail "the program did not end on the quit message" || return
    [ "$host_status" = 0 ] || fail "exit code $host_status after the quit message" || return
}

# A short break (one minute's interval, ten seconds long, from the preference file): the
# window comes at the stored deadline over the whole virtual screen, topmost, and goes again
# when the break ends. The pointer moves over the Wine desktop now and then: a fresh Wine
# server has seen no input at all, and a user idle for a minute holds the break.
case_break() {
    reset_prefix
    mkdir -p "$(dirname "$prefs")"
    echo '{"interval_minutes": 1, "break_duration": 10}' >"$prefs"
    start_host
    ( while :; do
          if origin=$(desktop_origin); then
              xdotool mousemove $(( ${origin% *} + 200 )) $(( ${origin#* } + 200 )) \
                  mousemove $(( ${origin% *} + 202 )) $(( ${origin#* } + 202 ))
          fi
          sleep 5
      done ) &
    local nudger=$!
    # shellcheck disable=SC2064
    trap "kill $nudger 2>/dev/null; trap - RETURN" RETURN
    wait_until 'grep -q "\"desktop_next_break_at\"" "$prefs"' 60 ||
        { fail "no stored deadline: $(cat "$prefs")"; return 1; }
    local deadline virtual line shown
    deadline=$(sed -n 's/.*"desktop_next_break_at": *\([0-9]*\).*/\1/p' "$prefs")
    virtual=$(probe screen | awk '{ print $2, $3, $4, $5 }')
    wait_until window_visible $(( (deadline - $(now_ms)) / 1000 + 30 )) ||
        { fail "no break window within 30 s of the deadline: $(probe window)"; shot break-fail; return 1; }
    shown=$(now_ms)
    echo "    break window shown $(( shown - deadline )) ms after the deadline"
    [ "$shown" -ge $(( deadline - 1000 )) ] || fail "the break came $(( deadline - shown )) ms early" || return
    line=$(probe window)
    expect() { [ "$1" = "$2" ] || fail "$3: expected \"$2\", got \"$1\" ($line)"; }
    expect "$(echo "$line" | tr ' ' '\n' | grep -x -A4 rect | tail -n 4 | tr '\n' ' ' | sed 's/ $//')" \
        "$virtual" "the break window covers the virtual screen" || return
    expect "$(window_field topmost)" 1 "the break window is topmost" || return
    shot break
    wait_until '! window_visible' 40 || { fail "the break window stayed after its 10 s"; shot break-fail; return 1; }
    echo "    break over after $(( $(now_ms) - shown )) ms"
}

# "Launch at login" on the System page switched off removes the Run value; on again, it
# writes it again.
run_value_present() { wine reg query "$run_key" /v "Lumivo Desktop" >/dev/null 2>&1; }
case_launch_at_login() {
    reset_prefix
    start_host
    wait_until icon_drawn 90 || { fail "no icon after 90 s"; return 1; }
    wait_until run_value_present 10 || { fail "no Run value after the first start"; return 1; }
    open_settings_from_tray || { fail "$(open_settings_from_tray 2>&1)"; return 1; }
    wait_until window_visible 30 || { fail "\"Open Lumivo\" did not show the window"; return 1; }
    wait_until settings_drawn 60 || { fail "the settings page was not drawn in 60 s"; return 1; }
    # The window's rectangle holds its title bar: "System" is the sidebar's fourth item, the
    # "Launch at login" switch the first row's, at the right of the System page's card.
    set -- $(probe window | tr ' ' '\n' | grep -x -A4 rect | tail -n 4)
    click $(( $1 + 95 )) $(( $2 + 250 )) 1
    sleep 1 # the page's change: nothing outside the window tells it is done
    click $(( $1 + $3 - 66 )) $(( $2 + 163 )) 1
    wait_until '! run_value_present' 10 ||
        { fail "\"Launch at login\" switched off left the Run value"; shot launch-at-login-fail; return 1; }
    shot launch-at-login-off
    click $(( $1 + $3 - 66 )) $(( $2 + 163 )) 1
    wait_until run_value_present 10 ||
        { fail "\"Launch at login\" switched on wrote no Run value"; shot launch-at-login-fail; return 1; }
}

# "Close application" in the icon's menu ends the program with 0.
case_quit_from_tray() {
    reset_prefix
    start_host
    wait_until icon_drawn 90 || { fail "no icon after 90 s"; return 1; }
    click_tray_icon 3 || { fail "no tray icon to click"; return 1; }
    # Up from no selection: the last item.
    probe menu-keys 0x26 0x0D >/dev/null || { fail "the icon's menu did not open"; return 1; }
    await_host_end || fail "the program did not end on \"Close application\"" || return
    [ "$host_status" = 0 ] || fail "exit code $host_status after \"Close application\"" || return
}

all_cases=(first_start second_launch autostart_and_quit launch_at_login break quit_from_tray)
[ $# -gt 0 ] && all_cases=("$@")
for case_name in "${all_cases[@]}"; do
    begin=$(now_ms)
    if "case_$case_name"; then
        echo "ok $case_name ($(( ($(now_ms) - begin) / 1000 )) s)"
    fi
done
[ "$failures" -eq 0 ]
