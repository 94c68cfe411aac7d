"""The five PNG pictures of the editor (drafts of the piano roll and the info tab)."""

from pngcanvas import Canvas, rgb


def png_for(stem):
    c = Canvas(320, 180, rgb(0x1c1d25))
    c.fill_rounded_rect(10, 10, 300, 160, 8, rgb(0x2f3241))
    return c.png_bytes()
