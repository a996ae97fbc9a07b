#!/usr/bin/python3
"""Reads a tape's sound into NumPy and tells its level: peak and RMS per channel in dBFS, per
minute and overall; with -o, saves the samples as a .npy file (int16, samples x channels).

    tape_audio.py TAPE.dv [--start SECONDS] [--duration SECONDS] [-o SOUND.npy]
"""
import argparse
import os
import sys
import tempfile

import numpy as np

import kotessel


def dbfs(x):
    return 20 * np.log10(np.maximum(x, 1) / 32768.0)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tape")
    ap.add_argument("--start", type=float, default=0.0)
    ap.add_argument("--duration", type=float)
    ap.add_argument("-o", "--output", help="where to save the samples (.npy); never over an existing file")
    a = ap.parse_args()
    if a.output and os.path.exists(a.output):
        sys.exit("%s: exists; not replaced" % a.output)
    try:
        with kotessel.open(a.tape) as clip:
            rate = clip.info["audio"]["sample_rate"] if clip.info["audio"] else None
            if rate is None:
                sys.exit("%s: no sound" % a.tape)
            sound = clip.audio(start=a.start, duration=a.duration)
    except kotessel.Error as e:
        sys.exit(str(e))
    minute = rate * 60
    print("%s: %d samples of %d channels at %d Hz (%.3f s)" % (a.tape, sound.shape[0], sound.shape[1], rate,
                                                              sound.shape[0] / rate))
    for at in range(0, sound.shape[0], minute):
        piece = sound[at:at + minute].astype(np.float64)
        peak, rms = np.abs(piece).max(axis=0), np.sqrt((piece**2).mean(axis=0))
        print("  %3d min  peak %s  rms %s" % (at // minute, " ".join("%6.1f" % v for v in dbfs(peak)),
                                              " ".join("%6.1f" % v for v in dbfs(rms))))
    if a.output:
        # Written beside the output under a temporary name, renamed when complete.
        fd, part = tempfile.mkstemp(prefix="." + os.path.basename(a.output) + ".", suffix=".part",
                                    dir=os.path.dirname(os.path.abspath(a.output)))
        try:
            with os.fdopen(fd, "wb") as f:
                np.save(f, sound)
            os.link(part, a.output)  # fails rather than replace a file that appeared meanwhile
        finally:
            os.unlink(part)


if __name__ == "__main__":
    main()
