#!/usr/bin/env bash
# A real break of the real program in per-display mode, on X11 with two monitors (DP-1
# primary 1920x1080 at 0,0; DP-2 1280x1024 at 1920,0) and no window manager:
#
#   tests/support/desktop_session.sh --monitors --tray-host --notifications --accessibility -- \
#     tests/e2e/app_break_per_display_test.sh <path of lumivo_desktop> [asked|mixed-scale]
#
# Per-display mode is asked for (LUMIVO_BREAK_PER_DISPLAY=1, the default), or chosen by the
# program because the monitors have different scales (mixed-scale: QT_SCREEN_SCALE_FACTORS
# "DP-1=1;DP-2=2", as Plasma sets it; one window over both would leave part of DP-2 bare).
# With {"interval_minutes": 1, "break_duration": 30}: at the
# deadline the main window "Lumivo Desktop" covers DP-1 alone (0,0 1920x1080) and a window
# "Lumivo Break" covers DP-2 (1920,0 1280x1024), both mapped within 5 s of the stored
# deadline, showing the same page colour and the countdown; a real pointer click on DP-2's
# "Postpone 5 min" (found over AT-SPI: the one right of x = 1920) resolves the break through
# the main instance: both windows go, preferences.json has postponed=1 and
# consecutiveSkipsOrPostpones=1. Screenshot: $LUMIVO_E2E_ARTIFACTS/app-break-per-display.png.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
program=$(readlink -f "${1:?usage: app_break_per_display_test.sh <path of lumivo_desktop> [asked|mixed-scale]}")
mode=${2:-asked}
tools=${LUMIVO_E2E_TOOLS:?run inside tests/support/desktop_session.sh}
artifacts=${LUMIVO_E2E_ARTIFACTS:-$LUMIVO_SESSION_DIR}
mkdir -p "$artifacts"
for tool in xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null || { echo "app_break_per_display_test.sh: $tool is missing" >&2; exit 77; }
done
[[ -x $program ]] || { echo "app_break_per_display_test.sh: $program is not an executable" >&2; exit 1; }

# shellcheck source=app_lib.sh
source "$here/app_lib.sh"
atspi="$tools/atspi.py"
finish() { step "done"; printf '%d passed, %d failed\n' "$passed" "$failed"; ((failed == 0)); exit; }
within() { # DESCRIPTION VALUE LOW HIGH
  if [[ $2 =~ ^-?[0-9]+$ ]] && (($2 >= $3 && $2 <= $4)); then pass "$1 ($2 ms)"; else fail "$1" "got [$2], expected $3..$4"; fi
}
geometry() { # ID -> "X,Y WxH"
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x "," y " " w "x" h }'
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
wait_for_ms() { # MS COMMAND...: until COMMAND succeeds
  local deadline=$(($(now_ms) + $1)); shift
  until "$@"; do (($(now_ms) >= deadline)) && return 1; sleep 0.05; done
}
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
break_window() { xdotool search --onlyvisible --name '^Lumivo Break$' 2>/dev/null | head -n1; }

mkdir -p "$(dirname "$prefs")"
echo '{"interval_minutes": 1, "break_duration": 30}' >"$prefs"
nudger() { while :; do xdotool mousemove 7 7 mousemove 5 5; sleep 15; done; }
nudger &
started+=($!)

step "start in per-display mode ($mode)"
case $mode in
  asked) LUMIVO_BREAK_PER_DISPLAY=1 start_app app ;;
  mixed-scale) QT_SCREEN_SCALE_FACTORS="DP-1=1;DP-2=2" start_app app ;;
  *) echo "app_break_per_display_test.sh: unknown mode $mode" >&2; exit 2 ;;
esac
if ! "$tray" wait-item --timeout 10 >/dev/null; then
  fail "the tray item registered" "stderr: $(head -c 2000 "$LUMIVO_SESSION_DIR/app.err")"
  finish
fi
deadline=$(wait_json_change "$prefs" desktop_next_break_at missing 10000)
[[ $deadline =~ ^[0-9]+$ ]] || { fail "a deadline is stored" "[$deadline]"; finish; }
expect_eq "no break window before the break" "" "$(break_window)"

step "the break"
until (($(now_ms) >= deadline - 2000)); do sleep 0.2; done
# The main window is made with the warning, 10 s ahead.
main=$(settings_windows | head -n1)
[[ -n $main ]] || { fail "the main window exists before the break"; finish; }
other=""
wait_for_ms 7000 eval 'other=$(break_window); [[ -n $other ]]'
t_other=$(now_ms)
[[ -n $other ]] || { fail "a window \"Lumivo Break\" is mapped" "none within 5 s of the deadline"; finish; }
within "\"Lumivo Break\" is mapped after the deadline (seen − deadline)" $((t_other - deadline)) -100 5000
if wait_for_ms 5000 viewable "$main"; then
  within "the main window is mapped after the deadline (seen − deadline)" $(($(now_ms) - deadline)) -100 5000
else
  fail "the main window is mapped" "$(xwininfo -id "$main" 2>&1 | grep -E 'Map State|BadWindow')"
fi
expect_eq "the main window covers DP-1 alone" "0,0 1920x1080" "$(geometry "$main")"
expect_eq "\"Lumivo Break\" covers DP-2" "1920,0 1280x1024" "$(geometry "$other")"

shot="$artifacts/app-break-per-display-$mode.png"
# The page colour at both monitors' corners: DP-2's far corner is bare if a window covers
# only part of it.
painted() {
  import -display "$DISPLAY" -silent -window root "$shot" 2>/dev/null &&
    a=$(pixel "$shot" 5 5) && b=$(pixel "$shot" 1925 5) && c=$(pixel "$shot" 3195 1019) &&
    [[ $a != "srgb(0,0,0)" && $a == "$b" && $a == "$c" ]]
}
if wait_for_ms 5000 painted; then pass "both monitors show the same page colour to their corners ($a)"; else
  fail "both monitors show the same page colour to their corners" "DP-1 $a, DP-2 $b, DP-2's far corner $c"; fi

step "Postpone on DP-2"
postpone=$("$atspi" dump 2>>"$LUMIVO_SESSION_DIR/atspi.err" |
  awk '/\[push button\] "Postpone 5 min"/ { split($NF, s, "x"); at = $(NF - 1); sub("@", "", at);
         split(at, p, ","); if (p[1] >= 1920) { print p[1] + int(s[1] / 2), p[2] + int(s[2] / 2); exit } }')
if [[ -z $postpone ]]; then
  fail "DP-2's \"Postpone 5 min\" is found over AT-SPI" "$(tail -n 3 "$LUMIVO_SESSION_DIR/atspi.err")"
  finish
fi
pass "DP-2's \"Postpone 5 min\" is found over AT-SPI at $postpone"
# Qt gives AT-SPI a scaled screen's positions in that screen's own logical pixels, from its
# top-left corner: the pointer wants the server's.
if [[ $mode == mixed-scale ]]; then
  read -r px py <<<"$postpone"
  postpone="$((1920 + (px - 1920) * 2)) $((py * 2))"
fi
# shellcheck disable=SC2086
xdotool mousemove $postpone click 1
t_click=$(now_ms)
if wait_for_ms 5000 eval '! viewable "$main" && [[ -z $(break_window) ]]'; then
  pass "both windows go ($(($(now_ms) - t_click)) ms after the click)"
else
  fail "both windows go" "main viewable: $(viewable "$main" && echo yes || echo no), other: [$(break_window)]"
fi
expect_eq "preferences.json: postponed=1" 1 "$(wait_json "$prefs" postponed 1 3000)"
expect_eq "preferences.json: consecutiveSkipsOrPostpones=1" 1 \
  "$(wait_json "$prefs" consecutiveSkipsOrPostpones 1 3000)"

"$tray" click "Close application" >/dev/null
wait_exit 3000 "$app_pid"
expect_eq "\"Close application\" ends the program with 0" 0 "$exit_rc"
finish
