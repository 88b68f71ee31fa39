#!/usr/bin/env bash
# Lumivo beside two peers that do the same job (Workrave and Safe Eyes, from Debian's
# packages), measured in one run on one throwaway desktop
# (tests/support/desktop_session.sh --tray-host --notifications --system-bus: Xvfb, a private session
# bus and a stand-in system bus, our StatusNotifierWatcher, dunst; no input is sent).
#
#   bench/peers.sh [--rounds N] [--settle S] [--window S] [--only NAME...] PROGRAM
#     PROGRAM      the lumivo_desktop to measure (use a release build; data/app.so beside it)
#     --rounds N   interleaved rounds (default 3)
#     --settle S   seconds every program sits idle before its memory is read (default 30)
#     --window S   seconds over which CPU and wake-ups are counted (default 120)
#     --only NAME  measure only these (lumivo, workrave, safeeyes; repeatable); also
#                  floor and floor_quick, the least a Qt tray program costs without and
#                  with Qt Quick loaded (bench/tray_floor.cpp, built beside PROGRAM), which
#                  are never measured unless named; only their start is timed (they
#                  would share Lumivo's Qt pages), and they go before the others settle
#
# Installs workrave, safeeyes and what Safe Eyes needs for its tray icon when missing
# (apt-get; root or sudo). Each round, in turn for each program (order rotated per round):
# a fresh HOME and XDG folders, the launch, and the time until it is visible — its
# StatusNotifierItem registered on the watcher, or its first mapped X window, whichever
# comes first (the table says which) — then the next program. Once all are up they sit
# side by side, idle: after --settle s each one's memory is read from
# /proc/PID/smaps_rollup (private = Private_Clean + Private_Dirty, summed over the
# program's process tree), then CPU (time on a CPU, in nanoseconds, from every thread's
# /proc/PID/task/TID/schedstat: the clock-tick figures of /proc/PID/stat are 10 ms steps,
# too coarse for a program idling at 0.05 %) and wake-ups (voluntary + nonvoluntary
# context switches of every thread) are counted over the same --window s. Then all are
# stopped (TERM) and the next round starts.
# Prints each round's figures and a table of medians with Lumivo's ratio to each peer
# (ratio < 1: Lumivo lower). Takes about rounds x (settle + window + 15) s: 8.5 minutes
# with the defaults. Nothing is asserted: the figures are for reading.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
repo="$(dirname "$(dirname "$self")")"

rounds=3 settle=30 window=120 program="" only=() inner=0
while (($#)); do
  case $1 in
    --rounds) rounds=${2:?}; shift 2 ;;
    --settle) settle=${2:?}; shift 2 ;;
    --window) window=${2:?}; shift 2 ;;
    --only) only+=("${2:?}"); shift 2 ;;
    --inner) inner=1; shift ;;
    -h | --help) sed -n '2,/^set -uo/p' "$self" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "peers.sh: unknown option $1" >&2; exit 2 ;;
    *) program=$1; shift ;;
  esac
done
[[ -n $program ]] || { echo "usage: bench/peers.sh [options] PROGRAM" >&2; exit 2; }
program=$(readlink -f "$program")
[[ -x $program && -f $(dirname "$program")/data/app.so ]] ||
  { echo "peers.sh: $program or its data/app.so is missing" >&2; exit 2; }
((${#only[@]})) || only=(lumivo workrave safeeyes)
for name in "${only[@]}"; do
  [[ $name =~ ^(lumivo|workrave|safeeyes|floor|floor_quick)$ ]] || { echo "peers.sh: unknown program $name" >&2; exit 2; }
done

if ((inner == 0)); then
  # shellcheck source=../dev/lib.sh
  source "$repo/dev/lib.sh"
  ensure_packages workrave safeeyes gir1.2-ayatanaappindicator3-0.1 python3-xlib
  args=(--rounds "$rounds" --settle "$settle" --window "$window")
  for name in "${only[@]}"; do args+=(--only "$name"); done
  exec "$repo/tests/support/desktop_session.sh" --tray-host --notifications --system-bus \
    --timeout $((rounds * (settle + window + 90) + 60)) -- "$self" --inner "${args[@]}" "$program"
fi

py=/usr/bin/python3
say() { printf 'peers: %s\n' "$*" >&2; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

command_of() { # NAME -> the command line
  case $1 in
    lumivo) echo "$program" ;;
    workrave) echo workrave ;;
    safeeyes) echo safeeyes ;;
    floor) echo "$(dirname "$program")/tray_floor $repo/assets/icons/png/lumivo-64.png" ;;
    floor_quick) echo "$(dirname "$program")/tray_floor_quick $repo/assets/icons/png/lumivo-64.png" ;;
  esac
}

# A fresh HOME and XDG folders for NAME in round R; prints the folder.
fresh_home() {
  local home="$LUMIVO_SESSION_DIR/homes/$1-$2"
  mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache"
  echo "$home"
}

# Launches the command with the given HOME and waits until it shows: its
# StatusNotifierItem registered (checked to belong to its process tree) or a viewable
# top-level X window of its tree. Prints "<pid> <ms> <how>".
# (The command goes by the environment: Safe Eyes counts every Python process whose
# arguments name it as a running instance of itself.)
launch_and_time() { # HOME COMMAND
  PEERS_LOG="$LUMIVO_SESSION_DIR/peers-$(basename "${2%% *}").log" PEERS_HOME=$1 PEERS_COMMAND=$2 \
    "$py" - <<'EOF'
import os, shlex, subprocess, sys, time
import dbus, dbus.mainloop.glib
from gi.repository import GLib
from Xlib import X, display as xdisplay

log, home = os.environ.pop("PEERS_LOG"), os.environ.pop("PEERS_HOME")
command = shlex.split(os.environ.pop("PEERS_COMMAND"))
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config",
           XDG_DATA_HOME=home + "/.local/share", XDG_STATE_HOME=home + "/.local/state",
           XDG_CACHE_HOME=home + "/.cache")
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
bus_proxy = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
loop = GLib.MainLoop()
seen = {}

def tree(pid):
    """The pids of pid and all its descendants."""
    pids, todo = {pid}, [pid]
    while todo:
        p = todo.pop()
        try:
            children = open(f"/proc/{p}/task/{p}/children").read().split()
        except OSError:
            continue
        for c in map(int, children):
            if c not in pids:
                pids.add(c)
                todo.append(c)
    return pids

def done(how):
    if "t" not in seen:
        seen["t"], seen["how"] = time.monotonic(), how
        loop.quit()

def registered(service):
    name = str(service).split("/")[0]
    try:
        owner = int(bus_proxy.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus"))
    except dbus.DBusException:
        return
    if owner in tree(proc.pid):
        done("tray item")

bus.add_signal_receiver(registered, signal_name="StatusNotifierItemRegistered",
                        dbus_interface="org.kde.StatusNotifierWatcher")
bus_proxy.GetId(dbus_interface="org.freedesktop.DBus")

# Top-level windows: MapNotify on the root's children (no window manager runs), each
# checked for _NET_WM_PID in the process tree.
xd = xdisplay.Display()
root = xd.screen().root
root.change_attributes(event_mask=X.SubstructureNotifyMask)
xd.sync()
pid_atom = xd.intern_atom("_NET_WM_PID")

def x_events(*_):
    while xd.pending_events():
        ev = xd.next_event()
        if ev.type != X.MapNotify or ev.override:
            continue
        try:
            prop = ev.window.get_full_property(pid_atom, X.AnyPropertyType)
        except Exception:
            prop = None
        if prop and prop.value and int(prop.value[0]) in tree(proc.pid):
            done("window")
    return True

out = open(log, "ab")
t0 = time.monotonic()
proc = subprocess.Popen(command, stdout=out, stderr=out, env=env)
GLib.io_add_watch(xd.fileno(), GLib.IO_IN, x_events)
GLib.timeout_add(30000, loop.quit)
loop.run()
if "t" not in seen:
    proc.kill()
    print(f"peers: {command[0]} showed nothing within 30 s", file=sys.stderr)
    sys.exit(1)
print(proc.pid, round((seen["t"] - t0) * 1000, 1), seen["how"].replace(" ", "_"))
EOF
}

tree_pids() { # PID -> the pid and its descendants
  local todo=("$1") p c
  while ((${#todo[@]})); do
    p=${todo[0]} todo=("${todo[@]:1}")
    echo "$p"
    for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do todo+=("$c"); done
  done
}
smaps_sum() { # KEY PID...: kB summed over the processes
  local key=$1 p total=0 v; shift
  for p in "$@"; do
    v=$(awk -v k="$key:" '$1 == k { print $2 }' /proc/"$p"/smaps_rollup 2>/dev/null)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
cpu_ns() { # PID...: nanoseconds on a CPU, summed over every thread of the processes
  local p
  for p in "$@"; do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done | awk '{ n += $1 } END { printf "%d\n", n }'
}
ctxt_switches() {
  local p
  for p in "$@"; do cat /proc/"$p"/task/*/status 2>/dev/null; done |
    awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

results="$LUMIVO_SESSION_DIR/peers-results.tsv"
: >"$results"
declare -A pid_of
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
versions="workrave $(dpkg-query -W -f='${Version}' workrave 2>/dev/null), safeeyes $(dpkg-query -W -f='${Version}' safeeyes 2>/dev/null)"

for ((round = 1; round <= rounds; round++)); do
  # Rotate the launch order, so that no program always starts first.
  order=()
  for ((i = 0; i < ${#only[@]}; i++)); do order+=("${only[$(((i + round - 1) % ${#only[@]}))]}"); done
  for name in "${order[@]}"; do
    home=$(fresh_home "$name" "$round")
    if ! result=$(launch_and_time "$home" "$(command_of "$name")"); then
      say "round $round: $name failed to start (log in $LUMIVO_SESSION_DIR)"
      continue
    fi
    read -r pid ms how <<<"$result"
    printf '%s\t%s\tstart_ms\t%s\n' "$round" "$name" "$ms" >>"$results"
    printf '%s\t%s\tstart_how\t%s\n' "$round" "$name" "${how//_/ }" >>"$results"
    say "round $round: $name visible after $ms ms (${how//_/ }, pid $pid)"
    if [[ $name == floor* ]]; then
      # A floor shares every Qt page with Lumivo, which would move Lumivo's private
      # memory to shared: only its start is timed, then it goes.
      kill -TERM "$pid" 2>/dev/null
    else
      pid_of[$name]=$pid
    fi
    sleep 2
  done
  say "round $round: idle for $settle s"
  sleep "$settle"
  declare -A pids=() cpu0=() switches0=()
  for name in "${!pid_of[@]}"; do
    pids[$name]=$(tree_pids "${pid_of[$name]}" | paste -sd' ')
    # shellcheck disable=SC2086
    {
      private=$(($(smaps_sum Private_Clean ${pids[$name]}) + $(smaps_sum Private_Dirty ${pids[$name]})))
      printf '%s\t%s\tprivate_kib\t%s\n' "$round" "$name" "$private"
      printf '%s\t%s\trss_kib\t%s\n' "$round" "$name" "$(smaps_sum Rss ${pids[$name]})"
      cpu0[$name]=$(cpu_ns ${pids[$name]}) switches0[$name]=$(ctxt_switches ${pids[$name]})
    } >>"$results"
  done
  t0=$(now_ms)
  say "round $round: counting CPU and wake-ups over $window s"
  sleep "$window"
  elapsed=$(($(now_ms) - t0))
  for name in "${!pid_of[@]}"; do
    # shellcheck disable=SC2086
    {
      cpu=$(($(cpu_ns ${pids[$name]}) - cpu0[$name]))
      switches=$(($(ctxt_switches ${pids[$name]}) - switches0[$name]))
      printf '%s\t%s\tcpu_pct\t%s\n' "$round" "$name" \
        "$(awk -v ns="$cpu" -v ms="$elapsed" 'BEGIN { printf "%.4f", 100 * ns / 1e6 / ms }')"
      printf '%s\t%s\twakeups\t%s\n' "$round" "$name" \
        "$(awk -v n="$switches" -v ms="$elapsed" 'BEGIN { printf "%.2f", n / (ms / 1000) }')"
    } >>"$results"
    kill -TERM ${pids[$name]} 2>/dev/null
  done
  sleep 2
  for name in "${!pid_of[@]}"; do kill -KILL ${pids[$name]} 2>/dev/null; done
  pid_of=()
done

"$py" - "$results" "$rounds" "$load_start" "$(cut -d' ' -f1-3 /proc/loadavg)" "$versions" "${only[@]}" <<'EOF'
import statistics, sys
from collections import defaultdict
path, rounds, load0, load1, versions, *names = sys.argv[1:]
values = defaultdict(list)
how = defaultdict(set)
for line in open(path):
    r, name, key, value = line.rstrip("\n").split("\t")
    if key == "start_how":
        how[name].add(value)
    else:
        values[(name, key)].append(float(value))
print(f"peers: {rounds} rounds, {versions}; load average {load0} at the start, {load1} at the end")
print()
print("round by round:")
for (name, key), vs in sorted(values.items()):
    print(f"  {name:9} {key:12} " + "  ".join(f"{v:g}" for v in vs))
rows = [("start → visible (ms)", "start_ms", 1), ("private memory (MB)", "private_kib", 1 / 1024),
        ("RSS (MB)", "rss_kib", 1 / 1024), ("CPU (% of a core)", "cpu_pct", 1),
        ("wake-ups per second", "wakeups", 1)]
peers = [n for n in names if n != "lumivo"]
print()
header = f"| {'median of ' + rounds + ' rounds':24} | " + " | ".join(f"{n:>10}" for n in names)
if "lumivo" in names:
    header += " | " + " | ".join(f"lumivo/{p}" for p in peers)
print(header + " |")
print("|" + "---|" * (1 + len(names) + (len(peers) if "lumivo" in names else 0)))
medians = {}
for label, key, scale in rows:
    cells = []
    for n in names:
        vs = values.get((n, key))
        medians[(n, key)] = statistics.median(vs) * scale if vs else None
        cells.append(f"{medians[(n, key)]:>10.3f}" if vs else f"{'-':>10}")
    line = f"| {label:24} | " + " | ".join(cells)
    if "lumivo" in names:
        ratios = []
        for p in peers:
            a, b = medians[("lumivo", key)], medians[(p, key)]
            ratios.append(f"{a / b:.2f}" if a is not None and b else "-")
        line += " | " + " | ".join(ratios)
    print(line + " |")
print()
for n in names:
    print(f"{n}: visible = {', '.join(sorted(how[n])) or '-'}")
EOF
