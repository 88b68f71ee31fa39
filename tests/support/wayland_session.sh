#!/usr/bin/env bash
# Runs a command in a throwaway Wayland desktop of its own and tears it all down after.
#
#   tests/support/wayland_session.sh [options] [--] command [args...]
#
# Compositors refuse to run as root, so the desktop and the command run as an unprivileged
# user: run as root, the script makes the system user "lumivo-e2e" when it is missing
# (override with $LUMIVO_WAYLAND_USER) and runs everything below as that user (setpriv);
# run as any other user, as that user.
#
# Every desktop has:
#   - fresh HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME and
#     XDG_RUNTIME_DIR (0700, the user's) inside one temporary session folder;
#   - a compositor on the pixman renderer without input devices (WLR_LIBINPUT_NO_DEVICES=1),
#     and no Xwayland;
#   - a private session bus that starts no services.
# The compositor (--compositor):
#   sway     (default) headless sway (WLR_BACKENDS=headless) with two outputs set by its
#            configuration:
#              HEADLESS-1  1920x1080 at 0,0        (the first output: Qt's primary screen)
#              HEADLESS-2  1280x1024 at 1920,0
#            it offers the org_kde_kwin_idle idle notifications (and wlroots' virtual
#            keyboard and screencopy: `wtype` types, `grim -o HEADLESS-1 f.png` takes one
#            output's picture, `swaymsg -t get_tree` lists the windows)
#   weston   headless weston (desktop shell), one output 1920x1080, which offers no idle
#            protocol at all and no seat; with its debug protocols on, so that
#            `weston-screenshooter` takes a picture of the output (into the current folder)
# Options add to it:
#   --tray-host        a StatusNotifierWatcher (tests/e2e/tools/sni_watcher.py), so Qt tray
#                      icons become StatusNotifierItems that tray.py can read and click
#   --notifications    dunst as the notification daemon (tests/e2e/dunstrc), checked to
#                      own org.freedesktop.Notifications, and a bus monitor logging every
#                      notification event (tests/e2e/tools/notifications.py); sway only
#                      (dunst needs a layer shell)
#   --timeout S        stop the command (its whole process group) after S seconds; the
#                      session then exits with 124
#   --keep             keep the session folder after the command exits and print how to
#                      reach the running session from another shell (source <session>/env.sh)
#   -h, --help         this text
#
# The command gets WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, QT_QPA_PLATFORM=wayland,
# XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP (sway or weston), NO_AT_BRIDGE=1, the XDG_*
# folders above, SWAYSOCK (sway), and
#   LUMIVO_SESSION_DIR        the session folder (logs, steps.log with timings, env.sh)
#   LUMIVO_E2E_TOOLS          tests/e2e/tools (tray.py, notifications.py, ...)
#   LUMIVO_SESSION_OUTPUTS    "HEADLESS-1=1920x1080+0+0 HEADLESS-2=1280x1024+1920+0" (sway)
#                             or "headless=1920x1080+0+0" (weston)
#   LUMIVO_SESSION_COMPOSITOR sway or weston
#   LUMIVO_E2E_ARTIFACTS      a folder the command may write; when the caller set it, what
#                             the command leaves there is copied into the caller's folder
#   LUMIVO_NOTIFICATIONS_LOG  with --notifications: the event log notifications.py reads
# The caller's desktop (DISPLAY, WAYLAND_DISPLAY, its buses, ...) is removed.
#
# The exit status is the command's (124 on --timeout, 125 when the desktop could not be
# set up, 77 when a program it needs is not installed, 2 for a wrong option). After a
# failure the session folder is kept and its path printed.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
repo="$(cd "$(dirname "$self")/../.." && pwd)"
tools="$repo/tests/e2e/tools"
py=/usr/bin/python3

say() { printf 'wayland_session: %s\n' "$*" >&2; }
# shellcheck source=session_lib.sh
source "$(dirname "$self")/session_lib.sh"

# ---------------------------------------------------------------------------
# Options
# ---------------------------------------------------------------------------
COMPOSITOR=sway TRAY_HOST=0 NOTIFICATIONS=0 KEEP=0 TIMEOUT=0 INNER=""
options=("$@")
while (($#)); do
  case $1 in
    --compositor) COMPOSITOR=${2:?--compositor needs sway or weston}; shift ;;
    --tray-host) TRAY_HOST=1 ;;
    --notifications) NOTIFICATIONS=1 ;;
    --keep) KEEP=1 ;;
    --timeout) TIMEOUT=${2:?--timeout needs seconds}; shift ;;
    # The session folder made by the root part; the rest runs as the desktop's user.
    --inner-session) INNER=${2:?}; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    -*) say "unknown option $1"; usage >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
(($#)) || { usage >&2; exit 2; }
[[ $TIMEOUT =~ ^[0-9]+$ ]] || { say "--timeout takes whole seconds"; exit 2; }
if [[ $COMPOSITOR == weston ]] && ((NOTIFICATIONS)); then
  say "--notifications needs sway: dunst shows its notifications on a layer shell, which weston lacks"
  exit 2
fi
case $COMPOSITOR in
  sway) needed=(sway swaymsg) ;;
  weston) needed=(weston) ;;
  *) say "--compositor takes sway or weston"; exit 2 ;;
esac
needed+=(dbus-daemon setsid setpriv flock)
((NOTIFICATIONS)) && needed+=(dunst gdbus)
((TRAY_HOST || NOTIFICATIONS)) && needed+=("$py")
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null || { say "$tool is missing (see tests/e2e/README.md)"; exit 77; }
done

# ---------------------------------------------------------------------------
# As root: a user of its own, the session folder handed to it, the rest run as it
# ---------------------------------------------------------------------------
if [[ -z $INNER ]]; then
  session=$(mktemp -d "${TMPDIR:-/tmp}/lumivo-wayland.XXXXXX") || die "cannot make a temporary folder"
  chmod 700 "$session"
  outer_artifacts=${LUMIVO_E2E_ARTIFACTS:-}
  if (($(id -u) == 0)); then
    user=${LUMIVO_WAYLAND_USER:-lumivo-e2e}
    # Sessions started side by side would each make it (useradd does not guard against
    # that): one at a time.
    (
      flock 9
      id -u "$user" >/dev/null 2>&1 ||
        useradd --system --user-group --no-create-home --home-dir /nonexistent \
          --shell /usr/sbin/nologin "$user"
    ) 9>"${TMPDIR:-/tmp}/lumivo-wayland-user.lock" || die "cannot make the user $user"
    chown "$user:" "$session" || die "cannot hand $session to $user"
    run_as() { setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"; }
  else
    run_as() { "$@"; }
  fi
  inner_pid=""
  outer_cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    [[ -n $inner_pid ]] && stop "$inner_pid"
    if [[ -n $outer_artifacts && -d $session/artifacts ]]; then
      mkdir -p "$outer_artifacts" && cp -r "$session/artifacts/." "$outer_artifacts/" 2>/dev/null
    fi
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
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  run_as "$self" --inner-session "$session" "${options[@]}" &
  inner_pid=$!
  rc=0
  wait "$inner_pid" || rc=$?
  inner_pid=""
  exit "$rc"
fi

# ---------------------------------------------------------------------------
# As the desktop's user: the folders and the teardown
# ---------------------------------------------------------------------------
session=$INNER
[[ -d $session && -O $session ]] || die "$session is not a folder of $(id -un)"
mkdir -p "$session/home/.config" "$session/home/.local/share" "$session/home/.local/state" \
  "$session/home/.cache" "$session/runtime" "$session/artifacts"
chmod 700 "$session/runtime"

compositor_pid="" session_bus_pid="" watcher_pid="" dunst_pid="" monitor_pid="" cmd_pid=""
watchdog_pid=""
cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  [[ -n $watchdog_pid ]] && stop "$watchdog_pid"
  [[ -n $cmd_pid ]] && stop -g "$cmd_pid"
  [[ -n $monitor_pid ]] && stop "$monitor_pid"
  [[ -n $dunst_pid ]] && stop "$dunst_pid"
  [[ -n $watcher_pid ]] && stop "$watcher_pid"
  [[ -n $compositor_pid ]] && stop "$compositor_pid"
  [[ -n $session_bus_pid ]] && stop "$session_bus_pid"
  mark "session stopped"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

export HOME="$session/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$session/runtime"
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=$COMPOSITOR QT_QPA_PLATFORM=wayland NO_AT_BRIDGE=1
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK XDG_SESSION_ID XDG_SESSION_DESKTOP DESKTOP_SESSION \
  QT_QPA_PLATFORMTHEME SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS \
  XAUTHORITY PULSE_SERVER QT_LINUX_ACCESSIBILITY_ALWAYS_ON
export LUMIVO_SESSION_DIR="$session" LUMIVO_E2E_TOOLS="$tools" LUMIVO_SESSION_COMPOSITOR=$COMPOSITOR
export LUMIVO_E2E_ARTIFACTS="$session/artifacts"

# ---------------------------------------------------------------------------
# The compositor
# ---------------------------------------------------------------------------
mark "starting $COMPOSITOR"
export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
case $COMPOSITOR in
  sway)
    export WLR_HEADLESS_OUTPUTS=2
    cat >"$session/sway.conf" <<'EOF'
output HEADLESS-1 mode 1920x1080 position 0 0 scale 1
output HEADLESS-2 mode 1280x1024 position 1920 0 scale 1
xwayland disable
EOF
    sway --config "$session/sway.conf" >"$session/compositor.log" 2>&1 &
    compositor_pid=$!
    sockets_ready() {
      kill -0 "$compositor_pid" && compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" &&
        compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" | grep -q .
    }
    wait_for 15 sockets_ready || { tail -n 30 "$session/compositor.log" >&2; die "sway did not start"; }
    SWAYSOCK=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" | head -n1)
    WAYLAND_DISPLAY=$(basename "$(compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" | head -n1)")
    export SWAYSOCK WAYLAND_DISPLAY
    # Both outputs on, with their modes and places.
    expected_outputs=$'HEADLESS-1 1920x1080+0+0\nHEADLESS-2 1280x1024+1920+0'
    outputs() {
      swaymsg -r -t get_outputs 2>/dev/null | "$py" -c 'import json, sys
for o in json.load(sys.stdin):
    r = o["rect"]
    if o.get("active"):
        print("%s %dx%d+%d+%d" % (o["name"], r["width"], r["height"], r["x"], r["y"]))'
    }
    outputs_set() { [[ $(outputs) == "$expected_outputs" ]]; }
    wait_for 15 outputs_set || die "unexpected outputs of sway:"$'\n'"$(outputs)"
    export LUMIVO_SESSION_OUTPUTS="HEADLESS-1=1920x1080+0+0 HEADLESS-2=1280x1024+1920+0"
    ;;
  weston)
    WAYLAND_DISPLAY=wayland-weston
    export WAYLAND_DISPLAY
    weston --backend=headless-backend.so --use-pixman --width=1920 --height=1080 \
      --socket="$WAYLAND_DISPLAY" --idle-time=0 --no-config --debug >"$session/compositor.log" 2>&1 &
    compositor_pid=$!
    # The desktop shell's own client is up once weston launched it.
    weston_ready() {
      kill -0 "$compositor_pid" && [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] &&
        grep -q "launching '.*weston-desktop-shell'" "$session/compositor.log"
    }
    wait_for 15 weston_ready || { tail -n 30 "$session/compositor.log" >&2; die "weston did not start"; }
    export LUMIVO_SESSION_OUTPUTS="headless=1920x1080+0+0"
    ;;
esac
mark "$COMPOSITOR ready on $WAYLAND_DISPLAY"

# ---------------------------------------------------------------------------
# The bus and the session's services
# ---------------------------------------------------------------------------
cat >"$session/session-bus.conf" <<EOF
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
dbus-daemon --config-file="$session/session-bus.conf" --nofork --print-address=3 \
  3>"$session/session-bus.address" >"$session/session-bus.log" 2>&1 &
session_bus_pid=$!
DBUS_SESSION_BUS_ADDRESS=$(first_line_of "$session/session-bus.address") ||
  { cat "$session/session-bus.log" >&2; die "the session bus did not start"; }
export DBUS_SESSION_BUS_ADDRESS
mark "bus up"

cat >"$session/env.sh" <<EOF
# source this to reach the test desktop in $session (as $(id -un))
export WAYLAND_DISPLAY='$WAYLAND_DISPLAY' DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'
export HOME='$HOME' XDG_CONFIG_HOME='$XDG_CONFIG_HOME' XDG_DATA_HOME='$XDG_DATA_HOME'
export XDG_STATE_HOME='$XDG_STATE_HOME' XDG_CACHE_HOME='$XDG_CACHE_HOME'
export XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR' XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=wayland
export XDG_CURRENT_DESKTOP='$XDG_CURRENT_DESKTOP' SWAYSOCK='${SWAYSOCK:-}'
export LUMIVO_SESSION_DIR='$session' LUMIVO_E2E_TOOLS='$tools'
export LUMIVO_SESSION_OUTPUTS='$LUMIVO_SESSION_OUTPUTS' LUMIVO_SESSION_COMPOSITOR='$COMPOSITOR'
unset DISPLAY QT_QPA_PLATFORMTHEME
EOF

start_desktop_services
await_desktop_services

if ((KEEP)); then
  say "session folder: $session ($COMPOSITOR on $WAYLAND_DISPLAY, user $(id -un))"
  say "from another shell, as $(id -un): source $session/env.sh"
fi

# ---------------------------------------------------------------------------
# The command
# ---------------------------------------------------------------------------
run_command "$@"
