#!/usr/bin/env bash
# Runs a command in a complete throwaway desktop and tears it all down after.
#
#   tests/e2e/desktop_session.sh [options] [--] command [args...]
#
# The desktop:
#   - fresh HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and
#     XDG_RUNTIME_DIR (0700) inside one temporary session folder;
#   - Xvfb on a free display (-displayfd), 3200x1080x24, -noreset, split with
#     `xrandr --setmonitor` into two monitors:
#       DP-1  1920x1080 at 0,0     (primary)
#       DP-2  1280x1024 at 1920,0
#   - a private session bus (dbus-run-session, no service activation);
#   - a StatusNotifierWatcher (tools/sni_watcher.py), so Qt tray icons become
#     StatusNotifierItems that tools/tray.py can read and click;
#   - dunst as the notification daemon (tests/e2e/dunstrc), checked to own
#     org.freedesktop.Notifications;
#   - a bus monitor logging every notification event (tools/notifications.py).
#
# The command gets DISPLAY, DBUS_SESSION_BUS_ADDRESS, QT_QPA_PLATFORM=xcb,
# XDG_SESSION_TYPE=x11, the XDG_* folders above, and
#   LUMIVO_E2E_DIR            the session folder (logs, env.sh)
#   LUMIVO_E2E_TOOLS          tests/e2e/tools (tray.py, notifications.py, ...)
#   LUMIVO_NOTIFICATIONS_LOG  the notification event log read by notifications.py
#   LUMIVO_E2E_MONITORS       "DP-1=1920x1080+0+0 DP-2=1280x1024+1920+0"
# The desktop's own variables (WAYLAND_DISPLAY, XDG_CURRENT_DESKTOP, ...) are removed.
#
# Options:
#   --timeout S        stop the command (its whole process group) after S seconds;
#                      the session then exits with 124
#   --keep             keep the session folder (HOME, logs, screenshots) after the
#                      command exits, and print how to reach the running session
#                      from another shell (source <session>/env.sh)
#   --screenshots DIR  save a screenshot of the whole X screen into DIR every
#                      --interval seconds (screen-0001.png, ...; latest.png is
#                      the newest), and a last one, final.png, at the end
#   --interval N       whole seconds between screenshots (default 5)
#   --qt-check PROBE   run PROBE (tests/e2e/tools/screens_probe) before the command
#                      and fail unless Qt sees exactly the two monitors above
#   -h, --help         this text
#
# The exit status is the command's (124 on --timeout, 125 when the desktop could
# not be set up, 77 when a program it needs is not installed). On failure the session folder is kept and its path printed.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
here="$(dirname "$self")"
tools="$here/tools"
# The helper tools need the system Python (python3-dbus, python3-gi).
py=/usr/bin/python3

MONITORS="DP-1=1920x1080+0+0 DP-2=1280x1024+1920+0"

say() { printf 'desktop_session: %s\n' "$*" >&2; }
die() { say "$*"; exit 125; }

usage() { sed -n '2,/^set -uo/p' "$self" | sed '$d' | sed 's/^# \{0,1\}//'; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits until "$@" succeeds, polling every 0.1 s, for at most $1 seconds.
wait_for() {
  local deadline=$(($(now_ms) + $1 * 1000)); shift
  until "$@" >/dev/null 2>&1; do
    (($(now_ms) >= deadline)) && return 1
    sleep 0.1
  done
}

# Sleeps $1 whole seconds in short steps, so that killing the calling subshell
# never leaves a long sleep behind.
nap() {
  local deadline=$(($(now_ms) + $1 * 1000))
  while (($(now_ms) < deadline)); do sleep 0.2; done
}

# Stops a process: TERM, up to 3 s for it to go, then KILL. With -g the whole
# process group led by that pid is stopped, including members left behind by a
# leader that has already exited.
stop() {
  local group=0
  [[ $1 == -g ]] && { group=1; shift; }
  local pid=$1
  [[ -n $pid ]] || return 0
  local target=$pid
  ((group)) && target="-$pid"
  kill -TERM -- "$target" 2>/dev/null
  local i
  for i in $(seq 30); do
    kill -0 -- "$target" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "$target" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

# Notes a step with its time in <session>/steps.log, to see where time goes.
mark() { printf '%s %s\n' "$(date +%T.%3N)" "$*" >>"${LUMIVO_E2E_DIR:-$session}/steps.log"; }

screenshot() { # file
  timeout 15 import -display "$DISPLAY" -silent -window root "$1" 2>/dev/null
}

# ---------------------------------------------------------------------------
# Inner part: runs inside dbus-run-session with the X server already up.
# ---------------------------------------------------------------------------
inner() {
  exec 2>&4 4>&-
  # Settings from the outer part; not passed on to the command.
  KEEP=$_LUMIVO_SESSION_KEEP TIMEOUT=$_LUMIVO_SESSION_TIMEOUT QT_CHECK=$_LUMIVO_SESSION_QT_CHECK
  SHOTS_DIR=$_LUMIVO_SESSION_SHOTS_DIR SHOTS_INTERVAL=$_LUMIVO_SESSION_SHOTS_INTERVAL
  unset _LUMIVO_SESSION_KEEP _LUMIVO_SESSION_TIMEOUT _LUMIVO_SESSION_QT_CHECK \
    _LUMIVO_SESSION_SHOTS_DIR _LUMIVO_SESSION_SHOTS_INTERVAL
  local dir=$LUMIVO_E2E_DIR
  echo $$ >"$dir/inner.pid"
  # Globals on purpose: the EXIT trap reads them.
  watcher_pid="" dunst_pid="" monitor_pid="" shots_pid="" cmd_pid="" watchdog_pid=""

  inner_cleanup() {
    local rc=$?
    trap - EXIT INT TERM
    [[ -n $watchdog_pid ]] && stop "$watchdog_pid"
    if [[ -n ${SHOTS_DIR:-} ]]; then
      [[ -n $shots_pid ]] && stop "$shots_pid"
      screenshot "$SHOTS_DIR/final.png"
    fi
    [[ -n $cmd_pid ]] && stop -g "$cmd_pid"
    [[ -n $monitor_pid ]] && stop "$monitor_pid"
    [[ -n $dunst_pid ]] && stop "$dunst_pid"
    [[ -n $watcher_pid ]] && stop "$watcher_pid"
    mark "session processes stopped"
    exit "$rc"
  }
  trap inner_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  # The three session services start side by side; each is then waited for.
  mark "bus up; starting the watcher, the notification monitor and dunst"
  # The tray watcher.
  "$py" "$tools/sni_watcher.py" >"$dir/sni_watcher.log" 2>&1 &
  watcher_pid=$!
  # The notification monitor: ready before the command can send anything.
  "$py" "$tools/notifications.py" --log "$LUMIVO_NOTIFICATIONS_LOG" monitor \
    >"$dir/notifications-monitor.log" 2>&1 &
  monitor_pid=$!
  dunst -config "$here/dunstrc" >"$dir/dunst.log" 2>&1 &
  dunst_pid=$!

  wait_for 15 grep -qx ready "$dir/sni_watcher.log" ||
    { cat "$dir/sni_watcher.log" >&2; die "the StatusNotifierWatcher did not start"; }
  wait_for 15 grep -qx ready "$dir/notifications-monitor.log" ||
    { cat "$dir/notifications-monitor.log" >&2; die "the notification monitor did not start"; }
  # Proof that dunst is the one serving org.freedesktop.Notifications.
  notifications_owner_is_dunst() {
    local out
    out=$(gdbus call --session --timeout 2 --dest org.freedesktop.DBus \
      --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID \
      org.freedesktop.Notifications 2>/dev/null) || return 1
    [[ $out == "(uint32 $dunst_pid,)" ]]
  }
  wait_for 15 notifications_owner_is_dunst ||
    { cat "$dir/dunst.log" >&2; die "dunst does not own org.freedesktop.Notifications"; }
  mark "watcher, monitor and dunst ready"

  if [[ -n ${QT_CHECK:-} ]]; then
    local expected seen
    expected=$'DP-1 0,0 1920x1080 primary\nDP-2 1920,0 1280x1024'
    seen=$(timeout 20 "$QT_CHECK" 2>"$dir/qt-check.log") ||
      { cat "$dir/qt-check.log" >&2; die "the Qt screen check failed to run"; }
    [[ $seen == "$expected" ]] ||
      die "Qt sees other screens than expected:"$'\n'"$seen"$'\n'"expected:"$'\n'"$expected"
    mark "Qt sees the two monitors"
  fi

  if [[ -n ${SHOTS_DIR:-} ]]; then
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
    say "session folder: $dir (DISPLAY=$DISPLAY)"
    say "from another shell: source $dir/env.sh"
  fi

  mark "starting the command: $*"
  # The command, in its own process group so that all it starts goes with it.
  setsid "$@" &
  cmd_pid=$!
  if ((TIMEOUT > 0)); then
    (
      nap "$TIMEOUT"
      touch "$dir/timed-out"
      say "timed out after $TIMEOUT s: stopping the command"
      kill -TERM -- "-$cmd_pid" 2>/dev/null
      nap 3
      kill -KILL -- "-$cmd_pid" 2>/dev/null
    ) &
    watchdog_pid=$!
  fi
  local rc=0
  wait "$cmd_pid" || rc=$?
  [[ -e $dir/timed-out ]] && rc=124
  mark "the command exited with $rc"
  # The cleanup stops whatever the command left running in its group.
  exit "$rc"
}

# ---------------------------------------------------------------------------
# Outer part: folders, X server, monitors; then the inner part on a new bus.
# ---------------------------------------------------------------------------
if [[ ${1:-} == --inner ]]; then
  shift
  inner "$@"
fi

KEEP=0 TIMEOUT=0 SHOTS_DIR="" SHOTS_INTERVAL=5 QT_CHECK="${LUMIVO_SCREENS_PROBE:-}"
while (($#)); do
  case $1 in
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
[[ $TIMEOUT =~ ^[0-9]+$ ]] || die "--timeout takes whole seconds"
[[ $SHOTS_INTERVAL =~ ^[1-9][0-9]*$ ]] || die "--interval takes whole seconds"
for tool in Xvfb xrandr dbus-run-session dunst dunstctl gdbus "$py"; do
  command -v "$tool" >/dev/null || { say "$tool is missing (see tests/e2e/README.md)"; exit 77; }
done
"$py" -c 'import dbus, gi' 2>/dev/null ||
  { say "$py lacks python3-dbus or python3-gi (see tests/e2e/README.md)"; exit 77; }
if [[ -n $SHOTS_DIR ]]; then
  command -v import >/dev/null || die "import (imagemagick) is missing"
  mkdir -p "$SHOTS_DIR" && SHOTS_DIR=$(cd "$SHOTS_DIR" && pwd) || die "cannot use $SHOTS_DIR"
fi
if [[ -n $QT_CHECK ]]; then
  [[ -x $QT_CHECK ]] || die "$QT_CHECK is not an executable"
  QT_CHECK=$(cd "$(dirname "$QT_CHECK")" && pwd)/$(basename "$QT_CHECK")
fi

session=$(mktemp -d "${TMPDIR:-/tmp}/lumivo-e2e.XXXXXX") || die "cannot make a temporary folder"
chmod 700 "$session"
mkdir -p "$session/home/.config" "$session/home/.local/share" "$session/home/.local/state" \
  "$session/home/.cache" "$session/runtime"
chmod 700 "$session/runtime"

xvfb_pid="" bus_pid=""
outer_cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  if [[ -n $bus_pid ]] && kill -0 "$bus_pid" 2>/dev/null; then
    # Interrupted: let the inner part stop its processes first.
    local inner_pid
    inner_pid=$(cat "$session/inner.pid" 2>/dev/null)
    [[ -n $inner_pid ]] && stop "$inner_pid"
    stop "$bus_pid"
  fi
  [[ -n $xvfb_pid ]] && stop "$xvfb_pid"
  mark "X server stopped"
  if ((KEEP)); then
    say "session folder kept: $session"
  elif ((rc != 0)); then
    say "exit status $rc; logs kept in $session"
  else
    rm -rf "$session"
  fi
  exit "$rc"
}
trap outer_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mark "starting Xvfb"
# X server on a free display; it writes the display number to fd 3 when ready.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 3200x1080x24 -dpi 96 \
  3>"$session/display" >"$session/xvfb.log" 2>&1 &
xvfb_pid=$!
display_ready() { kill -0 "$xvfb_pid" && grep -q '^[0-9][0-9]*$' "$session/display"; }
wait_for 15 display_ready || { cat "$session/xvfb.log" >&2; die "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$session/display")"
mark "Xvfb ready on $DISPLAY"

# Two monitors on the one X screen. The first takes over the server's only
# output, which replaces that output's automatic 3200x1080 monitor and makes it
# primary ("*").
output=$(xrandr 2>/dev/null | awk '/ connected/ { print $1; exit }')
[[ -n $output ]] || die "xrandr finds no output on $DISPLAY"
xrandr --setmonitor '*DP-1' 1920/508x1080/286+0+0 "$output" >/dev/null 2>&1 &&
  xrandr --setmonitor DP-2 1280/339x1024/271+1920+0 none >/dev/null 2>&1 ||
  die "xrandr --setmonitor failed"
monitors=$(xrandr --listmonitors | tail -n +2 | awk '{ print $2, $3 }')
expected_monitors=$'*DP-1 1920/508x1080/286+0+0\nDP-2 1280/339x1024/271+1920+0'
[[ $monitors == "$expected_monitors" ]] ||
  die "unexpected monitors on $DISPLAY:"$'\n'"$monitors"

mark "monitors set"
export HOME="$session/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$session/runtime"
export XDG_SESSION_TYPE=x11 QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION \
  QT_QPA_PLATFORMTHEME SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS XAUTHORITY
export LUMIVO_E2E_DIR="$session" LUMIVO_E2E_TOOLS="$tools" LUMIVO_E2E_MONITORS="$MONITORS"
export LUMIVO_NOTIFICATIONS_LOG="$session/notifications.jsonl"
export _LUMIVO_SESSION_KEEP=$KEEP _LUMIVO_SESSION_TIMEOUT=$TIMEOUT _LUMIVO_SESSION_QT_CHECK=$QT_CHECK
export _LUMIVO_SESSION_SHOTS_DIR=$SHOTS_DIR _LUMIVO_SESSION_SHOTS_INTERVAL=$SHOTS_INTERVAL

# A session bus of our own: the standard session policy, but no service
# directories, so nothing on this machine is started behind the test's back.
cat >"$session/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$XDG_RUNTIME_DIR/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

cat >"$session/env.sh" <<EOF
# source this to reach the test desktop in $session
export DISPLAY='$DISPLAY' DBUS_SESSION_BUS_ADDRESS='unix:path=$XDG_RUNTIME_DIR/bus'
export HOME='$HOME' XDG_CONFIG_HOME='$XDG_CONFIG_HOME' XDG_DATA_HOME='$XDG_DATA_HOME'
export XDG_STATE_HOME='$XDG_STATE_HOME' XDG_CACHE_HOME='$XDG_CACHE_HOME'
export XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR' XDG_SESSION_TYPE=x11 QT_QPA_PLATFORM=xcb
export LUMIVO_E2E_DIR='$session' LUMIVO_E2E_TOOLS='$tools' LUMIVO_E2E_MONITORS='$MONITORS'
export LUMIVO_NOTIFICATIONS_LOG='$LUMIVO_NOTIFICATIONS_LOG'
unset WAYLAND_DISPLAY XDG_CURRENT_DESKTOP QT_QPA_PLATFORMTHEME
EOF

# The bus daemon's own messages go to bus.log; the command gets our stderr back
# through fd 4.
dbus-run-session --config-file="$session/bus.conf" -- "$self" --inner "$@" \
  4>&2 2>"$session/bus.log" &
bus_pid=$!
rc=0
wait "$bus_pid" || rc=$?
bus_pid=""
exit "$rc"
