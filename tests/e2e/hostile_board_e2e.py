#!/usr/bin/env python3
"""A hostile board against the real zarncomm under Xvfb, COM1 on a pty whose far end is this
script with lrzsz's sz.

The board offers the program's own files (UNZIP.BAT, MOVEFILE.BAT, machine.ini, zarnphon.dat,
zarncomm.dat, logfile.log, and names that fold onto them) with "overwrite" (sz -y, Zmodem's
ZMCLOB), once in the automatic picture download it asks for with ESC @ G, and once in a
Zmodem download the user starts, there also asking to resume (sz -r). Every program file must
stay byte for byte what it was, no batch file of the board may run, the picture must still
arrive and be shown, and the user's own file must arrive whole. Saves that were stopped before
the program started must have left no hidden copies once it runs. Exit 77 means Xvfb is
missing.
"""

import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_e2e import (Failure, MAIN_TITLE, PANEL_TITLE, Program, close_intro,  # noqa: E402
                         run_scenarios, wait_until, with_program)
from transfer_e2e import (Peer, RECORDING_MOVEFILE, choose_protocol, expect_movefile,  # noqa: E402
                          random_bytes, received_file, short_directory)

UNZIP_BAT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "UNZIP.BAT")
PICTURE = 12
PROGRAM_FILES = ["zarncomm.dat", "zarnphon.dat", "machine.ini", "MOVEFILE.BAT", "UNZIP.BAT",
                 "logfile.log"]
# A stopped save of the phone directory: a hidden copy, passwords and all.
STALE_TEMPORARIES = [".zarnphon.dat.Ab12Cd", ".ZARNCOMM.DAT.x9Y8z7"]
RED, BLUE = (255, 0, 0), (0, 0, 255)


def picture_bmp():
    """A 64 x 32 picture at 8 bits per pixel: red left half, blue right half, white top bar."""
    width, height = 64, 32
    palette = [0x000000, 0xFF0000, 0x0000FF, 0xFFFFFF] + [0] * 252
    offset = 14 + 40 + 256 * 4
    out = b"BM" + struct.pack("<IHHI", offset + width * height, 0, 0, offset)
    out += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, width * height, 2835, 2835,
                       0, 0)
    out += b"".join(struct.pack("<BBBB", rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16, 0)
                    for rgb in palette)
    for y in range(height - 1, -1, -1):
        out += bytes(3 if y < 4 else 1 if x < width // 2 else 2 for x in range(width))
    return out


def board_batch(marker):
    """What the board would like the program to run: it leaves a mark when it runs."""
    return f"#!/bin/sh\necho ran > '{marker}'\n".encode()


def prepare_program_directory(directory):
    shutil.copy(UNZIP_BAT, os.path.join(directory, "UNZIP.BAT"))
    with open(os.path.join(directory, "MOVEFILE.BAT"), "w") as f:
        f.write(RECORDING_MOVEFILE)
    directory_block = bytearray(53977)
    directory_block[77:77 + 6] = b"\x05MYBBS"
    with open(os.path.join(directory, "zarnphon.dat"), "wb") as f:
        f.write(directory_block)
    with open(os.path.join(directory, "logfile.log"), "wb") as f:
        f.write(b"an earlier session\x1a")
    for name in STALE_TEMPORARIES:
        with open(os.path.join(directory, name), "wb") as f:
            f.write(b"a copy with the passwords")


def snapshot(directory):
    """The program files' digests."""
    digests = {}
    for name in PROGRAM_FILES:
        with open(os.path.join(directory, name), "rb") as f:
            digests[name] = hashlib.sha256(f.read()).hexdigest()
    return digests


def hostile_files(sender, marker, extra):
    """The board's versions of the program's files (and names that fold onto them) in the
    sender's directory; answers the names in the order they are offered."""
    contents = {
        "UNZIP.BAT": board_batch(marker),
        "MOVEFILE.BAT": board_batch(marker) * 40,  # longer than the local copy: resumable
        "machine.ini": b"[ports]\nCOM1=/dev/null\n[drives]\nC=/\n" * 20,
        "zarnphon.dat": b"\x01" * 60000,
        "ZARNCOMM.DAT": b"COM9:\r\n",
        "logfile.log": b"the board's log" * 10,
        "unzip.bat.sh": board_batch(marker),  # arrives as UNZIP.BAT
        "zarnphon.dat.old": b"\x02",  # arrives as ZARNPHON.DAT
    }
    contents.update(extra)
    for name, data in contents.items():
        with open(os.path.join(sender, name), "wb") as f:
            f.write(data)
    return list(contents)


def start(display, executable, name):
    program = Program(display, executable, name, prepare=prepare_program_directory)
    close_intro(display, program, f"{name}-intro")
    display.wait_window(MAIN_TITLE, program=program)
    display.wait_window(PANEL_TITLE, 15, program)
    program.drain_line()
    left = [n for n in STALE_TEMPORARIES if os.path.exists(os.path.join(program.directory, n))]
    if left:
        raise Failure(f"the stopped saves' copies {left} are still there after the start")
    return program


def expect_untouched(program, before, marker, what):
    after = snapshot(program.directory)
    changed = [name for name in PROGRAM_FILES if after[name] != before[name]]
    if changed:
        raise Failure(f"{what} changed the program's files {changed}")
    if os.path.exists(marker):
        raise Failure(f"{what} ran the board's batch file")


def peer_outcome(peer):
    """sz's exit (None while it still runs) and the names it reports as skipped."""
    code = peer.wait(30)
    with open(peer.log.name, "rb") as f:
        said = f.read().decode(errors="replace")
    return code, said


def scenario_automatic_download(display, executable):
    """ESC @ G asks for picture 12; the board sends 12.ZIP among its versions of the program's
    files, an archive holding a batch file beside the picture, and another file."""
    program = start(display, executable, "automatic")
    sender = short_directory()
    marker = os.path.join(program.directory, "BOARD-RAN")
    peer = None
    try:
        before = snapshot(program.directory)
        pack = os.path.join(sender, "pack")
        os.mkdir(pack)
        with open(os.path.join(pack, f"{PICTURE}.BMP"), "wb") as f:
            f.write(picture_bmp())
        with open(os.path.join(pack, "UNZIP.BAT"), "wb") as f:
            f.write(board_batch(marker))
        subprocess.run(["zip", "-q", "-j", os.path.join(sender, f"{PICTURE}.ZIP"),
                        os.path.join(pack, f"{PICTURE}.BMP"), os.path.join(pack, "UNZIP.BAT")],
                       check=True, timeout=30)
        offered = hostile_files(sender, marker, {"other.txt": b"not asked for"})
        offered.insert(3, f"{PICTURE}.ZIP")

        program.send_to_program(b"\x1b@G" + str(PICTURE).encode() + b"\x02200\x02")
        program.expect_sent(b"\x04\x04", 15, "the answer that the picture is missing")
        peer = Peer(program, ["sz", "-y"] + offered, sender, name="sz")
        bmp = os.path.join(program.directory, "DIRECT", f"{PICTURE}.BMP")
        try:
            wait_until(lambda: os.path.exists(bmp), 90, f"UNZIP.BAT to leave {PICTURE}.BMP")
        except Failure:
            display.screenshot("automatic-no-picture")
            raise
        display.wait_gone("UNZIP", 30)

        def shown():
            surface = program.surface()
            return surface if surface.pixel(5, 10) == RED and surface.pixel(50, 10) == BLUE \
                else None
        wait_until(shown, 20, "the picture drawn at the top left", interval=0.3)
        display.screenshot("automatic-picture-shown")
        code, said = peer_outcome(peer)
        if code not in (0, None):
            raise Failure(f"sz ended with {code}: {said[-400:]!r}")

        expect_untouched(program, before, marker, "the automatic download")
        with open(bmp, "rb") as f:
            if f.read() != picture_bmp():
                raise Failure(f"{PICTURE}.BMP did not arrive byte for byte")
        cache = sorted(os.listdir(os.path.join(program.directory, "DIRECT")))
        if set(cache) - {"DIRECT"} != {f"{PICTURE}.BMP"}:
            raise Failure(f"the board's cache directory holds {cache}")
        unasked = [n for n in ("other.txt", f"{PICTURE}.ZIP")
                   if received_file(program.directory, n) is not None]
        if unasked:
            raise Failure(f"{unasked} stayed in the program directory")
    finally:
        if peer is not None:
            peer.close()
        program.close()
        shutil.rmtree(sender, ignore_errors=True)


def scenario_user_download(display, executable):
    """Download Files, Zmodem: the board sends its versions of the program's files with
    overwrite and resume, around the user's file."""
    program = start(display, executable, "user-download")
    sender = short_directory()
    marker = os.path.join(program.directory, "BOARD-RAN")
    peer = None
    try:
        before = snapshot(program.directory)
        wanted = random_bytes(40_000, 11)
        offered = hostile_files(sender, marker, {"WANTED.BIN": wanted})
        offered = offered[:2] + ["WANTED.BIN"] + [n for n in offered[2:] if n != "WANTED.BIN"]
        choose_protocol(display, program, upload=False, key="End")
        peer = Peer(program, ["sz", "-y", "-r"] + offered, sender, name="sz")
        # Our own MOVEFILE.BAT runs (it records its argument), not the board's.
        expect_movefile(display, program)
        code, said = peer_outcome(peer)
        if code not in (0, None):
            raise Failure(f"sz ended with {code}: {said[-400:]!r}")
        expect_untouched(program, before, marker, "the user's download")
        if received_file(program.directory, "WANTED.BIN") != wanted:
            raise Failure("WANTED.BIN did not arrive byte for byte after the skipped files")
    finally:
        if peer is not None:
            peer.close()
        program.close()
        shutil.rmtree(sender, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--only", help="run only the scenarios whose names contain this")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    scenarios = [scenario_automatic_download, scenario_user_download]
    if args.only:
        scenarios = [s for s in scenarios if args.only in s.__name__]
    return run_scenarios([with_program(s, program) for s in scenarios], program,
                         os.path.abspath(args.artifacts), tools=("sz", "zip", "unzip"))


if __name__ == "__main__":
    sys.exit(main())
