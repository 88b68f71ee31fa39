#!/usr/bin/env bash
# Deadline accuracy of real breaks, measured from outside the program, in a
# throwaway desktop (tests/support/desktop_session.sh).
#
#   bench/break_latency.sh [--breaks N] PROGRAM
#     PROGRAM       the lumivo_desktop to measure (data/app.so beside it)
#     --breaks N    breaks to measure (default 3); interval 1 min, breaks of 3 s,
#                   so N breaks take about N x 63 s
#
# For each break, against the deadline the program stored beforehand
# (desktop_next_break_at in preferences.json, ms since the epoch):
#   warn   the warning notification's Notify call, minus the deadline (about -10 s)
#   close  its CloseNotification call, minus the deadline
#   mapped the break window's MapNotify, minus the deadline: deadline -> window on
#          the screen. An X event watcher (Xlib through ctypes, SubstructureNotify
#          on the root window; no window manager) stamps each event with the wall
#          clock when it receives it
#   length UnmapNotify minus MapNotify: how long the break window stayed
# The notification times come from the session's bus monitor (ms resolution).
# The pointer is nudged every 20 s so that the countdown is never held for
# inactivity. Nothing is asserted: the figures are for reading.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
repo="$(dirname "$(dirname "$self")")"

inner=0 breaks=3 program=""
while (($#)); do
  case $1 in
    --inner) inner=1 ;;
    --breaks) breaks=${2:?}; shift ;;
    -h | --help) sed -n '2,/^set -uo/p' "$self" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) program=$1 ;;
  esac
  shift
done
[[ -n $program ]] || { echo "usage: break_latency.sh [--breaks N] PROGRAM" >&2; exit 2; }
program=$(readlink -f "$program")

if ((inner == 0)); then
  exec "$repo/tests/support/desktop_session.sh" --monitors --tray-host --notifications \
    --timeout $((breaks * 63 + 60)) -- \
    "$self" --inner --breaks "$breaks" "$program"
fi

# --- inside the desktop ------------------------------------------------------------------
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
x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
class Map(ctypes.Structure):   # XMapEvent and XUnmapEvent share this layout up to `window`
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong)]
class Event(ctypes.Union):
    _fields_ = [("map", Map), ("pad", ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit("cannot open display")
x.XSelectInput(d, x.XDefaultRootWindow(d), 1 << 19)   # SubstructureNotifyMask
x.XFlush(d)
print("ready", flush=True)
e = Event()
names = {18: "unmap", 19: "map"}
while True:
    x.XNextEvent(d, ctypes.byref(e))
    # On hiding, Qt also sends the root window a synthetic UnmapNotify (ICCCM
    # withdrawal): only the server's own events count.
    if e.map.type in names and not e.map.send_event:
        t = time.time_ns() // 1000   # microseconds
        name = ctypes.c_char_p()
        x.XFetchName(d, e.map.window, ctypes.byref(name))
        title = (name.value or b"").decode("utf-8", "replace").replace(" ", "_")
        print(names[e.map.type], e.map.window, t, title, flush=True)
EOF

mkdir -p "$(dirname "$prefs")"
echo '{"interval_minutes": 1, "break_duration": 3}' >"$prefs"
/usr/bin/python3 "$watcher" >"$events" 2>"$LUMIVO_SESSION_DIR/map_watch.err" &
started+=($!)
for _ in $(seq 50); do grep -q ready "$events" && break; sleep 0.1; done
nudger() { while :; do xdotool mousemove 7 7 mousemove 5 5; sleep 20; done; }
nudger &
started+=($!)

start_app app
"$tray" wait-item --timeout 10 >/dev/null || { echo "no tray item" >&2; exit 1; }
# The window is made with each warning (and let go after a while hidden): its map and
# unmap events are found by its title.

notice_ms() { # EVENT N: time (ms) of the Nth such event for the warning
  /usr/bin/python3 -c 'import json, sys
n = 0
ids = set()
for line in open(sys.argv[1]):
    try: r = json.loads(line)
    except ValueError: continue
    if r.get("event") == "notify" and r.get("summary") == "Lumivo break coming up":
        ids.add(r["id"])
    if r.get("event") == sys.argv[2] and r.get("id") in ids:
        n += 1
        if n == int(sys.argv[3]):
            print(int(round(r["time"] * 1000))); break' "$LUMIVO_NOTIFICATIONS_LOG" "$1" "$2"
}
event_us() { # KIND N: time (us) of the Nth KIND event of a window titled $TITLE
  awk -v k="$1" -v t="${TITLE// /_}" -v n="$2" '$1 == k && $4 == t && ++c == n { print $3; exit }' "$events"
}

printf '%-5s %10s %10s %10s %10s\n' break "warn ms" "close ms" "mapped ms" "length ms"
deadline_prev=""
for ((i = 1; i <= breaks; i++)); do
  deadline=$(wait_json_change "$prefs" desktop_next_break_at "${deadline_prev:-missing}" 10000)
  [[ $deadline =~ ^[0-9]+$ ]] || { echo "no new deadline in preferences.json: [$deadline]" >&2; break; }
  # The map and unmap of this break (up to 75 s for the deadline plus the break).
  limit=$(($(now_ms) + 75000))
  while [[ -z $(event_us unmap "$i") ]] && (($(now_ms) < limit)); do sleep 0.2; done
  map=$(event_us map "$i") unmap=$(event_us unmap "$i")
  warn=$(notice_ms notify "$i") close=$(notice_ms close-call "$i")
  mapped_ms=$(awk -v m="$map" -v d="$deadline" 'BEGIN { if (m == "") print "-"; else printf "%.1f", m / 1000 - d }')
  length_ms=$(awk -v m="$map" -v u="$unmap" 'BEGIN { if (m == "" || u == "") print "-"; else printf "%.1f", (u - m) / 1000 }')
  printf '%-5s %10s %10s %10s %10s\n' "$i" "$([[ -n $warn ]] && echo $((warn - deadline)) || echo -)" \
    "$([[ -n $close ]] && echo $((close - deadline)) || echo -)" "$mapped_ms" "$length_ms"
  deadline_prev=$deadline
done
printf 'preferences: breaks=%s skipped=%s\n' "$(json_get "$prefs" breaks)" "$(json_get "$prefs" skipped)"
printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'program output lines that mention a break (count, line):\n'
grep -i -h 'break' "$LUMIVO_SESSION_DIR/app.out" "$LUMIVO_SESSION_DIR/app.err" 2>/dev/null | sort | uniq -c | head -n 5
"$tray" click "Close application" >/dev/null
wait_exit 3000 "$app_pid"
exit 0
