"""Still-picture export end to end: a picture from an image file, saved through QTGraphicsExporter in
every format, read back by ffmpeg (and ImageMagick where installed)."""

import os
import subprocess
import unittest

from support import ScratchFolder, ffmpeg, have, psnr, qzhost

WIDTH, HEIGHT = 45, 29

# format: (decoded without loss at the default settings, read by ffmpeg)
FORMATS = {
    "PNGf": (True, True), "JPEG": (False, True), "BMPf": (True, True), "TIFF": (True, True),
    "TPIC": (True, True), "SGI ": (True, True), "JP2 ": (False, True), "PICT": (True, False),
}


def decode(path, reader):
    if reader == "ffmpeg":
        command = ["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-frames:v", "1",
                   "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]
    else:
        command = ["convert", str(path), "-depth", "8", "rgb:-"]
    return subprocess.run(command, capture_output=True, check=True).stdout


def probe(path):
    output = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=width,height", "-of", "csv=p=0", str(path)],
                            capture_output=True, text=True, check=True).stdout
    return tuple(int(n) for n in output.strip().split(","))



@unittest.skipUnless(have("ffmpeg") and have("ffprobe"), "ffmpeg and ffprobe not installed")
class SavePicture(ScratchFolder, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        source = cls.dir / "source.png"
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48", "-vf", f"scale={WIDTH}:{HEIGHT}", "-frames:v", "1",
               "-pix_fmt", "rgb24", str(source))
        cls.pixels = decode(source, "ffmpeg")
        cls.host = qzhost.Host()
        cls.picture = cls.host.Picture.open(source)

    @classmethod
    def tearDownClass(cls):
        del cls.picture
        cls.host.close()
        super().tearDownClass()

    def test_every_format_reads_back_as_the_picture(self):
        readers = ["ffmpeg"] + (["convert"] if have("identify") else [])
        for format, (lossless, ffmpeg_reads) in FORMATS.items():
            with self.subTest(format=format):
                exporter = self.host.GetQTGraphicsExporter(format)
                extension = exporter.DefaultExtension.strip()
                path = self.dir / f"picture.{extension}"
                self.assertTrue(exporter.SavePicture(self.host.FolderItem(str(path)), self.picture))
                checked = 0
                for reader in readers:
                    if (reader == "ffmpeg" and not ffmpeg_reads) or (reader == "convert" and format == "JP2 "):
                        continue
                    if reader == "ffmpeg":
                        self.assertEqual(probe(path), (WIDTH, HEIGHT))
                    pixels = decode(path, reader)
                    if lossless:
                        self.assertEqual(pixels, self.pixels, reader)
                    else:
                        self.assertGreaterEqual(psnr(pixels, self.pixels), 30.0, reader)
                    checked += 1
                if not checked:
                    self.assertEqual(path.read_bytes()[:512], bytes(512))  # only the PICT envelope to check

    def test_the_settings_dialog_takes_answers_from_the_environment(self):
        exporter = self.host.GetQTGraphicsExporter("JPEG")
        self.assertTrue(exporter.HasSettingsDialog)
        os.environ["QTLAYER_ANSWERS"] = "jpeg: quality=128 targetsize=900; cancel"
        try:
            self.assertTrue(exporter.RequestSettings())
            self.assertFalse(exporter.RequestSettings())
        finally:
            del os.environ["QTLAYER_ANSWERS"]
        self.assertEqual(exporter.CompressionQuality, 128)
        self.assertEqual(exporter.DesiredTargetDataSize, 900)
        path = self.dir / "small.jpg"
        self.assertTrue(exporter.SavePicture(self.host.FolderItem(str(path)), self.picture))
        self.assertLessEqual(path.stat().st_size, 900)
        self.assertEqual(probe(path), (WIDTH, HEIGHT))

    def test_a_host_before_5_9_calls_the_same_members(self):
        old = qzhost.Host(version=5.8)  # reads 12-byte method records
        try:
            exporter = old.GetQTGraphicsExporter("BMPf")
            path = self.dir / "old.bmp"
            picture = old.Picture.open(self.dir / "source.png")
            self.assertTrue(exporter.SavePicture(old.FolderItem(str(path)), picture))
            self.assertEqual(decode(path, "ffmpeg"), self.pixels)
            self.assertFalse(exporter.RequestSettings())  # BMP has no settings
            del exporter, picture
        finally:
            old.close()


if __name__ == "__main__":
    unittest.main()
