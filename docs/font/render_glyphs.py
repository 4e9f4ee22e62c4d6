#!/usr/bin/env python3
"""Draws the caption font as it is in src/text/glyph_table.cpp: all 79 slots,
8x enlarged, ten to a row, in the default palette's colours (9 light blue,
1 dark blue), on grey separators. Needs ImageMagick's convert.

    python3 docs/font/render_glyphs.py [out.png]
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, '..', '..', 'src', 'text', 'glyph_table.cpp')
COLOURS = {'#': (85, 85, 255), '+': (0, 0, 170), '.': (0, 0, 0)}
SCALE, PER_ROW, GAP, SLOTS = 8, 10, 2, 79


def read_glyphs(path):
    rows = re.findall(r'^\s*"([.#+]{8})",$', open(path).read(), re.M)
    assert len(rows) == SLOTS * 12, len(rows)
    return [rows[k * 12:(k + 1) * 12] for k in range(SLOTS)]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, 'glyphs.png')
    glyphs = read_glyphs(SOURCE)
    cw, ch = 8 * SCALE + GAP, 12 * SCALE + GAP
    width = PER_ROW * cw + GAP
    height = (SLOTS + PER_ROW - 1) // PER_ROW * ch + GAP
    pix = bytearray(bytes((60, 60, 60)) * (width * height))
    for k, glyph in enumerate(glyphs):
        gx, gy = (k % PER_ROW) * cw + GAP, (k // PER_ROW) * ch + GAP
        for y in range(12 * SCALE):
            for x in range(8 * SCALE):
                at = ((gy + y) * width + gx + x) * 3
                pix[at:at + 3] = bytes(COLOURS[glyph[y // SCALE][x // SCALE]])
    with tempfile.NamedTemporaryFile(suffix='.ppm') as ppm:
        ppm.write(b'P6 %d %d 255\n' % (width, height) + bytes(pix))
        ppm.flush()
        subprocess.run(['convert', ppm.name, out], check=True)


if __name__ == '__main__':
    main()
