#!/usr/bin/env python3
"""How transfers end and start, end to end: the real zarncomm under Xvfb with openbox. The line
after every transfer that says how it ended (a success, a failure, a file the receiver
skipped), a Zmodem download that starts by itself when sz runs on a board reached through the
built-in modem and Debian's telnet server, and the board's prompt after the transfer on the
screen. Exit 77 means Xvfb is missing.
"""

import argparse
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_e2e import (MAIN_TITLE, PANEL_TITLE, Failure, Program, close_intro,  # noqa: E402
                         quit_through_menu, run_scenarios, wait_until, with_program)
from dialer_e2e import TELNET_SERVER, TelnetBoard, manual_dial  # noqa: E402
from transfer_e2e import (RECORDING_MOVEFILE, Peer, abort_big_download,  # noqa: E402
                          answer_file_dialog, choose_protocol, clean_up, dump,
                          expect_movefile, random_bytes, received_file, short_directory,
                          value)


def start(display, executable, name, com1=None):
    program = Program(display, executable, name, com1=com1)
    with open(os.path.join(program.directory, "MOVEFILE.BAT"), "w") as f:
        f.write(RECORDING_MOVEFILE)
    close_intro(display, program, f"{name}-intro")
    display.wait_window(MAIN_TITLE, program=program)
    display.wait_window(PANEL_TITLE, 15, program)
    if com1 is None:
        program.drain_line()
    return program


def screen_lines(program):
    """The terminal's lines, a line that fills its row joined with the row it wraps into."""
    rows, _ = dump(program)
    lines, joined = [], ""
    for r in rows:
        joined += r
        if len(r) < 80 or r[79] == " ":
            lines.append(joined.rstrip())
            joined = ""
    return lines


def summary_line(program, prefix, timeout=60):
    """The screen's line that starts with prefix, once it is there."""
    def found():
        return next((r for r in screen_lines(program) if r.startswith(prefix)), None)
    try:
        return wait_until(found, timeout, f"a line starting {prefix!r}", interval=0.3)
    except Failure:
        raise Failure(f"no line starting {prefix!r}; the screen shows "
                      f"{[r for r in screen_lines(program) if r]!r}") from None


def scenario_failure_line(display, executable):
    """Abort Transfer in a Zmodem download: the line names the failure, the file and how far
    it got."""
    program = start(display, executable, "outcome-failure")
    sender = short_directory()
    peer = None
    try:
        peer = abort_big_download(display, program, sender, random_bytes(4_000_000, 7),
                                  "outcome-abort-menu")
        line = summary_line(program, "Zmodem download failed: ")
        display.screenshot("outcome-failure-line")
        if not re.fullmatch(r"Zmodem download failed: .+ \(file BIG\.BIN, [\d,]+ of "
                            r"4,000,000 bytes\)", line):
            raise Failure(f"the failure line reads {line!r}")
        expect_movefile(display, program)
        quit_through_menu(display, program)
    finally:
        clean_up(program, peer, sender)


def scenario_skipped_upload_started_by_rz(display, executable):
    """rz on the line starts an upload by itself: the file is asked for as Upload Files asks;
    rz holds a directory of that name and skips the file; the line says so."""
    program = start(display, executable, "outcome-skipped")
    receiver = short_directory()
    peer = None
    try:
        with open(os.path.join(program.directory, "UP.ZIP"), "wb") as f:
            f.write(random_bytes(30_000, 3))
        # A name rz cannot write, whatever the offer asks of an existing file.
        os.mkdir(os.path.join(receiver, "up.zip"))  # the name as the offer gives it
        peer = Peer(program, ["rz"], receiver, name="rz")
        answer_file_dialog(display, program, "File to Upload", "up")
        line = summary_line(program, "Zmodem upload")
        display.screenshot("outcome-skipped-line")
        if not re.fullmatch(r"Zmodem upload: 0 files, 0 bytes in [\d.]+ s.*; skipped by the "
                            r"receiver: UP\.ZIP", line):
            raise Failure(f"the line after the skipped upload reads {line!r}")
        if not os.path.isdir(os.path.join(receiver, "up.zip")):
            raise Failure("the receiver's directory UP.ZIP has gone")
        peer.wait(20)
        quit_through_menu(display, program)
    finally:
        clean_up(program, peer, receiver)


def scenario_ymodem_upload_screen(display, executable):
    """Upload Files, Ymodem to rb: the status screen shows its title, the file's name and size,
    the bytes sent with the percent, and afterwards the line says the file went."""
    program = start(display, executable, "outcome-ymodem-upload")
    receiver = short_directory()
    peer = None
    try:
        data = random_bytes(1_500_000, 5)
        with open(os.path.join(program.directory, "UP.ZIP"), "wb") as f:
            f.write(data)
        choose_protocol(display, program, upload=True, key="y")
        # rb's answers held to 150 bytes a second: about 150 blocks of 1 KB a second.
        peer = Peer(program, ["rb"], receiver, cps=150, name="rb")
        answer_file_dialog(display, program, "File to Upload", "up")

        def under_way():
            rows, _ = dump(program)
            return rows if value(rows, 7) not in ("", "0") and value(rows, 4) else None
        rows = wait_until(under_way, 30, "the upload's bytes on the status screen", interval=0.3)
        display.screenshot("outcome-ymodem-upload-screen")
        shown = {"title": rows[1][10:28], "name": value(rows, 4),
                 "size": value(rows, 6), "percent": value(rows, 8)}
        if shown["title"] != "Sending via Ymodem" or shown["name"] != "UP.ZIP" or \
                shown["size"] != "1500000" or not shown["percent"].endswith("%"):
            raise Failure(f"the Ymodem upload screen shows {shown!r}")
        line = summary_line(program, "Ymodem upload")
        if not line.startswith("Ymodem upload: 1 file, 1,500,000 bytes in "):
            raise Failure(f"the line after the Ymodem upload reads {line!r}")
        if received_file(receiver, "up.zip") != data:
            raise Failure("rb did not receive UP.ZIP byte for byte")
        peer.wait(20)
        quit_through_menu(display, program)
    finally:
        clean_up(program, peer, receiver)


def scenario_sz_on_a_telnet_board_starts_the_download(display, executable):
    """A board behind Debian's telnetd, called through the built-in modem, runs sz on a key:
    the download starts by itself, the files arrive whole, the line after it says so, and the
    board's prompt after sz stands on the screen. On the next key it runs rz: the upload starts
    by itself and asks for its file. Nothing of either transfer is typed into the board
    afterwards."""
    if not os.access(TELNET_SERVER, os.X_OK):
        raise Failure(f"{TELNET_SERVER} is missing (apt-get install inetutils-telnetd)")
    workspace = short_directory()
    files = {"FIRST.BIN": random_bytes(300_000, 11), "SECOND.BIN": random_bytes(20_000, 12)}
    for name, data in files.items():
        with open(os.path.join(workspace, name), "wb") as f:
            f.write(data)
    after = os.path.join(workspace, "after.bin")
    board = TelnetBoard(workspace)
    # The board as the test scripts it: a greeting, sz on the first key, then a prompt; every
    # byte the caller sends before the key "u" kept for the test (as od shows it), then rz and
    # a prompt, and what follows that kept too.
    with open(os.path.join(workspace, "board.sh"), "w") as f:
        f.write("#!/bin/sh\nstty raw -echo 2>/dev/null\n"
                f"cd '{workspace}'\n"
                "printf 'Welcome to the loopback board\\r\\n'\n"
                "head -c 1 > /dev/null\n"
                "sz FIRST.BIN SECOND.BIN 2> sz.log\n"
                "printf '\\r\\nboard$ '\n"
                # every byte before the key "u" is kept as typed into the board
                f": > '{after}'\n"
                "while :; do c=$(dd bs=1 count=1 2>/dev/null | od -An -c); [ \"$c\" = '   u' ] && break; "
                f"echo \"$c\" >> '{after}'; [ -n \"$c\" ] || sleep 0.2; done\n"
                "rz 2> rz.log\n"
                "printf '\\r\\nagain$ '\n"
                f"timeout 8 cat > '{after}.upload'\n"
                "sleep 30\n")
    program = start(display, executable, "outcome-autostart", com1="modem")
    try:
        manual_dial(display, program, f"127.0.0.1:{board.port}")
        wait_until(lambda: any("Welcome to the loopback board" in r
                               for r in screen_lines(program)), 40,
                   "the board's greeting", interval=0.3)
        window = display.wait_window(MAIN_TITLE, program=program)
        display.activate(window)
        display.key("g")
        expect_movefile(display, program)
        for name, data in files.items():
            got = received_file(program.directory, name)
            if got != data:
                raise Failure(f"{name} arrived with {None if got is None else len(got)} bytes, "
                              f"not its {len(data)}")
        line = summary_line(program, "Zmodem download")
        if not re.fullmatch(r"Zmodem download: 2 files, 320,000 bytes in [\d.]+ s "
                            r"\([\d.]+ [KM]?B/s\)", line):
            raise Failure(f"the line after the download reads {line!r}")
        # The prompt comes once the DOS window of MOVEFILE.BAT has closed, which takes longer
        # on a loaded machine; any stray bytes of the transfer came before it.
        try:
            wait_until(lambda: any(r.startswith("board$") for r in screen_lines(program)), 30,
                       "the board's prompt after the download", interval=0.5)
        except Failure:
            raise Failure(f"no prompt after the download: {screen_lines(program)[:12]!r}") from None
        display.screenshot("outcome-autostart-prompt")
        if any("OO" in r for r in screen_lines(program)):
            raise Failure(f"the sender's closing OO is on the screen: {screen_lines(program)!r}")

        upload = random_bytes(100_000, 13)
        with open(os.path.join(program.directory, "UP.ZIP"), "wb") as f:
            f.write(upload)
        display.activate(display.wait_window(MAIN_TITLE, program=program))
        display.key("u")
        answer_file_dialog(display, program, "File to Upload", "up")
        with open(after, "rb") as f:
            typed = f.read()
        if typed:
            raise Failure(f"the board got {typed[:60]!r} after the download")
        wait_until(lambda: received_file(workspace, "up.zip") == upload, 60,
                   "rz on the board to receive UP.ZIP byte for byte")
        line = summary_line(program, "Zmodem upload")
        if not line.startswith("Zmodem upload: 1 file, 100,000 bytes in "):
            raise Failure(f"the line after the upload reads {line!r}")
        wait_until(lambda: any(r.startswith("again$") for r in screen_lines(program)), 15,
                   "the board's prompt after the upload", interval=0.3)
        time.sleep(9)
        with open(after + ".upload", "rb") as f:
            typed = f.read()
        if typed:
            raise Failure(f"the board got {typed[:60]!r} after the upload")
        quit_through_menu(display, program)
    finally:
        program.close()
        board.close()
        shutil.rmtree(workspace, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--only", help="run only the scenarios whose names contain this")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    scenarios = [scenario_failure_line, scenario_skipped_upload_started_by_rz,
                 scenario_ymodem_upload_screen,
                 scenario_sz_on_a_telnet_board_starts_the_download]
    if args.only:
        scenarios = [s for s in scenarios if args.only in s.__name__]
    return run_scenarios([with_program(s, program) for s in scenarios], program,
                         os.path.abspath(args.artifacts),
                         tools=("sz", "rz", "rb", "socat", "timeout", "wmctrl"))


if __name__ == "__main__":
    sys.exit(main())
