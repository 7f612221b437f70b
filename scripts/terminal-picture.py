#!/usr/bin/python3
"""A picture of the program in a terminal, for the README.

Runs the program with --host terminal in a tmux pane of its own (own server, no user
configuration, 24-bit colour), lets the pendulums swing, takes what the pane shows with its
colours (capture-pane -e) and draws those cells into a PNG: characters in DejaVu Sans Mono,
block and sextant glyphs as filled parts of the cell, as terminals draw them.

Usage: scripts/terminal-picture.py [--size COLUMNSxROWS] PROGRAM OUTPUT.png [SECONDS]
       [program options...]
The pane is 80x30 unless --size says otherwise (80x24, the size most terminals open at).
Needs tmux, python3-pil and fonts-dejavu-core (scripts/install-deps.sh picture).
"""
import os
import re
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw, ImageFont

COLUMNS, ROWS = 80, 30
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_SIZE = 16
DEFAULT_INK = (229, 229, 229)
DEFAULT_PAPER = (0, 0, 0)
ANSI = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205),
        (0, 205, 205), (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0),
        (255, 255, 0), (92, 92, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def capture(program, seconds, options):
    """What the pane shows after `seconds`: one string per row, with SGR sequences."""
    socket = "pendulum-picture-%d" % os.getpid()
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "video.dat"), "w") as settings:
            settings.write(" 3             2.7 \r\n")
        command = ["env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER",
                   "COLORTERM=truecolor", os.path.abspath(program), "--host", "terminal"] + options
        tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
        subprocess.run(tmux + ["new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-c", folder,
                               " ".join(command)], check=True, env=dict(os.environ, TERM="xterm-256color"))
        try:
            time.sleep(seconds)
            shown = subprocess.run(tmux + ["capture-pane", "-p", "-e", "-N"], check=True,
                                   capture_output=True, text=True).stdout
        finally:
            subprocess.run(tmux + ["kill-server"], check=False)
    return shown.split("\n")[:ROWS]


def colour_of(parameters, at):
    """The colour a 38/48 sequence names from parameters[at] on, and where it ends."""
    if parameters[at] == 2:
        return tuple(parameters[at + 1:at + 4]), at + 4
    index = parameters[at + 1]
    if index < 16:
        return ANSI[index], at + 2
    if index < 232:
        index -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return (steps[index // 36], steps[index // 6 % 6], steps[index % 6]), at + 2
    grey = 8 + 10 * (index - 232)
    return (grey, grey, grey), at + 2


def cells_of(rows):
    """Each row as a list of (character, ink, paper)."""
    sequence = re.compile(r"\x1b\[([0-9;]*)m")
    grid = []
    ink, paper = DEFAULT_INK, DEFAULT_PAPER
    for row in rows:
        cells = []
        at = 0
        while at < len(row):
            found = sequence.match(row, at)
            if found:
                parameters = [int(p) if p else 0 for p in found.group(1).split(";")]
                i = 0
                while i < len(parameters):
                    p = parameters[i]
                    if p == 0:
                        ink, paper = DEFAULT_INK, DEFAULT_PAPER
                    elif p in (38, 48):
                        colour, i = colour_of(parameters, i + 1)
                        if p == 38:
                            ink = colour
                        else:
                            paper = colour
                        continue
                    elif p == 39:
                        ink = DEFAULT_INK
                    elif p == 49:
                        paper = DEFAULT_PAPER
                    elif 30 <= p <= 37 or 90 <= p <= 97:
                        ink = ANSI[p - 30 if p < 90 else p - 90 + 8]
                    elif 40 <= p <= 47 or 100 <= p <= 107:
                        paper = ANSI[p - 40 if p < 100 else p - 100 + 8]
                    i += 1
                at = found.end()
                continue
            cells.append((row[at], ink, paper))
            at += 1
        grid.append(cells[:COLUMNS])
    return grid


# The parts of a cell a block glyph fills, as (columns, rows, lit parts), parts counted
# left to right, top to bottom.
BLOCKS = {
    0x2580: (1, 2, {0}), 0x2584: (1, 2, {1}), 0x2588: (1, 1, {0}),
    0x258C: (2, 1, {0}), 0x2590: (2, 1, {1}),
    0x2596: (2, 2, {2}), 0x2597: (2, 2, {3}), 0x2598: (2, 2, {0}), 0x2599: (2, 2, {0, 2, 3}),
    0x259A: (2, 2, {0, 3}), 0x259B: (2, 2, {0, 1, 2}), 0x259C: (2, 2, {0, 1, 3}),
    0x259D: (2, 2, {1}), 0x259E: (2, 2, {1, 2}), 0x259F: (2, 2, {1, 2, 3}),
}
sextant = 0x1FB00
for bits in range(1, 63):
    if bits in (21, 42):  # the left and right halves have their own characters
        continue
    BLOCKS[sextant] = (2, 3, {part for part in range(6) if bits & (1 << part)})
    sextant += 1


def draw(grid, output):
    font = ImageFont.truetype(FONT, FONT_SIZE)
    ascent, descent = font.getmetrics()
    width = round(font.getlength("M"))
    height = ascent + descent
    margin = 12
    picture = Image.new("RGB", (COLUMNS * width + 2 * margin, ROWS * height + 2 * margin), DEFAULT_PAPER)
    pen = ImageDraw.Draw(picture)
    for y, cells in enumerate(grid):
        for x, (character, ink, paper) in enumerate(cells):
            left, top = margin + x * width, margin + y * height
            pen.rectangle([left, top, left + width - 1, top + height - 1], fill=paper)
            block = BLOCKS.get(ord(character))
            if block:
                columns, rows, lit = block
                for part in lit:
                    cx, cy = part % columns, part // columns
                    x0 = left + cx * width // columns
                    x1 = left + (cx + 1) * width // columns - 1
                    y0 = top + cy * height // rows
                    y1 = top + (cy + 1) * height // rows - 1
                    pen.rectangle([x0, y0, x1, y1], fill=ink)
            elif character != " ":
                pen.text((left, top), character, font=font, fill=ink)
    picture.save(output)


def main():
    global COLUMNS, ROWS
    if len(sys.argv) > 2 and sys.argv[1] == "--size":
        COLUMNS, ROWS = (int(n) for n in sys.argv[2].split("x"))
        del sys.argv[1:3]
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, output = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 4.0
    draw(cells_of(capture(program, seconds, sys.argv[4:])), output)


if __name__ == "__main__":
    main()
