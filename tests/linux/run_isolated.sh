#!/usr/bin/env bash
# Runs a command in a desktop of its own and takes the desktop down afterwards:
#   - a virtual X server (Xvfb) on a free display: $DISPLAY, QT_QPA_PLATFORM=xcb;
#   - a private session bus: $DBUS_SESSION_BUS_ADDRESS;
#   - a second private bus standing in for the system bus: $DBUS_SYSTEM_BUS_ADDRESS;
#   - fresh, empty HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR.
# Neither bus can start services, so only what the command itself starts (the fakes in
# fakes/) is ever on them. The command is ended after $LUMIVO_TEST_TIMEOUT seconds (60).
#
#   run_isolated.sh COMMAND [ARGUMENT...]
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGUMENT...]" >&2
    exit 2
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/lumivo-linux-test.XXXXXX") || exit 1
pids=()

cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "run_isolated.sh: $*" >&2
    local log
    for log in "$root"/*.log; do
        [ -s "$log" ] && sed "s|^|  $(basename "$log"): |" "$log" >&2
    done
    exit 1
}

# Waits (at most 10 s) until the file holds a complete first line, then prints that line.
first_line_of() {
    local file=$1 tries
    for ((tries = 0; tries < 200; tries++)); do
        if [ -s "$file" ] && [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n' ]; then
            head -n 1 "$file"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

mkdir -p "$root"/{home,config,cache,data,runtime}
chmod 700 "$root/runtime"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config"
export XDG_CACHE_HOME="$root/cache"
export XDG_DATA_HOME="$root/data"
export XDG_RUNTIME_DIR="$root/runtime"
# Nothing of the caller's session may leak in.
unset WAYLAND_DISPLAY XDG_SESSION_ID XDG_SESSION_TYPE XDG_SESSION_DESKTOP XDG_CURRENT_DESKTOP \
    DESKTOP_SESSION DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS XAUTHORITY

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset \
    3>"$root/display" >"$root/xvfb.log" 2>&1 &
pids+=($!)
display=$(first_line_of "$root/display") || fail "Xvfb did not start"
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb

# A bus that anyone may own names on and that activates nothing; its address goes to
# the variable named by the second argument.
start_bus() {
    local name=$1 address
    cat >"$root/$name.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>custom</type>
  <listen>unix:path=$root/$name.socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    dbus-daemon --config-file="$root/$name.conf" --nofork --print-address=3 \
        3>"$root/$name.address" >"$root/$name-bus.log" 2>&1 &
    pids+=($!)
    address=$(first_line_of "$root/$name.address") || fail "the $name bus did not start"
    export "$2=$address"
}
start_bus session DBUS_SESSION_BUS_ADDRESS
start_bus system DBUS_SYSTEM_BUS_ADDRESS

timeout --kill-after=5 "${LUMIVO_TEST_TIMEOUT:-60}" "$@"
status=$?
[ $status -eq 124 ] && echo "run_isolated.sh: '$1' did not finish in time" >&2
exit $status
