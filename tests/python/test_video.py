"""Video tracks built frame by frame through the front end, read back by ffprobe and ffmpeg, and
the qzmovie commands that build movies."""

import json
import math
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock
from pathlib import Path

from support import HostAndFolder, have, psnr, qzhost, qzmovie

WIDTH, HEIGHT, RATE, FRAMES = 320, 240, 15.0, 30


def frame_pixels(number, width=WIDTH, height=HEIGHT):
    """RGB rows of a test frame: a gradient, a square that moves with the frame number and a bar
    whose length counts the frames."""
    rows = []
    for y in range(height):
        green = (y * 255) // max(1, height - 1)
        row = bytearray(width * 3)
        row[0::3] = bytes((x * 255) // max(1, width - 1) for x in range(width))
        row[1::3] = bytes((green,)) * width
        row[2::3] = bytes((96,)) * width
        rows.append(row)
    side = max(2, height // 4)
    left = (number * 7) % max(1, width - side)
    for y in range(height // 3, min(height, height // 3 + side)):
        rows[y][left * 3:(left + side) * 3] = bytes((250, 250, 250)) * side
    bar = min(width, 2 + number * 4)
    for y in range(height - max(1, height // 12), height):
        rows[y][0:bar * 3] = bytes((20, 20, 20)) * bar
    return bytes(b"".join(rows))


def stripes(width, height, colours):
    """Vertical stripes of the colours (0xRRGGBB), left to right."""
    row = bytearray()
    for x in range(width):
        colour = colours[x * len(colours) // width]
        row += bytes((colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF))
    return bytes(row) * height


def picture_files(folder, count):
    """PNG files of the first `count` frames at 48 x 32, saved by a host of their own; their paths."""
    host = qzhost.Host()
    names = []
    for n in range(count):
        name = folder / f"frame{n}.png"
        host.Picture.from_rgb(48, 32, frame_pixels(n, 48, 32)).save_png(name)
        names.append(str(name))
    host.close()
    return names


def probe(path):
    run = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format",
                          "-of", "json", str(path)], capture_output=True, text=True, check=True)
    return json.loads(run.stdout)


def decoded(path):
    run = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-map", "0:v:0", "-f",
                          "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True)
    return run.stdout, run.stderr



def installed_codecs():
    """The codec types of the layer's codec list, as the plug-in's video tracks check them."""
    with qzhost.Host() as host:
        return [codec["type"] for codec in host.installed_codecs()]


def build(host, path, codec, pictures, width, height, rate=RATE, depth=None):
    movie = host.FolderItem(str(path)).CreateMovie()
    track = movie.NewVideoTrack(width, height, rate)
    track.CompressionType = codec
    if depth is not None:
        track.Depth = depth
    for picture in pictures:
        track.AppendPicture(picture)
    del track
    ok = movie.CommitChanges()
    del movie
    return ok


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class TypicalRequest(HostAndFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.codecs = installed_codecs()
        cls.frames = [frame_pixels(n) for n in range(FRAMES)]

    def test_thirty_pictures_at_fifteen_frames_a_second_come_back_from_ffmpeg(self):
        # Lossless codecs give the pictures back exactly; JPEG at the default quality closely.
        for codec, tag, least_psnr in [("jpeg", "jpeg", 30.0), ("raw ", "raw ", math.inf),
                                       ("png ", "png ", math.inf), ("rle ", "rle ", math.inf)]:
            if codec not in self.codecs:
                continue
            with self.subTest(codec=codec):
                path = self.dir / f"typical-{codec.strip()}.mov"
                pictures = [self.host.Picture.from_rgb(WIDTH, HEIGHT, rgb) for rgb in self.frames]
                self.assertTrue(build(self.host, path, codec, pictures, WIDTH, HEIGHT))
                info = probe(path)
                self.assertEqual(len(info["streams"]), 1)
                stream = info["streams"][0]
                self.assertEqual((stream["codec_type"], stream["codec_tag_string"]), ("video", tag))
                self.assertEqual((stream["width"], stream["height"]), (WIDTH, HEIGHT))
                self.assertEqual(int(stream["nb_read_frames"]), FRAMES)
                self.assertAlmostEqual(float(stream["duration"]), 2.0, places=6)
                self.assertAlmostEqual(float(info["format"]["duration"]), 2.0, places=3)
                pixels, errors = decoded(path)
                self.assertEqual(errors, b"")
                size = WIDTH * HEIGHT * 3
                self.assertEqual(len(pixels), FRAMES * size)
                for number, expected in enumerate(self.frames):
                    got = pixels[number * size:(number + 1) * size]
                    if least_psnr == math.inf:
                        self.assertEqual(got, expected, f"frame {number}")
                    else:
                        self.assertGreaterEqual(psnr(got, expected), least_psnr, f"frame {number}")

    def test_every_installed_codec_makes_a_movie_ffmpeg_decodes(self):
        # Sizes the codecs insist on; the others take any size.
        sizes = {"h261": (176, 144), "h263": (176, 144), "dvc ": (720, 480), "dv5n": (720, 480),
                 "dvcp": (720, 576), "dvpp": (720, 576), "dv5p": (720, 576)}
        self.assertIn("raw ", self.codecs)
        for codec in self.codecs:
            with self.subTest(codec=codec):
                width, height = sizes.get(codec, (64, 48))
                pictures = [self.host.Picture.from_rgb(width, height, frame_pixels(n, width, height))
                            for n in range(3)]
                path = self.dir / f"codec-{codec.strip() or 'blank'}.mov"
                self.assertTrue(build(self.host, path, codec, pictures, width, height))
                stream = probe(path)["streams"][0]
                self.assertEqual(stream["codec_tag_string"].lower(), codec.lower())
                self.assertEqual(int(stream["nb_read_frames"]), 3)
                pixels, errors = decoded(path)
                # ffmpeg's H.261 decoder warns about its own files too: only warnings may appear.
                self.assertEqual([l for l in errors.splitlines() if b"warning" not in l], [])
                self.assertEqual(len(pixels), 3 * width * height * 3)

    def test_raw_at_each_depth_gives_back_the_pixels(self):
        black, white = 0x000000, 0xFFFFFF
        cases = {  # depth: colours that the depth holds exactly (its palette, for indexed depths)
            1: [black, white], 2: [white, black], 4: [white, 0xDD0806, 0x0000D4, black],
            8: [0xFF0000, 0x00FF00, 0x336699, black], 16: [0xFF0000, 0x00FF00, 0x0000FF, white],
            24: [0x123456, 0xFEDCBA, 0x7F0080, black], 32: [0x123456, 0xFEDCBA, 0x7F0080, white],
            34: [black, white], 36: [black, white], 40: [black, 0x404040, 0x808080, white],
            0: [0x123456, 0xFEDCBA, 0x7F0080, white],  # the best depth the codec offers
        }
        for depth, colours in cases.items():
            with self.subTest(depth=depth):
                rgb = stripes(16, 4, colours)
                path = self.dir / f"depth-{depth}.mov"
                picture = self.host.Picture.from_rgb(16, 4, rgb)
                self.assertTrue(build(self.host, path, "raw ", [picture], 16, 4, depth=depth))
                pixels, _ = decoded(path)
                self.assertEqual(pixels.hex(), rgb.hex())

    def test_an_uninstalled_codec_raises_and_the_track_keeps_working(self):
        movie = self.host.FolderItem(str(self.dir / "rejected.mov")).CreateMovie()
        track = movie.NewVideoTrack(16, 16, 5.0)
        with self.assertRaises(qzhost.HostException) as raised:
            track.CompressionType = "zzzz"
        self.assertEqual(raised.exception.class_name, "UnsupportedFormatException")
        self.assertEqual(track.CompressionType, "zzzz")
        track.CompressionType = None
        self.assertEqual(track.CompressionType, "raw ")


MEMORY_PROBE = """
import resource, sys
sys.path.insert(0, sys.argv[1])
import qzhost
count = int(sys.argv[3])
host = qzhost.Host()
movie = host.FolderItem(sys.argv[2]).CreateMovie()
track = movie.NewVideoTrack(16, 16, 30.0)
track.CompressionType = "raw "
pictures = [host.Picture.from_rgb(16, 16, bytes([n % 256]) * 768) for n in range(8)]
for n in range(count):
    track.AppendPicture(pictures[n % 8])
del track
assert movie.CommitChanges()
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


@unittest.skipIf("asan" in os.environ.get("LD_PRELOAD", ""), "the sanitizer keeps freed memory")
class MemoryStaysFlat(unittest.TestCase):
    def test_ten_thousand_frames_need_no_more_memory_than_two_thousand(self):
        peaks = {}
        with tempfile.TemporaryDirectory() as folder:
            for count in (2000, 10000):
                run = subprocess.run([sys.executable, "-c", MEMORY_PROBE, str(Path(qzhost.__file__).parents[1]),
                                      str(Path(folder) / f"{count}.mov"), str(count)],
                                     capture_output=True, text=True, env=dict(os.environ))
                self.assertEqual(run.returncode, 0, run.stderr)
                peaks[count] = int(run.stdout.split()[-1])  # kilobytes
        # 8,000 more frames hold 6 MB of pixels; only their sample table entries may stay.
        self.assertLess(peaks[10000] - peaks[2000], 2048, peaks)


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class BuildAndDemoCommands(unittest.TestCase):
    def test_build_makes_a_movie_of_the_picture_files(self):
        with tempfile.TemporaryDirectory() as folder:
            folder = Path(folder)
            names = picture_files(folder, 4)
            out = folder / "built.mov"
            run = qzmovie("build", str(out), *names, "--fps", "8", "--codec", "png", "--depth", "24")
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("4 frames", run.stdout)
            stream = probe(out)["streams"][0]
            self.assertEqual((stream["codec_tag_string"], stream["width"], stream["height"]), ("png ", 48, 32))
            self.assertEqual((int(stream["nb_read_frames"]), float(stream["duration"])), (4, 0.5))
            pixels, _ = decoded(out)
            self.assertEqual(pixels[:48 * 32 * 3], frame_pixels(0, 48, 32))

            run = qzmovie("build", str(folder / "bad.mov"), names[0], "--codec", "zzzz")
            self.assertEqual(run.returncode, 1)
            self.assertIn("UnsupportedFormatException", run.stderr)

    def test_build_keeps_the_order_of_pictures_decoded_ahead(self):
        # Two threads read ahead four files at a time: nine frames pass through the window twice over.
        with tempfile.TemporaryDirectory() as folder, mock.patch.dict(os.environ, {"QTLAYER_THREADS": "2"}):
            folder = Path(folder)
            names = picture_files(folder, 9)
            out = folder / "ahead.mov"
            run = qzmovie("build", str(out), *names, "--codec", "png", "--depth", "24")
            self.assertEqual(run.returncode, 0, run.stderr)
            pixels, _ = decoded(out)
            size = 48 * 32 * 3
            self.assertEqual([pixels[n * size:(n + 1) * size] for n in range(9)],
                             [frame_pixels(n, 48, 32) for n in range(9)])

            run = qzmovie("build", str(folder / "missing.mov"), names[0], str(folder / "none.png"))
            self.assertEqual(run.returncode, 1)
            self.assertIn("none.png", run.stderr)

    def test_demo_says_where_the_movie_is_and_how_to_play_it(self):
        with tempfile.TemporaryDirectory() as folder:
            out = Path(folder) / "demo.mov"
            run = qzmovie("demo", str(out))
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn(str(out), run.stdout)
            self.assertIn("play it with", run.stdout)
            stream = probe(out)["streams"][0]
            self.assertEqual((stream["codec_tag_string"], stream["width"], stream["height"]), ("jpeg", 320, 240))
            frames, errors = decoded(out)
            self.assertEqual(errors, b"")
            size = 320 * 240 * 3
            self.assertGreater(int(stream["nb_read_frames"]), 10)
            self.assertNotEqual(frames[:size], frames[size:2 * size])  # something moves


if __name__ == "__main__":
    unittest.main()
