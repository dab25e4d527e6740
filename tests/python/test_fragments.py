"""Fragmented MP4 through the host: the frame a movie shows at a time is the one ffmpeg decodes with
the latest presentation time at or before it."""

import subprocess
import tempfile
import unittest
from pathlib import Path

from support import ffmpeg, have, psnr, qzhost

WIDTH, HEIGHT = 64, 48


def frames_with_times(path):
    """Every frame ffmpeg decodes, in presentation order, with its time in seconds."""
    times = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "frame=best_effort_timestamp_time", "-of", "csv=p=0", str(path)],
                           capture_output=True, text=True, check=True).stdout.split()
    pixels = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", str(path), "-map", "0:v:0",
                             "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                            capture_output=True, check=True).stdout
    size = WIDTH * HEIGHT * 3
    frames = [pixels[i:i + size] for i in range(0, len(pixels), size)]
    return list(zip((float(t.strip(",")) for t in times), frames))


def frame_shown_at(frames, seconds):
    shown = [frame for time, frame in frames if time <= seconds + 1e-9]
    return shown[-1] if shown else None


def picture_pixels(picture, folder):
    path = Path(folder) / "shown.png"
    picture.save(str(path))
    return subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", str(path), "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout


SOURCE = ["-f", "lavfi", "-i", f"testsrc=size={WIDTH}x{HEIGHT}:rate=10", "-f", "lavfi", "-i",
          "sine=frequency=440:sample_rate=8000", "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "5"]


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class FragmentedMovies(unittest.TestCase):
    def test_pictures_equal_ffmpeg_frames(self):
        host = qzhost.Host()
        with tempfile.TemporaryDirectory() as folder:
            # ffmpeg delays a track with negative composition offsets (cmaf's) by the largest of them, one
            # frame here; the movie shows the times the file gives.
            for name, arguments, delay in [
                    ("keyframe", ["-bf", "2", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov"], 0.0),
                    ("base_moof", ["-an", "-movflags", "frag_keyframe+empty_moov+default_base_moof"], 0.0),
                    ("cmaf", ["-bf", "2", "-c:a", "aac", "-movflags", "cmaf"], 0.1)]:
                with self.subTest(name):
                    path = Path(folder) / f"{name}.mp4"
                    ffmpeg(*SOURCE, *arguments, str(path))
                    frames = frames_with_times(path)
                    movie = host.FolderItem(str(path)).OpenEditableMovie()
                    self.assertIsNotNone(movie)
                    movie.SaveOnClose = False
                    self.assertAlmostEqual(movie.Duration, 2.0, delta=0.25)
                    for seconds in (0.35, 1.05, 1.75):
                        movie.Position = seconds
                        expected = frame_shown_at(frames, seconds + delay)
                        got = picture_pixels(movie.Picture, folder)
                        self.assertEqual(len(got), len(expected))
                        self.assertGreaterEqual(psnr(got, expected), 40.0, f"{name} at {seconds} s")

    def test_a_commit_writes_an_ordinary_movie(self):
        host = qzhost.Host()
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "committed.mp4"
            ffmpeg(*SOURCE, "-bf", "2", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov", str(path))
            before = decoded_streams(path)
            movie = host.FolderItem(str(path)).OpenEditableMovie()
            duration = movie.Duration
            self.assertTrue(movie.CommitChanges())
            del movie
            # No fragment is left for a reader to find, and every stream decodes as before.
            self.assertEqual(Path(path).read_bytes().count(b"moof"), 0)
            self.assertEqual(decoded_streams(path), before)
            again = host.FolderItem(str(path)).OpenEditableMovie()
            again.SaveOnClose = False
            self.assertAlmostEqual(again.Duration, duration, places=3)


def decoded_streams(path):
    """ffmpeg's decoded frames and sound, stream by stream: index, size and checksum of each."""
    run = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", str(path), "-f", "framemd5", "-"],
                         capture_output=True, text=True, check=True)
    rows = [line.split(",") for line in run.stdout.splitlines() if not line.startswith("#")]
    return sorted(((row[0].strip(), row[4].strip(), row[5].strip()) for row in rows), key=lambda row: row[0])


if __name__ == "__main__":
    unittest.main()
