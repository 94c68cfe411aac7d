#!/usr/bin/env python3
"""Writes the eight style cards into resources/stylecards/.

Each card is 1600 x 600: a dark background tinted in the style's colours, a piano-roll grid
with a riff drawn the way the style plays (low hooks, chord stabs, a climbing arpeggio, an
even pulse...), the style's name in large letters and the product name. Deterministic.

Usage: python3 resources/tools/artwork/make_stylecards.py
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from common import STYLECARDS_DIR, STYLE_CARDS  # noqa: E402
import strokefont  # noqa: E402
from pngcanvas import Canvas, mix, rgb  # noqa: E402

WIDTH, HEIGHT = 1600, 600
STEPS, PITCHES = 32, 20
ROLL = (700, 70, 840, 460)
TITLE_SIZE, TITLE_WIDTH = 78, 560  # x, y, w, h of the riff grid


def bass_hooks():
    hook = [(0, 2, 3), (3, 2, 1), (4, 5, 2), (6, 0, 2)]
    return [(s + 8 * bar, p + (3 if bar == 2 else 0), l) for bar in range(4) for (s, p, l) in hook]


def guitar_and_hybrid():
    notes = []
    for bar, root in enumerate([4, 2, 7, 5]):
        for s in (0, 3, 6):
            for p in (root, root + 4, root + 7):
                notes.append((bar * 8 + s, p, 2 if s < 6 else 2))
    return notes


def hook_riffs():
    phrase = [(0, 8, 1), (1, 10, 1), (2, 12, 2), (4, 10, 1), (5, 8, 1), (6, 7, 2)]
    return [(s + 8 * bar, p + (2 if bar % 2 else 0), l) for bar in range(4) for (s, p, l) in phrase]


def hybrid():
    notes = [(s, 3 + (s // 8) % 2 * 2, 2) for s in range(0, 32, 4)]
    notes += [(s, 11 + [0, 2, 4, 7, 4, 2, 0, -1][(s // 2) % 8], 1) for s in range(1, 32, 2)]
    return notes


def lead_arps():
    shape = [0, 3, 7, 10, 12, 10, 7, 3]
    return [(s, 4 + shape[s % 8] + (2 if (s // 8) % 2 else 0) - (s // 16) * 1, 1) for s in range(32)]


def neon_drive():
    notes = [(s, 2 + (5 if (s // 8) == 2 else 0), 1) for s in range(32)]
    notes += [(s, 14 + [0, 3, 5, 3][(s // 4) % 4], 3) for s in range(0, 32, 4)]
    return notes


def pulse():
    return [(s, 9 + (1 if s % 8 == 6 else 0), 1) for s in range(0, 32, 2)] + [(0, 2, 16), (16, 4, 16)]


def rubycon_loop():
    return [(s, int(round(9 + 7 * math.sin(2 * math.pi * s / 16))), 1) for s in range(32)]


STYLES = {
    "Bass Hooks": (bass_hooks, 0x0068ff, 0x59edfd),
    "Guitar and Hybrid": (guitar_and_hybrid, 0x2c8a5a, 0x84f5b3),
    "Hook Riffs": (hook_riffs, 0xb0407a, 0xff9ac1),
    "Hybrid": (hybrid, 0x6a4bb0, 0xc1a7ed),
    "Lead Arps": (lead_arps, 0x7a9a30, 0xd5f2a3),
    "Neon Drive": (neon_drive, 0xf00554, 0x92abff),
    "Pulse": (pulse, 0x04a1ff, 0x94cdfa),
    "Rubycon Loop": (rubycon_loop, 0xa0103a, 0xdf6574),
}


def wrap(text, size, width):
    """The words of text in lines no wider than width (a single long word stays whole)."""
    rows = []
    for word in text.split():
        if rows and strokefont.text_width(rows[-1] + " " + word, size) <= width:
            rows[-1] += " " + word
        else:
            rows.append(word)
    return rows


def card(title):
    riff, deep, bright = STYLES[title]
    deep, bright = rgb(deep), rgb(bright)
    base = rgb(0x1c1d25)
    c = Canvas(WIDTH, HEIGHT, base)

    # Background: the editor's dark blue-grey, tinted towards the style's colour on the right.
    left, right = mix(base, deep, 0.08), mix(base, deep, 0.42)
    row = bytes(b for x in range(WIDTH) for b in mix(left, right, (x / (WIDTH - 1)) ** 1.6))
    for y in range(HEIGHT):
        c.rows[y][:] = row
    c.fill_circle(WIDTH - 260, 120, 420, deep, 0.10)
    c.fill_circle(WIDTH - 520, HEIGHT + 80, 360, bright, 0.05)

    # The riff grid: rows of the piano roll and beat lines.
    x0, y0, w, h = ROLL
    cw, ch = w / STEPS, h / PITCHES
    for p in range(PITCHES):
        if p % 12 in (1, 3, 6, 8, 10):
            c.fill_rect(x0, y0 + (PITCHES - 1 - p) * ch, w, ch, (0, 0, 0), 0.12)
    for s in range(STEPS + 1):
        c.fill_rect(x0 + s * cw - 0.5, y0, 1.0 if s % 4 else 2.0, h, bright, 0.10 if s % 4 else 0.22)
    for p in range(PITCHES + 1):
        c.fill_rect(x0, y0 + p * ch - 0.5, w, 1.0, bright, 0.07)

    # The notes, with a soft glow below each.
    for (s, p, length) in riff():
        p = max(0, min(PITCHES - 1, p))
        nx, ny = x0 + s * cw + 2, y0 + (PITCHES - 1 - p) * ch + 2
        nw, nh = max(4.0, min(STEPS - s, length) * cw - 4), ch - 4
        c.fill_rounded_rect(nx - 4, ny - 4, nw + 8, nh + 8, 8, bright, 0.10)
        c.fill_rounded_rect(nx, ny, nw, nh, 4, bright)
        c.fill_rounded_rect(nx + 2, ny + 2, nw - 4, max(2.0, nh * 0.3), 2, (255, 255, 255), 0.25)

    # The style's name and the product name.
    rows = wrap(title.upper(), TITLE_SIZE, TITLE_WIDTH)
    for k, text in enumerate(rows):
        top = HEIGHT - 110 - TITLE_SIZE - (len(rows) - 1 - k) * TITLE_SIZE * 1.45
        lines, stroke, _ = strokefont.layout(text, TITLE_SIZE, 70, top)
        for line in lines:
            c.stroke_polyline(line, stroke, rgb(0xeeeeee))
    c.fill_rounded_rect(72, HEIGHT - 92, 120, 8, 4, bright)
    brand, bstroke, _ = strokefont.layout("OSTREL 4", 28, 72, 70, weight=0.16)
    for line in brand:
        c.stroke_polyline(line, bstroke, rgb(0xc2c5d4))
    style_label, lstroke, _ = strokefont.layout("STYLE", 20, 72, 122, weight=0.16, tracking=2.5)
    for line in style_label:
        c.stroke_polyline(line, lstroke, bright)
    return c.png_bytes()


def write_all(out_dir=STYLECARDS_DIR):
    os.makedirs(out_dir, exist_ok=True)
    for file_name, title in STYLE_CARDS:
        with open(os.path.join(out_dir, file_name), "wb") as f:
            f.write(card(title))
    print("wrote %d style cards to %s" % (len(STYLE_CARDS), out_dir))


if __name__ == "__main__":
    write_all()
