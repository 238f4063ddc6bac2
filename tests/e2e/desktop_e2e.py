#!/usr/bin/env python3
"""The desktop program end to end: the real zarncomm under Xvfb with openbox, COM1 on a pty.

Each scenario starts the program in a fresh temporary program directory, drives it with
xdotool, reads what it sends on the pty, writes board output into the pty, and checks the
window's pixels through the desktop's debug surface dump (ZARNCOMM_DEBUG_DIR). Screenshots of
the whole screen are kept in the artifacts directory. Exit 77 means Xvfb is not installed.
"""

import argparse
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import tty

DEFAULT_SETTINGS = ["COM1:", "$2F8", "2400", "0", "", "ATH0M1&D0&C1", "0", "", "ATDT"]
MAIN_TITLE = "ZarnCOMM v1.7"
INTRO_TITLE = "Welcome to ZarnCOMM"
PANEL_TITLE = "BBS Options/Utils"
SETUP_TITLE = "Setup"
ESC = b"\x1b"


class Failure(Exception):
    pass


def wait_until(predicate, timeout, what, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def settings_text(lines):
    return "".join(line + "\r\n" for line in lines).encode("ascii")


class Display:
    """Xvfb on a free display number, with openbox managing the windows."""

    def __init__(self, artifacts):
        self.artifacts = artifacts
        self.shots = 0
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                raise Failure("Xvfb did not report its display number")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise Failure("Xvfb ended before reporting its display number")
            number += chunk
        os.close(read_end)
        self.env = dict(os.environ)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.env.pop("WAYLAND_DISPLAY", None)
        self.wm = self.start_window_manager()
        # On a loaded machine openbox can take long to start, or end before it manages the
        # display: it is started again then, and given up on only after a minute.
        def managed():
            if self.wm.poll() is not None:
                self.wm = self.start_window_manager()
                return False
            return "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                           check=False)
        wait_until(managed, 60, "openbox to manage the display", interval=0.2)

    def start_window_manager(self):
        return subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def run(self, *args, check=True):
        done = subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                              timeout=20)
        if check and done.returncode != 0:
            raise Failure(f"{' '.join(args)} failed: {done.stderr.strip()}")
        return done.stdout

    def windows(self, title):
        pattern = "^" + title.replace("(", r"\(").replace(")", r"\)").replace(".", r"\.") + "$"
        out = self.run("xdotool", "search", "--onlyvisible", "--name", pattern, check=False)
        return [line for line in out.split() if line.strip()]

    def wait_window(self, title, timeout=20, program=None):
        def shown():
            if program is not None and program.process.poll() is not None:
                raise Failure(f'the program ended (exit code {program.process.returncode}) '
                              f'before showing "{title}"')
            return self.windows(title)

        try:
            return wait_until(shown, timeout, f'window "{title}"')[0]
        except Failure as failure:
            names = self.run("xdotool", "search", "--onlyvisible", "--name", ".",
                             "getwindowname", "%@", check=False).strip().splitlines()
            state = "running" if program is None or program.process.poll() is None else "ended"
            if program is not None and state == "running":
                program.save_backtrace()
            raise Failure(f"{failure} (program {state}; windows shown: {names})") from None

    def wait_gone(self, title, timeout=15):
        wait_until(lambda: not self.windows(title), timeout, f'window "{title}" to close')

    def activate(self, window):
        self.run("xdotool", "windowactivate", "--sync", window, check=False)
        wait_until(lambda: self.run("xdotool", "getactivewindow", check=False).strip() == window,
                   5, f"window {window} to become active")
        time.sleep(0.2)

    def key(self, *keys):
        self.run("xdotool", "key", "--delay", "80", *keys)

    def screenshot(self, name):
        self.shots += 1
        path = os.path.join(self.artifacts, f"{self.shots:02d}-{name}.png")
        self.run("import", "-window", "root", path, check=False)
        return path

    def close(self):
        for process in (self.wm, self.xvfb):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(5)


class Surface:
    """The terminal surface as the program drew it: RGB pixels and the cell size."""

    def __init__(self, ppm, facts, path):
        parts = ppm.split(maxsplit=4)
        if parts[0] != b"P6":
            raise Failure("surface dump is not a PPM image")
        self.width, self.height = int(parts[1]), int(parts[2])
        self.pixels = parts[4]
        self.path = path  # the PNG as kept in the artifacts
        # surface.txt: the cell size; where the surface stands on the screen; the caret's place
        # and whether it is drawn at that moment.
        facts = facts + [0] * (7 - len(facts))
        self.cell_width, self.cell_height = facts[0], facts[1]
        self.screen_x, self.screen_y = facts[2], facts[3]
        self.caret_x, self.caret_y, self.caret_drawn = facts[4], facts[5], facts[6] == 1

    def row_pixels(self, row):
        """The raw pixels of the 80 cells of a row (from 1)."""
        top = (row - 1) * self.cell_height
        width = 80 * self.cell_width
        return b"".join(self.pixels[((top + y) * self.width) * 3:
                                    ((top + y) * self.width + width) * 3]
                        for y in range(self.cell_height))

    def centre(self, column, row):
        return self.pixel((column - 1) * self.cell_width + self.cell_width // 2,
                          (row - 1) * self.cell_height + self.cell_height // 2)

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.pixels[at:at + 3])

    def cell_colours(self, column, row):
        """The colours in the cell at column and row (from 1), minus its 2-pixel left edge
        where the caret may stand."""
        left = (column - 1) * self.cell_width
        top = (row - 1) * self.cell_height
        seen = {}
        for y in range(top + 1, top + self.cell_height - 1):
            for x in range(left + 2, left + self.cell_width - 1):
                colour = self.pixel(x, y)
                seen[colour] = seen.get(colour, 0) + 1
        return seen

    def cell_mostly(self, column, row, colour):
        seen = self.cell_colours(column, row)
        return seen.get(colour, 0) * 10 >= sum(seen.values()) * 8

    def cell_blank(self, column, row):
        return set(self.cell_colours(column, row)) == {(0, 0, 0)}


class Program:
    """zarncomm in its own program directory, COM1 on a fresh pty."""

    def __init__(self, display, executable, name, settings=DEFAULT_SETTINGS, com1=None,
                 extra_env=None, prepare=None):
        """prepare(directory), when given, puts files into the program directory before the
        program starts."""
        self.display = display
        self.name = name
        # A valid 8.3 name of its own (eight random characters): a long one would appear to the
        # program under an alias that shifts as other tests' directories come and go beside it.
        self.directory = tempfile.mkdtemp(prefix="")
        self.debug = os.path.join(self.directory, "debug")
        os.mkdir(self.debug)
        self.master, self.slave = pty.openpty()
        tty.setraw(self.master)
        tty.setraw(self.slave)
        device = com1 if com1 is not None else os.ttyname(self.slave)
        with open(os.path.join(self.directory, "machine.ini"), "w") as f:
            f.write(f"[ports]\nCOM1={device}\nCOM2=\nCOM3=\nCOM4=\n[drives]\nC=/\n")
        if settings is not None:
            with open(self.settings_path, "wb") as f:
                f.write(settings_text(settings))
            os.utime(self.settings_path, (946684800, 946684800))  # 2000-01-01
        self.received = b""
        # When each byte of received arrived: (offset just past a chunk, its arrival time).
        self.arrivals = []
        self.watched = None  # chunks read by the background watcher, when one runs
        self.watcher = None
        self.closing = threading.Event()
        if prepare is not None:
            prepare(self.directory)
        self.log = open(os.path.join(display.artifacts, f"{name}-program.log"), "wb")
        env = dict(display.env, ZARNCOMM_DEBUG_DIR=self.debug, **(extra_env or {}))
        self.process = subprocess.Popen([executable], cwd=self.directory, env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT)

    @property
    def settings_path(self):
        return os.path.join(self.directory, "zarncomm.dat")

    def watch_line(self):
        """From now on a background thread reads the line and notes when each chunk arrived,
        so that expect_sent tells when bytes were sent even while the test was busy elsewhere
        (taking a screenshot, dumping a dialog). Only for scenarios where the test alone reads
        the pty: a peer that reads it too would lose bytes to the watcher."""
        self.watched = []
        lock = threading.Lock()
        self.watched_lock = lock

        def watch():
            while not self.closing.is_set():
                try:
                    if not select.select([self.master], [], [], 0.05)[0]:
                        continue
                    chunk = os.read(self.master, 4096)
                except (OSError, ValueError):
                    return
                if not chunk:
                    return
                with lock:
                    self.watched.append((time.monotonic(), chunk))

        self.watcher = threading.Thread(target=watch, daemon=True)
        self.watcher.start()

    def read_line(self):
        if self.watched is not None:
            with self.watched_lock:
                chunks, self.watched[:] = list(self.watched), []
            for arrived, chunk in chunks:
                self._take(chunk, arrived)
            return
        while select.select([self.master], [], [], 0)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                break
            if not chunk:
                break
            self._take(chunk, time.monotonic())

    def _take(self, chunk, arrived):
        self.received += chunk
        self.arrivals.append((len(self.received), arrived))

    def _consume(self, count):
        self.received = self.received[count:]
        self.arrivals = [(end - count, when) for end, when in self.arrivals if end > count]

    def expect_sent(self, expected, timeout, what):
        """Waits until the bytes the program sent contain expected; consumes up to its end.
        Returns when the last byte of expected arrived (as read; to the tenth of a second
        even when the test was busy, once watch_line runs)."""

        def arrived():
            self.read_line()
            return expected in self.received

        try:
            wait_until(arrived, timeout, what, interval=0.05)
        except Failure as failure:
            raise Failure(f"{failure}; the line carried {self.received!r}") from None
        end = self.received.index(expected) + len(expected)
        when = next(when for chunk_end, when in self.arrivals if chunk_end >= end)
        self._consume(end)
        return when

    def drain_line(self):
        time.sleep(0.3)
        self.read_line()
        self._consume(len(self.received))

    def send_to_program(self, data):
        os.write(self.master, data)

    def surface(self):
        request = os.path.join(self.debug, "dump-request")
        image = os.path.join(self.debug, "surface.png")
        if os.path.exists(image):
            os.remove(image)
        open(request, "w").close()
        wait_until(lambda: not os.path.exists(request) and os.path.exists(image), 10,
                   "the program to dump its terminal surface")
        kept = os.path.join(self.display.artifacts,
                            f"{self.name}-surface-{time.monotonic_ns()}.png")
        shutil.copy(image, kept)
        ppm = subprocess.run(["convert", image, "ppm:-"], capture_output=True, timeout=20,
                             check=True).stdout
        with open(os.path.join(self.debug, "surface.txt")) as f:
            facts = [int(v) for v in f.read().split()]
        return Surface(ppm, facts, kept)

    def messages(self):
        path = os.path.join(self.debug, "messages.txt")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8") as f:
            return f.read()

    def save_backtrace(self):
        """Where a program that does not get on is stuck, for the artifacts (needs gdb)."""
        if shutil.which("gdb") is None:
            return
        with open(os.path.join(self.display.artifacts, f"{self.name}-backtrace.txt"), "w") as f:
            subprocess.run(["gdb", "-p", str(self.process.pid), "-batch", "-ex",
                            "thread apply all bt"], stdout=f, stderr=subprocess.STDOUT,
                           timeout=30, check=False)

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout} s") from None

    def close(self):
        self.closing.set()
        if self.watcher is not None:
            self.watcher.join(1)  # before its descriptor closes and its number is reused
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self.log.close()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.directory, ignore_errors=True)


def close_intro(display, program, shot):
    intro = display.wait_window(INTRO_TITLE, 30, program)
    display.screenshot(shot)
    display.activate(intro)
    display.key("Return")
    display.wait_gone(INTRO_TITLE)


QUIT_QUESTION_TITLE = "Quit ZarnComm"


def quit_through_menu(display, program):
    """Modem Setup > Quit ZarnComm (with Yes to the question a call that is up brings), then
    the closing intro dialog."""
    window = display.wait_window(MAIN_TITLE)
    display.activate(window)
    display.key("alt+m")
    time.sleep(0.5)
    display.screenshot(f"{program.name}-modem-setup-menu")
    display.key("Home", "Return")
    asked = wait_until(lambda: display.windows(QUIT_QUESTION_TITLE) or
                       display.windows(INTRO_TITLE), 30, "the quit to go on")
    if display.windows(QUIT_QUESTION_TITLE):
        display.activate(asked[0])
        display.key("alt+y")
    close_intro(display, program, f"{program.name}-closing-intro")
    code = program.wait_exit(20)
    if code != 0:
        raise Failure(f"the program ended with exit code {code} after Quit")


def scenario_session(display, executable):
    """A configured program: intro, window, init strings, board output, keys, quit."""
    program = Program(display, executable, "session")
    try:
        close_intro(display, program, "session-intro")

        window = display.wait_window(MAIN_TITLE, program=program)
        state = display.run("xprop", "-id", window, "_NET_WM_STATE")
        if "_NET_WM_STATE_MAXIMIZED_VERT" not in state or \
                "_NET_WM_STATE_MAXIMIZED_HORZ" not in state:
            raise Failure(f"the main window is not maximised: {state.strip()}")

        # The defaults have an empty first init string: a bare carriage return, then the second.
        program.expect_sent(DEFAULT_SETTINGS[4].encode() + b"\r", 10, "init string 1")
        program.expect_sent(DEFAULT_SETTINGS[5].encode() + b"\r", 10, "init string 2")

        display.wait_window(PANEL_TITLE, 15, program)
        display.screenshot("session-started")

        # Board output: clear, red block at column 10 row 5, green text further down.
        program.send_to_program(ESC + b"[2J" + ESC + b"[5;10H" + ESC + b"[31m\xdb" +
                                ESC + b"[12;40H" + ESC + b"[32m\xdb\xdbHello")
        def drawn():
            surface = program.surface()
            return surface if surface.cell_mostly(41, 12, (0, 128, 0)) else None
        surface = wait_until(drawn, 15, "the board's text to appear on the terminal surface",
                             interval=0.3)
        display.screenshot("session-board-output")
        checks = {
            "red block at column 10, row 5": surface.cell_mostly(10, 5, (128, 0, 0)),
            "green block at column 40, row 12": surface.cell_mostly(40, 12, (0, 128, 0)),
            "blank cell at column 9, row 5": surface.cell_blank(9, 5),
            "blank cell at column 1, row 1 after the clear": surface.cell_blank(1, 1),
            "text after the blocks at column 42, row 12":
                not surface.cell_blank(42, 12) and not surface.cell_mostly(42, 12, (0, 128, 0)),
        }
        failed = [name for name, ok in checks.items() if not ok]
        if failed:
            raise Failure("terminal surface: " + "; ".join(failed))

        # Keys typed in the window reach the line as the board expects them.
        display.activate(window)
        program.drain_line()
        for key, expected in (("a", b"a"), ("F1", b"\x00\x3b"), ("Up", b"\x00\x48"),
                              ("Left", b"\x13")):
            display.key(key)
            program.expect_sent(expected, 10, f"the key {key} as {expected!r}")

        # The system Close does nothing while the program runs.
        display.activate(window)
        display.key("alt+F4")
        time.sleep(1)
        if program.process.poll() is not None or not display.windows(MAIN_TITLE):
            raise Failure("the system Close (Alt+F4) closed the main window")

        quit_through_menu(display, program)
        with open(program.settings_path, "rb") as f:
            written = f.read()
        if os.path.getmtime(program.settings_path) < time.time() - 600:
            raise Failure("zarncomm.dat was not rewritten at quit")
        if written != settings_text(DEFAULT_SETTINGS):
            raise Failure(f"zarncomm.dat after quit holds {written!r}")
    finally:
        program.close()


def scenario_first_run(display, executable):
    """No zarncomm.dat: the setup dialog comes first and its Done writes the nine lines."""
    program = Program(display, executable, "first-run", settings=None)
    try:
        close_intro(display, program, "first-run-intro")
        setup = display.wait_window(SETUP_TITLE, program=program)
        display.screenshot("first-run-setup")
        if os.path.exists(program.settings_path):
            raise Failure("zarncomm.dat exists before the setup dialog's Done")
        display.activate(setup)
        display.key("Return")
        wait_until(lambda: os.path.exists(program.settings_path), 10,
                   "the setup dialog's Done to write zarncomm.dat")
        time.sleep(0.3)
        with open(program.settings_path, "rb") as f:
            written = f.read()
        if written != settings_text(DEFAULT_SETTINGS):
            raise Failure(f"the setup dialog wrote {written!r}")
        program.expect_sent(b"ATH0M1&D0&C1\r", 10, "init string 2 after the first-run setup")
        display.wait_window(PANEL_TITLE, 15)
        quit_through_menu(display, program)
    finally:
        program.close()


def scenario_port_failure(display, executable):
    """A COM port that cannot be opened: the error box, then the program ends."""
    program = Program(display, executable, "port-failure", com1="/nonexistent/ttyZARN")
    try:
        close_intro(display, program, "port-failure-intro")
        wait_until(lambda: "Error trying to initialize COM1" in program.messages(), 15,
                   'the message "Error trying to initialize COM1"')
        time.sleep(0.5)
        display.screenshot("port-failure-message")
        display.key("Return")
        code = program.wait_exit(15)
        if code != 0:
            raise Failure(f"the program ended with exit code {code} after the port failure")
        if display.windows(MAIN_TITLE):
            raise Failure("the main window is still shown after the program ended")
    finally:
        program.close()


def scenario_port_failure_after_setup(display, executable):
    """First run with a port that cannot be opened: the setup dialog has shown the window, so
    after the error box the window stays as "(Inactive ...)" until the user closes it."""
    program = Program(display, executable, "inactive", settings=None,
                      com1="/nonexistent/ttyZARN")
    try:
        close_intro(display, program, "inactive-intro")
        setup = display.wait_window(SETUP_TITLE)
        display.activate(setup)
        display.key("Return")
        wait_until(lambda: "Error trying to initialize COM1" in program.messages(), 15,
                   'the message "Error trying to initialize COM1"')
        time.sleep(0.5)
        display.key("Return")
        inactive = display.wait_window(f"(Inactive {MAIN_TITLE})", 15)
        display.screenshot("inactive-window")
        if program.process.poll() is not None:
            raise Failure("the program ended without waiting for its inactive window to close")
        display.activate(inactive)
        display.key("alt+F4")
        code = program.wait_exit(15)
        if code != 0:
            raise Failure(f"the program ended with exit code {code} after the port failure")
    finally:
        program.close()


def scenario_run_time_error(display, executable):
    """A zarncomm.dat whose fourth line is no number: the run-time error box, then the program
    ends with the error's code and leaves no inactive window behind."""
    settings = list(DEFAULT_SETTINGS)
    settings[3] = "three"
    program = Program(display, executable, "run-time-error", settings=settings)
    try:
        close_intro(display, program, "run-time-error-intro")
        wait_until(lambda: "Run-time error 106" in program.messages(), 15,
                   'the box "Run-time error 106 ..."')
        time.sleep(0.5)
        display.screenshot("run-time-error-message")
        display.key("Return")
        code = program.wait_exit(15)
        if code != 106:
            raise Failure(f"the program ended with exit code {code} after the run-time error")
        if display.windows(f"(Inactive {MAIN_TITLE})"):
            raise Failure("an inactive window stayed after the run-time error")
    finally:
        program.close()


def run_scenarios(scenarios, program, artifacts, tools=(), executables=()):
    """Runs each scenario(display) on one Xvfb display, every one even after a failure, and
    answers the exit code: 77 when Xvfb is missing, 1 when a tool, a program or a scenario
    fails. `tools` are needed beside the desktop's own; `executables` beside the program."""
    if shutil.which("Xvfb") is None:
        print("SKIPPED: Xvfb is not installed (apt-get install xvfb); the desktop test needs it")
        return 77
    missing = [tool for tool in ("openbox", "xdotool", "import", "convert", "xprop") + tuple(tools)
               if shutil.which(tool) is None]
    if missing:
        print("FAILED: missing tools for the desktop test: " + ", ".join(missing))
        return 1
    for path in (program,) + tuple(executables):
        if not os.access(path, os.X_OK):
            print(f"FAILED: {path} is not built")
            return 1

    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(artifacts)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    passed, failed = 0, 0
    display = Display(artifacts)
    try:
        for scenario in scenarios:
            name = getattr(scenario, "__name__", "scenario")
            started = time.monotonic()
            try:
                scenario(display)
                passed += 1
                print(f"ok   {name} ({time.monotonic() - started:.1f} s)")
            except Exception as error:  # every scenario runs, each failure is reported
                failed += 1
                display.screenshot(f"{name}-failed")
                print(f"FAIL {name}: {error}")
                if not isinstance(error, Failure):
                    traceback.print_exc()
            sys.stdout.flush()
    finally:
        display.close()
    print(f"{passed} passed, {failed} failed")
    print(f"screenshots and logs: {artifacts}")
    return 0 if failed == 0 else 1


def with_program(scenario, program):
    """The scenario as run_scenarios calls it, with the program to start."""
    def run(display):
        scenario(display, program)
    run.__name__ = scenario.__name__
    return run


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    scenarios = [scenario_session, scenario_first_run, scenario_port_failure,
                 scenario_port_failure_after_setup, scenario_run_time_error]
    return run_scenarios([with_program(s, program) for s in scenarios], program,
                         os.path.abspath(args.artifacts))


if __name__ == "__main__":
    sys.exit(main())
