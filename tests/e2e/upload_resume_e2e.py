#!/usr/bin/env python3
"""Resuming an interrupted Zmodem upload from the window, end to end: the real zarncomm under
Xvfb with openbox, COM1 on a pty whose far end is lrzsz's rz. Upload Files, Zmodem: the file
dialog offers "Resume an interrupted upload". Ticked, rz that holds the first part of the file
goes on behind it (the file whole, only the rest sent); left off, rz that holds an unrelated file
of the same name keeps it and skips the upload, as rz does with a plain offer. Exit 77 means
Xvfb is missing.
"""

import argparse
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_e2e import Failure, quit_through_menu, run_scenarios, with_program  # noqa: E402
from transfer_e2e import (Peer, choose_protocol, clean_up, random_bytes,  # noqa: E402
                          received_file, short_directory, start_program)
from transfer_outcome_e2e import summary_line  # noqa: E402

TITLE = "File to Upload"
RESUME = "&Resume an interrupted upload"


def dialog_controls(program):
    """The open dialogs' controls as the program dumps them: (caption, id, kind, text)."""
    program.surface()
    controls, caption = [], None
    with open(os.path.join(program.debug, "dialogs.txt"), encoding="utf-8") as f:
        for line in f.read().splitlines():
            fields = line.split("\t")
            if fields[0] == "dialog":
                caption = fields[1]
            elif len(fields) >= 3:
                controls.append((caption, fields[0], fields[1], "\t".join(fields[2:])))
    return controls


def upload(display, program, receiver, tick):
    """Upload Files, Zmodem (the list's last line), rz on the line; the name typed, the resume
    box ticked with its access key when asked; OK. Answers the peer."""
    choose_protocol(display, program, upload=True, key="End")
    dialog = display.wait_window(TITLE, program=program)
    offered = [c for c in dialog_controls(program) if c[0] == TITLE and c[3] == RESUME]
    if not offered:
        raise Failure(f"the Zmodem upload's dialog offers no {RESUME!r}: "
                      f"{dialog_controls(program)!r}")
    peer = Peer(program, ["rz"], receiver, name="rz")
    display.activate(dialog)
    display.run("xdotool", "type", "--delay", "60", "up")
    if tick:
        display.key("alt+r")
        time.sleep(0.3)
    display.screenshot(f"{program.name}-dialog")
    display.key("Return")
    display.wait_gone(TITLE)
    return peer


def scenario_ticked_resume_goes_on_behind_the_receivers_part(display, executable):
    program = start_program(display, executable, "resume-ticked")
    receiver = short_directory()
    peer = None
    try:
        data = random_bytes(300_000, 21)
        kept = 200_000
        with open(os.path.join(program.directory, "UP.ZIP"), "wb") as f:
            f.write(data)
        with open(os.path.join(receiver, "up.zip"), "wb") as f:
            f.write(data[:kept])
        peer = upload(display, program, receiver, tick=True)
        line = summary_line(program, "Zmodem upload")
        if received_file(receiver, "up.zip") != data:
            got = received_file(receiver, "up.zip")
            raise Failure(f"rz holds {len(got)} bytes, not UP.ZIP whole; the line reads {line!r}")
        # The rest with Zmodem's frames and escapes, never the whole file again.
        rest = len(data) - kept
        if peer.from_program > rest * 1.1 + 4096:
            raise Failure(f"the program sent {peer.from_program} bytes for the {rest} missing")
        if not line.startswith("Zmodem upload: 1 file, "):
            raise Failure(f"the line after the resumed upload reads {line!r}")
        peer.wait(20)
        quit_through_menu(display, program)
    finally:
        clean_up(program, peer, receiver)


def scenario_unticked_leaves_an_unrelated_file_alone(display, executable):
    program = start_program(display, executable, "resume-off")
    receiver = short_directory()
    peer = None
    try:
        data = random_bytes(300_000, 22)
        unrelated = random_bytes(120_000, 23)
        with open(os.path.join(program.directory, "UP.ZIP"), "wb") as f:
            f.write(data)
        with open(os.path.join(receiver, "up.zip"), "wb") as f:
            f.write(unrelated)
        peer = upload(display, program, receiver, tick=False)
        line = summary_line(program, "Zmodem upload")
        if received_file(receiver, "up.zip") != unrelated:
            raise Failure(f"rz's own up.zip was changed; the line reads {line!r}")
        if not re.fullmatch(r"Zmodem upload: 0 files, 0 bytes in [\d.]+ s.*; skipped by the "
                            r"receiver: UP\.ZIP", line):
            raise Failure(f"the line after the skipped upload reads {line!r}")
        if peer.from_program > 20_000:
            raise Failure(f"the program sent {peer.from_program} bytes to a receiver that "
                          "skipped the file")
        peer.wait(20)
        quit_through_menu(display, program)
    finally:
        clean_up(program, peer, receiver)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--only", help="run only the scenarios whose names contain this")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    scenarios = [scenario_ticked_resume_goes_on_behind_the_receivers_part,
                 scenario_unticked_leaves_an_unrelated_file_alone]
    if args.only:
        scenarios = [s for s in scenarios if args.only in s.__name__]
    return run_scenarios([with_program(s, program) for s in scenarios], program,
                         os.path.abspath(args.artifacts), tools=("rz", "wmctrl"))


if __name__ == "__main__":
    sys.exit(main())
