#!/usr/bin/env python3
"""Moving files from the window, end to end: the real zarncomm under Xvfb with openbox, COM1 on
a pty whose far end is lrzsz (sz, rz, sx, sb) relayed by this script, the capture log and the
clipboard paste.

The program's debug dumps (ZARNCOMM_DEBUG_DIR) give the terminal's text (surface-text.txt),
the menu bar with each title's place, and the open dialogs with their list lines
(widgets.txt). Screenshots are kept in the artifacts directory. Exit 77 means Xvfb is missing.
"""

import argparse
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_e2e import (MAIN_TITLE, PANEL_TITLE, close_intro, Display, Failure, Program,
                         quit_through_menu, run_scenarios, wait_until, with_program)  # noqa: E402

TRANSFER_TITLE = "Protocol Transfer"
# It runs for 3 s: a silent batch file's window shows only after it has run 0.7 s, and a loaded
# machine must still see it.
RECORDING_MOVEFILE = "#!/bin/sh\necho \"$@\" > movefile.args\nsleep 3\n"


class Peer:
    """An lrzsz program on the far end of COM1: its pipes relayed to the pty's master side,
    at most cps bytes a second towards the program (None: as fast as they come)."""

    def __init__(self, program, arguments, directory, cps=None, name="peer"):
        self.program = program
        self.log = open(os.path.join(program.display.artifacts,
                                     f"{program.name}-{name}.log"), "wb")
        self.process = subprocess.Popen(arguments, cwd=directory, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.log, bufsize=0)
        self.cps = cps
        self.stopping = False
        self.to_program = 0
        self.from_program = 0
        self.thread = threading.Thread(target=self._relay, daemon=True)
        self.thread.start()

    def _relay(self):
        master = self.program.master
        out = self.process.stdout.fileno()
        into = self.process.stdin.fileno()
        started = time.monotonic()
        deadline = started + 300
        while not self.stopping and time.monotonic() < deadline:
            sources = [master]
            if self.cps is None or self.to_program < self.cps * (time.monotonic() - started):
                sources.append(out)
            ready = select.select(sources, [], [], 0.02)[0]
            try:
                if master in ready:
                    data = os.read(master, 4096)
                    self.from_program += len(data)
                    if data and self.process.poll() is None:
                        os.write(into, data)
                if out in ready:
                    data = os.read(out, 1024 if self.cps is None else 512)
                    if not data:
                        if self.process.poll() is not None:
                            break
                        continue
                    self.to_program += len(data)
                    os.write(master, data)
            except OSError:
                if self.process.poll() is not None:
                    break

    def wait(self, timeout):
        """The peer's exit code, or None when it is still running after timeout (lrzsz's
        senders may stay after a complete transfer)."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self.stopping = True
        self.thread.join(5)
        self.log.close()


def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def dump(program):
    """The terminal's text rows and the widgets (menu bar, open dialogs) as dumped now."""
    program.surface()
    with open(os.path.join(program.debug, "surface-text.txt"), encoding="utf-8") as f:
        rows = f.read().split("\n")
    with open(os.path.join(program.debug, "widgets.txt"), encoding="utf-8") as f:
        widgets = [line.split("\t") for line in f.read().splitlines()]
    return rows, widgets


def row(rows, number):
    return rows[number - 1] if number - 1 < len(rows) else ""


def value(rows, number):
    """The value column (22 to 35) of a status-screen row."""
    return row(rows, number)[21:35].strip()


def menu_titles(widgets):
    """The menu bar's titles as shown, without their access-key marks."""
    return [w[1].replace("&", "") for w in widgets if w[0] == "menu"]


def dialog_lines(widgets, title, places=False):
    """The list lines of the open dialog with that title (with their screen places)."""
    lines, inside = [], False
    for w in widgets:
        if w[0] == "dialog":
            inside = w[1] == title
        elif w[0] == "line" and inside:
            lines.append((w[1], tuple(int(v) for v in w[2].split(","))) if places else w[1])
    return lines


def double_click_line(display, program, title, text):
    """Double-clicks the line of a list in the open dialog."""
    _, widgets = dump(program)
    for line, (x, y, width, height) in dialog_lines(widgets, title, places=True):
        if line == text:
            display.run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2),
                        "click", "--repeat", "2", "--delay", "80", "1")
            return
    raise Failure(f"no line {text!r} in the dialog {title!r}: {dialog_lines(widgets, title)!r}")


def short_directory(prefix="", dir=None):
    """A fresh directory whose name is a DOS 8.3 name: a long one would stand in the DOS view
    under an alias, and the aliases of its neighbours (the program directories of tests running
    at the same time) would shift as it comes and goes."""
    alphabet = "abcdefghijklmnopqrstuvwxyz0123456789"
    for _ in range(100):
        path = os.path.join(tempfile.gettempdir(),
                            "z" + "".join(random.choice(alphabet) for _ in range(7)))
        try:
            os.mkdir(path, 0o700)
            return path
        except FileExistsError:
            continue
    raise Failure("no free short directory name")


def start_program(display, executable, name):
    program = Program(display, executable, name)
    with open(os.path.join(program.directory, "MOVEFILE.BAT"), "w") as f:
        f.write(RECORDING_MOVEFILE)
    close_intro(display, program, f"{name}-intro")
    display.wait_window(MAIN_TITLE, program=program)
    display.wait_window(PANEL_TITLE, 15, program)
    program.drain_line()
    return program


def menu_command(display, menu_key, downs):
    """Opens a menu of the main window by its key and runs its item after `downs` steps."""
    window = display.wait_window(MAIN_TITLE)
    display.activate(window)
    display.key(menu_key)
    time.sleep(0.4)
    display.key("Home", *(["Down"] * downs), "Return")


def choose_protocol(display, program, upload, key):
    """Download Files / Upload Files, then the protocol picked by key in the list, OK."""
    menu_command(display, "alt+t", 2 if upload else 1)
    dialog = display.wait_window(TRANSFER_TITLE, program=program)
    display.activate(dialog)
    display.key(key)
    time.sleep(0.3)
    display.key("Return")
    display.wait_gone(TRANSFER_TITLE)


def answer_file_dialog(display, program, title, typed):
    dialog = display.wait_window(title, program=program)
    display.activate(dialog)
    if typed is not None:
        display.run("xdotool", "type", "--delay", "60", typed)
    display.key("Return")
    display.wait_gone(title)


def expect_movefile(display, program):
    """MOVEFILE.BAT ran with the program directory and its DOS window has gone."""
    record = os.path.join(program.directory, "movefile.args")
    try:
        wait_until(lambda: os.path.exists(record) and os.path.getsize(record) > 0, 40,
                   "MOVEFILE.BAT to run")
    except Failure as failure:
        display.screenshot(f"{program.name}-no-movefile")
        rows, widgets = dump(program)
        program.save_backtrace()
        raise Failure(f"{failure}; the screen shows {[r.rstrip() for r in rows if r.strip()]!r}"
                      f"; widgets {widgets!r}") from None
    with open(record) as f:
        argument = f.read().strip()
    if os.path.normpath(argument) != os.path.normpath(program.directory):
        raise Failure(f"MOVEFILE.BAT ran with {argument!r}, not {program.directory!r}")
    # The recording MOVEFILE.BAT writes nothing and runs for 3 s: its window shows once it has
    # run for a moment, and goes with it.
    display.wait_window("MOVEFILE", 10)
    display.wait_gone("MOVEFILE", 20)
    os.remove(record)


def received_file(directory, name):
    for entry in os.listdir(directory):
        if entry.lower() == name.lower():
            with open(os.path.join(directory, entry), "rb") as f:
                return f.read()
    return None


def clean_up(program, peer, directory):
    """Ends a scenario's peer (if it was started) and program, and removes the peer's directory."""
    if peer is not None:
        peer.close()
    program.close()
    shutil.rmtree(directory, ignore_errors=True)


def scenario_zmodem_download(display, executable):
    """Download Files, Zmodem, OK against sz sending two files."""
    program = start_program(display, executable, "zmodem-download")
    sender = short_directory()
    peer = None
    try:
        files = {"FIRST.BIN": random_bytes(180_000, 1), "SECOND.BIN": random_bytes(70_000, 2)}
        for name, data in files.items():
            with open(os.path.join(sender, name), "wb") as f:
                f.write(data)
        choose_protocol(display, program, upload=False, key="End")
        peer = Peer(program, ["sz", "FIRST.BIN", "SECOND.BIN"], sender, cps=40_000, name="sz")

        def showing_progress():
            rows, widgets = dump(program)
            return (rows, widgets) if "Receiving via Zmodem" in row(rows, 2) and \
                value(rows, 7).isdigit() and value(rows, 7) != "0" else None
        rows, widgets = wait_until(showing_progress, 30, "the status screen to show progress",
                                   interval=0.3)
        display.screenshot("zmodem-download-status-screen")
        checks = {
            "box corner": row(rows, 2)[0:1] == "╒" and row(rows, 18)[39:40] == "╛",
            "file name": value(rows, 4) == "FIRST.BIN",
            "file size": value(rows, 6).isdigit(),
            "bytes received label": row(rows, 7)[3:21] == "Bytes received  : ",
            "block size": value(rows, 9) == "1024",
            "total blocks": value(rows, 10).isdigit(),
            "blocks": value(rows, 11).isdigit(),
            "errors": value(rows, 13).isdigit(),
            "status text": row(rows, 16)[5:39].strip() != "",
            "Transfer Options on the menu bar": "Transfer Options" in menu_titles(widgets),
        }
        failed = [name for name, ok in checks.items() if not ok]
        if failed:
            raise Failure("status screen: " + "; ".join(failed) + f"; rows: {rows[:18]!r}")

        expect_movefile(display, program)
        for name, data in files.items():
            got = received_file(program.directory, name)
            if got != data:
                raise Failure(f"{name} arrived with {None if got is None else len(got)} "
                              f"bytes, not its {len(data)}")
        _, widgets = dump(program)
        if "Transfer Options" in menu_titles(widgets):
            raise Failure("Transfer Options is still on the menu bar after the transfer")
        peer.wait(10)
        quit_through_menu(display, program)
    finally:
        clean_up(program, peer, sender)


def scenario_zmodem_upload(display, executable):
    """Upload Files, Zmodem: the file-open dialog lists the .zip files; rz receives the file;
    a missing file is reported and nothing is sent."""
    program = start_program(display, executable, "zmodem-upload")
    receiver = short_directory()
    peer = None
    try:
        data = random_bytes(50_000, 3)
        for name, content in (("UP.ZIP", data), ("OTHER.ZIP", b"o"), ("NOTE.TXT", b"n")):
            with open(os.path.join(program.directory, name), "wb") as f:
                f.write(content)
        choose_protocol(display, program, upload=True, key="End")
        display.wait_window("File to Upload", program=program)
        _, widgets = dump(program)
        display.screenshot("zmodem-upload-file-dialog")
        listed = dialog_lines(widgets, "File to Upload")
        if "UP.ZIP" not in listed or "OTHER.ZIP" not in listed or "NOTE.TXT" in listed:
            raise Failure(f"the file-open dialog lists {listed!r}")
        # A double-click on the parent moves there; the program directory's name typed in the
        # name field (two steps back from the directories list) moves back into it.
        home = os.path.basename(program.directory)
        double_click_line(display, program, "File to Upload", "[..]")
        wait_until(lambda: f"[{home.upper()}]" in dialog_lines(dump(program)[1], "File to Upload"),
                   10, "the parent directory to be listed")
        display.activate(display.wait_window("File to Upload"))
        display.key("shift+Tab", "shift+Tab")
        display.run("xdotool", "type", "--delay", "60", home)
        display.key("Return")
        wait_until(lambda: "UP.ZIP" in dialog_lines(dump(program)[1], "File to Upload"), 10,
                   "the program directory to be listed again")
        peer = Peer(program, ["rz"], receiver, name="rz")
        answer_file_dialog(display, program, "File to Upload", "up")
        wait_until(lambda: received_file(receiver, "UP.ZIP") == data, 60,
                   "rz to receive UP.ZIP byte for byte")
        peer.wait(20)
        peer.close()
        peer = None

        # A missing file: the message, and nothing on the line.
        program.drain_line()
        choose_protocol(display, program, upload=True, key="End")
        answer_file_dialog(display, program, "File to Upload", "absent")
        def reported():
            rows, _ = dump(program)
            return any("absent.zip] does not exist ****" in r and
                       r.startswith(" **** Filename: [") for r in rows)
        wait_until(reported, 10, "the missing file's message")
        display.screenshot("zmodem-upload-missing-file")
        time.sleep(1)
        program.read_line()
        if program.received:
            raise Failure(f"a missing upload file sent {program.received[:40]!r}")
        quit_through_menu(display, program)
    finally:
        clean_up(program, peer, receiver)


def scenario_xmodem_and_ymodem_download(display, executable):
    """Xmodem-1k asks for the name and receives from sx; Ymodem asks none and takes sb's
    batch."""
    program = start_program(display, executable, "xy-download")
    sender = short_directory()
    peer = None
    try:
        single = random_bytes(5000, 4)
        batch = {"ONE.DAT": random_bytes(3000, 5), "TWO.DAT": random_bytes(7000, 6)}
        for name, content in [("SINGLE.BIN", single), *batch.items()]:
            with open(os.path.join(sender, name), "wb") as f:
                f.write(content)

        choose_protocol(display, program, upload=False, key="x")
        answer_file_dialog(display, program, "Type FileName to Download", "xfile")
        peer = Peer(program, ["sx", "-k", "SINGLE.BIN"], sender, name="sx")
        expect_movefile(display, program)
        got = received_file(program.directory, "xfile.zip")
        padded = single + b"\x1a" * (-len(single) % 1024)
        if got != padded:
            raise Failure(f"Xmodem-1k gave {None if got is None else len(got)} bytes, "
                          f"not the {len(padded)} of the file and its fill")
        peer.close()
        peer = None

        choose_protocol(display, program, upload=False, key="y")
        time.sleep(1.5)
        if display.windows("Type FileName to Download"):
            raise Failure("a Ymodem download asked for a file name")
        peer = Peer(program, ["sb", "-k", "ONE.DAT", "TWO.DAT"], sender, name="sb")
        expect_movefile(display, program)
        for name, content in batch.items():
            if received_file(program.directory, name) != content:
                raise Failure(f"Ymodem did not deliver {name} byte for byte")
        quit_through_menu(display, program)
    finally:
        clean_up(program, peer, sender)


def click_menu(display, widgets, title):
    for w in widgets:
        if w[0] == "menu" and w[1].replace("&", "") == title and len(w) > 2:
            x, y, width, height = (int(v) for v in w[2].split(","))
            display.run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2),
                        "click", "1")
            return
    raise Failure(f'no menu "{title}" on the menu bar: {menu_titles(widgets)!r}')


def abort_big_download(display, program, sender, big, shot):
    """Starts a Zmodem download of BIG.BIN (the bytes big) from sz at 60,000 bytes a second and
    chooses Abort Transfer once it is under way; returns the sz peer."""
    with open(os.path.join(sender, "BIG.BIN"), "wb") as f:
        f.write(big)
    choose_protocol(display, program, upload=False, key="End")
    peer = Peer(program, ["sz", "BIG.BIN"], sender, cps=60_000, name="sz")

    def under_way():
        rows, widgets = dump(program)
        return widgets if value(rows, 4) == "BIG.BIN" and \
            value(rows, 7) not in ("", "0") else None
    widgets = wait_until(under_way, 30, "the big download to be under way", interval=0.3)
    click_menu(display, widgets, "Transfer Options")
    time.sleep(0.5)
    display.screenshot(shot)
    display.key("Down", "Return")
    return peer


def scenario_abort_transfer(display, executable):
    """Abort Transfer during a Zmodem download of a large file."""
    program = start_program(display, executable, "abort")
    sender = short_directory()
    peer = None
    try:
        big = random_bytes(4_000_000, 7)
        peer = abort_big_download(display, program, sender, big, "abort-transfer-menu")

        code = peer.wait(30)
        if code is None:
            display.screenshot("abort-sz-still-running")
            program.save_backtrace()
            rows, _ = dump(program)
            raise Failure("sz went on after Abort Transfer (no cancel sequence reached it); "
                          f"the screen shows {[r.rstrip() for r in rows if r.strip()]!r}")
        if code == 0:
            raise Failure("sz reports the aborted transfer complete")
        expect_movefile(display, program)
        got = received_file(program.directory, "BIG.BIN")
        if got is not None and len(got) >= len(big):
            raise Failure("the aborted download left the whole file")

        # The terminal works afterwards: board text shows, keys reach the line.
        peer.close()
        peer = None
        program.drain_line()
        program.send_to_program(b"\x1b[2J\x1b[3;5HBack online")
        wait_until(lambda: row(dump(program)[0], 3)[4:15] == "Back online", 15,
                   "board text after the aborted transfer")
        display.activate(display.wait_window(MAIN_TITLE))
        display.key("k")
        program.expect_sent(b"k", 10, "a key after the aborted transfer")
        quit_through_menu(display, program)
    finally:
        clean_up(program, peer, sender)


def scenario_capture_log(display, executable):
    """Capture (LOG) Session: the log records every chunk; the second choice closes it; an
    existing file ending in Ctrl-Z continues at the Ctrl-Z."""
    program = start_program(display, executable, "capture-log")
    try:
        log_path = os.path.join(program.directory, "logfile.log")
        with open(log_path, "wb") as f:
            f.write(b"earlier session\x1a")
        menu_command(display, "alt+m", 2)
        answer_file_dialog(display, program, "Select file to OUTPUT log", None)
        chunks = [b"\x1b[2J\x1b[1;1HWelcome to the board\r\n", b"\x1b[1;33mYellow\x1b[0m ",
                  b"plain text " * 30, b"\x1b[5;10Hend"]
        for chunk in chunks:
            program.send_to_program(chunk)
            time.sleep(0.3)
        wait_until(lambda: "end" in row(dump(program)[0], 5), 10, "the board text to show")

        menu_command(display, "alt+m", 2)
        wait_until(lambda: "Close Log File?" in program.messages(), 10,
                   'the question "Close Log File?"')
        time.sleep(0.5)
        display.screenshot("capture-log-close-question")
        display.key("Return")
        expected = b"earlier session" + b"".join(chunks)
        def logged():
            with open(log_path, "rb") as f:
                return f.read() == expected
        try:
            wait_until(logged, 10, "the log to hold every chunk")
        except Failure:
            with open(log_path, "rb") as f:
                raise Failure(f"the log holds {f.read()!r}") from None
        if "Output Log" not in program.messages():
            raise Failure("the close question is not captioned Output Log")
        quit_through_menu(display, program)
    finally:
        program.close()


def scenario_paste(display, executable):
    """Paste from ClipBoard: two lines set through the X clipboard reach the line with CR LF
    between them and the closing zero byte."""
    if shutil.which("xclip") is None:
        raise Failure("xclip is not installed")
    program = start_program(display, executable, "paste")
    clip = None
    try:
        clip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"],
                                stdin=subprocess.PIPE, env=display.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        clip.stdin.write(b"first line\nsecond line")
        clip.stdin.close()
        time.sleep(0.5)
        program.drain_line()
        menu_command(display, "alt+m", 3)
        # The text goes as the clipboard holds it: its line feed is not made a CR LF.
        program.expect_sent(b"first line\nsecond line\x00", 10, "the pasted lines")
        quit_through_menu(display, program)
    finally:
        if clip is not None and clip.poll() is None:
            clip.terminate()
            clip.wait(5)
        program.close()


def scenario_closing_the_dos_window(display, executable):
    """A MOVEFILE.BAT that never ends keeps the terminal waiting for its DOS window; closing
    that window ends the batch file, and the program goes on."""
    program = start_program(display, executable, "dos-window")
    with open(os.path.join(program.directory, "MOVEFILE.BAT"), "w") as f:
        f.write("#!/bin/sh\necho \"$@\" > movefile.args\nsleep 600\n")
    sender = short_directory()
    peer = None
    try:
        data = random_bytes(5_000, 3)
        with open(os.path.join(sender, "SMALL.BIN"), "wb") as f:
            f.write(data)
        choose_protocol(display, program, upload=False, key="End")
        peer = Peer(program, ["sz", "SMALL.BIN"], sender, name="sz")
        display.wait_window("MOVEFILE", 40, program)

        def waiting():
            rows, _ = dump(program)
            return any("Waiting for WINDOW to close....  Time: " in r for r in rows)
        wait_until(waiting, 15, "the terminal to wait for the DOS window", interval=0.3)
        time.sleep(2)
        if not display.windows("MOVEFILE"):
            raise Failure("the DOS window of a batch file that sleeps for 600 s went by itself")
        display.screenshot("dos-window-waiting")
        display.run("wmctrl", "-F", "-c", "MOVEFILE")  # as its close button does
        display.wait_gone("MOVEFILE", 15)
        if received_file(program.directory, "SMALL.BIN") != data:
            raise Failure("SMALL.BIN did not arrive whole")
        peer.wait(10)
        quit_through_menu(display, program)  # the main loop serves the menus again
    finally:
        clean_up(program, peer, sender)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--only", help="run only the scenarios whose names contain this")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    scenarios = [scenario_zmodem_download, scenario_zmodem_upload,
                 scenario_xmodem_and_ymodem_download, scenario_abort_transfer,
                 scenario_capture_log, scenario_paste, scenario_closing_the_dos_window]
    if args.only:
        scenarios = [s for s in scenarios if args.only in s.__name__]
    return run_scenarios([with_program(s, program) for s in scenarios], program,
                         os.path.abspath(args.artifacts),
                         tools=("sz", "rz", "sx", "sb", "xclip", "wmctrl"))

if __name__ == "__main__":
    sys.exit(main())
