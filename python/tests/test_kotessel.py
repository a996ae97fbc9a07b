import json
import os
import subprocess
import threading

import numpy as np
import pytest
from conftest import PROFILES, ffmpeg, make_clip

import kotessel

CLI = os.path.join(os.environ.get("KOTESSEL_BIN", ""), "kotessel")


@pytest.mark.parametrize("profile", sorted(PROFILES))
def test_audio_and_first_picture_are_ffmpegs_decode(clips, profile):
    path = clips[profile]
    with kotessel.open(path) as clip:
        audio = clip.audio()
        picture = next(clip.frames())
        stored = next(clip.frames(stored=True))
    expected = np.frombuffer(ffmpeg("-i", path, "-f", "s16le", "-ac", "2", "-"), np.int16).reshape(-1, 2)
    assert audio.dtype == np.int16 and audio.shape == expected.shape
    assert np.array_equal(audio, expected)
    height = PROFILES[profile][2]
    first = np.frombuffer(ffmpeg("-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"), np.uint8)
    assert picture.dtype == np.uint8 and picture.shape == (height, 720, 3)
    assert np.array_equal(picture, first.reshape(height, 720, 3))
    with open(path, "rb") as f:
        assert stored == f.read(len(stored)) and len(stored) == (144000 if height == 576 else 120000)


def test_times_are_exact_to_the_sample(clips):
    with kotessel.open(clips["pal"]) as clip:
        whole = clip.audio()
        assert clip.duration == 2.0 and clip.frame_count == 50
        # 1.001 s is sample 48048: a decimal, not the float's binary value just below it.
        part = clip.audio(start=1.001, duration=0.25)
        assert part.shape == (12000, 2)
        assert np.array_equal(part, whole[48048:48048 + 12000])
        assert clip.audio(start=1.999).shape == (48, 2)
        pictures = list(clip.frames(start=1.0, count=3))
        assert [p.shape for p in pictures] == [(576, 720, 3)] * 3
        assert np.array_equal(pictures[0], list(clip.frames(start=1.039, count=1))[0])
        assert list(clip.frames(start=5.0)) == []
        with pytest.raises(ValueError):
            clip.audio(start=-1)


def test_info_scenes_and_check_say_what_the_cli_says(clips):
    path = clips["ntsc"]
    with kotessel.open(path) as clip:
        info, scenes, check = clip.info, clip.scenes(), clip.check()
    cli = json.loads(subprocess.run([CLI, "info", "--json", path], check=True, stdout=subprocess.PIPE).stdout)
    assert info == cli
    assert info["system"] == "525/60" and info["first_frame"]["timecode"] == "10:00:00:00"
    cli_scenes = json.loads(subprocess.run([CLI, "scenes", "--json", path], check=True, stdout=subprocess.PIPE).stdout)
    assert scenes == cli_scenes["scenes"]
    cli_check = json.loads(subprocess.run([CLI, "check", "--json", path], check=True, stdout=subprocess.PIPE).stdout)
    assert check["frames"] == cli_check["frames"] and check["summary"] == cli_check["summary"]
    assert check["runs"] == cli_check["runs"]


def test_damage_is_found_in_the_frames(tmp_path, clips):
    damaged = tmp_path / "damaged.dv"
    data = bytearray(open(clips["pal"], "rb").read())
    # Frame 3, DIF sequence 0, first video block: STA 7 (an error inside the macroblock).
    block = 3 * 144000 + 7 * 80
    data[block + 3] = (data[block + 3] & 0x0F) | 0x70
    damaged.write_bytes(bytes(data))
    with kotessel.open(str(damaged)) as clip:
        report = clip.check()
    assert report["summary"]["damaged_frames"] == 1
    hurt = [f for f in report["frames"] if f["damaged"]]
    assert [f["index"] for f in hurt] == [3]


@pytest.mark.parametrize("content,message,hresult,why", [
    (None, "File access error.", 0x80040303, "No such file or directory"),
    (b"\0" * 1000, "File format error.", 0x80040304, "File format error. (0x80040304)"),
])
def test_a_file_that_does_not_open_raises_the_servers_error(tmp_path, content, message, hresult, why):
    path = tmp_path / "clip.dv"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(kotessel.Error) as caught:
        kotessel.open(str(path))
    e = caught.value
    assert (e.message, e.hresult) == (message, hresult)
    assert e.source == "KoTessel.Tessel.1"
    assert str(path) in str(e) and why in str(e) and message in str(e)


def test_the_module_is_of_the_clis_version():
    shown = subprocess.run([CLI, "--version"], check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
    assert shown == "kotessel " + kotessel.__version__


def test_a_closed_clip_refuses_reads(clips):
    with kotessel.open(clips["pal"]) as clip:
        frames = clip.frames()
    assert clip.closed
    with pytest.raises(kotessel.Error, match="closed"):
        clip.audio()
    with pytest.raises(kotessel.Error, match="closed"):
        next(frames)


def pictures(n, height=576):
    """A moving gradient ffmpeg can tell apart frame by frame."""
    y, x = np.mgrid[0:height, 0:720]
    for i in range(n):
        yield np.stack([(x + 8 * i) % 256, y % 256, np.full_like(x, 40 * i % 256)], axis=-1).astype(np.uint8)


@pytest.mark.parametrize("height,rate,wide", [(576, 48000, False), (480, 32000, True)])
def test_encode_from_numpy_reads_back_in_ffmpeg(tmp_path, height, rate, wide):
    out = str(tmp_path / "out.dv")
    t = np.arange(rate) / rate
    tone = (np.stack([np.sin(2 * np.pi * 440 * t), np.sin(2 * np.pi * 660 * t)], axis=-1) * 12000).astype(np.int16)
    frames = kotessel.encode(out, pictures(25, height), audio=tone, rate=rate, timecode="01:00:00:00",
                             date="2020-02-03 04:05:06", wide=wide)
    assert frames == 25
    # Frames and sound as ffmpeg reads them: 25 pictures, the tone sample for sample (DV's 16-bit
    # sound is lossless; 25 frames of 525/60 hold less than a second of it).
    probe = ffmpeg("-i", out, "-f", "framemd5", "-")
    assert sum(1 for line in probe.decode().splitlines() if line.startswith("0,")) == 25
    sound = np.frombuffer(ffmpeg("-i", out, "-f", "s16le", "-ac", "2", "-"), np.int16).reshape(-1, 2)
    assert np.array_equal(sound, tone[:len(sound)]) and len(sound) > rate * 0.8
    first = np.frombuffer(ffmpeg("-i", out, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"), np.uint8)
    source = next(pictures(1, height)).astype(int)
    assert np.abs(first.reshape(height, 720, 3).astype(int) - source).mean() < 8
    with kotessel.open(out) as clip:
        assert clip.info["first_frame"] == {"timecode": "01:00:00:00",
                                            "recorded": "2020-02-03T04:05:06"}
        assert clip.info["video"]["aspect"] == ("16:9" if wide else "4:3")
        assert clip.info["audio"]["sample_rate"] == rate


def test_encode_keeps_what_was_there_on_failure(tmp_path):
    out = tmp_path / "out.dv"
    out.write_bytes(b"mine")
    with pytest.raises(kotessel.Error, match="exists"):
        kotessel.encode(str(out), pictures(2))
    def bad():
        yield from pictures(2)
        yield np.zeros((576, 720), np.uint8)
    with pytest.raises(ValueError, match="picture 2"):
        kotessel.encode(str(out), bad(), overwrite=True)
    assert out.read_bytes() == b"mine"
    assert sorted(os.listdir(tmp_path)) == ["out.dv"]
    assert kotessel.encode(str(out), np.stack(list(pictures(3))), overwrite=True) == 3
    assert out.stat().st_size == 3 * 144000


def test_the_gil_is_released_while_the_server_reads(tmp_path, clips):
    # open() of a FIFO waits for the whole stream: it ends only once this thread, which needs the
    # GIL, has written the clip into it and closed it.
    fifo = str(tmp_path / "pipe.dv")
    os.mkfifo(fifo)
    opened = {}

    def reader():
        with kotessel.open(fifo) as clip:
            opened["audio"] = clip.audio()

    thread = threading.Thread(target=reader)
    thread.start()
    with open(fifo, "wb") as pipe, open(clips["pal"], "rb") as source:
        pipe.write(source.read())
    thread.join(timeout=120)  # a bound on failure only
    assert not thread.is_alive()
    with kotessel.open(clips["pal"]) as clip:
        assert np.array_equal(opened["audio"], clip.audio())
