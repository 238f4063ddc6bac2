#!/usr/bin/env python3
"""A day at the terminal, driven by the keyboard alone: the real zarncomm under Xvfb with
openbox, xdotool for every key, the pty on COM1 played as a modem or the built-in modem calling
boards on 127.0.0.1.

Each scenario is one behaviour a user leans on: the phone directory (add, cancel, delete, call,
the history of calls), a call that fails and says why, Hang Up and a Quit that asks, Escape and
the access keys in every dialog and panel, and the paste keys. The dialogs and the screen are
read through the desktop's debug dump (ZARNCOMM_DEBUG_DIR); screenshots are kept in the
artifacts directory. Exit 77 means Xvfb is not installed.
"""

import argparse
import os
import socket
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the shared helpers in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_e2e import (DEFAULT_SETTINGS, ESC, MAIN_TITLE, PANEL_TITLE, close_intro, Failure,
                         Program, run_scenarios, wait_until, with_program)  # noqa: E402
from dialer_e2e import (CALLING_TITLE, DIRECTORY_TITLE, EDITOR_TITLE, MANUAL_TITLE, dump,
                        control_text, type_text)  # noqa: E402

SETUP_TITLE = "Setup"
PROTOCOL_TITLE = "Protocol Transfer"
ABOUT_TITLE = "About ZarnCOMM"
FILE_LIST_TITLE = "Untitled Dialog"
MAIL_TITLE = "Mail Options"
QUESTION_TITLE = "Phone Directory"
STX, ETX, EOT = b"\x02", b"\x03", b"\x04"


def started(display, executable, name, com1=None, settings=DEFAULT_SETTINGS):
    program = Program(display, executable, name, com1=com1, settings=settings)
    program.watch_line()
    close_intro(display, program, f"{name}-intro")
    display.wait_window(PANEL_TITLE, 15, program)
    return program


def main_window(display, program):
    window = display.wait_window(MAIN_TITLE, program=program)
    display.activate(window)
    return window


def menu(display, program, *keys):
    """A menu opened and an item chosen by their access keys (Alt+T, then D)."""
    main_window(display, program)
    display.key(keys[0])
    time.sleep(0.4)
    display.key(*keys[1:])


def dialog_window(display, program, title):
    window = display.wait_window(title, 10, program)
    display.activate(window)
    return window


def list_lines(dialogs, caption, control):
    return [text for kind, text in dialogs.get(caption, {}).get(control, []) if kind == "line"]


def selected(dialogs, caption, control):
    for kind, text in dialogs.get(caption, {}).get(control, []):
        if kind == "selected":
            return int(text)
    return None


def wait_message(program, text, count=1):
    """Waits for the count-th message box whose text holds text; answers the log's line."""
    def shown():
        lines = [line for line in program.messages().splitlines() if text in line]
        return lines[count - 1] if len(lines) >= count else None
    return wait_until(shown, 10, f'a message box saying "{text}"')


def no_dial_sent(program, what):
    time.sleep(1.0)
    program.read_line()
    if b"ATDT" in program.received:
        raise Failure(f"{what} dialled: the line carried {program.received!r}")


def scenario_directory_by_keyboard(display, executable):
    """The phone directory with the keyboard alone: Escape closes it and the editor; a new
    entry cancelled or left empty adds nothing; a board without a number is refused with a
    message; Return calls the highlighted board; the Calling panel shows each attempt's result
    and Escape cancels it; the list then shows the call; Delete asks first."""
    program = started(display, executable, "directory")
    try:
        menu(display, program, "alt+t", "d")
        dialog_window(display, program, DIRECTORY_TITLE)
        display.key("Escape")
        display.wait_gone(DIRECTORY_TITLE)

        menu(display, program, "alt+t", "d")
        directory = dialog_window(display, program, DIRECTORY_TITLE)
        for leave in ("Escape", "alt+d"):  # Escape, and Done on empty fields
            display.key("alt+a")
            dialog_window(display, program, EDITOR_TITLE)
            display.key(leave)
            display.wait_gone(EDITOR_TITLE)
            dialogs, _ = dump(program)
            if list_lines(dialogs, DIRECTORY_TITLE, 1200):
                raise Failure(f"{leave} in a new entry's editor added {dialogs[DIRECTORY_TITLE]}")
        display.screenshot("directory-empty-after-cancel")

        for name, phone in (("my bbs", "555-1234"), ("nonumber", "")):
            display.activate(directory)
            display.key("alt+a")
            dialog_window(display, program, EDITOR_TITLE)
            type_text(display, name)
            display.key("Tab", "Tab")
            if phone:
                type_text(display, phone)
            display.key("alt+d")
            display.wait_gone(EDITOR_TITLE)
        dialogs, _ = dump(program)
        lines = list_lines(dialogs, DIRECTORY_TITLE, 1200)
        if len(lines) != 2 or selected(dialogs, DIRECTORY_TITLE, 1200) != 1:
            raise Failure(f"after two adds the directory shows {lines} with line "
                          f"{selected(dialogs, DIRECTORY_TITLE, 1200)} selected, not the new one")
        display.screenshot("directory-two-boards")

        # The board without a number is the one selected: Return is refused with a message.
        display.activate(directory)
        program.drain_line()
        display.key("Return")
        wait_message(program, "has no phone number")
        display.screenshot("directory-no-number")
        display.key("Return")
        no_dial_sent(program, "a board without a number")
        if not display.windows(DIRECTORY_TITLE):
            raise Failure("the directory closed on a board without a number")

        # Up highlights the first board; Return calls it.
        display.activate(directory)
        display.key("Up", "Return")
        display.wait_gone(DIRECTORY_TITLE)
        calling = display.wait_window(CALLING_TITLE, 10, program)
        program.expect_sent(b"ATDT 555-1234\r", 15, "the dial command of the highlighted board")
        time.sleep(3.6)
        program.send_to_program(b"\r\nBUSY\r\n")

        def result_shown():
            dialogs, _ = dump(program)
            return control_text(dialogs, CALLING_TITLE, 110) == "BUSY" and \
                (control_text(dialogs, CALLING_TITLE, 108) or "").startswith("2 of ")
        wait_until(result_shown, 10, "the panel to show BUSY and attempt 2", interval=0.3)
        display.screenshot("directory-calling-busy")
        display.activate(calling)
        display.key("Escape")
        display.wait_gone(CALLING_TITLE, 5)
        program.expect_sent(b"ATH0", 12, "the hang-up after Escape on the calling panel")

        menu(display, program, "alt+t", "d")
        directory = dialog_window(display, program, DIRECTORY_TITLE)
        dialogs, _ = dump(program)
        lines = list_lines(dialogs, DIRECTORY_TITLE, 1200)
        if not lines or not lines[0].endswith("  1 call") or "MY BBS" not in lines[0]:
            raise Failure(f"the called board's line does not show its call: {lines}")
        display.screenshot("directory-history")

        # Delete asks: No keeps the board, Yes deletes it.
        display.key("Down", "alt+d")
        wait_message(program, "Delete BBS 002 NONUMBER")
        display.key("alt+n")
        time.sleep(0.5)
        display.activate(directory)
        display.key("alt+d")
        wait_message(program, "Delete BBS 002 NONUMBER", 2)
        display.key("alt+y")
        time.sleep(0.5)
        dialogs, _ = dump(program)
        lines = list_lines(dialogs, DIRECTORY_TITLE, 1200)
        if len(lines) != 1 or "MY BBS" not in lines[0]:
            raise Failure(f"after the delete the directory lists {lines}")
        display.activate(directory)
        display.key("Escape")
        display.wait_gone(DIRECTORY_TITLE)
        with open(os.path.join(program.directory, "zarncall.dat"), "rb") as f:
            history = f.read()
        if not history.startswith(b"attempts 10\r\ncall 1 1 ") or \
                not history.endswith(b" MY BBS\r\n"):
            raise Failure(f"zarncall.dat holds {history!r}")
    finally:
        program.close()


class Board:
    """A TCP board on 127.0.0.1 that greets each caller and notes when the caller hangs up."""

    GREETING = b"Welcome to the everyday board\r\n"

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.port = self.server.getsockname()[1]
        self.calls, self.hang_ups = 0, 0
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            try:
                caller, _ = self.server.accept()
            except OSError:
                return
            self.calls += 1
            caller.sendall(self.GREETING)
            while True:
                try:
                    data = caller.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    break
            caller.close()
            self.hang_ups += 1

    def close(self):
        self.stopping = True
        self.server.close()


def closed_port():
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def manual_dial(display, program, number):
    menu(display, program, "alt+t", "d")
    dialog_window(display, program, DIRECTORY_TITLE)
    display.key("alt+m")
    dialog_window(display, program, MANUAL_TITLE)
    type_text(display, number)
    display.key("Return")
    display.wait_window(CALLING_TITLE, 10, program)


def scenario_calls_fail_say_why_and_hang_up(display, executable):
    """The built-in modem on COM1: a refused call shows its reason on the calling panel for
    each attempt and ends after the setup's limit; a number added to [numbers] while the
    program runs is dialled at once; Hang Up ends the call and puts the panel back to idle;
    Quit during a call asks first, and No keeps the call."""
    board = Board()
    program = started(display, executable, "calls", com1="modem")
    try:
        # The setup says what COM1 is; the limit of attempts is set there.
        menu(display, program, "alt+m", "c")
        dialog_window(display, program, SETUP_TITLE)
        dialogs, _ = dump(program)
        note = control_text(dialogs, SETUP_TITLE, 1040) or ""
        if "built-in modem" not in note or \
                control_text(dialogs, SETUP_TITLE, 1041) != "Baud Rate (ignored):":
            raise Failure(f"the setup does not say COM1 is the built-in modem: "
                          f"{dialogs.get(SETUP_TITLE)}")
        display.screenshot("calls-setup")
        if control_text(dialogs, SETUP_TITLE, 1034) != "10":
            raise Failure(f"the setup's dial attempts show {control_text(dialogs, SETUP_TITLE, 1034)}")
        display.key("shift+Tab", "shift+Tab", "shift+Tab")  # Cancel, Done, the attempts
        display.key("ctrl+a")
        type_text(display, "2")
        display.key("alt+d")
        display.wait_gone(SETUP_TITLE)

        refused = f"raw://127.0.0.1:{closed_port()}"
        manual_dial(display, program, refused)

        def reason_shown():
            dialogs, _ = dump(program)
            return control_text(dialogs, CALLING_TITLE, 110) == "BUSY (connection refused)"
        wait_until(reason_shown, 20, "the calling panel to show why the call failed",
                   interval=0.3)
        display.screenshot("calls-refused")
        display.wait_gone(CALLING_TITLE, 30)

        def gave_up():
            return "No connection to MANUAL after 2 attempts: BUSY (connection refused)" in \
                dump(program)[1]
        wait_until(gave_up, 10, "the terminal to say the dialer gave up after 2 attempts")

        # A number added while the program runs is dialled at the next call.
        with open(os.path.join(program.directory, "machine.ini"), "a") as f:
            f.write(f"[numbers]\n777=raw://127.0.0.1:{board.port}\n")
        manual_dial(display, program, "777")
        dialled = time.monotonic()
        display.wait_gone(CALLING_TITLE, 30)
        print(f"     calling panel shown for {time.monotonic() - dialled:.1f} s on loopback")
        wait_until(lambda: "Welcome to the everyday board" in dump(program)[1], 10,
                   "the board's greeting")
        if board.calls != 1:
            raise Failure(f"the board was called {board.calls} times")

        # Quit asks during a call; No keeps it.
        menu(display, program, "alt+m", "q")
        wait_message(program, "A call is up. Hang up and quit?")
        display.screenshot("calls-quit-asks")
        display.key("alt+n")
        time.sleep(1)
        if program.process.poll() is not None or board.hang_ups:
            raise Failure("No to the quit question ended the program or the call")

        # Hang Up (Alt+T, H) ends the call; the panel goes back to idle.
        menu(display, program, "alt+t", "h")
        wait_until(lambda: board.hang_ups == 1, 10, "the board to see the call end")
        wait_until(lambda: "Call ended." in dump(program)[1], 10, '"Call ended." on the terminal')
        dialogs, _ = dump(program)
        panel = {item: control_text(dialogs, PANEL_TITLE, item) for item in (106, 107)}
        if panel != {106: "Time Left (Mins): ", 107: "Connected At: "}:
            raise Failure(f"after the hang-up the utility panel shows {panel}")

        # Called again, Quit and Yes hang up and end the program.
        manual_dial(display, program, "777")
        display.wait_gone(CALLING_TITLE, 30)
        wait_until(lambda: board.calls == 2, 10, "the second call")
        menu(display, program, "alt+m", "q")
        wait_message(program, "A call is up. Hang up and quit?", 2)
        display.key("alt+y")
        close_intro(display, program, "calls-closing-intro")
        program.wait_exit(20)
        wait_until(lambda: board.hang_ups == 2, 10, "Quit to hang the call up")
    finally:
        program.close()
        board.close()


def scenario_escape_and_access_keys(display, executable):
    """Escape closes the setup, the protocol choice (which opens with its first protocol
    selected), the About box and the host's file list (whose Done takes Return); the host's
    "Main Menu" gets an access key of its own; "Go to Mail Panel" gives the mail panel the
    keyboard."""
    program = started(display, executable, "escape")
    try:
        for keys, title in ((("alt+m", "c"), SETUP_TITLE), (("alt+t", "l"), PROTOCOL_TITLE),
                            (("alt+a",), ABOUT_TITLE)):
            if len(keys) == 1:
                main_window(display, program)
                display.key(keys[0])
            else:
                menu(display, program, *keys)
            dialog_window(display, program, title)
            if title == PROTOCOL_TITLE:
                dialogs, _ = dump(program)
                if selected(dialogs, PROTOCOL_TITLE, 1100) != 0:
                    raise Failure(f"the protocol choice opens with {dialogs.get(PROTOCOL_TITLE)}")
            display.key("Escape")
            display.wait_gone(title, 5)

        # The protocol dialog's Return takes the protocol selected at its opening.
        menu(display, program, "alt+t", "l")
        dialog_window(display, program, PROTOCOL_TITLE)
        display.key("Return")
        display.wait_gone(PROTOCOL_TITLE, 5)
        opened = display.wait_window("Type FileName to Download", 10, program)
        display.activate(opened)
        display.screenshot("escape-file-open")
        display.key("Escape")
        display.wait_gone("Type FileName to Download", 5)

        # The host's file list, main menu and mail panel, as the host sends them.
        program.send_to_program(ESC + b"@8" + b"A.ZIP        First file" + STX +
                                b"B.ZIP        Second file" + STX + ETX)
        dialog_window(display, program, FILE_LIST_TITLE)
        display.key("Tab", "Tab", "Return")  # from the list past Mark to Done
        display.wait_gone(FILE_LIST_TITLE, 5)
        program.send_to_program(ESC + b"@MMain Menu" + STX + b"FFiles" + STX + b"GGoodbye" +
                                ETX + EOT)
        program.drain_line()
        main_window(display, program)
        display.key("alt+i")
        time.sleep(0.5)
        display.screenshot("escape-host-menu")
        display.key("f")
        program.expect_sent(b"F", 10, 'the host menu\'s "Files" by Alt+I, F')
        program.send_to_program(ESC + b"@A")
        display.wait_window(MAIL_TITLE, 10, program)
        menu(display, program, "alt+t", "m")
        wait_until(lambda: display.run("xdotool", "getactivewindow", "getwindowname",
                                       check=False).strip() == MAIL_TITLE, 5,
                   "the mail panel to take the keyboard")
        program.drain_line()
        display.key("alt+n")  # "Next"
        program.expect_sent(b"\r", 10, "the mail panel's Next by Alt+N")
        display.screenshot("escape-mail-panel")
    finally:
        program.close()


def set_selection(display, selection, text):
    subprocess.run(["xclip", "-selection", selection, "-i"], input=text, env=display.env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10, check=True)


def scenario_paste_keys(display, executable):
    """Shift+Insert and Ctrl+Shift+V paste the clipboard, the middle button the X selection;
    none of them reaches the board as a key; line ends go as the clipboard holds them and an
    empty text sends its zero byte alone."""
    program = started(display, executable, "paste")
    try:
        window = main_window(display, program)
        program.drain_line()
        set_selection(display, "clipboard", b"one\ntwo\rthree")
        display.key("shift+Insert")
        program.expect_sent(b"one\ntwo\rthree\x00", 10, "the clipboard by Shift+Insert")
        set_selection(display, "clipboard", b"")
        display.key("ctrl+shift+v")
        program.expect_sent(b"\x00", 10, "an empty clipboard's zero byte by Ctrl+Shift+V")
        set_selection(display, "primary", b"picked")
        geometry = display.run("xdotool", "getwindowgeometry", "--shell", window)
        place = dict(line.split("=") for line in geometry.split())
        display.run("xdotool", "mousemove", str(int(place["X"]) + 200),
                    str(int(place["Y"]) + 200), "click", "2")
        program.expect_sent(b"picked\x00", 10, "the X selection by the middle button")
        time.sleep(0.5)
        program.read_line()
        if program.received:
            raise Failure(f"the paste keys also sent {program.received!r}")
    finally:
        program.close()


def scenario_window_sizes_and_zoom(display, executable):
    """The cells follow the window: whole cells, 80 x 24 of them, the grid centred; after two
    window sizes and after Ctrl+Plus the cell size is measured (screenshots kept)."""
    program = started(display, executable, "zoom")
    try:
        window = main_window(display, program)
        program.send_to_program(ESC + b"[2J" + ESC + b"[1;1HTop left" + ESC + b"[24;73HBottom")
        sizes = []

        def measure(name, whole=True):
            time.sleep(0.8)
            surface = program.surface()
            display.screenshot(f"zoom-{name}")
            cell = (surface.cell_width, surface.cell_height)
            # Zoomed past the window, the grid is cut at the window's edge and scrolls.
            if whole and (surface.width, surface.height) != (80 * cell[0], 24 * cell[1]):
                raise Failure(f"{name}: a surface of {surface.width} x {surface.height} for "
                              f"80 x 24 cells of {cell}")
            if surface.cell_blank(1, 1) or (whole and surface.cell_blank(78, 24)):
                raise Failure(f"{name}: the board's text is not drawn in the corners")
            sizes.append((name, cell, surface.screen_x, surface.screen_y))
            return cell

        maximised = measure("maximised")
        display.run("wmctrl", "-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz")
        cells = {}
        for width, height in ((640, 480), (900, 640)):
            display.run("xdotool", "windowsize", window, str(width), str(height))
            wait_until(lambda: f"Geometry: {width}x{height}" in
                       display.run("xdotool", "getwindowgeometry", window), 10,
                       f"the window to take {width} x {height}")
            cells[width] = measure(f"{width}x{height}")
            if cells[width][0] * 80 > width:
                raise Failure(f"cells of {cells[width]} do not fit 80 columns into {width}")
        if not cells[640][0] < cells[900][0] <= maximised[0]:
            raise Failure(f"the cells do not follow the window: {sizes}")
        display.activate(window)
        program.drain_line()
        display.key("ctrl+plus")
        zoomed = measure("ctrl-plus", whole=False)
        if zoomed[0] <= cells[900][0] or zoomed[1] <= cells[900][1]:
            raise Failure(f"Ctrl+Plus did not make the cells larger: {sizes}")
        display.key("ctrl+0")
        if measure("ctrl-0") != cells[900]:
            raise Failure(f"Ctrl+0 did not give the cells that fit back: {sizes}")
        time.sleep(0.3)
        program.read_line()
        if program.received:
            raise Failure(f"the zoom keys reached the board: {program.received!r}")
        print("     cell sizes: " + ", ".join(f"{name} {cell[0]}x{cell[1]}"
                                               for name, cell, _, _ in sizes))
    finally:
        program.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    scenarios = [scenario_directory_by_keyboard, scenario_calls_fail_say_why_and_hang_up,
                 scenario_escape_and_access_keys, scenario_paste_keys,
                 scenario_window_sizes_and_zoom]
    if os.environ.get("ZARN_E2E_ONLY"):
        scenarios = [s for s in scenarios if s.__name__ == os.environ["ZARN_E2E_ONLY"]]
    return run_scenarios([with_program(s, program) for s in scenarios], program,
                         os.path.abspath(args.artifacts), tools=("xclip",))


if __name__ == "__main__":
    sys.exit(main())
