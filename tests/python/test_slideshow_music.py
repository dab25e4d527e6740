"""A slideshow with music: pictures into a video track, the sound of an imported file copied in with the
sound track's segment member, and `qzmovie slideshow --music`."""

import shutil
import subprocess
import unittest

from support import ScratchFolder, ffmpeg, have, qzhost, qzmovie, streams

RATE = 22050
SHOW = 2.0  # seconds of pictures; the music lasts 3


def pcm(path, seconds=None):
    """The sound of a file as ffmpeg decodes it: 16-bit stereo samples at the file's own rate."""
    limit = ["-t", str(seconds)] if seconds is not None else []
    return subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", str(path), *limit, "-map", "0:a",
                           "-f", "s16le", "-ac", "2", "-"], capture_output=True, check=True).stdout


def audio_stream(path):
    return next(stream for stream in streams(path) if stream["codec_type"] == "audio")


@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg not installed")
class SlideshowMusic(ScratchFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Different sounds left and right, so that swapped or shifted samples show.
        tone = f"aevalsrc=sin(440*2*PI*t)*0.5|sin(97*2*PI*t)*0.3:s={RATE}:d=3"
        ffmpeg("-f", "lavfi", "-i", tone, "-c:a", "pcm_s16le", str(cls.dir / "song.wav"))
        ffmpeg("-f", "lavfi", "-i", tone.replace(f"s={RATE}", "s=44100"), "-c:a", "libmp3lame", "-b:a", "128k",
               str(cls.dir / "song.mp3"))
        cls.pictures = []
        for number, colour in enumerate(["red", "blue"]):
            path = cls.dir / f"picture{number}.png"
            ffmpeg("-f", "lavfi", "-i", f"color={colour}:size=64x48", "-frames:v", "1", str(path))
            cls.pictures.append(str(path))

    def flattened_slideshow(self, song):
        """Pictures for SHOW seconds, then the song appended to a new sound track, committed and
        flattened; the song's file is gone before the result is read."""
        source = self.dir / f"source{song.suffix}"
        shutil.copy(song, source)
        work, flat = self.dir / f"work{song.suffix}.mov", self.dir / f"flat{song.suffix}.mov"
        with qzhost.Host() as host:
            movie = host.FolderItem(str(work)).CreateMovie()
            video = movie.NewVideoTrack(64, 48, 600, 40)
            video.CompressionType = "jpeg"
            for path in self.pictures:
                picture = host.Picture.open(path)
                for _ in range(15):
                    video.AppendPicture(picture)
            del video
            self.assertAlmostEqual(movie.Duration, SHOW)
            music = host.FolderItem(str(source)).OpenEditableMovie()
            music.SaveOnClose = False
            sound = movie.NewSoundTrack()
            sound.AppendSoundTrackSegment(music.SoundTrack(1), 0.0, movie.Duration, True, False)
            self.assertAlmostEqual(sound.Duration, SHOW, places=3)
            self.assertTrue(movie.CommitChanges())
            movie.Flatten(host.FolderItem(str(flat)), False, True, False)
            music.release()
            movie.release()
        source.unlink()
        return flat

    def test_imported_wav_is_copied_sample_exact(self):
        flat = self.flattened_slideshow(self.dir / "song.wav")
        self.assertEqual(audio_stream(flat)["codec_name"], "pcm_s16le")
        heard, expected = pcm(flat), pcm(self.dir / "song.wav", SHOW)
        self.assertEqual(len(expected), int(SHOW * RATE) * 4)
        self.assertEqual(heard, expected)

    def test_imported_mp3_decodes_as_the_source_over_the_same_span(self):
        flat = self.flattened_slideshow(self.dir / "song.mp3")
        self.assertEqual(audio_stream(flat)["codec_name"], "mp3")
        heard, whole = pcm(flat), pcm(self.dir / "song.mp3")
        frames = len(heard) // 4
        # The copied frames decode to the same samples; the cut may end within an MP3 frame of the show.
        self.assertAlmostEqual(frames / 44100, SHOW, delta=1152 / 44100)
        start = next((shift for shift in range(0, 2 * 1152) if whole[shift * 4:shift * 4 + len(heard)] == heard),
                     None)
        self.assertIsNotNone(start, "the movie's sound is found nowhere near the start of the source's")
        self.assertLess(start, 1152)  # at most the decoder's delay

    def test_qzmovie_slideshow_music_lasts_as_the_show_or_the_music(self):
        # (hold, fade, seconds of the show, seconds of sound): longer music is cut, shorter ends early.
        cases = [(1.0, 0.0, 2.0, 2.0), (1.5, 1.0, 4.0, 3.0)]
        for hold, fade, show, heard in cases:
            with self.subTest(hold=hold, fade=fade):
                out = self.dir / f"show{hold}.mov"
                run = qzmovie("slideshow", *self.pictures, str(out), "--hold", str(hold), "--fade", str(fade),
                              "--fps", "10", "--music", str(self.dir / "song.wav"))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn(f"{heard:.3f} s of music", run.stdout)
                stream = audio_stream(out)
                self.assertAlmostEqual(float(stream["duration"]), heard, delta=1 / RATE)
                self.assertEqual(int(stream["sample_rate"]), RATE)
                self.assertEqual(pcm(out), pcm(self.dir / "song.wav", heard))


if __name__ == "__main__":
    unittest.main()
