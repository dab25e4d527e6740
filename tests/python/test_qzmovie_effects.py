"""`qzmovie export`, `qzmovie transition` and the demo's wipe, checked with ffprobe and ffmpeg."""

import json
import subprocess
import unittest

from support import ScratchFolder, decoded, ffmpeg, have, qzmovie

WIDTH, HEIGHT = 48, 32



def video_stream(path):
    run = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=width,height,nb_read_frames", "-of", "json", str(path)],
                         capture_output=True, text=True, check=True)
    stream = json.loads(run.stdout)["streams"][0]
    return stream["width"], stream["height"], int(stream.get("nb_read_frames", 0))


def pixel(data, x, y):
    offset = (y * WIDTH + x) * 3
    return data[offset:offset + 3]


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class Commands(ScratchFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.a, cls.b, cls.small = cls.dir / "a.png", cls.dir / "b.png", cls.dir / "small.png"
        ffmpeg("-f", "lavfi", "-i", f"testsrc=size={WIDTH}x{HEIGHT}", "-frames:v", "1", "-pix_fmt", "rgb24",
               str(cls.a))
        ffmpeg("-f", "lavfi", "-i", f"color=c=0x2080C0:size={WIDTH}x{HEIGHT}", "-frames:v", "1",
               "-pix_fmt", "rgb24", str(cls.b))
        ffmpeg("-f", "lavfi", "-i", "color=c=0xC02020:size=24x16", "-frames:v", "1", "-pix_fmt", "rgb24",
               str(cls.small))
        cls.a_pixels, cls.b_pixels = decoded(cls.a), decoded(cls.b)

    def run_ok(self, *args):
        run = qzmovie(*args)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run

    def run_fails(self, *args, message):
        run = qzmovie(*args)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn(message, run.stderr)
        self.assertNotIn("Traceback", run.stderr)
        return run

    def test_export_writes_the_format_asked_for(self):
        out = self.dir / "exported"
        out.mkdir()
        # (format, output, the file expected, lossless)
        cases = [("PNGf", out / "x.png", out / "x.png", True), ("jpg", out / "x.jpg", out / "x.jpg", False),
                 ("TPIC", out, out / "a.tga", True), ("SGI", out / "x.sgi", out / "x.sgi", True)]
        for format, target, written, lossless in cases:
            with self.subTest(format=format):
                run = self.run_ok("export", str(self.a), str(target), "--format", format)
                self.assertIn(str(written), run.stdout)
                self.assertEqual(video_stream(written)[:2], (WIDTH, HEIGHT))
                if lossless:
                    self.assertEqual(decoded(written), self.a_pixels)

    def test_export_quality_is_a_percentage(self):
        low, high = self.dir / "low.jpg", self.dir / "high.jpg"
        self.run_ok("export", str(self.a), str(low), "--format", "JPEG", "--quality", "5")
        self.run_ok("export", str(self.a), str(high), "--format", "JPEG", "--quality", "95")
        self.assertLess(low.stat().st_size, high.stat().st_size)
        self.assertIn("'GIFf'", qzmovie("export", "--help").stdout)  # the formats are listed

    def test_export_refusals_fail_cleanly(self):
        target = self.dir / "refused.png"
        for args, message in [(["--format", "XYZ9"], "no graphics exporter for format 'XYZ9'"),
                              (["--format", "PNGfoo"], "no graphics exporter"),
                              (["--format", "JPEG", "--quality", "150"], "0 to 100")]:
            with self.subTest(args=args):
                self.run_fails("export", str(self.a), str(target), *args, message=message)
                self.assertFalse(target.exists())
        self.run_fails("export", str(self.a), str(self.dir / "no" / "such" / "x.png"), message="could not write")
        self.run_fails("export", str(self.dir / "missing.png"), str(target), message="cannot open picture")

    def test_crossfade_writes_frames_0_to_f_as_pngs(self):
        out = self.dir / "fade"
        self.run_ok("transition", str(self.a), str(self.b), str(out), "--crossfade", "--frames", "10")
        frames = sorted(out.iterdir())
        self.assertEqual([f.name for f in frames], [f"frame{n:03d}.png" for n in range(11)])
        shown = [decoded(f) for f in frames]
        self.assertEqual(shown[0], self.a_pixels)
        self.assertEqual(shown[10], self.b_pixels)
        worst = max(abs(s - (x + (y - x) * 0.3)) for s, x, y in zip(shown[3], self.a_pixels, self.b_pixels))
        self.assertLessEqual(worst, 1.0)

    def test_smpte_wipe_through_a_name_pattern(self):
        pattern = self.dir / "wipe%02d.png"
        self.run_ok("transition", str(self.a), str(self.b), str(pattern), "--smpte", "1", "--frames", "10")
        shown = [decoded(self.dir / f"wipe{n:02d}.png") for n in range(11)]
        self.assertFalse((self.dir / "wipe11.png").exists())
        self.assertEqual(shown[0], self.a_pixels)
        self.assertEqual(shown[10], self.b_pixels)
        # Wipe 1 runs left to right: half way the left edge is the second picture, the right the first.
        for y in (0, HEIGHT - 1):
            self.assertEqual(pixel(shown[5], 0, y), pixel(self.b_pixels, 0, y))
            self.assertEqual(pixel(shown[5], WIDTH - 1, y), pixel(self.a_pixels, WIDTH - 1, y))

    def test_transition_into_a_movie_has_the_first_pictures_size(self):
        movie = self.dir / "wipe.mov"
        self.run_ok("transition", str(self.a), str(self.small), str(movie), "--smpte", "101", "--frames", "6")
        self.assertEqual(video_stream(movie), (WIDTH, HEIGHT, 7))

    def test_transition_refusals_fail_cleanly(self):
        a, b = str(self.a), str(self.b)
        cases = [([a, b, str(self.dir / "z.mov"), "--smpte", "0"], "SMPTE wipe numbers start at 1"),
                 ([a, b, str(self.dir / "z"), "--crossfade", "--frames", "0"], "at least 1 frame"),
                 ([a, b, str(self.dir / "z%d%d.png"), "--crossfade"], "needs exactly one number pattern"),
                 ([a, b, str(self.dir / "z%s.png"), "--crossfade", "--frames", "2"], None),  # %s numbers too
                 ([a, b, str(self.a), "--crossfade"], "is a file"),
                 ([a, str(self.dir / "missing.png"), str(self.dir / "z"), "--crossfade"], "cannot open picture")]
        for args, message in cases:
            with self.subTest(args=args[2:]):
                if message is None:
                    self.run_ok("transition", *args)
                else:
                    self.run_fails("transition", *args, message=message)
        self.assertFalse((self.dir / "z").exists())
        self.assertFalse((self.dir / "z.mov").exists())

    def test_demo_ends_in_a_wipe(self):
        movie = self.dir / "demo.mov"
        run = self.run_ok("demo", str(movie))
        self.assertIn(f"ffplay {movie}", run.stdout)
        self.assertEqual(video_stream(movie), (320, 240, 60))  # 45 generated frames and 15 of the wipe
        last = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", str(movie), "-vf", r"select=eq(n\,59)",
                               "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                              capture_output=True, check=True).stdout
        red, _, blue = last[0:3]  # the top-left sky has turned to dusk: red high, blue low
        self.assertGreater(red, 150)
        self.assertLess(blue, 80)


if __name__ == "__main__":
    unittest.main()
