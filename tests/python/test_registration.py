"""What a host sees when it loads the plug-in: the registration order, the records, the old-host
method tables and the video track's constants."""

import ctypes
import unittest

from support import QZMOVIE, qzhost, qzmovie

ORDER = [
    ("class", "QT3DAudio", None, 84),
    ("class", "QTEffect", None, 8),
    ("class", "QTEffectSequence", None, 68),
    ("class", "QTUserData", None, 4),
    ("class", "QTTrack", None, 8),
    ("class", "QTVideoTrack", "QTTrack", 84),
    ("class", "QTGraphicsExporter", None, 4),
    ("class", "QTSoundTrack", "QTTrack", 36),
    ("class", "EditableMovie", "Movie", 32),
    ("extension", "MoviePlayer", None, 0),
    ("extension", "FolderItem", None, 0),
]
GLOBAL_METHODS = [
    "GetQTGraphicsExporter(format as string) As QTGraphicsExporter",
    "GetQTSMPTEEffect(Id as integer) As QTEffect",
    "GetQTCrossFadeEffect() As QTEffect",
]
POINTER_SIZE = ctypes.sizeof(ctypes.c_void_p)
CODECS = [("CodecNone", "raw "), ("CodecCinepak", "cvid"), ("CodecGraphics", "smc "),
          ("CodecAnimation", "rle "), ("CodecVideo", "rpza"), ("CodecComponentVideo", "yuv2"),
          ("CodecJPEG", "jpeg"), ("CodecMotionJPEGA", "mjpa"), ("CodecMotionJPEGB", "mjpb"),
          ("CodecPlanarRGB", "8BPS"), ("CodecBMP", "WRLE"), ("CodecH261", "h261"),
          ("CodecH263", "h263"), ("CodecDVCNTSC", "dvc "), ("CodecDVCPAL", "dvcp"),
          ("CodecDVCProPAL", "dvpp"), ("CodecTarga", "tga "), ("CodecPNG", "png "),
          ("CodecTIFF", "tiff"), ("CodecSorenson", "SVQ1"), ("CodecSorenson3", "SVQ3"),
          ("CodecDVCPro50NTSC", "dv5n"), ("CodecDVCPro50PAL", "dv5p"), ("CodecJPEG2000", "mjp2"),
          ("CodecPixlet", "pxlt"), ("CodecMPEG4Visual", "mp4v"), ("CodecH264", "avc1"),
          ("CodecIndeo4", "IV41")]
DEPTHS = [("DepthBest", 0), ("DepthBlackAndWhite", 1), ("Depth4Grays", 34), ("Depth4Colors", 2),
          ("Depth16Grays", 36), ("Depth16Colors", 4), ("Depth256Grays", 40),
          ("Depth256Colors", 8), ("DepthThousands", 16), ("DepthMillions", 24),
          ("DepthMillionsPlus", 32)]


class Registration(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = qzhost.Host()
        cls.entries = cls.host.registered()

    def entry(self, name):
        return next(e for e in self.entries if e.get("name") == name)

    def test_fixed_order_of_classes_extensions_and_global_methods(self):
        classes = [(e["kind"], e["name"], e["superclass"]) for e in self.entries[:11]]
        self.assertEqual(classes, [entry[:3] for entry in ORDER])
        for entry, (_, name, _, size) in zip(self.entries, ORDER):
            with self.subTest(name=name):
                # The documented sizes are those of the 32-bit interface; wider pointers grow them.
                if POINTER_SIZE == 4:
                    self.assertEqual(entry["dataSize"], size)
                else:
                    self.assertGreaterEqual(entry["dataSize"], size)
        self.assertEqual([e["declaration"] for e in self.entries[11:]], GLOBAL_METHODS)
        self.assertTrue(all(e["kind"] == "method" for e in self.entries[11:]))

    def test_video_track_constants_in_table_order(self):
        expected = [f'{name} = "{value}"' for name, value in CODECS]
        expected += [f"{name} = {value}" for name, value in DEPTHS]
        self.assertEqual(self.entry("QTVideoTrack")["constants"], expected)
        others = [e for e in self.entries[:11] if e["name"] != "QTVideoTrack"]
        self.assertTrue(all(e["constants"] == [] for e in others))

    def test_reserved_text_only_on_the_video_track(self):
        self.assertEqual(self.entry("QTVideoTrack")["reservedText"], "")
        others = [e for e in self.entries[:11] if e["name"] != "QTVideoTrack"]
        self.assertTrue(all(e["reservedText"] is None for e in others))

    def test_standard_access_properties_of_the_video_track(self):
        properties = {p["name"]: p for p in self.entry("QTVideoTrack")["properties"]}
        for name, offset, writable in [("Width", 16, False), ("Height", 20, False),
                                       ("Depth", 24, True), ("FrameDuration", 12, False)]:
            with self.subTest(name=name):
                self.assertEqual(properties[name]["type"], "Integer")
                self.assertEqual(properties[name]["getter"], "standard")
                self.assertEqual(properties[name]["setter"], "standard" if writable else "none")
                self.assertEqual(properties[name]["fieldOffset"], offset)

    def test_new_video_track_record_defaults_served_by_the_host(self):
        track = self.host.QTVideoTrack()
        self.assertEqual((track.Width, track.Height, track.FrameDuration, track.Depth), (0, 0, 0, 24))
        track.Depth = 40
        self.assertEqual(track.Depth, 40)
        with self.assertRaises(qzhost.QZHostError):
            track.Width = 5


class MethodRecordSize(unittest.TestCase):
    """Hosts before 5.9, and hosts without the version entry point, read 12-byte method records for
    classes and extensions; global methods always come as 16-byte records."""

    def test_record_size_by_host_version(self):
        for version, size in [(2008.0, 16), (5.9, 16), (6.0, 16), (5.8, 12), (None, 12)]:
            with self.subTest(version=version):
                entries = qzhost.Host(version=version).registered()
                self.assertEqual({e["methodRecordSize"] for e in entries[:11]}, {size})
                self.assertEqual({e["methodRecordSize"] for e in entries[11:]}, {16})

    def test_old_host_still_calls_converted_members(self):
        old = qzhost.Host(version=5.8)
        track = old.QTVideoTrack()
        self.assertEqual(track.Depth, 24)
        self.assertEqual(old.GetQTCrossFadeEffect().class_name, "QTEffect")

    def test_withheld_registration_entry_point_is_skipped(self):
        entries = qzhost.Host(withhold=("PluginRegisterClassExtension",)).registered()
        self.assertEqual([e["kind"] for e in entries], ["class"] * 9 + ["method"] * 3)


class ClassesCommand(unittest.TestCase):
    def test_lists_every_registration_with_constants(self):
        run = qzmovie("classes")
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertTrue(lines[0].startswith("class QT3DAudio (record "), lines[0])
        self.assertTrue(any(line.startswith("class QTVideoTrack inherits QTTrack (record ") for line in lines))
        self.assertIn('  const CodecNone = "raw "', lines)
        self.assertIn("  property Depth As Integer read/write [standard access]", lines)
        self.assertEqual(lines[-1], "global method GetQTCrossFadeEffect() As QTEffect")
        self.assertTrue(QZMOVIE.exists())


if __name__ == "__main__":
    unittest.main()
