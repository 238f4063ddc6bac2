#!/usr/bin/env python3
"""A first start as a desktop user makes it: the real zarncomm under Xvfb with openbox, started
in an empty home directory, as the desktop entry's Exec line starts it.

- own-directory: without a program directory of its own in the start directory, the program
  makes ~/.local/share/zarncomm with the sample batch files and a machine.ini whose drive C: is
  that directory, runs its first-run setup there, and quits cleanly; the home directory itself
  gets nothing.
- link: started with a telnet: link (as the desktop hands one to the registered handler), the
  program calls that board through the built-in modem at once: the board's greeting appears
  and a key typed in the window reaches the board.
- refused-link: a link with more than a target in it is refused with a message box, exit 2.

--program PATH runs a program (the build tree's: its samples are in the build tree's
share/zarncomm); --desktop-entry FILE runs the Exec line of an installed desktop entry, its
%u replaced by nothing or by the link. --no-surface-dump is for a program built without the
tests' surface-dump hook (an installed package): the board's greeting on the screen is then not
read, the key reaching the board is still checked. Exit 77 means Xvfb is not installed.
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the shared helpers in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_e2e import (MAIN_TITLE, PANEL_TITLE, SETUP_TITLE, Failure, close_intro,
                         quit_through_menu, run_scenarios, wait_until)  # noqa: E402
from dialer_e2e import CALLING_TITLE, TELNET_SERVER, TelnetBoard, dump  # noqa: E402


def exec_command(desktop_entry, link):
    """The Exec line of the entry's [Desktop Entry] group as a launcher runs it: %u becomes the
    link, or goes when there is none; %% is a percent sign."""
    group, line = None, None
    with open(desktop_entry, encoding="utf-8") as f:
        for raw in f:
            text = raw.strip()
            if text.startswith("["):
                group = text
            elif group == "[Desktop Entry]" and text.startswith("Exec="):
                line = text[len("Exec="):]
    if line is None:
        raise Failure(f"{desktop_entry} has no Exec line")
    command = []
    for word in shlex.split(line):
        if word in ("%u", "%U"):
            command += [link] if link else []
        elif word.startswith("%") and len(word) == 2 and word != "%%":
            continue  # the other field codes stand for nothing here
        else:
            command.append(word.replace("%%", "%"))
    return command


class FirstStart:
    """The program started in a fresh, empty home directory, from there."""

    def __init__(self, display, how, name, link=None):
        self.name = name
        self.dumps = how[2]
        # 8.3 names, as the other desktop tests' directories have.
        self.home = tempfile.mkdtemp(prefix="")
        self.debug = tempfile.mkdtemp(prefix="")
        if how[0] == "program":
            self.command = [how[1]] + ([link] if link else [])
        else:
            self.command = exec_command(how[1], link)
        env = dict(display.env, HOME=self.home, ZARNCOMM_DEBUG_DIR=self.debug)
        env.pop("XDG_DATA_HOME", None)
        self.directory = os.path.join(self.home, ".local", "share", "zarncomm")
        self.log = open(os.path.join(display.artifacts, f"{name}-program.log"), "wb")
        self.process = subprocess.Popen(self.command, cwd=self.home, env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)

    def save_backtrace(self):
        pass

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout} s") from None

    def check_directory(self):
        """The program directory as the first start leaves it before the setup's Done."""
        for sample in ("MOVEFILE.BAT", "UNZIP.BAT"):
            path = os.path.join(self.directory, sample)
            if not os.path.isfile(path):
                raise Failure(f"the program directory has no {sample}: "
                              f"{sorted(os.listdir(self.directory))}")
            with open(path, encoding="utf-8") as f:
                if not f.read().startswith("#!/bin/sh"):
                    raise Failure(f"{path} is not the sample batch file")
        with open(os.path.join(self.directory, "machine.ini")) as f:
            entries = [line.split(";")[0].replace(" ", "").strip() for line in f]
        for wanted in (f"C={self.directory}", "COM1=modem"):
            if wanted not in entries:
                raise Failure(f"machine.ini lacks {wanted}: {entries}")
        if os.stat(self.directory).st_mode & 0o077:
            raise Failure("the program directory can be read by others")
        self.check_home()

    def check_home(self):
        """The program's own files stay out of the home directory (a toolkit may keep its
        caches under hidden names there)."""
        strays = [name for name in os.listdir(self.home) if not name.startswith(".")]
        if strays:
            raise Failure(f"the home directory got {strays}")

    def finish_setup(self, display):
        setup = display.wait_window(SETUP_TITLE, 20, self)
        self.check_directory()
        display.activate(setup)
        display.key("Return")
        wait_until(lambda: os.path.exists(os.path.join(self.directory, "zarncomm.dat")), 10,
                   "the setup's Done to write zarncomm.dat in the program directory")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.debug, ignore_errors=True)


def scenario_own_directory(display, how):
    program = FirstStart(display, how, "own-directory")
    try:
        close_intro(display, program, "own-directory-intro")
        program.finish_setup(display)
        display.wait_window(PANEL_TITLE, 20, program)
        display.screenshot("own-directory-started")
        quit_through_menu(display, program)
        program.check_home()
    finally:
        program.close()


def scenario_link(display, how):
    if not os.access(TELNET_SERVER, os.X_OK):
        raise Failure(f"{TELNET_SERVER} is missing (apt-get install inetutils-telnetd)")
    workspace = tempfile.mkdtemp(prefix="")
    board = TelnetBoard(workspace)
    program = FirstStart(display, how, "link", link=f"telnet://127.0.0.1:{board.port}/")
    try:
        close_intro(display, program, "link-intro")
        program.finish_setup(display)
        display.wait_window(CALLING_TITLE, 20, program)
        display.screenshot("link-calling")
        display.wait_gone(CALLING_TITLE, 40)

        if program.dumps:
            def greeted():
                return TelnetBoard.BANNER in dump(program)[1]
            wait_until(greeted, 15, "the board's greeting on the terminal", interval=0.3)
        display.screenshot("link-connected")
        display.activate(display.wait_window(MAIN_TITLE, program=program))

        def typed():
            # The board keeps the first key that reaches it; one typed before its script reads
            # is typed again.
            display.key("z")
            return board.received() == b"z"
        wait_until(typed, 15, "a key typed in the window to reach the board", interval=1)
        quit_through_menu(display, program)
    finally:
        program.close()
        board.close()
        shutil.rmtree(workspace, ignore_errors=True)


def scenario_refused_link(display, how):
    """A link that would put more than a target on the modem's command line is refused with a
    message before anything is made."""
    program = FirstStart(display, how, "refused-link", link="telnet://bbs.example.org;H0")
    try:
        box = display.wait_window("ZarnCOMM", 30, program)
        display.screenshot("refused-link-message")
        display.activate(box)
        display.key("Return")
        code = program.wait_exit(15)
        if code != 2:
            raise Failure(f"the program ended with exit code {code} after refusing the link")
        if os.path.exists(program.directory):
            raise Failure("the program directory was made for a refused link")
    finally:
        program.close()


def main():
    parser = argparse.ArgumentParser()
    which = parser.add_mutually_exclusive_group(required=True)
    which.add_argument("--program")
    which.add_argument("--desktop-entry")
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--no-surface-dump", action="store_true")
    args = parser.parse_args()
    dumps = not args.no_surface_dump
    if args.program:
        how = ("program", os.path.abspath(args.program), dumps)
        executable = how[1]
    else:
        how = ("entry", os.path.abspath(args.desktop_entry), dumps)
        executable = shutil.which(exec_command(how[1], None)[0]) or exec_command(how[1], None)[0]

    def bound(scenario):
        def run(display):
            scenario(display, how)
        run.__name__ = scenario.__name__
        return run
    scenarios = [scenario_own_directory, scenario_link, scenario_refused_link]
    return run_scenarios([bound(s) for s in scenarios], executable,
                         os.path.abspath(args.artifacts), tools=("socat",))


if __name__ == "__main__":
    sys.exit(main())
