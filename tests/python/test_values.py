"""Values crossing the front end: strings as UTF-8 or exact bytes, pictures' pixels, references."""

import unittest

from support import TEST_PLUGIN, HostAndFolder, ffmpeg, have, qzhost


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


class Members(unittest.TestCase):
    """Attributes of host objects: properties, constants and methods, and names that are none."""

    @classmethod
    def setUpClass(cls):
        cls.host = qzhost.Host(plugin=TEST_PLUGIN)

    @classmethod
    def tearDownClass(cls):
        cls.host.close()

    def test_properties_constants_and_methods_resolve(self):
        counter = self.host.Counter(3)
        self.assertEqual((counter.Value, counter.VALUE, counter.Answer), (3, 3, 42))
        self.assertEqual(counter.Add(2), 5)
        self.assertEqual(self.host.FolderItem("/tmp/x").Path, "/tmp/x")
        self.assertIsNone(self.host.FolderItem("/nonexistent").OpenAsMovie())  # a host class's method

    def test_a_name_that_is_no_member_raises_attribute_error_at_once(self):
        # It used to come back as a method, failing only when called.
        counter = self.host.Counter(3)
        with self.assertRaisesRegex(AttributeError, "Counter has no property or method Valeu"):
            counter.Valeu
        self.assertFalse(hasattr(counter, "Valeu"))

    def test_a_failing_property_read_raises_its_own_error(self):
        # It used to come back as a method too, hiding why the read failed.
        cases = [("Clip", "Far", qzhost.QZHostError, "outside its class record"),
                 ("Counter", "Refused", qzhost.HostException, "UnsupportedFormatException")]
        for class_name, name, error, message in cases:
            with self.subTest(name=name), self.assertRaisesRegex(error, message):
                getattr(getattr(self.host, class_name)(), name)

    def test_members_of_a_closed_host_are_an_error(self):
        host = qzhost.Host(plugin=TEST_PLUGIN)
        counter = host.Counter(1)
        host.close()
        with self.assertRaises(qzhost.QZHostError):
            counter.Value


class Pictures(HostAndFolder, unittest.TestCase):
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
