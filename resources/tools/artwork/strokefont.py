"""A geometric stroke font for the wordmark and the style-card titles.

Each glyph is a list of polylines on a grid whose capitals are 6 units high (y grows down)
plus its advance width. Curves are sampled arcs, so the same outlines serve the SVG logo
(as stroked paths) and the raster pictures (as stroked polygons).
"""

import math

CAP = 6.0


def arc(cx, cy, rx, ry, a0, a1, steps=None):
    if steps is None:
        steps = max(6, int(abs(a1 - a0) / 10))
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


def _glyphs():
    g = {}
    g["A"] = (4, [[(0, 6), (2, 0), (4, 6)], [(0.7, 4), (3.3, 4)]])
    g["B"] = (4, [[(0, 0), (0, 6)],
                  [(0, 0), (2.4, 0)] + arc(2.4, 1.5, 1.4, 1.5, -90, 90) + [(0, 3)],
                  [(0, 3), (2.5, 3)] + arc(2.5, 4.5, 1.5, 1.5, -90, 90) + [(0, 6)]])
    g["C"] = (4, [arc(2.2, 3, 2.2, 3, 40, 320)])
    g["D"] = (4, [[(0, 0), (0, 6)], [(0, 0), (1.3, 0)] + arc(1.3, 3, 2.7, 3, -90, 90) + [(0, 6)]])
    g["E"] = (3.6, [[(3.6, 0), (0, 0), (0, 6), (3.6, 6)], [(0, 3), (3, 3)]])
    g["F"] = (3.6, [[(3.6, 0), (0, 0), (0, 6)], [(0, 3), (3, 3)]])
    g["G"] = (4.4, [arc(2.2, 3, 2.2, 3, -45, -360) + [(2.4, 3)]])
    g["H"] = (4, [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]])
    g["I"] = (0, [[(0, 0), (0, 6)]])
    g["J"] = (3.5, [[(3.5, 0), (3.5, 4.3)] + arc(1.75, 4.3, 1.75, 1.7, 0, 180)])
    g["K"] = (4, [[(0, 0), (0, 6)], [(4, 0), (0, 3.6)], [(1.4, 2.4), (4, 6)]])
    g["L"] = (3.4, [[(0, 0), (0, 6), (3.4, 6)]])
    g["M"] = (5, [[(0, 6), (0, 0), (2.5, 4.2), (5, 0), (5, 6)]])
    g["N"] = (4, [[(0, 6), (0, 0), (4, 6), (4, 0)]])
    g["O"] = (4.6, [arc(2.3, 3, 2.3, 3, 0, 360, 48)])
    g["P"] = (4, [[(0, 6), (0, 0), (2.4, 0)] + arc(2.4, 1.6, 1.6, 1.6, -90, 90) + [(0, 3.2)]])
    g["Q"] = (4.6, [arc(2.3, 3, 2.3, 3, 0, 360, 48), [(2.9, 4.3), (4.7, 6.3)]])
    g["R"] = (4, [[(0, 6), (0, 0), (2.4, 0)] + arc(2.4, 1.6, 1.6, 1.6, -90, 90) + [(0, 3.2)],
                  [(2.2, 3.2), (4, 6)]])
    g["S"] = (4, arc(2, 1.5, 1.9, 1.5, -25, -270)[:-1] and
              [arc(2, 1.5, 1.9, 1.5, -25, -270) + arc(2, 4.5, 2, 1.5, -90, 155)[1:]])
    g["T"] = (4, [[(0, 0), (4, 0)], [(2, 0), (2, 6)]])
    g["U"] = (4, [[(0, 0), (0, 4)] + arc(2, 4, 2, 2, 180, 0) + [(4, 0)]])
    g["V"] = (4.2, [[(0, 0), (2.1, 6), (4.2, 0)]])
    g["W"] = (5.6, [[(0, 0), (1.4, 6), (2.8, 1.2), (4.2, 6), (5.6, 0)]])
    g["X"] = (4, [[(0, 0), (4, 6)], [(4, 0), (0, 6)]])
    g["Y"] = (4.2, [[(0, 0), (2.1, 3), (4.2, 0)], [(2.1, 3), (2.1, 6)]])
    g["Z"] = (4, [[(0, 0), (4, 0), (0, 6), (4, 6)]])
    g["0"] = (4, [arc(2, 3, 2, 3, 0, 360, 48)])
    g["1"] = (2, [[(0, 1.2), (2, 0), (2, 6)]])
    g["2"] = (4, [arc(2, 1.9, 1.9, 1.9, 190, 390) + [(0, 6), (4, 6)]])
    g["3"] = (4, [arc(2, 1.5, 1.7, 1.5, -160, 90), arc(2, 4.5, 2, 1.5, -90, 160)])
    g["4"] = (4, [[(3, 6), (3, 0), (0, 4.2), (4, 4.2)]])
    g["5"] = (4, [[(3.7, 0), (0.5, 0), (0.3, 2.8)] + arc(1.95, 4.1, 2, 1.9, -140, 150)])
    g["6"] = (4, [arc(2, 4, 2, 2, 0, 360, 40), [(0.1, 3.4), (0.8, 1.4), (2.8, 0)]])
    g["7"] = (4, [[(0, 0), (4, 0), (1.4, 6)]])
    g["8"] = (4, [arc(2, 1.5, 1.6, 1.5, 0, 360, 36), arc(2, 4.5, 2, 1.5, 0, 360, 40)])
    g["9"] = (4, [arc(2, 2, 2, 2, 0, 360, 40), [(3.9, 2.6), (3.2, 4.6), (1.2, 6)]])
    g["-"] = (3, [[(0, 3.2), (3, 3.2)]])
    g["&"] = (4.4, [[(4.4, 6), (0.6, 1.9)] + arc(1.8, 1.5, 1.3, 1.5, 180, 360)
                    + [(0.4, 4)] + arc(1.9, 4.5, 1.6, 1.5, 180, 90) + [(4.4, 3)]])
    g["."] = (0, [[(0, 6), (0, 6.01)]])
    g[" "] = (2.6, [])
    return g


GLYPHS = _glyphs()


def layout(text, size, x, y, weight=0.14, tracking=1.5):
    """Polylines of text with capitals `size` high, top-left at (x, y).

    Returns (polylines, stroke width, total width). weight is the stroke width in units of the
    cap height; tracking is the gap between letters in glyph units.
    """
    s = size / CAP
    stroke = weight * size
    lines = []
    pen = stroke / 2
    for ch in text.upper():
        advance, strokes = GLYPHS.get(ch, GLYPHS[" "])
        for line in strokes:
            lines.append([(x + pen + px * s, y + py * s) for (px, py) in line])
        pen += advance * s + tracking * s + (stroke if ch != " " else 0)
    width = pen - tracking * s - stroke / 2
    return lines, stroke, width


def text_width(text, size, weight=0.14, tracking=1.5):
    return layout(text, size, 0, 0, weight, tracking)[2]
