"""What Python users expect of the front end: with blocks, dir() and hasattr that tell the truth,
docstrings, pictures saved by extension, four-character codes, the build to use and the track
descriptions of the host."""

import inspect
import os
import pydoc
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from support import TOP, decoded, ffmpeg, have, qzhost, streams


class Lifetimes(unittest.TestCase):
    def test_with_closes_the_host_and_releases_objects(self):
        with qzhost.Host() as host:
            baseline = host.object_count
            with host.FolderItem("/tmp/with.mov") as item:
                self.assertEqual(host.object_count, baseline + 1)
            self.assertEqual(host.object_count, baseline)
            with self.assertRaises(qzhost.QZHostError):
                item.Path  # a released object says so instead of reaching freed memory
            kept = host.FolderItem("/tmp/kept.mov")
            del kept
            self.assertEqual(host.object_count, baseline)
        self.assertIsNone(host._handle)
        with self.assertRaises(qzhost.QZHostError):
            host.registered()


class Discovery(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = qzhost.Host()
        cls.folder = tempfile.TemporaryDirectory()
        cls.movie = cls.host.FolderItem(str(Path(cls.folder.name) / "d.mov")).CreateMovie()
        cls.track = cls.movie.NewVideoTrack(16, 16, 10.0)

    @classmethod
    def tearDownClass(cls):
        cls.movie.SaveOnClose = False
        del cls.track, cls.movie
        cls.host.close()
        cls.folder.cleanup()

    def test_dir_lists_own_superclass_extension_and_host_members(self):
        cases = [
            (self.track, ["AppendPicture", "CodecJPEG", "Depth"], "own members and constants"),
            (self.track, ["TrackID", "MediaType"], "QTTrack, the superclass"),
            (self.movie, ["CommitChanges", "NewVideoTrack"], "EditableMovie's own"),
            (self.host.FolderItem("/tmp/x"), ["Path", "OpenAsMovie"], "the host class"),
            (self.host.FolderItem("/tmp/x"), ["CreateMovie", "OpenEditableMovie"], "the plug-in's extension"),
            (self.host, ["QTVideoTrack", "EditableMovie", "FolderItem", "Picture", "GetQTSMPTEEffect"],
             "classes and global methods"),
        ]
        for target, names, why in cases:
            with self.subTest(why):
                listed = dir(target)
                for name in names:
                    self.assertIn(name, listed)

    def test_hasattr_tells_the_truth(self):
        cases = [(self.track, "AppendPicture", True), (self.track, "appendpicture", True),
                 (self.track, "TrackID", True), (self.track, "CodecJPEG", True),
                 (self.track, "AppendPictures", False), (self.movie, "AppendPicture", False),
                 (self.host, "QTEffect", True), (self.host, "GetQTCrossFadeEffect", True),
                 (self.host, "QTNoSuchClass", False), (self.host, "_private", False)]
        for target, name, expected in cases:
            with self.subTest(name=name, of=type(target).__name__):
                self.assertIs(hasattr(target, name), expected)

    def test_members_document_themselves_with_their_declaration(self):
        self.assertEqual(self.track.AppendPicture.__doc__, "AppendPicture(pic As Picture)")
        self.assertEqual(self.host.GetQTSMPTEEffect.__doc__, "GetQTSMPTEEffect(Id as integer) As QTEffect")
        self.assertIn("FolderItem(path As String)", self.host.FolderItem.__doc__)
        members = {m["name"]: m for m in self.host.class_members("QTVideoTrack")}
        self.assertEqual((members["TrackID"]["class"], members["TrackID"]["readOnly"]), ("QTTrack", True))
        self.assertEqual(members["CodecJPEG"]["declaration"], 'CodecJPEG = "jpeg"')
        self.assertIsNone(self.host.class_members("QTNoSuchClass"))

    def test_every_public_name_has_a_docstring(self):
        undocumented = []
        for name in qzhost.__all__:
            exported = getattr(qzhost, name)
            if not inspect.getdoc(exported):
                undocumented.append(name)
            if inspect.isclass(exported) and not issubclass(exported, BaseException):
                for member, value in vars(exported).items():
                    public = not member.startswith("_") and (callable(value) or isinstance(value, property))
                    if public and not inspect.getdoc(value):
                        undocumented.append(f"{name}.{member}")
        self.assertEqual(undocumented, [])
        self.assertIn("with qzhost.Host() as host:", pydoc.render_doc(qzhost, renderer=pydoc.plaintext))


class FourCharacterCodes(unittest.TestCase):
    def test_codes_are_mac_roman_bytes(self):
        cases = [("\u00a9nam", b"\xa9nam"), ("name", b"name"), ("ptv ", b"ptv "), (b"\xa9cmt", b"\xa9cmt"),
                 ("\u20acabc", b"\xdbabc")]
        for code, expected in cases:
            with self.subTest(code=code):
                self.assertEqual(qzhost.fourcc(code), expected)
        for bad in ["nam", "names", "\u00a9\u00a9nam", "\u0436abc"]:
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                qzhost.fourcc(bad)

    @unittest.skipUnless(have("ffmpeg"), "ffmpeg not installed")
    def test_the_code_names_the_user_data_a_str_misses(self):
        with tempfile.TemporaryDirectory() as folder, qzhost.Host() as host:
            path = Path(folder) / "titled.mov"
            ffmpeg("-f", "lavfi", "-i", "testsrc=size=32x32:rate=5", "-t", "1", "-c:v", "mjpeg",
                   "-metadata", "title=Hello", str(path))
            movie = host.FolderItem(str(path)).OpenEditableMovie()
            movie.SaveOnClose = False
            item = qzhost.Ref("")
            self.assertEqual(movie.UserData.UserDataCount(qzhost.fourcc("\u00a9nam")), 1)
            self.assertTrue(movie.UserData.GetUserData(qzhost.fourcc("\u00a9nam"), 1, item))
            self.assertTrue(item.value.endswith(b"Hello"), item.value)
            self.assertEqual(movie.UserData.UserDataCount("\u00a9nam"), 0)  # UTF-8: another type


@unittest.skipUnless(have("ffmpeg"), "ffmpeg not installed")
class SavedPictures(unittest.TestCase):
    def test_the_extension_chooses_the_format(self):
        # (extension, what the file starts with, decoded without loss)
        cases = [(".png", b"\x89PNG", True), (".jpg", b"\xff\xd8", False), (".jpeg", b"\xff\xd8", False),
                 (".bmp", b"BM", True), (".tif", b"II*\0", True), (".TIFF", b"II*\0", True)]
        width, height = 12, 6
        rgb = bytes((x * 20, y * 40, 90) [c] for y in range(height) for x in range(width) for c in range(3))
        with tempfile.TemporaryDirectory() as folder, qzhost.Host() as host:
            picture = host.Picture.new(width, height, rgb)
            self.assertIsInstance(picture, qzhost.Picture)
            self.assertIs(picture.kind, qzhost.PictureKind.PACKED_DIB)
            for extension, magic, lossless in cases:
                with self.subTest(extension=extension):
                    path = Path(folder) / f"p{extension}"
                    picture.save(path)
                    self.assertTrue(path.read_bytes().startswith(magic))
                    pixels = decoded(path)
                    self.assertEqual(len(pixels), len(rgb))
                    if lossless:
                        self.assertEqual(pixels, rgb)
            with self.assertRaises(ValueError):
                picture.save(Path(folder) / "p.xyz")
            world = picture.as_kind(qzhost.PictureKind.GRAPHICS_WORLD)
            self.assertEqual((world.kind, world.rgb()), (qzhost.PictureKind.GRAPHICS_WORLD, (width, height, rgb)))


class BuildFolder(unittest.TestCase):
    def test_an_explicit_build_dir_wins_over_the_environment(self):
        script = ("import sys, qzhost\n"
                  "try:\n    qzhost.Host()\nexcept qzhost.QZHostError as error:\n    print('refused', error)\n"
                  "with qzhost.Host(build_dir=sys.argv[1]) as host:\n    print(len(host.registered()))\n")
        build = str(qzhost._capi.build_dir())
        run = subprocess.run([sys.executable, "-c", script, build], capture_output=True, text=True,
                             env=dict(os.environ, QZ_BUILD_DIR="/nonexistent/build",
                                      PYTHONPATH=str(TOP / "python")))
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertTrue(lines[0].startswith("refused") and "/nonexistent/build" in lines[0], lines)
        self.assertEqual(lines[1], "14")


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class TrackDescriptions(unittest.TestCase):
    def test_tracks_agree_with_ffprobe_for_host_and_editable_movies(self):
        with tempfile.TemporaryDirectory() as folder, qzhost.Host() as host:
            sources = {
                "pcm.mov": ["-c:v", "mjpeg", "-c:a", "pcm_s16le", "-ac", "2", "-ar", "8000"],
                "aac.mp4": ["-c:v", "mpeg4", "-c:a", "aac", "-ac", "1", "-ar", "22050"],
                "s24.mov": ["-c:v", "png", "-c:a", "pcm_s24le", "-ac", "2", "-ar", "48000"],
            }
            for name, codecs in sources.items():
                with self.subTest(name):
                    path = Path(folder) / name
                    ffmpeg("-f", "lavfi", "-i", "testsrc=size=40x24:rate=10", "-f", "lavfi", "-i", "sine",
                           "-t", "1", *codecs, str(path))
                    editable = host.FolderItem(str(path)).OpenEditableMovie()
                    editable.SaveOnClose = False
                    tracks = editable.describe_tracks()
                    self.assertEqual(host.FolderItem(str(path)).OpenAsMovie().describe_tracks(), tracks)
                    for stream, track in zip(streams(path), tracks):
                        self.assertEqual(track["timeScale"], int(stream["time_base"].split("/")[1]))
                        if stream["codec_name"] != "aac":  # ffprobe leaves out the encoder's priming
                            self.assertEqual(track["duration"], stream["duration_ts"])
                        self.assertEqual(track["sampleCount"], int(stream["nb_frames"]))
                        if stream["codec_type"] == "video":
                            self.assertEqual((track["mediaType"], track["sound"]), ("vide", None))
                            self.assertEqual((track["video"]["width"], track["video"]["height"]), (40, 24))
                        else:
                            sound = track["sound"]
                            self.assertEqual((track["mediaType"], track["video"]), ("soun", None))
                            self.assertEqual(sound["sampleRate"], int(stream["sample_rate"]))
                            if stream["codec_name"] != "aac":  # mp4a descriptions say 2, the esds says more
                                self.assertEqual(sound["channels"], stream["channels"])
                            if stream.get("bits_per_sample"):
                                self.assertEqual(sound["sampleSize"], stream["bits_per_sample"])
            with self.assertRaisesRegex(qzhost.QZHostError, "no Movie"):
                qzhost.Movie.describe_tracks(host.FolderItem("/tmp/x"))


if __name__ == "__main__":
    unittest.main()
