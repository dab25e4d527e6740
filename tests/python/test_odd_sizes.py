"""Odd sizes for codecs whose sizes come in steps: the frame holds the picture at its own size, padded
by repeating its last row and column, and a clean aperture names the picture. ffmpeg's decoded frame
shows the picture unscaled in its top-left corner; the movie's own picture is the picture's size."""

import subprocess
import tempfile
import unittest
from pathlib import Path

from support import have, psnr, qzhost
from test_fragments import picture_pixels
from test_video import build, frame_pixels, installed_codecs


def decoded_first(path):
    """ffmpeg's first frame, with its size."""
    info = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=width,height", "-of", "csv=p=0", str(path)],
                          capture_output=True, text=True, check=True).stdout.strip().split(",")
    pixels = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-frames:v", "1", "-f",
                             "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    return int(info[0]), int(info[1]), pixels


def top_left(pixels, frame_width, width, height):
    return b"".join(pixels[y * frame_width * 3:(y * frame_width + width) * 3] for y in range(height))


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class OddSizes(unittest.TestCase):
    def test_the_picture_is_padded_never_scaled(self):
        host = qzhost.Host()
        codecs = installed_codecs()
        with tempfile.TemporaryDirectory() as folder:
            for codec in ("avc1", "cvid", "yuv2"):
                if codec not in codecs:
                    continue
                # An even size of each step shows how close the codec comes when nothing is padded.
                for (width, height), (even_width, even_height) in [((161, 97), (160, 96)), ((33, 17), (32, 16))]:
                    with self.subTest(codec=codec, size=(width, height)):
                        scores = []
                        for w, h in ((even_width, even_height), (width, height)):
                            rgb = frame_pixels(3, w, h)
                            path = Path(folder) / f"{codec}-{w}x{h}.mov"
                            self.assertTrue(build(host, path, codec, [host.Picture.from_rgb(w, h, rgb)], w, h))
                            frame_width, frame_height, pixels = decoded_first(path)
                            self.assertGreaterEqual((frame_width, frame_height), (w, h))
                            self.assertLess(frame_width - w, 4)
                            scores.append(psnr(top_left(pixels, frame_width, w, h), rgb))
                            # The layer shows the picture at its own size.
                            movie = host.FolderItem(str(path)).OpenEditableMovie()
                            movie.SaveOnClose = False
                            movie.Position = 0
                            picture = movie.Picture
                            self.assertEqual((picture.Width, picture.Height), (w, h))
                            # ... cut from the frame, not scaled to it: as close to the source as ffmpeg's corner.
                            self.assertGreaterEqual(psnr(picture_pixels(picture, folder), rgb), scores[-1] - 1.0)
                            del movie
                        even, odd = scores
                        self.assertGreaterEqual(odd, min(even, 60.0) - 3.0, f"even {even:.1f} dB, odd {odd:.1f} dB")


if __name__ == "__main__":
    unittest.main()
