#!/usr/bin/env python3
"""Draws the program's icon from program.svg: PNGs at 16, 24, 32, 48 and 256 pixels, and program.ico
with the 256-pixel image in colour with transparency and monochrome images of 48, 32, 24 and 16.

Needs rsvg-convert (Debian: librsvg2-bin). The results are kept in the repository, so a build
needs no image tools; run this again after changing program.svg."""
import pathlib
import struct
import subprocess
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent
PNG_SIZES = (16, 24, 32, 48, 256)
MONO_SIZES = (48, 32, 24, 16)


def render(size, out):
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-f", "png", "-o", str(out),
                    str(HERE / "program.svg")], check=True)


def read_rgba(png):
    """Pixels of an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes) as rows of (r, g, b, a)."""
    data = png.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, chunks, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour == 6 and interlace == 0, "expected 8-bit RGBA"
    raw = zlib.decompress(b"".join(chunks))
    stride, bpp = width * 4, 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - bpp] if x >= bpp else 0
            up = previous[x]
            corner = previous[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[i:i + 4]) for i in range(0, stride, 4)])
        previous = line
    return rows


def mono_image(rows):
    """A 1-bit icon image: the glyphs black, a one-pixel white edge around them, the rest transparent."""
    size = len(rows)
    ink = [[rows[y][x][3] >= 128 for x in range(size)] for y in range(size)]

    def edge(x, y):
        return not ink[y][x] and any(0 <= x + dx < size and 0 <= y + dy < size and ink[y + dy][x + dx]
                                     for dx in (-1, 0, 1) for dy in (-1, 0, 1))

    row_bytes = (size + 31) // 32 * 4

    def plane(bit):
        out = bytearray()
        for y in reversed(range(size)):  # bottom-up
            line = bytearray(row_bytes)
            for x in range(size):
                if bit(x, y):
                    line[x // 8] |= 0x80 >> (x % 8)
            out += line
        return out

    xor = plane(edge)  # palette index 1 is white
    mask = plane(lambda x, y: not ink[y][x] and not edge(x, y))  # 1: the screen shows through
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 1, 0, len(xor) + len(mask), 0, 0, 2, 0)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    return header + palette + xor + mask


def main():
    png_dir = HERE / "png"
    png_dir.mkdir(exist_ok=True)
    for size in PNG_SIZES:
        render(size, png_dir / f"program-{size}.png")
    images = [(256, 0, 32, (png_dir / "program-256.png").read_bytes())]
    images += [(size, 2, 1, mono_image(read_rgba(png_dir / f"program-{size}.png"))) for size in MONO_SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, bodies = b"", b""
    for size, colours, bits, body in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(body), offset)
        offset += len(body)
        bodies += body
    (HERE / "program.ico").write_bytes(directory + entries + bodies)
    return 0


if __name__ == "__main__":
    sys.exit(main())
