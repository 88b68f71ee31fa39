#!/usr/bin/env bash
# The driver of the suites of several scenarios (side_by_side.sh), over real desktop
# sessions (tests/support/desktop_session.sh) whose scenarios end as their names say
# ("s1-77" exits 77):
#
#   tests/e2e/side_by_side_test.sh
#
# Every scenario passed: 0. One skipped beside passes, or all skipped: 77, never 0, and the
# skipped scenario's own last line closes the output. One failed, beside passes or skips: 1.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
here="$(dirname "$self")"

# --- one scenario, inside its desktop session ------------------------------------------------
if [[ ${1:-} == --scenario ]]; then
  name=${2:?}
  [[ -n ${DISPLAY:-} && -n ${LUMIVO_SESSION_DIR:-} ]] ||
    { echo "side_by_side_test.sh: scenario $name is not in a desktop session" >&2; exit 1; }
  echo "scenario $name ends with ${name##*-}"
  exit "${name##*-}"
fi

for tool in Xvfb dbus-daemon setsid; do
  command -v "$tool" >/dev/null || { echo "side_by_side_test.sh: $tool is missing" >&2; exit 77; }
done

passed=0 failed=0
pass() { passed=$((passed + 1)); printf 'ok    %s\n' "$1"; }
fail() { failed=$((failed + 1)); printf 'FAIL  %s\n' "$1"; [[ -n ${2:-} ]] && printf '      %s\n' "$2"; }

# suite EXPECTED CODE...: scenarios ending with those codes side by side; the driver's exit
# status must be EXPECTED, and each skipped scenario must be named in the closing lines.
suite() {
  local expected=$1 names=() i=0 code out rc
  shift
  for code in "$@"; do names+=("s$i-$code"); i=$((i + 1)); done
  out=$(
    # shellcheck source=side_by_side.sh
    source "$here/side_by_side.sh"
    run_side_by_side "$self" unused "${names[@]}" -- --timeout 30
  )
  rc=$?
  # A session whose command did not pass keeps its folder for a look afterwards: not these.
  local kept
  for kept in $(grep -o 'logs kept in /[^ ]*' <<<"$out" | cut -d' ' -f4); do
    [[ $kept == "${TMPDIR:-/tmp}"/lumivo-session.* ]] && rm -rf "$kept"
  done
  if [[ $rc == "$expected" ]]; then pass "scenarios ending $* make the suite exit $rc"; else
    fail "scenarios ending $* make the suite exit $expected" "got $rc: $(tail -n 5 <<<"$out" | paste -sd'|')"
  fi
  [[ $rc == 77 ]] || return 0
  local name closing
  closing=$(sed -n '/^scenarios:/,$p' <<<"$out")
  for name in "${names[@]}"; do
    [[ $name == *-77 ]] || continue
    if grep -q "^skipped $name: .*scenario $name ends with 77" <<<"$closing"; then
      pass "... the closing lines say why $name was skipped"
    else
      fail "... the closing lines say why $name was skipped" "$(paste -sd'|' <<<"$closing")"
    fi
  done
}

suite 0 0 0
suite 77 0 77
suite 77 77 0 0
suite 77 77 77
suite 1 0 1
suite 1 77 1
suite 1 0 77 2

printf '%d passed, %d failed\n' "$passed" "$failed"
((failed == 0))
