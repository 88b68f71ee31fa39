#!/usr/bin/env bash
# Checks the Debian package made by dev/package with the tools a distribution checks it with:
#
#   tests/package/package_lint_test.sh <repository> <version>
#
#  1. lintian: no error and no warning (every tag it prints is shown);
#  2. the control fields: name, version, architecture, section, maintainer, the QML modules
#     and the Qt libraries in Depends, an installed size;
#  3. the files: exactly the expected tree under /usr, nothing else (no tests, headers,
#     static libraries); the program, module and plugins stripped;
#  4. desktop-file-validate on the desktop entry;
#  5. appstreamcli validate (without the network) on the AppStream description, and
#     validate-tree on the unpacked tree (the description against its desktop entry and
#     icons); its release is this version, and every screenshot it names is in
#     docs/screenshots/.
set -uo pipefail
repo=${1:?usage: package_lint_test.sh <repository> <version>}
version=${2:?usage: package_lint_test.sh <repository> <version>}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/package_lib.sh
source "$here/package_lib.sh"

for tool in lintian desktop-file-validate appstreamcli dpkg-deb xmllint; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
[[ -f $deb ]] || { echo "package_lint_test.sh: $deb is missing: run dev/package" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- 1. lintian -----------------------------------------------------------------
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>&1
rc=$?
sed 's/^/      lintian: /' "$work/lintian.out"
if ((rc == 0)); then
  pass "lintian: no error, no warning ($(grep -c . "$work/lintian.out") informational tags)"
else
  fail "lintian: no error, no warning (exit $rc)" "$(grep -E '^[EW]:' "$work/lintian.out")"
fi

# --- 2. control fields -------------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
expect_eq "Package" lumivo-desktop "$(field Package)"
expect_eq "Version: project(VERSION)" "$version" "$(field Version)"
expect_eq "Architecture" "$(dpkg --print-architecture)" "$(field Architecture)"
expect_eq "Section" utils "$(field Section)"
expect_eq "Priority" optional "$(field Priority)"
maintainer=$(field Maintainer)
if [[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]]; then pass "Maintainer: $maintainer"; else fail "Maintainer is \"Name <address>\"" "$maintainer"; fi
depends=$(field Depends)
printf '      Depends: %s\n' "$depends"
for module in qml6-module-qtquick qml6-module-qtquick-layouts qml6-module-qtquick-templates \
  qml6-module-qtquick-window qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript; do
  if [[ ", $depends," == *", $module,"* ]]; then pass "Depends names the QML module $module"; else fail "Depends names the QML module $module"; fi
done
# From dpkg-shlibdeps: the libraries the program, the module and the plugins link.
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6quick6 libqt6qml6 libqt6dbus6 \
  libqt6multimedia6 libqcoro6core0 libwayland-client0 libxss1 libc6 libstdc++6; do
  if [[ ", $depends," == *", $library ("* || ", $depends," == *", $library,"* ]]; then pass "Depends has $library (versioned by dpkg-shlibdeps)"; else fail "Depends has $library"; fi
done
size=$(field Installed-Size)
if [[ $size =~ ^[0-9]+$ ]] && ((size > 1000)); then pass "Installed-Size: $size KiB"; else fail "Installed-Size is set" "$size"; fi

# --- 3. the files ------------------------------------------------------------------
dpkg-deb -x "$deb" "$work/root"
expect_eq "the package holds exactly the installed tree under /usr" "$(expected_tree)" "$(tree_of "$work/root/usr")"
expect_eq "nothing outside /usr" "usr" "$(ls "$work/root")"
for elf in lib/lumivo-desktop/lumivo_desktop lib/lumivo-desktop/data/app.so lib/lumivo-desktop/data/engine/audio.so; do
  description=$(file -b "$work/root/usr/$elf")
  if [[ $description == ELF*stripped* && $description != *"not stripped"* ]]; then pass "$elf is stripped"; else fail "$elf is stripped" "$description"; fi
done

# --- 4. the desktop entry ------------------------------------------------------------
entry="$work/root/usr/share/applications/$app_id.desktop"
if out=$(desktop-file-validate "$entry" 2>&1) && [[ -z $out ]]; then
  pass "desktop-file-validate: no error, no warning"
else
  fail "desktop-file-validate: no error, no warning" "$out"
fi
expect_eq "the entry runs the program by its name on PATH" "Exec=lumivo-desktop" "$(grep '^Exec=' "$entry")"
expect_eq "the entry's icon is the installed icon" "Icon=$app_id" "$(grep '^Icon=' "$entry")"

# --- 5. the AppStream description ------------------------------------------------------
metainfo="$work/root/usr/share/metainfo/$app_id.metainfo.xml"
appstreamcli validate --no-net --pedantic --explain "$metainfo" >"$work/validate.out" 2>&1
rc=$?
sed 's/^/      appstreamcli validate: /' "$work/validate.out"
if ((rc == 0)) && ! grep -qE '^[EW]: ' "$work/validate.out"; then pass "appstreamcli validate --no-net: no error, no warning"; else fail "appstreamcli validate --no-net: no error, no warning (exit $rc)"; fi
appstreamcli validate-tree --no-net --explain "$work/root" >"$work/tree.out" 2>&1
rc=$?
sed 's/^/      appstreamcli validate-tree: /' "$work/tree.out"
if ((rc == 0)) && ! grep -qE '^[EW]: ' "$work/tree.out"; then pass "appstreamcli validate-tree --no-net: no error, no warning"; else fail "appstreamcli validate-tree --no-net: no error, no warning (exit $rc)"; fi
xpath() { xmllint --xpath "$1" "$metainfo" 2>/dev/null; }
expect_eq "the description's id" "$app_id" "$(xpath 'string(/component/id)')"
expect_eq "its newest release is this version" "$version" "$(xpath 'string(/component/releases/release[1]/@version)')"
expect_eq "it is launched by the desktop entry" "$app_id.desktop" "$(xpath 'string(/component/launchable[@type="desktop-id"])')"
expect_eq "it provides the command" "lumivo-desktop" "$(xpath 'string(/component/provides/binary)')"
expect_eq "it has a content rating" "oars-1.1" "$(xpath 'string(/component/content_rating/@type)')"
shots=$(xpath '/component/screenshots/screenshot/image/text()')
count=0
while read -r url; do
  [[ -n $url ]] || continue
  count=$((count + 1))
  file="$repo/docs/screenshots/${url##*/}"
  if [[ $url == https://*/screenshots/* && -f $file ]] && [[ $(file -b "$file") == PNG* ]]; then
    pass "screenshot $url is docs/screenshots/${url##*/} ($(file -b "$file" | cut -d, -f2 | sed 's/^ //'))"
  else
    fail "screenshot $url is an https URL of a PNG in docs/screenshots/" "$(file -b "$file" 2>&1)"
  fi
done <<<"$shots"
if ((count >= 1)); then pass "$count screenshots are named"; else fail "the description names screenshots"; fi

finish
