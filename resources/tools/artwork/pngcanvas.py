"""A small deterministic raster canvas and PNG writer (Python 3 standard library only).

The canvas is opaque RGB. Shapes are filled with anti-aliasing: every pixel row is sampled
on several sub-scanlines and the exact horizontal coverage of each span is accumulated, so
edges are smooth without rendering at a larger size. Nothing depends on the machine: the
same calls give the same bytes everywhere.
"""

import math
import struct
import zlib

SUBSAMPLES = 4


def rgb(argb):
    """0xAARRGGBB or 0xRRGGBB -> (r, g, b)."""
    return ((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


class Canvas:
    def __init__(self, width, height, background=(0, 0, 0)):
        self.width = width
        self.height = height
        self.rows = [bytearray(bytes(background) * width) for _ in range(height)]

    # -- fills -----------------------------------------------------------------------------

    def fill_rect(self, x, y, w, h, colour, alpha=1.0):
        self.fill_polygon([[(x, y), (x + w, y), (x + w, y + h), (x, y + h)]], colour, alpha)

    def vertical_gradient(self, top, bottom):
        for y in range(self.height):
            c = bytes(mix(top, bottom, y / max(1, self.height - 1)))
            self.rows[y][:] = c * self.width

    def horizontal_gradient_rect(self, x0, y0, x1, y1, left, right, alpha=1.0):
        """An axis-aligned rectangle whose colour runs from left to right (pixel aligned)."""
        x0, y0, x1, y1 = int(x0), int(y0), int(x1), int(y1)
        span = max(1, x1 - x0 - 1)
        colours = [mix(left, right, (x - x0) / span) for x in range(x0, x1)]
        for y in range(max(0, y0), min(self.height, y1)):
            row = self.rows[y]
            for i, x in enumerate(range(x0, x1)):
                if 0 <= x < self.width:
                    self._blend(row, x, colours[i], alpha)

    @staticmethod
    def _blend(row, x, colour, a):
        o = 3 * x
        if a >= 1.0:
            row[o], row[o + 1], row[o + 2] = colour
        else:
            row[o] = int(row[o] + (colour[0] - row[o]) * a + 0.5)
            row[o + 1] = int(row[o + 1] + (colour[1] - row[o + 1]) * a + 0.5)
            row[o + 2] = int(row[o + 2] + (colour[2] - row[o + 2]) * a + 0.5)

    def fill_polygon(self, contours, colour, alpha=1.0):
        """Fills closed contours (lists of (x, y)) with the non-zero winding rule."""
        edges = []
        for contour in contours:
            n = len(contour)
            for i in range(n):
                (xa, ya), (xb, yb) = contour[i], contour[(i + 1) % n]
                if ya == yb:
                    continue
                direction = 1 if yb > ya else -1
                if ya > yb:
                    xa, ya, xb, yb = xb, yb, xa, ya
                edges.append((ya, yb, xa, (xb - xa) / (yb - ya), direction))
        if not edges:
            return
        ymin = max(0, int(math.floor(min(e[0] for e in edges))))
        ymax = min(self.height, int(math.ceil(max(e[1] for e in edges))))
        xmin = max(0, int(math.floor(min(min(p[0] for p in c) for c in contours if c))))
        xmax = min(self.width, int(math.ceil(max(max(p[0] for p in c) for c in contours if c))) + 1)
        if xmax <= xmin:
            return
        step = 1.0 / SUBSAMPLES
        for py in range(ymin, ymax):
            cover = [0.0] * (xmax - xmin + 1)
            touched = False
            for s in range(SUBSAMPLES):
                sy = py + (s + 0.5) * step
                crossings = []
                for (ya, yb, xa, slope, direction) in edges:
                    if ya <= sy < yb:
                        crossings.append((xa + (sy - ya) * slope, direction))
                if not crossings:
                    continue
                crossings.sort()
                winding = 0
                start = 0.0
                for x, d in crossings:
                    before = winding
                    winding += d
                    if before == 0 and winding != 0:
                        start = x
                    elif before != 0 and winding == 0:
                        self._add_span(cover, xmin, xmax, start, x, step)
                        touched = True
            if not touched:
                continue
            row = self.rows[py]
            for i, c in enumerate(cover):
                if c > 0.0:
                    x = xmin + i
                    if x < self.width:
                        self._blend(row, x, colour, min(1.0, c) * alpha)

    @staticmethod
    def _add_span(cover, xmin, xmax, x0, x1, weight):
        x0 = max(x0, xmin)
        x1 = min(x1, xmax)
        if x1 <= x0:
            return
        i0 = int(math.floor(x0))
        i1 = int(math.floor(x1))
        if i0 == i1:
            cover[i0 - xmin] += (x1 - x0) * weight
            return
        cover[i0 - xmin] += (i0 + 1 - x0) * weight
        for i in range(i0 + 1, i1):
            cover[i - xmin] += weight
        if i1 - xmin < len(cover):
            cover[i1 - xmin] += (x1 - i1) * weight

    # -- shapes made of polygons -------------------------------------------------------------

    def fill_circle(self, cx, cy, r, colour, alpha=1.0):
        self.fill_polygon([circle_points(cx, cy, r)], colour, alpha)

    def fill_rounded_rect(self, x, y, w, h, r, colour, alpha=1.0):
        self.fill_polygon([rounded_rect_points(x, y, w, h, r)], colour, alpha)

    def stroke_polyline(self, points, width, colour, alpha=1.0, closed=False):
        self.fill_polygon(stroke_contours(points, width, closed), colour, alpha)

    # -- output ----------------------------------------------------------------------------

    def png_bytes(self):
        return encode_png(self.width, self.height, filter_rows(self.rows))

    def save(self, path):
        with open(path, "wb") as f:
            f.write(self.png_bytes())


_DISTANCE = bytes(min(v, 256 - v) for v in range(256))


def _bytewise_difference(a, b):
    """(a[k] - b[k]) mod 256 for every byte, computed on whole rows at once: each byte of a is
    given its top bit and b's is cleared, so no borrow crosses a byte, and the top bits are
    then corrected."""
    n = len(a)
    high = int.from_bytes(b"\x80" * n, "big")
    x, y = int.from_bytes(a, "big"), int.from_bytes(b, "big")
    return (((x | high) - (y & ~high)) ^ ((x ^ ~y) & high)).to_bytes(n, "big")


def filter_rows(rows, bpp=3):
    """PNG scanlines with, per row, whichever of the filters None, Sub and Up gives the smallest
    sum of absolute differences (the usual heuristic), so gradients compress well."""
    out = []
    prev = bytes(len(rows[0])) if rows else b""
    for row in rows:
        row = bytes(row)
        sub = _bytewise_difference(row, bytes(bpp) + row[:-bpp])
        up = _bytewise_difference(row, prev)
        best = min(((0, row), (1, sub), (2, up)), key=lambda c: sum(c[1].translate(_DISTANCE)))
        out.append(bytes([best[0]]) + best[1])
        prev = row
    return b"".join(out)


def encode_png(width, height, raw_rgb_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw_rgb_rows, 9)) + chunk(b"IEND", b""))


def circle_points(cx, cy, r, segments=None):
    if segments is None:
        segments = max(16, int(r * 1.5))
    return [(cx + r * math.cos(2 * math.pi * i / segments), cy + r * math.sin(2 * math.pi * i / segments))
            for i in range(segments)]


def rounded_rect_points(x, y, w, h, r, segments=8):
    r = max(0.0, min(r, w / 2, h / 2))
    pts = []
    corners = [(x + w - r, y + r, -90), (x + w - r, y + h - r, 0), (x + r, y + h - r, 90), (x + r, y + r, 180)]
    for (cx, cy, a0) in corners:
        for i in range(segments + 1):
            a = math.radians(a0 + 90 * i / segments)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def stroke_contours(points, width, closed=False):
    """Outlines of a polyline of the given width as one quad per segment plus round joins."""
    hw = width / 2
    contours = []
    n = len(points)
    count = n if closed else n - 1
    for i in range(count):
        (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy)
        if length == 0:
            continue
        nx, ny = -dy / length * hw, dx / length * hw
        quad = [(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)]
        # Consistent orientation so overlapping pieces never cancel under non-zero winding.
        if _area(quad) < 0:
            quad.reverse()
        contours.append(quad)
    for (x, y) in points:
        contours.append(circle_points(x, y, hw, max(8, int(hw * 2))))
    return contours


def _area(poly):
    return sum(poly[i][0] * poly[(i + 1) % len(poly)][1] - poly[(i + 1) % len(poly)][0] * poly[i][1]
               for i in range(len(poly))) / 2


def png_content(data):
    """(IHDR fields, filtered scanlines) of a PNG, after checking its signature and the chunks'
    CRCs; raises ValueError. Two PNGs with the same content show the same picture whatever
    the zlib version that compressed them."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG signature")
    pos = 8
    header = None
    idat = b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 4:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in chunk %r" % kind)
        if kind == b"IHDR":
            header = body[4:]
        elif kind == b"IDAT":
            idat += body[4:]
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError("no IHDR")
    return header, zlib.decompress(idat)
