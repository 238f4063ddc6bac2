#!/usr/bin/env python3
"""The companion host's aids end to end: the real zarncomm under Xvfb, COM1 on a pty whose
other end is played by zarnhost.

The session: terminal detection and the log-on replies, the host menu on the menu bar (its
"Files" item chosen with the mouse), the file list panel with a mark sent by ESC @ 9, the
yes/no question, the start-transfer dialog, the mail header in its colours with the
"Mail Options" panel, the main menu screen fetched once and then replayed from the cache, a
picture fetched with sz and then drawn from the cache at the top left until "Press Return"
drops it, and at quit the board's stamp file. Screenshots are kept in the artifacts
directory. Exit 77 means Xvfb is not installed.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as e2e  # noqa: E402
from desktop_e2e import Failure, wait_until  # noqa: E402

USER_NAME = "JOHN DOE"
SETTINGS = ["COM1:", "$2F8", "2400", "0", "", "ATH0M1&D0&C1", "0", USER_NAME, "ATDT"]
BOARD = "DIRECT"  # the cache directory of a line used without dialing
SCREEN_STAMP = 100
PICTURE = 12
PICTURE_STAMP = 200
MARK_QUESTION = r"Add file to Mark List\?"
UNZIP_BAT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "UNZIP.BAT")

YELLOW, WHITE, MAGENTA = (255, 255, 0), (255, 255, 255), (255, 0, 255)
CYAN, GREEN, BLUE, RED = (0, 255, 255), (0, 255, 0), (0, 0, 255), (255, 0, 0)


class Host:
    """zarnhost on the pty's master end; its report lines are collected as they come."""

    def __init__(self, executable, fd, artifacts):
        self.lines = []
        self.seen = 0
        self.work = os.path.join(artifacts, "zarnhost-work")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.log = open(os.path.join(artifacts, "zarnhost.log"), "w")
        self.process = subprocess.Popen(
            [executable, "--fd", str(fd), "--work", self.work, "--timeout", "90",
             "--sz-timeout", "60", "--screen-stamp", str(SCREEN_STAMP),
             "--picture", str(PICTURE), "--picture-stamp", str(PICTURE_STAMP)],
            pass_fds=(fd,), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))
            self.log.write(line)
            self.log.flush()

    def expect(self, text, timeout, what=None):
        """Waits for a report line containing text after the last one expected; answers it."""

        def arrived():
            for index in range(self.seen, len(self.lines)):
                if text in self.lines[index]:
                    self.seen = index + 1
                    return self.lines[index]
                if self.lines[index].startswith("error:"):
                    raise Failure(f"zarnhost: {self.lines[index]}")
            if self.process.poll() is not None and not self.reader.is_alive():
                raise Failure(f"zarnhost ended (exit {self.process.returncode}) before "
                              f"reporting {text!r}; it reported {self.lines}")
            return None

        try:
            return wait_until(arrived, timeout, what or f"zarnhost to report {text!r}",
                              interval=0.05)
        except Failure as failure:
            raise Failure(f"{failure}; zarnhost reported {self.lines[self.seen:]}") from None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(10)
        self.reader.join(5)
        self.log.close()


def cell_has(surface, column, row, colour):
    """The cell holds a glyph in that text colour: some of its pixels are the colour, or close
    to it where the glyph's edges are smoothed into the black background."""
    close = 0
    for seen, count in surface.cell_colours(column, row).items():
        if max(seen) >= 160 and all(abs(a - b) <= 90 for a, b in zip(seen, colour)):
            close += count
    return close >= 3


def read_menus(program):
    """The menu bar from the program's debug dump: [(title, (x, y, w, h), [(item, command)])]."""
    program.surface()
    menus = []
    with open(os.path.join(program.debug, "menus.txt"), encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if parts[0] == "menu":
                menus.append((parts[1], tuple(int(v) for v in parts[2].split()), []))
            elif parts[0] == "item" and menus:
                menus[-1][2].append((parts[1], int(parts[2])))
    return menus


def open_menu(display, program, title):
    """Clicks a menu-bar entry (the host's and the program's share the access key M)."""
    for name, (x, y, w, h), _ in read_menus(program):
        if name == title:
            display.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
            time.sleep(0.5)
            return
    raise Failure(f"no menu {title!r} on the menu bar")


def type_in_terminal(display, text):
    display.activate(display.wait_window(e2e.MAIN_TITLE))
    for ch in text:
        display.key(ch)


def scenario_host_aids(display, executable, zarnhost, expect_download):
    # The program directory's long name appears to the program under a short alias that
    # shifts as other directories come and go beside it; alone in a parent of its own, the
    # alias stays the same for the whole session.
    parent = tempfile.mkdtemp(prefix="", dir="/tmp")  # eight characters: a valid DOS name
    saved_tempdir, tempfile.tempdir = tempfile.tempdir, parent
    try:
        program = e2e.Program(display, executable, "host-aids", settings=SETTINGS)
    finally:
        tempfile.tempdir = saved_tempdir
    host = None
    try:
        e2e.close_intro(display, program, "host-aids-intro")
        window = display.wait_window(e2e.MAIN_TITLE, program=program)
        # The host starts once the modem has been initialised, as a board answers a call.
        program.expect_sent(b"ATH0M1&D0&C1\r", 15, "init string 2")
        display.wait_window(e2e.PANEL_TITLE, 15, program)
        # The batch file that unpacks a picture archive lives in the program directory.
        shutil.copy(UNZIP_BAT, program.directory)
        host = Host(zarnhost, program.master, display.artifacts)
        board = os.path.join(program.directory, BOARD)

        # Detection and log-on replies.
        host.expect("detected: ESC [?G", 20)
        host.expect(f"name: {USER_NAME}", 20)
        host.expect("password: accepted", 20)

        # First contact: the board directory and its empty stamp file, and the main menu
        # screen fetched (two bytes 4, then captured up to ESC @ 7).
        host.expect("screen 1: fetched", 20)
        stamp_file = os.path.join(board, BOARD)
        screen_file = os.path.join(board, "1")

        def capture_complete():
            # The capture is written as it arrives: wait for its end, not for the file alone.
            try:
                with open(screen_file, "rb") as f:
                    return f.read().endswith(b"\x1b@7")
            except OSError:
                return False
        wait_until(capture_complete, 10, "the captured screen file")
        if not os.path.isdir(board) or os.path.getsize(stamp_file) != 0:
            raise Failure("first contact did not leave an empty stamp file in the board "
                          "directory")
        with open(os.path.join(board, "1"), "rb") as f:
            captured = f.read()
        if b"Main Menu ==" not in captured or not captured.endswith(b"\x1b@7"):
            raise Failure(f"the captured screen holds {captured!r}")

        # The host menu on the menu bar; its "Files" item types F.
        def host_menu():
            found = [m for m in read_menus(program) if m[0] == "Ma&in Menu"]
            return found[0] if found else None
        title, _, items = wait_until(host_menu, 15, 'the host menu "Ma&in Menu"', interval=0.3)
        labels = [text for text, _ in items]
        if labels != ["&Files", "&Mail", "&Picture", "&Goodbye", "&Help"]:
            raise Failure(f"the host menu holds {labels}")
        if [command for _, command in items] != [5501, 5502, 5503, 5504, 5505]:
            raise Failure(f"the host menu's commands are {items}")
        display.activate(window)
        open_menu(display, program, "Ma&in Menu")
        display.screenshot("host-aids-host-menu")
        display.key("Down", "Return")
        host.expect("menu key: F", 15, 'the host menu item "Files" to send F')

        # The file list panel: mark the first file, then D makes the host collect the marks.
        panel = display.wait_window("Untitled Dialog", 15, program)
        time.sleep(0.5)
        display.screenshot("host-aids-file-list")
        display.activate(panel)
        display.key("Down", "Up", "Tab", "space")
        # Window titles are matched as patterns: the question mark is escaped.
        question = display.wait_window(MARK_QUESTION, 15, program)
        display.screenshot("host-aids-mark-question")
        display.activate(question)
        display.key("Return")
        display.wait_gone(MARK_QUESTION)
        if "Mark file: [ZARNTERM.ZIP] ?" not in program.messages():
            raise Failure(f"the mark question was {program.messages()!r}")
        type_in_terminal(display, "D")
        host.expect("marks: ' ZARNTERM.ZIP'", 15, "ESC @ 9 to send the mark")

        # The yes/no question, then the start dialog: Begin with the box ticked sends L.
        yes_no = display.wait_window("Select Yes/No", 15, program)
        display.activate(yes_no)
        display.key("Return")
        host.expect("answer: Y", 15)
        start = display.wait_window("Select Start Transfer", 15, program)
        display.screenshot("host-aids-start-dialog")
        display.activate(start)
        display.key("space", "Return")
        host.expect("start: L", 15, 'Begin with "Logoff at end of transfer" ticked to send L')

        # Back at the main menu, the screen comes from the cache (two bytes 5).
        host.expect("screen 1: cached", 20)

        # The mail reader: the header in its colours, the panel's Next sends a carriage return.
        type_in_terminal(display, "M")
        mail_panel = display.wait_window("Mail Options", 15, program)

        def header_drawn():
            surface = program.surface()
            return surface if cell_has(surface, 40, 4, RED) else None
        surface = wait_until(header_drawn, 15, "the mail header on the terminal", interval=0.3)
        display.screenshot("host-aids-mail-header")
        cells = {
            "area name, row 1 column 1, bright yellow": (1, 1, YELLOW),
            "message number, row 1 column 11, bright white": (11, 1, WHITE),
            "date, row 1 column 39, bright yellow": (39, 1, YELLOW),
            "sender, row 2 column 1, bright magenta": (1, 2, MAGENTA),
            "reference, row 2 column 39, bright cyan": (39, 2, CYAN),
            "addressee, row 3 column 1, bright green": (1, 3, GREEN),
            "status, row 3 column 39, bright blue": (39, 3, BLUE),
            "topic, row 4 column 1, bright yellow": (1, 4, YELLOW),
            "read, row 4 column 40, bright red": (40, 4, RED),
        }
        failed = [name for name, (c, r, colour) in cells.items()
                  if not cell_has(surface, c, r, colour)]
        blank = {"row 5 is empty": (1, 5), "between sender and reference": (30, 2)}
        failed += [name for name, (c, r) in blank.items() if not surface.cell_blank(c, r)]
        if failed:
            raise Failure("mail header: " + "; ".join(failed))
        display.activate(mail_panel)
        display.key("space")  # "Next" has the focus
        host.expect("mail key: CR", 15, '"Next" on the Mail Options panel to send a carriage '
                                        'return')
        type_in_terminal(display, "Q")
        host.expect("mail key: Q", 15)
        display.wait_gone("Mail Options")
        host.expect("screen 1: cached", 20)

        # A picture not yet cached: two bytes 4, and sz sends the archive that holds it.
        type_in_terminal(display, "P")
        host.expect(f"picture {PICTURE}: sending {PICTURE}.ZIP with sz", 20)
        bmp = os.path.join(board, f"{PICTURE}.BMP")
        ended = host.expect(f"picture {PICTURE}: sz ended", 90)
        display.screenshot("host-aids-picture-download")
        if expect_download:
            wait_until(lambda: os.path.exists(bmp), 60,
                       f"UNZIP.BAT to leave {PICTURE}.BMP in the board directory")
            if not ended.endswith("sz ended with 0"):
                raise Failure(f"the automatic download did not take the archive: {ended}")
        elif not os.path.exists(bmp):
            # Without the transfer front-end nothing receives the archive: the picture is put
            # where UNZIP.BAT would leave it, so that drawing it can still be checked.
            print(f"note: no automatic download in this build ({ended}); "
                  f"{PICTURE}.BMP placed by the test")
            shutil.copy(os.path.join(host.work, f"{PICTURE}.BMP"), bmp)
        press_return(display)
        host.expect(f"picture {PICTURE}: done", 15)
        host.expect("screen 1: cached", 20)

        # Now cached: two bytes 5, and the picture drawn at the top left over the text.
        type_in_terminal(display, "P")
        host.expect(f"picture {PICTURE}: cached", 20)

        def picture_drawn():
            surface = program.surface()
            return surface if surface.pixel(5, 10) == RED and surface.pixel(50, 10) == BLUE \
                else None
        surface = wait_until(picture_drawn, 15, "the picture at the top left", interval=0.3)
        display.screenshot("host-aids-picture-shown")
        if surface.pixel(5, 1) != WHITE or surface.pixel(70, 10) == BLUE:
            raise Failure("the picture is not drawn at its own size at the top left")

        # "Press Return" drops it: the next repaint (the replayed menu screen) shows text only.
        press_return(display)
        host.expect(f"picture {PICTURE}: done", 15)
        host.expect("screen 1: cached", 20)
        surface = wait_until(
            lambda: (lambda s: s if s.pixel(50, 10) != BLUE else None)(program.surface()),
            15, "the picture to be gone after Press Return", interval=0.3)
        display.screenshot("host-aids-picture-dropped")

        type_in_terminal(display, "G")
        host.expect("goodbye", 15)
        quit_by_mouse(display, program)

        # At quit the stamp table went back to the board's stamp file.
        with open(stamp_file, "rb") as f:
            stamps = f.read()
        if len(stamps) != 4000:
            raise Failure(f"the stamp file holds {len(stamps)} bytes after quit")
        screen_stamp, = struct.unpack_from("<i", stamps, 0)
        picture_stamp, = struct.unpack_from("<i", stamps, (PICTURE - 1) * 4)
        if (screen_stamp, picture_stamp) != (SCREEN_STAMP, PICTURE_STAMP):
            raise Failure(f"the stamp file holds {screen_stamp} for screen 1 and "
                          f"{picture_stamp} for picture {PICTURE}")
    finally:
        if host is not None:
            host.close()
        program.close()
        shutil.rmtree(parent, ignore_errors=True)


def press_return(display):
    """The utility panel's "Press Return" (its default button)."""
    panel = display.wait_window(e2e.PANEL_TITLE, 15)
    display.activate(panel)
    display.key("Return")


def quit_by_mouse(display, program):
    """Modem Setup > Quit ZarnComm, then the closing intro dialog."""
    display.activate(display.wait_window(e2e.MAIN_TITLE))
    open_menu(display, program, "&Modem Setup")
    display.key("Down", "Return")  # "Quit ZarnComm", the first item
    e2e.close_intro(display, program, "host-aids-closing-intro")
    code = program.wait_exit(20)
    if code != 0:
        raise Failure(f"the program ended with exit code {code} after Quit")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--zarnhost", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--expect-automatic-download", action="store_true",
                        help="the picture must arrive through sz and UNZIP.BAT")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    zarnhost = os.path.abspath(args.zarnhost)

    def host_aids(display):
        scenario_host_aids(display, program, zarnhost, args.expect_automatic_download)
    host_aids.__name__ = "scenario_host_aids"
    return e2e.run_scenarios([host_aids], program, os.path.abspath(args.artifacts),
                             tools=("sz", "zip", "unzip"), executables=(zarnhost,))

if __name__ == "__main__":
    sys.exit(main())
