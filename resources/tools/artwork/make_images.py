#!/usr/bin/env python3
"""Writes the editor's images and their list images.txt into resources/images/.

Usage: python3 resources/tools/artwork/make_images.py
Deterministic: the same script always writes the same bytes.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from common import IMAGES_DIR, resource_name  # noqa: E402
from image_names import IMAGE_FILES  # noqa: E402
import icons  # noqa: E402
import pictures  # noqa: E402


def write_all(out_dir=IMAGES_DIR):
    keys = [resource_name(name)[:-4] for name in IMAGE_FILES]
    unused = set(icons.TABLE) | set(icons.LOGOS) | set(pictures.PICTURES)
    unused -= set(keys)
    if unused:
        raise SystemExit("drawings for no image: " + ", ".join(sorted(unused)))
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "images.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(name + "\n" for name in IMAGE_FILES))
    for name in IMAGE_FILES:
        # Drawings are keyed as the editor asks for them: the resource name without its ending.
        key = resource_name(name)[:-4]
        if name.endswith(".svg"):
            data = icons.svg_for(key).encode("utf-8")
        else:
            data = pictures.png_for(key)
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    print("wrote %d images to %s" % (len(IMAGE_FILES), out_dir))


if __name__ == "__main__":
    write_all()
