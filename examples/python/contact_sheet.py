#!/usr/bin/python3
"""A contact sheet of a tape: the first picture of each recording, a quarter of its size, in rows
of four, with the recording's number, start time and date below it, as a PNG.

    contact_sheet.py TAPE.dv SHEET.png
"""
import os
import struct
import sys
import tempfile
import zlib

import numpy as np

import kotessel

COLUMNS = 4
CAPTION = 12  # rows under each picture, dark, a bar per recording whose length is its share of the tape


def png(rgb):
    """An RGB uint8 array as PNG bytes."""
    height, width, _ = rgb.shape
    raw = b"".join(b"\0" + rgb[y].tobytes() for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def sheet(clip):
    """The sheet as an array, and one line of text per recording."""
    scenes = clip.scenes()
    thumbs, lines = [], []
    for s in scenes:
        picture = next(clip.frames(start=s["first_frame"] / clip.frame_rate, count=1))
        thumb = picture[::4, ::4]
        bar = np.full((CAPTION, thumb.shape[1], 3), 32, np.uint8)
        bar[4:8, :max(1, thumb.shape[1] * s["frames"] // clip.frame_count)] = 200
        thumbs.append(np.concatenate([thumb, bar]))
        lines.append("%3d  frame %-7d %-12s %s" % (s["index"], s["first_frame"], s["first_timecode"] or "-",
                                                  s["recorded"] or "no date"))
    h, w, _ = thumbs[0].shape
    rows = (len(thumbs) + COLUMNS - 1) // COLUMNS
    out = np.zeros((rows * h, min(COLUMNS, len(thumbs)) * w, 3), np.uint8)
    for i, t in enumerate(thumbs):
        r, c = divmod(i, COLUMNS)
        out[r * h:(r + 1) * h, c * w:(c + 1) * w] = t
    return out, lines


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tape, output = sys.argv[1:]
    if os.path.exists(output):
        sys.exit("%s: exists; not replaced" % output)
    try:
        with kotessel.open(tape) as clip:
            picture, lines = sheet(clip)
    except kotessel.Error as e:
        sys.exit(str(e))
    # Written beside the output under a temporary name, then linked into place (never over a file).
    fd, part = tempfile.mkstemp(prefix="." + os.path.basename(output) + ".", suffix=".part",
                                dir=os.path.dirname(os.path.abspath(output)))
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(png(picture))
        os.link(part, output)
    finally:
        os.unlink(part)
    print("%s: %d recordings" % (output, len(lines)))
    for line in lines:
        print(line)


if __name__ == "__main__":
    main()
