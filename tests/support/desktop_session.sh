#!/usr/bin/env bash
# Runs a command in a throwaway desktop of its own and tears it all down after.
#
#   tests/support/desktop_session.sh [options] [--] command [args...]
#
# Every desktop has:
#   - fresh HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME and
#     XDG_RUNTIME_DIR (0700) inside one temporary session folder;
#   - Xvfb on a free display (-displayfd), -noreset, no TCP, one screen (--screen);
#   - a private session bus that starts no services: only what the session or the
#     command itself starts is ever on it.
# Options add to it:
#   --screen WxHxD     the X screen (default 1920x1080x24)
#   --monitors         a 3200x1080x24 screen at 96 dpi split with `xrandr --setmonitor`
#                      into two monitors:
#                        DP-1  1920x1080 at 0,0     (primary)
#                        DP-2  1280x1024 at 1920,0
#   --system-bus       a second private bus standing in for the system bus
#                      ($DBUS_SYSTEM_BUS_ADDRESS), also starting no services
#   --tray-host        a StatusNotifierWatcher (tests/e2e/tools/sni_watcher.py), so Qt
#                      tray icons become StatusNotifierItems that tray.py can read and click
#   --accessibility    the accessibility bus (at-spi-bus-launcher, with its registry) on the
#                      session bus, and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, so Qt programs
#                      expose their controls over AT-SPI to tests/e2e/tools/atspi.py
#                      (NO_AT_BRIDGE is then not set)
#   --wm NAME          a real window manager on the X screen: openbox or xfwm4 (its
#                      compositor off), checked to have set _NET_SUPPORTING_WM_CHECK
#   --notifications    dunst as the notification daemon (tests/e2e/dunstrc), checked to
#                      own org.freedesktop.Notifications, and a bus monitor logging every
#                      notification event (tests/e2e/tools/notifications.py)
#
# The command gets DISPLAY, DBUS_SESSION_BUS_ADDRESS, QT_QPA_PLATFORM=xcb,
# XDG_SESSION_TYPE=x11, NO_AT_BRIDGE=1, the XDG_* folders above, and
#   LUMIVO_SESSION_DIR        the session folder (logs, steps.log with timings, env.sh)
#   LUMIVO_E2E_TOOLS          tests/e2e/tools (tray.py, notifications.py, ...)
#   LUMIVO_SESSION_MONITORS   with --monitors: "DP-1=1920x1080+0+0 DP-2=1280x1024+1920+0"
#   LUMIVO_NOTIFICATIONS_LOG  with --notifications: the event log notifications.py reads
#   DBUS_SYSTEM_BUS_ADDRESS   with --system-bus
# The caller's desktop (WAYLAND_DISPLAY, XDG_CURRENT_DESKTOP, XDG_SESSION_ID, its buses,
# ...) is removed.
#
# More options:
#   --timeout S        stop the command (its whole process group) after S seconds;
#                      the session then exits with 124
#   --keep             keep the session folder (HOME, logs, screenshots) after the
#                      command exits, and print how to reach the running session
#                      from another shell (source <session>/env.sh)
#   --screenshots DIR  save a screenshot of the whole X screen into DIR every
#                      --interval seconds (screen-0001.png, ...; latest.png is
#                      the newest), and a last one, final.png, at the end
#   --interval N       whole seconds between screenshots (default 5)
#   --qt-check PROBE   with --monitors: run PROBE (tests/e2e/tools/screens_probe) before
#                      the command and fail unless Qt sees exactly the two monitors
#                      (also $LUMIVO_SCREENS_PROBE)
#   -h, --help         this text
#
# The exit status is the command's (124 on --timeout, 125 when the desktop could not be
# set up, 77 when a program it needs is not installed, 2 for a wrong option). After a
# failure the session folder is kept and its path printed.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
repo="$(cd "$(dirname "$self")/../.." && pwd)"
tools="$repo/tests/e2e/tools"
# The helper tools need the system Python (python3-dbus, python3-gi).
py=/usr/bin/python3

say() { printf 'desktop_session: %s\n' "$*" >&2; }
# shellcheck source=session_lib.sh
source "$(dirname "$self")/session_lib.sh"

screenshot() { # file
  timeout 15 import -display "$DISPLAY" -silent -window root "$1" 2>/dev/null
}

# ---------------------------------------------------------------------------
# Options
# ---------------------------------------------------------------------------
SCREEN=1920x1080x24 MONITORS=0 SYSTEM_BUS=0 TRAY_HOST=0 NOTIFICATIONS=0 ACCESSIBILITY=0
KEEP=0 TIMEOUT=0 SHOTS_DIR="" SHOTS_INTERVAL=5 QT_CHECK="" WM=""
while (($#)); do
  case $1 in
    --screen) SCREEN=${2:?--screen needs WxHxD}; shift ;;
    --monitors) MONITORS=1 ;;
    --system-bus) SYSTEM_BUS=1 ;;
    --tray-host) TRAY_HOST=1 ;;
    --notifications) NOTIFICATIONS=1 ;;
    --accessibility) ACCESSIBILITY=1 ;;
    --wm) WM=${2:?--wm needs openbox or xfwm4}; shift ;;
    --keep) KEEP=1 ;;
    --timeout) TIMEOUT=${2:?--timeout needs seconds}; shift ;;
    --screenshots) SHOTS_DIR=${2:?--screenshots needs a folder}; shift ;;
    --interval) SHOTS_INTERVAL=${2:?--interval needs seconds}; shift ;;
    --qt-check) QT_CHECK=${2:?--qt-check needs the probe program}; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    -*) say "unknown option $1"; usage >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done

(($#)) || { usage >&2; exit 2; }
[[ $TIMEOUT =~ ^[0-9]+$ ]] || { say "--timeout takes whole seconds"; exit 2; }
[[ $SHOTS_INTERVAL =~ ^[1-9][0-9]*$ ]] || { say "--interval takes whole seconds"; exit 2; }
[[ $SCREEN =~ ^[0-9]+x[0-9]+x[0-9]+$ ]] || { say "--screen takes WxHxD"; exit 2; }
if ((MONITORS)); then
  SCREEN=3200x1080x24
  [[ -n $QT_CHECK ]] || QT_CHECK=${LUMIVO_SCREENS_PROBE:-}
elif [[ -n $QT_CHECK ]]; then
  say "--qt-check needs --monitors"; exit 2
fi

needed=(Xvfb dbus-daemon setsid)
case $WM in
  "") ;;
  openbox | xfwm4) needed+=("$WM" xprop) ;;
  *) say "--wm takes openbox or xfwm4"; exit 2 ;;
esac
((MONITORS)) && needed+=(xrandr)
((NOTIFICATIONS)) && needed+=(dunst dunstctl gdbus)
((ACCESSIBILITY)) && needed+=(/usr/libexec/at-spi-bus-launcher gdbus)
((TRAY_HOST || NOTIFICATIONS)) && needed+=("$py")
[[ -n $SHOTS_DIR ]] && needed+=(import)
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null || { say "$tool is missing (see tests/e2e/README.md)"; exit 77; }
done
if ((TRAY_HOST || NOTIFICATIONS)); then
  "$py" -c 'import dbus, gi' 2>/dev/null ||
    { say "$py lacks python3-dbus or python3-gi (see tests/e2e/README.md)"; exit 77; }
fi
if [[ -n $SHOTS_DIR ]]; then
  mkdir -p "$SHOTS_DIR" && SHOTS_DIR=$(cd "$SHOTS_DIR" && pwd) || die "cannot use $SHOTS_DIR"
fi
if [[ -n $QT_CHECK ]]; then
  [[ -x $QT_CHECK ]] || die "$QT_CHECK is not an executable"
  QT_CHECK=$(cd "$(dirname "$QT_CHECK")" && pwd)/$(basename "$QT_CHECK")
fi

# ---------------------------------------------------------------------------
# The session folder and the teardown
# ---------------------------------------------------------------------------
session=$(mktemp -d "${TMPDIR:-/tmp}/lumivo-session.XXXXXX") || die "cannot make a temporary folder"
chmod 700 "$session"
mkdir -p "$session/home/.config" "$session/home/.local/share" "$session/home/.local/state" \
  "$session/home/.cache" "$session/runtime"
chmod 700 "$session/runtime"

# Globals on purpose: the EXIT trap reads them.
xvfb_pid="" session_bus_pid="" system_bus_pid="" watcher_pid="" dunst_pid="" monitor_pid=""
shots_pid="" cmd_pid="" watchdog_pid="" atspi_pid="" wm_pid=""
cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  [[ -n $watchdog_pid ]] && stop "$watchdog_pid"
  if [[ -n $SHOTS_DIR && -n ${DISPLAY:-} ]]; then
    [[ -n $shots_pid ]] && stop "$shots_pid"
    screenshot "$SHOTS_DIR/final.png"
  fi
  # The command's group goes first: whatever it left running goes with it.
  [[ -n $cmd_pid ]] && stop -g "$cmd_pid"
  [[ -n $monitor_pid ]] && stop "$monitor_pid"
  [[ -n $dunst_pid ]] && stop "$dunst_pid"
  [[ -n $watcher_pid ]] && stop "$watcher_pid"
  if [[ -n $atspi_pid ]]; then
    # The launcher's accessibility bus and registry go with it.
    pkill -TERM -P "$atspi_pid" 2>/dev/null
    stop "$atspi_pid"
  fi
  [[ -n $wm_pid ]] && stop "$wm_pid"
  [[ -n $system_bus_pid ]] && stop "$system_bus_pid"
  [[ -n $session_bus_pid ]] && stop "$session_bus_pid"
  [[ -n $xvfb_pid ]] && stop "$xvfb_pid"
  mark "session stopped"
  if ((KEEP)); then
    say "session folder kept: $session"
  elif ((rc != 0)); then
    say "exit status $rc; logs kept in $session"
  else
    rm -rf "$session"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# ---------------------------------------------------------------------------
# The X server
# ---------------------------------------------------------------------------
mark "starting Xvfb ($SCREEN)"
xvfb_options=(-displayfd 3 -noreset -nolisten tcp -screen 0 "$SCREEN")
((MONITORS)) && xvfb_options+=(-dpi 96)
# It writes the display number to fd 3 once it accepts clients.
Xvfb "${xvfb_options[@]}" 3>"$session/display" >"$session/xvfb.log" 2>&1 &
xvfb_pid=$!
display_ready() { kill -0 "$xvfb_pid" && grep -q '^[0-9][0-9]*$' "$session/display"; }
wait_for 15 display_ready || { cat "$session/xvfb.log" >&2; die "Xvfb did not start"; }
DISPLAY=":$(head -n1 "$session/display")"
export DISPLAY
mark "Xvfb ready on $DISPLAY"

if ((MONITORS)); then
  # Two monitors on the one X screen. The first takes over the server's only output,
  # which replaces that output's automatic 3200x1080 monitor and makes it primary ("*").
  output=$(xrandr 2>/dev/null | awk '/ connected/ { print $1; exit }')
  [[ -n $output ]] || die "xrandr finds no output on $DISPLAY"
  xrandr --setmonitor '*DP-1' 1920/508x1080/286+0+0 "$output" >/dev/null 2>&1 &&
    xrandr --setmonitor DP-2 1280/339x1024/271+1920+0 none >/dev/null 2>&1 ||
    die "xrandr --setmonitor failed"
  monitors=$(xrandr --listmonitors | tail -n +2 | awk '{ print $2, $3 }')
  expected_monitors=$'*DP-1 1920/508x1080/286+0+0\nDP-2 1280/339x1024/271+1920+0'
  [[ $monitors == "$expected_monitors" ]] ||
    die "unexpected monitors on $DISPLAY:"$'\n'"$monitors"
  export LUMIVO_SESSION_MONITORS="DP-1=1920x1080+0+0 DP-2=1280x1024+1920+0"
  mark "monitors set"
fi

# ---------------------------------------------------------------------------
# The environment and the buses
# ---------------------------------------------------------------------------
export HOME="$session/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$session/runtime"
export XDG_SESSION_TYPE=x11 QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY XDG_SESSION_ID XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION \
  QT_QPA_PLATFORMTHEME SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS \
  XAUTHORITY PULSE_SERVER
export LUMIVO_SESSION_DIR="$session" LUMIVO_E2E_TOOLS="$tools"

# A bus that anyone may own names on and that activates nothing. Its address goes to
# the variable named by the last argument.
start_bus() { # name type socket variable
  cat >"$session/$1-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$2</type>
  <keep_umask/>
  <listen>unix:path=$3</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$session/$1-bus.conf" --nofork --print-address=3 \
    3>"$session/$1-bus.address" >"$session/$1-bus.log" 2>&1 &
  local pid=$! address
  eval "${1}_bus_pid=$pid"
  address=$(first_line_of "$session/$1-bus.address") ||
    { cat "$session/$1-bus.log" >&2; die "the $1 bus did not start"; }
  export "$4=$address"
}
start_bus session session "$XDG_RUNTIME_DIR/bus" DBUS_SESSION_BUS_ADDRESS
((SYSTEM_BUS)) && start_bus system custom "$session/system-bus.socket" DBUS_SYSTEM_BUS_ADDRESS
mark "buses up"

# ---------------------------------------------------------------------------
# The window manager
# ---------------------------------------------------------------------------
if [[ -n $WM ]]; then
  case $WM in
    openbox) openbox --sm-disable >"$session/wm.log" 2>&1 & ;;
    # No xfconf daemon runs on this bus: it keeps its built-in defaults.
    xfwm4) xfwm4 --compositor=off --sm-client-disable >"$session/wm.log" 2>&1 & ;;
  esac
  wm_pid=$!
  # An EWMH window manager names its check window on the root once it manages the screen.
  wm_ready() { kill -0 "$wm_pid" && xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
  wait_for 15 wm_ready || { cat "$session/wm.log" >&2; die "$WM did not start"; }
  mark "$WM manages the screen"
fi

cat >"$session/env.sh" <<EOF
# source this to reach the test desktop in $session
export DISPLAY='$DISPLAY' DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'
export HOME='$HOME' XDG_CONFIG_HOME='$XDG_CONFIG_HOME' XDG_DATA_HOME='$XDG_DATA_HOME'
export XDG_STATE_HOME='$XDG_STATE_HOME' XDG_CACHE_HOME='$XDG_CACHE_HOME'
export XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR' XDG_SESSION_TYPE=x11 QT_QPA_PLATFORM=xcb
export LUMIVO_SESSION_DIR='$session' LUMIVO_E2E_TOOLS='$tools'
unset WAYLAND_DISPLAY XDG_CURRENT_DESKTOP QT_QPA_PLATFORMTHEME
EOF
((SYSTEM_BUS)) &&
  echo "export DBUS_SYSTEM_BUS_ADDRESS='$DBUS_SYSTEM_BUS_ADDRESS'" >>"$session/env.sh"
((MONITORS)) &&
  echo "export LUMIVO_SESSION_MONITORS='$LUMIVO_SESSION_MONITORS'" >>"$session/env.sh"

# ---------------------------------------------------------------------------
# The session's services, started side by side, then each waited for
# ---------------------------------------------------------------------------
start_desktop_services
if ((ACCESSIBILITY)); then
  unset NO_AT_BRIDGE
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  echo "unset NO_AT_BRIDGE; export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1" >>"$session/env.sh"
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$session/at-spi.log" 2>&1 &
  atspi_pid=$!
fi
await_desktop_services

if ((ACCESSIBILITY)); then
  # Ready once the launcher answers with the address of the accessibility bus.
  a11y_bus_ready() {
    gdbus call --session --timeout 2 --dest org.a11y.Bus --object-path /org/a11y/bus \
      --method org.a11y.Bus.GetAddress 2>/dev/null | grep -q "unix:"
  }
  wait_for 15 a11y_bus_ready ||
    { cat "$session/at-spi.log" >&2; die "the accessibility bus did not start"; }
  mark "accessibility bus ready"
fi

if [[ -n $QT_CHECK ]]; then
  expected=$'DP-1 0,0 1920x1080 primary\nDP-2 1920,0 1280x1024'
  seen=$(timeout 20 "$QT_CHECK" 2>"$session/qt-check.log") ||
    { cat "$session/qt-check.log" >&2; die "the Qt screen check failed to run"; }
  [[ $seen == "$expected" ]] ||
    die "Qt sees other screens than expected:"$'\n'"$seen"$'\n'"expected:"$'\n'"$expected"
  mark "Qt sees the two monitors"
fi

if [[ -n $SHOTS_DIR ]]; then
  (
    n=1
    while :; do
      f=$(printf '%s/screen-%04d.png' "$SHOTS_DIR" "$n")
      screenshot "$f" && cp -f "$f" "$SHOTS_DIR/latest.png"
      n=$((n + 1))
      nap "$SHOTS_INTERVAL"
    done
  ) &
  shots_pid=$!
fi

if ((KEEP)); then
  say "session folder: $session (DISPLAY=$DISPLAY)"
  say "from another shell: source $session/env.sh"
fi

# ---------------------------------------------------------------------------
# The command
# ---------------------------------------------------------------------------
run_command "$@"
