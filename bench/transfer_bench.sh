#!/usr/bin/env bash
# Times the program's transfer engine (zarnxfer) against lrzsz in the same run: the same file
# to the same lrzsz receiver, once sent by zarnxfer and once by lrzsz's own sender, over a pty
# pair and over the line filter capped at 11520 characters per second. Prints each pair's
# wall times and their ratio (zarnxfer / lrzsz; below 1 is faster).
#
#   bash bench/transfer_bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
ZARNXFER=$BUILD/zarnxfer
LINEFILTER=$BUILD/linefilter
for tool in "$ZARNXFER" "$LINEFILTER"; do
    [ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
done
for program in socat sx rx sb rb sz rz; do
    command -v $program >/dev/null || { echo "missing $program (lrzsz, socat)" >&2; exit 1; }
done
ZARNXFER=$(realpath "$ZARNXFER")
LINEFILTER=$(realpath "$LINEFILTER")

WORK=$(mktemp -d /tmp/zarn-bench-XXXXXX)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# A socat pty pair NAME-a <-> NAME-b, raw, with one descriptor of each end held open.
pty_pair() {
    local name=$1
    socat pty,raw,echo=0,link="$WORK/$name-a" pty,raw,echo=0,link="$WORK/$name-b" &
    PIDS+=($!)
    for _ in $(seq 100); do
        [ -e "$WORK/$name-a" ] && [ -e "$WORK/$name-b" ] && break
        sleep 0.05
    done
    sleep 0.1
    sleep 100000 <>"$WORK/$name-a" >/dev/null &
    PIDS+=($!)
    sleep 100000 <>"$WORK/$name-b" >/dev/null &
    PIDS+=($!)
}

# Runs SENDER (a command line, with its stdin/stdout or --line on DEVICE_S) against the lrzsz
# RECEIVER on DEVICE_R; prints the seconds until the receiver has finished.
time_transfer() {
    local sender_kind=$1 device_s=$2 device_r=$3 receiver=$4 file=$5 protocol=$6
    rm -rf "$WORK/in" && mkdir -p "$WORK/in"
    local start end
    # The sender goes first, so that the receiver's first start character is fresh.
    start=$(date +%s.%N)
    if [ "$sender_kind" = ours ]; then
        (cd "$WORK" && exec timeout 600 "$ZARNXFER" --line "$device_s" send "$protocol" "$file" \
            >/dev/null 2>&1) &
    else
        (cd "$WORK" && exec timeout 600 socat -b 8192 "FILE:$device_s,raw,echo=0" \
            "EXEC:$protocol $file" >/dev/null 2>&1) &
    fi
    local sender_pid=$!
    sleep 0.2
    (cd "$WORK/in" && exec timeout 600 socat -b 8192 "FILE:$device_r,raw,echo=0" "EXEC:$receiver" \
        >/dev/null 2>&1) &
    local receiver_pid=$!
    wait $receiver_pid || true
    end=$(date +%s.%N)
    kill $sender_pid 2>/dev/null || true
    wait $sender_pid 2>/dev/null || true
    local got
    got=$(ls "$WORK/in" | head -1)
    if ! cmp -s -n "$(stat -c %s "$WORK/$file")" "$WORK/$file" "$WORK/in/$got"; then
        echo "FAILED" && return
    fi
    echo "scale=2; ($end - $start) / 1" | bc
}

row() {
    local label=$1 ours=$2 theirs=$3
    local ratio="-"
    if [[ $ours != FAILED && $theirs != FAILED ]]; then ratio=$(echo "scale=2; $ours / $theirs" | bc); fi
    printf "%-44s %10s %10s %8s\n" "$label" "$ours" "$theirs" "$ratio"
}

head -c $((2 * 1024 * 1024)) /dev/urandom >"$WORK/big.bin"
head -c $((1024 * 1024)) /dev/urandom >"$WORK/mid.bin"

pty_pair direct
pty_pair near
pty_pair far
"$LINEFILTER" --a "$WORK/near-b" --b "$WORK/far-a" --cps 11520 >/dev/null 2>&1 &
PIDS+=($!)
sleep 0.3

printf "%-44s %10s %10s %8s\n" "transfer" "zarnxfer" "lrzsz" "ratio"
row "Xmodem-1K 2 MB, pty pair" \
    "$(time_transfer ours "$WORK/direct-a" "$WORK/direct-b" "rx -b -c out.bin" big.bin Xmodem-1K)" \
    "$(time_transfer lrzsz "$WORK/direct-a" "$WORK/direct-b" "rx -b -c out.bin" big.bin "sx -b -k")"
row "Ymodem 2 MB, pty pair" \
    "$(time_transfer ours "$WORK/direct-a" "$WORK/direct-b" "rb -b" big.bin Ymodem)" \
    "$(time_transfer lrzsz "$WORK/direct-a" "$WORK/direct-b" "rb -b" big.bin "sb -b -k")"
row "Xmodem-1K 1 MB, line filter at 11520 cps" \
    "$(time_transfer ours "$WORK/near-a" "$WORK/far-b" "rx -b -c out.bin" mid.bin Xmodem-1K)" \
    "$(time_transfer lrzsz "$WORK/near-a" "$WORK/far-b" "rx -b -c out.bin" mid.bin "sx -b -k")"
row "Ymodem 1 MB, line filter at 11520 cps" \
    "$(time_transfer ours "$WORK/near-a" "$WORK/far-b" "rb -b" mid.bin Ymodem)" \
    "$(time_transfer lrzsz "$WORK/near-a" "$WORK/far-b" "rb -b" mid.bin "sb -b -k")"

# Zmodem, both directions, with the receiver started first (it waits for the sender). Uploads:
# the same file to rz, sent by zarnxfer and by sz; downloads: the same file from sz, received
# by zarnxfer and by rz. The time runs from the sender's start until both have ended.
zmodem_time() {
    local direction=$1 side=$2 device_ours=$3 device_peer=$4 file=$5
    rm -rf "$WORK/in" && mkdir -p "$WORK/in"
    local receiver_pid start end
    if [ "$direction" = download ] && [ "$side" = ours ]; then
        (cd "$WORK/in" && exec timeout 900 "$ZARNXFER" --line "$device_ours" receive Zmodem \
            >/dev/null 2>&1) &
    else
        (cd "$WORK/in" && exec timeout 900 socat -b 8192 "FILE:$device_peer,raw,echo=0" \
            "EXEC:rz" >/dev/null 2>&1) &
    fi
    receiver_pid=$!
    sleep 0.3
    start=$(date +%s.%N)
    if [ "$direction" = upload ] && [ "$side" = ours ]; then
        (cd "$WORK" && timeout 900 "$ZARNXFER" --line "$device_ours" send Zmodem "$file" \
            >/dev/null 2>&1) || true
    elif [ "$direction" = download ] && [ "$side" = ours ]; then
        (cd "$WORK" && timeout 900 socat -b 8192 "FILE:$device_peer,raw,echo=0" \
            "EXEC:sz $file" >/dev/null 2>&1) || true
    else
        (cd "$WORK" && timeout 900 socat -b 8192 "FILE:$device_ours,raw,echo=0" \
            "EXEC:sz $file" >/dev/null 2>&1) || true
    fi
    wait $receiver_pid || true
    end=$(date +%s.%N)
    local got
    got=$(ls "$WORK/in" | head -1)
    if [ -z "$got" ] || ! cmp -s "$WORK/$file" "$WORK/in/$got"; then
        echo "FAILED" && return
    fi
    echo "scale=2; ($end - $start) / 1" | bc
}

head -c $((20 * 1024 * 1024)) /dev/urandom >"$WORK/huge.bin"
zmodem_reference=$(zmodem_time upload lrzsz "$WORK/direct-a" "$WORK/direct-b" huge.bin)
row "Zmodem upload 20 MB, pty pair" \
    "$(zmodem_time upload ours "$WORK/direct-a" "$WORK/direct-b" huge.bin)" "$zmodem_reference"
row "Zmodem download 20 MB, pty pair" \
    "$(zmodem_time download ours "$WORK/direct-a" "$WORK/direct-b" huge.bin)" "$zmodem_reference"
zmodem_reference=$(zmodem_time upload lrzsz "$WORK/near-a" "$WORK/far-b" mid.bin)
row "Zmodem upload 1 MB, line filter at 11520 cps" \
    "$(zmodem_time upload ours "$WORK/near-a" "$WORK/far-b" mid.bin)" "$zmodem_reference"
row "Zmodem download 1 MB, line filter at 11520 cps" \
    "$(zmodem_time download ours "$WORK/near-a" "$WORK/far-b" mid.bin)" "$zmodem_reference"
