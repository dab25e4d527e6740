"""`qzmovie info` on files of other container formats, and on tracks the layer cannot decode."""

import tempfile
import unittest
from pathlib import Path

from support import ffmpeg, have, qzmovie


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg not installed")
class ImportInfo(unittest.TestCase):
    def test_sound_files_show_their_tracks_and_what_was_left_out(self):
        with tempfile.TemporaryDirectory() as folder:
            wav = Path(folder) / "tone.wav"
            ffmpeg("-f", "lavfi", "-i", "sine=sample_rate=22050:duration=1", "-ac", "2", "-c:a", "pcm_s16le",
                   str(wav))
            run = qzmovie("info", str(wav))
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("  track 1: soun, time scale 22050, duration 22050", run.stdout)
            self.assertIn("sound: format 'sowt', 2 channels, 16 bits, 22050 Hz", run.stdout)
            self.assertNotIn("left out", run.stdout)

            mkv = Path(folder) / "two.mkv"
            ffmpeg("-f", "lavfi", "-i", "sine=duration=1", "-map", "0", "-map", "0", "-c:a:0", "flac",
                   "-c:a:1", "libvorbis", str(mkv))
            run = qzmovie("info", str(mkv))
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("  left out: stream 1 (audio, vorbis): no QuickTime sound type for vorbis\n", run.stdout)

    def test_a_track_nothing_here_decodes_says_why(self):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "clip.mov"
            ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mjpeg", str(path))
            data = bytearray(path.read_bytes())
            entry = data.find(b"jpeg\0\0\0\0\0\0\0\1")
            data[entry:entry + 4] = b"zzzz"
            path.write_bytes(bytes(data))
            run = qzmovie("info", str(path))
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("    cannot be decoded here: no decoder here for 'zzzz'\n", run.stdout)


if __name__ == "__main__":
    unittest.main()
