#!/usr/bin/env python3
"""Calling a board end to end: the real zarncomm under Xvfb with openbox, COM1 on a pty where
the test plays a Hayes modem.

The phone directory dialog and the entry editor are driven with the keyboard, the dialer's
commands are read from the pty and answered with the modem's result texts, and the dialogs'
contents and the terminal's text are read through the desktop's debug dump
(ZARNCOMM_DEBUG_DIR). Screenshots are kept in the artifacts directory. Exit 77 means Xvfb is
not installed.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the shared helpers in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_e2e import (DEFAULT_SETTINGS, MAIN_TITLE, PANEL_TITLE, close_intro, Display,
                         Failure, Program, quit_through_menu, run_scenarios, wait_until,
                         with_program)  # noqa: E402

DIRECTORY_TITLE = "Phone Directory"
EDITOR_TITLE = "Phone Number Edit"
MANUAL_TITLE = "Manual Dial"
CALLING_TITLE = "Calling BBS"

# The modem's waits before it listens: 3 s after the wake-up, 3 s after the dial command; the
# dialer discards what arrived meanwhile, so the test answers a little after that.
ANSWER_DELAY = 3.6

RECORD_SIZE = 77
DIRECTORY_SIZE = 701 * RECORD_SIZE


def settings(baud="2400", locked="0", entries="0"):
    lines = list(DEFAULT_SETTINGS)
    lines[2], lines[3], lines[6] = baud, entries, locked
    return lines


def dump(program):
    """The program's dialogs and screen as it shows them now: (dialogs, screen text)."""
    request = os.path.join(program.debug, "dump-request")
    for name in ("dialogs.txt", "screen.txt"):
        path = os.path.join(program.debug, name)
        if os.path.exists(path):
            os.remove(path)
    open(request, "w").close()
    wait_until(lambda: not os.path.exists(request) and
               os.path.exists(os.path.join(program.debug, "dialogs.txt")), 10,
               "the program to dump its dialogs")
    with open(os.path.join(program.debug, "dialogs.txt"), encoding="utf-8") as f:
        dialogs = parse_dialogs(f.read())
    with open(os.path.join(program.debug, "screen.txt"), encoding="utf-8") as f:
        screen = f.read()
    return dialogs, screen


def parse_dialogs(text):
    """{caption: {control id: [(kind, text), ...]}} of the dialogs shown."""
    dialogs, current = {}, None
    for line in text.split("\n"):
        if not line:
            continue
        fields = line.split("\t")
        if fields[0] == "dialog":
            current = dialogs.setdefault(fields[1], {})
        elif current is not None and len(fields) >= 3:
            current.setdefault(int(fields[0]), []).append((fields[1], "\t".join(fields[2:])))
    return dialogs


def control_text(dialogs, caption, control):
    entries = dialogs.get(caption, {}).get(control, [])
    return entries[0][1] if entries else None


def wait_control_text(program, caption, control, expected, timeout, what):
    def shown():
        return control_text(dump(program)[0], caption, control) == expected
    wait_until(shown, timeout, what, interval=0.3)


def line_speed(program):
    return termios.tcgetattr(program.slave)[5]


def type_text(display, text):
    display.run("xdotool", "type", "--delay", "60", text)


def open_directory(display, program):
    window = display.wait_window(MAIN_TITLE, program=program)
    display.activate(window)
    display.key("alt+t")
    time.sleep(0.5)
    display.key("Home", "Return")
    directory = display.wait_window(DIRECTORY_TITLE, 10, program)
    display.activate(directory)
    return directory


def directory_line(number, name, description, phone):
    return f"{number:03d}: {name:<8.8}  {description:<30.30}  {phone:<20.20}"


def answer_after_dial(program, number, answer):
    """Waits for the wake-up and the dial command of one attempt, then answers as the modem."""
    woke = program.expect_sent(b" \r", 15, "the blank and carriage return that wake the modem")
    dialled = program.expect_sent(b"ATDT " + number + b"\r", 10,
                                  "the dial prefix, a blank and the number")
    if dialled - woke < 2.5:
        raise Failure("the dial command followed the wake-up without its 3-second wait")
    time.sleep(ANSWER_DELAY)
    program.send_to_program(answer)


def scenario_call_a_board(display, executable):
    """A board added through "Add BBS" and the editor, called: busy, redial, connect."""
    program = Program(display, executable, "call", settings=settings(baud="9600"))
    program.watch_line()
    try:
        close_intro(display, program, "call-intro")
        display.wait_window(PANEL_TITLE, 15, program)
        program.expect_sent(b"ATH0M1&D0&C1\r", 10, "init string 2")

        directory = open_directory(display, program)
        display.key("Tab", "space")  # the list has the focus; "Add BBS" is next
        editor = display.wait_window(EDITOR_TITLE, 10, program)
        display.activate(editor)
        type_text(display, "my bbs")
        display.key("Tab")
        type_text(display, "Test board")
        display.key("Tab")
        type_text(display, "555-1234")
        display.key("Tab")
        type_text(display, "secret")
        dialogs, _ = dump(program)
        if dialogs.get(EDITOR_TITLE, {}).get(1450) != [("masked", "******")]:
            raise Failure(f"the password is not masked in the editor: {dialogs.get(EDITOR_TITLE)}")
        display.screenshot("call-entry-editor")
        display.key("Tab", "space")  # "&Done"
        display.wait_gone(EDITOR_TITLE)

        expected_line = directory_line(1, "MY BBS", "Test board", "555-1234")
        dialogs, _ = dump(program)
        lines = [text for kind, text in dialogs.get(DIRECTORY_TITLE, {}).get(1200, [])
                 if kind == "line"]
        if lines != [expected_line]:
            raise Failure(f"the directory lists {lines!r}, not [{expected_line!r}]")

        display.activate(directory)
        display.screenshot("call-directory-before-select")
        display.key("shift+Tab", "Home", "space")  # back to the list, its first line selected
        dialogs, _ = dump(program)
        if ("selected", "0") not in dialogs.get(DIRECTORY_TITLE, {}).get(1200, []):
            raise Failure("the directory's first line could not be selected")
        display.screenshot("call-directory")
        program.drain_line()
        display.key("Tab", "Tab", "Tab", "Tab", "space")  # "Ok - Call Selected"

        display.wait_window(CALLING_TITLE, 10, program)
        display.wait_gone(DIRECTORY_TITLE)
        dialogs, _ = dump(program)
        shown = {item: control_text(dialogs, CALLING_TITLE, item) for item in (106, 107, 108)}
        if shown != {106: "MY BBS Test board", 107: "555-1234", 108: "1 of 10"}:
            raise Failure(f"the calling panel shows {shown}")
        display.screenshot("call-calling-panel")
        if line_speed(program) != termios.B9600:
            raise Failure("the line does not run at the configured 9600 while dialling")

        answer_after_dial(program, b"555-1234", b"BUSY")
        wait_control_text(program, CALLING_TITLE, 108, "2 of 10", 8,
                          "the attempt count to rise after BUSY")
        answer_after_dial(program, b"555-1234", b"CONNECT 2400\r")
        display.wait_gone(CALLING_TITLE, 10)

        _, screen = dump(program)
        if "Connect.. Opening Comm Port to 2400" not in screen:
            raise Failure(f"the terminal does not report the connect speed:\n{screen}")
        if line_speed(program) != termios.B2400:
            raise Failure("the line was not set to the connect speed 2400")
        display.screenshot("call-connected")

        # Quit during the call asks first; Yes hangs up (escape and ATH0) and quits.
        window = display.wait_window(MAIN_TITLE, program=program)
        display.activate(window)
        display.key("alt+m")
        time.sleep(0.5)
        display.key("Home", "Return")
        wait_until(lambda: "A call is up. Hang up and quit?" in program.messages(), 10,
                   "the question before quitting during a call")
        display.key("alt+y")
        program.expect_sent(b"+++", 10, "the modem's escape")
        program.expect_sent(b"ATH0\r", 10, "the hang-up command")
        close_intro(display, program, "call-closing-intro")
        if program.wait_exit(20) != 0:
            raise Failure("the program did not end cleanly after the quit")
        check_directory_file(program)
    finally:
        program.close()


def check_directory_file(program):
    """zarnphon.dat read by its 77-byte layout: record n at n * 77; name at 0 (8), description
    at 9 (30), phone at 40 (20), password at 61 (15), each a length byte and its characters."""
    with open(os.path.join(program.directory, "zarnphon.dat"), "rb") as f:
        data = f.read()
    if len(data) != DIRECTORY_SIZE:
        raise Failure(f"zarnphon.dat holds {len(data)} bytes, not {DIRECTORY_SIZE}")
    record = data[RECORD_SIZE:2 * RECORD_SIZE]

    def field(offset, capacity):
        length = record[offset]
        if length > capacity:
            raise Failure(f"the field at offset {offset} has the length {length}")
        return record[offset + 1:offset + 1 + length]

    found = (field(0, 8), field(9, 30), field(40, 20), field(61, 15))
    if found != (b"MY BBS", b"Test board", b"555-1234", b"secret"):
        raise Failure(f"record 1 of zarnphon.dat holds {found}")
    if any(data[:RECORD_SIZE]) or any(data[2 * RECORD_SIZE:]):
        raise Failure("zarnphon.dat holds bytes outside record 1")
    mode = os.stat(os.path.join(program.directory, "zarnphon.dat")).st_mode & 0o777
    if mode != 0o600:
        raise Failure(f"zarnphon.dat holds passwords but is open to others (mode {mode:o})")
    with open(program.settings_path, "rb") as f:
        lines = f.read().split(b"\r\n")
    if lines[3] != b"1":
        raise Failure(f"zarncomm.dat counts {lines[3]!r} directory entries, not 1")


def manual_dial(display, program, number):
    open_directory(display, program)
    display.key("Tab", "Tab", "Tab", "space")  # "Manual Dial"
    manual = display.wait_window(MANUAL_TITLE, 10, program)
    display.activate(manual)
    type_text(display, number)
    program.drain_line()
    display.key("Return")
    display.wait_window(CALLING_TITLE, 10, program)


def scenario_locked_speed_and_cancel(display, executable):
    """Manual Dial with the speed locked at 9600: CONNECT 2400 is reported and the line stays;
    then a second call cancelled during its dial wait hangs up with "ATH0" alone."""
    program = Program(display, executable, "locked",
                      settings=settings(baud="9600", locked="1"))
    program.watch_line()
    try:
        close_intro(display, program, "locked-intro")
        display.wait_window(PANEL_TITLE, 15, program)
        program.expect_sent(b"ATH0M1&D0&C1\r", 10, "init string 2")

        manual_dial(display, program, "555-9876")
        dialogs, _ = dump(program)
        if (control_text(dialogs, CALLING_TITLE, 106) or "").strip() != "MANUAL":
            raise Failure(f"the calling panel shows {dialogs.get(CALLING_TITLE)}")
        answer_after_dial(program, b"555-9876", b"CONNECT 2400\r")
        display.wait_gone(CALLING_TITLE, 10)
        _, screen = dump(program)
        if "Connect at 2400, but locked in at 9600" not in screen:
            raise Failure(f"the terminal does not report the locked speed:\n{screen}")
        if line_speed(program) != termios.B9600:
            raise Failure("the locked line speed changed")
        if not os.path.isdir(os.path.join(program.directory, "MANUAL")):
            raise Failure("the board directory MANUAL was not made")

        manual_dial(display, program, "555-1111")
        program.expect_sent(b"ATDT 555-1111\r", 15, "the second dial command")
        calling = display.wait_window(CALLING_TITLE, 10, program)
        display.activate(calling)
        display.key("space")  # Cancel has the focus
        display.wait_gone(CALLING_TITLE, 10)  # well inside the dial wait it cuts short
        program.expect_sent(b"ATH0", 12, "the hang-up command after Cancel")
        time.sleep(1.5)
        program.read_line()
        if program.received:
            raise Failure(f"after ATH0 the line carried {program.received!r}")
        display.screenshot("locked-cancelled")
        quit_through_menu(display, program)
    finally:
        program.close()


TELNET_SERVER = "/usr/sbin/telnetd"


class TelnetBoard:
    """A board behind Debian's telnet server on 127.0.0.1 (socat accepts, telnetd runs a
    script of the test as the board): it greets the caller and keeps the first key it gets."""

    BANNER = "Welcome to the loopback board"

    def __init__(self, workspace):
        self.received_path = os.path.join(workspace, "received")
        script = os.path.join(workspace, "board.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nstty raw -echo 2>/dev/null\n"
                    f"printf '{self.BANNER}\\r\\n'\n"
                    f"head -c 1 > '{self.received_path}'\nsleep 60\n")
        os.chmod(script, 0o755)
        self.server = None
        for _ in range(3):
            probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
            probe.close()
            self.server = subprocess.Popen(
                ["socat", f"TCP-LISTEN:{self.port},bind=127.0.0.1,reuseaddr,fork",
                 f"EXEC:{TELNET_SERVER} -h -E {script},nofork"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                wait_until(self.listening, 5, "the telnet board to listen")
                return
            except Failure:
                self.close()
        raise Failure("the telnet board could not listen on 127.0.0.1")

    def listening(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def received(self):
        if not os.path.exists(self.received_path):
            return b""
        with open(self.received_path, "rb") as f:
            return f.read()

    def close(self):
        if self.server is not None and self.server.poll() is None:
            os.killpg(self.server.pid, signal.SIGTERM)  # socat and the board it started
            try:
                self.server.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.server.pid, signal.SIGKILL)
                self.server.wait(5)


def scenario_first_start_calls_a_telnet_board(display, executable):
    """The README's run command in an empty directory: no serial port is needed, machine.ini
    is written with COM1 on the built-in modem, and Manual Dial reaches a board on 127.0.0.1."""
    repository = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    if not os.access(TELNET_SERVER, os.X_OK):
        raise Failure(f"{TELNET_SERVER} is missing (apt-get install inetutils-telnetd)")
    # 8.3 names, as the desktop test's own program directories have.
    directory = tempfile.mkdtemp(prefix="")
    debug = tempfile.mkdtemp(prefix="")
    workspace = tempfile.mkdtemp(prefix="")
    board = TelnetBoard(workspace)
    log = open(os.path.join(display.artifacts, "first-start-program.log"), "wb")
    env = dict(display.env, ZARNCOMM_DEBUG_DIR=debug)
    if executable == os.path.join(repository, "build", "zarncomm"):
        command = ["bash", os.path.join(repository, "scripts", "run")]
    else:  # a build elsewhere: the run command's last step, the program in this directory
        command = [executable, "--directory", directory]
    process = subprocess.Popen(command, cwd=directory, env=env, stdout=log,
                               stderr=subprocess.STDOUT, start_new_session=True)

    class Started:
        def save_backtrace(self):
            pass
    program = Started()
    program.process, program.debug, program.name = process, debug, "first-start"
    try:
        intro = display.wait_window("Welcome to ZarnCOMM", 120, program)
        display.activate(intro)
        display.key("Return")
        setup = display.wait_window("Setup", 20, program)
        with open(os.path.join(directory, "machine.ini")) as f:
            machine = f.read()
        if not any(line.split(";")[0].strip().replace(" ", "") == "COM1=modem"
                   for line in machine.splitlines()):
            raise Failure(f"the new machine.ini does not put COM1 on the modem:\n{machine}")
        display.activate(setup)
        display.key("Return")
        display.wait_window(PANEL_TITLE, 20, program)
        messages_path = os.path.join(debug, "messages.txt")
        if os.path.exists(messages_path):
            with open(messages_path, encoding="utf-8") as f:
                if "Error trying to initialize" in f.read():
                    raise Failure("the first start could not open COM1")

        number = f"127.0.0.1:{board.port}"
        open_directory(display, program)
        display.key("Tab", "Tab", "Tab", "space")  # "Manual Dial"
        manual = display.wait_window(MANUAL_TITLE, 10, program)
        display.activate(manual)
        type_text(display, number)
        display.key("Return")
        display.wait_window(CALLING_TITLE, 10, program)
        display.screenshot("first-start-calling")

        display.wait_gone(CALLING_TITLE, 40)

        def greeted():
            return TelnetBoard.BANNER in dump(program)[1]
        wait_until(greeted, 15, "the board's greeting on the terminal", interval=0.3)
        _, screen = dump(program)
        if "Connect.. Opening Comm Port to 2400" not in screen:
            raise Failure(f"the terminal does not report the connection:\n{screen}")
        display.screenshot("first-start-connected")

        window = display.wait_window(MAIN_TITLE, program=program)
        display.activate(window)
        display.key("z")
        wait_until(lambda: board.received() == b"z", 10,
                   "a key typed in the window to reach the board")
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)  # the run command's own process group
            process.wait(10)
        log.close()
        board.close()
        for path in (directory, debug, workspace):
            shutil.rmtree(path, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    scenarios = [scenario_call_a_board, scenario_locked_speed_and_cancel,
                 scenario_first_start_calls_a_telnet_board]
    if os.environ.get("ZARN_E2E_ONLY"):
        scenarios = [s for s in scenarios if s.__name__ == os.environ["ZARN_E2E_ONLY"]]
    return run_scenarios([with_program(s, program) for s in scenarios], program,
                         os.path.abspath(args.artifacts))

if __name__ == "__main__":
    sys.exit(main())
