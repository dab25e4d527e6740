"""Shared set-up of the end-to-end tests: the front end on the path, fixtures made with ffmpeg."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(TOP / "python"))

import qzhost  # noqa: E402,F401

QZMOVIE = TOP / "tools" / "qzmovie"


def have(tool):
    return shutil.which(tool) is not None


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *args], check=True)


def qzmovie(*args):
    return subprocess.run([sys.executable, str(QZMOVIE), *args], capture_output=True, text=True,
                          env=dict(os.environ))
