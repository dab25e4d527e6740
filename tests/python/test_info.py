"""`qzmovie info` against ffprobe on files ffmpeg writes."""

import tempfile
import unittest
from pathlib import Path

from support import ffmpeg, have, qzmovie, streams



@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg not installed")
class Info(unittest.TestCase):
    def test_tracks_and_user_data_agree_with_ffprobe(self):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "in.mov"
            ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi", "-i", "sine",
                   "-t", "1", "-c:v", "mjpeg", "-c:a", "pcm_s16be", "-metadata", "title=Hello",
                   str(path))
            before = path.read_bytes()
            run = qzmovie("info", str(path))
            self.assertEqual(run.returncode, 0, run.stderr)
            lines = run.stdout.splitlines()
            for stream in streams(path):
                media = {"video": "vide", "audio": "soun"}[stream["codec_type"]]
                scale = stream["time_base"].split("/")[1]
                expected = (f"  track {stream['index'] + 1}: {media}, time scale {scale}, "
                            f"duration {stream['duration_ts']}")
                line = next((l for l in lines if l.startswith(expected)), None)
                self.assertIsNotNone(line, f"{expected!r} not in {lines}")
                self.assertTrue(line.endswith(f", {stream['nb_frames']} samples"), line)
                # Each duration once: the media's in its units and seconds, then the track's in the movie.
                media_seconds = int(stream["duration_ts"]) / int(scale)
                self.assertIn(f"duration {stream['duration_ts']} ({media_seconds:.3f} s), in the movie ", line)
                movie_part = line.split("in the movie ")[1].split(",")[0]
                units, seconds = movie_part.split(" (")
                self.assertAlmostEqual(int(units) / 1000, float(seconds.rstrip(" s)")), places=3)
                self.assertAlmostEqual(float(seconds.rstrip(" s)")), float(stream["duration"]), delta=0.002)
            self.assertIn("  user data '\u00a9nam' #1: 'Hello' (language 0x55c4)", lines)
            self.assertEqual(path.read_bytes(), before)  # reading wrote nothing back

    def test_a_file_that_is_not_a_movie_fails_cleanly(self):
        with tempfile.NamedTemporaryFile(suffix=".mov") as junk:
            junk.write(b"not a movie at all")
            junk.flush()
            run = qzmovie("info", junk.name)
        self.assertEqual(run.returncode, 1)
        self.assertIn("does not open as a movie", run.stderr)


@unittest.skipUnless(have("ffmpeg"), "ffmpeg not installed")
class InfoOnFilesThatDoNotOpen(unittest.TestCase):
    def test_says_why(self):
        with tempfile.TemporaryDirectory() as folder:
            movie = Path(folder) / "whole.mov"
            ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-c:v", "mjpeg", str(movie))
            data = movie.read_bytes()
            moov = data.find(b"moov") - 4
            cases = {
                "missing.mov": (None, "there is no such file"),
                "folder": (b"", "it is a folder"),
                "text.mov": (b"hello, not a movie\n", "it is not a movie file"),
                "cut.mov": (data[:moov + 4] if moov > data.find(b"mdat") else None, "cut short"),
                "damaged.mov": (b"\x00\x00\x00\x10moov\xff\xff\xff\xff\x00\x00\x00\x08", "it is damaged"),
            }
            for name, (content, reason) in cases.items():
                path = Path(folder) / name
                if name == "folder":
                    path.mkdir()
                elif content is not None:
                    path.write_bytes(content)
                elif name != "missing.mov":
                    continue  # ffmpeg put this movie's resource first: nothing to cut before it
                with self.subTest(name):
                    run = qzmovie("info", str(path))
                    self.assertEqual(run.returncode, 1)
                    self.assertIn("does not open as a movie: " , run.stderr)
                    self.assertIn(reason, run.stderr)


if __name__ == "__main__":
    unittest.main()
