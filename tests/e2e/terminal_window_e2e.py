#!/usr/bin/env python3
"""The terminal window as its users see it: the real zarncomm under Xvfb with openbox, COM1
on a pty, board output written into the pty.

- colours: a coloured board screen keeps every cell's colours through two resizes;
- line art: a row of full blocks and a row of double lines show no seam and no blend;
- caret: shown soon after start-up while the main window has the focus, still (neither
  drawn nor blinking) while another window has it;
- history and copy: the wheel brings back rows that scrolled off, a drag copies two rows to
  the clipboard, a key returns to the live screen and goes to the line;
- decorations: no close function on the main window while the program runs, no maximise
  for a fixed-size dialog;
- scaling: on a desktop scaled by one and a half the cells grow with it, still exact.

Screenshots and surface crops are kept in the artifacts directory. Exit 77 means Xvfb is not
installed.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

from desktop_e2e import (ESC, MAIN_TITLE, PANEL_TITLE, close_intro, Display, Failure,
                         Program, quit_through_menu, run_scenarios, wait_until,
                         with_program)  # noqa: E402

MWM_FUNC_CLOSE = 0x20


def sgr(*codes):
    return ESC + b"[" + b";".join(str(c).encode() for c in codes) + b"m"


def at(row, column):
    return ESC + b"[%d;%dH" % (row, column)


def palette_text(index, bold):
    """The text colour of ANSI colour index 1..7: half intensity, or full when bold."""
    level = 255 if bold else 128
    return tuple(level if index & bit else 0 for bit in (1, 2, 4))


def palette_back(index):
    """Backgrounds are full intensity; index 0 is black."""
    return tuple(255 if index & bit else 0 for bit in (1, 2, 4))


# The board screen: ten rows, each in its own text and background colour, then a row of full
# blocks and a row of double lines in one colour.
COLOUR_ROWS = [(row, 1 + (row * 3) % 7, (row * 5) % 8, row % 2 == 1) for row in range(1, 11)]
BLOCK_ROW, DOUBLE_ROW = 13, 15
BLOCK_COLOUR = (255, 255, 0)   # bold yellow
DOUBLE_COLOUR = (0, 128, 128)  # cyan


def board_screen():
    data = sgr(0) + ESC + b"[2J"
    for row, text, back, bold in COLOUR_ROWS:
        data += at(row, 1) + sgr(0, *([1] if bold else []), 30 + text, 40 + back)
        data += b"Row %02d " % row + b"\xdb\xdb" + b" " * 8 + b"\xfe\xb1" + b"  end"
    data += sgr(0) + at(BLOCK_ROW, 1) + sgr(1, 33) + b"\xdb" * 80
    data += sgr(0) + at(DOUBLE_ROW, 1) + sgr(36) + b"\xcd" * 80 + sgr(0)
    return data


def between(pixel, a, b):
    """Whether a pixel lies on the blend from colour a to colour b (anti-aliased text)."""
    for t in range(0, 256):
        blend = tuple(a[i] + (b[i] - a[i]) * t // 255 for i in range(3))
        if all(abs(blend[i] - pixel[i]) <= 2 for i in range(3)):
            return True
    return False


def check_colours(surface, columns_visible):
    problems = []
    for row, text, back, bold in COLOUR_ROWS:
        fg, bg = palette_text(text, bold), palette_back(back)
        block = surface.centre(8, row)        # the first full block
        blank = surface.centre(12, row)       # a blank cell written in the row's colours
        square = surface.centre(18, row)      # the small square
        if block != fg:
            problems.append(f"row {row}: block centre {block}, want {fg}")
        if blank != bg:
            problems.append(f"row {row}: blank centre {blank}, want {bg}")
        if square != fg:
            problems.append(f"row {row}: square centre {square}, want {fg}")
        # The text "Row nn" in the row's colours, anti-aliased between the two only.
        seen = set()
        for column in range(1, 7):
            seen |= set(surface.cell_colours(column, row))
        if not any(all(abs(p[i] - fg[i]) <= 40 for i in range(3)) for p in seen):
            problems.append(f"row {row}: no pixel of the text colour {fg} in its text")
        strays = [p for p in seen if not between(p, bg, fg)]
        if strays:
            problems.append(f"row {row}: text pixels outside {bg}..{fg}: {strays[:3]}")
        if columns_visible >= 25 and surface.centre(25, row) != (0, 0, 0):
            problems.append(f"row {row}: the cell after the text is not black")
    return problems


def crop(source, geometry, target):
    subprocess.run(["convert", source, "-crop", geometry, "+repage", target], check=True,
                   timeout=20)


CELL_SIZES = {}  # by scenario name, for the scaled desktop's comparison


def scenario_colours_and_line_art(display, executable, name="colours", extra_env=None):
    """Items: colours survive resizes; full blocks and double lines without seams; the main
    window offers no close function while running; a fixed-size dialog cannot be maximised."""
    program = Program(display, executable, name, extra_env=extra_env)
    try:
        close_intro(display, program, f"{name}-intro")
        window = display.wait_window(MAIN_TITLE, program=program)
        panel = display.wait_window(PANEL_TITLE, 15, program)

        hints = display.run("xprop", "-id", window, "_MOTIF_WM_HINTS")
        functions = int(hints.split("=")[1].split(",")[1], 16)
        if functions & MWM_FUNC_CLOSE:
            raise Failure(f"the main window offers the close function: {hints.strip()}")
        actions = display.run("xprop", "-id", panel, "_NET_WM_ALLOWED_ACTIONS")
        if "MAXIMIZE" in actions:
            raise Failure(f"the fixed-size panel can be maximised: {actions.strip()}")

        program.send_to_program(board_screen())
        wait_until(lambda: program.surface().centre(1, BLOCK_ROW) == BLOCK_COLOUR or None, 15,
                   "the board screen to be drawn", interval=0.3)
        surface = program.surface()
        CELL_SIZES[name] = (surface.cell_width, surface.cell_height)
        display.screenshot(f"{name}-board-before")
        shutil.copy(surface.path, os.path.join(display.artifacts, f"{name}-surface-before.png"))
        problems = check_colours(surface, surface.width // surface.cell_width)

        # Line art: the block row is all yellow, and the double-line row shows only its two
        # colours, with every pixel column of the row alike (a seam would break one).
        width, height = surface.cell_width, surface.cell_height
        shown = min(80, surface.width // width)  # a scaled desktop may show fewer columns
        block_top = (BLOCK_ROW - 1) * height
        strays = [(x, y, surface.pixel(x, y)) for y in range(block_top, block_top + height)
                  for x in range(0, shown * width) if surface.pixel(x, y) != BLOCK_COLOUR]
        if strays:
            problems.append(f"full-block row: {len(strays)} pixels not {BLOCK_COLOUR}, "
                            f"first {strays[0]}")
        double_top = (DOUBLE_ROW - 1) * height
        columns = set()
        for x in range(0, shown * width):
            column = tuple(surface.pixel(x, y) for y in range(double_top, double_top + height))
            columns.add(column)
            strays = set(column) - {DOUBLE_COLOUR, (0, 0, 0)}
            if strays:
                problems.append(f"double-line row: pixel column {x} holds {strays}")
                break
        if len(columns) != 1:
            problems.append(f"double-line row: {len(columns)} different pixel columns")
        elif sum(1 for p in next(iter(columns)) if p == DOUBLE_COLOUR) < 2:
            problems.append("double-line row: fewer than two lines of ink")
        crop(surface.path, f"{shown * width}x{3 * height}+0+{block_top}",
             os.path.join(display.artifacts, f"{name}-line-art-crop.png"))

        # Two resizes: out of the maximised state to 700 x 500, then 10 pixels wider.
        display.run("wmctrl", "-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz")
        for size, name in (((700, 500), "first"), ((710, 500), "second")):
            display.run("xdotool", "windowsize", window, str(size[0]), str(size[1]))

            def resized(expected=size):
                geometry = display.run("xdotool", "getwindowgeometry", window)
                return f"Geometry: {expected[0]}x{expected[1]}" in geometry

            wait_until(resized, 10, f"the window to take the {name} size")
            time.sleep(0.5)
            surface = program.surface()
            visible = surface.width // surface.cell_width
            problems += [f"after the {name} resize: {p}" for p in check_colours(surface, visible)]
        display.screenshot(f"{name}-board-after")
        shutil.copy(surface.path, os.path.join(display.artifacts, f"{name}-surface-after.png"))
        if problems:
            raise Failure("; ".join(problems[:8]))

        display.run("wmctrl", "-i", "-r", window, "-b", "add,maximized_vert,maximized_horz")
        quit_through_menu(display, program)
    finally:
        program.close()


def scenario_scaled_desktop(display, executable):
    """The same board on a desktop that scales its fonts by one and a half (Qt's font
    resolution of 144 dots per inch): the cells are sized to the window, not to the font
    resolution, so they come out as on the plain desktop, and still without a seam, blend or
    lost colour."""
    scenario_colours_and_line_art(display, executable, "scaled", {"QT_FONT_DPI": "144"})
    plain, scaled = CELL_SIZES.get("colours"), CELL_SIZES["scaled"]
    if plain is None:
        raise Failure("the unscaled cell size was not measured")
    if any(abs(a - b) > 1 for a, b in zip(plain, scaled)):
        raise Failure(f"cells of {scaled} on the scaled desktop, {plain} on the plain one, "
                      "in the same window")


def caret_crop(display, surface, name):
    """The caret's cell as the screen shows it (a real screenshot, not the surface dump)."""
    shot = display.screenshot(name)
    x = surface.screen_x + surface.caret_x
    y = surface.screen_y + surface.caret_y
    target = os.path.join(display.artifacts, f"{display.shots:02d}-{name}-caret.ppm")
    crop(shot, f"{surface.cell_width}x{surface.cell_height}+{x}+{y}", target)
    with open(target, "rb") as f:
        data = f.read()
    return data.split(maxsplit=4)[4]


def caret_lit(pixels):
    """The caret is a white bar over the black cell."""
    return any(pixels[i:i + 3] == b"\xff\xff\xff" for i in range(0, len(pixels), 3))


def scenario_caret(display, executable):
    """Item: the caret shows soon after the main window holds the focus at start-up, without a
    focus change or data from the line, and stands still (not drawn) while another window has the focus."""
    program = Program(display, executable, "caret")
    try:
        close_intro(display, program, "caret-intro")
        window = display.wait_window(MAIN_TITLE, program=program)
        panel = display.wait_window(PANEL_TITLE, 15, program)
        program.expect_sent(b"ATH0M1&D0&C1\r", 10, "init string 2")
        if display.run("xdotool", "getactivewindow", check=False).strip() != window:
            display.activate(window)
        focused_at = time.monotonic()
        surface = program.surface()
        seen = False
        # A bound for a loaded machine, far above the blink's 600 ms: the fault was a caret that
        # never came at all until the focus changed.
        while not seen and time.monotonic() - focused_at < 5.0:
            seen = caret_lit(caret_crop(display, surface, "caret-focused"))
        if not seen:
            raise Failure("no caret within 5 s of the main window holding the focus")

        display.activate(panel)
        time.sleep(0.5)
        surface = program.surface()
        if surface.caret_drawn:
            raise Failure("the caret is drawn while the panel has the focus")
        crops = []
        for _ in range(4):  # half a blink (300 ms) apart
            crops.append(caret_crop(display, surface, "caret-unfocused"))
            time.sleep(0.15)
        if any(c != crops[0] for c in crops) or caret_lit(crops[0]):
            raise Failure("the caret blinks or shows while another window has the focus")
        quit_through_menu(display, program)
    finally:
        program.close()


def clipboard(display, selection):
    return display.run("xclip", "-o", "-selection", selection, check=False)


def scenario_history_and_copy(display, executable):
    """Item: after 200 lines the wheel brings line 150 back; a drag over two rows copies their
    text; a key returns to the live screen and goes to the line."""
    program = Program(display, executable, "history")
    try:
        close_intro(display, program, "history-intro")
        window = display.wait_window(MAIN_TITLE, program=program)
        display.wait_window(PANEL_TITLE, 15, program)
        program.expect_sent(b"ATH0M1&D0&C1\r", 10, "init string 2")
        program.send_to_program(sgr(0) + ESC + b"[2J" +
                                b"".join(b"line %d\r\n" % n for n in range(1, 151)))
        # 24 rows: line 150 stands on row 23 above the cursor's blank row.
        wait_until(lambda: program.surface().row_pixels(23) != program.surface().row_pixels(24)
                   or None, 15, "line 150 to be drawn", interval=0.3)
        reference = program.surface().row_pixels(23)

        program.send_to_program(b"".join(b"line %d\r\n" % n for n in range(151, 201)))
        wait_until(lambda: program.surface().row_pixels(23) != reference or None, 15,
                   "the last lines to be drawn", interval=0.3)
        live = program.surface()
        display.screenshot("history-live")

        display.activate(window)
        centre_x = live.screen_x + 40 * live.cell_width
        centre_y = live.screen_y + 12 * live.cell_height
        # Ten notches, three rows each: rows 1 to 24 show lines 148 to 171.
        display.run("xdotool", "mousemove", str(centre_x), str(centre_y))
        for _ in range(10):
            display.run("xdotool", "click", "4")
        time.sleep(0.5)
        back = program.surface()
        display.screenshot("history-wheel-up")
        rows = [r for r in range(1, 25) if back.row_pixels(r) == reference]
        if rows != [3]:
            raise Failure(f"after the wheel, line 150 shows on rows {rows}, not row 3")

        # Drag from row 3 to row 4: "line 150" and "line 151".
        x1 = back.screen_x + back.cell_width // 2
        y1 = back.screen_y + 2 * back.cell_height + back.cell_height // 2
        x2 = back.screen_x + 20 * back.cell_width
        y2 = y1 + back.cell_height
        display.run("xdotool", "mousemove", str(x1), str(y1), "mousedown", "1")
        display.run("xdotool", "mousemove", str(x1 + 30), str(y1 + 5))
        display.run("xdotool", "mousemove", str(x2), str(y2), "mouseup", "1")
        expected = "line 150\nline 151"
        wait_until(lambda: clipboard(display, "primary") == expected or None, 5,
                   f"the selection to hold {expected!r} (it holds "
                   f"{clipboard(display, 'primary')!r})")
        if clipboard(display, "clipboard") != expected:
            raise Failure(f"the clipboard holds {clipboard(display, 'clipboard')!r}")
        selected = program.surface()
        display.screenshot("history-selection")
        if selected.centre(1, 3) == back.centre(1, 3) and selected.row_pixels(3) == reference:
            raise Failure("the selected row is not shown inverted")

        program.drain_line()
        display.key("a")
        program.expect_sent(b"a", 10, "the key a on the line")
        time.sleep(0.3)
        again = program.surface()
        display.screenshot("history-back-live")
        if [again.row_pixels(r) for r in range(1, 25)] != \
                [live.row_pixels(r) for r in range(1, 25)]:
            raise Failure("the key did not bring back the live screen")
        quit_through_menu(display, program)
    finally:
        program.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    scenarios = [scenario_colours_and_line_art, scenario_scaled_desktop, scenario_caret,
                 scenario_history_and_copy]
    return run_scenarios([with_program(s, program) for s in scenarios], program,
                         os.path.abspath(args.artifacts), tools=("xclip", "wmctrl"))

if __name__ == "__main__":
    sys.exit(main())
