# The module under test runs with a registry of its own, and on clips ffmpeg writes (nobody here
# made them): each test that needs one asks for it by its ffmpeg options.
import os
import subprocess
import tempfile

import pytest

# Before the module touches the registry: never the user's own.
_registry = tempfile.mkdtemp(prefix="kotessel-pytest-")
os.environ["KOCOM_REGISTRY"] = os.path.join(_registry, "registry")

import kotessel  # noqa: E402  (after the registry is set)

# ffmpeg's DV25 profiles: name, options, the rate and the picture's height.
PROFILES = {
    "pal": (["-target", "pal-dv"], 48000, 576),
    "ntsc": (["-target", "ntsc-dv"], 48000, 480),
    "pal32k": (["-target", "pal-dv", "-ar", "32000"], 32000, 576),
}


def ffmpeg(*args, out=None):
    """Runs ffmpeg quietly; its standard output as bytes."""
    return subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", *args], check=True, stdout=subprocess.PIPE).stdout


def make_clip(path, profile, seconds=2):
    options, rate, height = PROFILES[profile]
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=720x%d:rate=%s" % (height, "25" if height == 576 else "30000/1001"),
           "-f", "lavfi", "-i", "sine=frequency=997:sample_rate=%d" % rate, "-ac", "2", "-t", str(seconds),
           "-timecode", "10:00:00:00", "-metadata", "creation_time=2019-05-04T10:11:12Z", *options, "-y", str(path))
    return str(path)


@pytest.fixture(scope="session")
def clips(tmp_path_factory):
    folder = tmp_path_factory.mktemp("clips")
    return {name: make_clip(folder / (name + ".dv"), name) for name in PROFILES}
