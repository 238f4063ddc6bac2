#!/bin/sh
# Throughput of zarnscreen against libvterm on the same generated ANSI stream.
# Usage: bench/screen_bench.sh [BUILD_DIR] [MEGABYTES]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
megabytes=${2:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -x "$build/zarnscreen" ]; then
    cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target zarnscreen >/dev/null
fi
cc -O2 -o "$work/vterm_feed" "$here/screen/vterm_feed.c" -lvterm
python3 "$here/screen/generate_stream.py" "$work/stream.ans" $((megabytes * 1024 * 1024))
bytes=$(wc -c <"$work/stream.ans")

best() {  # the fastest of three runs, in seconds
    b=""
    for _ in 1 2 3; do
        t=$("$@")
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}
time_zarnscreen() {  # in the terminal mode given (classic unless told)
    s=$(date +%s.%N)
    "$build/zarnscreen" --terminal "${1:-classic}" "$work/stream.ans" >/dev/null
    e=$(date +%s.%N)
    echo "$e - $s" | bc -l
}

zs=$(best time_zarnscreen)
za=$(best time_zarnscreen ansi)
vt=$(best "$work/vterm_feed" "$work/stream.ans")
mb=$(echo "$bytes / 1048576" | bc -l)
printf 'stream:     %.1f MB\n' "$mb"
printf 'zarnscreen: %.1f MB/s (whole process)\n' "$(echo "$mb / $zs" | bc -l)"
printf 'libvterm:   %.1f MB/s (feeding only)\n' "$(echo "$mb / $vt" | bc -l)"
printf 'ratio zarnscreen/libvterm: %.2f\n' "$(echo "$vt / $zs" | bc -l)"
printf 'zarnscreen --terminal ansi: %.1f MB/s, ratio to libvterm %.2f\n' \
    "$(echo "$mb / $za" | bc -l)" "$(echo "$vt / $za" | bc -l)"
