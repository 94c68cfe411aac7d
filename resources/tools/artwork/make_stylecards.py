#!/usr/bin/env python3
"""Writes the eight style cards into resources/stylecards/.

Usage: python3 resources/tools/artwork/make_stylecards.py
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from common import STYLECARDS_DIR, STYLE_CARDS  # noqa: E402
import strokefont  # noqa: E402
from pngcanvas import Canvas, rgb  # noqa: E402


def card(title):
    c = Canvas(1600, 600, rgb(0x1c1d25))
    c.vertical_gradient(rgb(0x2f3241), rgb(0x1a1d24))
    lines, stroke, width = strokefont.layout(title, 96, 0, 0)
    x0 = (1600 - width) / 2
    for line in lines:
        c.stroke_polyline([(x + x0, y + 252) for (x, y) in line], stroke, rgb(0xeeeeee))
    return c.png_bytes()


def write_all(out_dir=STYLECARDS_DIR):
    os.makedirs(out_dir, exist_ok=True)
    for file_name, title in STYLE_CARDS:
        with open(os.path.join(out_dir, file_name), "wb") as f:
            f.write(card(title))
    print("wrote %d style cards to %s" % (len(STYLE_CARDS), out_dir))


if __name__ == "__main__":
    write_all()
