#!/usr/bin/env bash
# Idle CPU use of the desktop program: zarncomm under Xvfb (with openbox), connected to a pty
# that stays quiet, measured from /proc/PID/stat (utime + stime) over a quiet stretch.
# Goal: under 2 % of one core.
#   bench/idle_cpu.sh [path/to/zarncomm] [seconds]
set -euo pipefail

program=$(realpath "${1:-$(dirname "$0")/../build/zarncomm}")
seconds=${2:-30}
for tool in Xvfb openbox xdotool socat; do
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

# COM1 is one end of a pty pair; socat holds the other end open and quiet.
socat pty,raw,echo=0,link="$work/line" pty,raw,echo=0,link="$work/peer" &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/line" ] && break; sleep 0.1; done
printf '[ports]\nCOM1=%s\n[drives]\nC=/\n' "$(readlink -f "$work/line")" >"$work/machine.ini"
printf 'COM1:\r\n$2F8\r\n2400\r\n0\r\n\r\nATH0M1&D0&C1\r\n0\r\n\r\nATDT\r\n' >"$work/zarncomm.dat"

(cd "$work" && exec "$program") >"$work/program.log" 2>&1 &
pid=$!
pids+=($pid)

wait_window() {
  for _ in $(seq 150); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "idle_cpu: no window \"$1\"" >&2
  exit 1
}
wait_window "Welcome to ZarnCOMM"
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name 'Welcome to ZarnCOMM' | head -1)" 2>/dev/null || true
xdotool key Return
wait_window "BBS Options/Utils"
sleep 4  # the init strings and their pauses

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks)
end=$(date +%s.%N)
awk -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" 'BEGIN {
  cpu = t / hz; wall = e - s; pct = 100 * cpu / wall
  printf "idle CPU: %.2f s of CPU in %.1f s quiet = %.2f %% of one core (goal < 2 %%): %s\n",
         cpu, wall, pct, (pct < 2 ? "met" : "NOT met")
}'
