"""Host movies opened from files, host exceptions raised by a plug-in, and the front end's counters."""

import json
import subprocess
import tempfile
import unittest
from pathlib import Path

from support import TEST_PLUGIN, HostAndFolder, ffmpeg, have, qzhost



def ffprobe(path):
    output = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json",
                             str(path)], capture_output=True, text=True, check=True).stdout
    return json.loads(output)


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class OpenAsMovie(HostAndFolder, unittest.TestCase):
    def test_movies_made_by_ffmpeg_open_as_ffprobe_sees_them(self):
        sources = {
            "video.mov": ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=15", "-t", "1.6", "-c:v", "mjpeg"],
            "both.mov": ["-f", "lavfi", "-i", "testsrc=size=32x32:rate=10", "-f", "lavfi", "-i",
                         "sine=sample_rate=44100", "-t", "2.5", "-c:v", "png", "-c:a", "pcm_s16le"],
            "sound.mov": ["-f", "lavfi", "-i", "sine=sample_rate=8000", "-t", "0.75", "-c:a", "pcm_u8"],
        }
        for name, arguments in sources.items():
            with self.subTest(file=name):
                path = self.dir / name
                ffmpeg(*arguments, str(path))
                probed = ffprobe(path)
                movie = self.host.FolderItem(str(path)).OpenAsMovie()
                self.assertIsNotNone(movie)
                self.assertEqual(movie.class_name, "Movie")
                self.assertEqual(movie.TrackCount, len(probed["streams"]))
                self.assertAlmostEqual(movie.Duration, float(probed["format"]["duration"]), delta=0.05)
                self.assertEqual(movie.change_count, 0)

    def test_files_without_a_movie_give_none(self):
        (self.dir / "text.mov").write_text("not a movie")
        for path in [self.dir / "text.mov", self.dir / "missing.mov", self.dir]:
            with self.subTest(path=path.name):
                self.assertIsNone(self.host.FolderItem(str(path)).OpenAsMovie())

    def test_the_movie_goes_with_the_last_reference(self):
        path = self.dir / "short.mov"
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=16x16:rate=5", "-t", "0.4", "-c:v", "mjpeg", str(path))
        before = self.host.object_count
        movie = self.host.FolderItem(str(path)).OpenAsMovie()
        self.assertEqual(self.host.object_count, before + 1)
        del movie
        self.assertEqual(self.host.object_count, before)


class RaisedExceptions(unittest.TestCase):
    @unittest.skipUnless(TEST_PLUGIN.exists(), "the host's test plug-in is not built")
    def test_a_plugin_exception_reaches_python_with_its_class_name(self):
        host = qzhost.Host(plugin=str(TEST_PLUGIN))
        counter = host.Counter(1)
        before = host.object_count
        with self.assertRaises(qzhost.HostException) as raised:
            counter.Reject("zzzz")
        self.assertEqual(raised.exception.class_name, "UnsupportedFormatException")
        self.assertEqual(host.object_count, before)  # the exception object went with the call
        self.assertEqual(counter.Add(2), 3)  # the host goes on as before
        with self.assertRaises(qzhost.HostException) as raised:
            counter.Format = "zzzz"  # from a property setter too
        self.assertEqual(raised.exception.class_name, "UnsupportedFormatException")
        counter.Format = "raw "
        host.close()

    def test_an_unknown_codec_type_reaches_python_from_the_plugin(self):
        host = qzhost.Host()
        classes = {entry.get("name"): entry for entry in host.registered()}
        video_properties = [p["name"] for p in classes["QTVideoTrack"]["properties"]]
        if "CompressionType" not in video_properties or not any(
                m.startswith("NewVideoTrack") for m in classes["EditableMovie"]["methods"]):
            self.skipTest("the plug-in has no video track compression yet")
        with tempfile.TemporaryDirectory() as folder:
            movie = host.FolderItem(str(Path(folder) / "codec.mov")).CreateMovie()
            track = movie.NewVideoTrack(32, 24, 10.0)
            with self.assertRaises(qzhost.HostException) as raised:
                track.CompressionType = "zzzz"
            self.assertEqual(raised.exception.class_name, "UnsupportedFormatException")
            del track, movie
        host.close()


@unittest.skipUnless(TEST_PLUGIN.exists(), "the host's test plug-in is not built")
class FrontEndCounters(unittest.TestCase):
    def test_change_counts_picture_kinds_and_versions(self):
        host = qzhost.Host(plugin=str(TEST_PLUGIN))
        self.assertEqual(host.plugin_interface_version, 9)
        clip = host.Clip()  # a plug-in subclass of the host's Movie
        clip.Touch()
        self.assertEqual((clip.change_count, host.Movie().change_count), (1, 0))
        self.assertIsNone(host.FolderItem("/tmp/x").change_count)

        rgb = bytes(range(2 * 3 * 3))
        picture = host.Picture.from_rgb(2, 3, rgb)
        self.assertEqual(picture.picture_kind, 5)
        self.assertIsNone(host.FolderItem("/tmp/x").picture_kind)
        for kind in qzhost.PICTURE_KINDS:
            with self.subTest(kind=kind):
                held = picture.as_picture_kind(kind)
                self.assertEqual((held.picture_kind, held.rgb()), (kind, (2, 3, rgb)))
        with self.assertRaises(qzhost.QZHostError):
            picture.as_picture_kind(2)
        host.close()


if __name__ == "__main__":
    unittest.main()
