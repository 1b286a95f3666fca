#!/usr/bin/env python3
"""Draws the applet's control-panel icon and writes it as a .ico file.

The picture is a serial plug seen from the front (a nine-pin shell on its cable) sending
radio waves upwards, on a rounded blue tile. It is described once in a 64-unit square and
rendered at 64, 48 and 32 pixels with 4 x 4 supersampling; the three images are stored as
24-bit bitmaps with a transparency mask, largest first.

    draw_icon.py OUTPUT.ico [--preview DIR]

--preview also writes each size as a PNG, to look at the result.
"""

import math
import struct
import sys
import zlib

SIZES = (64, 48, 32)
SUPERSAMPLING = 4

TILE_TOP = (52, 120, 222)
TILE_BOTTOM = (22, 72, 168)
SHELL = (214, 218, 226)
SHELL_EDGE = (118, 124, 138)
INSULATOR = (38, 44, 62)
PIN = (242, 198, 76)
BOOT = (64, 70, 88)
CABLE = (52, 58, 76)
WAVE = (255, 255, 255)


def in_rounded_square(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_trapezoid(x, y, top, bottom, top_left, top_right, bottom_left, bottom_right):
    """A trapezoid with horizontal top and bottom edges."""
    if y < top or y > bottom:
        return False
    t = (y - top) / (bottom - top)
    left = top_left + (bottom_left - top_left) * t
    right = top_right + (bottom_right - top_right) * t
    return left <= x <= right


def in_rectangle(x, y, left, top, right, bottom):
    return left <= x <= right and top <= y <= bottom


def in_disc(x, y, cx, cy, radius):
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_arc(x, y, cx, cy, radius, thickness, half_angle):
    """A ring segment opening upwards, `half_angle` degrees either side of straight up."""
    dx, dy = x - cx, y - cy
    distance = math.hypot(dx, dy)
    if abs(distance - radius) > thickness / 2 or dy >= 0:
        return False
    return math.degrees(math.atan2(abs(dx), -dy)) <= half_angle


# Nine pins: five in the upper row, four in the lower, as on the plug's face.
PINS = [(20 + 6 * i, 36.5) for i in range(5)] + [(23 + 6 * i, 41) for i in range(4)]
WAVES = [(8, 3.4), (14.5, 3.4), (21, 3.4)]
WAVE_CENTRE = (32, 29)


def colour_at(x, y):
    """The colour of the picture at (x, y) in the 64-unit square, or None outside the tile."""
    if not in_rounded_square(x, y, 1, 1, 63, 63, 12):
        return None
    if in_trapezoid(x, y, 33.5, 44.5, 15.5, 48.5, 20, 44):
        for px, py in PINS:
            if in_disc(x, y, px, py, 1.7):
                return PIN
        return INSULATOR
    if in_trapezoid(x, y, 31, 47, 12.5, 51.5, 17.5, 46.5):
        return SHELL
    if in_trapezoid(x, y, 30, 48, 11, 53, 16.5, 47.5):
        return SHELL_EDGE
    if in_rectangle(x, y, 24, 47.5, 40, 53):
        return BOOT
    if in_rectangle(x, y, 28.5, 53, 35.5, 64):
        return CABLE
    for radius, thickness in WAVES:
        if in_arc(x, y, WAVE_CENTRE[0], WAVE_CENTRE[1], radius, thickness, 42):
            return WAVE
    t = (y - 1) / 62
    return tuple(round(a + (b - a) * t) for a, b in zip(TILE_TOP, TILE_BOTTOM))


def render(size):
    """Rows of (r, g, b) or None (transparent), top row first."""
    rows = []
    step = 64 / (size * SUPERSAMPLING)
    for row in range(size):
        pixels = []
        for column in range(size):
            samples = []
            for sy in range(SUPERSAMPLING):
                for sx in range(SUPERSAMPLING):
                    x = (column * SUPERSAMPLING + sx + 0.5) * step
                    y = (row * SUPERSAMPLING + sy + 0.5) * step
                    samples.append(colour_at(x, y))
            painted = [s for s in samples if s is not None]
            # The mask is hard-edged: a pixel is part of the tile when most of it is covered.
            if len(painted) * 2 < len(samples):
                pixels.append(None)
            else:
                pixels.append(tuple(round(sum(c[i] for c in painted) / len(painted))
                                    for i in range(3)))
        rows.append(pixels)
    return rows


def icon_image(rows):
    """One icon image: BITMAPINFOHEADER, 24-bit colour rows and the mask, both bottom-up."""
    size = len(rows)
    colour_stride = (size * 3 + 3) // 4 * 4
    mask_stride = ((size + 7) // 8 + 3) // 4 * 4
    colour = bytearray()
    mask = bytearray()
    for pixels in reversed(rows):
        line = bytearray()
        bits = bytearray(mask_stride)
        for column, pixel in enumerate(pixels):
            if pixel is None:
                line += b"\0\0\0"
                bits[column // 8] |= 0x80 >> (column % 8)
            else:
                line += bytes((pixel[2], pixel[1], pixel[0]))
        colour += line + bytes(colour_stride - len(line))
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + mask


def icon_file(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 24,
                               len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def png_file(rows):
    """A PNG of the image, transparent pixels shown white."""
    raw = b"".join(b"\0" + bytes(c for p in pixels for c in (p or (255, 255, 255)))
                   for pixels in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(arguments):
    if len(arguments) not in (1, 3) or (len(arguments) == 3 and arguments[1] != "--preview"):
        sys.exit("usage: draw_icon.py OUTPUT.ico [--preview DIR]")
    rendered = [(size, render(size)) for size in SIZES]
    with open(arguments[0], "wb") as output:
        output.write(icon_file([(size, icon_image(rows)) for size, rows in rendered]))
    if len(arguments) == 3:
        for size, rows in rendered:
            with open(f"{arguments[2]}/icon_{size}.png", "wb") as preview:
                preview.write(png_file(rows))


if __name__ == "__main__":
    main(sys.argv[1:])
