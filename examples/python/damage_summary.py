#!/usr/bin/python3
"""A damage summary of a folder of captures: for each DV file, its frames, the damaged ones, the
video blocks the deck marked, the audio error samples and the worst frame, one line a file; a
file that cannot be read is named and the others are still done (exit 1).

    damage_summary.py FOLDER
"""
import os
import sys

import kotessel


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith(".dv"))
    failed = False
    print("%-24s %8s %8s %10s %10s  %s" % ("file", "frames", "damaged", "video blk", "audio smp", "worst frame"))
    for name in names:
        try:
            with kotessel.open(os.path.join(folder, name)) as clip:
                s = clip.check()["summary"]
        except kotessel.Error as e:
            print("%s: %s" % (name, e), file=sys.stderr)
            failed = True
            continue
        worst = [w for r in s["recordings"] for w in r["worst_frames"]]
        worst.sort(key=lambda w: -(w["video_error_blocks"] + w["audio_error_samples"]))
        print("%-24s %8d %8d %10d %10d  %s" % (name, s["frames"], s["damaged_frames"], s["video_error_blocks"],
                                              s["audio_error_samples"], "%d (%s)" %
                                              (worst[0]["index"], worst[0]["timecode"]) if worst else "-"))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
