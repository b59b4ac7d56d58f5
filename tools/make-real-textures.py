#!/usr/bin/env python3
"""Writes the textures of samples/RealTextures: small images made to look like the
content of a game (bricks, stone, wood, leaves) in the Targa variants such content
comes in: top-down and bottom-up rows, uncompressed and run-length coded, 24 bits and
32 bits with alpha. Names cover every entry name of a texture record, a name longer
than a texture container holds, and a 512 x 512 RGB-24 wall. The two JPEG files
(greyscale, progressive) are coded from pictures made the same way with libjpeg's
`cjpeg` (Debian package libjpeg-turbo-progs) when it is found. Run from the repository's root: python3 tools/make-real-textures.py
"""
import os
import random
import struct
import shutil
import subprocess
import sys

OUT = os.path.join("samples", "RealTextures")


def bricks(w, h, seed):
    """Bricks of 64 x 32 with mortar lines; each brick one colour, so rows hold runs."""
    rnd = random.Random(seed)
    colours = {}
    px = []
    for y in range(h):
        row = []
        course = y // 32
        for x in range(w):
            bx = (x + (course % 2) * 32) // 64
            if y % 32 in (0, 1) or (x + (course % 2) * 32) % 64 in (0, 1):
                row.append((150, 150, 140, 255))
                continue
            key = (course, bx)
            if key not in colours:
                r = 140 + rnd.randrange(60)
                colours[key] = (r, r // 2 + rnd.randrange(20), r // 3, 255)
            row.append(colours[key])
        px.append(row)
    return px


def noise(w, h, seed, tint, alpha=False):
    """Grain over a tint: no two neighbours alike, as in photographed stone or wood."""
    rnd = random.Random(seed)
    px = []
    for y in range(h):
        row = []
        for x in range(w):
            g = rnd.randrange(-40, 41) + ((x * 7 + y * 3) % 32)
            c = tuple(max(0, min(255, t + g)) for t in tint)
            a = (255 if (x - w / 2) ** 2 + (y - h / 2) ** 2 < (w / 2.2) ** 2 else 0) if alpha else 255
            row.append(c + (a,))
        px.append(row)
    return px


def rle(pixels, bpp):
    """Targa run-length coding of one pixel stream (packets of at most 128)."""
    out = bytearray()
    i = 0
    n = len(pixels)
    while i < n:
        j = i + 1
        while j < n and j - i < 128 and pixels[j] == pixels[i]:
            j += 1
        if j - i >= 2:
            out.append(0x80 | (j - i - 1))
            out += pixels[i]
            i = j
            continue
        j = i + 1
        while j < n and j - i < 128 and (j + 1 >= n or pixels[j] != pixels[j + 1]):
            j += 1
        out.append(j - i - 1)
        for p in pixels[i:j]:
            out += p
        i = j
    return bytes(out)


def write_tga(name, px, bits, top_down, compressed):
    h = len(px)
    w = len(px[0])
    rows = px if top_down else list(reversed(px))
    stream = []
    for row in rows:
        for (r, g, b, a) in row:
            stream.append(bytes((b, g, r, a)) if bits == 32 else bytes((b, g, r)))
    descriptor = (0x20 if top_down else 0) | (8 if bits == 32 else 0)
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10 if compressed else 2, 0, 0, 0, 0, 0, w, h, bits, descriptor)
    data = rle(stream, bits // 8) if compressed else b"".join(stream)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(header + data)


def write_ppm(path, px):
    h = len(px)
    w = len(px[0])
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (w, h))
        for row in px:
            for (r, g, b, _a) in row:
                f.write(bytes((r, g, b)))


def main():
    os.makedirs(OUT, exist_ok=True)
    write_tga("wall_topdown.tga", noise(64, 32, 1, (120, 110, 100)), 24, True, False)
    write_tga("leaf_bottomup.tga", noise(32, 32, 2, (60, 120, 40), alpha=True), 32, False, False)
    write_tga("bricks_rle.tga", bricks(64, 64, 3), 24, False, True)
    write_tga("glass_rle32.tga", noise(16, 16, 4, (90, 140, 160), alpha=True), 32, True, True)
    # Names equal to the entry names of a texture record (read as "NAME", "PALETTE" ...).
    for i, tag in enumerate(["name", "palette", "mipmap", "properties", "paletteindex", "txtprop_flags", "txtprop_filter"]):
        write_tga(tag + ".tga", noise(16, 16, 10 + i, (100 + i * 15, 90, 80)), 24, i % 2 == 0, i % 3 == 0)
    # 27 characters: longer than a texture container stores (23).
    write_tga("weathered_stone_wall_mossy1.tga", noise(32, 16, 20, (110, 115, 100)), 24, True, True)
    write_tga("castle_wall_512.tga", bricks(512, 512, 21), 24, True, True)

    cjpeg = shutil.which("cjpeg")
    if not cjpeg:
        print("cjpeg not found: the JPEG files are left as they are.", file=sys.stderr)
        return
    tmp = os.path.join(OUT, "tmp.ppm")
    write_ppm(tmp, noise(32, 32, 30, (128, 128, 128)))
    subprocess.check_call([cjpeg, "-grayscale", "-quality", "85", "-outfile", os.path.join(OUT, "dust_grey.jpg"), tmp])
    write_ppm(tmp, noise(64, 32, 31, (150, 100, 60)))
    subprocess.check_call([cjpeg, "-progressive", "-quality", "85", "-outfile", os.path.join(OUT, "wood_progressive.jpg"), tmp])
    os.remove(tmp)

if __name__ == "__main__":
    main()
