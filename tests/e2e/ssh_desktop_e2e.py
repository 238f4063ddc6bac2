#!/usr/bin/env python3
"""Calling an SSH board from the phone directory, end to end: the real zarncomm under Xvfb with
COM1 on the built-in modem, and Debian's sshd on 127.0.0.1 (a free port, a host key and a
configuration of the test's own) in front of a small board script.

The board is added in the entry editor with its number from machine.ini's [numbers] and a
password; called, its unknown host key is asked about in the program's dialog (the fingerprint
checked against ssh-keygen's) and accepted and remembered; the log-on uses the stored password
(of a password user the test makes); a command typed in the terminal runs on the board; the
board's goodbye ends the call with NO CARRIER. Exit 77 means Xvfb or sshd is not installed, or
the test does not run as root (sshd hands out PTYs, and checks passwords, only as root).
"""

import argparse
import os
import pwd
import secrets
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_e2e import (DEFAULT_SETTINGS, MAIN_TITLE, PANEL_TITLE, close_intro, Failure,  # noqa: E402
                         Program, quit_through_menu, run_scenarios, wait_until, with_program)
from dialer_e2e import (DIRECTORY_TITLE, EDITOR_TITLE, CALLING_TITLE, control_text, dump,  # noqa: E402
                        manual_dial, open_directory, type_text)

SSHD = "/usr/sbin/sshd"
HOST_KEY_TITLE = "Unknown Host Key"
LOG_ON_TITLE = "Log On"
PASSWORD_USER = "zarnpass"
PASSWORD_FILE = "/var/lib/zarncomm-tests/zarnpass-password"  # shared with tests/modem
BOARD = """printf 'Welcome %s\\r\\n' "$(id -un)"
while read -r line; do
  case "$line" in
    bye) printf 'Goodbye\\r\\n'; exit 0 ;;
    *) sh -c "$line" ;;
  esac
done
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def password_user():
    """(name, password) of the test's password user, made as root. The password is kept where
    only root reads it, the same for every test process."""
    os.makedirs(os.path.dirname(PASSWORD_FILE), exist_ok=True)
    fresh = False
    try:
        fd = os.open(PASSWORD_FILE, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        alphabet = "abcdefghkmnpqrstuvwxyz23456789"
        with os.fdopen(fd, "w") as f:
            f.write("Zp" + "".join(secrets.choice(alphabet) for _ in range(10)))
        fresh = True
    except FileExistsError:
        pass
    password = wait_until(lambda: (lambda t: t if len(t) == 12 else None)(
        open(PASSWORD_FILE).read()), 5, "the password user's password")
    try:
        pwd.getpwnam(PASSWORD_USER)
    except KeyError:
        subprocess.run(["useradd", "-M", "-d", "/tmp", "-s", "/bin/sh", PASSWORD_USER],
                       check=True, capture_output=True)
        fresh = True
    if fresh:
        subprocess.run(["chpasswd"], input=f"{PASSWORD_USER}:{password}\n".encode(), check=True,
                       capture_output=True)
    return PASSWORD_USER, password


class SshBoard:
    def __init__(self, directory, artifacts):
        self.dir = directory
        if os.geteuid() == 0:
            os.makedirs("/run/sshd", exist_ok=True)
            os.chmod(directory, 0o755)
        for name in ("host_key", "client_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "zarntest",
                            "-f", os.path.join(directory, name)], check=True)
        shutil.copy(os.path.join(directory, "client_key.pub"),
                    os.path.join(directory, "authorized_keys"))
        with open(os.path.join(directory, "board.sh"), "w") as f:
            f.write(BOARD)
        self.log = os.path.join(artifacts, "ssh-sshd.log")
        if os.path.exists(self.log):
            os.remove(self.log)
        self.port = free_port()
        with open(os.path.join(directory, "sshd_config"), "w") as f:
            f.write(f"Port {self.port}\nListenAddress 127.0.0.1\n"
                    f"HostKey {directory}/host_key\nPidFile none\n"
                    f"AuthorizedKeysFile {directory}/authorized_keys\nStrictModes no\n"
                    "UsePAM no\nPermitRootLogin yes\nPasswordAuthentication yes\n"
                    "KbdInteractiveAuthentication no\n"
                    f"ForceCommand /bin/sh {directory}/board.sh\n"
                    "PrintMotd no\nPrintLastLog no\nLogLevel VERBOSE\n")
        self.process = subprocess.Popen([SSHD, "-D", "-f", os.path.join(directory, "sshd_config"),
                                         "-E", self.log])
        wait_until(lambda: os.path.exists(self.log) and
                   "Server listening" in open(self.log).read(), 10, "sshd to listen")

    def fingerprint(self):
        out = subprocess.run(["ssh-keygen", "-l", "-E", "sha256", "-f",
                              os.path.join(self.dir, "host_key.pub")],
                             capture_output=True, text=True, check=True).stdout
        return out.split()[1]

    def server_log(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()


def screen_text(program):
    return dump(program)[1]


def scenario_call_an_ssh_board(display, executable):
    board_dir = tempfile.mkdtemp(prefix="zssh")
    board = SshBoard(board_dir, display.artifacts)
    home = tempfile.mkdtemp(prefix="zhom")  # none of the developer's own keys
    program = None
    try:
        user, password = password_user()
        number = "SSHBBS"
        target = f"ssh://{user}@127.0.0.1:{board.port}"

        def prepare(directory):
            with open(os.path.join(directory, "machine.ini"), "a") as f:
                f.write(f"[numbers]\n{number}={target}\n")

        program = Program(display, executable, "ssh", settings=list(DEFAULT_SETTINGS),
                          com1="modem", extra_env={"SSH_AUTH_SOCK": "", "HOME": home},
                          prepare=prepare)
        close_intro(display, program, "ssh-intro")
        display.wait_window(PANEL_TITLE, 15, program)

        open_directory(display, program)
        display.key("Tab", "space")  # "Add BBS"
        editor = display.wait_window(EDITOR_TITLE, 10, program)
        display.activate(editor)
        type_text(display, "sshbbs")
        display.key("Tab")
        type_text(display, "SSH board")
        display.key("Tab")
        type_text(display, number)
        display.key("Tab")
        type_text(display, password)
        display.key("Tab", "space")  # "&Done"
        display.wait_gone(EDITOR_TITLE)
        directory = display.wait_window(DIRECTORY_TITLE, 10, program)
        display.activate(directory)
        display.key("shift+Tab", "Home", "space")
        display.key("Tab", "Tab", "Tab", "Tab", "space")  # "Ok - Call Selected"
        display.wait_window(CALLING_TITLE, 10, program)

        # The board's key is new: the dialog shows its fingerprint; Accept and Remember.
        question = display.wait_window(HOST_KEY_TITLE, 30, program)
        dialogs, _ = dump(program)
        shown = control_text(dialogs, HOST_KEY_TITLE, 1702)
        if shown != board.fingerprint():
            raise Failure(f"the host key dialog shows {shown!r}, not {board.fingerprint()!r}")
        host_line = control_text(dialogs, HOST_KEY_TITLE, 1700)
        if host_line != f"The host [127.0.0.1]:{board.port} is not known yet.":
            raise Failure(f"the host key dialog says {host_line!r}")
        display.screenshot("ssh-host-key")
        display.activate(question)
        display.key("shift+Tab", "space")  # from Refuse back to "Accept and Remember"
        display.wait_gone(HOST_KEY_TITLE, 10)

        display.wait_gone(CALLING_TITLE, 30)
        wait_until(lambda: f"Welcome {user}" in screen_text(program), 20,
                   "the board's welcome on the terminal", interval=0.5)
        known = os.path.join(program.directory, "known_hosts")
        if not os.path.exists(known) or stat.S_IMODE(os.stat(known).st_mode) != 0o600:
            raise Failure("the key was not remembered in an owner-only known_hosts")
        if f"[127.0.0.1]:{board.port} ssh-ed25519 " not in open(known).read():
            raise Failure(f"known_hosts holds {open(known).read()!r}")
        log = board.server_log()
        if f"Accepted password for {user}" not in log:
            raise Failure(f"the board's log shows no password log-on:\n{log}")
        display.screenshot("ssh-connected")

        # A command typed in the terminal runs on the board.
        window = display.wait_window(MAIN_TITLE, program=program)
        display.activate(window)
        type_text(display, "echo ran-$((6*7))")
        display.key("Return")
        wait_until(lambda: "ran-42" in screen_text(program), 15,
                   "the command's output on the terminal", interval=0.5)
        display.screenshot("ssh-command")

        # The board's goodbye hangs up: NO CARRIER.
        type_text(display, "bye")
        display.key("Return")
        wait_until(lambda: "NO CARRIER" in screen_text(program), 15,
                   "NO CARRIER after the board's goodbye", interval=0.5)
        display.screenshot("ssh-hung-up")
        if password in open(os.path.join(display.artifacts, "ssh-program.log"), "rb").read() \
                .decode("latin-1"):
            raise Failure("the password appears in the program's output")
        quit_through_menu(display, program)
    finally:
        if program is not None:
            program.close()
        board.stop()
        shutil.rmtree(board_dir, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)


def scenario_a_refused_password_ends_the_call_and_says_why(display, executable):
    """Manual Dial to the SSH board as its password user, the password typed wrong each time
    the log-on asks: the board refuses, and the call ends at once (no redial, no listening on)
    with the terminal saying why, as for any other refused call, and no message box."""
    board_dir = tempfile.mkdtemp(prefix="zssh")
    board = SshBoard(board_dir, display.artifacts)
    home = tempfile.mkdtemp(prefix="zhom")
    program = None
    try:
        user, _ = password_user()
        program = Program(display, executable, "ssh-refused", settings=list(DEFAULT_SETTINGS),
                          com1="modem", extra_env={"SSH_AUTH_SOCK": "", "HOME": home})
        close_intro(display, program, "ssh-refused-intro")
        display.wait_window(PANEL_TITLE, 15, program)
        manual_dial(display, program, f"ssh://{user}@127.0.0.1:{board.port}")
        question = display.wait_window(HOST_KEY_TITLE, 30, program)
        display.activate(question)
        display.key("shift+Tab", "space")  # "Accept and Remember"
        display.wait_gone(HOST_KEY_TITLE, 10)
        # Each question is a window of its own (the next one may stand as the last goes).
        answered = set()
        deadline = time.monotonic() + 90
        while display.windows(CALLING_TITLE):
            for window in display.windows(LOG_ON_TITLE):
                if window in answered:
                    continue
                answered.add(window)
                display.activate(window)
                type_text(display, "not-the-password")
                display.key("Return")
            if len(answered) > 5 or time.monotonic() > deadline:
                raise Failure(f"the call goes on after {len(answered)} wrong passwords")
            time.sleep(0.3)
        asked = len(answered)
        ended = time.monotonic()
        expected = (f"No connection to MANUAL after 1 attempt: NO CARRIER (SSH: {user}@127.0.0.1 "
                    "refused the password)")

        def said():  # the line may wrap at column 80
            return "".join(expected.split()) in "".join(screen_text(program).split())
        wait_until(said, 10, "the terminal to say why the call ended", interval=0.3)
        display.screenshot("ssh-refused")
        if asked == 0:
            raise Failure("the log-on never asked for the password")
        if time.monotonic() - ended > 10:
            raise Failure("the reason came long after the calling panel closed")
        if "Call Refused" in program.messages():
            raise Failure(f"a message box said it too: {program.messages()!r}")
        if board.server_log().count("Failed password") < 1:
            raise Failure("the board saw no password tried")
        quit_through_menu(display, program)
    finally:
        if program is not None:
            program.close()
        board.stop()
        shutil.rmtree(board_dir, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    if not os.path.exists(SSHD) or shutil.which("ssh-keygen") is None:
        print("SKIPPED: Debian's openssh-server is not installed")
        return 77
    if os.geteuid() != 0:
        # sshd hands a session its PTY only as root (the terminal goes to the tty group).
        print("SKIPPED: sshd gives a PTY, and so the board's shell, only when run as root")
        return 77
    scenarios = [scenario_call_an_ssh_board,
                 scenario_a_refused_password_ends_the_call_and_says_why]
    return run_scenarios([with_program(s, args.program) for s in scenarios], args.program,
                         args.artifacts)


if __name__ == "__main__":
    sys.exit(main())
