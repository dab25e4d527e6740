"""Transitions end to end: pictures made by ffmpeg, wiped and faded through the front end, the frames
saved as PNG files and read back by ffmpeg."""

import unittest

from support import ScratchFolder, decoded, ffmpeg, have, qzhost



@unittest.skipUnless(have("ffmpeg"), "ffmpeg not installed")
class Transitions(ScratchFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=48x32", "-frames:v", "1", str(cls.dir / "a.png"))
        ffmpeg("-f", "lavfi", "-i", "color=c=0x2080C0:size=24x16", "-frames:v", "1", str(cls.dir / "b.png"))

    def setUp(self):
        self.host = qzhost.Host()
        self.baseline = self.host.object_count

    def tearDown(self):
        self.assertEqual(self.host.object_count, self.baseline)
        self.host.close()

    def pictures(self):
        # Held as graphics worlds, the pictures reach the effect pixel for pixel.
        first = self.host.Picture.open(self.dir / "a.png").as_picture_kind(4)
        second = self.host.Picture.open(self.dir / "b.png").as_picture_kind(4)
        return first, second

    def test_box_wipe_frames_saved_as_png(self):
        first, second = self.pictures()
        width, height, a = first.rgb()
        b = second.rgb()[2]
        sequence = self.host.QTEffectSequence(self.host.GetQTSMPTEEffect(3), first, second, 10)
        saved = []
        for frame in range(11):
            sequence.Frame = frame
            path = self.dir / f"wipe{frame:02}.png"
            sequence.Image.save_png(path)
            saved.append(decoded(path))
        del sequence, first, second
        self.assertEqual(saved[0], a)

        def pixel(data, x, y, row=width):
            return data[(y * row + x) * 3:(y * row + x) * 3 + 3]

        def second_at(x, y):  # the 24x16 picture, scaled to 48x32 by the effect
            return pixel(b, x // 2, y // 2, 24)

        self.assertEqual(saved[10], bytes(c for y in range(height) for x in range(width) for c in second_at(x, y)))
        # Half way the box from the top-left corner covers that corner, not the others.
        self.assertEqual(pixel(saved[5], 2, 2), second_at(2, 2))
        for x, y in [(45, 2), (2, 29), (45, 29)]:
            self.assertEqual(pixel(saved[5], x, y), pixel(a, x, y))

    def test_cross_fade_mixes_by_frame(self):
        first, second = self.pictures()
        width, height, a = first.rgb()
        sequence = self.host.QTEffectSequence(self.host.GetQTCrossFadeEffect(), first, second, 4)
        frames = []
        for frame in range(5):
            sequence.Frame = frame
            frames.append(sequence.Image)
        del sequence
        end = frames[4].rgb()[2]
        for frame, picture in enumerate(frames):
            with self.subTest(frame=frame):
                path = self.dir / f"fade{frame}.png"
                picture.save_png(path)
                shown = decoded(path)
                self.assertEqual(len(shown), width * height * 3)
                worst = max(abs(s - (x + (y - x) * frame / 4)) for s, x, y in zip(shown, a, end))
                self.assertLessEqual(worst, 1.0)
        self.assertEqual(frames[0].rgb()[2], a)
        del frames


if __name__ == "__main__":
    unittest.main()
