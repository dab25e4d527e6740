"""qzmovie as people use it: slideshows whose holds are edits and not copies, a title card drawn with
Graphics, codec names, the format of an export from its extension, frames grabbed at a time, info
for scripts, and failures that say why and leave no broken file."""

import json
import subprocess
import unittest

from support import ScratchFolder, decoded, ffmpeg, have, psnr, qzhost, qzmovie, streams

SIZE = (160, 120)
HUES = (0, 70, 140, 210, 280)


def probe_duration(path):
    run = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", str(path)],
                         capture_output=True, text=True, check=True)
    return float(run.stdout)


def frame_at(path, seconds):
    """The frame ffmpeg shows at a time, as RGB bytes."""
    return subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-ss", str(seconds), "-i", str(path),
                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          capture_output=True, check=True).stdout


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class Slideshows(ScratchFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pictures = []
        for number, hue in enumerate(HUES):
            path = cls.dir / f"p{number}.png"
            ffmpeg("-f", "lavfi", "-i", f"testsrc=size={SIZE[0]}x{SIZE[1]}:rate=1", "-vf", f"hue=h={hue}",
                   "-frames:v", "1", str(path))
            cls.pictures.append(str(path))

    def run_ok(self, *args):
        run = qzmovie(*args)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")  # no progress when the output is no terminal
        return run

    def test_holds_are_one_sample_each_and_fades_are_frames(self):
        fps = 10
        movie = self.dir / "show.mov"
        self.run_ok("slideshow", *self.pictures, str(movie), "--hold", "2.0", "--fade", "0.5", "--fps", str(fps))
        self.assertAlmostEqual(probe_duration(movie), 5 * 2.0 + 4 * 0.5, delta=1 / fps)
        stream = streams(movie)[0]
        self.assertEqual((stream["width"], stream["height"]), SIZE)
        fade_frames = round(0.5 * fps)
        with qzhost.Host() as host:
            opened = host.FolderItem(movie).OpenEditableMovie()
            opened.SaveOnClose = False
            self.assertEqual(opened.describe_tracks()[0]["sampleCount"], 5 + 4 * fade_frames)
        # The same pictures one frame each: the slideshow costs them and the fade frames, no more.
        reference = self.dir / "once.mov"
        self.run_ok("build", str(reference), *self.pictures, "--fps", str(fps))
        per_picture = reference.stat().st_size / 5
        self.assertLess(movie.stat().st_size, per_picture * (5 + 4 * fade_frames) * 1.3)
        self.assertLess(movie.stat().st_size, per_picture * 5 * 2.0 * fps / 2)  # far below a copy per frame
        # Mid-hold, a reader that plays the edit list shows the picture of that hold.
        for number, seconds in [(0, 1.0), (1, 3.5), (4, 11.0)]:
            with self.subTest(picture=number):
                self.assertGreater(psnr(frame_at(movie, seconds), decoded(self.pictures[number])), 30)
        middle = frame_at(movie, 2.25)  # halfway through the first fade: neither picture
        self.assertLess(psnr(middle, decoded(self.pictures[0])), 30)
        self.assertLess(psnr(middle, decoded(self.pictures[1])), 30)

    def test_a_title_card_shows_its_text(self):
        movie = self.dir / "titled.mov"
        self.run_ok("slideshow", *self.pictures[:2], str(movie), "--hold", "1.0", "--fade", "0", "--title",
                    "Été 2026", "--codec", "png")
        self.assertAlmostEqual(probe_duration(movie), 3.0, delta=1 / 15)
        title = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags=title", "-of", "csv=p=0",
                                str(movie)], capture_output=True, text=True, check=True)
        self.assertEqual(title.stdout.strip(), "Été 2026")
        card = self.dir / "card.png"
        self.run_ok("grab", str(movie), "0.5", str(card))
        pixels = decoded(card)
        background = pixels[:3]
        width = SIZE[0]
        rows = [pixels[y * width * 3:(y + 1) * width * 3] for y in range(SIZE[1])]
        inked = [y for y, row in enumerate(rows) if any(row[i:i + 3] != background for i in range(0, len(row), 3))]
        self.assertTrue(inked, "the card is blank")
        self.assertLess(max(inked) - min(inked), SIZE[1] // 2)  # one line of text, about the middle
        self.assertLess(abs((max(inked) + min(inked)) / 2 - SIZE[1] / 2), SIZE[1] / 6)
        with qzhost.Host() as host:  # the same text drawn through Graphics covers the same columns
            graphics = host.Picture(*SIZE).Graphics
            graphics.Bold, graphics.TextSize = True, SIZE[1] / 8
            text_width = graphics.StringWidth("Été 2026")
        columns = [x for x in range(width) if any(rows[y][x * 3:x * 3 + 3] != background for y in inked)]
        self.assertAlmostEqual(max(columns) - min(columns) + 1, text_width, delta=4)

    def test_info_names_the_video_codec_for_people_and_scripts(self):
        movie = self.dir / "h264.mov"
        with qzhost.Host() as host:
            installed = [entry["type"] for entry in host.installed_codecs()]
        codec = "h264" if "avc1" in installed else "png"
        self.run_ok("build", str(movie), *self.pictures[:2], "--codec", codec)
        expected = qzhost.codec_type(codec)
        text = self.run_ok("info", str(movie)).stdout
        self.assertIn(f"video: codec {expected!r}", text)
        self.assertIn(f"{SIZE[0]}x{SIZE[1]}, depth 24", text)
        described = json.loads(self.run_ok("info", str(movie), "--json").stdout)
        self.assertEqual(described["tracks"][0]["video"]["codec"], expected)
        self.assertEqual(streams(movie)[0]["codec_tag_string"], expected.strip())
        helped = self.run_ok("build", "--help").stdout
        self.assertIn("'jpeg'", helped)
        self.assertRegex(helped, r"'jpeg' .*jpg, mjpeg")

    def test_export_follows_the_extension_and_grab_takes_a_time(self):
        cases = [("out.jpg", [], b"\xff\xd8"), ("out.bmp", [], b"BM"), ("forced.jpg", ["--format", "png"], b"\x89PNG")]
        for name, options, magic in cases:
            with self.subTest(name=name):
                self.run_ok("export", self.pictures[0], str(self.dir / name), *options)
                self.assertTrue((self.dir / name).read_bytes().startswith(magic))
        movie = self.dir / "two.mov"
        self.run_ok("build", str(movie), *self.pictures[:2], "--fps", "1", "--codec", "png")
        self.run_ok("grab", str(movie), "0:01.5", str(self.dir / "second.png"))
        self.assertEqual(decoded(self.dir / "second.png"), decoded(self.pictures[1]))

    def test_failures_say_why_and_leave_no_broken_file(self):
        good = self.dir / "good.mov"
        self.run_ok("build", str(good), self.pictures[0])
        kept = good.read_bytes()
        movie = str(good)
        # (arguments, what the message says, the file that must be as it was or absent)
        cases = [
            (["build", movie, self.pictures[0], "--codec", "zzzz"], "UnsupportedFormatException", good),
            (["build", movie, self.pictures[0], "--codec", "h264x"], "installed", good),
            (["build", movie, self.pictures[0], str(self.dir / "missing.png")], "cannot open picture", good),
            (["build", movie, self.pictures[0], "--quality", "300"], "percentage", good),
            (["slideshow", self.pictures[0], movie, "--music", "song.wav"], "no such file", good),
            (["slideshow", self.pictures[0], str(self.dir / "none.mov"), "--hold", "0"], "--hold", None),
            (["export", self.pictures[0], str(self.dir / "out.xyz")], "no picture format", None),
            (["grab", movie, "99", str(self.dir / "late.png")], "past its end", None),
            (["grab", movie, "soon", str(self.dir / "soon.png")], "no time", None),
            (["info", str(self.dir / "missing.mov")], "does not open", None),
        ]
        for args, message, target in cases:
            with self.subTest(args=args[:3]):
                run = qzmovie(*args)
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(message, run.stderr)
                self.assertNotIn("Traceback", run.stderr)
                if target is good:
                    self.assertEqual(good.read_bytes(), kept)
        for name in ["none.mov", "out.xyz", "late.png", "soon.png"]:
            self.assertFalse((self.dir / name).exists(), name)
        self.assertEqual([path.name for path in self.dir.iterdir() if path.name.startswith(".")], [])


if __name__ == "__main__":
    unittest.main()
