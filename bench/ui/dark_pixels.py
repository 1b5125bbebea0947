#!/usr/bin/env python3
"""How many dark pixels each PNG of x_shot.py holds in a box: the composer's caret, shown
or not, in screens taken in a row (the default box is the caret of an empty composer in
program_cpu's 1280x800 window). dark_pixels.py [--box X,Y,W,H] FILE.png ..."""
import struct
import sys
import zlib


def rows_of(path):
    data = open(path, "rb").read()
    at, idat, width = 8, b"", 0
    while at < len(data):
        (n,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, _, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                sys.exit(f"dark_pixels: {path} is not 8-bit RGB")
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    raw = zlib.decompress(idat)
    stride = 3 * width + 1
    if any(raw[r * stride] for r in range(len(raw) // stride)):
        sys.exit(f"dark_pixels: {path} uses row filters; only x_shot.py's own PNGs are read")
    return raw, stride


def main():
    args = sys.argv[1:]
    x, y, w, h = 418, 750, 14, 32
    if args[:1] == ["--box"]:
        x, y, w, h = (int(v) for v in args[1].split(","))
        args = args[2:]
    for path in args:
        raw, stride = rows_of(path)
        dark = 0
        for row in range(y, y + h):
            line = raw[row * stride + 1:(row + 1) * stride]
            for col in range(x, x + w):
                r, g, b = line[3 * col:3 * col + 3]
                dark += r + g + b < 300
        print(path, dark)


main()
