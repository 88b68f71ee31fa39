# The driver of the end-to-end scripts whose scenarios each need a desktop of their own
# (app_break_test.sh, app_settings_test.sh, app_accessibility_test.sh); sourced by them.
#
#   run_side_by_side SCRIPT PROGRAM SCENARIO... -- SESSION_OPTION...
#
# Starts `SCRIPT --scenario NAME PROGRAM` for every scenario at once, each in its own
# tests/support/desktop_session.sh with the given options (an option @SCENARIO@ is
# replaced by the scenario's name, e.g. `--wm @SCENARIO@`), waits for all of them, prints
# each one's output in turn and a summary line, and exits: 0 when every scenario passed,
# 1 when one failed, else 77 when one was skipped (a suite that ran only some of its
# scenarios has not passed; each skipped scenario's last lines close the output, which is
# where CTest's reader looks for the reason). $SIDE_BY_SIDE_SESSION names another session script
# (tests/support/wayland_session.sh); a function `scenario_session_options NAME`, when
# defined, prints options added for that scenario alone.
# shellcheck shell=bash

run_side_by_side() {
  local script=$1 program=$2
  shift 2
  local names=()
  while (($#)) && [[ $1 != -- ]]; do names+=("$1"); shift; done
  shift
  local session
  session=${SIDE_BY_SIDE_SESSION:-"$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/desktop_session.sh"}
  local out name i rc worst=0 skipped=() summary="scenarios:"
  out=$(mktemp -d "${TMPDIR:-/tmp}/lumivo-scenarios.XXXXXX")
  pids=()
  local extra=()
  for name in "${names[@]}"; do
    extra=()
    [[ $(type -t scenario_session_options) == function ]] &&
      read -r -a extra < <(scenario_session_options "$name")
    "$session" "${@//@SCENARIO@/$name}" "${extra[@]}" -- "$script" --scenario "$name" "$program" \
      >"$out/$name.log" 2>&1 &
    pids+=($!)
  done
  trap 'for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done' TERM INT
  for i in "${!names[@]}"; do
    wait "${pids[$i]}"; rc=$?
    printf '===== scenario %s (exit %d)\n' "${names[$i]}" "$rc"
    cat "$out/${names[$i]}.log"
    summary+=" ${names[$i]}=$rc"
    if ((rc == 77)); then
      skipped+=("skipped ${names[$i]}: $(grep -v '^[[:space:]]*$' "$out/${names[$i]}.log" | tail -n 2 | paste -sd'|')")
    elif ((rc != 0)); then
      worst=1
    fi
  done
  rm -rf "$out"
  echo "$summary"
  ((worst != 0)) && exit 1
  if ((${#skipped[@]})); then
    printf '%s\n' "${skipped[@]}"
    exit 77
  fi
  exit 0
}
