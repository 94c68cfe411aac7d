"""The SVG icons of the editor, one drawing per image name.

Design rules (they keep the icons consistent and let the editor recolour them):
- Icons sit on a 24 x 24 grid with a 2-unit margin, drawn with round 2-unit strokes and
  simple fills, so they stay legible from 16 to 48 pixels.
- Only foreground shapes are drawn: no background plates and no holes painted over in a
  background colour. The editor recolours some icons by filling their merged outline in one
  colour, which would turn any plate into a solid block.
- A state changes the colour, never the drawing: normal/inactive/off icons are GREY
  (0xff9398b7, the grey the editor swaps for a lane or text colour), active/on icons ACCENT
  (0xff94cdfa), hover/down/pressed/clicked icons WHITE (0xffeeeeee). Lane icons use the six
  lane colours.
"""

import math

import strokefont

GREY = "#9398b7"
ACCENT = "#94cdfa"
WHITE = "#eeeeee"
LIGHT = "#c9ccdb"
EDIT_GREY = "#c8ccdb"  # the edit-riff icon's colour, which its button replaces
DIM = "#787ea5"
BLACK = "#1c1d25"
YELLOW = "#f8f47c"
PINK = "#ff9ac1"
VOLUME = "#59edfd"
BEND = "#62d692"
BLUE_LEFT = "#0068ff"
BLUE_RIGHT = "#04a1ff"
LANES = ["#59edfd", "#84f5b3", "#d5f2a3", "#ff9ac1", "#c1a7ed", "#92abff"]


def n(v):
    """A number as SVG text: at most two decimals, no trailing zeros."""
    s = ("%.2f" % v).rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def pts(points):
    return " ".join("%s,%s" % (n(x), n(y)) for x, y in points)


class Icon:
    def __init__(self, width=24, height=24):
        self.width = width
        self.height = height
        self.parts = []
        self.defs = []

    # -- primitives ------------------------------------------------------------------------

    def _paint(self, colour, fill, width):
        if fill:
            return 'fill="%s"' % colour
        return ('fill="none" stroke="%s" stroke-width="%s" stroke-linecap="round" stroke-linejoin="round"'
                % (colour, n(width)))

    def path(self, d, colour, fill=False, width=2):
        self.parts.append('<path d="%s" %s/>' % (d, self._paint(colour, fill, width)))
        return self

    def line(self, points, colour, width=2, closed=False):
        d = "M" + " L".join("%s %s" % (n(x), n(y)) for x, y in points) + (" Z" if closed else "")
        return self.path(d, colour, False, width)

    def polygon(self, points, colour):
        self.parts.append('<polygon points="%s" fill="%s"/>' % (pts(points), colour))
        return self

    def circle(self, cx, cy, r, colour, fill=False, width=2):
        self.parts.append('<circle cx="%s" cy="%s" r="%s" %s/>' % (n(cx), n(cy), n(r), self._paint(colour, fill, width)))
        return self

    def rect(self, x, y, w, h, rx, colour, fill=False, width=2):
        self.parts.append('<rect x="%s" y="%s" width="%s" height="%s" rx="%s" %s/>'
                          % (n(x), n(y), n(w), n(h), n(rx), self._paint(colour, fill, width)))
        return self

    def raw(self, text):
        self.parts.append(text)
        return self

    def svg(self):
        defs = "<defs>%s</defs>" % "".join(self.defs) if self.defs else ""
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="0 0 %s %s">%s%s</svg>\n'
                % (n(self.width), n(self.height), n(self.width), n(self.height), defs, "".join(self.parts)))


def arc_path(cx, cy, r, a0, a1):
    """An SVG arc from angle a0 to a1 (degrees, clockwise on screen, 0 = right)."""
    x0, y0 = cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0))
    x1, y1 = cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1))
    large = 1 if abs(a1 - a0) > 180 else 0
    sweep = 1 if a1 > a0 else 0
    return "M%s %s A%s %s 0 %d %d %s %s" % (n(x0), n(y0), n(r), n(r), large, sweep, n(x1), n(y1))


def arrow_head(icon, tip, angle, size, colour, width=2):
    """Two strokes of an open arrow head whose tip is at `tip`, pointing along `angle`."""
    a = math.radians(angle)
    left = (tip[0] - size * math.cos(a - 0.7), tip[1] - size * math.sin(a - 0.7))
    right = (tip[0] - size * math.cos(a + 0.7), tip[1] - size * math.sin(a + 0.7))
    icon.line([left, tip, right], colour, width)


# -- drawings: each takes the icon and a colour ----------------------------------------------

def chevron(direction, width=2):
    def draw(i, c):
        p = {"down": [(6, 9), (12, 15), (18, 9)], "up": [(6, 15), (12, 9), (18, 15)],
             "left": [(15, 6), (9, 12), (15, 18)], "right": [(9, 6), (15, 12), (9, 18)]}[direction]
        i.line(p, c, width)
    return draw


def triangle(direction):
    def draw(i, c):
        p = {"down": [(6, 9), (18, 9), (12, 16)], "up": [(6, 15), (18, 15), (12, 8)],
             "left": [(15, 6), (15, 18), (8, 12)], "right": [(9, 6), (9, 18), (16, 12)]}[direction]
        i.path("M" + " L".join("%s %s" % (n(x), n(y)) for x, y in p) + " Z", c, fill=True)
    return draw


def die(pips=5, badge=None):
    """A die: rounded outline and its pips; badge "+" or "-" adds a small sign at the bottom right."""
    def draw(i, c):
        size = 18 if badge is None else 14
        x0 = y0 = 3
        i.rect(x0, y0, size, size, 3.5, c)
        q = size / 4
        spots = {1: [(2, 2)], 2: [(1, 1), (3, 3)], 3: [(1, 1), (2, 2), (3, 3)],
                 4: [(1, 1), (3, 1), (1, 3), (3, 3)], 5: [(1, 1), (3, 1), (2, 2), (1, 3), (3, 3)]}[pips]
        for (sx, sy) in spots:
            i.circle(x0 + sx * q, y0 + sy * q, 1.5 if badge is None else 1.3, c, fill=True)
        if badge is not None:
            i.line([(16, 19.5), (22.5, 19.5)], c)
            if badge == "+":
                i.line([(19.25, 16.25), (19.25, 22.75)], c)
    return draw


def octave_die(i, c):
    """Random octave: a small die beside an up-and-down arrow."""
    i.rect(2.5, 6, 12, 12, 2.5, c)
    for (x, y) in [(5.5, 9), (8.5, 12), (11.5, 15)]:
        i.circle(x, y, 1.2, c, fill=True)
    i.line([(19.5, 5), (19.5, 19)], c)
    arrow_head(i, (19.5, 4.5), 270, 3.2, c)
    arrow_head(i, (19.5, 19.5), 90, 3.2, c)


def cross(size=6, width=2):
    def draw(i, c):
        i.line([(12 - size, 12 - size), (12 + size, 12 + size)], c, width)
        i.line([(12 + size, 12 - size), (12 - size, 12 + size)], c, width)
    return draw


def cross_in_circle(i, c):
    i.circle(12, 12, 9, c)
    cross(3.5)(i, c)


def plus(i, c):
    i.line([(12, 5), (12, 19)], c)
    i.line([(5, 12), (19, 12)], c)


def minus(i, c):
    i.line([(5, 12), (19, 12)], c)


def plus_in_circle(i, c):
    i.circle(12, 12, 9, c)
    i.line([(12, 8), (12, 16)], c)
    i.line([(8, 12), (16, 12)], c)


def infinity(i, c, width=2):
    i.path("M12 12 C9.5 8.2 4 8.2 4 12 C4 15.8 9.5 15.8 12 12 C14.5 8.2 20 8.2 20 12 C20 15.8 14.5 15.8 12 12 Z",
           c, width=width)


def disintegration(i, c):
    i.rect(3, 7, 8, 10, 1.5, c, fill=True)
    for (x, y, s) in [(13, 7, 3), (13, 14, 3), (17.5, 10.5, 2.4), (20, 6.5, 1.8), (20.5, 15.5, 1.6)]:
        i.rect(x, y, s, s, 0.5, c, fill=True)


def sprout(i, c):
    i.line([(12, 21), (12, 10)], c)
    i.path("M12 13 C12 8 8.5 6 4.5 6 C4.5 10.5 7.5 13 12 13 Z", c)
    i.path("M12 10 C12 5.5 15 3 19.5 3 C19.5 7.5 16.5 10 12 10 Z", c)


def headphones(i, c):
    i.path("M4 17 V12.5 A8 8 0 0 1 20 12.5 V17", c)
    i.rect(3, 14, 4, 7, 1.5, c, fill=True)
    i.rect(17, 14, 4, 7, 1.5, c, fill=True)


def info(i, c):
    i.circle(12, 12, 9, c)
    i.line([(12, 11), (12, 16.5)], c)
    i.circle(12, 7.6, 1.3, c, fill=True)


def lock(closed=True):
    def draw(i, c):
        i.rect(5, 11, 14, 10, 2.5, c)
        if closed:
            i.path("M8 11 V8 A4 4 0 0 1 16 8 V11", c)
        else:
            i.path("M8 11 V7.5 A4 4 0 0 1 15.6 5.8", c)
        i.line([(12, 15), (12, 17)], c)
    return draw


def heart(filled):
    def draw(i, c):
        d = ("M12 20 C7 16.2 3.5 13.2 3.5 9.2 C3.5 6.5 5.6 4.5 8.1 4.5 C9.7 4.5 11.1 5.3 12 6.7 "
             "C12.9 5.3 14.3 4.5 15.9 4.5 C18.4 4.5 20.5 6.5 20.5 9.2 C20.5 13.2 17 16.2 12 20 Z")
        i.path(d, c, fill=filled)
    return draw


def book(i, c):
    i.path("M12 6.5 C10 5 7 4.5 3.5 5 V18.5 C7 18 10 18.5 12 20 C14 18.5 17 18 20.5 18.5 V5 C17 4.5 14 5 12 6.5 Z", c)
    i.line([(12, 6.5), (12, 20)], c)


def hamburger(i, c):
    for y in (6.5, 12, 17.5):
        i.line([(4, y), (20, y)], c)


def midi_socket(i, c):
    i.circle(12, 12, 9, c)
    for a in (180, 225, 270, 315, 360):
        r = math.radians(a)
        i.circle(12 + 5 * math.cos(r), 12 + 5 * math.sin(r), 1.3, c, fill=True)
    i.line([(10.5, 19.5), (13.5, 19.5)], c)


def toggle_switch(on):
    def draw(i, c):
        i.rect(2.5, 7, 19, 10, 5, c)
        i.circle(16.5 if on else 7.5, 12, 2.8, c, fill=True)
    return draw


def cycle_arrows(i, c):
    i.path(arc_path(12, 12, 7.5, 200, 330), c)
    arrow_head(i, (12 + 7.5 * math.cos(math.radians(330)), 12 + 7.5 * math.sin(math.radians(330))), 60, 3.5, c)
    i.path(arc_path(12, 12, 7.5, 20, 150), c)
    arrow_head(i, (12 + 7.5 * math.cos(math.radians(150)), 12 + 7.5 * math.sin(math.radians(150))), 240, 3.5, c)


def clock_die(i, c):
    i.rect(3, 3, 13, 13, 3, c)
    for (x, y) in [(6.5, 6.5), (12.5, 12.5), (9.5, 9.5)]:
        i.circle(x, y, 1.2, c, fill=True)
    i.circle(17.5, 17.5, 4.5, c, width=1.6)
    i.line([(17.5, 15.5), (17.5, 17.7), (19, 18.7)], c, 1.6)


def bulb(i, c):
    i.path("M9 17 V15.2 C6.8 13.9 5.5 11.7 5.5 9.5 A6.5 6.5 0 0 1 18.5 9.5 C18.5 11.7 17.2 13.9 15 15.2 V17 Z", c)
    i.line([(9.5, 20.5), (14.5, 20.5)], c)


def motion(kind):
    def draw(i, c):
        if kind == "forward":
            i.line([(4, 12), (19, 12)], c)
            arrow_head(i, (20, 12), 0, 5, c)
            i.line([(4, 7), (4, 17)], c)
        elif kind == "backwards":
            i.line([(5, 12), (20, 12)], c)
            arrow_head(i, (4, 12), 180, 5, c)
            i.line([(20, 7), (20, 17)], c)
        else:
            i.line([(5, 12), (19, 12)], c)
            arrow_head(i, (20, 12), 0, 4.5, c)
            arrow_head(i, (4, 12), 180, 4.5, c)
    return draw


def pencil(i, c):
    i.path("M4 20 L5 15.5 L15.5 5 A2.1 2.1 0 0 1 19 8.5 L8.5 19 Z", c)
    i.line([(13.5, 7), (17, 10.5)], c)


def new_riff_edit(i, c):
    i.path("M4 20 L5 15.5 L15.5 5 A2.1 2.1 0 0 1 19 8.5 L8.5 19 Z", c)
    i.line([(13.5, 7), (17, 10.5)], c)
    i.line([(12, 20), (20, 20)], c)


def eraser(i, c):
    i.path("M9 20 L4.5 15.5 A1.8 1.8 0 0 1 4.5 13 L13 4.5 A1.8 1.8 0 0 1 15.5 4.5 L20 9 A1.8 1.8 0 0 1 20 11.5 L11.5 20 Z", c)
    i.line([(8.5, 9), (15.5, 16)], c)
    i.line([(9, 20), (20, 20)], c)


def trash(i, c):
    i.line([(4, 7), (20, 7)], c)
    i.path("M9 7 V4.5 H15 V7", c)
    i.path("M6 7 L7 20 H17 L18 7", c)
    i.line([(10, 11), (10, 16.5)], c)
    i.line([(14, 11), (14, 16.5)], c)


def tray_arrow(direction):
    """Download (arrow into the tray) or export (arrow out of it)."""
    def draw(i, c):
        i.path("M4 14 V19 H20 V14", c)
        if direction == "down":
            i.line([(12, 4), (12, 14)], c)
            arrow_head(i, (12, 14.5), 90, 5, c)
        else:
            i.line([(12, 5), (12, 15)], c)
            arrow_head(i, (12, 4.5), 270, 5, c)
    return draw


def box_arrow_out(i, c):
    i.path("M11 5 H6 A2 2 0 0 0 4 7 V18 A2 2 0 0 0 6 20 H17 A2 2 0 0 0 19 18 V13", c)
    i.line([(10, 14), (20, 4)], c)
    i.line([(14, 4), (20, 4), (20, 10)], c)


def box_arrow_out_all(i, c):
    """Export of every lane: the export box with a second box behind it."""
    i.path("M10 8 H7 A2 2 0 0 0 5 10 V18 A2 2 0 0 0 7 20 H15 A2 2 0 0 0 17 18 V15", c)
    i.path("M2 16 V7 A2 2 0 0 1 4 5 H7", c, width=1.6)
    i.line([(11, 14), (20, 5)], c)
    i.line([(14.5, 4.5), (20.5, 4.5), (20.5, 10.5)], c)


def envelope(i, c):
    i.rect(3, 5.5, 18, 13, 2, c)
    i.line([(4, 7), (12, 13), (20, 7)], c)


def bubbles(i, c):
    i.path("M3.5 5.5 A1.5 1.5 0 0 1 5 4 H14 A1.5 1.5 0 0 1 15.5 5.5 V11 A1.5 1.5 0 0 1 14 12.5 H8 L4.5 15 V12.5 "
           "A1.5 1.5 0 0 1 3.5 11 Z", c)
    i.path("M18.5 8 H19.5 A1 1 0 0 1 20.5 9 V15.5 A1 1 0 0 1 19.5 16.5 V19 L16 16.5 H11 A1 1 0 0 1 10 15.5 V15", c)


def sparkles(i, c):
    i.path("M10 3 C10.6 7.4 12.6 9.4 17 10 C12.6 10.6 10.6 12.6 10 17 C9.4 12.6 7.4 10.6 3 10 C7.4 9.4 9.4 7.4 10 3 Z",
           c, fill=True)
    i.path("M18 14 C18.3 16.2 19.3 17.2 21.5 17.5 C19.3 17.8 18.3 18.8 18 21 C17.7 18.8 16.7 17.8 14.5 17.5 "
           "C16.7 17.2 17.7 16.2 18 14 Z", c, fill=True)


def person(i, c):
    i.circle(12, 8, 4, c)
    i.path("M4.5 20.5 A7.5 7.5 0 0 1 19.5 20.5", c)


def grid(i, c):
    for gx in range(3):
        for gy in range(3):
            i.rect(3.5 + gx * 6, 3.5 + gy * 6, 5, 5, 1, c, fill=True)


def keys(i, c, y0=4, y1=20, x0=3, x1=21):
    """A keyboard of four white keys and three black keys, drawn as outlines and bars."""
    i.rect(x0, y0, x1 - x0, y1 - y0, 2, c)
    step = (x1 - x0) / 4
    for k in (1, 2, 3):
        x = x0 + k * step
        i.line([(x, y0 + (y1 - y0) * 0.58), (x, y1)], c, 1.5)
        i.rect(x - step * 0.3, y0, step * 0.6, (y1 - y0) * 0.58, 0.6, c, fill=True)


def keyboard_header_trigger(i, c):
    keys(i, c)


def transpose(i, c):
    i.line([(8, 20), (8, 5)], c)
    arrow_head(i, (8, 4), 270, 4, c)
    i.line([(16, 4), (16, 19)], c)
    arrow_head(i, (16, 20), 90, 4, c)


def shuffle(i, c):
    i.path("M3 7 H7 C12 7 12 17 17 17 H20", c)
    i.path("M3 17 H7 C9.2 17 10.4 15 11.3 13.2 M12.7 10.8 C13.6 9 14.8 7 17 7 H20", c)
    arrow_head(i, (21, 7), 0, 3.5, c)
    arrow_head(i, (21, 17), 0, 3.5, c)


def sliders(i, c):
    i.line([(4, 8), (20, 8)], c)
    i.line([(4, 16), (20, 16)], c)
    i.circle(9, 8, 2.6, c, fill=True)
    i.circle(15, 16, 2.6, c, fill=True)


def layers(i, c):
    i.path("M12 4 L21 8.5 L12 13 L3 8.5 Z", c)
    i.path("M3 12.5 L12 17 L21 12.5", c)
    i.path("M3 16.5 L12 21 L21 16.5", c)


def package(i, c):
    i.path("M12 3 L20 7 V17 L12 21 L4 17 V7 Z", c)
    i.line([(4, 7), (12, 11), (20, 7)], c)
    i.line([(12, 11), (12, 21)], c)


def play_triangle(filled):
    def draw(i, c):
        i.path("M8 5 V19 L19 12 Z", c, fill=filled)
    return draw


def power(i, c):
    i.path(arc_path(12, 13, 7.5, -60, 240), c)
    i.line([(12, 3.5), (12, 11)], c)


def curved_arrow(direction):
    def draw(i, c):
        if direction == "undo":
            i.path("M8 9 H15 A4.5 4.5 0 0 1 15 18 H10", c)
            i.line([(11.5, 5.5), (8, 9), (11.5, 12.5)], c)
        else:
            i.path("M16 9 H9 A4.5 4.5 0 0 0 9 18 H14", c)
            i.line([(12.5, 5.5), (16, 9), (12.5, 12.5)], c)
    return draw


def reset(i, c):
    i.path(arc_path(12, 12, 7.5, -150, 150), c)
    arrow_head(i, (12 + 7.5 * math.cos(math.radians(-150)), 12 + 7.5 * math.sin(math.radians(-150))), 120 - 180, 4, c)


def riff_bars(i, c):
    for (x0, x1, y) in [(3, 9, 17), (9, 13, 11), (13, 21, 14), (15, 19, 6)]:
        i.line([(x0 + 1, y), (x1 - 1, y)], c, 2.6)


def riff_empty(i, c):
    i.rect(4, 4, 16, 16, 3, c, width=1.6)
    i.line([(8.5, 12), (15.5, 12)], c, 1.6)


def step_row(i, c):
    """Four sequencer steps, the first, third and fourth on."""
    for k, on in enumerate([True, False, True, True]):
        x = 2.75 + k * 5
        if on:
            i.rect(x, 8, 3.5, 8, 1, c, fill=True)
        else:
            i.rect(x + 0.75, 8.75, 2, 6.5, 0.5, c, width=1.5)


def lightning(i, c):
    i.path("M13.5 3 L5.5 13.5 H11.5 L10.5 21 L18.5 10.5 H12.5 Z", c)


def gear(i, c):
    teeth = 8
    outer, inner = 9.5, 7.2
    points = []
    for k in range(teeth * 4):
        a = 2 * math.pi * k / (teeth * 4) - math.pi / 2
        r = outer if (k % 4) in (0, 1) else inner
        points.append((12 + r * math.cos(a), 12 + r * math.sin(a)))
    i.line(points, c, 1.8, closed=True)
    i.circle(12, 12, 3, c, width=1.8)


def wand(i, c):
    i.line([(4, 20), (15, 9)], c)
    i.path("M17 2.5 L17.9 5.1 L20.5 6 L17.9 6.9 L17 9.5 L16.1 6.9 L13.5 6 L16.1 5.1 Z", c, fill=True)
    i.circle(20.5, 12, 1.1, c, fill=True)
    i.circle(10, 4, 1.1, c, fill=True)


def stepper(direction):
    def draw(i, c):
        p = {"hdec": [(14, 7), (14, 17), (8, 12)], "hinc": [(10, 7), (10, 17), (16, 12)]}[direction]
        i.path("M" + " L".join("%s %s" % (n(x), n(y)) for x, y in p) + " Z", c, fill=True)
    return draw


STEPPER_WIDTH, STEPPER_HEIGHT = 16.6, 10.6


def rounded_stepper(direction, corner=2.0):
    """The combo box's and the value box's arrows: a 16.6 x 10.6 triangle pointing down
    ("dec") or up ("inc") whose corners are rounded by quadratic curves starting `corner`
    units from each corner along its two sides. The corners are the curves' control points,
    so the drawing's bounds are the whole triangle, as the looks fit it."""
    def draw(i, c):
        w, h = STEPPER_WIDTH, STEPPER_HEIGHT
        corners = [(0, 0), (w, 0), (w / 2, h)] if direction == "dec" else [(0, h), (w / 2, 0), (w, h)]

        def towards(a, b):
            length = math.hypot(b[0] - a[0], b[1] - a[1])
            return (a[0] + (b[0] - a[0]) * corner / length, a[1] + (b[1] - a[1]) * corner / length)

        d = []
        for k, v in enumerate(corners):
            before, after = corners[k - 1], corners[(k + 1) % 3]
            start, end = towards(v, before), towards(v, after)
            d.append("%s%s %s Q%s %s %s %s" % ("M" if k == 0 else " L", n(start[0]), n(start[1]),
                                               n(v[0]), n(v[1]), n(end[0]), n(end[1])))
        i.path("".join(d) + " Z", c, fill=True)
    return draw


def bag(i, c):
    i.path("M5 8 H19 L18 20 H6 Z", c)
    i.path("M9 10.5 V7 A3 3 0 0 1 15 7 V10.5", c)


def lifebuoy(i, c):
    i.circle(12, 12, 9, c)
    i.circle(12, 12, 4, c)
    for a in (45, 135, 225, 315):
        r = math.radians(a)
        i.line([(12 + 4 * math.cos(r), 12 + 4 * math.sin(r)), (12 + 9 * math.cos(r), 12 + 9 * math.sin(r))], c)


def synth_wave(i, c):
    i.rect(3, 4, 18, 16, 3, c)
    i.path("M6 12 C7.5 7 9 7 10.5 12 C12 17 13.5 17 15 12 C16.5 7 18 7 18 9", c)


def warning(i, c):
    i.path("M12 3.5 L21.5 20 H2.5 Z", c)
    i.line([(12, 9.5), (12, 14)], c)
    i.circle(12, 17, 1.2, c, fill=True)


def globe(i, c):
    i.circle(12, 12, 9, c)
    i.path("M12 3 C8.5 6.5 8.5 17.5 12 21 C15.5 17.5 15.5 6.5 12 3", c)
    i.line([(3.5, 9), (20.5, 9)], c, 1.6)
    i.line([(3.5, 15), (20.5, 15)], c, 1.6)


def video(i, c):
    i.rect(2.5, 5, 19, 14, 4, c)
    i.path("M10 9 V15 L15.5 12 Z", c, fill=True)


def combo_button(i, c):
    i.rect(2.5, 5, 19, 14, 3, c)
    i.line([(8.5, 10.5), (12, 14), (15.5, 10.5)], c)


def collapse(i, c):
    i.line([(7, 4), (12, 9), (17, 4)], c)
    i.line([(7, 20), (12, 15), (17, 20)], c)
    i.line([(4, 12), (20, 12)], c, 1.6)


def move_arrows(i, c):
    i.line([(12, 4), (12, 20)], c)
    i.line([(4, 12), (20, 12)], c)
    arrow_head(i, (12, 3.5), 270, 3.5, c)
    arrow_head(i, (12, 20.5), 90, 3.5, c)
    arrow_head(i, (3.5, 12), 180, 3.5, c)
    arrow_head(i, (20.5, 12), 0, 3.5, c)


def copy_region_background(i, c):
    i.rect(1, 1, 22, 22, 5, c, fill=True)


def new_item(i, c):
    i.rect(3.5, 3.5, 17, 17, 3.5, c)
    i.line([(12, 8), (12, 16)], c)
    i.line([(8, 12), (16, 12)], c)


def drop_into(i, c):
    i.path("M4 13 V18 A2 2 0 0 0 6 20 H18 A2 2 0 0 0 20 18 V13", c)
    i.line([(12, 3), (12, 14)], c)
    arrow_head(i, (12, 14.5), 90, 5, c)


def export_lane(i, c):
    i.path("M4 13 V18 A2 2 0 0 0 6 20 H18 A2 2 0 0 0 20 18 V13", c)
    i.line([(12, 4.5), (12, 15)], c)
    arrow_head(i, (12, 4), 270, 5, c)


def export_all_lanes(i, c):
    export_lane(i, c)


def piano_with(badge):
    """A keyboard under a small badge: three dice pips (random) or two swapping arrows (remix)."""
    def draw(i, c):
        keys(i, c, 11, 21)
        if badge == "random":
            for (x, y) in [(7, 6), (12, 4.5), (17, 6)]:
                i.circle(x, y, 1.4, c, fill=True)
        else:
            i.line([(6, 4), (17, 4)], c, 1.6)
            arrow_head(i, (18, 4), 0, 2.6, c, 1.6)
            i.line([(18, 8), (7, 8)], c, 1.6)
            arrow_head(i, (6, 8), 180, 2.6, c, 1.6)
    return draw


def performance_info(i, c):
    keys(i, c, 10, 21, 2, 16)
    i.circle(18, 7, 4.5, c, width=1.6)
    i.line([(18, 6.5), (18, 9.2)], c, 1.6)
    i.circle(18, 4.6, 0.9, c, fill=True)


def slider_wedge(width, height):
    """A slider track: a wedge growing from left to right (the amount rises with the value)."""
    def draw(i, c):
        r = height / 2
        i.path("M%s %s L%s %s A%s %s 0 0 1 %s %s Z"
               % (n(r * 0.4), n(height - r * 0.6), n(width - r), n(0), n(r), n(r), n(width - r), n(height)), c, fill=True)
    return draw


def complexity_track(width, height):
    """A slider track of rising bars: more bars light up as the complexity grows."""
    def draw(i, c):
        count = 12
        gap = width / count
        for k in range(count):
            h = height * (0.3 + 0.7 * k / (count - 1))
            i.rect(k * gap + gap * 0.2, height - h, gap * 0.6, h, min(gap * 0.2, 1.5), c, fill=True)
    return draw


def transport_button(kind):
    """The header's play and stop buttons: a blue disc with a white glyph (drawn stretched)."""
    def draw(i, c):
        i.defs.append('<linearGradient id="g" x1="0" y1="0" x2="1" y2="1">'
                      '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient>'
                      % (BLUE_LEFT, BLUE_RIGHT))
        i.circle(20, 20, 19, "url(#g)", fill=True)
        if kind == "play":
            i.path("M16 12.5 V27.5 L28 20 Z", WHITE, fill=True)
        else:
            i.rect(13.5, 13.5, 13, 13, 2, WHITE, fill=True)
    return draw


def wordmark(two_tone, size=32, gradient=False, stacked=False):
    """The product logo: the wordmark "OSTREL 4" in the program's own stroke lettering."""
    def build():
        pad = size * 0.2
        word_lines, stroke, word_w = strokefont.layout("OSTREL", size, 0, 0)
        four_lines, _, four_w = strokefont.layout("4", size, 0, 0)
        gap = size * 0.45
        if stacked:
            width = max(word_w, four_w) + 2 * pad
            height = size * 2 + size * 0.5 + 2 * pad
            word_off = ((width - word_w) / 2, pad)
            four_off = ((width - four_w) / 2, pad + size * 1.5)
        else:
            width = word_w + gap + four_w + 2 * pad
            height = size + 2 * pad
            word_off = (pad, pad)
            four_off = (pad + word_w + gap, pad)
        icon = Icon(round(width, 2), round(height, 2))
        main = WHITE
        if gradient:
            icon.defs.append('<linearGradient id="w" x1="0" y1="0" x2="1" y2="0">'
                             '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient>'
                             % (BLUE_LEFT, VOLUME))
            main = "url(#w)"
        accent = ACCENT if two_tone else main

        def emit(lines, off, colour):
            d = " ".join("M" + " L".join("%s %s" % (n(x + off[0]), n(y + off[1])) for x, y in line) for line in lines)
            icon.path(d, colour, width=stroke)

        emit(word_lines, word_off, main)
        emit(four_lines, four_off, accent)
        return icon
    return build


# -- the table: image name -> (drawing, colour) ----------------------------------------------

def states(table, draw, **colours):
    """Enters one drawing under several names, each in its own colour (its states)."""
    for name, colour in colours.items():
        table[name] = (draw, colour)


def _table():
    t = {}
    for d in ("Down", "Left", "Right", "Up"):
        t["ArrowLight%sActive" % d] = (chevron(d.lower(), 1.75), ACCENT)
        t["ArrowLight%sInactive" % d] = (chevron(d.lower(), 1.75), GREY)
    t["OCT_DICE"] = (octave_die, GREY)
    t["PlayV2"] = (transport_button("play"), None, 40, 40)
    t["StopV2"] = (transport_button("stop"), None, 40, 40)
    states(t, triangle("down"), arrowDownActive=ACCENT, arrowDownInactive=GREY)
    t["arrowUpActive"] = (triangle("up"), ACCENT)
    t["arrowdullleft"] = (chevron("left", 2.5), GREY)
    t["arrowdullright"] = (chevron("right", 2.5), GREY)
    t["arrowwhiteleft"] = (chevron("left", 2.5), WHITE)
    t["arrowwhiteright"] = (chevron("right", 2.5), WHITE)
    states(t, move_arrows, bulkDragActive=ACCENT, bulkDragInactive=GREY)
    states(t, eraser, clearoff=GREY, clearon=WHITE)
    states(t, cross(), closedown=WHITE, close=GREY)
    states(t, cross(5), close1=LIGHT, close2=WHITE)
    t["closeGrey"] = (cross(5, 1.8), DIM)
    states(t, collapse, collapseactive=ACCENT, collapseinactive=GREY)
    t["combobutton"] = (combo_button, GREY)
    t["complexitySliderTrackActive"] = (complexity_track(96, 16), ACCENT, 96, 16)
    t["complexitySliderTrackInactive"] = (complexity_track(96, 16), GREY, 96, 16)
    states(t, move_arrows, copyRegion=WHITE, copyRegionActiveBlack=BLACK)
    t["copyRegionBackground"] = (copy_region_background, "#4c4e69")
    states(t, new_item, createDefault=GREY, createSelected=WHITE)
    states(t, die(4, "-"), dicedecactive=ACCENT, dicedecinactive=GREY)
    states(t, die(4, "+"), diceincactive=ACCENT, diceincinactive=GREY)
    states(t, die(5), diceActive=ACCENT, diceInactive=GREY)
    states(t, disintegration, disintegrationActive=ACCENT, disintegrationInactive=GREY)
    states(t, tray_arrow("down"), downloadactive=WHITE, downloadinactive=GREY)
    for k in range(6):
        t["dropMidiSequencer%d" % (k + 1)] = (drop_into, LANES[k])
        t["exportMidiSequencer%d" % (k + 1)] = (export_lane, LANES[k])
        t["sequencer%d" % (k + 1)] = (riff_bars, LANES[k])
    t["dropMidiSequencerGeneral"] = (drop_into, WHITE)
    t["exportMidiSequencerAll"] = (export_all_lanes, WHITE)
    states(t, pencil, editactive=WHITE, editinactive=GREY)
    states(t, envelope, emailhover=WHITE, email=GREY)
    states(t, trash, eraseactive=WHITE, eraseinactive=GREY)
    states(t, tray_arrow("up"), exportactive=WHITE, exportinactive=GREY)
    states(t, box_arrow_out, export=GREY, exportActive=ACCENT)
    states(t, box_arrow_out_all, exportAll=GREY, exportAllActive=ACCENT)
    t["fillSliderTrack"] = (slider_wedge(96, 12), GREY, 96, 12)
    states(t, bubbles, forumhover=WHITE, forum=GREY)
    states(t, sparkles, generationModeAIActive=ACCENT, generationModeAIInactive=GREY)
    states(t, person, generationModeUserActive=ACCENT, generationModeUserInactive=GREY)
    t["grid"] = (grid, GREY)
    states(t, sprout, growActive=ACCENT, growInactive=GREY)
    t["headphones"] = (headphones, GREY)
    states(t, infinity, infinityActive=ACCENT, infinityActiveBend=BEND, infinityActivePitch=ACCENT,
           infinityActiveVol=VOLUME, infinityInactive=GREY)
    states(t, info, infoactive=WHITE, info=GREY)
    t["keyboardHeaderFX"] = (sliders, GREY)
    t["keyboardHeaderRemixes"] = (shuffle, GREY)
    t["keyboardHeaderTranspose"] = (transpose, GREY)
    t["keyboardHeaderTrigger"] = (keyboard_header_trigger, GREY)
    states(t, lock(True), lock=GREY, lockGenreActive=ACCENT, lockKeyActive=ACCENT, sequencerLockActive=ACCENT)
    states(t, lock(False), lockGenreInactive=GREY, lockKeyInactive=GREY, sequencerLockInactive=GREY)
    t["loveActive"] = (heart(True), PINK)
    t["loveInactive"] = (heart(False), GREY)
    states(t, book, manualhover=WHITE, manual=GREY)
    states(t, hamburger, menudown=WHITE, menu=GREY)
    states(t, midi_socket, midilearnclicked=ACCENT, midilearn=GREY)
    states(t, minus, minusdown=WHITE, minus=GREY)
    t["modeActive"] = (toggle_switch(True), ACCENT)  # the knob moves to the on side
    t["modeInactive"] = (toggle_switch(False), GREY)
    states(t, die(3), modeRandomOff=GREY, modeRandomOn=WHITE)
    states(t, cycle_arrows, modeRemixOff=GREY, modeRemixOffDark=GREY, modeRemixOn=WHITE)
    states(t, bulb, modeSmartOff=GREY, modeSmartOn=WHITE)
    states(t, clock_die, modeTempRandomOff=GREY, modeTempRandomOn=WHITE)
    for kind, stem in (("backwards", "Backwards"), ("forward", "Forward"), ("pingpong", "Pingpong")):
        t["motion" + stem] = (motion(kind), GREY)
        t["motion" + stem + "Down"] = (motion(kind), WHITE)
    t["newriffedit"] = (new_riff_edit, EDIT_GREY)
    t["pack"] = (package, GREY)
    t["performanceKeyboardInfo"] = (performance_info, GREY)
    t["playactive"] = (play_triangle(True), WHITE)
    t["playinactive"] = (play_triangle(False), GREY)
    states(t, plus, plus=GREY, plusdown=WHITE)
    states(t, plus_in_circle, plus_v1=GREY, plusdown_v1=WHITE)
    states(t, power, power=GREY, powerDown=WHITE)
    states(t, die(5), presetNameDiceClicked=WHITE, presetNameDiceDefault=GREY)
    states(t, piano_with("random"), randomPianoOff=GREY, randomPianoOn=ACCENT)
    states(t, die(5), randomizeSeq=GREY, randomizeSeqDown=WHITE)
    states(t, curved_arrow("redo"), redoOff=GREY, redoOn=WHITE)
    states(t, piano_with("remix"), remixPianoOff=GREY, remixPianoOn=ACCENT)
    t["remixes"] = (layers, GREY)
    t["removemapping"] = (cross_in_circle, WHITE)
    states(t, reset, reset=GREY, resetDown=WHITE)
    t["riffEmpty"] = (riff_empty, GREY)
    states(t, step_row, sequence=GREY, sequenceDown=WHITE)
    states(t, eraser, sequencerClearActive=ACCENT, sequencerClearInactive=GREY)
    states(t, keyboard_header_trigger, sequencerModeKeyboardOff=GREY, sequencerModeKeyboardOn=WHITE)
    states(t, lightning, sequencerModePerformanceOff=GREY, sequencerModePerformanceOn=WHITE)
    states(t, play_triangle(False), sequencerModePlaybackOff=GREY, sequencerModePlaybackOn=WHITE)
    states(t, gear, settingsdown=WHITE, settings=GREY)
    states(t, wand, smartpresetactive=ACCENT, smartpresetinactive=GREY)
    # The closed combo box's arrow and its open state, and the value box's pair: the combo
    # look's 16.6 x 10.6 rounded triangles, the closed ones in the sequencer's grey text.
    for direction in ("dec", "inc"):
        t["stepper%sdown" % direction] = (rounded_stepper(direction), WHITE, STEPPER_WIDTH, STEPPER_HEIGHT)
        t["stepper%s" % direction] = (rounded_stepper(direction), DIM, STEPPER_WIDTH, STEPPER_HEIGHT)
    states(t, stepper("hdec"), stepperhdecdown=WHITE, stepperhdec=GREY)
    states(t, stepper("hinc"), stepperhincdown=WHITE, stepperhinc=GREY)
    t["store"] = (bag, GREY)
    states(t, lifebuoy, supporthover=WHITE, support=GREY)
    states(t, synth_wave, synthactive=ACCENT, synthinactive=GREY)
    states(t, curved_arrow("undo"), undoOff=GREY, undoOn=WHITE)
    t["warning"] = (warning, YELLOW)
    states(t, globe, websitehover=WHITE, website=GREY)
    states(t, video, youtubehover=WHITE, youtube=GREY)
    return t


TABLE = _table()
LOGOS = {
    "OSTREL_4_New_Logo": wordmark(True),
    "OSTREL_4_LogoSource": wordmark(False, gradient=True),
    "OstrelLogo3Ok": wordmark(True, stacked=True),
}


def svg_for(stem):
    if stem in LOGOS:
        return LOGOS[stem]().svg()
    entry = TABLE[stem]
    draw, colour = entry[0], entry[1]
    width, height = (entry[2], entry[3]) if len(entry) > 2 else (24, 24)
    icon = Icon(width, height)
    draw(icon, colour)
    return icon.svg()
