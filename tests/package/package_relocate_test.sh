#!/usr/bin/env bash
# `cmake --install` of the package build (build-package/, made by dev/package):
#
#   tests/package/package_relocate_test.sh <repository> <version>
#
#  1. into a DESTDIR staging folder (prefix /usr): exactly the expected tree, the link on
#     PATH relative;
#  2. the staged tree moved to another prefix as a whole: the program, started through the
#     link, answers --version and passes --self-test (module, plugins, the views' QML
#     modules) from there; its data is the moved one;
#  3. --prefix installs the same tree into any folder;
#  4. with <test build> <1>: that build (LUMIVO_UPDATE_TEST_OVERRIDES, the dev preset)
#     refuses to be installed and installs nothing.
set -uo pipefail
usage="usage: package_relocate_test.sh <repository> <version> [<test build> <0|1>]"
repo=${1:?$usage}
version=${2:?$usage}
test_build=${3:-}
test_build_overrides=${4:-0}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/package_lib.sh
source "$here/package_lib.sh"

build="$repo/build-package"
[[ -f $build/cmake_install.cmake ]] || { echo "package_relocate_test.sh: $build is not configured: run dev/package" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- 1. DESTDIR ------------------------------------------------------------------------
if DESTDIR="$work/stage" cmake --install "$build" >"$work/install.out" 2>&1; then
  pass "cmake --install with DESTDIR"
else
  fail "cmake --install with DESTDIR" "$(tail -n 20 "$work/install.out")"
fi
expect_eq "the staged prefix /usr holds exactly the installed tree" "$(expected_tree)" "$(tree_of "$work/stage/usr")"
expect_eq "nothing is staged outside the prefix" "usr" "$(ls "$work/stage")"

# --- 2. moved to another prefix ------------------------------------------------------------
mkdir -p "$work/elsewhere"
mv "$work/stage/usr" "$work/elsewhere/lumivo prefix"
prefix="$work/elsewhere/lumivo prefix"
program="$prefix/bin/lumivo-desktop"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version 2>/dev/null)
expect_eq "the moved program answers --version through its link" "lumivo_desktop $version" "$out"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS timeout 60 "$program" --self-test 2>"$work/self-test.err")
rc=$?
expect_eq "the moved program passes --self-test (module, plugins, QML modules)" "0|lumivo_desktop $version self-test passed" "$rc|$out"
((rc == 0)) || sed 's/^/      stderr: /' "$work/self-test.err"
# The self-test loaded the moved tree's module, not another one: without it, it fails.
mv "$prefix/lib/lumivo-desktop/data/app.so" "$work/app.so"
out=$(env -u DISPLAY timeout 60 "$program" --self-test 2>&1)
rc=$?
if ((rc != 0)) && [[ $out == *"$prefix/lib/lumivo-desktop/data/app.so"* ]]; then
  pass "without its own data/app.so the moved program's self-test fails (exit $rc)"
else
  fail "without its own data/app.so the moved program's self-test fails" "exit $rc: $out"
fi
mv "$work/app.so" "$prefix/lib/lumivo-desktop/data/app.so"

# --- 3. --prefix -------------------------------------------------------------------------
if cmake --install "$build" --prefix "$work/x" >"$work/install-prefix.out" 2>&1; then
  pass "cmake --install --prefix"
else
  fail "cmake --install --prefix" "$(tail -n 20 "$work/install-prefix.out")"
fi
expect_eq "--prefix installs the same tree" "$(expected_tree)" "$(tree_of "$work/x")"
out=$(env -u DISPLAY "$work/x/bin/lumivo-desktop" --version 2>/dev/null)
expect_eq "... which runs" "lumivo_desktop $version" "$out"
printf '      the installed tree: %s files, %s KiB\n' "$(tree_of "$work/x" | wc -l)" "$(du -sk "$work/x" | cut -f1)"

# --- 4. a test build -----------------------------------------------------------------------
if [[ -n $test_build && $test_build_overrides == 1 ]]; then
  if cmake --install "$test_build" --prefix "$work/test-build" >"$work/install-test.out" 2>&1; then
    fail "a build with the update overrides refuses to be installed" "it installed"
  elif grep -q "never installed" "$work/install-test.out"; then
    pass "a build with the update overrides refuses to be installed"
  else
    fail "a build with the update overrides refuses to be installed, saying why" "$(tail -n 5 "$work/install-test.out")"
  fi
  expect_eq "... and installs nothing" "" "$(find "$work/test-build" -mindepth 1 2>/dev/null | head -n 3)"
fi

finish
