# Shared by the package tests; sourced after they set $repo and $version.
# shellcheck disable=SC2034,SC2154 # it reads and sets the sourcing script's variables
# shellcheck shell=bash

passed=0 failed=0
pass() { passed=$((passed + 1)); printf 'ok    %s\n' "$1"; }
fail() { failed=$((failed + 1)); printf 'FAIL  %s\n' "$1"; [[ -n ${2:-} ]] && printf '      %s\n' "${2//$'\n'/$'\n'      }"; }
expect_eq() { # DESCRIPTION EXPECTED ACTUAL
  if [[ $3 == "$2" ]]; then pass "$1"; else fail "$1" "expected [$2]"$'\n'"got      [$3]"; fi
}
skip() { echo "SKIP: $*" >&2; exit 77; }
finish() { printf '%d passed, %d failed\n' "$passed" "$failed"; ((failed == 0)); exit; }

app_id=org.quorvane.LumivoDesktop
deb="$repo/build-package/lumivo-desktop_${version}_$(dpkg --print-architecture 2>/dev/null).deb"

# Every path of the installed tree under PREFIX-ROOT, one per line, sorted; links as
# "path -> target".
tree_of() {
  (cd "$1" && find . -mindepth 1 \( -type l -printf '%P -> %l\n' \) -o \( -type f -printf '%P\n' \) | LC_ALL=C sort)
}
# What an install holds under its prefix: the program and its data, the link on PATH, the
# desktop entry, icons, AppStream description, manual page, shell completions, copyright
# and changelog.
expected_tree() {
  local n
  {
    echo "bin/lumivo-desktop -> ../lib/lumivo-desktop/lumivo_desktop"
    echo "lib/lumivo-desktop/lumivo_desktop"
    echo "lib/lumivo-desktop/data/app.so"
    echo "lib/lumivo-desktop/data/engine/audio.so"
    for n in break_end break_start; do echo "lib/lumivo-desktop/data/bundle/assets/audio/$n.wav"; done
    for n in Bold Medium Regular SemiBold; do echo "lib/lumivo-desktop/data/bundle/assets/fonts/Poppins-$n.ttf"; done
    for n in 16 22 24 32 48 64 128 256; do
      echo "lib/lumivo-desktop/data/bundle/assets/icons/png/lumivo-$n.png"
      echo "share/icons/hicolor/${n}x$n/apps/$app_id.png"
    done
    echo "lib/lumivo-desktop/data/bundle/assets/icons/lumivo.svg"
    echo "share/icons/hicolor/scalable/apps/$app_id.svg"
    echo "share/applications/$app_id.desktop"
    echo "share/metainfo/$app_id.metainfo.xml"
    echo "share/man/man1/lumivo-desktop.1.gz"
    echo "share/bash-completion/completions/lumivo-desktop"
    echo "share/zsh/vendor-completions/_lumivo-desktop"
    echo "share/fish/vendor_completions.d/lumivo-desktop.fish"
    echo "share/doc/lumivo-desktop/copyright"
    echo "share/doc/lumivo-desktop/changelog.gz"
  } | LC_ALL=C sort
}
