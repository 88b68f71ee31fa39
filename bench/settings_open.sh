#!/usr/bin/env bash
# Open-to-first-frame of the settings window from the tray, measured from outside the
# program, in a throwaway desktop (tests/support/desktop_session.sh --monitors
# --tray-host --notifications).
#
#   bench/settings_open.sh [--starts N] [--warm K] [--via activate|menu] [--settle S]
#                          [--gap S] [--qt-frames] PROGRAM
#     PROGRAM       the lumivo_desktop to measure (data/app.so beside it)
#     --starts N    program starts (default 10); each gives one cold open
#     --warm K      warm opens after each cold one (default 3)
#     --via         how the tray is clicked: activate (StatusNotifierItem.Activate,
#                   a left click on the icon; the default) or menu (the "Open Lumivo"
#                   entry of its menu)
#     --settle S    seconds between the tray item's registration and the cold open
#                   (default 3), so that the open does not share the CPU with start-up
#     --gap S       seconds between a hide and the next open (default 1)
#     --qt-frames   also run the program with Qt's render-loop timing log and print,
#                   beside each open, when Qt says its first frame was swapped
#
# An unmeasured first start comes first (it writes the preferences and the autostart
# entry). Then, for each start: the program is launched, the tray item awaited,
# --settle s pass, and bench/settings_open.py opens the window 1 + K times from the tray,
# hiding it after each open as a window manager's close button does. The first open of
# a start is "cold" (the window was never shown in this process), the others "warm".
# Per open: from the tray call (t0) to the window's MapNotify, and to its first
# DamageNotify (the first frame's pixels reaching the X server; see settings_open.py).
# The program is quit through the tray's "Close application" after each start.
# Nothing is asserted: the figures are for reading.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
repo="$(dirname "$(dirname "$self")")"

inner=0 starts=10 warm=3 via=activate settle=3 gap=1 qt_frames=0 program=""
while (($#)); do
  case $1 in
    --inner) inner=1 ;;
    --starts) starts=${2:?}; shift ;;
    --warm) warm=${2:?}; shift ;;
    --via) via=${2:?}; shift ;;
    --settle) settle=${2:?}; shift ;;
    --gap) gap=${2:?}; shift ;;
    --qt-frames) qt_frames=1 ;;
    -h | --help) sed -n '2,/^set -uo/p' "$self" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) program=$1 ;;
  esac
  shift
done
[[ -n $program ]] || { echo "usage: settings_open.sh [options] PROGRAM (--help)" >&2; exit 2; }
[[ $via == activate || $via == menu ]] || { echo "settings_open.sh: --via activate|menu" >&2; exit 2; }
program=$(readlink -f "$program")
[[ -x $program && -f $(dirname "$program")/data/app.so ]] ||
  { echo "settings_open.sh: $program is not a built lumivo_desktop with data/app.so" >&2; exit 2; }

if ((inner == 0)); then
  per_start=$((5 + ${settle%.*} + (warm + 1) * (2 + ${gap%.*})))
  args=(--starts "$starts" --warm "$warm" --via "$via" --settle "$settle" --gap "$gap")
  ((qt_frames)) && args+=(--qt-frames)
  exec "$repo/tests/support/desktop_session.sh" --monitors --tray-host --notifications \
    --timeout $(((starts + 1) * per_start + 60)) -- "$self" --inner "${args[@]}" "$program"
fi

# --- inside the desktop ------------------------------------------------------------------
tools=$LUMIVO_E2E_TOOLS
here="$repo/tests/e2e"
# shellcheck source=../tests/e2e/app_lib.sh
source "$here/app_lib.sh"
results="$LUMIVO_SESSION_DIR/opens.tsv"
: >"$results"

if ((qt_frames)); then
  export QT_LOGGING_RULES="qt.scenegraph.time.renderloop.debug=true"
  export QT_MESSAGE_PATTERN="%{time boot} %{category}: %{message}"
fi

# The countdown must not be held for inactivity while this runs.
nudger() { while :; do xdotool mousemove 7 7 mousemove 5 5; sleep 20; done; }
nudger &
started+=($!)

# quit_app: "Close application" from the tray, and the process's end.
quit_app() {
  "$tray" click "Close application" >/dev/null
  wait_exit 5000 "$app_pid" || { echo "the program did not quit" >&2; return 1; }
}

start_app first
"$tray" wait-item --timeout 15 >/dev/null || { echo "no tray item at the first start" >&2; exit 1; }
quit_app || exit 1

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((s = 1; s <= starts; s++)); do
  start_app "app$s"
  if ! "$tray" wait-item --timeout 15 >/dev/null; then
    echo "start $s: no tray item; stderr: $(head -c 500 "$LUMIVO_SESSION_DIR/app$s.err")" >&2
    exit 1
  fi
  win=$(settings_windows | head -n1)
  [[ -n $win ]] || { echo "start $s: no window titled $TITLE" >&2; exit 1; }
  sleep "$settle"
  qt_log=()
  ((qt_frames)) && qt_log=(--qt-log "$LUMIVO_SESSION_DIR/app$s.err")
  /usr/bin/python3 "$repo/bench/settings_open.py" --window "$win" --opens $((warm + 1)) \
    --via "$via" --gap "$gap" --label-first cold --label warm "${qt_log[@]}" \
    >>"$results" || { echo "start $s: an open was not seen (see above)" >&2; exit 1; }
  quit_app || exit 1
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

/usr/bin/python3 - "$results" "$via" <<'EOF'
import statistics, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
print(f"settings window, tray {sys.argv[2]} -> window (ms after the tray call)")
print(f"{'open':<5} {'N':>3}  {'':<8} {'median':>8} {'min':>8} {'max':>8}")
def num(v):
    return None if v == "-" else float(v)
for kind in ("cold", "warm"):
    runs = [r for r in rows if r[0] == kind]
    if not runs:
        continue
    split = [r[6].split("/") if r[6] != "-" else ["-"] * 3 for r in runs]
    for name, values in (("map", [num(r[2]) for r in runs]),
                         ("frame", [num(r[3]) for r in runs]),
                         ("qt swap", [num(r[5]) for r in runs]),
                         ("  sync", [num(p[0]) for p in split]),
                         ("  render", [num(p[1]) for p in split]),
                         ("  swap", [num(p[2]) for p in split])):
        values = [v for v in values if v is not None]
        if not values:
            continue
        print(f"{kind:<5} {len(values):>3}  {name:<8} {statistics.median(values):>8.1f} "
              f"{min(values):>8.1f} {max(values):>8.1f}")
areas = sorted({r[4] for r in rows})
print("first damage rectangle(s): " + ", ".join(areas))
EOF
printf 'load average: %s (before), %s (after)\n' "$load_before" "$load_after"
printf 'each open: label, call returned, map, frame (ms after the tray call), first damage, qt swap (ms after the call), qt sync/render/swap (ms)\n'
sed 's/^/  /' "$results"
exit 0
