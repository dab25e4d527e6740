"""Files a careful user meets through the front ends: movies cut short, FIFOs and symbolic links where
files are expected, and two editors of one movie."""

import os
import stat
import tempfile
import unittest
from pathlib import Path

from support import ffmpeg, have, qzhost, qzmovie


@unittest.skipUnless(have("ffmpeg"), "ffmpeg not installed")
class CutShort(unittest.TestCase):
    def test_info_says_where_a_movie_is_cut_short(self):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "cut.mov"
            ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "png",
                   "-movflags", "faststart", str(path))
            whole = path.read_bytes()
            path.write_bytes(whole[: len(whole) - len(whole) // 4])
            run = qzmovie("info", str(path))
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("  track 1: vide, time scale 10", run.stdout)
            cut = [line for line in run.stdout.splitlines() if "file cut short" in line]
            self.assertEqual(len(cut), 1, run.stdout)
            self.assertIn(f"it ends at byte {len(whole) - len(whole) // 4};", cut[0])


class FileKinds(unittest.TestCase):
    """Every opener turns a FIFO down at once (a blocking open would hang the test) and leaves it be."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.fifo = Path(self.folder.name) / "fifo.mov"
        os.mkfifo(self.fifo)

    def tearDown(self):
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.fifo).st_mode))
        self.folder.cleanup()

    def test_fifos_are_not_opened_or_replaced(self):
        with qzhost.Host() as host:
            item = host.FolderItem(str(self.fifo))
            self.assertIsNone(item.OpenAsMovie())
            self.assertIsNone(item.OpenEditableMovie())
            self.assertIsNone(item.CreateMovie())
            with self.assertRaises(qzhost.QZHostError):
                host.Picture.open(str(self.fifo))
        runs = [["info", str(self.fifo)], ["export", str(self.fifo), str(self.fifo) + ".png"]]
        if have("ffmpeg"):
            picture = Path(self.folder.name) / "red.png"
            ffmpeg("-f", "lavfi", "-i", "color=red:size=8x8", "-frames:v", "1", str(picture))
            runs.append(["export", str(picture), str(self.fifo)])  # nothing is written into it
        for arguments in runs:
            with self.subTest(arguments=arguments):
                run = qzmovie(*arguments)
                self.assertNotEqual(run.returncode, 0)


@unittest.skipUnless(have("ffmpeg"), "ffmpeg not installed")
class Editors(unittest.TestCase):
    def test_one_editor_at_a_time_and_create_movie_leaves_an_edited_file(self):
        with tempfile.TemporaryDirectory() as folder, qzhost.Host() as host:
            path = Path(folder) / "edited.mov"
            ffmpeg("-f", "lavfi", "-i", "testsrc=size=32x32:rate=10:duration=1", "-c:v", "png", str(path))
            link = Path(folder) / "link.mov"
            link.symlink_to(path)
            first = host.FolderItem(str(path)).OpenEditableMovie()
            self.assertIsNotNone(first)
            self.assertIsNone(host.FolderItem(str(path)).OpenEditableMovie())
            self.assertIsNone(host.FolderItem(str(link)).OpenEditableMovie())
            self.assertIsNone(host.FolderItem(str(path)).CreateMovie())
            self.assertIsNotNone(host.FolderItem(str(path)).OpenAsMovie())  # readers are let in
            self.assertTrue(first.CommitChanges())
            first.SaveOnClose = False
            del first
            second = host.FolderItem(str(link)).OpenEditableMovie()
            self.assertIsNotNone(second)
            self.assertEqual(second.TrackCount, 1)
            self.assertTrue(link.is_symlink())

    def test_info_describes_a_movie_another_program_is_editing(self):
        with tempfile.TemporaryDirectory() as folder, qzhost.Host() as host:
            path = Path(folder) / "busy.mov"
            ffmpeg("-f", "lavfi", "-i", "testsrc=size=32x32:rate=10:duration=1", "-c:v", "png", str(path))
            before = qzmovie("info", str(path))
            self.assertEqual(before.returncode, 0, before.stderr)
            editor = host.FolderItem(str(path)).OpenEditableMovie()
            self.assertIsNotNone(editor)
            editor.SaveOnClose = False
            run = qzmovie("info", str(path))
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("(1.000 s), box ?, 1 tracks (opened for reading only)", run.stdout)
            # The tracks read the same as when the file was free.
            track_lines = [line for line in before.stdout.splitlines() if line.startswith(("  track", "    video"))]
            self.assertEqual(len(track_lines), 2, before.stdout)
            for line in track_lines:
                self.assertIn(line, run.stdout.splitlines())
            self.assertTrue(run.stdout.startswith(f"movie {path}\n"))

    def test_refused_tracks_leave_nothing_behind(self):
        with tempfile.TemporaryDirectory() as folder, qzhost.Host() as host:
            path = Path(folder) / "tracks.mov"
            movie = host.FolderItem(str(path)).CreateMovie()
            for rate in (0.0, -5.0, float("nan")):
                with self.subTest(rate=rate):
                    self.assertIsNone(movie.NewVideoTrack(16, 16, rate))
                    self.assertEqual(movie.TrackCount, 0)
            self.assertIsNone(movie.NewVideoTrack(16, 16, 0, 1))
            self.assertEqual(movie.TrackCount, 0)
            self.assertTrue(movie.CommitChanges())
            del movie
            reopened = host.FolderItem(str(path)).OpenEditableMovie()
            self.assertEqual(reopened.TrackCount, 0)


if __name__ == "__main__":
    unittest.main()
