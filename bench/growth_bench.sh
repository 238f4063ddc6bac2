#!/usr/bin/env bash
# Whether receiving costs more as the download directory fills: Zmodem downloads of 100 files
# of 1 KB from sz, into an empty directory and into one that already holds 10,000 files, with
# short names (F0001.DAT) and with long names that share a long prefix, received by zarnxfer
# and by rz in the same run (the same sz on the other end of a raw pty pair; rz relayed through
# socat's pipes with a 50 ms linger). Prints the seconds per received file (best of RUNS) and,
# for each receiver, the ratio of full to empty (flat is 1.0); then the seconds for one file
# alone into an empty directory and into the directory of long names (where the one-time
# listing is not spread). The runs into the empty and the full directory, by both receivers,
# take turns.
#   bash bench/growth_bench.sh [BUILD_DIR] [RUNS] [FILES_ALREADY_THERE]
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${2:-3}
EXISTING=${3:-10000}
ZARNXFER=$(realpath "${ZARNXFER:-$BUILD/zarnxfer}")
for program in socat sz rz; do
    command -v $program >/dev/null || { echo "missing $program (lrzsz, socat)" >&2; exit 1; }
done
work_dir zarn-growth

pty_pair line

mkdir -p "$WORK/send"
incoming=()
for i in $(seq -w 1 100); do
    head -c 1024 /dev/urandom >"$WORK/send/new$i.bin"
    incoming+=("new$i.bin")
done
printf '#!/bin/sh\nexec sz -q %s\n' "${incoming[*]}" >"$WORK/sender"
printf '#!/bin/sh\nexec sz -q %s\n' "${incoming[0]}" >"$WORK/sender-one"
chmod +x "$WORK/sender" "$WORK/sender-one"

# fill DIR COUNT KIND: the files already there.
fill() {
    local dir=$1 count=$2 kind=$3
    rm -rf "$dir" && mkdir -p "$dir"
    [ "$count" -gt 0 ] || return 0
    (cd "$dir" && if [ "$kind" = short ]; then
        seq -f 'F%05g.DAT' 1 "$count" | xargs touch
    else
        seq -f 'a long common prefix shared by every name in this directory %05g.data' 1 "$count" |
            tr '\n' '\0' | xargs -0 touch
    fi)
}

now() { date +%s.%N; }
# receive WHO DIR [one]: one download of the 100 files (or of the first alone) into DIR;
# prints the seconds per file, or FAILED.
receive() {
    local who=$1 dir=$2 count=100 sender=$WORK/sender start end
    [ "${3:-}" = one ] && { count=1; sender=$WORK/sender-one; }
    if [ "$who" = ours ]; then
        (cd "$dir" && exec timeout 300 "$ZARNXFER" --line "$WORK/line-a" receive Zmodem >/dev/null 2>&1) &
    else
        (cd "$dir" && exec timeout 300 socat -t 0.05 -b 8192 FILE:"$WORK/line-a",raw,echo=0 \
            SYSTEM:'exec rz -q',pipes >/dev/null 2>&1) &
    fi
    local receiver=$!
    sleep 0.3
    start=$(now)
    (cd "$WORK/send" && exec timeout 300 socat -t 0.05 -b 8192 FILE:"$WORK/line-b",raw,echo=0 \
        SYSTEM:"exec $sender",pipes >/dev/null 2>&1) &
    local sender=$!
    wait $receiver || true
    end=$(now)
    for _ in $(seq 40); do kill -0 $sender 2>/dev/null || break; sleep 0.05; done
    kill $sender 2>/dev/null || true
    wait $sender 2>/dev/null || true
    local got
    got=$(ls "$dir" | grep -ci '^new' || true)
    [ "$got" = "$count" ] || { echo FAILED; return; }
    awk -v a="$start" -v b="$end" -v n="$count" 'BEGIN { printf "%.5f\n", (b - a) / n }'
}

# The best of RUNS downloads for each receiver into each directory; the four take turns within a
# run, so that a change in the machine's load between runs favours none of them.
#   best_of_all KIND [one]: sets BEST[who-count] for who in ours, lrzsz and count in 0, EXISTING.
declare -A BEST
best_of_all() {
    local kind=$1 one=${2:-} who count t key
    BEST=()
    for _ in $(seq "$RUNS"); do
        for count in 0 "$EXISTING"; do
            for who in ours lrzsz; do
                key=$who-$count
                [ "${BEST[$key]:-}" = FAILED ] && continue
                fill "$WORK/in" "$count" "$kind"
                t=$(receive "$who" "$WORK/in" $one)
                if [ "$t" = FAILED ]; then BEST[$key]=FAILED; continue; fi
                if [ -z "${BEST[$key]:-}" ] ||
                    awk -v t="$t" -v b="${BEST[$key]}" 'BEGIN { exit !(t < b) }'; then
                    BEST[$key]=$t
                fi
            done
        done
    done
}

ratio() {
    if [[ $1 == FAILED || $2 == FAILED ]]; then echo "-"; return; fi
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

echo "seconds per received file (Zmodem, 100 x 1 KB from sz), best of $RUNS"
printf "%-34s %10s %10s %10s %10s\n" "directory" "zarnxfer" "rz" "ratio" ""
for kind in short long; do
    best_of_all $kind
    ours_empty=${BEST[ours-0]} rz_empty=${BEST[lrzsz-0]}
    ours_full=${BEST[ours-$EXISTING]} rz_full=${BEST[lrzsz-$EXISTING]}
    printf "%-34s %10s %10s %10s\n" "empty ($kind names)" "$ours_empty" "$rz_empty" \
        "$(ratio "$ours_empty" "$rz_empty")"
    printf "%-34s %10s %10s %10s\n" "$EXISTING files ($kind names)" "$ours_full" "$rz_full" \
        "$(ratio "$ours_full" "$rz_full")"
    printf "%-34s %10s %10s\n" "  growth full / empty" "$(ratio "$ours_full" "$ours_empty")" \
        "$(ratio "$rz_full" "$rz_empty")"
done
best_of_all long one
printf "%-34s %10s %10s %10s\n" "one file into empty directory" "${BEST[ours-0]}" \
    "${BEST[lrzsz-0]}" "$(ratio "${BEST[ours-0]}" "${BEST[lrzsz-0]}")"
printf "%-34s %10s %10s %10s\n" "one file into $EXISTING long names" "${BEST[ours-$EXISTING]}" \
    "${BEST[lrzsz-$EXISTING]}" "$(ratio "${BEST[ours-$EXISTING]}" "${BEST[lrzsz-$EXISTING]}")"
