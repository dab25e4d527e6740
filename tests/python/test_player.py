"""The host's MoviePlayer through the Python front end, headless, and the player window under Xvfb:
frames against ffmpeg's, keys sent with xdotool."""

import array
import contextlib
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from support import QZMOVIE, ffmpeg, have, qzhost, qzmovie

WIDTH, HEIGHT, FPS = 160, 120, 15


def make_movie(folder, seconds=2):
    """Seconds in which each frame differs from the next by far more than decoders differ."""
    path = Path(folder) / f"{seconds}s.mov"
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={WIDTH}x{HEIGHT}:rate={FPS}:duration={seconds}", "-c:v", "mjpeg",
           "-q:v", "2", str(path))
    return path


def ffmpeg_frame(path, number):
    """Frame `number` as ffmpeg decodes it: RGB bytes, top row first."""
    run = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-vf", f"select=eq(n\\,{number})",
                          "-vframes", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True)
    return run.stdout


def psnr(a, b):
    error = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
    return math.inf if error == 0 else 10 * math.log10(255 * 255 / error)


def headless():
    return {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}


@unittest.skipUnless(have("ffmpeg"), "ffmpeg not installed")
class HeadlessPlayerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.movie_path = make_movie(cls.folder)
        os.environ.pop("DISPLAY", None)
        os.environ.pop("WAYLAND_DISPLAY", None)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.host = qzhost.Host()

    def tearDown(self):
        self.host.close()

    def test_plays_an_editable_movie_against_the_clock_and_shows_its_frame(self):
        movie = self.host.FolderItem(str(self.movie_path)).OpenEditableMovie()
        player = self.host.MoviePlayer()
        player.Movie = movie
        self.assertEqual(player.Movie.class_name, "EditableMovie")
        for rate in (1.0, 2.0):
            player.Position = 0.0
            started = time.monotonic()  # no later than the clock starts: the bound above
            player.Play()
            player.Rate = rate
            began = time.monotonic()  # no sooner than it runs at the rate: the bound below
            time.sleep(0.3)
            low = rate * (time.monotonic() - began)
            position = player.Position
            high = rate * (time.monotonic() - started)
            self.assertGreaterEqual(position, low - 2 / FPS)
            self.assertLessEqual(position, high + 2 / FPS)
            time.sleep((2.0 - position) / rate + 0.1)
            self.assertEqual(player.Rate, 0.0)
            self.assertEqual(player.Position, 2.0)
        for number in (0, 17, 29):
            player.Position = number / FPS + 0.001
            width, height, pixels = player.Picture.rgb()
            self.assertEqual((width, height), (WIDTH, HEIGHT))
            self.assertGreater(psnr(pixels, ffmpeg_frame(self.movie_path, number)), 30, number)

    def test_cut_and_undo_through_the_player_change_the_movie_as_ffmpeg_sees_it(self):
        path = Path(self.folder) / "edited.mov"
        shutil.copy(self.movie_path, path)
        movie = self.host.FolderItem(str(path)).OpenEditableMovie()
        movie.TimeScale = 600
        player = self.host.MoviePlayer()
        player.Movie = movie
        player.EditingEnabled = True
        player.SelStart, player.SelLength = 10 / FPS, 5 / FPS
        player.Cut()
        self.assertAlmostEqual(movie.Duration, 25 / FPS)
        player.Undo()
        self.assertAlmostEqual(movie.Duration, 2.0)
        player.SelStart, player.SelLength = 10 / FPS, 5 / FPS
        player.Cut()
        self.assertTrue(movie.CommitChanges())
        for number in (0, 9, 10, 24):
            original = number if number < 10 else number + 5
            self.assertGreater(psnr(ffmpeg_frame(path, number), ffmpeg_frame(self.movie_path, original)), 40, number)

    def test_closed_player_and_player_without_a_movie_are_neutral(self):
        player = self.host.MoviePlayer()
        self.assertIsNone(player.Picture)
        self.assertFalse(player.Visible)
        player.Play()
        player.Idle()
        player.Movie = self.host.FolderItem(str(self.movie_path)).OpenAsMovie()
        player.Play()
        player.Close()
        self.assertIsNone(player.Movie)
        self.assertIsNone(player.Picture)
        self.assertEqual(player.Rate, 0.0)
        player.Rate = float("nan")
        player.Rate = 1e300
        self.assertEqual(player.Rate, 0.0)

    def test_play_says_when_there_is_no_display(self):
        run = subprocess.run([sys.executable, str(QZMOVIE), "play", str(self.movie_path)], capture_output=True,
                             text=True, env=headless(), timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertIn("no display", run.stderr)
        self.assertNotEqual(qzmovie("play", str(Path(self.folder) / "missing.mov")).returncode, 0)


def window_tools():
    return all(have(tool) for tool in ("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg"))


@unittest.skipUnless(window_tools(), "Xvfb, xdotool, xwininfo, ImageMagick or ffmpeg not installed")
class PlayerWindowTest(unittest.TestCase):
    TITLE = re.compile(r'"qzqt player ([0-9.]+) / ([0-9.]+) (playing|paused)"')

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        # Long enough that a loaded machine's slow keys still find it playing.
        cls.movie_path = make_movie(cls.folder, 10)
        # A server of our own: the display number comes back on the pipe.
        read, write = os.pipe()
        cls.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "640x480x24",
                                       "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            cls.server.kill()
            raise unittest.SkipTest("Xvfb did not start")
        cls.env = dict(os.environ, DISPLAY=f":{number}", SDL_AUDIODRIVER="dummy")

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(timeout=10)
        shutil.rmtree(cls.folder, ignore_errors=True)

    player = None

    def x(self, *command):
        return subprocess.run(command, capture_output=True, text=True, env=self.env, timeout=30).stdout

    def window(self):
        """(window id, position in seconds, playing) from the player window's title; None before it shows."""
        for line in self.x("xwininfo", "-root", "-tree").splitlines():
            found = self.TITLE.search(line)
            if found:
                return line.split()[0], float(found.group(1)), found.group(3) == "playing"
        return None

    def wait_for(self, condition, what, seconds=10):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            state = self.window()
            if state and condition(state):
                return state
            self.check_player()
            time.sleep(0.05)
        self.fail(f"the window never showed {what}; last seen {self.window()}")

    def check_player(self):
        """Fails with what the player said when it has ended on its own."""
        if self.player is not None and self.player.poll() is not None:
            self.fail(f"the player ended with {self.player.returncode}: {self.player_log.read_text()}")

    def shown_frame(self, window):
        """The movie area of the window as RGB bytes."""
        grab = subprocess.run(["import", "-window", window, "-crop", f"{WIDTH}x{HEIGHT}+0+0", "+repage",
                               "-depth", "8", "ppm:-"], capture_output=True, env=self.env, timeout=30)
        self.check_player()
        self.assertEqual(grab.returncode, 0, grab.stderr)
        header = grab.stdout.split(b"\n", 3)
        self.assertEqual(header[0], b"P6")
        self.assertEqual(header[1].split(), [str(WIDTH).encode(), str(HEIGHT).encode()])
        return header[3][:WIDTH * HEIGHT * 3]

    def frame_psnr(self, window, number):
        """PSNR of the shown frame against ffmpeg's frame `number`, once the X server has it up."""
        expected = ffmpeg_frame(self.movie_path, number)
        best, deadline = 0.0, time.monotonic() + 5
        while best <= 30 and time.monotonic() < deadline:
            best = max(best, psnr(self.shown_frame(window), expected))
        return best

    def key(self, window, key):
        self.x("xdotool", "windowfocus", "--sync", window)
        self.x("xdotool", "key", key)

    @contextlib.contextmanager
    def playing(self, *args, env=None):
        """`qzmovie play` with these arguments, killed if the block leaves it running; what it says goes to
        a log that a failure shows."""
        self.player_log = Path(self.folder) / f"{self.id()}.log"
        with open(self.player_log, "wb") as log:
            player = subprocess.Popen([sys.executable, str(QZMOVIE), "play", *args],
                                      env=self.env if env is None else env, stdout=log, stderr=subprocess.STDOUT)
        self.player = player
        try:
            yield player
        finally:
            self.player = None
            if player.poll() is None:
                player.kill()
                player.wait()

    def quit(self, player, window):
        """Escape in the window ends the player, which then exits cleanly."""
        self.key(window, "Escape")
        self.assertEqual(player.wait(timeout=10), 0)

    def test_window_shows_the_frame_and_takes_keys(self):
        with self.playing("--paused", str(self.movie_path)) as player:
            window, position, playing = self.wait_for(lambda s: True, "its title")
            self.assertEqual((position, playing), (0.0, False))
            self.assertGreater(self.frame_psnr(window, 0), 30)

            self.key(window, "space")
            self.wait_for(lambda s: s[2] and s[1] > 0.3, "playing")
            self.key(window, "space")
            _, paused_at, _ = self.wait_for(lambda s: not s[2], "a pause")
            time.sleep(0.2)
            self.assertEqual(self.window()[1], paused_at)

            self.key(window, "Right")
            number = math.floor(paused_at * FPS + 1e-6) + 1
            _, stepped, _ = self.wait_for(lambda s: s[1] != paused_at, "a step")
            self.assertAlmostEqual(stepped, number / FPS, delta=0.002)
            self.assertGreater(self.frame_psnr(window, number), 30)
            self.assertLess(psnr(self.shown_frame(window), ffmpeg_frame(self.movie_path, number + 1)), 25)
            self.key(window, "Left")
            self.wait_for(lambda s: abs(s[1] - (number - 1) / FPS) < 0.002, "a step back")

            self.quit(player, window)

    def test_sound_comes_from_the_sound_track(self):
        """SDL's disk driver writes what the player sends: after its leading silence, the movie's sound."""
        movie = Path(self.folder) / "sound.mov"
        ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={WIDTH}x{HEIGHT}:rate={FPS}:duration=6", "-f", "lavfi", "-i",
               "sine=frequency=300:duration=6:sample_rate=8000", "-c:v", "mjpeg", "-c:a", "pcm_s16be", str(movie))
        reference = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(movie), "-map", "0:a", "-f",
                                    "s16le", "-acodec", "pcm_s16le", "-"], capture_output=True, check=True).stdout
        written = Path(self.folder) / "sound.raw"
        env = dict(self.env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(written))
        with self.playing(str(movie), env=env) as player:
            window, _, _ = self.wait_for(lambda s: s[2] and s[1] > 1.0, "playing past a second")
            self.quit(player, window)
        played = array.array("h", written.read_bytes())
        expected = array.array("h", reference)
        if sys.byteorder == "big":
            expected.byteswap()
        start = next((i for i, value in enumerate(played) if value != 0), None)
        self.assertIsNotNone(start, "nothing but silence was played")
        # Playing starts where the clock is when the device opens, which under load may be past the
        # first samples: the played run is found in the movie's sound and then compared sample for sample.
        count = 2000
        got = played[start:start + count]
        self.assertEqual(len(got), count)
        head = list(got[:32])
        offset = next((k for k in range(len(expected) - count + 1) if list(expected[k:k + 32]) == head), None)
        self.assertIsNotNone(offset, "the played sound is not the movie's")
        want = expected[offset:offset + count]
        mismatch = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), None)
        self.assertIsNone(mismatch, "the played sound differs from the movie's")


if __name__ == "__main__":
    unittest.main()
