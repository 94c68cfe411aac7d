"""Shared names and paths of the artwork scripts."""

import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.normpath(os.path.join(HERE, "..", ".."))
IMAGES_DIR = os.path.join(RESOURCES, "images")
STYLECARDS_DIR = os.path.join(RESOURCES, "stylecards")
IMAGE_LIST = os.path.join(IMAGES_DIR, "images.txt")

# The style cards, one per generation style, in table order.
STYLE_CARDS = [
    ("Bass-Hooks-1600.png", "Bass Hooks"),
    ("Guitar-and-Hybrid-1600.png", "Guitar and Hybrid"),
    ("Hook-Riffs-1600.png", "Hook Riffs"),
    ("Hybrid-1600.png", "Hybrid"),
    ("Lead-Arps-1600.png", "Lead Arps"),
    ("Neon_Drive-1600.png", "Neon Drive"),
    ("Pulse-1600.png", "Pulse"),
    ("Rubycon_Loop-1600.png", "Rubycon Loop"),
]


def resource_name(file_name):
    """The embedded tables' name of a file: spaces and dots become "_", then everything but
    ASCII letters, digits and "_" is dropped."""
    return re.sub(r"[^A-Za-z0-9_]", "", re.sub(r"[ .]", "_", file_name))


def read_image_list():
    with open(IMAGE_LIST, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip()]
