#!/usr/bin/env python3
"""The ANSI mode in the real window under Xvfb: a Linux shell behind Debian's telnet server on
127.0.0.1, called through the built-in modem (machine.ini: COM1=modem, [terminal] mode=ansi).
`ls --color`, vi opening and editing a file with the arrow keys (the Right arrow must move the
cursor, not send Ctrl-D), top for two refreshes; then a call with `?utf8`: UTF-8 file names and
a box drawn by dialog. Every screen is checked against the text the board meant, the colours
of `ls` against the PC palette on the drawn surface."""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_e2e import (DEFAULT_SETTINGS, MAIN_TITLE, Failure, Program, close_intro,  # noqa
                         run_scenarios, wait_until, with_program)
from dialer_e2e import dump, type_text  # noqa

TELNET_SERVER = "/usr/sbin/telnetd"


class ShellBoard:
    """bash behind Debian's telnet server (socat accepts, telnetd runs the shell on its pty)."""

    def __init__(self, workspace):
        self.home = os.path.join(workspace, "home")
        os.mkdir(self.home)
        script = os.path.join(workspace, "shell.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    f"cd '{self.home}'\n"
                    f"exec env -i HOME='{self.home}' PATH=/usr/bin:/bin TERM=ansi LANG=C "
                    "PS1='$ ' bash --norc --noprofile -i\n")
        os.chmod(script, 0o755)
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        probe.bind(("127.0.0.1", 0))
        self.port = probe.getsockname()[1]
        probe.close()
        self.server = subprocess.Popen(
            ["socat", f"TCP-LISTEN:{self.port},bind=127.0.0.1,reuseaddr,fork",
             f"EXEC:{TELNET_SERVER} -h -E {script},nofork"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

        def listening():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return True
            except OSError:
                return False
        wait_until(listening, 10, "the shell board to listen")

    def close(self):
        if self.server.poll() is None:
            os.killpg(self.server.pid, signal.SIGTERM)
            try:
                self.server.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.server.pid, signal.SIGKILL)
                self.server.wait(5)


def screen_rows(program):
    return dump(program)[1].split("\n")


def wait_screen(program, predicate, what, timeout=20):
    seen = []

    def check():
        seen[:] = [screen_rows(program)]
        return predicate(seen[0])
    try:
        wait_until(check, timeout, what, interval=0.3)
    except Failure:
        raise Failure(f"{what}; the screen:\n" + "\n".join(seen[0] if seen else [])) from None
    return seen[0]


def run_command(display, program, command, done, what, timeout=20):
    type_text(display, command)
    display.key("Return")
    return wait_screen(program, done, what, timeout)


def scenario_linux_shell_in_ansi_mode(display, executable):
    if not os.access(TELNET_SERVER, os.X_OK):
        raise Failure(f"{TELNET_SERVER} is missing (apt-get install inetutils-telnetd)")
    workspace = tempfile.mkdtemp(prefix="")
    board = ShellBoard(workspace)
    os.mkdir(os.path.join(board.home, "subdir"))
    with open(os.path.join(board.home, "notes.txt"), "w") as f:
        for n in range(1, 11):
            f.write(f"line {n:02d} of the notes\n")
    with open(os.path.join(board.home, "caf\u00e9.txt"), "w") as f:
        f.write("x\n")
    # COM1 is the built-in modem, whose calls are read in ANSI mode.
    program = Program(display, executable, "ansi", DEFAULT_SETTINGS,
                      com1="modem\n[terminal]\nmode=ansi\n[ports]")
    try:
        close_intro(display, program, "ansi-intro")
        window = display.wait_window(MAIN_TITLE, program=program)
        time.sleep(1)
        display.activate(window)
        type_text(display, f"ATDT 127.0.0.1:{board.port}")
        display.key("Return")
        wait_screen(program, lambda rows: any(r.startswith("$ ") for r in rows),
                    "the shell's prompt after CONNECT", 30)
        display.screenshot("ansi-connected")

        # ls --color: the names, the directory in bold blue (bright blue on the PC).
        rows = run_command(display, program, "ls --color=always -1 -d subdir notes.txt",
                           lambda rows: any(r.startswith("subdir") for r in rows),
                           "ls to list the directory")
        row = next(i for i, r in enumerate(rows) if r.startswith("subdir")) + 1
        if not any(r.startswith("notes.txt") for r in rows):
            raise Failure("ls did not show notes.txt:\n" + "\n".join(rows))
        surface = program.surface()
        seen = surface.cell_colours(1, row)  # the "s": bright blue strokes on black
        if max(seen, key=seen.get) != (0, 0, 0) or (85, 85, 255) not in seen:
            raise Failure(f"the directory name is not bright blue on black: {seen}")
        display.screenshot("ansi-ls")

        # vi with the arrow keys: Down, Down, Right x3, insert, write and quit.
        run_command(display, program, "clear; vi -u NONE -N notes.txt",
                    lambda rows: rows[0].startswith("line 01") and
                    any(r.startswith("line 10") for r in rows), "vi to show the file")
        display.key("Down", "Down", "Right", "Right", "Right")
        time.sleep(0.5)
        type_text(display, "iXYZ")
        display.key("Escape")
        wait_screen(program, lambda rows: rows[2].startswith("linXYZe 03"),
                    "vi to show the insert at line 3, column 4")
        display.screenshot("ansi-vi")
        type_text(display, ":wq")
        display.key("Return")
        wait_screen(program, lambda rows: any(r.rstrip() == "$" for r in rows),
                    "the prompt after vi")
        with open(os.path.join(board.home, "notes.txt")) as f:
            third = f.read().split("\n")[2]
        if third != "linXYZe 03 of the notes":
            raise Failure(f"vi wrote line 3 as {third!r}")

        # top for two refreshes, then back at the prompt.
        rows = run_command(display, program, "clear; top -d 1 -n 2",
                           lambda rows: rows[0].startswith("top - ") and
                           any(r.lstrip().startswith("PID") for r in rows), "top's screen")
        display.screenshot("ansi-top")
        if not any(r.startswith("Tasks:") for r in rows):
            raise Failure("top's screen lacks its Tasks line:\n" + "\n".join(rows))
        wait_screen(program, lambda rows: rows[-1].startswith("$") or
                    any(r.startswith("$ ") for r in rows[-3:]), "the prompt after top")

        # Hang up (the shell ends) and call again with UTF-8.
        type_text(display, "exit")
        display.key("Return")
        wait_screen(program, lambda rows: any("NO CARRIER" in r for r in rows), "NO CARRIER")
        type_text(display, f"ATDT 127.0.0.1:{board.port}?utf8")
        display.key("Return")
        wait_screen(program, lambda rows: sum(r.startswith("$ ") for r in rows) >= 1 and
                    "CONNECT" in "\n".join(rows[-6:]), "the prompt of the UTF-8 call", 30)
        # With the `ansi` entry ncurses would send its code page 437 line drawing as Latin-1
        # letters in a UTF-8 locale; NCURSES_NO_UTF8_ACS makes it send the box characters.
        rows = run_command(display, program,
                           "clear; export LANG=C.UTF-8 NCURSES_NO_UTF8_ACS=1; ls -1 *.txt",
                           lambda rows: any(r.startswith("caf\u00e9.txt") for r in rows),
                           "ls to show the UTF-8 name")
        rows = run_command(display, program, "clear; dialog --msgbox Hello 6 20",
                           lambda rows: any("\u250c" in r and "\u2510" in r for r in rows) and
                           any("Hello" in r for r in rows), "dialog's box in UTF-8")
        display.screenshot("ansi-utf8-dialog")
        if any("\u25a0" in r for r in rows):
            raise Failure("dialog's box shows replacement glyphs:\n" + "\n".join(rows))
        display.key("Return")
    finally:
        program.close()
        board.close()
        shutil.rmtree(workspace, ignore_errors=True)


ANSILOVE_EXAMPLES = "/usr/share/doc/ansilove/examples"
SCREEN_ROWS = 24
PC_PALETTE = {(0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0), (0, 0, 170), (170, 0, 170),
              (0, 170, 170), (170, 170, 170), (85, 85, 85), (255, 85, 85), (85, 255, 85),
              (255, 255, 85), (85, 85, 255), (255, 85, 255), (85, 255, 255), (255, 255, 255)}


def ansilove_cells(art, workspace):
    """{(column, row): set of palette colours} of ansilove's rendering, rows from 1."""
    png = os.path.join(workspace, "ansilove.png")
    subprocess.run(["ansilove", "-q", "-o", png, art], check=True, capture_output=True,
                   timeout=60)
    ppm = subprocess.run(["convert", png, "ppm:-"], capture_output=True, timeout=60,
                         check=True).stdout
    parts = ppm.split(maxsplit=4)
    width, height, pixels = int(parts[1]), int(parts[2]), parts[4]
    cells = {}
    for row in range(height // 16):
        for column in range(80):
            seen = set()
            for y in range(row * 16, row * 16 + 16):
                for x in range(column * 8, column * 8 + 8):
                    at = (y * width + x) * 3
                    seen.add(tuple(pixels[at:at + 3]))
            cells[(column + 1, row + 1)] = seen
    return cells, height // 16


def drawn_as_geometry(glyph):
    """Blanks, blocks, shades and box drawing fill their cells exactly; letters and signs come
    from the font, smoothed at their edges."""
    return glyph in " \u2591\u2592\u2593\u2588\u2584\u2580\u258c\u2590\u25a0" or \
        "\u2500" <= glyph <= "\u257f"


def same_colours(ours, ansilove, glyph):
    """A cell of ours (its pixel colours and counts) against ansilove's (its colours): a cell
    drawn as geometry shows exactly ansilove's colours; one from the font has ansilove's
    background as its commonest colour and, where ansilove shows text, a stroke nearer the text
    colour than the background."""
    if drawn_as_geometry(glyph):
        return set(ours) & PC_PALETTE == ansilove
    if len(ansilove) > 2:
        return False
    # The background is the colour ansilove's glyph does not draw: its commonest.
    back = max(ours, key=ours.get)
    if back not in ansilove:
        return False
    texts = ansilove - {back}
    if not texts:
        return True
    text = next(iter(texts))

    def distance(a, b):
        return sum((x - y) ** 2 for x, y in zip(a, b))
    return any(distance(c, text) < distance(c, back) for c in ours)


def last_rows_shown(rows, count):
    """The last count rows of the screen that show anything, blanks at their ends dropped."""
    return [r.rstrip() for r in rows if r.strip()][-count:]


def listening_on(port):
    """Whether something listens on 127.0.0.1:port, seen without connecting (a board that
    accepts one call would take the probe for it)."""
    wanted = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as f:
        return any(fields[1] == wanted and fields[3] == "0A"
                   for fields in (line.split() for line in f.readlines()[1:]))


def hang_up(display, program, board):
    """Back to the modem's command mode and the call hung up, each step seen before the next:
    the escape's OK after its guard time, ATH's OK, and the board's end of the call ended."""
    # The modem takes "+++" only after a second with nothing typed; nothing was since CONNECT.
    time.sleep(1.2)
    type_text(display, "+++")
    wait_screen(program, lambda rows: last_rows_shown(rows, 1) == ["OK"],
                "the modem's OK after +++ (back in command mode)")
    type_text(display, "ATH")
    display.key("Return")
    wait_screen(program, lambda rows: last_rows_shown(rows, 2) == ["ATH", "OK"],
                "the modem's OK after ATH")
    wait_until(lambda: board.poll() is not None, 15, "the board to see the call end")


def scenario_ansi_art_in_the_window(display, executable):
    """Each of the five art files of ansilove's examples, sent by a plain TCP board: the 24 rows
    the window shows at the end (the picture's last 24) in the colours ansilove gives them."""
    if shutil.which("ansilove") is None:
        raise Failure("ansilove is missing (apt-get install ansilove)")
    arts = sorted(os.path.join(d, f) for d, _, files in os.walk(ANSILOVE_EXAMPLES)
                  for f in files if f.endswith(".ans"))
    if len(arts) != 5:
        raise Failure(f"expected the five art files of ansilove's examples, found {arts}")
    workspace = tempfile.mkdtemp(prefix="")
    # The line at 38400 bits per second, so that the pictures arrive in seconds.
    settings = list(DEFAULT_SETTINGS)
    settings[2] = "38400"
    program = Program(display, executable, "art", settings,
                      com1="modem\n[terminal]\nmode=ansi\n[ports]")
    servers = []
    try:
        close_intro(display, program, "art-intro")
        window = display.wait_window(MAIN_TITLE, program=program)
        time.sleep(1)
        for number, art in enumerate(arts):
            picture = os.path.join(workspace, f"art{number}.ans")
            with open(art, "rb") as source, open(picture, "wb") as f:
                f.write(source.read().split(b"\x1a")[0])  # the picture, without its record
            probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
            probe.close()
            servers.append(subprocess.Popen(
                ["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr",
                 f"SYSTEM:cat '{picture}'; sleep 60"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
            wait_until(lambda: listening_on(port), 10, f"the board of {os.path.basename(art)} "
                       "to listen")
            display.activate(window)
            if number > 0:
                hang_up(display, program, servers[number - 1])
            type_text(display, f"ATDT raw://127.0.0.1:{port}")
            display.key("Return")
            expected, rows = ansilove_cells(art, workspace)
            name = os.path.basename(art)

            def shown():
                surface = program.surface()
                # The picture's last row is the cursor's, or the one above when the cursor
                # stands at the start of a row of its own.
                caret_row = surface.caret_y // surface.cell_height + 1
                last = caret_row if surface.caret_x // surface.cell_width > 0 else caret_row - 1
                glyphs = dump(program)[1].split("\n")
                wrong = []
                # The whole picture, or as much of its end as the screen holds above the
                # cursor: with the cursor higher up the picture has not all arrived (a picture
                # ending in black rows would otherwise match the modem's lines above a dial
                # still under way).
                if last < min(rows, SCREEN_ROWS - 1):
                    shown.why, shown.surface = (f"the cursor stands at row {caret_row}, above "
                                                f"the end of a picture of {rows} rows"), surface
                    return False
                for row in range(1, last + 1):
                    picture_row = rows - last + row
                    if picture_row < 1:
                        continue
                    for column in range(1, 81):
                        glyph = glyphs[row - 1][column - 1] if column <= len(glyphs[row - 1]) \
                            else " "
                        cell = expected[(column, picture_row)]
                        if not same_colours(surface.cell_colours(column, row), cell, glyph):
                            wrong.append((column, row, glyph, surface.cell_colours(column, row),
                                          cell))
                shown.why, shown.surface = (f"{len(wrong)} cells differ from ansilove, the "
                                            f"first {wrong[:3]}"), surface
                return not wrong
            try:
                wait_until(shown, 30, f"{name} in ansilove's colours", interval=1)
            except Failure:
                raise Failure(f"{name}: {shown.why} (surface {shown.surface.path})") from None
            display.screenshot(f"art-{name}")
    finally:
        program.close()
        for server in servers:
            if server.poll() is None:
                os.killpg(server.pid, signal.SIGKILL)
                server.wait(5)
        shutil.rmtree(workspace, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    scenarios = [scenario_linux_shell_in_ansi_mode, scenario_ansi_art_in_the_window]
    if os.environ.get("ZARN_E2E_ONLY"):
        scenarios = [s for s in scenarios if s.__name__ == os.environ["ZARN_E2E_ONLY"]]
    return run_scenarios([with_program(s, program) for s in scenarios], program,
                         os.path.abspath(args.artifacts),
                         tools=("socat", "vi", "top", "dialog", "ansilove"))


if __name__ == "__main__":
    sys.exit(main())
