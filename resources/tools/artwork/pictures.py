"""The five PNG pictures of the editor: drafts and mock-ups of its pages (piano roll, info tab,
riff view), drawn with the palette and the program's own lettering. Deterministic: the
"random" notes come from a fixed linear congruential sequence."""

import strokefont
from pngcanvas import Canvas, mix, rgb

LANES = [rgb(v) for v in (0x59edfd, 0x84f5b3, 0xd5f2a3, 0xff9ac1, 0xc1a7ed, 0x92abff)]
EDITOR = rgb(0x1c1d25)
HEADER = rgb(0x2f3241)
PANEL = rgb(0x252835)
WHITE_STEP = rgb(0x383b4f)
BLACK_STEP = rgb(0x2e3142)
GREY = rgb(0x9398b7)
TEXT = rgb(0xc2c5d4)
WHITE = rgb(0xeeeeee)
ACCENT = rgb(0x94cdfa)
BLUE = rgb(0x0068ff)


class Sequence:
    """A fixed pseudo-random sequence (the same numbers on every machine)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, bound):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) % bound


def text(c, s, size, x, y, colour, weight=0.15):
    lines, stroke, width = strokefont.layout(s, size, x, y, weight=weight)
    for line in lines:
        c.stroke_polyline(line, stroke, colour)
    return width


def header(c, width):
    c.fill_rect(0, 0, width, 56, HEADER)
    w = text(c, "OSTREL", 20, 20, 18, WHITE)
    text(c, "4", 20, 20 + w + 10, 18, ACCENT)
    c.fill_circle(260, 28, 15, BLUE)
    c.fill_polygon([[(255, 20), (255, 36), (268, 28)]], WHITE)
    c.fill_rounded_rect(292, 14, 64, 28, 6, PANEL)
    text(c, "120", 12, 306, 22, TEXT)
    c.fill_rounded_rect(width / 2 - 130, 12, 300, 32, 8, PANEL)
    text(c, "BASS HOOKS 01", 12, width / 2 - 110, 22, TEXT)
    for k in range(3):
        c.fill_circle(width - 40 - 40 * k, 28, 11, PANEL)
        c.fill_circle(width - 40 - 40 * k, 28, 4, GREY)


def keyboard_column(c, x, y, w, h, rows):
    """Piano keys beside a roll of `rows` semitones, the lowest at the bottom: an ivory
    column with lines between B-C and E-F, and the black keys as shorter dark bars."""
    ch = h / rows
    c.fill_rect(x, y, w, h, (214, 216, 226))
    for r in range(rows):
        pitch = (rows - 1 - r) % 12
        top = y + r * ch
        if pitch in (1, 3, 6, 8, 10):
            c.fill_rect(x, top + 1, w * 0.62, ch - 2, (40, 42, 56))
        if pitch in (0, 5):
            c.fill_rect(x, top + ch - 1, w, 1, (120, 124, 140))


def roll_grid(c, x, y, w, h, steps, rows):
    cw, ch = w / steps, h / rows
    for r in range(rows):
        black = (rows - 1 - r) % 12 in (1, 3, 6, 8, 10)
        c.fill_rect(x, y + r * ch, w, ch, BLACK_STEP if black else WHITE_STEP)
    for s in range(steps + 1):
        c.fill_rect(x + s * cw, y, 2 if s % 4 == 0 else 1, h, EDITOR, 0.8 if s % 4 == 0 else 0.35)
    return cw, ch


def riff_notes(c, seq, x, y, cw, ch, steps, rows, colour, density=5):
    s = 0
    while s < steps:
        length = min(1 + seq.next(3), steps - s)
        if seq.next(10) < density:
            r = 3 + seq.next(rows - 6)
            c.fill_rounded_rect(x + s * cw + 1, y + r * ch + 1, length * cw - 2, ch - 2, 3, colour)
        s += length


def ui_piano_roll():
    c = Canvas(1024, 640, EDITOR)
    header(c, 1024)
    c.fill_rect(0, 56, 180, 584, PANEL)
    for k in range(6):
        c.fill_rounded_rect(14, 72 + k * 44, 152, 34, 8, mix(PANEL, LANES[k], 0.25))
        c.fill_circle(34, 89 + k * 44, 7, LANES[k])
        text(c, "RIFF %d" % (k + 1), 11, 52, 84 + k * 44, TEXT)
    keyboard_column(c, 190, 72, 36, 440, 24)
    cw, ch = roll_grid(c, 230, 72, 780, 440, 32, 24)
    seq = Sequence(2026)
    riff_notes(c, seq, 230, 72, cw, ch, 32, 24, LANES[0], 9)
    riff_notes(c, seq, 230, 72, cw, ch, 32, 24, LANES[3], 5)
    c.fill_rect(230, 524, 780, 100, PANEL)
    for s in range(32):
        v = 20 + seq.next(70)
        c.fill_rect(232 + s * cw, 620 - v, cw - 4, v, rgb(0x59edfd), 0.8)
    return c.png_bytes()


def info_tab():
    c = Canvas(1024, 640, EDITOR)
    c.vertical_gradient(rgb(0x2f3241), rgb(0x1a1d24))
    w = strokefont.text_width("OSTREL 4", 72, 0.12)
    lines, stroke, _ = strokefont.layout("OSTREL", 72, (1024 - w) / 2, 90, weight=0.12)
    for line in lines:
        c.stroke_polyline(line, stroke, WHITE)
    four, stroke4, _ = strokefont.layout("4", 72, (1024 + w) / 2 - strokefont.text_width("4", 72, 0.12), 90, weight=0.12)
    for line in four:
        c.stroke_polyline(line, stroke4, ACCENT)
    text(c, "VERSION 4.1.0", 14, 450, 190, GREY)
    for k, width in enumerate([620, 580, 640, 420]):
        c.fill_rounded_rect((1024 - width) / 2, 240 + k * 26, width, 10, 5, TEXT, 0.55)
    for k in range(6):
        cx = 1024 / 2 + (k - 2.5) * 110
        c.fill_circle(cx, 400, 30, PANEL)
        c.stroke_polyline(circle(cx, 400, 30), 2, ACCENT, closed=True)
        c.fill_circle(cx, 400, 9, LANES[k])
        c.fill_rounded_rect(cx - 36, 442, 72, 8, 4, GREY, 0.6)
    c.fill_rounded_rect(312, 520, 400, 8, 4, GREY, 0.4)
    c.fill_rounded_rect(362, 560, 300, 24, 6, PANEL)
    return c.png_bytes()


def circle(cx, cy, r):
    from pngcanvas import circle_points
    return circle_points(cx, cy, r, 64)


def riff_view_draft():
    c = Canvas(1024, 640, EDITOR)
    header(c, 1024)
    seq = Sequence(7)
    for k in range(6):
        y = 70 + k * 94
        c.fill_rounded_rect(12, y, 150, 84, 10, mix(PANEL, LANES[k], 0.18))
        text(c, "RIFF %d" % (k + 1), 14, 30, y + 18, LANES[k])
        for b in range(3):
            c.fill_rounded_rect(30 + b * 40, y + 50, 32, 18, 5, PANEL)
        cw, ch = roll_grid(c, 172, y, 840, 84, 32, 12)
        riff_notes(c, seq, 172, y, cw, ch, 32, 12, LANES[k], 7)
    return c.png_bytes()


def outline_box(c, x, y, w, h, colour, label=None):
    c.stroke_polyline([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], 2, colour, closed=True)
    if label:
        text(c, label, 14, x + 14, y + 14, colour)


def draft():
    c = Canvas(960, 600, rgb(0x1a1d24))
    for gx in range(0, 960, 24):
        c.fill_rect(gx, 0, 1, 600, rgb(0x252835))
    for gy in range(0, 600, 24):
        c.fill_rect(0, gy, 960, 1, rgb(0x252835))
    outline_box(c, 24, 24, 912, 48, GREY, "HEADER")
    outline_box(c, 24, 96, 192, 336, GREY, "RIFFS")
    outline_box(c, 240, 96, 696, 336, ACCENT, "PIANO ROLL")
    outline_box(c, 24, 456, 912, 120, GREY, "KEYBOARD")
    for k in range(6):
        c.fill_rounded_rect(40, 136 + k * 48, 160, 32, 6, LANES[k], 0.35)
    for k in range(21):
        c.fill_rect(40 + k * 42, 492, 38, 72, rgb(0xd6d8e2), 0.85)
    return c.png_bytes()


def piano_roll_draft():
    c = Canvas(960, 600, rgb(0x1a1d24))
    keyboard_column(c, 24, 24, 48, 552, 24)
    cw, ch = roll_grid(c, 80, 24, 856, 552, 32, 24)
    seq = Sequence(42)
    s = 0
    while s < 32:
        length = min(1 + seq.next(4), 32 - s)
        r = 4 + seq.next(16)
        x, y = 80 + s * cw + 2, 24 + r * ch + 2
        c.stroke_polyline([(x, y), (x + length * cw - 4, y), (x + length * cw - 4, y + ch - 4), (x, y + ch - 4)],
                          2, ACCENT, closed=True)
        s += length + seq.next(2)
    text(c, "PIANO ROLL DRAFT", 16, 96, 40, TEXT)
    return c.png_bytes()


PICTURES = {
    "OSTREL_4_2026_UI_PIANO_ROLL": ui_piano_roll,
    "OSTREL42026INFOTABUI": info_tab,
    "KSRiffViewDraft": riff_view_draft,
    "Draft": draft,
    "Piano_Roll_Draft": piano_roll_draft,
}


def png_for(stem):
    return PICTURES[stem]()
