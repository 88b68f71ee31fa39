#!/usr/bin/env bash
# A copy of the real program updates itself from a local HTTPS server. Run inside
# tests/support/desktop_session.sh (with --accessibility), in a build configured with
# LUMIVO_UPDATE_TEST_OVERRIDES (the dev preset), which lets the environment name the feed,
# the Ed25519 key and the CA:
#
#   tests/support/desktop_session.sh --tray-host --notifications --accessibility -- \
#     tests/e2e/app_update_test.sh <path of lumivo_desktop> <tests/support/update_server.py>
#
# The build's release archive (cmake/release_archive.cmake: one folder with a manifest) is
# unpacked into $LUMIVO_SESSION_DIR/apps (a folder the user owns, which also holds a file of
# the user's own). A test CA, its server certificate and an Ed25519 key pair are made now;
# the server offers 0.2.0: the release archive of the same program playing version 0.2.0
# (data/test-version, which a test build reads) with a marker file data/update-marker, as a
# .tar.gz signed with the test key.
#
#  1. the start's background check finds 0.2.0 and shows the "Software Update" window with
#     "Lumivo Desktop 0.2.0 is available", Install and Later, every control named;
#  2. Install (pressed through AT-SPI) downloads the archive over https;
#  3. the program ends with exit code 0; the install folder now holds the marker, and the
#     program started from it with "--lumivo-after-update" runs, takes over the tray, says
#     it is 0.2.0, and once it has run a few seconds the old copy beside it is removed;
#  4. the user's file beside the install is still there, and nothing else is;
#  5. nothing but https was asked of the server.
set -uo pipefail

program=${1:?usage: app_update_test.sh <path of lumivo_desktop> <update_server.py>}
server_script=${2:?usage: app_update_test.sh <path of lumivo_desktop> <update_server.py>}
program=$(readlink -f "$program")
tools=${LUMIVO_E2E_TOOLS:?run this inside tests/support/desktop_session.sh}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
artifacts=${LUMIVO_E2E_ARTIFACTS:-$LUMIVO_SESSION_DIR}
mkdir -p "$artifacts"
for tool in openssl python3 tar base64 import; do
  command -v "$tool" >/dev/null || { echo "app_update_test.sh: $tool is missing" >&2; exit 77; }
done
[[ -x $program && -f $(dirname "$program")/data/app.so ]] ||
  { echo "app_update_test.sh: $program or its data/app.so is missing" >&2; exit 1; }
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "app_update_test.sh: python3-gi lacks Atspi (gir1.2-atspi-2.0)" >&2; exit 77; }

# shellcheck source=app_lib.sh
source "$here/app_lib.sh"
atspi="$tools/atspi.py"
a11y() { "$atspi" "$@" 2>>"$LUMIVO_SESSION_DIR/atspi.err"; }

work=$LUMIVO_SESSION_DIR/update
apps=$LUMIVO_SESSION_DIR/apps
root=$work/root
pki=${LUMIVO_UPDATE_PKI:-$work/pki}
mkdir -p "$work" "$root" "$apps"
packer="$here/../../cmake/release_archive.cmake"

step "the test PKI, the install and the update"
[[ -f $pki/ca.pem ]] || python3 "$server_script" pki "$pki" >/dev/null ||
  { echo "app_update_test.sh: cannot make the test PKI" >&2; exit 1; }
current=$("$program" --version | awk '{print $2}')
cmake -DPROGRAM="$program" -DVERSION="$current" -DOUTPUT_DIR="$work/old" -DCOMPRESSION=gz \
  -P "$packer" >/dev/null ||
  { echo "app_update_test.sh: cannot pack the build" >&2; exit 1; }
tar -C "$apps" -xzf "$work/old/lumivo-desktop-$current-linux-x86_64.tar.gz"
echo "my own notes" >"$apps/notes.txt"
extra=$work/extra
mkdir -p "$extra"
echo "0.2.0" >"$extra/update-marker"
echo "0.2.0" >"$extra/test-version"
cmake -DPROGRAM="$program" -DVERSION=0.2.0 -DOUTPUT_DIR="$work/new" -DEXTRA_DATA="$extra" \
  -DCOMPRESSION=gz -P "$packer" >/dev/null ||
  { echo "app_update_test.sh: cannot pack the update" >&2; exit 1; }
archive=lumivo-desktop-0.2.0-linux-x86_64.tar.gz
cp "$work/new/$archive" "$root/$archive"
length=$(stat -c %s "$root/$archive")
signature=$(openssl pkeyutl -sign -inkey "$pki/ed25519_priv.pem" -rawin -in "$root/$archive" | base64 -w0)

# The server: https and http ports on its first two lines; it runs while its stdin is open.
coproc SERVER { python3 "$server_script" serve --root "$root" --pki "$pki" 2>"$work/server.err"; }
server_pid=$SERVER_PID
started+=("$server_pid")
exec {server_in}>&"${SERVER[1]}"
https_port="" http_port=""
while read -r -t 30 scheme port <&"${SERVER[0]}"; do
  [[ $scheme == https ]] && https_port=$port
  [[ $scheme == http ]] && http_port=$port
  [[ -n $https_port && -n $http_port ]] && break
done
[[ -n $https_port ]] || { echo "app_update_test.sh: the update server did not start" >&2; exit 1; }
base="https://127.0.0.1:$https_port"

appcast() { # VERSION: an appcast whose one item is that version of the archive
  cat >"$root/windows-appcast.xml.tmp" <<XML
<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Lumivo Desktop</title>
    <item>
      <title>Lumivo Desktop $1</title>
      <description>Breaks on every display. A quieter start.</description>
      <enclosure url="$base/$archive" sparkle:version="$1" sparkle:shortVersionString="$1"
                 length="$length" type="application/gzip" sparkle:edSignature="$signature"/>
    </item>
  </channel>
</rss>
XML
  mv "$root/windows-appcast.xml.tmp" "$root/windows-appcast.xml"
}
appcast 0.2.0

install=$apps/lumivo-desktop-$current
installed=$install/lumivo_desktop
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
window=$(xdotool search --name '^Software Update$' 2>/dev/null | head -n1)
[[ -n $window ]] && import -window "$window" "$artifacts/update-available.png" 2>/dev/null
names=$(a11y names)
expect_match "the window's heading names the version" '\[heading\] "Lumivo Desktop 0.2.0 is available"' \
  "$(a11y read)"
expect_eq "Later is there" "Later" "$(grep -x 'Later' <<<"$names")"
if audit=$(a11y audit 2>&1) && [[ -z $audit ]]; then
  pass "every control of the window is named"
else
  fail "every control of the window is named" "${audit//$'\n'/ | }"
fi

step "Install"
a11y action "Install" Press >/dev/null
for _ in $(seq 1 300); do
  grep -q "GET /$archive" "$root/requests.log" 2>/dev/null && break
  sleep 0.1
done
wait_exit 60000 "$old_pid"
expect_eq "the old program ends with exit code 0" "0" "$exit_rc"

step "the new program"
new_pid=""
for _ in $(seq 1 100); do
  new_pid=$(pgrep -f -x "$(readlink -f "$installed") --lumivo-after-update" | head -n1)
  [[ -n $new_pid ]] && break
  sleep 0.1
done
[[ -n $new_pid ]] && started+=("$new_pid")
if [[ -n $new_pid ]]; then pass "the updated program runs from the install folder"
else fail "the updated program runs from the install folder" "$(pgrep -a lumivo_desktop)"; fi
expect_eq "the install holds the update" "0.2.0" "$(cat "$install/data/update-marker" 2>/dev/null)"
expect_eq "the installed program is 0.2.0" "lumivo_desktop 0.2.0" "$("$installed" --version)"
beside() { (cd "$apps" && ls -A | sort | tr '\n' ' '); }
expect_match "the old copy stays beside it while the new one starts" \
  "lumivo-desktop-$current\\.previous-" "$(beside)"
for _ in $(seq 1 200); do
  [[ $(beside) == "lumivo-desktop-$current notes.txt " ]] && break
  sleep 0.1
done
expect_eq "once the new one has run, only the install and the user's file are left" \
  "lumivo-desktop-$current notes.txt " "$(beside)"
expect_eq "the user's file beside the install is untouched" "my own notes" \
  "$(cat "$apps/notes.txt" 2>/dev/null)"
if "$tray" wait-item --timeout 20 >/dev/null 2>&1; then
  pass "the updated program shows its tray item"
else
  fail "the updated program shows its tray item"
fi
if [[ -n $new_pid ]] && kill -0 "$new_pid" 2>/dev/null; then
  pass "the updated program is still running"
else
  fail "the updated program is still running"
fi

step "the server"
requests=$(cat "$root/requests.log" 2>/dev/null)
expect_match "the feed and the archive came over https" \
  "https GET /windows-appcast.xml.*https GET /$archive" "$(tr '\n' ' ' <<<"$requests")"
expect_eq "nothing was asked over plain http" "" "$(grep '^http ' <<<"$requests")"

exec {server_in}>&-
printf '%d passed, %d failed\n' "$passed" "$failed"
((failed == 0))
