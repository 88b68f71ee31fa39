#!/usr/bin/env bash
# The Windows host under Wine: the real lumivo_desktop.exe (over the stand-in engine, which
# prints the channel traffic) in one Wine prefix made for this run, with the null display
# driver, driven from outside by lumivo_win_probe.exe. A table of cases; each prints
# "ok <name>" or "FAIL <name>: <why>", and the script exits 1 when any failed.
#
#   wine_test.sh <bin folder of the windows build> [case ...]
#
# What the null display driver cannot show: more than one monitor (one 1024 x 768 screen,
# so the full screen covers the union of one), monitors of different DPI, a taskbar (the
# taskbar button's removal is seen only as WS_EX_TOOLWINDOW) and a notification area
# (Shell_NotifyIconW's NIM_ADD fails, so NIM_MODIFY, NIM_DELETE and NIM_SETVERSION on a
# shown icon go untried; the icon's events are sent to its window as the shell sends them).
#
# The prefix lives in a temporary folder of the run and is removed at the end (set
# LUMIVO_KEEP_WINE=1 to keep it and the logs).
set -uo pipefail

bin=${1:?usage: wine_test.sh <bin folder of the windows build> [case ...]}
shift
bin=$(cd "$bin" && pwd)
# The repository, for the files the cases read.
source=$(cd "$(dirname "$0")/../.." && pwd)
for tool in wine wineboot wineserver; do
    command -v "$tool" >/dev/null || { echo "wine_test: $tool is missing (Debian: wine wine64)" >&2; exit 1; }
done
for file in lumivo_desktop.exe lumivo_win_probe.exe fake/dwmapi.dll fake/wtsapi32.dll \
    fake/toast_activation.dll; do
    [ -f "$bin/$file" ] || { echo "wine_test: $bin/$file is missing; build the preset \"windows\"" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lumivo-wine.XXXXXX")
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono or Gecko installers, no menu entries on the machine.
base_overrides="mscoree,mshtml=d;winemenubuilder.exe=d"
export WINEDLLOVERRIDES=$base_overrides
export HOME=$work/home
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY

cleanup() {
    local pid
    for pid in $(jobs -p); do kill "$pid" 2>/dev/null; done
    wineserver -k 2>/dev/null
    if [ "${LUMIVO_KEEP_WINE:-0}" = 1 ]; then
        echo "kept $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

now_ms() { date +%s%3N; }

# The program folder: the host with the test's dwmapi.dll and wtsapi32.dll (the session's
# lock state, from the window property "LumivoTest.SessionLocked") beside it; Wine loads them
# in place of its own for the host only, through host_overrides below. The toast
# notification manager, which Wine lacks, is the test's toast_activation.dll (a history that
# logs each removal and answers "LumivoTest.ToastRemoveResult"), registered in the prefix.
run=$work/run
mkdir -p "$run"
cp "$bin/lumivo_desktop.exe" "$bin/fake/dwmapi.dll" "$bin/fake/wtsapi32.dll" \
    "$bin/fake/toast_activation.dll" "$run/"
host_overrides="$base_overrides;dwmapi=n,b;wtsapi32=n,b"

started=$(now_ms)
wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
toasts='HKLM\Software\Microsoft\WindowsRuntime\ActivatableClassId\Windows.UI.Notifications.ToastNotificationManager'
wine reg add "$toasts" /v DllPath /d "$(winepath -w "$run/toast_activation.dll" 2>/dev/null)" /f >/dev/null 2>&1 &&
    wine reg add "$toasts" /v ActivationType /t REG_DWORD /d 0 /f >/dev/null 2>&1 ||
    { echo "wine_test: cannot register the test's toast activation library" >&2; exit 1; }
# The prefix's desktop process started without a display driver while it was made: end it
# with the server, so that the next start brings it up with the null driver.
wineserver -k
wineserver -w
booted=$(now_ms)
echo "prefix made in $(( (booted - started) / 1000 )).$(( (booted - started) % 1000 / 100 )) s"
# The server stays up for the whole run, so every launch below finds the prefix ready.
wineserver -p


reg() { wine reg "$@" >/dev/null 2>&1; }
# The prefix's own processes (services, the desktop) start with the first program, and the
# first program with windows makes the font cache: once here, rather than inside a case.
WINEDLLOVERRIDES="$host_overrides" wine "$run/lumivo_desktop.exe" >"$work/warm-up.log" 2>&1 &
warm_up=$!
wine "$bin/lumivo_win_probe.exe" wait-window 120000 >/dev/null 2>&1
wine "$bin/lumivo_win_probe.exe" post-quit >/dev/null 2>&1
wait "$warm_up"
warmed=$(now_ms)
echo "prefix started in $(( (warmed - booted) / 1000 )).$(( (warmed - booted) % 1000 / 100 )) s"
personalize='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'

set_dpi() { reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f; }
set_light_theme() {
    if [ "$1" = none ]; then
        reg delete "$personalize" /v AppsUseLightTheme /f
    else
        reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d "$1" /f
    fi
}

probe() { wine "$bin/lumivo_win_probe.exe" "$@" 2>/dev/null | tr -d '\r'; }

# Starts the host in the background: host_pid and host_log name it. LUMIVO_STAND_IN_SCRIPT
# in the environment of the call reaches the stand-in engine.
host_count=0
start_host() {
    host_count=$((host_count + 1))
    host_log=$work/host$host_count.log
    WINEDLLOVERRIDES="$host_overrides" wine "$run/lumivo_desktop.exe" "$@" \
        >"$host_log" 2>&1 &
    host_pid=$!
}

# Runs a launch in the foreground; its exit code is in launch_status, its run time in
# launch_ms.
launch() {
    local begin
    begin=$(now_ms)
    WINEDLLOVERRIDES="$host_overrides" wine "$run/lumivo_desktop.exe" "$@" \
        >"$work/launch.log" 2>&1
    launch_status=$?
    launch_ms=$(( $(now_ms) - begin ))
}

# Waits until the log has a line matching the pattern (grep -E), at most $3 seconds.
wait_for() {
    local log=$1 pattern=$2 limit=${3:-10} waited=0
    until grep -qE "$pattern" "$log" 2>/dev/null; do
        sleep 0.1
        waited=$((waited + 1))
        [ "$waited" -ge $((limit * 10)) ] && return 1
    done
    return 0
}

count() { grep -cE "$2" "$1" 2>/dev/null; }

# Waits until the running host and the stand-in have done everything they were given so far:
# the stand-in echoes a sentinel once the messages posted ahead of it, its tasks and the
# tasks those made have all run. After it, counts in the host's log are final.
barriers=0
barrier() {
    barriers=$((barriers + 1))
    probe step "echo sentinel$barriers" >/dev/null &&
        wait_for "$host_log" "^echo sentinel$barriers\$" 10 ||
        { fail "the stand-in did not echo sentinel$barriers"; return 1; }
}

# Waits for the host to end (10 s at most, then it is killed and WHY fails the case); its
# exit code in host_status.
await_host_end() { # WHY
    local waited=0
    while kill -0 "$host_pid" 2>/dev/null && [ "$waited" -lt 100 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 "$host_pid" 2>/dev/null; then
        kill "$host_pid" 2>/dev/null
        fail "$1"
    fi
    wait "$host_pid"
    host_status=$?
}

# Ends the host through the quit message and waits for it.
stop_host() {
    probe post-quit >/dev/null
    await_host_end "the host did not end on the quit message"
}

# The started host, up and ready: window there and "settingsReady" answered.
host_ready() {
    local begin
    begin=$(now_ms)
    probe wait-window 30000 >/dev/null || { echo "    no window after $(( $(now_ms) - begin )) ms"; return 1; }
    wait_for "$host_log" '^reply lumivo/desktop_window settingsReady success\(null\)$' 30 ||
        { echo "    no handshake after $(( $(now_ms) - begin )) ms"; return 1; }
}

failures=0
fail() {
    echo "FAIL $case_name: $*"
    [ -n "${host_log:-}" ] && [ -f "$host_log" ] && sed 's/^/    | /' "$host_log"
    failures=$((failures + 1))
    return 1
}
expect_eq() { [ "$1" = "$2" ] || fail "$3: expected \"$2\", got \"$1\""; }
field() { # field <probe line> <name> [count]: the words after the name
    local line=$1 name=$2 n=${3:-1}
    echo "$line" | tr ' ' '\n' | grep -x -A"$n" -- "$name" | tail -n "$n" | tr '\n' ' ' | sed 's/ $//'
}

# ---- the cases ----

case_resources() {
    local out
    out=$(probe resources "$(winepath -w "$run/lumivo_desktop.exe" 2>/dev/null)")
    echo "$out" | grep -qx 'icon101 images 4' || fail "icon group 101 with four images: $out" || return
    echo "$out" | grep -qx 'dsapub bytes 1190 lines 20 pem 1' || fail "DSAPEM/DSAPUB: $out" || return
    echo "$out" | grep -qx 'manifest 1' || fail "manifest: $out" || return
    # The project's version (CMake's, the program's one version), in the block's four fields.
    local version=${LUMIVO_PROJECT_VERSION:?the project version (CMake) is not set}
    echo "$out" | grep -qx "fileversion $version" || fail "version $version: $out" || return
    for line in 'FileDescription Lumivo Desktop' 'ProductName Lumivo Desktop' \
        'InternalName lumivo_desktop' 'OriginalFilename lumivo_desktop.exe' \
        "ProductVersion $version" "FileVersion $version"; do
        echo "$out" | grep -qx "$line" || fail "version block lacks \"$line\": $out" || return
    done
}

# Creation at 100 % and 150 %: position and size scaled and truncated, hidden, with the
# engine's view as its child (asked for with the host's window as its parent, made by the
# stand-in under none, so that attachContent makes it the child); the module's arguments in
# order (an empty one kept).
case_creation_dpi() {
    local dpi expected line
    for dpi in 96 144; do
        set_dpi "$dpi"
        start_host --settings "" "two words" "$(printf 'gr\xc3\xbc\xc3\x9fe')"
        host_ready || { fail "no ready host at $dpi DPI: $(probe window)"; set_dpi 96; return; }
        line=$(probe window)
        [ "$dpi" = 96 ] && expected="10 10 1280 720" || expected="15 15 1920 1080"
        expect_eq "$(field "$line" created 4)" "$expected" "creation request at $dpi DPI" || break
        expect_eq "$(field "$line" createdvisible)" 0 "created without WS_VISIBLE" || break
        expect_eq "$(field "$line" overlapped)" 1 "WS_OVERLAPPEDWINDOW" || break
        expect_eq "$(field "$line" visible)" 0 "hidden after start-up" || break
        expect_eq "$(field "$line" child)" 1 "the view is the window's child" || break
        expect_eq "$(count "$host_log" '^view [1-9][0-9]* [1-9][0-9]* for LUMIVO_HOST_WINDOW$')" \
            1 "the view asked for once, sized, for the host's window" || break
        expect_eq "$(grep '^argument' "$host_log" | tr '\n' '|')" \
            'argument 0 --settings|argument 1 |argument 2 two words|argument 3 gr\xc3\xbc\xc3\x9fe|' \
            "the module's arguments" || break
        stop_host
        expect_eq "$host_status" 0 "exit code after the quit message" || break
    done
    set_dpi 96
}

# The title bar follows AppsUseLightTheme at creation and on WM_DWMCOLORIZATIONCOLORCHANGED
# that reaches the base; WM_SETTINGCHANGE and WM_THEMECHANGED leave it.
case_title_bar() {
    local value expected line
    for value in 0 1 none; do
        set_light_theme "$value"
        start_host
        host_ready || { fail "no ready host"; return; }
        line=$(probe window)
        case $value in 0) expected="dark 1" ;; 1) expected="light 1" ;; none) expected="none 0" ;; esac
        expect_eq "$(field "$line" darktitle) $(field "$line" darkcalls)" "$expected" \
            "title bar with AppsUseLightTheme=$value" || { stop_host; return; }
        stop_host
    done

    set_light_theme 1
    start_host
    host_ready || { fail "no ready host"; return; }
    set_light_theme 0
    probe send 0x1A >/dev/null   # WM_SETTINGCHANGE
    probe send 0x31A >/dev/null  # WM_THEMECHANGED
    wait_for "$host_log" 'answer .* appearanceChanged' 5
    line=$(probe window)
    expect_eq "$(field "$line" darktitle) $(field "$line" darkcalls)" "light 1" \
        "settings and theme changes leave the title bar" || { stop_host; return; }
    probe send 0x320 >/dev/null  # WM_DWMCOLORIZATIONCOLORCHANGED
    line=$(probe window)
    expect_eq "$(field "$line" darktitle) $(field "$line" darkcalls)" "dark 2" \
        "a colour change applies the new mode" || { stop_host; return; }
    barrier || { stop_host; return; }
    expect_eq "$(count "$host_log" '^receive lumivo/desktop_activity appearanceChanged null$')" 3 \
        "one appearanceChanged per message"
    stop_host
}

# A colour change that a platform component handles: "appearanceChanged" still goes out,
# the title bar stays. A session change it handles sends nothing.
case_component_handles() {
    set_light_theme 1
    LUMIVO_STAND_IN_SCRIPT="ready; handle 0x320; handle 0x2b1" start_host
    host_ready || { fail "no ready host"; return; }
    set_light_theme 0
    probe send 0x320 >/dev/null
    probe send 0x2B1 7 >/dev/null
    barrier || { stop_host; return; }
    expect_eq "$(count "$host_log" '^answer lumivo/desktop_activity appearanceChanged')" 1 \
        "appearanceChanged for the colour change" || { stop_host; return; }
    local line
    line=$(probe window)
    expect_eq "$(field "$line" darktitle) $(field "$line" darkcalls)" "light 1" \
        "a handled colour change leaves the title bar" || { stop_host; return; }
    expect_eq "$(count "$host_log" '^handled 0x0320$') $(count "$host_log" '^handled 0x02b1$')" "1 1" \
        "both offered to the components" || { stop_host; return; }
    expect_eq "$(count "$host_log" 'activityChanged')" 0 "a handled session change sends nothing"
    stop_host
}

# WM_DPICHANGED applies the suggested rectangle exactly (sent from inside the host by the
# stand-in, as the rectangle is a pointer); WM_FONTCHANGE makes the engine reload the fonts;
# the message loop gives the engine its turn after the message that ran a step.
case_dpi_change_and_fonts() {
    LUMIVO_STAND_IN_SCRIPT="ready; wait 500; dpi-changed 144 100 120 800 600; turn" start_host
    host_ready || { fail "no ready host"; return; }
    wait_for "$host_log" '^sent dpi-changed$' 10 || { fail "no WM_DPICHANGED"; stop_host; return; }
    expect_eq "$(field "$(probe window)" rect 4)" "100 120 800 600" "the suggested rectangle" ||
        { stop_host; return; }
    probe send 0x1D >/dev/null  # WM_FONTCHANGE
    wait_for "$host_log" '^fonts reloaded$' 5 || { fail "no font reload"; stop_host; return; }
    wait_for "$host_log" '^loop turn$' 5 || { fail "no turn after the step"; stop_host; return; }
    expect_eq "$(grep -E '^(turn asked|loop turn)$' "$host_log" | tr '\n' '|')" \
        'turn asked|loop turn|' "one turn, after the step"
    stop_host
}

# Every session-change code sends "activityChanged" once; the stand-in then asks the state:
# the lock state the system reports (the test's wtsapi32, locked from before WTS_SESSION_LOCK
# to WTS_SESSION_UNLOCK) and the whole seconds since the probe's input, within the times
# taken around that input and around each answer.
case_session_changes() {
    start_host
    host_ready || { fail "no ready host"; return; }
    local before after
    before=$(now_ms)
    probe input >/dev/null || { fail "SendInput failed"; stop_host; return; }
    after=$(now_ms)
    # code (WTS_*) | LumivoTest.SessionLocked (1 locked, 2 unlocked) | sessionActive
    local rows=("1|2|true" "2|2|true" "3|2|true" "4|2|true" "5|2|true" "6|2|true"
        "7|1|false" "9|1|false" "8|2|true")
    local row code locked active asked reply n=0
    for row in "${rows[@]}"; do
        IFS='|' read -r code locked active <<<"$row"
        n=$((n + 1))
        probe prop LumivoTest.SessionLocked "$locked" >/dev/null || { fail "no lock property"; stop_host; return; }
        asked=$(now_ms)
        probe send 0x2B1 "$code" >/dev/null
        barrier || { stop_host; return; }
        expect_eq "$(count "$host_log" '^reply lumivo/desktop_activity getActivityState')" "$n" \
            "the state asked once after session change $code" || { stop_host; return; }
        reply=$(grep '^reply lumivo/desktop_activity getActivityState' "$host_log" | tail -n1)
        expect_activity "$reply" "$active" $(( (asked - after) / 1000 )) \
            $(( ($(now_ms) - before + 999) / 1000 )) "after session change $code" || { stop_host; return; }
    done
    expect_eq "$(count "$host_log" '^receive lumivo/desktop_activity activityChanged null$')" 9 \
        "one activityChanged per session change"
    stop_host
}

# expect_activity <reply line> <sessionActive> <least idle s> <most idle s> <when>
expect_activity() {
    local pattern='^reply lumivo/desktop_activity getActivityState success\(\{"idleSeconds": ([0-9]+), "sessionActive": (true|false)\}\)$'
    [[ $1 =~ $pattern ]] || { fail "$5: the activity record: $1"; return 1; }
    local idle=${BASH_REMATCH[1]} active=${BASH_REMATCH[2]}
    expect_eq "$active" "$2" "$5: sessionActive" || return 1
    (( idle >= $3 && idle <= $4 )) || { fail "$5: idleSeconds $idle outside $3..$4"; return 1; }
}

# The module's calls: the activity record, exact method names, the warning's withdrawal
# (the test's toast history logs the call: tag "1", no group, the program's application id)
# answered with success, and a failure the history reports with the system's text for it.
case_channel_calls() {
    local before
    before=$(now_ms)
    probe input >/dev/null || { fail "SendInput failed"; return; }
    LUMIVO_STAND_IN_SCRIPT="ready; call activity getActivityState; call activity GetActivityState; call window showSettings; call window settingsready; call activity dismissBreakWarning" \
        start_host
    host_ready || { fail "no ready host"; return; }
    barrier || { stop_host; return; }
    expect_activity "$(grep '^reply lumivo/desktop_activity getActivityState' "$host_log")" true 0 \
        $(( ($(now_ms) - before + 999) / 1000 )) "at start" || { stop_host; return; }
    for call in 'lumivo/desktop_activity GetActivityState' 'lumivo/desktop_window showSettings' \
        'lumivo/desktop_window settingsready'; do
        grep -qx "reply $call notImplemented" "$host_log" ||
            { fail "$call is not implemented"; stop_host; return; }
    done
    local removal='history RemoveGroupedTagWithId tag 1 group  app Quorvane.Lumivo.Desktop'
    expect_eq "$(grep -E '^history |dismissBreakWarning' "$host_log" | tr '\n' '|')" \
        "send lumivo/desktop_activity dismissBreakWarning null|$removal result 0x00000000|reply lumivo/desktop_activity dismissBreakWarning success(null)|" \
        "the withdrawal, recorded by the history" || { stop_host; return; }
    # HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
    probe prop LumivoTest.ToastRemoveResult 0x80070490 >/dev/null || { fail "no result property"; stop_host; return; }
    probe step "call activity dismissBreakWarning" >/dev/null
    barrier || { stop_host; return; }
    expect_eq "$(grep -E '^history |dismissBreakWarning' "$host_log" | tail -n3 | tr '\n' '|')" \
        "send lumivo/desktop_activity dismissBreakWarning null|$removal result 0x80070490|reply lumivo/desktop_activity dismissBreakWarning error(\"notification_dismissal_failed\", \"Element not found.\", null)|" \
        "a refused withdrawal"
    stop_host
}

# A second launch while the first runs hidden: it ends with 0 and the first receives one
# "showSettings" (its own arguments go nowhere). With the autostart flag nothing is sent;
# the flag counts only when an argument equals it exactly.
case_second_launch() {
    start_host --first
    host_ready || { fail "no ready host"; return; }
    launch --settings --second
    expect_eq "$launch_status" 0 "exit code of a second launch" || { stop_host; return; }
    wait_for "$host_log" '^receive lumivo/desktop_window showSettings null$' 5 ||
        { fail "no showSettings after a second launch"; stop_host; return; }
    expect_eq "$(probe window | cut -d' ' -f4)" 0 "the window stays hidden (the module shows it)" ||
        { stop_host; return; }

    launch --lumivo-autostart
    expect_eq "$launch_status" 0 "exit code of an autostart launch" || { stop_host; return; }
    local variant expected=1
    for variant in --LUMIVO-AUTOSTART --lumivo-autostart=1 --lumivo-autostartx " --lumivo-autostart"; do
        launch "$variant"
        expected=$((expected + 1))
        expect_eq "$launch_status" 0 "exit code with \"$variant\"" || { stop_host; return; }
    done
    barrier || { stop_host; return; }
    expect_eq "$(count "$host_log" '^receive lumivo/desktop_window showSettings null$')" 5 \
        "one request per launch without the exact flag" || { stop_host; return; }
    expect_eq "$(grep '^argument' "$host_log" | tr '\n' '|')" 'argument 0 --first|' \
        "later launches' arguments are dropped"
    stop_host
}

# Requests before "settingsReady" wait as one, delivered right after the handshake.
case_requests_before_ready() {
    LUMIVO_STAND_IN_SCRIPT="wait 8000; ready" start_host
    probe wait-window 15000 >/dev/null || { fail "no window"; return; }
    launch
    launch
    launch
    grep -q 'settingsReady' "$host_log" && { fail "the handshake came too early for the case"; stop_host; return; }
    wait_for "$host_log" '^receive lumivo/desktop_window showSettings null$' 10 ||
        { fail "no showSettings after settingsReady"; stop_host; return; }
    barrier || { stop_host; return; }
    expect_eq "$(grep -E 'settingsReady|showSettings' "$host_log" | tr '\n' '|')" \
        'send lumivo/desktop_window settingsReady null|reply lumivo/desktop_window settingsReady success(null)|receive lumivo/desktop_window showSettings null|answer lumivo/desktop_window showSettings success(null)|' \
        "one request, after the handshake"
    stop_host
}

# A first instance whose window comes late: the hand-over retries every 50 ms for 40
# attempts. A window within that time gets the request; one after it does not.
case_late_window() {
    local log=$work/late.log
    wine "$bin/lumivo_win_probe.exe" late-window 1000 4000 >"$log" 2>/dev/null &
    local late=$!
    wait_for "$log" holding 10 || { fail "the stand-in first instance did not start"; return; }
    launch
    wait "$late"
    expect_eq "$launch_status" 0 "exit code" || return
    grep -q 'showsettings 1' "$log" || { fail "window after 1 s: $(tr '\r\n' '  ' <"$log")"; return; }

    wine "$bin/lumivo_win_probe.exe" late-window 4000 1000 >"$log" 2>/dev/null &
    late=$!
    wait_for "$log" holding 10 || { fail "the stand-in first instance did not start"; return; }
    launch
    wait "$late"
    expect_eq "$launch_status" 0 "exit code after 40 attempts" || return
    grep -q 'showsettings 0' "$log" || fail "window after 4 s: $(tr '\r\n' '  ' <"$log")"
    echo "    40 attempts without a window took ${launch_ms} ms"
}

# Start-up failures end with 1 and leave the mutex free for the next launch. When the
# mutex cannot be created (another kind of object holds its name) the launch ends with 1
# and makes no window.
case_start_failures() {
    local log=$work/squat.log
    wine "$bin/lumivo_win_probe.exe" squat 8000 >"$log" 2>/dev/null &
    local squatter=$!
    wait_for "$log" holding 10 || { fail "the squatter did not start"; return; }
    launch
    expect_eq "$launch_status" 1 "exit code without a mutex" || return
    probe window >/dev/null && { fail "a window without a mutex"; return; }
    wait "$squatter"
    local script
    for script in fail-create fail-module; do
        LUMIVO_STAND_IN_SCRIPT=$script launch
        expect_eq "$launch_status" 1 "exit code with $script" || return
        grep -q 'lumivo_desktop: The stand-in' "$work/launch.log" ||
            { fail "no diagnostic line with $script: $(cat "$work/launch.log")"; return; }
    done
    start_host
    host_ready || fail "the next launch is not a first instance"
    stop_host
}

# WM_CLOSE that no component handles: the default procedure destroys the window; the
# process ends with 0 after releasing the engine, and leaves the mutex free, so that the next
# launch is a first instance with a window of its own.
case_close_without_window() {
    start_host
    host_ready || { fail "no ready host"; return; }
    probe send 0x10 >/dev/null  # WM_CLOSE
    await_host_end "the process outlived its window"
    expect_eq "$host_status" 0 "exit code after the window was destroyed" || return
    grep -qx 'stopped' "$host_log" || { fail "engine not released"; return; }
    start_host
    host_ready || { fail "the next launch is not a first instance"; return; }
    stop_host
}

# Quitting releases the window, and with it the engine and every COM interface it holds,
# before COM is uninitialised (Wine's ole trace tells when CoUninitialize runs).
case_exit_order() {
    WINEDEBUG=trace+ole start_host
    host_ready || { fail "no ready host"; return; }
    stop_host
    expect_eq "$host_status" 0 "exit code" || return
    # The first CoUninitialize (the host's own, or a component's) comes after the release.
    local stopped uninit
    stopped=$(grep -nx 'stopped' "$host_log" | head -n1 | cut -d: -f1)
    uninit=$(grep -n ':CoUninitialize' "$host_log" | head -n1 | cut -d: -f1)
    [[ -n $stopped && -n $uninit ]] ||
        { fail "no engine release or no CoUninitialize in the log"; return; }
    ((stopped < uninit)) || fail "COM uninitialised (line $uninit) before the engine was released (line $stopped)"
}

# The idle arithmetic and the argument conversion, as built for Windows.
case_conversions() {
    local pair
    for pair in '0 61900=61' '0 900=0' '4294963296 4096=8' '4294967295 0=0' '1000 1000=0'; do
        expect_eq "$(probe idle ${pair%=*})" "idle ${pair#*=}" "idle seconds for ${pair%=*}" || return
    done
    expect_eq "$(probe utf8 67 fc)" "bytes 67 c3 bc" "UTF-8 of \"gü\"" || return
    expect_eq "$(probe utf8 d83d de00)" "bytes f0 9f 98 80" "a surrogate pair" || return
    expect_eq "$(probe utf8 61 d800 62)" "bytes" "a lone surrogate refuses the element" || return
    expect_eq "$(probe utf8)" "bytes" "an empty element" || return
    # Cut to a field: the terminator counts, a surrogate pair stays whole.
    local row
    for row in '4 61 62 63=kept 3' '4 61 62=kept 2' '4 61 62 d83d de00=kept 2' \
        '5 61 62 d83d de00=kept 4' '1 61=kept 0'; do
        expect_eq "$(probe truncate ${row%=*})" "${row#*=}" "truncate ${row%=*}" || return
    done
}

case_run_key() {
    local path='C:\Program Files\Lumivo Desktop\lumivo_desktop.exe'
    expect_eq "$(probe runkey query 'Lumivo Desktop' "$path")" "enabled 0" "before" || return
    expect_eq "$(probe runkey enable 'Lumivo Desktop' "$path")" "enable 1" "enable" || return
    expect_eq "$(probe runkey query 'Lumivo Desktop' "$path")" "enabled 1" "after enable" || return
    local value
    value=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Lumivo Desktop' 2>/dev/null | tr -d '\r')
    echo "$value" | grep -qF "REG_SZ    \"$path\"" || { fail "the Run value: $value"; return; }
    expect_eq "$(probe runkey query 'Lumivo Desktop' 'C:\other.exe')" "enabled 0" "another program" || return
    expect_eq "$(probe runkey disable 'Lumivo Desktop' "$path")" "disable 1" "disable" || return
    expect_eq "$(probe runkey query 'Lumivo Desktop' "$path")" "enabled 0" "after disable" || return
    expect_eq "$(probe runkey disable 'Lumivo Desktop' "$path")" "disable 1" "disable again"
}

case_accent_and_toast() {
    reg add 'HKCU\Software\Microsoft\Windows\DWM' /v AccentColor /t REG_DWORD /d 0xff5a3c1e /f
    set_light_theme 0
    expect_eq "$(probe accent | tr '\n' ' ')" "accent ff1e3c5a dark 1 " "accent from the registry" || return
    reg delete 'HKCU\Software\Microsoft\Windows\DWM' /v AccentColor /f
    set_light_theme none
    expect_eq "$(probe accent | tr '\n' ' ')" "accent none dark none " "no accent, no preference" || return
    local out
    out=$(probe toast)
    echo "$out" | grep -qE '^error 0x8[0-9a-f]{7}' || fail "the toast under Wine: \"$out\""
    echo "    toast under Wine: $out"
}

# The user's files: the configuration folder is %APPDATA%, and a file is replaced whole,
# its folder made when missing, no temporary file left beside it; a file that cannot be
# written is a clear error.
case_user_files() {
    local folder file out
    folder=$(probe config-folder)
    [[ $folder =~ ^C:\\users\\.+\\AppData\\Roaming$ ]] || { fail "configuration folder: $folder"; return; }
    file="$folder\\lumivo-desktop\\preferences.json"
    out=$(probe write "$file" '{"a":1}' | tr '\n' '|')
    expect_eq "$out" 'written|file preferences.json|' "first write" || return
    out=$(probe write "$file" '{"a":2}' | tr '\n' '|')
    expect_eq "$out" 'written|file preferences.json|' "second write" || return
    expect_eq "$(cat "$(winepath -u "$file" 2>/dev/null)")" '{"a":2}' "the file's text" || return
    out=$(probe write 'C:\windows\win.ini\inside\x.json' 'text')
    [[ $out =~ ^error\ Cannot\ create\ the\ folder ]] || fail "a file under a file: $out"
}

# ---- the window manager's and the tray's Win32 layer (windows/system), driven inside the
# real host through the stand-in's script steps and read from outside ----

step() { probe step "$1" || fail "step \"$1\" was not taken"; }
# The window's style bits under the mask are set (1) or clear (0).
style_bits() { # style_bits <probe line> <style|exstyle> <mask>
    local value
    value=$(field "$1" "$2")
    [ $(( 0x$value & $3 )) = $(( $3 )) ] && echo 1 || echo 0
}

# Each state through the window's styles, and the full screen over the union of the monitors
# and back to the placement before it. The steps go over in one trace: the window's line
# after each.
case_window_states() {
    start_host
    host_ready || { fail "no ready host"; return; }
    local screen virtual work
    screen=$(probe screen)
    virtual=$(field "$screen" virtual 4)
    work=$(field "$screen" work 4)
    local wx wy ww wh
    read -r wx wy ww wh <<<"$work"
    # step | what the probe reads (a field, or style/exstyle and a mask: 1 when all set) | expected
    local rows=(
        "window show; window bounds 10 20 400 300|rect|10 20 400 300"
        "window skip-taskbar on|exstyle 0x80|1"
        "window skip-taskbar off|exstyle 0x80|0"
        "window on-top on|topmost|1"
        "window on-top off|topmost|0"
        "window minimizable off|style 0x20000|0"
        "window minimizable on|style 0x20000|1"
        "window resizable off|style 0x40000|0"
        "window resizable off|style 0x10000|0"
        "window resizable on|style 0x50000|1"
        "window title-bar hidden buttons|style 0xC00000|0"
        "window title-bar hidden buttons|style 0x80000|1"
        "window title-bar hidden no-buttons|style 0x80000|0"
        "window title-bar normal buttons|style 0xC80000|1"
        "window hide|visible|0"
        "window show|visible|1"
        "window show|rect|10 20 400 300"
        # Full screen: the virtual screen, topmost, a popup without caption or frame.
        "window full-screen on|rect|$virtual"
        "window full-screen on|topmost|1"
        "window full-screen on|style 0x80000000|1"
        "window full-screen on|style 0xC00000|0"
        "window full-screen on|style 0x40000|0"
        "window bounds 0 0 300 200|rect|$virtual"
        # Back: the placement, the z-order and the frame from before.
        "window full-screen off|rect|10 20 400 300"
        "window full-screen off|topmost|0"
        "window full-screen off|style 0x80000000|0"
        "window full-screen off|style 0xCF0000|1"
        "window full-screen off|visible|1"
        "window on-top on; window full-screen on; window full-screen off|topmost|1"
        "window on-top off; window hide; window full-screen on; window full-screen off|visible|0"
        # Centred in the work area of the monitor under the cursor.
        "window show; window center|rect|$((wx + (ww - 400) / 2)) $((wy + (wh - 300) / 2)) 400 300"
    )
    local steps=() row action what expected
    for row in "${rows[@]}"; do
        steps+=("${row%%|*}")
    done
    local lines
    mapfile -t lines < <(probe trace "${steps[@]}")
    expect_eq "${#lines[@]}" "${#rows[@]}" "one window line per step: ${lines[*]}" || { stop_host; return; }
    local i got line
    for i in "${!rows[@]}"; do
        IFS='|' read -r action what expected <<<"${rows[$i]}"
        line=${lines[$i]}
        case $what in
            style*|exstyle*) got=$(style_bits "$line" ${what% *} ${what#* }) ;;
            rect) got=$(field "$line" rect 4) ;;
            *) got=$(field "$line" "$what") ;;
        esac
        expect_eq "$got" "$expected" "$what after \"$action\"" || { stop_host; return; }
    done

    # A minimised window comes back with show.
    probe send 0x112 0xF020 >/dev/null  # WM_SYSCOMMAND SC_MINIMIZE
    line=$(probe trace "window state" "window show")
    expect_eq "$(field "$(head -n1 <<<"$line")" iconic)" 1 "minimised" || { stop_host; return; }
    expect_eq "$(field "$(tail -n1 <<<"$line")" iconic) $(field "$(tail -n1 <<<"$line")" visible)" \
        "0 1" "restored by show"
    stop_host
}

# Bounds, size and the minimum size in logical pixels, scaled by the window's DPI.
case_window_dpi() {
    local dpi expected lines
    for dpi in 96 144; do
        set_dpi "$dpi"
        start_host
        host_ready || { fail "no ready host at $dpi DPI"; set_dpi 96; return; }
        mapfile -t lines < <(probe trace "window bounds 10 20 400 300" "window size 201 101" \
            "window min-size 320 240; window limits" \
            "window full-screen on; window limits; window full-screen off")
        [ "$dpi" = 96 ] && expected="10 20 400 300" || expected="15 30 600 450"
        expect_eq "$(field "${lines[0]}" rect 4)" "$expected" "bounds at $dpi DPI" || break
        [ "$dpi" = 96 ] && expected="10 20 201 101" || expected="15 30 302 152"
        expect_eq "$(field "${lines[1]}" rect 4)" "$expected" "size at $dpi DPI" || break
        [ "$dpi" = 96 ] && expected="limits min 320 240|limits min 0 0|" ||
            expected="limits min 480 360|limits min 0 0|"
        expect_eq "$(grep '^limits' "$host_log" | tr '\n' '|')" "$expected" \
            "minimum size at $dpi DPI, none while full screen" || break
        stop_host
    done
    set_dpi 96
}

# Close requests: held back while preventing (WM_CLOSE and the system menu's close command
# alike); a window that is not closable greys its close item and ignores the command.
case_window_close() {
    start_host
    host_ready || { fail "no ready host"; return; }
    step "window prevent-close on"
    probe send 0x10 >/dev/null         # WM_CLOSE
    probe send 0x112 0xF060 >/dev/null # WM_SYSCOMMAND SC_CLOSE
    expect_eq "$(count "$host_log" '^close intercepted$')" 2 "both held back" || { stop_host; return; }
    probe window >/dev/null || { fail "the window went"; stop_host; return; }
    step "window prevent-close off; window closable off; window state"
    probe send 0x112 0xF060 >/dev/null
    expect_eq "$(grep '^sysclose' "$host_log" | tail -n1)" "sysclose grayed" "close item greyed" ||
        { stop_host; return; }
    probe window >/dev/null || { fail "a window that is not closable closed"; stop_host; return; }
    step "window closable on; window state"
    expect_eq "$(grep '^sysclose' "$host_log" | tail -n1)" "sysclose enabled" "close item back" ||
        { stop_host; return; }
    expect_eq "$(count "$host_log" '^close intercepted$')" 2 "nothing held back without prevention" ||
        { stop_host; return; }
    probe send 0x10 >/dev/null
    wait_for "$host_log" '^stopped$' 5 || fail "a close without prevention did not close"
    kill "$host_pid" 2>/dev/null
    wait "$host_pid" 2>/dev/null
}

# The notification-area icon: what the shell answers, the menu as built, the icon's events,
# a menu chosen from with the keyboard, and the icon added again after "TaskbarCreated".
case_tray() {
    start_host
    host_ready || { fail "no ready host"; return; }
    step "tray icon"
    local added
    added=$(grep '^tray added' "$host_log")
    [[ $added =~ ^tray\ added\ ([01])\ version\ ([01])$ ]] || { fail "icon: $added"; stop_host; return; }
    echo "    the notification area under Wine: $added"
    # Without a shell taking the icon (Wine's null display has no notification area) there
    # can be no version either.
    [ "${BASH_REMATCH[1]}" = 1 ] || expect_eq "${BASH_REMATCH[2]}" 0 "no version without an icon" ||
        { stop_host; return; }
    local adds=${BASH_REMATCH[1]}

    step "tray tip $(printf 'x%.0s' $(seq 200)); tray tip Lumivo Desktop - 19:42; tray menu 5/Next break in 19:42/disabled|-|7/Save & quit/checked|9/Close application"
    expect_eq "$(grep '^menu' "$host_log" | tr '\n' '|')" \
        'menu 0 command 1 Next break in 19:42 1 0|menu 1 separator|menu 2 command 2 Save && quit 0 1|menu 3 command 3 Close application 0 0|' \
        "the menu as built" || { stop_host; return; }

    # The icon file at the notification area's size for the DPI; what is no icon, none.
    local ico png
    ico=$(winepath -w "$source/windows/runner/resources/app_icon.ico" 2>/dev/null)
    png=$(winepath -w "$source/assets/icons/png/lumivo-64.png" 2>/dev/null)
    expect_eq "$(probe icon-file "$ico" 96)|$(probe icon-file "$ico" 144)|$(probe icon-file "$png" 96)|$(probe icon-file 'C:\missing.ico' 96)" \
        "icon 16 16|icon 24 24|none|none" "icon files" || { stop_host; return; }

    # NOTIFYICON_VERSION_4: the event in lParam's low word.
    local callback=$((0x8031))
    # WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP and the
    # WM_CONTEXTMENU that follows; then the keyboard: WM_CONTEXTMENU alone, NIN_KEYSELECT.
    probe tray-send $callback $(( (300 << 16) + 200 )) 0x201 $callback 0 0x202 \
        $callback 0 0x200 $callback 0 0x204 $callback 0 0x205 $callback 0 0x7B >/dev/null
    expect_eq "$(grep -E '^tray (left|right)' "$host_log" | tr '\n' '|')" 'tray left|tray right|' \
        "button presses only" || { stop_host; return; }
    probe tray-send $callback 0 0x7B $callback 0 0x401 >/dev/null
    expect_eq "$(grep -E '^tray (left|right)' "$host_log" | tr '\n' '|')" \
        'tray left|tray right|tray right|tray left|' "the keyboard's menu and selection" ||
        { stop_host; return; }

    # A command of the menu, one that is not there, and a menu opened and chosen from.
    probe tray-send 0x111 3 0 0x111 99 0 >/dev/null   # WM_COMMAND, commands 3 and 99
    step "tray popup"
    probe menu-keys 0x28 0x28 0x0D >/dev/null || { fail "the menu did not open"; stop_host; return; }
    wait_for "$host_log" '^tray chosen 7 ' 5
    step "tray popup"
    probe menu-keys 0x1B >/dev/null || { fail "the menu did not open again"; stop_host; return; }
    barrier || { stop_host; return; }
    expect_eq "$(grep '^tray chosen' "$host_log" | tr '\n' '|')" \
        'tray chosen 9 Close application|tray chosen 7 Save & quit|' "items chosen" ||
        { stop_host; return; }

    # A menu replaced while open: the open one stays and answers with its own items; the
    # next one shows the new items. The icon ended while its menu is open: nothing breaks.
    step "tray popup"
    probe menu-keys >/dev/null || { fail "the menu did not open for replacing"; stop_host; return; }
    step "tray menu 21/First|22/Second"
    probe menu-keys 0x28 0x28 0x0D >/dev/null
    local tries=0
    until [ "$(count "$host_log" '^tray chosen 7 ')" -ge 2 ] || [ "$tries" -ge 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    step "tray popup"
    probe menu-keys 0x28 0x28 0x0D >/dev/null || { fail "the new menu did not open"; stop_host; return; }
    wait_for "$host_log" '^tray chosen 22 ' 5
    expect_eq "$(grep '^tray chosen' "$host_log" | tail -n2 | tr '\n' '|')" \
        'tray chosen 7 Save & quit|tray chosen 22 Second|' "replaced while open" ||
        { stop_host; return; }
    step "tray popup"
    probe menu-keys >/dev/null || { fail "the menu did not open for ending"; stop_host; return; }
    step "tray destroy"
    barrier || return
    probe window >/dev/null || { fail "the host went with the icon"; return; }
    step "tray icon; tray menu 5/Next break in 19:42/disabled|-|7/Save & quit/checked|9/Close application"

    # A new shell: the icon is added again; once removed, it is not.
    probe taskbar-created >/dev/null
    wait_for "$host_log" '^tray readded' 5 || { fail "no re-add after TaskbarCreated"; stop_host; return; }
    # The shell answers the second add as it answered the first.
    expect_eq "$(grep '^tray readded' "$host_log")" "tray readded $adds count $((adds * 2))" \
        "re-added" || { stop_host; return; }
    step "tray remove"
    probe taskbar-created >/dev/null
    barrier || { stop_host; return; }
    expect_eq "$(count "$host_log" '^tray readded')" 1 "a removed icon stays away"
    stop_host
    expect_eq "$host_status" 0 "exit code after an icon ended with its menu open"
}

all_cases=(resources creation_dpi title_bar component_handles dpi_change_and_fonts
    session_changes channel_calls
    second_launch requests_before_ready late_window start_failures close_without_window exit_order
    conversions run_key accent_and_toast user_files
    window_states window_dpi window_close tray)
[ $# -gt 0 ] && all_cases=("$@")

for case_name in "${all_cases[@]}"; do
    begin=$(now_ms)
    before=$failures
    host_log=
    "case_$case_name"
    [ "$failures" = "$before" ] && echo "ok $case_name ($(( ($(now_ms) - begin) / 100 ))e-1 s)"
done
echo "whole run $(( ($(now_ms) - started) / 1000 )) s"
[ "${#all_cases[@]}" -gt 0 ] || { echo "wine_test: no case ran" >&2; exit 1; }
[ "$failures" = 0 ]
