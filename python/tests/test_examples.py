# examples/python, each run as a user runs it on a small tape: two recordings (ffmpeg's, with
# their own timecodes and dates), one frame of the second marked damaged by the deck.
import os
import subprocess
import sys

import numpy as np
import pytest
from conftest import ffmpeg, make_clip

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "python")


def run(script, *args):
    return subprocess.run([sys.executable, os.path.join(EXAMPLES, script), *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


@pytest.fixture(scope="module")
def tape(tmp_path_factory):
    folder = tmp_path_factory.mktemp("tapes")
    first = make_clip(folder / "a.part", "pal", seconds=1)
    ffmpeg("-f", "lavfi", "-i", "smptebars=size=720x576:rate=25", "-f", "lavfi", "-i", "sine=frequency=300",
           "-ac", "2", "-t", "1", "-timecode", "11:00:00:00", "-metadata", "creation_time=2020-06-07T08:09:10Z",
           "-target", "pal-dv", "-y", str(folder / "b.part"))
    data = bytearray(open(first, "rb").read() + open(folder / "b.part", "rb").read())
    block = 30 * 144000 + 7 * 80  # frame 30, the first video block: STA 7
    data[block + 3] = (data[block + 3] & 0x0F) | 0x70
    (folder / "tape.dv").write_bytes(bytes(data))
    (folder / "clean.dv").write_bytes(open(first, "rb").read())
    (folder / "notdv.dv").write_bytes(b"\0" * 1000)
    for part in folder.glob("*.part"):
        part.unlink()
    return folder


def test_tape_audio(tape, tmp_path):
    out = tmp_path / "sound.npy"
    r = run("tape_audio.py", str(tape / "tape.dv"), "-o", str(out))
    assert r.returncode == 0, r.stderr
    assert "96000 samples of 2 channels at 48000 Hz" in r.stdout
    sound = np.load(out)
    assert sound.dtype == np.int16 and sound.shape == (96000, 2)
    expected = np.frombuffer(ffmpeg("-i", str(tape / "tape.dv"), "-f", "s16le", "-ac", "2", "-"), np.int16)
    assert np.array_equal(sound, expected.reshape(-1, 2))
    again = run("tape_audio.py", str(tape / "tape.dv"), "-o", str(out))
    assert again.returncode != 0 and "exists" in again.stderr


def test_contact_sheet(tape, tmp_path):
    out = tmp_path / "sheet.png"
    r = run("contact_sheet.py", str(tape / "tape.dv"), str(out))
    assert r.returncode == 0, r.stderr
    assert "2 recordings" in r.stdout and "11:00:00:00" in r.stdout and "2020-06-07" in r.stdout
    # Two pictures side by side, each a quarter of 720 x 576 with its caption.
    sheet = np.frombuffer(ffmpeg("-i", str(out), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"), np.uint8)
    assert sheet.size == 144 * 2 * 180 * 3 + 12 * 2 * 180 * 3
    assert os.listdir(tmp_path) == ["sheet.png"]


def test_damage_summary(tape):
    r = run("damage_summary.py", str(tape))
    assert r.returncode == 1  # notdv.dv cannot be read
    lines = {line.split()[0]: line.split() for line in r.stdout.splitlines()[1:]}
    assert lines["tape.dv"][1:5] == ["50", "1", "1", "0"] and lines["tape.dv"][5] == "30"
    assert lines["clean.dv"][1:5] == ["25", "0", "0", "0"]
    assert "notdv.dv" in r.stderr and "notdv.dv" not in lines
