#!/usr/bin/env bash
# Throughput of the built-in modem over telnet on loopback against socat relaying the same
# data raw, in one run, both directions. The reader and writer on our side is the same in
# every path (modem_throughput, through the desktop's comm ports as the program uses them):
#
#   built-in modem, telnet   dials telnet:// to a socat listener that sends the data as a
#                            binary telnet stream (255 doubled) and counts what it is sent;
#   built-in modem, raw://   dials raw:// to a socat listener with the plain data;
#   socat raw relay          the same plain listener, relayed raw by a second socat to a pty
#                            that our side reads and writes as a tty;
#   through telnetd          dials Debian's telnet server, whose board program runs on a pty
#                            (here the server itself is the slower end: it spends most of a
#                            core on the stream while our side spends a fraction of one).
#
#   plain TCP peer           a plain client on the same listeners (64 KB reads and writes),
#                            taking the same bytes off the wire or sending them to the same sink.
#
# Prints MB/s per path and direction, the ratio built-in telnet / socat raw relay, and the
# ratio of the built-in modem to the plain peer (MB/s: higher is better for both).
#
#   bash bench/modem_bench.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$(dirname "$0")/.."
BUILD=${1:-build}
MB=${2:-64}
TOOL=$BUILD/modem_throughput
[ -x "$TOOL" ] || { echo "missing $TOOL: build first" >&2; exit 1; }
[ -x /usr/sbin/telnetd ] || { echo "missing /usr/sbin/telnetd (inetutils-telnetd)" >&2; exit 1; }
command -v socat >/dev/null || { echo "missing socat" >&2; exit 1; }
TOOL=$(realpath "$TOOL")
BYTES=$((MB * 1000000))

work_dir zarn-modem-bench

head -c "$BYTES" /dev/urandom >"$WORK/data.bin"
# The telnet stream: the server's WILL BINARY (so that a CR is a plain byte), then the data.
python3 -c "import sys; d = open(sys.argv[1], 'rb').read(); open(sys.argv[2], 'wb').write(b'\xff\xfb\x00' + d.replace(b'\xff', b'\xff\xff'))" \
    "$WORK/data.bin" "$WORK/data.telnet"
# Boards: send a file (and keep the connection a moment, so nothing in flight is cut off), or
# count what arrives and answer DONE. On a pty they first switch it to raw mode.
board() {
    cat >"$WORK/$1" <<SCRIPT
#!/bin/sh
stty raw -echo 2>/dev/null
$2
SCRIPT
    chmod +x "$WORK/$1"
}
board send-plain.sh "cat $WORK/data.bin; sleep 2"
board send-telnet.sh "cat $WORK/data.telnet; sleep 2"
board count.sh "printf READY; head -c $BYTES >/dev/null; printf DONE; sleep 1"

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_listening() {
    local hex
    hex=$(printf '%04X' "$1")
    for _ in $(seq 200); do
        grep -q ":$hex 00000000:0000 0A" /proc/net/tcp && return 0
        sleep 0.02
    done
    echo "nothing listens on $1" >&2
    exit 1
}
# A listener on a free port running a board per connection, behind telnetd or directly; its
# port goes into the variable named VAR.
serve() {
    local var=$1 kind=$2 script=$WORK/$3 port
    port=$(free_port)
    if [ "$kind" = telnetd ]; then
        socat TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork \
            EXEC:"/usr/sbin/telnetd -h -E $script",nofork >/dev/null 2>&1 &
    else
        socat TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork EXEC:"$script" >/dev/null 2>&1 &
    fi
    PIDS+=($!)
    wait_listening "$port"
    printf -v "$var" '%s' "$port"
}
# socat relaying the listener on PORT raw to a pty, whose path goes into VAR.
relay() {
    local var=$1 port=$2 link=$WORK/relay-$2
    socat TCP:127.0.0.1:$port PTY,link="$link",raw,echo=0 >/dev/null 2>&1 &
    PIDS+=($!)
    for _ in $(seq 200); do [ -e "$link" ] && break; sleep 0.02; done
    printf -v "$var" '%s' "$link"
}

serve plain_source plain send-plain.sh
serve telnet_source plain send-telnet.sh
serve telnetd_source telnetd send-plain.sh
serve plain_sink plain count.sh
serve telnetd_sink telnetd count.sh

down_telnet=$("$TOOL" --dial "telnet://127.0.0.1:$telnet_source" receive "$BYTES" "$WORK/got")
cmp -s "$WORK/got" "$WORK/data.bin" || { echo "telnet download arrived damaged" >&2; exit 1; }
down_raw=$("$TOOL" --dial "raw://127.0.0.1:$plain_source" receive "$BYTES")
relay down_line "$plain_source"
down_relay=$("$TOOL" --line "$down_line" receive "$BYTES")
down_telnetd=$("$TOOL" --dial "telnet://127.0.0.1:$telnetd_source" receive "$BYTES")

# (A telnet upload is a little longer on the wire than BYTES: its 255s are doubled.)
up_telnet=$("$TOOL" --dial "telnet://127.0.0.1:$plain_sink" send "$BYTES")
up_raw=$("$TOOL" --dial "raw://127.0.0.1:$plain_sink" send "$BYTES")
relay up_line "$plain_sink"
up_relay=$("$TOOL" --line "$up_line" send "$BYTES")
up_telnetd=$("$TOOL" --dial "telnet://127.0.0.1:$telnetd_sink" send "$BYTES")

# The peer: a plain TCP client (Python, 64 KB reads and writes) on the same listeners, taking
# the same bytes off the wire (the telnet stream as it is) or sending them to the same sink.
cat >"$WORK/peer.py" <<'PY'
import socket, sys, time
direction, port, wire, payload = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
s = socket.create_connection(("127.0.0.1", port))
if direction == "receive":
    got = 0
    started = time.monotonic()
    while got < wire:
        chunk = s.recv(65536)
        if not chunk:
            break
        got += len(chunk)
else:
    answer = b""
    while b"READY" not in answer:
        answer += s.recv(64)
    block = b"\0" * 65536
    started = time.monotonic()
    left = payload
    while left > 0:
        left -= s.send(block[:min(left, 65536)])
    while b"DONE" not in answer:
        answer += s.recv(64)
print(f"{payload / 1e6 / (time.monotonic() - started):.1f}")
PY
telnet_wire=$(stat -c %s "$WORK/data.telnet")
down_peer_telnet=$(python3 "$WORK/peer.py" receive "$telnet_source" "$telnet_wire" "$BYTES")
down_peer_raw=$(python3 "$WORK/peer.py" receive "$plain_source" "$BYTES" "$BYTES")
up_peer=$(python3 "$WORK/peer.py" send "$plain_sink" "$BYTES" "$BYTES")

ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
echo "$MB MB each way, MB/s"
printf '%-9s %-16s %-16s %-16s %s\n' "" "modem telnet" "modem raw://" "socat raw relay" \
    "modem via telnetd"
printf '%-9s %-16s %-16s %-16s %s\n' download "$down_telnet" "$down_raw" "$down_relay" "$down_telnetd"
printf '%-9s %-16s %-16s %-16s %s\n' upload "$up_telnet" "$up_raw" "$up_relay" "$up_telnetd"
printf '%-9s %-16s %-16s\n' "peer" "telnet stream" "raw"
printf '%-9s %-16s %-16s\n' download "$down_peer_telnet" "$down_peer_raw"
printf '%-9s %-16s %-16s\n' upload "-" "$up_peer"
echo "built-in modem over telnet / socat raw relay: download $(ratio "$down_telnet" "$down_relay")," \
    "upload $(ratio "$up_telnet" "$up_relay")"
echo "built-in modem / plain TCP peer: telnet download $(ratio "$down_telnet" "$down_peer_telnet")," \
    "raw download $(ratio "$down_raw" "$down_peer_raw"), raw upload $(ratio "$up_raw" "$up_peer")"
