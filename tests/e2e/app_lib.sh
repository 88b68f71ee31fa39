# Shared by the end-to-end tests of the real program (app_test.sh, app_idle_test.sh);
# sourced by them inside tests/support/desktop_session.sh, after they set $program, $tools, $here.
# Checks (pass, fail, expect_*), the program's processes (start_app, wait_exit, all
# stopped on exit), its settings window (settings_windows, wait_mapped, ...), and
# readers for the files it writes.
# shellcheck shell=bash

tray="$tools/tray.py"
prefs="$XDG_CONFIG_HOME/lumivo-desktop/preferences.json"
autostart="$XDG_CONFIG_HOME/autostart/lumivo-desktop.desktop"
TITLE="Lumivo Desktop"
DOT=$'\u00b7'

passed=0 failed=0
pass() { passed=$((passed + 1)); printf 'ok    %s\n' "$1"; }
fail() { failed=$((failed + 1)); printf 'FAIL  %s\n' "$1"; [[ -n ${2:-} ]] && printf '      %s\n' "$2"; }
expect_eq() { # DESCRIPTION EXPECTED ACTUAL
  if [[ $3 == "$2" ]]; then pass "$1"; else fail "$1" "expected [${2//$'\n'/ | }] got [${3//$'\n'/ | }]"; fi
}
expect_match() { # DESCRIPTION REGEX ACTUAL
  if [[ $3 =~ $2 ]]; then pass "$1"; else fail "$1" "expected /$2/ got [${3//$'\n'/ | }]"; fi
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
step() { printf -- '--- %s (%d.%03d s)\n' "$1" $((($(now_ms) - t_start) / 1000)) $((($(now_ms) - t_start) % 1000)); }
t_start=$(now_ms)

# Processes this script started; all stopped on exit.
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null
      for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null
    fi
  done
  [[ $(type -t extra_cleanup) == function ]] && extra_cleanup
  return 0
}
trap cleanup EXIT

app_pid=""
start_app() { # LOGNAME [args...]: the first instance, in the background
  local log=$1; shift
  "$program" "$@" >"$LUMIVO_SESSION_DIR/$log.out" 2>"$LUMIVO_SESSION_DIR/$log.err" &
  app_pid=$!
  started+=("$app_pid")
}

# wait_exit MS PID: waits up to MS ms for PID (a child of this shell) to end and
# sets exit_rc to its exit code, or to "running" when it is still there.
exit_rc=""
wait_exit() {
  local deadline=$(($(now_ms) + $1)) pid=$2
  while kill -0 "$pid" 2>/dev/null; do
    (($(now_ms) >= deadline)) && { exit_rc=running; return 1; }
    sleep 0.05
  done
  wait "$pid"
  exit_rc=$?
}

# The X windows whose title is exactly "Lumivo Desktop", one id per line.
settings_windows() {
  local id
  for id in $(xdotool search --name "^${TITLE}\$" 2>/dev/null); do
    [[ $(xwininfo -id "$id" 2>/dev/null | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p') == "$TITLE" ]] &&
      echo "$id"
  done
}
# The ids of those that are mapped (viewable).
mapped_settings_windows() {
  local id
  for id in $(settings_windows); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
  done
}
# The program makes its window when it first shows it (or ahead of a break) and lets it
# go after a while hidden; while it exists its id is checked directly (one xwininfo per
# poll), which keeps polling cheap, and a window gone is looked for afresh.
settings_window_id=""
forget_gone_window() {
  [[ -n $settings_window_id && -z $(window_state "$settings_window_id") ]] && settings_window_id=""
  return 0
}
# current_window: the id of the program's window while it exists (else nothing).
current_window() {
  forget_gone_window
  [[ -z $settings_window_id ]] && settings_window_id=$(settings_windows | head -n1)
  echo "$settings_window_id"
}
window_state() { # ID -> "<title>|<map state>"
  xwininfo -id "$1" 2>/dev/null |
    sed -n -e 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p' -e 's/^  Map State: //p' | paste -sd'|'
}
# wait_mapped MS: until a window titled exactly "Lumivo Desktop" is viewable;
# prints its id.
wait_mapped() {
  local deadline=$(($(now_ms) + $1)) ids
  while :; do
    forget_gone_window
    if [[ -n $settings_window_id ]]; then
      [[ $(window_state "$settings_window_id") == "$TITLE|IsViewable" ]] &&
        { echo "$settings_window_id"; return 0; }
    else
      ids=$(mapped_settings_windows)
      [[ -n $ids ]] && { settings_window_id=$(head -n1 <<<"$ids"); echo "$settings_window_id"; return 0; }
    fi
    (($(now_ms) >= deadline)) && return 1
    sleep 0.1
  done
}
# wait_unmapped MS: until no "Lumivo Desktop" window is viewable.
wait_unmapped() {
  local deadline=$(($(now_ms) + $1))
  while :; do
    forget_gone_window
    if [[ -n $settings_window_id ]]; then
      [[ $(window_state "$settings_window_id") != *"|IsViewable" ]] && return 0
    else
      [[ -z $(mapped_settings_windows) ]] && return 0
    fi
    (($(now_ms) >= deadline)) && return 1
    sleep 0.1
  done
}
# A close request, as a window manager's close button sends it; the window must
# then be unmapped (hidden to the tray) within 3 s.
close_window() { # DESCRIPTION ID
  if ! "$here/app_wm_close.py" "$2"; then
    fail "$1" "could not send WM_DELETE_WINDOW to $2"
  elif wait_unmapped 3000; then
    pass "$1"
  else
    fail "$1" "still mapped 3 s after WM_DELETE_WINDOW"
  fi
}
json_get() { # FILE KEY: the value as JSON, or "missing"
  /usr/bin/python3 -c 'import json, sys
try:
    d = json.load(open(sys.argv[1]))
except Exception as e:
    print("unreadable:", e); sys.exit(0)
print(json.dumps(d[sys.argv[2]]) if sys.argv[2] in d else "missing")' "$1" "$2"
}
countdown_seconds() { # "m:ss" -> seconds
  local m=${1%%:*} s=${1##*:}
  echo $((10#$m * 60 + 10#$s))
}
file_identity() { stat -c '%d:%i %y %s' "$1" 2>/dev/null || echo missing; }

# wait_json FILE KEY VALUE MS: until KEY holds VALUE (as JSON) for at most MS ms;
# prints the last value read. The program writes its preferences right after it
# updates what the tray shows, so a reader may come a moment early.
wait_json() {
  local deadline=$(($(now_ms) + $4)) value
  while :; do
    value=$(json_get "$1" "$2")
    [[ $value == "$3" ]] && break
    (($(now_ms) >= deadline)) && break
    sleep 0.1
  done
  echo "$value"
}
# wait_json_change FILE KEY OLD MS: until KEY holds something else than OLD.
wait_json_change() {
  local deadline=$(($(now_ms) + $4)) value
  while :; do
    value=$(json_get "$1" "$2")
    [[ $value != "$3" ]] && break
    (($(now_ms) >= deadline)) && break
    sleep 0.1
  done
  echo "$value"
}
