#!/bin/sh
# Throughput of zarnscreen (the interpreter and the screen model, no window) against libvterm
# with a screen attached, on the same generated ANSI stream, both fed in chunks of 255 bytes.
# Both are timed alike: the whole process, from its start until it has read and shown the last
# byte (start-up and reading the file included on both sides).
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
time_process() {
    s=$(date +%s.%N)
    "$@" >/dev/null
    e=$(date +%s.%N)
    echo "$e - $s" | bc -l
}

zs=$(best time_process "$build/zarnscreen" --terminal classic "$work/stream.ans")
za=$(best time_process "$build/zarnscreen" --terminal ansi "$work/stream.ans")
vt=$(best time_process "$work/vterm_feed" "$work/stream.ans")
mb=$(echo "$bytes / 1048576" | bc -l)
printf 'stream:     %.1f MB\n' "$mb"
printf 'zarnscreen: %.1f MB/s (whole process)\n' "$(echo "$mb / $zs" | bc -l)"
printf 'libvterm:   %.1f MB/s (whole process)\n' "$(echo "$mb / $vt" | bc -l)"
printf 'ratio zarnscreen/libvterm: %.2f\n' "$(echo "$vt / $zs" | bc -l)"
printf 'zarnscreen --terminal ansi: %.1f MB/s, ratio to libvterm %.2f\n' \
    "$(echo "$mb / $za" | bc -l)" "$(echo "$vt / $za" | bc -l)"
