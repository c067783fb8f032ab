#!/usr/bin/env python3
"""Prints a PNG's size and mode, then the RGBA value of each pixel asked for.

usage: png_probe.py FILE X,Y [X,Y ...]
"""
import sys

from PIL import Image


def main():
    image = Image.open(sys.argv[1])
    image.load()
    print(image.width, image.height, image.mode)
    rgba = image.convert("RGBA")
    for arg in sys.argv[2:]:
        x, y = (int(v) for v in arg.split(","))
        print(*rgba.getpixel((x, y)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
