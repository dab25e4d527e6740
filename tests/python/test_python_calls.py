"""Calling the host as Python users do: help() and dir(), signatures and keyword arguments, paths
for FolderItems, exceptions that say why, and the warning of a commit that misses a track's frames."""

import inspect
import os
import pydoc
import unittest
import warnings

from support import HostAndFolder, qzhost


class Calls(HostAndFolder, unittest.TestCase):
    def new_movie(self, name):
        return self.host.FolderItem(self.dir / name).CreateMovie()

    def test_help_and_dir_of_the_graphics_class(self):
        graphics = self.host.Picture(8, 8).Graphics
        listed = dir(graphics)
        for name in ["ForeColor", "TextFont", "TextSize", "Bold", "FillRect", "DrawRect", "FillOval", "DrawLine",
                     "DrawPicture", "DrawString", "StringWidth"]:
            self.assertIn(name, listed)
        text = pydoc.render_doc(graphics.DrawPicture, renderer=pydoc.plaintext)
        self.assertIn("DrawPicture(pic: 'Picture', x: 'Integer', y: 'Integer', width: 'Integer' = 0, "
                      "height: 'Integer' = 0)", text)
        self.assertIn("DrawPicture(pic As Picture, x As Integer, y As Integer, width As Integer = 0, "
                      "height As Integer = 0)", text)
        movie = self.new_movie("help.mov")
        movie.SaveOnClose = False
        overloads = pydoc.render_doc(movie.NewVideoTrack, renderer=pydoc.plaintext)
        self.assertIn("timeScale As Integer, frameDuration As Integer", overloads)  # every overload shows
        self.assertEqual(list(inspect.signature(movie.NewVideoTrack).parameters), ["width", "height", "frameRate"])
        # help() of an object shows its host class: methods with signatures, properties, constants.
        track = movie.NewVideoTrack(8, 8, 5.0)
        page = pydoc.render_doc(track, renderer=pydoc.plaintext)
        for expected in ["class QTVideoTrack", "a kind of QTTrack", "AppendPicture(self, pic: 'Picture')",
                         "AppendPicture(pic As Picture)", "Duration As Double (read-only)",
                         "CompressionType As String\n", 'CodecJPEG = "jpeg"']:
            self.assertIn(expected, page)
        self.assertIsInstance(movie, qzhost.Movie)
        self.assertEqual(type(track).__name__, "QTVideoTrack")

    def test_keywords_go_by_the_declared_names(self):
        movie = self.new_movie("keywords.mov")
        movie.SaveOnClose = False
        # (positional, keywords, (width, height, seconds per frame)); names ignore case like the host's
        cases = [((), {"width": 32, "height": 16, "frameRate": 10.0}, (32, 16, 0.1)),
                 ((), {"width": 32, "height": 16, "timescale": 600, "FrameDuration": 40}, (32, 16, 40 / 600)),
                 ((16,), {"height": 8, "frameRate": 5.0}, (16, 8, 0.2))]
        for args, kwargs, expected in cases:
            with self.subTest(kwargs=kwargs):
                track = movie.NewVideoTrack(*args, **kwargs)
                self.assertEqual((track.Width, track.Height), expected[:2])
                self.assertAlmostEqual(1 / track.FrameRate, expected[2], places=4)
        picture = self.host.Picture(width=5, height=3)  # the declared default depth fills in
        self.assertEqual((picture.Width, picture.Height), (5, 3))
        for bad in [{"width": 4, "colour": 1}, {"height": 3}]:
            with self.subTest(bad=bad), self.assertRaises(TypeError):
                self.host.Picture(**bad)

    def test_paths_and_folder_items_are_interchangeable(self):
        path = self.dir / "picture.jpg"
        item = self.host.FolderItem(path)
        self.assertEqual((item.Path, os.fspath(item)), (str(path), str(path)))
        exporter = self.host.GetQTGraphicsExporter("JPEG")
        self.assertTrue(exporter.SavePicture(path, self.host.Picture(8, 8)))  # a Path where a FolderItem is declared
        self.assertTrue(path.read_bytes().startswith(b"\xff\xd8"))
        self.assertEqual(self.host.Picture.open(path).Width, 8)
        self.assertIsNone(self.host.GetQTGraphicsExporter("jpg"))  # nil: subtypes are four-character codes
        with self.assertRaises(TypeError):
            os.fspath(self.host.Picture(2, 2))

    def test_a_refused_codec_says_what_is_installed(self):
        movie = self.new_movie("codec.mov")
        movie.SaveOnClose = False
        track = movie.NewVideoTrack(16, 16, 5.0)
        with self.assertRaises(qzhost.HostException) as raised:
            track.CompressionType = "h264"
        self.assertEqual(raised.exception.class_name, "UnsupportedFormatException")
        message = str(raised.exception)
        self.assertIn("'jpeg'", message)
        self.assertIn("'avc1'", message)  # the name people type, and what it is called
        self.assertEqual(qzhost.codec_type("h264"), "avc1")
        self.assertEqual([qzhost.codec_type(name) for name in ("png", "raw", "jpg", "MJPEG", "jpeg", "rle ")],
                         ["png ", "raw ", "jpeg", "jpeg", "jpeg", "rle "])

    def test_edits_hold_a_sample_and_refuse_what_is_not_there(self):
        movie = self.new_movie("held.mov")
        with movie.NewVideoTrack(16, 16, 600, 60) as track:  # 10 frames per second
            track.AppendPicture(self.host.Picture(16, 16))
        movie.insert_media(1, -1, 0, 60, rate=0.1)  # the one sample again, ten times as long
        movie.insert_media(1, -1, 0, 60)
        self.assertAlmostEqual(movie.Duration, 0.1 + 1.0 + 0.1)
        self.assertEqual(movie.describe_tracks()[0]["sampleCount"], 1)
        cases = [((2, -1, 0, 60), "no track 2"), ((1, -1, 0, 60, 0.0), "rate"),
                 ((1, -1, 0, 6000), "refused the edit")]
        for args, message in cases:
            with self.subTest(args=args), self.assertRaisesRegex(qzhost.QZHostError, message):
                movie.insert_media(*args)
        with self.assertRaisesRegex(qzhost.QZHostError, "no Movie"):
            qzhost.Movie.insert_media(self.host.FolderItem("/tmp/x"), 1, -1, 0, 1)
        self.assertAlmostEqual(movie.Duration, 1.2)  # nothing changed by the refusals
        self.assertTrue(movie.CommitChanges())

    def test_a_code_as_utf8_text_warns(self):
        movie = self.new_movie("titled.mov")
        movie.SaveOnClose = False
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            self.assertEqual(movie.UserData.UserDataCount("\u00a9nam"), 0)
            self.assertEqual(movie.UserData.UserDataCount(qzhost.fourcc("\u00a9nam")), 0)
            movie.UserData.UserDataCount("name")
        self.assertEqual(len(caught), 1)
        self.assertIn("qzhost.fourcc", str(caught[0].message))
        self.assertEqual(caught[0].filename, __file__)

    def test_a_commit_before_the_track_is_released_warns(self):
        picture = self.host.Picture(16, 16)
        early = self.new_movie("early.mov")
        track = early.NewVideoTrack(16, 16, 10.0)
        track.AppendPicture(picture)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            early.CommitChanges()
        self.assertEqual(len(caught), 1)
        self.assertIn("1 appended frame", str(caught[0].message))
        self.assertEqual(caught[0].filename, __file__)  # pointed at the caller's line
        del track

        movie = self.new_movie("in_time.mov")
        with movie.NewVideoTrack(16, 16, 10.0) as track:
            for _ in range(5):
                track.AppendPicture(picture)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            self.assertTrue(movie.CommitChanges())
        self.assertEqual(caught, [])
        self.assertAlmostEqual(movie.Duration, 0.5)


if __name__ == "__main__":
    unittest.main()
