"""`qzmovie vr`: panorama and object movies whose image tracks any player reads, and the refusals."""

import json
import subprocess
import unittest

from support import ScratchFolder, ffmpeg, have, qzmovie


def streams(path):
    run = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                          "stream=codec_type,width,height,nb_read_frames", "-of", "json", str(path)],
                         capture_output=True, text=True, check=True)
    return json.loads(run.stdout)["streams"]


def first_frame(path, stream):
    return subprocess.run(["ffmpeg", "-loglevel", "error", "-i", str(path), "-map", f"0:{stream}", "-frames:v", "1",
                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class VrCommand(ScratchFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Panoramas: 240 x 60 pictures; object views: 32 x 24 pictures of one colour each.
        for name, colour in [("a", "red"), ("b", "blue")]:
            ffmpeg("-f", "lavfi", "-i", f"testsrc=size=240x60", "-vf", f"drawbox=c={colour}:t=4", "-frames:v", "1",
                   str(cls.dir / f"{name}.png"))
        cls.views = []
        for index, colour in enumerate(["red", "lime", "blue", "yellow"]):
            path = cls.dir / f"view{index}.png"
            ffmpeg("-f", "lavfi", "-i", f"color=c={colour}:size=32x24", "-frames:v", "1", str(path))
            cls.views.append(str(path))

    def test_panorama_nodes_tile_into_an_ordinary_video_track(self):
        out = self.dir / "pano.mov"
        run = qzmovie("vr", "pano", str(out), str(self.dir / "a.png"), str(self.dir / "b.png"),
                      "--link", "1:2:10,10,50,40", "--link", "2:1:100,5,140,55")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("2 panorama nodes, 2 links", run.stdout)
        found = streams(out)
        video = [s for s in found if s["codec_type"] == "video"]
        # The image track and the hot-spot track: 8 tiles of 30 x 60 per node.
        self.assertEqual(len(video), 2)
        self.assertEqual([(s["width"], s["height"], int(s["nb_read_frames"])) for s in video], [(30, 60, 16)] * 2)
        frame = first_frame(out, found.index(video[0]))
        self.assertEqual(len(frame), 30 * 60 * 3)
        info = qzmovie("info", str(out))
        self.assertIn("qtvr", info.stdout)
        self.assertIn("pano", info.stdout)

    def test_object_views_play_in_row_major_order(self):
        out = self.dir / "object.mov"
        run = qzmovie("vr", "object", str(out), *self.views, "--columns", "2", "--rows", "2")
        self.assertEqual(run.returncode, 0, run.stderr)
        found = streams(out)
        video = [s for s in found if s["codec_type"] == "video"]
        self.assertEqual([(s["width"], s["height"], int(s["nb_read_frames"])) for s in video], [(32, 24, 4)])
        red = first_frame(out, found.index(video[0]))
        self.assertGreater(red[0], 200)
        self.assertLess(red[1], 60)

    def test_refusals(self):
        out = str(self.dir / "refused.mov")
        a, b = str(self.dir / "a.png"), str(self.dir / "b.png")
        cases = [
            ("a link to a node that does not exist", ["pano", out, a, b, "--link", "1:3:0,0,10,10"], 1),
            ("a link rectangle outside its picture", ["pano", out, a, "--link", "1:1:200,0,260,10"], 1),
            ("a link that is no rectangle", ["pano", out, a, "--link", "1:1:0,0,10"], 2),
            ("a picture that is not there", ["pano", out, str(self.dir / "missing.png")], 1),
            ("views that do not fill the grid", ["object", out, *self.views[:3], "--columns", "2", "--rows", "2"], 1),
            ("views of different sizes", ["object", out, self.views[0], a, "--columns", "2", "--rows", "1"], 1),
            ("no grid", ["object", out, *self.views], 2),
        ]
        for what, args, code in cases:
            with self.subTest(what):
                run = qzmovie("vr", *args)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                if code == 1:
                    self.assertIn("qzmovie:", run.stderr)


if __name__ == "__main__":
    unittest.main()
