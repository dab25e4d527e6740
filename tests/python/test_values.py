"""Values crossing the front end: strings as UTF-8 or exact bytes, pictures' pixels, references."""

import tempfile
import unittest
from pathlib import Path

from support import ffmpeg, have, qzhost


class Strings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = qzhost.Host()

    def test_text_and_bytes_round_trip_through_a_folder_item(self):
        for path in ["/tmp/plain.mov", "/tmp/gr\u00fc\u00dfe \u00a9.mov", b"/tmp/\xa9nam"]:
            with self.subTest(path=path):
                item = self.host.FolderItem(path)
                self.assertEqual(item.Path, path)

    def test_invalid_utf8_comes_back_as_bytes(self):
        self.assertIsInstance(self.host.FolderItem(b"/tmp/\xff\xfe").Path, bytes)

    def test_release_when_the_python_object_goes(self):
        item = self.host.FolderItem("/tmp/x")
        self.assertEqual(item.reference_count, 1)
        del item  # released by the front end; nothing left to leak under the sanitizer build


class Arguments(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = qzhost.Host()

    def test_ref_for_a_parameter_that_is_not_byref_keeps_its_value(self):
        # The host once handed back the front end's own buffer, which clearing the value then freed.
        path = qzhost.Ref("/tmp/ref.mov")
        item = self.host.FolderItem(path)
        self.assertEqual((item.Path, path.value), ("/tmp/ref.mov", "/tmp/ref.mov"))

    def test_integers_beyond_32_bits_are_refused_not_cut(self):
        for number in [2**31, -2**31 - 1, 2**32 + 4]:
            with self.subTest(number=number), self.assertRaises(OverflowError):
                self.host.Picture(number, 2)
        self.assertEqual(self.host.Picture(2**31 - 1, 2).Width, 0)  # fits, refused by the host: blank

    def test_refused_pictures_say_why(self):
        with self.assertRaisesRegex(qzhost.QZHostError, "0x2"):
            self.host.Picture.from_rgb(0, 2, b"")
        with self.assertRaisesRegex(qzhost.QZHostError, "no picture kind 7"):
            self.host.Picture(2, 2).as_picture_kind(7)


class Pictures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = qzhost.Host()
        cls.folder = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_pixels_survive_png_save_and_open(self):
        width, height = 7, 5
        rgb = bytes((x * 30 + y * 7 + c * 50) % 256 for y in range(height) for x in range(width)
                    for c in range(3))
        picture = self.host.Picture.from_rgb(width, height, rgb)
        self.assertEqual((picture.Width, picture.Height), (width, height))
        self.assertEqual(picture.rgb(), (width, height, rgb))
        picture.save_png(self.dir / "p.png")
        self.assertEqual(self.host.Picture.open(self.dir / "p.png").rgb(), (width, height, rgb))

    @unittest.skipUnless(have("ffmpeg"), "ffmpeg not installed")
    def test_files_written_by_ffmpeg_open_with_ffmpegs_pixels(self):
        source = self.dir / "src.png"
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=32x24", "-frames:v", "1", str(source))
        reference = self.host.Picture.open(source).rgb()
        for extension in ["bmp", "jpg"]:
            with self.subTest(format=extension):
                converted = self.dir / f"src.{extension}"
                ffmpeg("-i", str(source), "-q:v", "1", "-pix_fmt",
                       "bgr24" if extension == "bmp" else "yuvj444p", str(converted))
                width, height, pixels = self.host.Picture.open(converted).rgb()
                self.assertEqual((width, height), (32, 24))
                if extension == "bmp":
                    self.assertEqual(pixels, reference[2])
                else:
                    error = max(abs(a - b) for a, b in zip(pixels, reference[2]))
                    self.assertLess(error, 48)

    def test_unreadable_file_is_an_error_not_a_crash(self):
        bad = self.dir / "bad.png"
        bad.write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 20)
        with self.assertRaises(qzhost.QZHostError):
            self.host.Picture.open(bad)


if __name__ == "__main__":
    unittest.main()
