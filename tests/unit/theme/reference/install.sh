#!/usr/bin/env bash
# Installs the reference implementation the colour-scheme tests compare against into a
# folder of the build tree, from the package.json and package-lock.json beside this script.
# Quick when that folder already holds what the lock file names.
#
#   install.sh NPM_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
target=${1:?usage: install.sh NPM_FOLDER}

if ! command -v npm >/dev/null; then
    echo "install.sh: npm is missing (Debian: apt-get install nodejs npm)" >&2
    exit 1
fi
mkdir -p "$target"
installed="$target/node_modules/@material/material-color-utilities/package.json"
if cmp -s "$here/package-lock.json" "$target/package-lock.json" &&
    cmp -s "$here/package.json" "$target/package.json" && [ -f "$installed" ]; then
    echo "reference already installed in $target"
    exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$target/"
cd "$target"
npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
echo "reference installed in $target"
