#!/usr/bin/env bash
# What the break windows of the other displays cost, measured from outside the real
# program in a throwaway desktop with two monitors (tests/support/desktop_session.sh
# --monitors), once with the one spanning break window (the X11 default) and once in
# per-display mode (LUMIVO_BREAK_PER_DISPLAY=1: DP-2 gets a break window of its own, in an
# engine of its own in the same process).
#
#   bench/secondary_breaks.sh PROGRAM
#     PROGRAM   the lumivo_desktop to measure (data/app.so beside it)
#
# Per mode, one break (interval 1 min, 30 s breaks), against the deadline the program
# stored beforehand (desktop_next_break_at in preferences.json):
#   main ms    the main break window's MapNotify minus the deadline
#   other ms   the DP-2 break window's MapNotify minus the deadline ("-" in spanning mode)
#   cpu ms     utime + stime of the whole process over 20 s of the break (from 4 s after
#              the deadline), from /proc/PID/stat
#   wakeups    voluntary + involuntary context switches of all its threads over the same
#              20 s (/proc/PID/task/*/status), a stand-in for wake-ups
#   threads    the process's threads during the break
# The map times come from an X event watcher (SubstructureNotify on the root window, no
# window manager). The pointer is nudged every 20 s so that the countdown is never held.
# Nothing is asserted: the figures are for reading.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
repo="$(dirname "$(dirname "$self")")"

if [[ ${1:-} != --inner ]]; then
  program=$(readlink -f "${1:?usage: secondary_breaks.sh PROGRAM}")
  printf '%-10s %8s %8s %8s %8s %8s\n' mode "main ms" "other ms" "cpu ms" wakeups threads
  for mode in spanning per-display; do
    "$repo/tests/support/desktop_session.sh" --monitors --tray-host --notifications \
      --timeout 150 -- "$self" --inner "$mode" "$program" | tail -n 1
  done
  exit 0
fi

# --- inside the desktop ------------------------------------------------------------------
mode=$2 program=$3
tools=$LUMIVO_E2E_TOOLS
here="$repo/tests/e2e"
# shellcheck source=../tests/e2e/app_lib.sh
source "$here/app_lib.sh"

watcher="$LUMIVO_SESSION_DIR/map_watch.py" events="$LUMIVO_SESSION_DIR/map_events.log"
cat >"$watcher" <<'EOF'
import ctypes, ctypes.util, sys, time
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class Map(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong)]
class Event(ctypes.Union):
    _fields_ = [("map", Map), ("pad", ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit("cannot open display")
x.XSelectInput(d, x.XDefaultRootWindow(d), 1 << 19)
x.XFlush(d)
print("ready", flush=True)
e = Event()
while True:
    x.XNextEvent(d, ctypes.byref(e))
    if e.map.type == 19 and not e.map.send_event:
        print("map", e.map.window, time.time_ns() // 1000, flush=True)
EOF

mkdir -p "$(dirname "$prefs")"
echo '{"interval_minutes": 1, "break_duration": 30}' >"$prefs"
/usr/bin/python3 "$watcher" >"$events" 2>"$LUMIVO_SESSION_DIR/map_watch.err" &
started+=($!)
for _ in $(seq 50); do grep -q ready "$events" && break; sleep 0.1; done
nudger() { while :; do xdotool mousemove 7 7 mousemove 5 5; sleep 20; done; }
nudger &
started+=($!)

[[ $mode == per-display ]] && export LUMIVO_BREAK_PER_DISPLAY=1
start_app app
"$tray" wait-item --timeout 10 >/dev/null || { echo "no tray item" >&2; exit 1; }
deadline=$(wait_json_change "$prefs" desktop_next_break_at missing 10000)
[[ $deadline =~ ^[0-9]+$ ]] || { echo "no deadline in preferences.json: [$deadline]" >&2; exit 1; }
until (($(now_ms) >= deadline + 4000)); do sleep 0.2; done
# The main window exists from the warning on (made hidden then, shown at the deadline).
main=$(settings_windows | head -n1)
[[ -n $main ]] || { echo "no window titled $TITLE" >&2; exit 1; }
main=$((main))

ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
switches() {
  cat /proc/"$app_pid"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n }'
}
hz=$(getconf CLK_TCK)
t0=$(ticks) s0=$(switches)
sleep 20
t1=$(ticks) s1=$(switches)
threads=$(ls "/proc/$app_pid/task" | wc -l)

map_ms() { # WINDOW-FILTER: the first map of a window that passes the filter, minus the deadline
  awk -v d="$deadline" -v m="$main" -v want="$1" '
    $1 == "map" && ((want == "main") == ($2 == m)) { printf "%.1f", $3 / 1000 - d; exit }' "$events"
}
other="-"
if [[ $mode == per-display ]]; then
  # The other display's window: the one mapped after the deadline that is not the main one.
  other=$(awk -v d="$deadline" -v m="$main" '
    $1 == "map" && $2 != m && $3 / 1000 > d - 1000 { printf "%.1f", $3 / 1000 - d; exit }' "$events")
fi
printf '%-10s %8s %8s %8s %8s %8s\n' "$mode" "$(map_ms main)" "${other:--}" \
  "$(((t1 - t0) * 1000 / hz))" "$((s1 - s0))" "$threads"
