// QTGraphicsExporter and GetQTGraphicsExporter, through the real host by class and member names.
#include <gtest/gtest.h>

#include "export_support.h"
#include "movie_host.h"
#include "qt/components.h"
#include "qt/imagecompression.h"
#include "qt/ui.h"

using movie_test::Int;
using movie_test::Nil;
using movie_test::Obj;
using movie_test::PluginHost;
using movie_test::Ref;
using movie_test::Str;
using movie_test::Value;

namespace {

// Checks how graphics exporters are made, configured and used to save pictures. A test gets its
// exporter from Exporter, has Picture make a host picture of the wanted kind, and writes it with
// Save; the file is then decoded, probed or measured. SetUp notes how many component instances are
// open and TearDown demands the same number, so a test that leaks an exporter fails even if its
// own checks pass.
class ExporterHostTest : public ::testing::Test {
protected:
    void SetUp() override { openComponents_ = QTLayerOpenComponentCount(); }
    // The test body's Refs are gone by now but host_ still lives, so the components must have been
    // closed by releasing the exporters, not by shutting the host down. The scripted answers are
    // cleared so that none are left for the next test.
    void TearDown() override {
        QTLayerSetScriptedAnswers(nullptr);
        EXPECT_EQ(QTLayerOpenComponentCount(), openComponents_) << "component instances left open";
    }

    Ref Exporter(const std::string &format) {
        return host_.Call(Ref(), "GetQTGraphicsExporter", {Str(format)}).object();
    }
    // A host picture of the image held as `kind` (1 QuickTime picture, 4 graphics world, 5 bitmap).
    Ref Picture(const export_test::Image &image, int32_t kind) {
        Ref bitmap(qzh_picture_from_rgb(host_.get(), image.width, image.height, image.rgb.data()));
        // A picture that already has the wanted kind is handed back without a conversion.
        if (qzh_picture_kind(bitmap.get()) == kind)
            return bitmap;
        return Ref(qzh_picture_as_kind(host_.get(), bitmap.get(), kind));
    }
    // Takes raw values so that a test can pass Nil for either argument; the overload below makes
    // the folder item from a path.
    bool Save(const Ref &exporter, qzh_value location, qzh_value picture) {
        return host_.Call(exporter, "SavePicture", {location, picture}).boolean();
    }
    bool Save(const Ref &exporter, const std::string &path, const Ref &picture) {
        Ref folderItem = host_.FolderItem(path);
        return Save(exporter, Obj(folderItem), Obj(picture));
    }

    // Taken in SetUp, after host_ was built, so anything the host opened at its start is already
    // counted.
    int32_t openComponents_ = 0;
    PluginHost host_;
};

TEST_F(ExporterHostTest, TheFactoryOpensAnExporterPerFormat) {
    Ref exporter = Exporter("PNGf");
    ASSERT_TRUE(exporter);
    EXPECT_STREQ(qzh_class_name(exporter.get()), "QTGraphicsExporter");
    // One exporter holds exactly one open component instance.
    EXPECT_EQ(QTLayerOpenComponentCount(), openComponents_ + 1);
    // Four blanks, a misspelt code, a lower-case one: no such exporter.
    for (const char *format : {"", "PNGx", "png", "jpeg"})
        EXPECT_TRUE(host_.Call(Ref(), "GetQTGraphicsExporter", {Str(format)}).nil()) << format;
    EXPECT_TRUE(Exporter("SGI"));  // short codes are padded with blanks
    exporter.reset();
    // The "SGI" exporter was a temporary that died with its own statement, so both components must
    // be closed for the count to be back at the start.
    EXPECT_EQ(QTLayerOpenComponentCount(), openComponents_);  // the destructor closed it
}

TEST_F(ExporterHostTest, AnExporterTheHostCannotMakeClosesItsComponent) {
    movie_test::HostSettings settings;
    // The host refuses to make the instance, so no destructor will run to close the component; the
    // factory has to leave none open itself. The fixture's host has default settings, hence a
    // second host.
    settings.failInstanceClass = "QTGraphicsExporter";
    PluginHost failing(settings);
    EXPECT_TRUE(failing.Call(Ref(), "GetQTGraphicsExporter", {Str("JPEG")}).nil());
    EXPECT_EQ(QTLayerOpenComponentCount(), openComponents_);
}

// format is the code given to the factory and type the expected OutputFileType. They can differ:
// "SGI " gives ".SGI".
struct PropertyCase {
    const char *format, *extension, *type;
    bool dialog;
};

TEST_F(ExporterHostTest, PropertiesReadTheExportersDefaults) {
    const PropertyCase cases[] = {
        {"PNGf", "png ", "PNGf", false}, {"JPEG", "jpg ", "JPEG", true},  {"BMPf", "bmp ", "BMPf", false},
        {"TIFF", "tif ", "TIFF", true},  {"TPIC", "tga ", "TPIC", true},  {"SGI ", "sgi ", ".SGI", true},
        {"JP2 ", "jp2 ", "jp2 ", true},  {"PICT", "pct ", "PICT", false}, {"GIFf", "gif ", "GIFf", false},
    };
    for (const PropertyCase &c : cases) {
        SCOPED_TRACE(c.format);
        Ref exporter = Exporter(c.format);
        ASSERT_TRUE(exporter);
        EXPECT_EQ(host_.Text(exporter, "DefaultExtension"), c.extension);  // the blank stays
        EXPECT_EQ(host_.Text(exporter, "OutputFileType"), c.type);
        // The creator is the same for all the formats.
        EXPECT_EQ(host_.Text(exporter, "OutputFileCreator"), "qzqt");
        EXPECT_EQ(host_.Boolean(exporter, "HasSettingsDialog"), c.dialog);
        EXPECT_EQ(host_.Text(exporter, "SettingsDescription"), "");
        EXPECT_EQ(host_.Integer(exporter, "DesiredTargetDataSize"), 0);
    }
}

TEST_F(ExporterHostTest, SettersReachTheExporter) {
    Ref exporter = Exporter("JPEG");
    EXPECT_EQ(host_.Integer(exporter, "CompressionQuality"), codecHighQuality);
    host_.Set(exporter, "CompressionQuality", Int(512));
    EXPECT_EQ(host_.Integer(exporter, "CompressionQuality"), 512);
    // 4000 lies above codecLosslessQuality, so the value read back is that limit and not the one
    // set.
    host_.Set(exporter, "CompressionQuality", Int(4000));  // the exporter keeps its own range
    EXPECT_EQ(host_.Integer(exporter, "CompressionQuality"), codecLosslessQuality);
    host_.Set(exporter, "DesiredTargetDataSize", Int(12345));
    EXPECT_EQ(host_.Integer(exporter, "DesiredTargetDataSize"), 12345);

    // Type and creator change one at a time.
    host_.Set(exporter, "OutputFileType", Str("ab"));
    EXPECT_EQ(host_.Text(exporter, "OutputFileType"), "ab  ");
    // Both codes are read after each setter, because one that wrote the pair without keeping the
    // other half would pass a check of its own code alone.
    EXPECT_EQ(host_.Text(exporter, "OutputFileCreator"), "qzqt");
    // Five characters are given and the first four kept, while "ab" above was filled up with two
    // blanks.
    host_.Set(exporter, "OutputFileCreator", Str("wxyz!"));
    EXPECT_EQ(host_.Text(exporter, "OutputFileType"), "ab  ");
    EXPECT_EQ(host_.Text(exporter, "OutputFileCreator"), "wxyz");
}

TEST_F(ExporterHostTest, SavePictureWritesEveryPictureKind) {
    const export_test::Image source = export_test::Gradient();
    Ref exporter = Exporter("PNGf");
    for (int32_t kind : {1, 4, 5}) {
        SCOPED_TRACE(kind);
        Ref picture = Picture(source, kind);
        // Without this check a conversion that returned another kind would let the loop test the
        // same kind twice.
        ASSERT_EQ(qzh_picture_kind(picture.get()), kind);
        // Each kind has its own file, so one written earlier in the loop cannot pass for a later
        // one.
        const std::string path = export_test::ScratchPath("kind" + std::to_string(kind) + ".png");
        ASSERT_TRUE(Save(exporter, path, picture));
        // PNG is lossless, so the decoded pixels must match exactly.
        EXPECT_TRUE(export_test::DecodeWithFfmpeg(path, source.width, source.height) == source);
    }
}

TEST_F(ExporterHostTest, SettingsApplyToLaterSaves) {
    const export_test::Image source = export_test::Busy(96, 64);
    Ref picture = Picture(source, 5);
    Ref exporter = Exporter("JPEG");
    const std::string path = export_test::ScratchPath("settings.jpg");
    ASSERT_TRUE(Save(exporter, path, picture));
    // The limit below is half of this measured size, so the test does not depend on a fixed byte
    // count.
    const size_t natural = export_test::ReadBytes(path).size();

    host_.Set(exporter, "DesiredTargetDataSize", Int(int32_t(natural / 2)));
    ASSERT_TRUE(Save(exporter, path, picture));
    // The second save goes to the same path, so this also shows that it replaced the larger file.
    EXPECT_LE(export_test::ReadBytes(path).size(), natural / 2);
    // The size in pixels is unchanged: the limit was not met by shrinking the picture.
    EXPECT_EQ(export_test::ProbeImage(path), "mjpeg 96x64");

    // The dialog, answered by script: accepted changes the settings, cancelled does not.
    QTLayerSetScriptedAnswers("jpeg: quality=300 targetsize=0; cancel");
    EXPECT_TRUE(host_.Call(exporter, "RequestSettings").boolean());
    EXPECT_EQ(host_.Integer(exporter, "CompressionQuality"), 300);
    EXPECT_EQ(host_.Integer(exporter, "DesiredTargetDataSize"), 0);
    EXPECT_FALSE(host_.Call(exporter, "RequestSettings").boolean());
    EXPECT_EQ(host_.Integer(exporter, "CompressionQuality"), 300);
    EXPECT_FALSE(host_.Call(Exporter("BMPf"), "RequestSettings").boolean());  // no dialog at all
}

// Every refusal gives False and leaves no file.
TEST_F(ExporterHostTest, SavePictureRefusesWithoutWriting) {
    const export_test::Image source = export_test::Gradient();
    Ref picture = Picture(source, 1);
    Ref exporter = Exporter("TIFF");
    const std::string path = export_test::ScratchPath("refused.tif");
    Ref folderItem = host_.FolderItem(path);

    EXPECT_FALSE(Save(exporter, Obj(folderItem), Nil()));  // no picture
    EXPECT_FALSE(Save(exporter, Nil(), Obj(picture)));     // no folder item, so no path
    // The folder "missing" is not there, so the file cannot be created.
    EXPECT_FALSE(Save(exporter, export_test::ScratchPath("missing/refused.tif"), picture));
    const std::string folder = export_test::ScratchPath("a_folder.tif");
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(Save(exporter, folder, picture));  // the exporter refuses a folder
    // The refusal must also leave the folder itself in place.
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    Ref jpeg = Exporter("JPEG");
    host_.Set(jpeg, "DesiredTargetDataSize", Int(50));  // no JPEG is that small
    EXPECT_FALSE(Save(jpeg, path, picture));
    // The save without a picture and the JPEG save share this path, so one check at the end covers
    // both.
    EXPECT_FALSE(export_test::Exists(path));
}

}  // namespace
