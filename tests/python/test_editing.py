"""`qzmovie cut`, `copy`, `paste` and `flatten` on files made by ffmpeg, checked with ffprobe and
ffmpeg; the scrap between two processes; the progress bar on a terminal only; a Python callable
following and cancelling a flatten."""

import os
import pty
import subprocess
import sys
import unittest
from pathlib import Path

from support import QZMOVIE, ScratchFolder, ffmpeg, have, qzmovie

import qzhost


def duration(path):
    run = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                          str(path)], capture_output=True, text=True, check=True)
    return float(run.stdout)


def frame_levels(path):
    """The mean red level of each frame ffmpeg decodes at 10 frames a second."""
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-vf", "fps=10", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    size = 16 * 16 * 3
    return [sum(raw[i:i + size:3]) // (16 * 16) for i in range(0, len(raw) - size + 1, size)]


def top_atoms(path):
    data = Path(path).read_bytes()
    atoms, at = [], 0
    while at + 8 <= len(data):
        size = int.from_bytes(data[at:at + 4], "big")
        if size == 1:
            size = int.from_bytes(data[at + 8:at + 16], "big")
        atoms.append(data[at + 4:at + 8].decode("latin-1"))
        if size < 8:
            break
        at += size
    return atoms


def on_a_terminal(argv):
    """All that a program writes on a pseudo-terminal until it ends."""
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.execv(argv[0], argv)
        finally:
            os._exit(127)  # the child never goes on running the tests
    output = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
    os.waitpid(pid, 0)
    return output


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class Editing(ScratchFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        runtime = cls.dir / "runtime"
        runtime.mkdir(mode=0o700)
        os.environ["XDG_RUNTIME_DIR"] = str(runtime)
        # 8 s: every second a red level of its own (10, 40, 70 ...), and a sine.
        cls.source = cls.dir / "in.mov"
        inputs = []
        for second in range(8):
            inputs += ["-f", "lavfi", "-i", f"color=c=0x{10 + 30 * second:02x}8040:s=16x16:r=10:d=1"]
        ffmpeg(*inputs, "-f", "lavfi", "-i", "sine=d=8", "-filter_complex",
               "".join(f"[{i}]" for i in range(8)) + "concat=n=8:v=1:a=0[v]", "-map", "[v]", "-map", "8",
               "-c:v", "mjpeg", "-q:v", "1", "-c:a", "pcm_s16be", str(cls.source))

    def levels_of_seconds(self, path):
        levels = frame_levels(path)
        return [round((levels[i] - 10) / 30) for i in range(5, len(levels), 10)]

    def test_cut_paste_and_flatten(self):
        cases = [
            ("cut", ["cut", str(self.source), "--from", "2.0", "--to", "5.0"], 5.0, [0, 1, 5, 6, 7]),
            ("flatten", ["flatten", str(self.source)], 8.0, list(range(8))),
            ("flatten fast", ["flatten", str(self.source), "--fast-start"], 8.0, list(range(8))),
        ]
        for name, command, seconds, shown in cases:
            with self.subTest(name):
                out = self.dir / f"{name.replace(' ', '-')}.mov"
                insert = 2 if command[0] == "flatten" else len(command)
                run = qzmovie(*command[:insert], str(out), *command[insert:])
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertAlmostEqual(duration(out), seconds, delta=0.05)
                self.assertEqual(self.levels_of_seconds(out), shown)
                self.assertEqual(top_atoms(out)[:2], ["ftyp", "moov"] if name != "flatten" else ["ftyp", "mdat"])
                # Sound came along, as long as the movie.
                kinds = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of",
                                        "csv=p=0", str(out)], capture_output=True, text=True).stdout.split()
                self.assertEqual(sorted(kinds), ["audio", "video"])

    def test_scrap_between_two_processes(self):
        run = qzmovie("copy", str(self.source), "--from", "6.0", "--to", "8.0")
        self.assertEqual(run.returncode, 0, run.stderr)
        out = self.dir / "pasted.mov"
        run = qzmovie("paste", str(self.source), "--at", "1.0", str(out))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertAlmostEqual(duration(out), 10.0, delta=0.05)
        self.assertEqual(self.levels_of_seconds(out), [0, 6, 7, 1, 2, 3, 4, 5, 6, 7])

    def test_bad_input_is_refused(self):
        for args in (["cut", str(self.source), "--from", "5", "--to", "2", str(self.dir / "x.mov")],
                     ["cut", str(self.source), "--from", "-1", "--to", "2", str(self.dir / "x.mov")],
                     ["cut", str(self.source), "--from", "nan", "--to", "2", str(self.dir / "x.mov")],
                     ["paste", str(self.source), "--at", "99", str(self.dir / "x.mov")],
                     ["flatten", str(self.dir / "missing.mov"), str(self.dir / "x.mov")]):
            with self.subTest(args[0]):
                run = qzmovie(*args)
                self.assertEqual(run.returncode, 1)
                self.assertTrue(run.stderr.startswith("qzmovie: "), run.stderr)
                self.assertFalse((self.dir / "x.mov").exists())

    def test_progress_bar_on_a_terminal_only(self):
        out = self.dir / "bar.mov"
        output = on_a_terminal([sys.executable, str(QZMOVIE), "flatten", str(self.source), str(out)])
        self.assertIn(b"Flattening [", output)
        self.assertIn(b"100%", output)
        run = qzmovie("flatten", str(self.source), str(out))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("Flattening", run.stderr)
        self.assertEqual(run.stderr, "")

    def test_progress_procedure_stays_installed(self):
        # A scale with its progress shown installs the bar for good: a later flatten asked to show
        # nothing still draws it on the terminal.
        out = self.dir / "stays.mov"
        script = (f"import sys; sys.path.insert(0, {str(QZMOVIE.parents[1] / 'python')!r}); import qzhost\n"
                  f"host = qzhost.Host()\n"
                  f"movie = host.FolderItem({str(self.source)!r}).OpenEditableMovie()\n"
                  f"movie.SaveOnClose = False\n"
                  f"movie.ScaleMovieSegment(0.0, movie.Duration, movie.Duration, True)\n"
                  f"movie.Flatten(host.FolderItem({str(out)!r}), False, True, False)\n")
        output = on_a_terminal([sys.executable, "-c", script])
        self.assertIn(b"Flattening [", output)
        self.assertTrue(out.exists())

    def test_python_progress_procedure(self):
        host = qzhost.Host()
        movie = host.FolderItem(str(self.source)).OpenEditableMovie()
        movie.SaveOnClose = False
        seen = []
        qzhost.set_movie_progress(host, movie, lambda message, operation, done: seen.append((message, done)))
        out = self.dir / "followed.mov"
        movie.Flatten(host.FolderItem(str(out)), False, True, False)
        self.assertEqual(seen[0][0], qzhost._progress.OPEN)
        self.assertEqual(seen[-1][0], qzhost._progress.CLOSE)
        self.assertEqual(max(done for message, done in seen if message == qzhost._progress.UPDATE), 1.0)
        # Cancelled: an existing file stays as it was.
        kept = self.dir / "kept.mov"
        kept.write_bytes(b"old")
        qzhost.set_movie_progress(host, movie, lambda message, operation, done: message == qzhost._progress.UPDATE)
        movie.Flatten(host.FolderItem(str(kept)), False, True, False)
        self.assertEqual(kept.read_bytes(), b"old")
        qzhost.set_movie_progress(host, movie, None)
        movie.Flatten(host.FolderItem(str(kept)), False, True, False)
        self.assertGreater(kept.stat().st_size, 3)


if __name__ == "__main__":
    unittest.main()
