# Helpers shared by the throwaway desktops (desktop_session.sh, wayland_session.sh).
# Sourced after the script has set $self and defined say().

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
  local tries
  for ((tries = 0; tries < 30; tries++)); do
    kill -0 -- "$target" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "$target" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

# Notes a step with its time in <session>/steps.log, to see where time goes.
mark() { [[ -n ${session:-} ]] && printf '%s %s\n' "$(date +%T.%3N)" "$*" >>"$session/steps.log"; }

# The first complete line of a file, once there is one (at most 15 s).
first_line_of() {
  has_line() { [[ -s $1 && $(tail -c 1 "$1" | od -An -c | tr -d ' ') == '\n' ]]; }
  wait_for 15 has_line "$1" && head -n 1 "$1"
}

# Starts the StatusNotifierWatcher ($TRAY_HOST) and dunst with the notification monitor
# ($NOTIFICATIONS) on the session bus, side by side; await_desktop_services waits for them.
start_desktop_services() {
  if ((TRAY_HOST)); then
    "$py" "$tools/sni_watcher.py" >"$session/sni_watcher.log" 2>&1 &
    watcher_pid=$!
  fi
  if ((NOTIFICATIONS)); then
    export LUMIVO_NOTIFICATIONS_LOG="$session/notifications.jsonl"
    echo "export LUMIVO_NOTIFICATIONS_LOG='$LUMIVO_NOTIFICATIONS_LOG'" >>"$session/env.sh"
    # The notification monitor: ready before the command can send anything.
    "$py" "$tools/notifications.py" --log "$LUMIVO_NOTIFICATIONS_LOG" monitor \
      >"$session/notifications-monitor.log" 2>&1 &
    monitor_pid=$!
    dunst -config "$repo/tests/e2e/dunstrc" >"$session/dunst.log" 2>&1 &
    dunst_pid=$!
  fi
}

await_desktop_services() {
  if ((TRAY_HOST)); then
    wait_for 15 grep -qx ready "$session/sni_watcher.log" ||
      { cat "$session/sni_watcher.log" >&2; die "the StatusNotifierWatcher did not start"; }
    mark "tray host ready"
  fi
  if ((NOTIFICATIONS)); then
    wait_for 15 grep -qx ready "$session/notifications-monitor.log" ||
      { cat "$session/notifications-monitor.log" >&2; die "the notification monitor did not start"; }
    wait_for 15 notifications_owner_is_dunst ||
      { cat "$session/dunst.log" >&2; die "dunst does not own org.freedesktop.Notifications"; }
    mark "notification daemon and monitor ready"
  fi
}

# Proof that dunst is the one serving org.freedesktop.Notifications.
notifications_owner_is_dunst() {
  local out
  out=$(gdbus call --session --timeout 2 --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID \
    org.freedesktop.Notifications 2>/dev/null) || return 1
  [[ $out == "(uint32 $dunst_pid,)" ]]
}

# Runs the command in its own process group, so that all it starts goes with it, stopped
# after $TIMEOUT s when that is set (exit status 124 then); exits with its status.
run_command() {
  mark "starting the command: $*"
  setsid "$@" <&0 &
  cmd_pid=$!
  if ((TIMEOUT > 0)); then
    (
      nap "$TIMEOUT"
      touch "$session/timed-out"
      say "timed out after $TIMEOUT s: stopping $1"
      kill -TERM -- "-$cmd_pid" 2>/dev/null
      nap 3
      kill -KILL -- "-$cmd_pid" 2>/dev/null
    ) &
    watchdog_pid=$!
  fi
  local rc=0
  wait "$cmd_pid" || rc=$?
  [[ -e $session/timed-out ]] && rc=124
  mark "the command exited with $rc"
  exit "$rc"
}
