"""Edits and sync samples as files have them, in files made by rewriting an ffmpeg-made file's atoms: an
edit longer than its media shows the media at its rate and then nothing of the track; an H.264 track
without a sync sample table starts decoding at its real key frames. Pictures equal ffmpeg's at every
frame time ffmpeg decodes."""

import struct
import tempfile
import unittest
from pathlib import Path

from support import ffmpeg, have, psnr, qzhost
from test_fragments import HEIGHT, WIDTH, frame_shown_at, frames_with_times, picture_pixels


def rewrite(path, out, change):
    data = bytearray(Path(path).read_bytes())
    change(data)
    Path(out).write_bytes(data)


def drop_sync_table(data):
    at = data.find(b"stss")
    data[at:at + 4] = b"free"


def lengthen_edit(data):
    # The first edit, the track and the movie all last twice the media.
    elst = data.find(b"elst")
    duration = struct.unpack_from(">I", data, elst + 12)[0]
    struct.pack_into(">I", data, elst + 12, 2 * duration)
    struct.pack_into(">I", data, data.find(b"tkhd") + 24, 2 * duration)
    struct.pack_into(">I", data, data.find(b"mvhd") + 20, 2 * duration)


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class EditsAndSyncSamples(unittest.TestCase):
    def expect_ffmpeg_frames(self, host, path, folder):
        frames = frames_with_times(path)
        self.assertGreater(len(frames), 20)
        movie = host.FolderItem(str(path)).OpenEditableMovie()
        self.assertIsNotNone(movie)
        movie.SaveOnClose = False
        for seconds, expected in frames:
            # A little into each frame, so that rounding to movie units cannot reach the one before.
            movie.Position = seconds + 0.02
            got = picture_pixels(movie.Picture, folder)
            self.assertGreaterEqual(psnr(got, expected), 40.0, f"{path.name} at {seconds} s")
        return movie

    def test_pictures_at_every_frame_time(self):
        host = qzhost.Host()
        with tempfile.TemporaryDirectory() as folder:
            source = Path(folder) / "source.mp4"
            ffmpeg("-f", "lavfi", "-i", f"testsrc=size={WIDTH}x{HEIGHT}:rate=15", "-t", "2", "-pix_fmt", "yuv420p",
                   "-c:v", "libx264", "-g", "10", "-bf", "2", "-movflags", "+faststart", str(source))
            with self.subTest("no sync sample table"):
                path = Path(folder) / "no_stss.mp4"
                rewrite(source, path, drop_sync_table)
                self.expect_ffmpeg_frames(host, path, folder)
            with self.subTest("edit longer than its media"):
                path = Path(folder) / "long_edit.mp4"
                rewrite(source, path, lengthen_edit)
                movie = self.expect_ffmpeg_frames(host, path, folder)
                self.assertAlmostEqual(movie.Duration, 4.0, delta=0.01)
                last_time, last_frame = frames_with_times(path)[-1]
                self.assertLess(last_time, 2.0)
                # Past the media the track shows nothing: the movie's white.
                for seconds in (2.05, 3.0, 3.9):
                    movie.Position = seconds
                    self.assertEqual(picture_pixels(movie.Picture, folder), b"\xff" * (WIDTH * HEIGHT * 3),
                                     f"at {seconds} s")


if __name__ == "__main__":
    unittest.main()
