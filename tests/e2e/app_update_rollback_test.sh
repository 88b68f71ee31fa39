#!/usr/bin/env bash
# An update whose program does not start is rolled back, and the user is told. Run inside
# tests/support/desktop_session.sh (with --accessibility), in a build configured with
# LUMIVO_UPDATE_TEST_OVERRIDES (the dev preset), which lets the environment name the feed,
# the Ed25519 key and the CA:
#
#   tests/support/desktop_session.sh --tray-host --notifications --accessibility -- \
#     tests/e2e/app_update_rollback_test.sh <path of lumivo_desktop> \
#       <tests/support/update_server.py>
#
# The build's release archive (cmake/release_archive.cmake) at its own version is unpacked
# into $LUMIVO_SESSION_DIR/apps, beside a file of the user's own. The server offers 0.2.0: a
# release folder made by release_archive.cmake from a copy of the build's folder whose
# lumivo_desktop is a shell script that answers --version and --self-test as 0.2.0 would, so
# that it passes the installer's checks, but ends with 1 at once when it is started; it
# notes each of its runs in a file outside the install.
#
#  1. the start's background check offers 0.2.0; Install (pressed through AT-SPI) downloads
#     it over https;
#  2. the old program ends with exit code 0 after the installer ran the new program's
#     --version and --self-test, and its supervisor starts the new program once with
#     --lumivo-after-update;
#  3. the new program ends at once, so the supervisor puts the previous install back: the
#     install folder again holds exactly the old release (the build's program, --version
#     the build's), which runs again with --lumivo-update-rolled-back and owns the tray item;
#  4. that program shows the notification "Lumivo Desktop could not be updated";
#  5. beside the install there is nothing but the user's file.
set -uo pipefail

usage="usage: app_update_rollback_test.sh <path of lumivo_desktop> <update_server.py>"
program=${1:?$usage}
server_script=${2:?$usage}
program=$(readlink -f "$program")
build_program=$program
tools=${LUMIVO_E2E_TOOLS:?run this inside tests/support/desktop_session.sh}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in openssl python3 tar base64 sha256sum dbus-send; do
  command -v "$tool" >/dev/null ||
    { echo "app_update_rollback_test.sh: $tool is missing" >&2; exit 77; }
done
[[ -x $program && -f $(dirname "$program")/data/app.so ]] ||
  { echo "app_update_rollback_test.sh: $program or its data/app.so is missing" >&2; exit 1; }
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "app_update_rollback_test.sh: python3-gi lacks Atspi (gir1.2-atspi-2.0)" >&2; exit 77; }

# shellcheck source=app_lib.sh
source "$here/app_lib.sh"
atspi="$tools/atspi.py"
notifications="$tools/notifications.py"
a11y() { "$atspi" "$@" 2>>"$LUMIVO_SESSION_DIR/atspi.err"; }
SUMMARY="Lumivo Desktop could not be updated"

# The process behind a name on the session bus.
bus_pid() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk '{print $2}'
}
# tray_item_of PID SECONDS: waits for a registered tray item whose bus name is PID's and that
# answers; prints it.
tray_item_of() {
  local deadline=$(($(now_ms) + $2 * 1000)) entry
  while (($(now_ms) < deadline)); do
    for entry in $("$tray" items 2>/dev/null); do
      if [[ $(bus_pid "${entry%%/*}") == "$1" ]] &&
        "$tray" --item "$entry" wait-item --timeout 2 >/dev/null 2>&1; then
        echo "$entry"
        return 0
      fi
    done
    sleep 0.2
  done
  return 1
}

work=$LUMIVO_SESSION_DIR/update
apps=$LUMIVO_SESSION_DIR/apps
root=$work/root
pki=${LUMIVO_UPDATE_PKI:-$work/pki}
runs=$work/new-program-runs.log
mkdir -p "$work" "$root" "$apps"
packer="$here/../../cmake/release_archive.cmake"

step "the test PKI, the install and the update that does not start"
[[ -f $pki/ca.pem ]] || python3 "$server_script" pki "$pki" >/dev/null ||
  { echo "app_update_rollback_test.sh: cannot make the test PKI" >&2; exit 1; }
current=$("$program" --version | awk '{print $2}')
# gzip rather than xz: a debug build's archive takes minutes to xz on a busy machine.
cmake -DPROGRAM="$program" -DVERSION="$current" -DOUTPUT_DIR="$work/old" -DCOMPRESSION=gz \
  -P "$packer" >/dev/null ||
  { echo "app_update_rollback_test.sh: cannot pack the build" >&2; exit 1; }
tar -C "$apps" -xzf "$work/old/lumivo-desktop-$current-linux-x86_64.tar.gz"
echo "my own notes" >"$apps/notes.txt"

# The build's folder with its program replaced by the script; release_archive.cmake takes the
# module, assets and plugins from the data/ beside it.
broken=$work/broken
mkdir -p "$broken"
ln -s "$(dirname "$program")/data" "$broken/data"
cat >"$broken/lumivo_desktop" <<SCRIPT
#!/bin/sh
# Passes the installer's checks as 0.2.0, but does not start.
echo "\$*" >>'$runs'
case "\$1" in
--version) echo "lumivo_desktop 0.2.0" ;;
--self-test) echo "lumivo_desktop 0.2.0 self-test passed" ;;
*) echo "lumivo_desktop: this build does not start" >&2; exit 1 ;;
esac
SCRIPT
chmod 755 "$broken/lumivo_desktop"
cmake -DPROGRAM="$broken/lumivo_desktop" -DVERSION=0.2.0 -DOUTPUT_DIR="$work/new" \
  -DCOMPRESSION=gz -P "$packer" >/dev/null ||
  { echo "app_update_rollback_test.sh: cannot pack the update" >&2; exit 1; }
archive=lumivo-desktop-0.2.0-linux-x86_64.tar.gz
cp "$work/new/$archive" "$root/$archive"
length=$(stat -c %s "$root/$archive")
signature=$(openssl pkeyutl -sign -inkey "$pki/ed25519_priv.pem" -rawin -in "$root/$archive" |
  base64 -w0)

# The server: https and http ports on its first two lines; it runs while its stdin is open.
coproc SERVER { python3 "$server_script" serve --root "$root" --pki "$pki" 2>"$work/server.err"; }
started+=("$SERVER_PID")
exec {server_in}>&"${SERVER[1]}"
https_port=""
while read -r -t 30 scheme port <&"${SERVER[0]}"; do
  [[ $scheme == https ]] && https_port=$port
  [[ $scheme == http ]] && break
done
[[ -n $https_port ]] ||
  { echo "app_update_rollback_test.sh: the update server did not start" >&2; exit 1; }
base="https://127.0.0.1:$https_port"
cat >"$root/windows-appcast.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Lumivo Desktop</title>
    <item>
      <title>Lumivo Desktop 0.2.0</title>
      <description>A release that does not start.</description>
      <enclosure url="$base/$archive" sparkle:version="0.2.0" sparkle:shortVersionString="0.2.0"
                 length="$length" type="application/gzip" sparkle:edSignature="$signature"/>
    </item>
  </channel>
</rss>
XML

install=$apps/lumivo-desktop-$current
installed=$(readlink -f "$install")/lumivo_desktop
step "the program starts and its background check finds 0.2.0"
export LUMIVO_TEST_UPDATE_FEED_URL="$base/windows-appcast.xml"
export LUMIVO_TEST_UPDATE_CA="$pki/ca.pem"
export LUMIVO_TEST_UPDATE_ED25519_KEY="$pki/ed25519_pub.pem"
program=$installed
start_app update
old_pid=$app_pid
if a11y wait "Install" --timeout 30 >/dev/null; then
  pass "the update window offers Install"
else
  fail "the update window offers Install" "$(a11y names | tr '\n' '|')"
fi
if tray_item_of "$old_pid" 10 >/dev/null; then pass "the program shows its tray item"
else fail "the program shows its tray item" "$("$tray" items 2>&1)"; fi

step "Install"
a11y action "Install" Press >/dev/null
wait_exit 60000 "$old_pid"
expect_eq "the old program ends with exit code 0" "0" "$exit_rc"
expect_match "the update came over https" "https GET /$archive" \
  "$(cat "$root/requests.log" 2>/dev/null)"

step "the new program does not start; the old one is put back"
restored_pid=""
for _ in $(seq 1 150); do
  restored_pid=$(pgrep -f -x "$installed --lumivo-after-update --lumivo-update-rolled-back" |
    head -n1)
  [[ -n $restored_pid ]] && break
  sleep 0.1
done
[[ -n $restored_pid ]] && started+=("$restored_pid")
if [[ -n $restored_pid ]]; then
  pass "the old program runs again from the install folder, told it was rolled back"
else
  fail "the old program runs again from the install folder, told it was rolled back" \
    "$(pgrep -a -f lumivo_desktop)"
fi
# The supervisor ends once it has started the restored program.
for _ in $(seq 1 100); do
  pgrep -f -- "--lumivo-supervise-update" >/dev/null || break
  sleep 0.1
done
expect_eq "the supervisor has ended" "" "$(pgrep -a -f -- "--lumivo-supervise-update")"
expect_eq "the new program was checked, then started once" \
  "--version|--self-test|--lumivo-after-update" "$(paste -sd'|' "$runs" 2>/dev/null)"
expect_eq "the installed program is the build's" "$(sha256sum <"$build_program")" \
  "$(sha256sum <"$installed" 2>/dev/null)"
expect_eq "the installed program says it is $current" "lumivo_desktop $current" \
  "$("$installed" --version 2>&1)"
if diff_out=$(diff -r "$work/old/lumivo-desktop-$current" "$install" 2>&1); then
  pass "the install folder holds exactly the old release"
else
  fail "the install folder holds exactly the old release" "$diff_out"
fi
expect_eq "nothing but the install and the user's file is beside it" \
  "lumivo-desktop-$current notes.txt " "$(cd "$apps" && ls -A | sort | tr '\n' ' ')"
expect_eq "the user's file beside the install is untouched" "my own notes" \
  "$(cat "$apps/notes.txt" 2>/dev/null)"
if [[ -n $restored_pid ]] && tray_item_of "$restored_pid" 20 >/dev/null; then
  pass "the restored program shows its tray item"
else
  fail "the restored program shows its tray item" "$("$tray" items 2>&1)"
fi

step "the user is told"
if id=$("$notifications" wait-shown "$SUMMARY" --timeout 20); then
  pass "the notification \"$SUMMARY\" is shown"
  shown=$("$notifications" list | awk -F'\t' -v id="$id" '$1 == id { print $4 }')
  expect_eq "it says what happened" \
    "The new version did not start, so Lumivo Desktop $current was put back." "$shown"
  sender=$(/usr/bin/python3 -c 'import json, sys
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e.get("event") == "notify" and e.get("id") == int(sys.argv[2]):
        print(e["sender"])' "$LUMIVO_NOTIFICATIONS_LOG" "$id" | tail -n1)
  expect_eq "the restored program showed it" "$restored_pid" "$(bus_pid "$sender")"
else
  fail "the notification \"$SUMMARY\" is shown" "$("$notifications" list --all)"
fi
if [[ -n $restored_pid ]] && kill -0 "$restored_pid" 2>/dev/null; then
  pass "the restored program is still running"
else
  fail "the restored program is still running"
fi

exec {server_in}>&-
printf '%d passed, %d failed\n' "$passed" "$failed"
((failed == 0))
