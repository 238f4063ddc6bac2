#!/usr/bin/env bash
# CPU use of the desktop program while connected and quiet, and while text trickles in at
# 240 bytes a second (a slow board, a chat), against xterm on the same display in the same run
# doing the same: xterm shows the same pty trickle through cat. Each figure is utime + stime
# of the one process (from /proc/PID/stat) over the stretch, as a share of one core.
#   bench/idle_cpu.sh [path/to/zarncomm] [seconds]     (30 s a stretch by default)
# Run it on all cores and on two (taskset -c 0,1 bench/idle_cpu.sh).
set -euo pipefail

program=$(realpath "${1:-$(dirname "$0")/../build/zarncomm}")
seconds=${2:-30}
for tool in Xvfb openbox xdotool socat xterm python3; do
  command -v "$tool" >/dev/null || { echo "idle_cpu: $tool is not installed" >&2; exit 1; }
done
[ -x "$program" ] || { echo "idle_cpu: $program is not built" >&2; exit 1; }

# An 8.3 name of its own: a long one shows to the program under an alias that can shift.
work=$(mktemp -d /tmp/XXXXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number, reported by Xvfb itself.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 15 display <&3 || { echo "idle_cpu: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Writes 24 bytes of text every 100 ms to a file (a pty end or a fifo) for the given seconds.
trickle() {
  python3 - "$1" "$2" <<'EOF'
import os, sys, time
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NOCTTY)
start = time.monotonic()
end = start + float(sys.argv[2])
n = 0
while time.monotonic() < end:
    os.write(fd, b"trickling text, 24 by.\r\n")
    n += 1
    time.sleep(max(0.0, start + n * 0.1 - time.monotonic()))
EOF
}

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
# measure PID LABEL [trickle-target]: one stretch, quiet or with the trickle.
measure() {
  local pid=$1 label=$2 target=${3:-}
  local before after start end
  before=$(ticks "$pid")
  start=$(date +%s.%N)
  if [ -n "$target" ]; then trickle "$target" "$seconds"; else sleep "$seconds"; fi
  after=$(ticks "$pid")
  end=$(date +%s.%N)
  awk -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" -v l="$label" 'BEGIN {
    cpu = t / hz; wall = e - s
    printf "%-28s %6.2f s of CPU in %5.1f s = %5.2f %% of one core\n", l, cpu, wall, 100 * cpu / wall
  }'
}

wait_window() {
  for _ in $(seq 150); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "idle_cpu: no window \"$1\"" >&2
  exit 1
}

# Ours: COM1 is one end of a pty pair; socat holds the other end open and quiet, and the
# trickle is written to that end.
socat pty,raw,echo=0,link="$work/line" pty,raw,echo=0,link="$work/peer" &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/line" ] && break; sleep 0.1; done
printf '[ports]\nCOM1=%s\n[drives]\nC=/\n' "$(readlink -f "$work/line")" >"$work/machine.ini"
printf 'COM1:\r\n$2F8\r\n2400\r\n0\r\n\r\nATH0M1&D0&C1\r\n0\r\n\r\nATDT\r\n' >"$work/zarncomm.dat"
(cd "$work" && exec "$program") >"$work/program.log" 2>&1 &
ours=$!
pids+=($ours)
wait_window "Welcome to ZarnCOMM"
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name 'Welcome to ZarnCOMM' | head -1)" 2>/dev/null || true
xdotool key Return
wait_window "BBS Options/Utils"
sleep 4  # the init strings and their pauses

# xterm: shows what is written to a fifo (cat holds it open between writes).
mkfifo "$work/xterm.fifo"
xterm -geometry 80x25 -e sh -c "exec 3<>'$work/xterm.fifo'; exec cat <&3" &
xterm=$!
pids+=($xterm)
sleep 2

measure "$ours" "zarncomm quiet"
measure "$xterm" "xterm quiet"
measure "$ours" "zarncomm 240 B/s trickle" "$work/peer"
measure "$xterm" "xterm 240 B/s trickle" "$work/xterm.fifo"
