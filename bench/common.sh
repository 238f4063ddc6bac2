# What the benchmarks share; sourced (after `set -euo pipefail`), not run.

# work_dir PREFIX: WORK, a new directory under /tmp, and PIDS, where the benchmark adds the
# processes it starts in the background; on exit those are stopped and the directory removed.
work_dir() {
    WORK=$(mktemp -d "/tmp/$1-XXXXXX")
    PIDS=()
    trap bench_cleanup EXIT
}
bench_cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}

# A socat pty pair $WORK/NAME-a <-> $WORK/NAME-b, raw, with one descriptor of each end held
# open so that neither end ever sees a hang-up between runs.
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
