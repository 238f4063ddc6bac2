#!/usr/bin/env python3
"""What a user meets in the first minutes, end to end: the real zarncomm under Xvfb with openbox.
The start-up lines with the built-in modem in each terminal mode (the program's copies of the
init strings and the modem's echo and "OK" below them, none written over another), Shift+Tab in
each mode on a pty, and the terminal-mode button at the end of the menu bar worked from the
keyboard. Exit 77 means Xvfb is missing.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_e2e import (MAIN_TITLE, PANEL_TITLE, Failure, Program, close_intro,  # noqa: E402
                         quit_through_menu, run_scenarios, wait_until, with_program)
from transfer_e2e import dump  # noqa: E402

INIT = "ATH0M1&D0&C1"  # the second init string of the test settings; the first is empty


def started(display, executable, name, com1=None, prepare=None):
    program = Program(display, executable, name, com1=com1, prepare=prepare)
    close_intro(display, program, f"{name}-intro")
    display.wait_window(MAIN_TITLE, program=program)
    display.wait_window(PANEL_TITLE, 15, program)
    return program


def first_rows(program, count):
    rows, _ = dump(program)
    return [r.rstrip() for r in rows[:count]]


def scenario_startup_lines_in_both_modes(display, executable):
    """The built-in modem echoes the init strings and answers OK: in ANSI mode (a machine.ini
    the program writes itself) and in classic mode the lines stand whole, one below another."""
    expected = {
        # CR and LF are separate motions: the echo's CR CR LF is one new line.
        "ansi": ["", INIT, INIT, "OK"],
        # Every CR starts a new line.
        "classic": ["", INIT, "", INIT, "", "OK"],
    }
    for mode, rows in expected.items():
        def prepare(directory, mode=mode):
            path = os.path.join(directory, "machine.ini")
            if mode == "ansi":
                os.remove(path)  # written anew at start-up, with its defaults
            else:
                with open(path, "w") as f:
                    f.write("[ports]\nCOM1=modem\n[drives]\nC=/\n[terminal]\nmode=classic\n")
        program = started(display, executable, f"startup-{mode}", com1="modem", prepare=prepare)
        try:
            if mode == "ansi":
                with open(os.path.join(program.directory, "machine.ini")) as f:
                    if "mode=ansi" not in f.read():
                        raise Failure("the machine.ini written at start-up is not in ANSI mode")
            try:
                wait_until(lambda: first_rows(program, len(rows)) == rows, 15,
                           f"the start-up lines in {mode} mode", interval=0.3)
            except Failure:
                display.screenshot(f"startup-{mode}-lines")
                raise Failure(f"in {mode} mode the start-up lines read "
                              f"{first_rows(program, 8)!r}, not {rows!r}") from None
            quit_through_menu(display, program)
        finally:
            program.close()


def serial_ansi(directory):
    with open(os.path.join(directory, "machine.ini"), "a") as f:
        f.write("[terminal]\nserialmode=ansi\n")


def press(display, program, *keys):
    display.activate(display.wait_window(MAIN_TITLE, program=program))
    display.key(*keys)


def scenario_shift_tab_in_both_modes(display, executable):
    """Shift+Tab sends the back-tab ESC [ Z in ANSI mode, and Tab in classic mode as before."""
    for mode, prepare, expected in (("ansi", serial_ansi, b"\x1b[Z"), ("classic", None, b"\t")):
        program = started(display, executable, f"backtab-{mode}", prepare=prepare)
        try:
            program.drain_line()
            press(display, program, "shift+Tab")
            program.expect_sent(expected, 10, f"Shift+Tab in {mode} mode")
            press(display, program, "Tab")
            program.expect_sent(b"\t", 10, f"Tab in {mode} mode")
            if program.received:
                raise Failure(f"the keys sent {program.received!r} besides")
            quit_through_menu(display, program)
        finally:
            program.close()


def scenario_terminal_mode_from_the_keyboard(display, executable):
    """Alt+S opens the terminal-mode menu at the end of the menu bar; its items have access
    keys: C switches to classic mode (F1 becomes the PC code), and back with A."""
    program = started(display, executable, "mode-keys", prepare=serial_ansi)
    try:
        program.drain_line()
        press(display, program, "F1")
        program.expect_sent(b"\x1bOP", 10, "F1 in ANSI mode")
        for key, f1, mode in (("c", b"\x00;", "classic"), ("a", b"\x1bOP", "ANSI")):
            press(display, program, "alt+s")
            time.sleep(0.5)
            display.screenshot(f"mode-keys-menu-{key}")
            display.key(key)
            time.sleep(0.5)
            press(display, program, "F1")
            program.expect_sent(f1, 10, f"F1 after choosing {mode} mode with Alt+S, {key}")
        quit_through_menu(display, program)
    finally:
        program.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--only", help="run only the scenarios whose names contain this")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    scenarios = [scenario_startup_lines_in_both_modes, scenario_shift_tab_in_both_modes,
                 scenario_terminal_mode_from_the_keyboard]
    if args.only:
        scenarios = [s for s in scenarios if args.only in s.__name__]
    return run_scenarios([with_program(s, program) for s in scenarios], program,
                         os.path.abspath(args.artifacts))


if __name__ == "__main__":
    sys.exit(main())
