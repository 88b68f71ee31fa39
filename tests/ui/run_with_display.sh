#!/usr/bin/env bash
# Runs a command under its own X server (Xvfb) and its own session bus, with private
# HOME and XDG folders, then tears everything down.
#
#   run_with_display.sh [--screen WxHxD] [--timeout SECONDS] -- command [args...]
#
# The bus has no service folders, so nothing is started on demand: a test that wants a
# notification server starts one itself. Qt uses the xcb platform.
set -euo pipefail

screen=1920x1080x24
limit=600
while [[ $# -gt 0 ]]; do
  case "$1" in
    --screen) screen="$2"; shift 2 ;;
    --timeout) limit="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[[ $# -gt 0 ]] || { echo "usage: $0 [--screen WxHxD] [--timeout S] -- command..." >&2; exit 2; }

for tool in Xvfb dbus-run-session timeout; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lumivo-ui.XXXXXX")
xvfb_pid=
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb writes the display number it picked to the descriptor once it accepts clients.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
  3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
if ! read -r -t 20 display <"$work/displayfd" || [[ -z "$display" ]]; then
  echo "$0: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2 || true
  exit 1
fi

mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime" "$work/bus"
chmod 700 "$work/runtime"
cat >"$work/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS PULSE_SERVER QT_QPA_PLATFORMTHEME

set +e
timeout --kill-after=10 "$limit" dbus-run-session --config-file="$work/session.conf" -- "$@"
status=$?
set -e
exit "$status"
