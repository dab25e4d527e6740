"""Shared set-up of the end-to-end tests: the front end on the path, fixtures made with ffmpeg."""

import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(TOP / "python"))

import qzhost  # noqa: E402,F401

QZMOVIE = TOP / "tools" / "qzmovie"


class ScratchFolder:
    """Mixed into a test class before unittest.TestCase: cls.dir, a folder of its own, removed after
    its last test. Classes that make fixtures there call super().setUpClass() first."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()
        super().tearDownClass()


class HostAndFolder(ScratchFolder):
    """A scratch folder and cls.host, a host of the plug-in, closed before the folder goes."""

    @classmethod
    def setUpClass(cls):
        cls.host = qzhost.Host()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        cls.host.close()
        super().tearDownClass()


def have(tool):
    return shutil.which(tool) is not None


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *args], check=True)


def qzmovie(*args):
    return subprocess.run([sys.executable, str(QZMOVIE), *args], capture_output=True, text=True,
                          env=dict(os.environ))


# The plug-in of the host's own tests: a Counter class and the members that exercise values.
TEST_PLUGIN = qzhost._capi.build_dir() / "lib" / "qzh_testplugin.so"


def psnr(a, b):
    """Peak signal-to-noise ratio of two equal-length 8-bit pixel strings, in dB."""
    error = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
    return math.inf if error == 0 else 10 * math.log10(255 * 255 / error)


def decoded(path):
    """The first frame of a picture or movie file as ffmpeg decodes it: R, G, B rows, top row first."""
    return subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", str(path), "-frames:v", "1",
                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout


def streams(path):
    """The streams of a file as ffprobe shows them."""
    run = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", str(path)],
                         capture_output=True, text=True, check=True)
    return json.loads(run.stdout)["streams"]
