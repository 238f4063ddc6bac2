#!/usr/bin/env bash
# Times the program's transfer engine (zarnxfer) against lrzsz's own programs in one run, with
# the same lrzsz peer on the other end of a raw pty pair: the same files sent to the same lrzsz
# receiver by zarnxfer and by lrzsz's sender, or received from the same lrzsz sender by zarnxfer
# and by lrzsz's receiver. Every row is the best of RUNS runs (3 unless told; the two sides take
# turns); the ratio is zarnxfer / lrzsz (at most 1 means as fast or faster). The rows through
# the line filter, capped at 11520 characters per second, also give each side's share of the
# line's capacity (the time the bare bytes of the file need at that speed, divided by the time
# taken).
#
# A second table gives what each side spends on a 20 MB Zmodem, Ymodem and Xmodem-1K transfer:
# processor seconds (user + system) and system calls per megabyte, for the measured program
# alone (zarnxfer, or lrzsz's own sender or receiver; never the peer or the relays), best of
# RUNS. In both tables the measured program, ours or lrzsz's, works on the tty itself; only the
# peer is relayed. Both figures come from perf's counters (task-clock, raw_syscalls:sys_enter), which
# do not stop the program as a tracer does: rb on a tty stalls under strace, and a traced
# program finds more data at each read than it would at full speed.
#
#   bash bench/transfer_bench.sh [BUILD_DIR] [RUNS]
#   ZARNXFER=/path/to/zarnxfer bash bench/transfer_bench.sh   (another build of the tool)
#   ONLY='Zmodem upload|cost' bash bench/transfer_bench.sh     (the rows whose label matches;
#                                                              "cost" selects the second table)
#   LAX=1 bash bench/transfer_bench.sh   (a received file may be longer than the original, as
#                                          from a build that sends fill after a file's end)
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${2:-3}
ZARNXFER=${ZARNXFER:-$BUILD/zarnxfer}
LINEFILTER=${LINEFILTER:-$BUILD/linefilter}
for tool in "$ZARNXFER" "$LINEFILTER"; do
    [ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
done
for program in socat python3 sx rx sb rb sz rz; do
    command -v $program >/dev/null || { echo "missing $program (lrzsz, socat)" >&2; exit 1; }
done
ZARNXFER=$(realpath "$ZARNXFER")
LINEFILTER=$(realpath "$LINEFILTER")
CPS=11520

work_dir zarn-bench

now() { date +%s.%N; }

# The command line of one side of a transfer. ROLE is ours (zarnxfer, measured), lrzsz (lrzsz's
# program, measured) or peer (lrzsz's program on the other end). A measured program, ours or
# lrzsz's, works on the tty itself: behind a relay the tty's work would be socat's and go
# uncounted, and every message would cross one process more than on our side. The peer runs
# through socat, which relays between the pty and the program's standard input and output
# through pipes (lrzsz's receivers discard their output queue as they exit, which on a tty can
# eat their last acknowledgement, and the measured side would then wait for it); socat lingers
# only 50 ms after the program has ended.
# WRAP (optional) is put in front of the measured program (a counter).
side_command() {
    local role=$1 device=$2 wrap=$3
    shift 3
    if [ "$role" = ours ]; then
        echo "$wrap $ZARNXFER --line $device $*"
    elif [ "$role" = lrzsz ]; then
        # (A measured receiver may lose its last acknowledgement as it exits; that costs only
        # the peer's retries, after the files are whole and the receiver has ended, which is
        # where the time stops.)
        echo "$wrap $* <$device >$device"
    else
        # The command goes through a script: a long batch is longer than socat's addresses.
        local script
        script=$(mktemp "$WORK/side-XXXXXX")
        printf '#!/bin/sh\nexec %s\n' "$wrap $*" >"$script"
        chmod +x "$script"
        echo "socat -t 0.05 -b 8192 FILE:$device,raw,echo=0 SYSTEM:'exec $script',pipes"
    fi
}

# Drops what the last run left unread on the line. lrzsz's programs on a tty flush their output
# as they exit, which sometimes eats their last bytes (sz's "OO" after ZFIN); their partner then
# repeats its last header until it gives up, to nobody, and the next run would start with
# those bytes.
discard_pending() {
    python3 - "$@" <<'PY'
import os, sys, termios
for path in sys.argv[1:]:
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    termios.tcflush(fd, termios.TCIOFLUSH)
    os.close(fd)
PY
}

# One transfer. The side that waits for the other's first byte (the X/Ymodem sender, the
# Zmodem receiver) starts first; the time runs from the other side's start until the receiver
# has ended and the files are checked. A sender that stays after a complete transfer (sx and sb
# may) is ended. Prints the seconds, or FAILED.
#   one_transfer PROTOCOL DIRECTION WHO DEVICE_OURS_SIDE DEVICE_PEER_SIDE WRAP FILES...
# DIRECTION upload: WHO sends, the lrzsz receiver receives; download: the lrzsz sender sends,
# WHO receives.
one_transfer() {
    local protocol=$1 direction=$2 who=$3 device_who=$4 device_peer=$5 wrap=$6
    shift 6
    local files=("$@")
    rm -rf "$WORK/in" && mkdir -p "$WORK/in"
    discard_pending "$device_who" "$device_peer"
    local send_cmd receive_cmd
    local lrzsz_send lrzsz_receive ours_receive
    case $protocol in
        Zmodem) lrzsz_send="sz -q ${files[*]}"; lrzsz_receive="rz -q"; ours_receive="receive Zmodem" ;;
        Ymodem) lrzsz_send="sb -q -b -k ${files[*]}"; lrzsz_receive="rb -q -b"; ours_receive="receive Ymodem" ;;
        Xmodem-1K) lrzsz_send="sx -q -b -k ${files[0]}"; lrzsz_receive="rx -q -b -c out.bin"
            ours_receive="receive Xmodem-1K out.bin" ;;
    esac
    if [ "$direction" = upload ]; then
        if [ "$who" = ours ]; then
            send_cmd=$(side_command ours "$device_who" "$wrap" send "$protocol" "${files[@]}")
        else
            send_cmd=$(side_command lrzsz "$device_who" "$wrap" "$lrzsz_send")
        fi
        receive_cmd=$(side_command peer "$device_peer" "" "$lrzsz_receive")
    else
        send_cmd=$(side_command peer "$device_peer" "" "$lrzsz_send")
        if [ "$who" = ours ]; then
            receive_cmd=$(side_command ours "$device_who" "$wrap" $ours_receive)
        else
            receive_cmd=$(side_command lrzsz "$device_who" "$wrap" "$lrzsz_receive")
        fi
    fi
    local first_cmd second_cmd first_dir second_dir
    if [ "$protocol" = Zmodem ]; then
        first_cmd=$receive_cmd first_dir=$WORK/in second_cmd=$send_cmd second_dir=$WORK
    else
        first_cmd=$send_cmd first_dir=$WORK second_cmd=$receive_cmd second_dir=$WORK/in
    fi
    (cd "$first_dir" && eval "exec timeout 600 $first_cmd" >/dev/null 2>&1) &
    local first_pid=$!
    sleep 0.3
    local start end
    start=$(now)
    (cd "$second_dir" && eval "exec timeout 600 $second_cmd" >/dev/null 2>&1) &
    local second_pid=$!
    local receiver_pid=$second_pid sender_pid=$first_pid
    if [ "$protocol" = Zmodem ]; then receiver_pid=$first_pid sender_pid=$second_pid; fi
    wait $receiver_pid || true
    end=$(now)
    # The sender is given a moment to take the receiver's last word, then ended.
    for _ in $(seq 40); do kill -0 $sender_pid 2>/dev/null || break; sleep 0.05; done
    kill $sender_pid 2>/dev/null || true
    wait $sender_pid 2>/dev/null || true
    # The received files: by their names, or out.bin for Xmodem (cut to the original length,
    # since Xmodem pads the last block).
    local f got path
    [ -n "${KEEP:-}" ] && cp -r "$WORK/in" "$KEEP/in.$(date +%s%N)"
    # Names are compared without regard to case: zarnxfer receives under upper-case names.
    local -A received=()
    for path in "$WORK"/in/*; do
        [ -e "$path" ] || continue
        f=${path##*/}
        [ -n "${received[${f,,}]:-}" ] || received[${f,,}]=$path
    done
    for f in "${files[@]}"; do
        local name=$f
        [ "$protocol" = Xmodem-1K ] && name=out.bin
        got=${received[${name,,}]:-}
        if [ -z "$got" ] || ! cmp -s -n "$(stat -c %s "$WORK/$f")" "$WORK/$f" "$got"; then
            echo FAILED && return
        fi
        if [ "$protocol" != Xmodem-1K ] && [ -z "${LAX:-}" ] &&
            [ "$(stat -c %s "$got")" != "$(stat -c %s "$WORK/$f")" ]; then
            echo FAILED && return
        fi
    done
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

# The smaller of two times; FAILED stays FAILED.
better() {
    if [[ $1 == FAILED || $2 == FAILED ]]; then echo FAILED; return; fi
    if [ -z "$1" ] || awk -v t="$2" -v b="$1" 'BEGIN { exit !(t < b) }'; then echo "$2"; else echo "$1"; fi
}

ratio() {
    if [[ $1 == FAILED || $2 == FAILED || $1 == - || $2 == - ]]; then echo "-"; return; fi
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'
}

# The share of the line's capacity: bytes / cps over the time taken.
capacity() {
    if [[ $1 == FAILED ]]; then echo "-"; return; fi
    awk -v t="$1" -v n="$2" -v c="$CPS" 'BEGIN { printf "%.3f\n", n / c / t }'
}

# One row: PROTOCOL DIRECTION LABEL DEVICE_WHO DEVICE_PEER [LINE_BYTES] -- FILES...
ONLY=${ONLY:-.}
row() {
    local protocol=$1 direction=$2 label=$3 device_who=$4 device_peer=$5 line_bytes=$6
    shift 6
    [[ $label =~ $ONLY ]] || return 0
    # The two sides take turns, so that a change in the machine's load between the runs does not
    # favour either; each keeps its best time.
    local ours="" theirs=""
    for _ in $(seq "$RUNS"); do
        ours=$(better "$ours" "$(one_transfer "$protocol" "$direction" ours "$device_who" \
            "$device_peer" "" "$@")")
        theirs=$(better "$theirs" "$(one_transfer "$protocol" "$direction" lrzsz "$device_who" \
            "$device_peer" "" "$@")")
    done
    if [ "$line_bytes" = - ]; then
        printf "%-44s %10s %10s %7s\n" "$label" "$ours" "$theirs" "$(ratio "$ours" "$theirs")"
    else
        printf "%-44s %10s %10s %7s   capacity %s vs %s\n" "$label" "$ours" "$theirs" \
            "$(ratio "$ours" "$theirs")" "$(capacity "$ours" "$line_bytes")" \
            "$(capacity "$theirs" "$line_bytes")"
    fi
}

head -c $((20 * 1024 * 1024)) /dev/urandom >"$WORK/huge.bin"
head -c $((1024 * 1024)) /dev/urandom >"$WORK/mid.bin"
head -c $((256 * 1024)) /dev/urandom >"$WORK/quarter.bin"
head -c $((2 * 1024 * 1024)) /dev/urandom >"$WORK/big.bin"
head -c $((1024 * 1024)) /dev/urandom >"$WORK/one.bin"
head -c $((1024 * 1024)) /dev/urandom >"$WORK/two.bin"
small=()
for i in $(seq 0 9); do
    head -c $((1000 + 10 * i)) /dev/urandom >"$WORK/small$i.bin"
    small+=("small$i.bin")
done
# Batches of 1 KB files, as the growth of a download directory meets them.
batch=()
for i in $(seq 1 1000); do
    head -c 1024 /dev/urandom >"$WORK/b$i.bin"
    batch+=("b$i.bin")
done
[[ "Zmodem upload 100 MB" =~ $ONLY ]] && head -c $((100 * 1024 * 1024)) /dev/urandom >"$WORK/hundred.bin"

pty_pair direct
pty_pair near
pty_pair far
"$LINEFILTER" --a "$WORK/near-b" --b "$WORK/far-a" --cps $CPS >/dev/null 2>&1 &
PIDS+=($!)
sleep 0.3
D=("$WORK/direct-a" "$WORK/direct-b")
F=("$WORK/near-a" "$WORK/far-b")
# A lossy line at full speed: one byte in 10,000 from the sender is lost on its way.
pty_pair lossy-near
pty_pair lossy-far
"$LINEFILTER" --a "$WORK/lossy-near-b" --b "$WORK/lossy-far-a" --drop 0.0001 --after 2000 \
    --direction ba --seed 5 >/dev/null 2>&1 &
PIDS+=($!)
sleep 0.3
L=("$WORK/lossy-near-a" "$WORK/lossy-far-b")
# The same line for uploads: the measured sender on the far side, so that its bytes are lost.
LU=("$WORK/lossy-far-b" "$WORK/lossy-near-a")

echo "zarnxfer: $ZARNXFER; best of $RUNS; seconds"
printf "%-44s %10s %10s %7s\n" "transfer" "zarnxfer" "lrzsz" "ratio"
row Zmodem upload "Zmodem upload 20 MB to rz" "${D[@]}" - huge.bin
row Zmodem download "Zmodem download 20 MB from sz" "${D[@]}" - huge.bin
row Zmodem upload "Zmodem upload 10 files of 1 KB to rz" "${D[@]}" - "${small[@]}"
row Zmodem download "Zmodem download 10 files of 1 KB from sz" "${D[@]}" - "${small[@]}"
row Zmodem upload "Zmodem upload 200 files of 1 KB to rz" "${D[@]}" - "${batch[@]:0:200}"
row Zmodem download "Zmodem download 1000 files of 1 KB from sz" "${D[@]}" - "${batch[@]}"
row Zmodem upload "Zmodem upload 100 MB to rz" "${D[@]}" - hundred.bin
row Ymodem upload "Ymodem upload 2 files of 1 MB to rb" "${D[@]}" - one.bin two.bin
row Ymodem download "Ymodem download 2 files of 1 MB from sb" "${D[@]}" - one.bin two.bin
row Xmodem-1K upload "Xmodem-1K upload 2 MB to rx" "${D[@]}" - big.bin
row Xmodem-1K download "Xmodem-1K download 2 MB from sx" "${D[@]}" - big.bin
row Zmodem upload "Zmodem upload 1 MB at $CPS cps to rz" "${F[@]}" $((1024 * 1024)) mid.bin
row Zmodem download "Zmodem download 1 MB at $CPS cps from sz" "${F[@]}" $((1024 * 1024)) mid.bin
row Ymodem download "Ymodem download 1 MB from sb, bytes lost" "${L[@]}" - mid.bin
row Xmodem-1K download "Xmodem-1K download 1 MB from sx, bytes lost" "${L[@]}" - mid.bin
# lrzsz's receivers wait two seconds for each lost byte: a smaller file keeps these rows short.
row Ymodem upload "Ymodem upload 256 KB to rb, bytes lost" "${LU[@]}" - quarter.bin
row Xmodem-1K upload "Xmodem-1K upload 256 KB to rx, bytes lost" "${LU[@]}" - quarter.bin

# What one 20 MB transfer costs the measured program. The counter is put in front of it through
# a small script, so that no quoting has to pass through socat.
counts=$WORK/counts.out
[[ cost =~ $ONLY ]] || exit 0
if ! perf stat -x, -e task-clock,raw_syscalls:sys_enter -o /dev/null true 2>/dev/null; then
    echo "no cost table: it needs perf stat with the raw_syscalls tracepoint (linux-perf, root)" >&2
    exit 1
fi
printf '#!/bin/sh\nexec perf stat -x, -e task-clock,raw_syscalls:sys_enter -o %s "$@"\n' "$counts" \
    >"$WORK/counted"
chmod +x "$WORK/counted"
# CPU seconds and system calls of the last counted run (task-clock is in milliseconds).
read_counts() {
    awk -F, '$3 == "task-clock" { cpu = $1 / 1000 } $3 == "raw_syscalls:sys_enter" { calls = $1 }
        END { if (cpu == "" || calls == "") exit 1; print cpu, calls }' "$counts"
}
# The best CPU and the fewest calls per MB over RUNS transfers; FAILED if one failed.
cost() {
    local protocol=$1 direction=$2 who=$3 megabytes=20 best_cpu="" best_calls="" cpu calls
    for _ in $(seq "$RUNS"); do
        rm -f "$counts"
        [ "$(one_transfer "$protocol" "$direction" "$who" "${D[@]}" "$WORK/counted" huge.bin)" = FAILED ] &&
            { echo FAILED; return; }
        read -r cpu calls <<<"$(read_counts)" || { echo FAILED; return; }
        best_cpu=$(awk -v c="$cpu" -v b="$best_cpu" 'BEGIN { print (b == "" || c < b) ? c : b }')
        best_calls=$(awk -v c="$calls" -v b="$best_calls" 'BEGIN { print (b == "" || c < b) ? c : b }')
    done
    awk -v c="$best_cpu" -v n="$best_calls" -v m=$megabytes 'BEGIN { printf "%.4f %d\n", c / m, n / m }'
}
echo
echo "cost per MB of a 20 MB transfer, best of $RUNS (perf stat)"
printf "%-44s %14s %14s %7s %7s\n" "transfer: program" "CPU s (u+s)" "syscalls" "ratio" ""
for protocol in Zmodem Ymodem Xmodem-1K; do
    for direction in upload download; do
        read -r ours_cpu ours_calls _ <<<"$(cost $protocol $direction ours) - -"
        read -r their_cpu their_calls _ <<<"$(cost $protocol $direction lrzsz) - -"
        case $protocol-$direction in
            Zmodem-upload) name=sz ;; Zmodem-download) name=rz ;;
            Ymodem-upload) name=sb ;; Ymodem-download) name=rb ;;
            Xmodem-1K-upload) name=sx ;; Xmodem-1K-download) name=rx ;;
        esac
        printf "%-44s %14s %14s\n" "$protocol $direction: zarnxfer" "$ours_cpu" "$ours_calls"
        printf "%-44s %14s %14s %7s %7s\n" "$protocol $direction: $name" "$their_cpu" "$their_calls" \
            "$(ratio "$ours_cpu" "$their_cpu")" "$(ratio "$ours_calls" "$their_calls")"
    done
done
