"""The README's Python examples, run as written, in order, in one scratch folder."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

from support import TOP, have

EXAMPLE = re.compile(r"^```python\n(.*?)^```", re.S | re.M)


def examples():
    return EXAMPLE.findall((TOP / "README.md").read_text(encoding="utf-8"))


class ReadmeExamples(unittest.TestCase):
    def test_there_are_examples(self):
        self.assertGreaterEqual(len(examples()), 3)

    @unittest.skipUnless(have("ffprobe"), "ffprobe not installed")
    def test_every_example_runs_and_the_movie_plays(self):
        environment = dict(os.environ, PYTHONPATH=str(TOP / "python"))
        with tempfile.TemporaryDirectory() as folder:
            for number, code in enumerate(examples(), 1):
                with self.subTest(example=number):
                    run = subprocess.run([sys.executable, "-c", code], cwd=folder, env=environment,
                                         capture_output=True, text=True)
                    self.assertEqual(run.returncode, 0, f"example {number}:\n{code}\n{run.stderr}")
            probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                    "stream=nb_read_frames:format_tags=title", "-of", "csv=p=0",
                                    os.path.join(folder, "out.mov")], capture_output=True, text=True, check=True)
            self.assertEqual(probe.stdout.split(), ["30", "Sunset"])
            # The quick start's time-lapse, slideshow (4 holds of 2 s, 2 fades of 0.5 s), stills and JPEG.
            counted = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                      "stream=nb_read_frames:format=duration", "-of", "csv=p=0",
                                      os.path.join(folder, "timelapse.mov")], capture_output=True, text=True,
                                     check=True)
            self.assertEqual(counted.stdout.split(), ["24", "2.000000"])
            duration = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                       "csv=p=0", os.path.join(folder, "slideshow.mov")], capture_output=True,
                                      text=True, check=True)
            self.assertAlmostEqual(float(duration.stdout), 9.0, delta=0.1)
            self.assertEqual(len([name for name in os.listdir(folder) if name.startswith("still")]), 9)
            self.assertLessEqual(os.path.getsize(os.path.join(folder, "small.jpg")), 6000)


if __name__ == "__main__":
    unittest.main()
