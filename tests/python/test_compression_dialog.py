"""The standard compression dialog end to end: temporal compression in dialog mode as ffprobe and
ffmpeg read it, and the dialog as a person uses it on a terminal through qzmovie build --dialog."""

import functools
import os
import pty
import select
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from support import QZMOVIE, ffmpeg, have, qzhost

WIDTH, HEIGHT = 96, 64


@functools.lru_cache(maxsize=None)
def background(width, height):
    """A fixed texture, costly to code on its own: what difference frames leave out."""
    rows = []
    for y in range(height):
        row = bytearray(width * 3)
        row[0::3] = bytes(((x * 7) ^ (y * 13)) & 0xFF for x in range(width))
        row[1::3] = bytes((x * 255) // (width - 1) for x in range(width))
        row[2::3] = bytes(((y * 255) // (height - 1),)) * width
        rows.append(bytes(row))
    return rows


def moving_picture(number, width=WIDTH, height=HEIGHT):
    """The background with a bright square that moves two pixels a frame."""
    rows = [bytearray(row) for row in background(width, height)]
    side, left = 12, (number * 2) % (width - 12)
    for y in range(20, 20 + side):
        rows[y][left * 3:(left + side) * 3] = bytes((250, 240, 20)) * side
    return bytes(b"".join(rows))


def key_frames(path):
    """Frame numbers of the key frames ffprobe reports, and the number of packets."""
    flags = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
                            "-of", "csv=p=0", str(path)], capture_output=True, text=True, check=True).stdout.split()
    return [n for n, flag in enumerate(flags) if flag.startswith("K")], len(flags)


def decoded_frames(path):
    """How many frames ffmpeg decodes, and whether it complained."""
    run = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-f", "framemd5", "-"],
                         capture_output=True, text=True)
    frames = [line for line in run.stdout.splitlines() if line and not line.startswith("#")]
    return len(frames), run.stderr.strip()


@unittest.skipUnless(have("ffprobe") and have("ffmpeg"), "needs ffprobe and ffmpeg")
class DialogModeTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.host = qzhost.Host()
        os.environ.pop("QTLAYER_ANSWERS", None)

    def tearDown(self):
        os.environ.pop("QTLAYER_ANSWERS", None)
        self.host.close()
        self.folder.cleanup()

    def build(self, name, answers, frames, width=WIDTH, height=HEIGHT):
        """A movie of `frames` moving pictures at 30 fps, compressed as the scripted dialog says."""
        path = Path(self.folder.name) / name
        os.environ["QTLAYER_ANSWERS"] = answers
        movie = self.host.FolderItem(str(path)).CreateMovie()
        track = movie.NewVideoTrack(width, height, 30.0)
        accepted = track.SelectCompressionSettings()
        if accepted:
            for number in range(frames):
                picture = self.host.Picture.from_rgb(width, height, moving_picture(number, width, height))
                track.AppendPicture(picture)
        del track
        self.assertTrue(movie.CommitChanges())
        del movie
        return accepted, path

    def installed(self, codec):
        accepted, _ = self.build(f"probe-{codec.strip()}.mov", f"codec={codec.strip()}", 0)
        return accepted

    def test_key_frames_fall_every_key_frame_rate_frames_and_every_frame_decodes(self):
        for codec, k in [("avc1", 10), ("mp4v", 7), ("cvid", 5), ("rle ", 6), ("smc ", 8)]:
            with self.subTest(codec=codec):
                if not self.installed(codec):
                    continue  # this machine's libavcodec has no encoder for it
                frames = 3 * k + 2
                accepted, path = self.build(f"{codec.strip()}.mov",
                                            f"codec={codec.strip()} keyframes={k} temporal=512 quality=512", frames)
                self.assertTrue(accepted)
                keys, packets = key_frames(path)
                self.assertEqual(packets, frames)
                self.assertEqual(keys, [0, k, 2 * k, 3 * k])
                self.assertEqual(decoded_frames(path), (frames, ""))

    def test_difference_frames_make_a_moving_picture_five_times_smaller(self):
        if not self.installed("avc1"):
            self.skipTest("no H.264 encoder")
        answers = "codec=avc1 temporal=512 quality=768 keyframes="
        _, temporal = self.build("temporal.mov", answers + "30", 300, 320, 240)
        _, every = self.build("every.mov", answers + "1", 300, 320, 240)
        self.assertEqual(key_frames(every)[0], list(range(300)))
        self.assertEqual(key_frames(temporal)[0], list(range(0, 300, 30)))
        self.assertGreaterEqual(every.stat().st_size, 5 * temporal.stat().st_size,
                                (every.stat().st_size, temporal.stat().st_size))


class Terminal:
    """A program on a pseudo-terminal, answered prompt by prompt."""

    def __init__(self, argv, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(argv[0], argv, env)
        self.output = b""

    def read_some(self):
        """Adds what the program writes within 0.2 s to the output; False once the program has ended."""
        ready, _, _ = select.select([self.fd], [], [], 0.2)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 4096)
        except OSError:
            data = b""
        self.output += data
        return bool(data)

    def read_until(self, text, timeout=60):
        end = time.time() + timeout
        while text.encode() not in self.output:
            if time.time() > end:
                raise AssertionError(f"no {text!r} in {self.output.decode(errors='replace')!r}")
            if not self.read_some():
                raise AssertionError(f"ended before {text!r}: {self.output.decode(errors='replace')!r}")

    def answer(self, prompt, line):
        self.read_until(prompt)
        self.output = self.output[self.output.index(prompt.encode()) + len(prompt):]
        os.write(self.fd, line.encode() + b"\n")

    def finish(self, timeout=60):
        end = time.time() + timeout
        while time.time() < end:
            if not self.read_some():
                break
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)


@unittest.skipUnless(have("ffprobe") and have("ffmpeg"), "needs ffprobe and ffmpeg")
class QzmovieDialogTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        ffmpeg("-f", "lavfi", "-i", "testsrc=s=80x60:r=1:d=4", str(self.folder / "frame%d.png"))
        self.pictures = [str(self.folder / f"frame{n}.png") for n in range(1, 5)]
        self.env = {key: value for key, value in os.environ.items() if key != "QTLAYER_ANSWERS"}

    def tearDown(self):
        subprocess.run(["rm", "-rf", str(self.folder)], check=False)

    def qzmovie(self, out, *options):
        return [sys.executable, str(QZMOVIE), "build", "--dialog", *options, str(out), *self.pictures]

    def stream(self, path):
        return subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=codec_name,nb_frames", "-of", "csv=p=0", str(path)],
                              capture_output=True, text=True).stdout.strip()

    def test_a_person_picks_a_codec_and_a_quality_on_the_terminal(self):
        out = self.folder / "picked.mov"
        terminal = Terminal(self.qzmovie(out, "--codec", "jpeg", "--fps", "10"), self.env)
        terminal.read_until("Test picture: 80 x 60 pixels")
        terminal.read_until("avc1 (H.264)")  # the installed codecs, by type and name
        terminal.answer("choice [jpeg]: ", "avc1")
        terminal.answer("[24]: ", "")
        terminal.answer("[768]: ", "2000")  # out of range: asked again
        terminal.read_until("That value does not fit.")
        terminal.answer("[768]: ", "900")
        terminal.answer("[10]: ", "0")  # no frames at all: asked again
        terminal.answer("[10]: ", "-4")
        terminal.answer("[10]: ", "")
        terminal.answer("[10]: ", "")  # key frame rate
        terminal.answer("[0]: ", "512")
        terminal.answer("Save these settings? (yes/no) [yes]: ", "yes")
        self.assertEqual(terminal.finish(), 0, terminal.output)
        self.assertEqual(self.stream(out), "h264,4")

    def test_cancelling_or_nobody_to_ask_builds_nothing(self):
        cases = [("cancel", {"QTLAYER_ANSWERS": "cancel"}), ("codec not installed", {"QTLAYER_ANSWERS": "codec=zzzz"}),
                 ("no terminal and no answers", {})]
        for what, extra in cases:
            with self.subTest(what):
                out = self.folder / "cancelled.mov"
                run = subprocess.run(self.qzmovie(out), env={**self.env, **extra}, stdin=subprocess.DEVNULL,
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn("compression settings cancelled", run.stderr)
                self.assertNotIn("wrote", run.stdout)

    def test_scripted_answers_choose_the_settings(self):
        out = self.folder / "scripted.mov"
        run = subprocess.run(self.qzmovie(out), env={**self.env, "QTLAYER_ANSWERS": "compression: codec=png"},
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.stream(out), "png,4")


if __name__ == "__main__":
    unittest.main()
