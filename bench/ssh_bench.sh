#!/usr/bin/env bash
# Zmodem download through SSH, in one run against the same sshd on 127.0.0.1 (its own port,
# host key and configuration; the board runs `sz -b` on a PTY):
#
#   built-in modem   zarnxfer --dial ssh://... receive Zmodem (libssh, the program's Zmodem)
#   ssh + rz         OpenSSH's client with a PTY on the board (ssh -tt), lrzsz's rz on its
#                    pipes
#
# Prints MB/s for each (the best of RUNS) and the ratio built-in / ssh + rz.
#
#   bash bench/ssh_bench.sh [BUILD_DIR] [MEGABYTES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
MB=${2:-64}
RUNS=${3:-3}
XFER=$BUILD/zarnxfer
[ -x "$XFER" ] || { echo "missing $XFER: build first" >&2; exit 1; }
[ -x /usr/sbin/sshd ] || { echo "missing /usr/sbin/sshd (openssh-server)" >&2; exit 1; }
# sshd hands a session its PTY only when it runs as root.
[ "$(id -u)" -eq 0 ] || { echo "run as root: sshd gives PTYs only as root" >&2; exit 1; }
for tool in ssh ssh-keygen rz sz python3; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
XFER=$(realpath "$XFER")
BYTES=$((MB * 1000000))

WORK=$(mktemp -d /tmp/zarn-ssh-bench-XXXXXX)
SSHD_PID=
cleanup() {
    [ -n "$SSHD_PID" ] && kill "$SSHD_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p /run/sshd
mkdir -p "$WORK/board" "$WORK/ours" "$WORK/theirs" "$WORK/home"
head -c "$BYTES" /dev/urandom >"$WORK/board/data.bin"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/client_key"
cp "$WORK/client_key.pub" "$WORK/authorized_keys"
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$WORK/sshd_config" <<CONFIG
Port $PORT
ListenAddress 127.0.0.1
HostKey $WORK/host_key
PidFile none
AuthorizedKeysFile $WORK/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin yes
PasswordAuthentication no
KbdInteractiveAuthentication no
ForceCommand cd $WORK/board && exec sz -b data.bin
PrintMotd no
PrintLastLog no
CONFIG
/usr/sbin/sshd -D -f "$WORK/sshd_config" -E "$WORK/sshd.log" &
SSHD_PID=$!
for _ in $(seq 100); do grep -q "Server listening" "$WORK/sshd.log" 2>/dev/null && break; sleep 0.1; done
USER_NAME=$(id -un)

rate() {  # seconds -> MB/s
    python3 -c "print(f'{$BYTES / 1e6 / $1:.1f}')"
}
best() {  # the smallest of the times given
    printf '%s\n' "$@" | sort -g | head -1
}
seconds() {  # runs a download, answers its wall-clock time (nothing when the file is wrong)
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || return 1
    end=$(date +%s.%N)
    python3 -c "print($end - $start)"
}

ours() {
    rm -f "$WORK/ours/DATA.BIN"
    (cd "$WORK/ours" && HOME="$WORK/home" SSH_AUTH_SOCK= "$XFER" --dial \
        "ssh://$USER_NAME@127.0.0.1:$PORT" --accept-new-host-key --identity "$WORK/client_key" \
        receive Zmodem)
    cmp -s "$WORK/ours/DATA.BIN" "$WORK/board/data.bin"
}
theirs() {
    rm -f "$WORK/theirs/data.bin"
    (cd "$WORK/theirs" &&
        coproc SSH { ssh -tt -q -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null \
            -o IdentitiesOnly=yes -o BatchMode=yes -i "$WORK/client_key" -p "$PORT" \
            "$USER_NAME@127.0.0.1"; }
        rz -b -y <&"${SSH[0]}" >&"${SSH[1]}"
        wait "$SSH_PID" 2>/dev/null || true)
    cmp -s "$WORK/theirs/data.bin" "$WORK/board/data.bin"
}

oursTimes=()
theirTimes=()
for _ in $(seq "$RUNS"); do
    t=$(seconds ours) || { echo "the built-in modem's download did not arrive intact" >&2; exit 1; }
    oursTimes+=("$t")
    t=$(seconds theirs) || { echo "ssh + rz's download did not arrive intact" >&2; exit 1; }
    theirTimes+=("$t")
done
ourBest=$(best "${oursTimes[@]}")
theirBest=$(best "${theirTimes[@]}")
printf 'Zmodem download through SSH, %d MB, best of %d:\n' "$MB" "$RUNS"
printf '  built-in modem (zarnxfer --dial ssh://)  %8s MB/s\n' "$(rate "$ourBest")"
printf '  ssh -tt + rz                             %8s MB/s\n' "$(rate "$theirBest")"
python3 -c "print(f'  ratio built-in / ssh + rz                {$theirBest / $ourBest:8.2f}')"
