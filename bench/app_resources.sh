#!/usr/bin/env bash
# Resource figures of the real program in a throwaway desktop
# (tests/support/desktop_session.sh: Xvfb, private session bus, StatusNotifier watcher).
#
#   bench/app_resources.sh [options] PROGRAM
#     PROGRAM       the lumivo_desktop to measure (build/bin/lumivo_desktop,
#                   build-release/bin/lumivo_desktop, ...); data/app.so beside it
#   --runs N        start-to-tray runs (default 5)
#   --settle S      seconds the program sits in the tray before the memory
#                   figures (default 60)
#   --window S      seconds over which CPU and wake-ups are counted (default 120)
#   --away          send no input at all: after 60 s the program holds its
#                   countdown (and after 120 s counts a natural break); by default
#                   the pointer is nudged every 20 s, as by a user at work, so the
#                   countdown keeps running and the tooltip keeps ticking
#
# Measures:
#   a) start to tray: from launching the program to its StatusNotifierItem being
#      registered on the watcher (the watcher's StatusNotifierItemRegistered
#      signal), N runs, each quit through "Close application"; best and median.
#      Run 1 is the program's first start in a fresh HOME (it also writes its
#      preferences and autostart entry);
#   b) after --settle s in the tray: RSS, PSS, anonymous and private memory
#      (Private_Clean + Private_Dirty) from /proc/PID/smaps_rollup. Private_Clean
#      counts the file pages that only this process maps: while another process
#      maps the same lumivo_desktop or app.so (a test running the same build),
#      those pages count as shared instead, so measure on a quiet build;
#   c) CPU over the next --window s: utime + stime from /proc/PID/stat, as % of
#      one core (resolution: one clock tick);
#   d) wake-ups per second over that window: voluntary + nonvoluntary context
#      switches from /proc/PID/task/*/status, summed over all threads.
# Prints a table. Takes about 10 s + settle + window (3.3 minutes by default).
# Nothing is asserted: the figures are for reading and comparing.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
repo="$(dirname "$(dirname "$self")")"

runs=5 settle=60 window=120 away=0 program=""
while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --window) window=$2; shift 2 ;;
    --away) away=1; shift ;;
    -h | --help) sed -n '2,/^set -uo/p' "$self" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "app_resources.sh: unknown option $1" >&2; exit 2 ;;
    *) program=$1; shift ;;
  esac
done
[[ -n $program ]] || { echo "usage: bench/app_resources.sh [options] PROGRAM" >&2; exit 2; }
program=$(readlink -f "$program")
[[ -x $program && -f $(dirname "$program")/data/app.so ]] ||
  { echo "app_resources.sh: $program or its data/app.so is missing" >&2; exit 2; }

# Outside a throwaway desktop: run this script again inside one.
if [[ -z ${LUMIVO_SESSION_DIR:-} ]]; then
  args=(--runs "$runs" --settle "$settle" --window "$window")
  ((away)) && args+=(--away)
  exec "$repo/tests/support/desktop_session.sh" --monitors --tray-host --notifications \
    --timeout $((runs * 30 + settle + window + 60)) \
    -- "$self" "${args[@]}" "$program"
fi

tools=$LUMIVO_E2E_TOOLS
tray="$tools/tray.py"
py=/usr/bin/python3
now_ms() { echo $(($(date +%s%N) / 1000000)); }
say() { printf 'app_resources: %s\n' "$*" >&2; }

app_pid=""
cleanup() {
  if [[ -n $app_pid ]] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM "$app_pid" 2>/dev/null
    for _ in $(seq 20); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$app_pid" 2>/dev/null
  fi
  return 0
}
trap cleanup EXIT

# Launches PROGRAM and waits for its item on the watcher. Prints "<pid> <ms>":
# the time from just before the launch to the watcher's signal. The listener is
# subscribed (and the match rule confirmed by a bus round trip) before the launch.
launch_and_time() {
  "$py" - "$program" "$LUMIVO_SESSION_DIR/bench-app.log" <<'EOF'
import subprocess, sys, time
import dbus, dbus.mainloop.glib
from gi.repository import GLib

program, log = sys.argv[1], sys.argv[2]
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
loop = GLib.MainLoop()
seen = {}

def registered(service):
    if "t" not in seen:
        seen["t"] = time.monotonic()
        loop.quit()

bus.add_signal_receiver(registered, signal_name="StatusNotifierItemRegistered",
                        dbus_interface="org.kde.StatusNotifierWatcher")
bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").GetId(
    dbus_interface="org.freedesktop.DBus")
out = open(log, "ab")
t0 = time.monotonic()
proc = subprocess.Popen([program], stdout=out, stderr=out, start_new_session=False)
GLib.timeout_add(20000, loop.quit)
loop.run()
if "t" not in seen:
    proc.kill()
    print(f"app_resources: no item within 20 s of the launch (pid {proc.pid})", file=sys.stderr)
    sys.exit(1)
print(proc.pid, round((seen["t"] - t0) * 1000, 1))
EOF
}

# Quits the running program through its menu; waits up to 5 s for it to go.
quit_app() {
  "$tray" click "Close application" >/dev/null 2>&1
  for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && { say "pid $app_pid ignored Close application"; cleanup; }
  app_pid=""
  "$tray" wait-gone --timeout 5 >/dev/null 2>&1
}

# Thread-summed context switches of PID.
ctxt_switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}
cpu_ticks() { awk '{ print $14 + $15 }' /proc/"$1"/stat; }
smaps_kib() { awk -v k="$2:" '$1 == k { print $2 }' /proc/"$1"/smaps_rollup; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

load_start=$(cut -d' ' -f1-3 /proc/loadavg)

# --- a) start to tray ----------------------------------------------------------------
timings=()
for ((run = 1; run <= runs; run++)); do
  if ! result=$(launch_and_time); then
    say "run $run failed; log: $LUMIVO_SESSION_DIR/bench-app.log"
    exit 1
  fi
  read -r app_pid ms <<<"$result"
  timings+=("$ms")
  say "run $run: item registered after $ms ms (pid $app_pid)"
  ((run < runs)) && quit_app
done
sorted=$(printf '%s\n' "${timings[@]}" | sort -g)
best=$(head -n1 <<<"$sorted")
median=$(awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }' <<<"$sorted")

# --- b) memory after settling in the tray ---------------------------------------------------
pid=$app_pid
# Lets S seconds pass. Unless --away, a user at work elsewhere moves the pointer
# every 20 s (the program's window is not mapped, so it gets no events from this;
# only its idle poll sees it).
nudge=0
pass_time() {
  local end=$(($(now_ms) + $1 * 1000)) left
  while left=$((end - $(now_ms))); ((left > 0)); do
    if ((!away)); then
      nudge=$((1 - nudge))
      xdotool mousemove $((100 + 400 * nudge)) 300 2>/dev/null
    fi
    sleep "$(awk -v l="$left" 'BEGIN { printf "%.3f", (l > 20000 ? 20000 : l) / 1000 }')"
  done
}
say "settling for $settle s"
pass_time "$settle"
rss=$(smaps_kib "$pid" Rss) pss=$(smaps_kib "$pid" Pss)
private_clean=$(smaps_kib "$pid" Private_Clean) private_dirty=$(smaps_kib "$pid" Private_Dirty)
private=$((private_clean + private_dirty)) anon=$(smaps_kib "$pid" Anonymous)
hwm=$(awk '/^VmHWM:/ { print $2 }' /proc/"$pid"/status)

# --- c), d) CPU and wake-ups over the window ------------------------------------------------
say "counting over $window s"
tick_hz=$(getconf CLK_TCK)
threads_0=$(ls /proc/"$pid"/task | wc -l)
ticks_0=$(cpu_ticks "$pid") switches_0=$(ctxt_switches "$pid") t0=$(now_ms)
pass_time "$window"
ticks_1=$(cpu_ticks "$pid") switches_1=$(ctxt_switches "$pid") t1=$(now_ms)
threads_1=$(ls /proc/"$pid"/task | wc -l)
tooltip=$("$tray" tooltip 2>/dev/null)
elapsed_ms=$((t1 - t0))
cpu_pct=$(awk -v t=$((ticks_1 - ticks_0)) -v hz="$tick_hz" -v ms="$elapsed_ms" 'BEGIN { printf "%.3f", 100 * t / hz / (ms / 1000) }')
wakeups=$(awk -v n=$((switches_1 - switches_0)) -v ms="$elapsed_ms" 'BEGIN { printf "%.2f", n / (ms / 1000) }')
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
quit_app

# --- table ----------------------------------------------------------------------------------
{
  printf 'lumivo_desktop resources: %s\n' "$program"
  printf 'machine: %s CPUs, load average %s at the start, %s at the end\n' "$(nproc)" "$load_start" "$load_end"
  printf 'input: %s\n' "$( ((away)) && echo 'none (the countdown is held after 60 s)' || echo 'pointer nudged every 20 s (countdown running)')"
  printf '%-50s %s\n' "measure" "value"
  printf '%-50s %s\n' "--------------------------------------------------" "----------------------------------------"
  printf '%-50s %s\n' "start to tray, best of $runs (ms)" "$best"
  printf '%-50s %s\n' "start to tray, median of $runs (ms)" "$median"
  printf '%-50s %s\n' "start to tray, each run (ms; run 1 = first start)" "${timings[*]}"
  printf '%-50s %s\n' "RSS after $settle s in the tray (MiB)" "$(mib "$rss")"
  printf '%-50s %s\n' "private (Private_Clean+Private_Dirty) (MiB)" "$(mib "$private")"
  printf '%-50s %s\n' "  of which Private_Dirty / Private_Clean (MiB)" "$(mib "$private_dirty") / $(mib "$private_clean")"
  printf '%-50s %s\n' "anonymous (MiB)" "$(mib "$anon")"
  printf '%-50s %s\n' "PSS (MiB)" "$(mib "$pss")"
  printf '%-50s %s\n' "peak RSS, VmHWM (MiB)" "$(mib "$hwm")"
  printf '%-50s %s\n' "CPU over $window s (% of one core)" "$cpu_pct  ($((ticks_1 - ticks_0)) ticks of 1/$tick_hz s)"
  printf '%-50s %s\n' "wake-ups over $window s (context switches/s)" "$wakeups  ($((switches_1 - switches_0)) in $(awk -v ms="$elapsed_ms" 'BEGIN { printf "%.1f", ms / 1000 }') s)"
  printf '%-50s %s\n' "threads (start, end of the window)" "$threads_0, $threads_1"
  printf '%-50s %s\n' "tooltip at the end" "$tooltip"
}
