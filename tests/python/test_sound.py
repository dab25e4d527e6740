"""Sound tracks through the front end: levels that survive a commit where other readers find them,
and `qzmovie info` on the sound formats ffmpeg writes."""

import struct
import tempfile
import unittest
from pathlib import Path

from support import ffmpeg, have, qzhost, qzmovie, streams


def atoms(data, start=0, end=None):
    """(type, body start, body end) of the atoms in data[start:end]."""
    end = len(data) if end is None else end
    found = []
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        header = 8
        if size == 1:
            size, header = struct.unpack(">Q", data[start + 8:start + 16])[0], 16
        elif size == 0:
            size = end - start
        if size < header:
            break
        found.append((kind.decode("latin-1"), start + header, start + size))
        start += size
    return found


def find(data, path):
    """Body bounds of the first atom along the path of types, e.g. ["moov", "trak", "tkhd"]."""
    start, end = 0, len(data)
    for kind in path:
        match = next((a for a in atoms(data, start, end) if a[0] == kind), None)
        if match is None:
            return None
        _, start, end = match
    return start, end



@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class SoundLevels(unittest.TestCase):
    def test_levels_survive_a_commit_and_volume_and_balance_sit_where_readers_look(self):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "levels.mov"
            ffmpeg("-f", "lavfi", "-i", "sine=d=0.5", "-ac", "2", "-c:a", "pcm_s16le", str(path))
            host = qzhost.Host()
            movie = host.FolderItem(str(path)).OpenEditableMovie()
            track = movie.SoundTrack(1)
            track.Volume, track.Balance, track.Bass, track.Treble = 128, -64, 100, -50
            self.assertTrue(movie.CommitChanges())
            del track, movie
            movie = host.FolderItem(str(path)).OpenEditableMovie()
            track = movie.SoundTrack(1)
            self.assertEqual((track.Volume, track.Balance, track.Bass, track.Treble), (128, -64, 100, -50))
            del track, movie
            host.close()

            data = path.read_bytes()
            tkhd = find(data, ["moov", "trak", "tkhd"])
            smhd = find(data, ["moov", "trak", "mdia", "minf", "smhd"])
            self.assertIsNotNone(tkhd)
            self.assertIsNotNone(smhd)
            version = data[tkhd[0]]
            volume_at = tkhd[0] + (36 if version == 0 else 48)
            self.assertEqual(struct.unpack(">h", data[volume_at:volume_at + 2])[0], 128)  # 0.5 in 8.8
            self.assertLess(struct.unpack(">h", data[smhd[0] + 4:smhd[0] + 6])[0], 0)  # towards the left
            stream = streams(path)[0]  # other readers still play it
            self.assertEqual((stream["codec_tag_string"], stream["channels"]), ("sowt", 2))


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class InfoShowsSoundFormats(unittest.TestCase):
    def test_format_channels_size_and_rate_as_ffprobe_sees_them(self):
        cases = [  # ffmpeg options, sample size the description gives
            (["-ar", "44100", "-ac", "1", "-c:a", "pcm_s16be"], 16),
            (["-ar", "48000", "-ac", "2", "-c:a", "pcm_s24be"], 24),
            (["-ar", "8000", "-ac", "1", "-c:a", "pcm_u8"], 8),
            (["-ar", "48000", "-ac", "6", "-c:a", "pcm_s16le"], 16),
            (["-ar", "96000", "-ac", "2", "-c:a", "pcm_s16be"], 16),
            (["-ar", "44100", "-ac", "2", "-c:a", "aac"], 16),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for number, (options, size) in enumerate(cases):
                with self.subTest(options=options):
                    path = Path(folder) / f"sound{number}.mov"
                    ffmpeg("-f", "lavfi", "-i", "sine=d=0.3", *options, str(path))
                    stream = streams(path)[0]
                    before = path.read_bytes()
                    run = qzmovie("info", str(path))
                    self.assertEqual(run.returncode, 0, run.stderr)
                    expected = (f"    sound: format '{stream['codec_tag_string']}', {stream['channels']} channels, "
                                f"{size} bits, {stream['sample_rate']} Hz; volume 256 (1.00), balance 0")
                    self.assertIn(expected, run.stdout.splitlines())
                    self.assertEqual(path.read_bytes(), before)


if __name__ == "__main__":
    unittest.main()
