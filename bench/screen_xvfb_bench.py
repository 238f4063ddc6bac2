#!/usr/bin/env python3
"""How long the desktop program takes to show a flood of ANSI text arriving on its line,
against xterm showing the same file under the same X server, in one run; then the program's
CPU use once the line has gone quiet.

    bench/screen_xvfb_bench.py [--program build/zarncomm] [--megabytes 20] [--idle 10]

zarncomm: COM1 is a pty; the stream is written into the other end as fast as the program
takes it, followed by a status request (ESC [ n) whose answer marks the end of the stream.
xterm: shows the same text converted to UTF-8 (the glyphs the program draws from code page
437) with `cat`, timed from the moment it is up and told to start until cat has written the
last byte (its start-up is not counted). Both times run from the first byte to that end. Goal: zarncomm's time at most xterm's, idle under 2 % of one core.
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from desktop_e2e import PANEL_TITLE, Display, Program, close_intro  # noqa: E402

STATUS_REQUEST = b"\x1b[n"
STATUS_ANSWER = b"\x1b[?G"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def time_zarncomm(display, program_path, stream, idle_seconds):
    program = Program(display, program_path, "bench")
    try:
        close_intro(display, program, "bench-intro")
        display.wait_window(PANEL_TITLE, 20, program)
        program.expect_sent(b"ATH0M1&D0&C1\r", 15, "init string 2")
        time.sleep(1)
        program.drain_line()
        cpu_before = cpu_seconds(program.process.pid)
        started = time.monotonic()
        view = memoryview(stream + STATUS_REQUEST)
        answer = b""
        while view or STATUS_ANSWER not in answer:
            writable = [program.master] if view else []
            readable, ready, _ = select.select([program.master], writable, [], 60)
            if not readable and not ready:
                raise RuntimeError("the program stopped taking the stream")
            if ready:
                view = view[os.write(program.master, view[:65536]):]
            if readable:
                answer += os.read(program.master, 4096)
        elapsed = time.monotonic() - started
        busy_cpu = cpu_seconds(program.process.pid) - cpu_before
        display.screenshot("bench-zarncomm-after")

        time.sleep(2)  # let the last frame and the desktop settle
        idle_before = cpu_seconds(program.process.pid)
        idle_started = time.monotonic()
        time.sleep(idle_seconds)
        idle_share = (cpu_seconds(program.process.pid) - idle_before) / (
            time.monotonic() - idle_started)
        return elapsed, busy_cpu, idle_share
    finally:
        program.close()


def time_xterm(display, path, work):
    """xterm shows the same text as UTF-8 (the code page 437 glyphs the program draws), and is
    timed from the moment it is up and asked to start until cat has written the last byte:
    its start-up is not counted, as the program's is not."""
    go = os.path.join(work, "xterm-go")
    done = os.path.join(work, "xterm-done")
    os.mkfifo(go)
    os.mkfifo(done)
    env = dict(display.env, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    script = f"read start < '{go}'; cat '{path}'; echo end > '{done}'"
    xterm = subprocess.Popen(["xterm", "-u8", "-geometry", "80x24", "-e", "sh", "-c", script],
                             env=env)
    try:
        time.sleep(3)  # up and waiting
        with open(go, "w") as f:
            started = time.monotonic()
            f.write("go\n")
        with open(done) as f:
            f.read()
        return time.monotonic() - started
    finally:
        xterm.wait(timeout=60)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(here, "..", "build", "zarncomm"))
    parser.add_argument("--megabytes", type=int, default=20)
    parser.add_argument("--idle", type=float, default=10)
    args = parser.parse_args()
    for tool in ("Xvfb", "openbox", "xdotool", "xterm", "import"):
        if shutil.which(tool) is None:
            sys.exit(f"screen_xvfb_bench: {tool} is not installed (bash scripts/setup)")

    work = tempfile.mkdtemp(prefix="zarn-screen-bench-")
    artifacts = os.path.join(work, "artifacts")
    os.makedirs(artifacts)
    stream_path = os.path.join(work, "stream.ans")
    subprocess.run([sys.executable, os.path.join(here, "screen", "generate_stream.py"),
                    stream_path, str(args.megabytes * 1024 * 1024)], check=True)
    with open(stream_path, "rb") as f:
        stream = f.read()
    megabytes = len(stream) / 1048576

    display = Display(artifacts)
    try:
        zarncomm, busy_cpu, idle_share = time_zarncomm(display, os.path.abspath(args.program),
                                                       stream, args.idle)
        utf8_path = os.path.join(work, "stream.utf8")
        with open(utf8_path, "wb") as f:
            f.write(stream.decode("cp437").encode("utf-8"))
        xterm = time_xterm(display, utf8_path, work)
    finally:
        display.close()
        shutil.rmtree(work, ignore_errors=True)

    print(f"stream:   {megabytes:.1f} MB of generated ANSI text")
    print(f"zarncomm: {zarncomm:.2f} s ({megabytes / zarncomm:.1f} MB/s), "
          f"{busy_cpu:.2f} s of CPU")
    print(f"xterm:    {xterm:.2f} s ({megabytes / xterm:.1f} MB/s)")
    print(f"ratio zarncomm/xterm: {zarncomm / xterm:.2f} (goal <= 1)")
    print(f"idle:     {100 * idle_share:.2f} % of one core over {args.idle:g} s "
          f"(goal < 2 %): {'met' if idle_share < 0.02 else 'NOT met'}")


if __name__ == "__main__":
    main()
