#!/bin/sh
# Installs the npm package zmodem.js (a second Zmodem implementation the interop tests talk to)
# into the build-time directory DIR, once; concurrent callers wait for the first. Exits 77 when
# node or npm is missing, so that the tests that need it are skipped.
set -eu
dir=$1
command -v npm >/dev/null 2>&1 || exit 77
command -v node >/dev/null 2>&1 || exit 77
mkdir -p "$dir"
exec 9>"$dir/.install-lock"
flock 9
if [ -f "$dir/node_modules/zmodem.js/package.json" ]; then exit 0; fi
if ! npm install --prefix "$dir" --no-audit --no-fund --no-save zmodem.js@0.1.10 \
    >"$dir/install.log" 2>&1; then
    cat "$dir/install.log" >&2
    exit 1
fi
