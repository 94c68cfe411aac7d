#!/usr/bin/env python3
"""Writes every image and style card of resources/ (make_images.py, make_stylecards.py).

Usage:
  python3 resources/tools/artwork/make_artwork.py           rewrite resources/images and resources/stylecards
  python3 resources/tools/artwork/make_artwork.py --check   write into a temporary folder and fail (exit 1)
                                                          when a committed file differs (a PNG: in its
                                                          picture data) or is missing
"""

import filecmp
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from common import IMAGES_DIR, STYLECARDS_DIR  # noqa: E402
from pngcanvas import png_content  # noqa: E402
import make_images  # noqa: E402
import make_stylecards  # noqa: E402


def same_file(made, committed):
    """Text files must match byte for byte; PNGs must hold the same picture data (their
    compressed bytes may differ between zlib versions)."""
    if not os.path.isfile(committed):
        return False
    if filecmp.cmp(made, committed, shallow=False):
        return True
    if not made.endswith(".png"):
        return False
    with open(made, "rb") as a, open(committed, "rb") as b:
        try:
            return png_content(a.read()) == png_content(b.read())
        except ValueError:
            return False


def check():
    stale = []
    with tempfile.TemporaryDirectory() as tmp:
        for writer, committed, sub in [(make_images.write_all, IMAGES_DIR, "images"),
                                       (make_stylecards.write_all, STYLECARDS_DIR, "stylecards")]:
            out = os.path.join(tmp, sub)
            writer(out)
            for name in sorted(os.listdir(out)):
                if not same_file(os.path.join(out, name), os.path.join(committed, name)):
                    stale.append(os.path.join(sub, name))
            for name in sorted(os.listdir(committed)):
                if not os.path.exists(os.path.join(out, name)):
                    stale.append(os.path.join(sub, name) + " (no script writes it)")
    for name in stale:
        print("out of date: " + name)
    return 1 if stale else 0


def main():
    if "--check" in sys.argv[1:]:
        return check()
    make_images.write_all()
    make_stylecards.write_all()
    return 0


if __name__ == "__main__":
    sys.exit(main())
