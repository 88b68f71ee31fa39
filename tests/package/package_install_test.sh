#!/usr/bin/env bash
# The Debian package installed on this system as a user installs it, run, and purged:
#
#   tests/package/package_install_test.sh <repository> <version>     (as root)
#
#  1. apt-get install ./lumivo-desktop_<version>_<arch>.deb, which pulls in its Depends;
#  2. /usr/bin/lumivo-desktop is a relative link to /usr/lib/lumivo-desktop/lumivo_desktop,
#     answers --version and passes --self-test; the manual page and the desktop entry are
#     where a desktop looks for them;
#  3. the installed program in a throwaway desktop (tests/package/installed_app_test.sh):
#     the tray item, the settings window (screenshot in $LUMIVO_E2E_ARTIFACTS), "Check for
#     updates" saying that the package manager updates it, the autostart entry of an earlier
#     install rewritten to start it, "Launch at login" off and on, the entry started as a
#     session starts it;
#  4. the program changed none of the package's files (dpkg --verify);
#  5. apt-get purge: every file the package listed (dpkg -L) is gone, and every folder of it
#     that is left belongs to another package.
# It changes the system: root only; skipped (77) without root or apt-get. A package
# lumivo-desktop already installed by something else than this test is never touched.
set -uo pipefail
repo=${1:?usage: package_install_test.sh <repository> <version>}
version=${2:?usage: package_install_test.sh <repository> <version>}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/package_lib.sh
source "$here/package_lib.sh"

((EUID == 0)) || skip "installing a package needs root"
for tool in apt-get dpkg dpkg-query; do command -v "$tool" >/dev/null || skip "$tool is missing"; done
[[ -f $deb ]] || { echo "package_install_test.sh: $deb is missing: run dev/package" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg of the system (an install beside the suite) is waited for, not failed on.
apt_get() { apt-get -o DPkg::Lock::Timeout=300 "$@"; }
# Marks the package as installed by this test while it is, so that a run that was killed
# half-way is cleaned up by the next one, and a user's own install is left alone.
marker=/var/tmp/lumivo-desktop-package-test.installed
installed() { [[ $(dpkg-query -W -f='${db:Status-Status}' lumivo-desktop 2>/dev/null) == installed ]]; }
# Known to dpkg in any state but not installed and purged (its files or configuration there).
present() {
  local state
  state=$(dpkg-query -W -f='${db:Status-Abbrev}' lumivo-desktop 2>/dev/null)
  [[ -n $state && $state != un* && $state != pn* ]]
}
if present; then
  [[ -f $marker ]] || skip "lumivo-desktop is installed on this system already (not by this test): not touching it"
  echo "Purging the lumivo-desktop an interrupted run of this test left"
  apt_get purge -y -q lumivo-desktop >/dev/null 2>&1 || dpkg --purge lumivo-desktop >/dev/null
fi
work=$(mktemp -d)
purge() { apt_get purge -y -q lumivo-desktop >"$work/purge.out" 2>&1; }
cleanup() {
  if present && [[ -f $marker ]]; then purge || dpkg --purge lumivo-desktop >/dev/null 2>&1; fi
  rm -f "$marker"
  rm -rf "$work"
}
trap cleanup EXIT

# --- 1. install -----------------------------------------------------------------------------
touch "$marker"
t0=$(date +%s)
if apt_get install -y -q --no-install-recommends "$deb" >"$work/install.out" 2>&1 && installed; then
  pass "apt-get install $(basename "$deb") ($(($(date +%s) - t0)) s)"
else
  fail "apt-get install $(basename "$deb")" "$(tail -n 20 "$work/install.out")"
  finish
fi
expect_eq "the installed version" "$version" "$(dpkg-query -W -f='${Version}' lumivo-desktop)"
dpkg -L lumivo-desktop | LC_ALL=C sort >"$work/files"
printf '      %s paths listed by dpkg -L\n' "$(wc -l <"$work/files")"

# --- 2. the installed files --------------------------------------------------------------------
expect_eq "/usr/bin/lumivo-desktop is a relative link" "../lib/lumivo-desktop/lumivo_desktop" "$(readlink /usr/bin/lumivo-desktop)"
expect_eq "the command on PATH is the installed program" "/usr/lib/lumivo-desktop/lumivo_desktop" "$(readlink -f "$(command -v lumivo-desktop)")"
expect_eq "lumivo-desktop --version" "lumivo_desktop $version" "$(env -u DISPLAY lumivo-desktop --version 2>/dev/null)"
out=$(env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS timeout 60 lumivo-desktop --self-test 2>"$work/self-test.err")
rc=$?
expect_eq "lumivo-desktop --self-test" "0|lumivo_desktop $version self-test passed" "$rc|$out"
((rc == 0)) || sed 's/^/      stderr: /' "$work/self-test.err"
if [[ $(zcat /usr/share/man/man1/lumivo-desktop.1.gz 2>/dev/null | head -n 1) == .TH\ LUMIVO* ]]; then pass "the manual page is installed"; else fail "the manual page is installed"; fi
for file in "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml" \
  "/usr/share/icons/hicolor/48x48/apps/$app_id.png" "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
  /usr/share/doc/lumivo-desktop/copyright; do
  if [[ -f $file ]]; then pass "installed: $file"; else fail "installed: $file"; fi
done

# --- 3. the installed program in a desktop -----------------------------------------------------
"$repo/tests/support/desktop_session.sh" --monitors --tray-host --notifications --accessibility \
  --timeout 150 -- "$here/installed_app_test.sh" "$repo"
rc=$?
if ((rc == 0)); then pass "the installed program in a throwaway desktop"; else fail "the installed program in a throwaway desktop (exit $rc)"; fi

# --- 4. unchanged ------------------------------------------------------------------------------
expect_eq "dpkg --verify: the program changed none of the package's files" "" "$(dpkg --verify lumivo-desktop 2>&1)"

# --- 5. purge ----------------------------------------------------------------------------------
t0=$(date +%s)
if purge && ! present; then
  pass "apt-get purge lumivo-desktop ($(($(date +%s) - t0)) s)"
else
  fail "apt-get purge lumivo-desktop" "$(tail -n 20 "$work/purge.out")"
fi
rm -f "$marker"
left="" kept=0
while read -r path; do
  [[ -e $path || -L $path ]] || continue
  if [[ -d $path && ! -L $path ]]; then
    # A folder shared with other packages stays.
    if dpkg-query -S "$path" >/dev/null 2>&1; then kept=$((kept + 1)); continue; fi
    left+="$path (folder of no other package)"$'\n'
  else
    left+="$path"$'\n'
  fi
done <"$work/files"
expect_eq "purged: none of the package's files is left ($kept shared folders stay)" "" "${left%$'\n'}"
for folder in /usr/lib/lumivo-desktop /usr/share/doc/lumivo-desktop; do
  if [[ ! -e $folder ]]; then pass "$folder is gone"; else fail "$folder is gone" "$(find "$folder" | head)"; fi
done

finish
