// The layer's Component Manager and graphics exporters, called directly; every file is read back by
// ffmpeg (and ImageMagick where installed).
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>

#include "export_support.h"
#include "qt/components.h"
#include "qt/graphicsexport.h"
#include "qt/movies.h"
#include "qt/ui.h"

using namespace export_test;

namespace {

// An exporter opened for one test and closed after it.
class Exporter {
public:
    explicit Exporter(OSType subType) {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // open is only recorded and the test goes on.
        EXPECT_EQ(OpenADefaultComponent(GraphicsExporterComponentType, subType, &ci_), noErr);
    }
    ~Exporter() { CloseComponent(ci_); }
    // A copy would close the same instance a second time in its destructor.
    Exporter(const Exporter &) = delete;
    Exporter &operator=(const Exporter &) = delete;
    GraphicsExportComponent get() const { return ci_; }

    // Writes `input` (a picture or world) to `path`.
    ComponentResult Export(const std::string &path, PicHandle picture, GWorldPtr world = nullptr,
                           uint32_t *size = nullptr) {
        FSSpec spec{};
        // A path that cannot become an FSSpec is reported as bdNamErr, whatever the conversion
        // returned. The output is set first, then the input, then the export runs, and the first
        // error ends the call.
        if (NativePathNameToFSSpec(path.c_str(), &spec, 0) != noErr)
            return bdNamErr;
        ComponentResult result = GraphicsExportSetOutputFile(ci_, &spec);
        if (result != noErr)
            return result;
        // The picture wins when both are given, so a caller that wants the world exported passes a
        // null picture.
        result = picture ? GraphicsExportSetInputPicture(ci_, picture) : GraphicsExportSetInputGWorld(ci_, world);
        return result != noErr ? result : GraphicsExportDoExport(ci_, size);
    }

private:
    GraphicsExportComponent ci_ = nullptr;
};

// One row per format, holding what the exporter should report and how its file can be checked.
// Codes are exactly four characters, padded with spaces where shorter.
struct FormatCase {
    const char *subType;
    const char *extension;  // the code's four characters
    const char *fileType;
    const char *suffix;
    const char *ffmpegCodec;  // what ffprobe names the file's picture; empty: ffmpeg does not read it
    // Chooses the comparison: true asks for identical pixels, false for a minimum PSNR.
    bool lossless;            // at the default quality
    // Whether the exporter implements the settings request. PNG, BMP, PICT and GIF do not.
    bool hasSettings;
};

// PICT is the one row with no ffmpeg codec, which sends it to ImageMagick or the layer's own
// reader.
const FormatCase kFormats[] = {
    {"PNGf", "png ", "PNGf", ".png", "png", true, false},      {"JPEG", "jpg ", "JPEG", ".jpg", "mjpeg", false, true},
    {"BMPf", "bmp ", "BMPf", ".bmp", "bmp", true, false},      {"TIFF", "tif ", "TIFF", ".tif", "tiff", true, true},
    {"TPIC", "tga ", "TPIC", ".tga", "targa", true, true},     {"SGI ", "sgi ", ".SGI", ".sgi", "sgi", true, true},
    {"JP2 ", "jp2 ", "jp2 ", ".jp2", "jpeg2000", false, true}, {"PICT", "pct ", "PICT", ".pct", "", true, false},
    {"GIFf", "gif ", "GIFf", ".gif", "gif", true, false},
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, DefaultsDescribeTheFormat) {
    const FormatCase &format = GetParam();
    Exporter exporter(Code(format.subType));
    OSType extension = 0, type = 0, creator = 0;
    ASSERT_EQ(GraphicsExportGetDefaultFileNameExtension(exporter.get(), &extension), noErr);
    EXPECT_EQ(Text(extension), format.extension);
    ASSERT_EQ(GraphicsExportGetOutputFileTypeAndCreator(exporter.get(), &type, &creator), noErr);
    EXPECT_EQ(Text(type), format.fileType);
    EXPECT_EQ(Text(creator), "qzqt");
    // The selector query must agree with the table, so a program can tell beforehand whether a
    // format has a settings dialog to offer.
    EXPECT_EQ(ComponentFunctionImplemented(exporter.get(), kGraphicsExportRequestSettingsSelect) != 0,
              format.hasSettings);
    EXPECT_NE(ComponentFunctionImplemented(exporter.get(), kGraphicsExportDoExportSelect), 0);
}

// Each file opens in the common readers at the picture's size with its pixels, whether the input
// was a picture or a graphics world.
TEST_P(FormatTest, FilesOpenInCommonReadersWithThePicturesPixels) {
    const FormatCase &format = GetParam();
    // GIF holds 256 colours, so it gets a picture that fits.
    const Image source = std::string(format.subType) == "GIFf" ? FewColours() : Gradient();
    // Both inputs are built once from the same source and serve both rounds of the loop, so they
    // are released only after it.
    PicHandle picture = PictureOf(source);
    GWorldPtr world = WorldOf(source);
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(world, nullptr);
    for (bool fromWorld : {false, true}) {
        SCOPED_TRACE(fromWorld ? "graphics world" : "picture");
        Exporter exporter(Code(format.subType));
        const std::string path =
            ScratchPath(std::string("out_") + format.fileType + (fromWorld ? "_w" : "_p") + format.suffix);
        uint32_t size = 0;
        // The world is passed in both rounds. Only the null picture in the second round makes
        // Export choose it.
        ASSERT_EQ(exporter.Export(path, fromWorld ? nullptr : picture, world, &size), noErr);
        // The size reported by the exporter must be the number of bytes that reached the disk.
        EXPECT_EQ(size, ReadBytes(path).size());

        std::vector<Image> decoded;
        if (*format.ffmpegCodec) {
            // The probe gives the codec name and the size in one string, such as "png 64x48" for a
            // picture of that size.
            EXPECT_EQ(ProbeImage(path), std::string(format.ffmpegCodec) + " " + std::to_string(source.width) + "x" +
                                            std::to_string(source.height));
            decoded.push_back(DecodeWithFfmpeg(path, source.width, source.height));
        }
        if (HaveImageMagick() && std::string(format.subType) != "JP2 ")
            decoded.push_back(DecodeWithImageMagick(path, source.width, source.height));
        // Nothing has decoded the file yet when ffmpeg has no codec for it and ImageMagick is not
        // installed. Of the table's formats, that leaves PICT.
        if (decoded.empty()) {
            // Without ImageMagick nothing here reads PICT files but the layer itself.
            const std::string bytes = ReadBytes(path).substr(512);
            // The 512-byte file header has been cut off, and what remains is the picture itself.
            // Copied into a handle, it has the form of a PicHandle.
            Handle copy = NewHandle(static_cast<Size>(bytes.size()));
            std::memcpy(*copy, bytes.data(), bytes.size());
            int32_t width = 0, height = 0;
            uint8_t *rgb = nullptr;
            ASSERT_EQ(QTLayerPictureToRGB(reinterpret_cast<PicHandle>(copy), &width, &height, &rgb), noErr);
            // The pixels are copied into the vector before the buffer is freed; the caller owns
            // that buffer and releases it with free.
            decoded.push_back(Image{width, height, std::vector<uint8_t>(rgb, rgb + size_t(width) * height * 3)});
            std::free(rgb);
            DisposeHandle(copy);
        }
        for (const Image &image : decoded) {
            ASSERT_EQ(image.width, source.width);
            // With the usual peak of 255, a PSNR of 30 dB is a root mean square error of about 8
            // levels per channel.
            if (format.lossless)
                EXPECT_TRUE(image == source);
            else
                EXPECT_GE(Psnr(image, source), 30.0);
        }
    }
    DisposeGWorld(world);
    KillPicture(picture);
}

// Google Test allows only letters, digits and underscores in these names, so "SGI " becomes SGI_
// and "JP2 " becomes JP2_. The change is made in a std::string copy, not in the table.
INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(kFormats), [](const auto &info) {
    std::string name = info.param.subType;
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// Pictures a pixel or two across: row padding and PICT's unpacked short rows.
TEST(ExportFormatTest, TinyPicturesKeepTheirPixels) {
    for (const FormatCase &format : kFormats) {
        const bool pict = std::string(format.subType) == "PICT";
        // Lossy formats cannot be compared exactly, and a PICT file needs ImageMagick because
        // ffmpeg does not read it here.
        if (!format.lossless || (pict && !HaveImageMagick()))
            continue;  // nothing to compare with
        // These widths leave short rows. BMP pads rows to a multiple of 4 bytes, so at 24 bits per
        // pixel widths 1, 2 and 5 take 3, 6 and 15 bytes padded to 4, 8 and 16. A reader that took
        // padding for pixels would shift every row after the first.
        for (auto [width, height] : {std::pair<int32_t, int32_t>{1, 1}, {1, 5}, {2, 3}, {5, 1}}) {
            SCOPED_TRACE(std::string(format.subType) + " " + std::to_string(width) + "x" + std::to_string(height));
            const Image source = FewColours(width, height);
            PicHandle picture = PictureOf(source);
            Exporter exporter(Code(format.subType));
            const std::string path =
                ScratchPath("tiny" + std::to_string(width) + std::to_string(height) + format.suffix);
            ASSERT_EQ(exporter.Export(path, picture), noErr);
            const Image read =
                pict ? DecodeWithImageMagick(path, width, height) : DecodeWithFfmpeg(path, width, height);
            EXPECT_TRUE(read == source);
            KillPicture(picture);
        }
    }
}

TEST(ComponentTest, OpenAndCloseCheckEveryReference) {
    // Counts are compared with this starting value, so components left open elsewhere in the
    // process do not matter.
    const int32_t open = QTLayerOpenComponentCount();
    // Starts out non-null so that the null found after the failed open proves the call cleared it.
    ComponentInstance ci = reinterpret_cast<ComponentInstance>(1);
    EXPECT_EQ(OpenADefaultComponent(GraphicsExporterComponentType, Code("    "), &ci), invalidComponentID);
    EXPECT_EQ(ci, nullptr);
    EXPECT_EQ(OpenDefaultComponent(Code("nope"), 0), nullptr);
    // The subtype is one that does open, so the error can only come from the null result pointer.
    EXPECT_EQ(OpenADefaultComponent(GraphicsExporterComponentType, Code("PNGf"), nullptr), paramErr);

    ComponentInstance any = OpenDefaultComponent(GraphicsExporterComponentType, 0);  // any subtype
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(QTLayerOpenComponentCount(), open + 1);
    EXPECT_EQ(CloseComponent(any), noErr);
    EXPECT_EQ(QTLayerOpenComponentCount(), open);

    // Closed, foreign and made-up references are refused, never followed.
    Rect bounds{0, 0, 4, 4};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    // In turn: an instance already closed, a live object of another kind, null, and a number that
    // was never a reference.
    for (ComponentInstance bad : {any, reinterpret_cast<ComponentInstance>(world), ComponentInstance(nullptr),
                                  reinterpret_cast<ComponentInstance>(uintptr_t(0x18000005))}) {
        // CloseComponent returns a 16-bit OSErr while the constant is wider, so the constant is
        // cut down in the same way. The exporter calls below return a ComponentResult and are
        // compared with the full value.
        EXPECT_EQ(CloseComponent(bad), OSErr(badComponentInstance));
        EXPECT_EQ(ComponentFunctionImplemented(bad, kComponentOpenSelect), 0);
        OSType extension = 0;
        EXPECT_EQ(GraphicsExportGetDefaultFileNameExtension(bad, &extension), badComponentInstance);
        EXPECT_EQ(GraphicsExportDoExport(bad, nullptr), badComponentInstance);
    }
    DisposeGWorld(world);
    // None of the refused closes may have lowered the count.
    EXPECT_EQ(QTLayerOpenComponentCount(), open);
}

// Media handlers share the reference kind of component instances; the Component Manager must
// leave them to their owner.
TEST(ComponentTest, OtherManagersComponentRecordsAreNotClosedHere) {
    FSSpec spec{};
    ASSERT_EQ(NativePathNameToFSSpec(ScratchPath("handler.mov").c_str(), &spec, 0), noErr);
    int16_t file = 0;
    Movie movie = nullptr;
    ASSERT_EQ(CreateMovieFile(&spec, Code("TVOD"), smSystemScript, 0, &file, &movie), noErr);
    // A sound track has no size, hence the zero width and height. The volume is 8.8 fixed point,
    // so 0x100 is 1.0.
    Track track = NewMovieTrack(movie, 0, 0, 0x100);
    Media media = NewTrackMedia(track, SoundMediaType, 44100, nullptr, 0);
    MediaHandler handler = GetMediaHandler(media);
    ASSERT_NE(handler, nullptr);
    // The same 16-bit cut as for other refused references. The handler belongs to its media, and
    // the test never closes it itself.
    EXPECT_EQ(CloseComponent(handler), OSErr(badComponentInstance));
    EXPECT_EQ(ComponentFunctionImplemented(handler, kComponentOpenSelect), 0);
    EXPECT_EQ(GetMediaHandler(media), handler);  // still alive
    // The movie is disposed while its file is still open, and the file is closed after it.
    DisposeMovie(movie);
    CloseMovieFile(file);
}

TEST(ExportSettingsTest, QualityIsKeptOnTheCodecScale) {
    Exporter exporter(Code("JPEG"));
    CodecQ quality = 0;
    // Each pair is the value set and the value read back. CodecQ is unsigned, so -1 becomes a huge
    // number and is limited to 1024 like 5000, not to 0.
    const std::pair<CodecQ, CodecQ> cases[] = {{512, 512}, {0, 0}, {1024, 1024}, {5000, 1024}, {CodecQ(-1), 1024}};
    for (auto [set, expected] : cases) {
        EXPECT_EQ(GraphicsExportSetCompressionQuality(exporter.get(), set), noErr);
        EXPECT_EQ(GraphicsExportGetCompressionQuality(exporter.get(), &quality), noErr);
        EXPECT_EQ(quality, expected) << set;
    }
    // Starts at 1 so that reading 0 shows that the call wrote the default.
    uint32_t target = 1;
    EXPECT_EQ(GraphicsExportGetTargetDataSize(exporter.get(), &target), noErr);
    EXPECT_EQ(target, 0u);
    EXPECT_EQ(GraphicsExportSetOutputFileTypeAndCreator(exporter.get(), Code("abcd"), Code("efgh")), noErr);
    OSType type = 0, creator = 0;
    EXPECT_EQ(GraphicsExportGetOutputFileTypeAndCreator(exporter.get(), &type, &creator), noErr);
    EXPECT_EQ(Text(type) + Text(creator), "abcdefgh");
    // Setting a type and creator changes only the current pair; the format's default pair is still
    // reported as before.
    EXPECT_EQ(GraphicsExportGetDefaultFileTypeAndCreator(exporter.get(), &type, &creator), noErr);
    EXPECT_EQ(Text(type) + Text(creator), "JPEGqzqt");
}

TEST(ExportSettingsTest, LowerJpegQualityGivesSmallerFilesThatStillDecode) {
    const Image source = Gradient(120, 90);
    PicHandle picture = PictureOf(source);
    // The largest size_t, and infinity for the PSNR, let the first and best quality pass the
    // comparisons with a previous file.
    size_t previous = SIZE_MAX;
    double previousPsnr = INFINITY;
    // Runs from best to worst, as each file is compared with the one before it.
    for (CodecQ quality : {1024u, 768u, 512u, 256u, 0u}) {
        Exporter exporter(Code("JPEG"));
        GraphicsExportSetCompressionQuality(exporter.get(), quality);
        const std::string path = ScratchPath("quality_" + std::to_string(quality) + ".jpg");
        ASSERT_EQ(exporter.Export(path, picture), noErr);
        const size_t size = ReadBytes(path).size();
        const double psnr = Psnr(DecodeWithFfmpeg(path, source.width, source.height), source);
        // The size must strictly fall at each step, while the PSNR may stay the same but not rise.
        EXPECT_LT(size, previous) << quality;
        EXPECT_LE(psnr, previousPsnr) << quality;
        // A floor that even quality 0 must clear, so a file that decodes to something unrelated is
        // caught.
        EXPECT_GT(psnr, 15.0) << quality;
        previous = size;
        previousPsnr = psnr;
    }
    KillPicture(picture);
}

TEST(ExportSettingsTest, JpegMeetsTheTargetDataSize) {
    const Image source = Busy(160, 120);
    PicHandle picture = PictureOf(source);
    Exporter exporter(Code("JPEG"));
    const std::string path = ScratchPath("target.jpg");
    ASSERT_EQ(exporter.Export(path, picture), noErr);
    // The size at the default quality with no target set; the targets below are derived from it.
    const size_t natural = ReadBytes(path).size();

    // For a natural size of 9000 bytes the targets would be 18000, 6000 and 3000: one with room to
    // spare, and two that force a lower quality.
    for (uint32_t target : {uint32_t(natural * 2), uint32_t(natural * 2 / 3), uint32_t(natural / 3)}) {
        GraphicsExportSetTargetDataSize(exporter.get(), target);
        uint32_t written = 0;
        // The output file and input set by the first Export are still in place, so the export can
        // be repeated directly and writes over the same path.
        ASSERT_EQ(GraphicsExportDoExport(exporter.get(), &written), noErr) << target;
        EXPECT_LE(ReadBytes(path).size(), target);
        EXPECT_EQ(written, ReadBytes(path).size());
        // The floor is low because the smallest target costs much quality; it only has to show
        // that the picture is still recognisable.
        EXPECT_GT(Psnr(DecodeWithFfmpeg(path, source.width, source.height), source), 10.0) << target;
        if (target > natural) {
            EXPECT_EQ(written, natural);  // already small enough: the quality stays
        }
    }
    // A size that no quality reaches fails and leaves the last file alone.
    const std::string before = ReadBytes(path);
    // A hundred bytes is less than the headers and tables of an ordinary JPEG file need, so
    // lowering the quality cannot get there.
    GraphicsExportSetTargetDataSize(exporter.get(), 100);
    EXPECT_NE(GraphicsExportDoExport(exporter.get(), nullptr), noErr);
    EXPECT_EQ(ReadBytes(path), before);
    KillPicture(picture);
}

TEST(ExportSettingsTest, LosslessJpeg2000AndTiffCompressionsKeepThePixels) {
    const Image source = Gradient();
    PicHandle picture = PictureOf(source);
    {
        // JPEG 2000 is lossy at its default quality, as the format table says, so the lossless
        // setting has to be asked for.
        Exporter exporter(Code("JP2 "));
        GraphicsExportSetCompressionQuality(exporter.get(), codecLosslessQuality);
        const std::string path = ScratchPath("lossless.jp2");
        ASSERT_EQ(exporter.Export(path, picture), noErr);
        EXPECT_TRUE(DecodeWithFfmpeg(path, source.width, source.height) == source);
    }
    for (const char *compression : {"none", "packbits", "lzw", "deflate"}) {
        // A new exporter for each compression, so that no setting carries over from the round
        // before.
        Exporter exporter(Code("TIFF"));
        // The script must be in place before the request, which takes its answer from it instead
        // of asking a person.
        QTLayerSetScriptedAnswers((std::string("tiff: compression=") + compression).c_str());
        ASSERT_EQ(GraphicsExportRequestSettings(exporter.get(), nullptr, nullptr), noErr);
        const std::string path = ScratchPath(std::string("compressed_") + compression + ".tif");
        ASSERT_EQ(exporter.Export(path, picture), noErr);
        EXPECT_TRUE(DecodeWithFfmpeg(path, source.width, source.height) == source) << compression;
    }
    // The script belongs to the process, not to the exporter. This test has no fixture to clear
    // it, so it does so itself before other tests run.
    QTLayerSetScriptedAnswers(nullptr);
    KillPicture(picture);
}

// Refusals leave the file system as it was.
TEST(ExportFailureTest, BadOutputsAndInputsWriteNothing) {
    const Image source = Gradient();
    PicHandle picture = PictureOf(source);
    Exporter exporter(Code("PNGf"));
    FSSpec spec{};
    // One FSSpec is filled by hand for each bad path, bypassing NativePathNameToFSSpec so that the
    // exporter's own checks are the ones tested.
    std::strcpy(spec.path, "relative.png");
    EXPECT_EQ(GraphicsExportSetOutputFile(exporter.get(), &spec), paramErr);
    EXPECT_EQ(GraphicsExportSetOutputFile(exporter.get(), nullptr), paramErr);
    std::memset(spec.path, 'a', sizeof spec.path);  // no terminator
    EXPECT_EQ(GraphicsExportSetOutputFile(exporter.get(), &spec), paramErr);
    // Copying a new string also puts back the terminator that the memset above removed.
    std::strcpy(spec.path, "/no/such/folder/x.png");
    EXPECT_EQ(GraphicsExportSetOutputFile(exporter.get(), &spec), dirNFErr);
    const std::string folder = ScratchPath("a_folder");
    std::filesystem::create_directory(folder);
    std::strcpy(spec.path, folder.c_str());
    // The path exists but names a folder, which is a different error from a missing parent folder.
    EXPECT_EQ(GraphicsExportSetOutputFile(exporter.get(), &spec), bdNamErr);

    // Nothing to export yet: no output, then no input.
    EXPECT_EQ(GraphicsExportDoExport(exporter.get(), nullptr), paramErr);
    const std::string path = ScratchPath("never.png");
    std::strcpy(spec.path, path.c_str());
    ASSERT_EQ(GraphicsExportSetOutputFile(exporter.get(), &spec), noErr);
    EXPECT_EQ(GraphicsExportDoExport(exporter.get(), nullptr), noInputErr);
    // A refused input does not leave the previous one in place.
    for (bool world : {false, true}) {
        // A good input is set at the start of each round. The noInputErr at its end then shows
        // that the refused call removed it, rather than that none was ever set.
        ASSERT_EQ(GraphicsExportSetInputPicture(exporter.get(), picture), noErr);
        EXPECT_EQ(world ? GraphicsExportSetInputGWorld(exporter.get(), nullptr)
                        : GraphicsExportSetInputPicture(exporter.get(), nullptr),
                  paramErr);
        EXPECT_EQ(GraphicsExportDoExport(exporter.get(), nullptr), noInputErr);
    }

    // An input disposed after it was set.
    PicHandle doomed = PictureOf(source);
    ASSERT_EQ(GraphicsExportSetInputPicture(exporter.get(), doomed), noErr);
    KillPicture(doomed);
    // The exporter must notice at export time that the handle it was given earlier is gone. The
    // world below is disposed in the same way and gives the same error.
    EXPECT_EQ(GraphicsExportDoExport(exporter.get(), nullptr), nilHandleErr);
    GWorldPtr world = WorldOf(source);
    ASSERT_EQ(GraphicsExportSetInputGWorld(exporter.get(), world), noErr);
    DisposeGWorld(world);
    EXPECT_EQ(GraphicsExportDoExport(exporter.get(), nullptr), nilHandleErr);
    EXPECT_FALSE(Exists(path));

    // A picture whose data is not a picture.
    Handle junk = NewHandleClear(64);
    // Setting the input accepts this handle of 64 zero bytes; the contents are judged only when
    // the export reads them.
    ASSERT_EQ(GraphicsExportSetInputPicture(exporter.get(), reinterpret_cast<PicHandle>(junk)), noErr);
    EXPECT_NE(GraphicsExportDoExport(exporter.get(), nullptr), noErr);
    DisposeHandle(junk);
    EXPECT_FALSE(Exists(path));
    // The trailing dot in the searched name finds files made by adding a suffix to the output's
    // name. The output itself was looked for just above.
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(entry.path().string().find("never.png."), std::string::npos) << "temporary file left behind";
    KillPicture(picture);
}

TEST(ExportFailureTest, AnExportReplacesAnExistingFileAsAWhole) {
    const Image source = Gradient();
    PicHandle picture = PictureOf(source);
    const std::string path = ScratchPath("replaced.bmp");
    // The temporary stream closes at the end of this statement, so all 100000 bytes are in the
    // file before the export starts.
    std::ofstream(path) << std::string(100000, 'x');
    Exporter exporter(Code("BMPf"));
    ASSERT_EQ(exporter.Export(path, picture), noErr);
    EXPECT_TRUE(DecodeWithFfmpeg(path, source.width, source.height) == source);
    // Had the new file been written over the start of the old one, the old tail would have kept
    // the length at 100000.
    EXPECT_LT(ReadBytes(path).size(), 100000u);
    KillPicture(picture);
}

// The PICT exporter keeps a picture as it is, behind the 512-byte file header.
TEST(ExportFormatTest, PictFilesHoldThePictureAfterTheHeader) {
    PicHandle picture = PictureOf(Gradient());
    Exporter exporter(Code("PICT"));
    const std::string path = ScratchPath("whole.pct");
    ASSERT_EQ(exporter.Export(path, picture), noErr);
    const std::string bytes = ReadBytes(path);
    // The handle's size is the picture's true length. The size field inside a PICT is only 16 bits
    // wide and cannot be relied on for large pictures.
    const size_t size = size_t(GetHandleSize(reinterpret_cast<Handle>(picture)));
    ASSERT_EQ(bytes.size(), 512 + size);
    EXPECT_EQ(bytes.substr(0, 512), std::string(512, '\0'));
    EXPECT_EQ(std::memcmp(bytes.data() + 512, *picture, size), 0);
    // Offset 522 is the 512-byte header plus the picture's 2-byte size and 8-byte frame. The
    // version opcode 0x0011 and 0x02FF follow there and mark a version 2 picture. The length 4 is
    // given because the string starts with a zero byte.
    EXPECT_EQ(bytes.substr(522, 4), std::string("\x00\x11\x02\xFF", 4));
    KillPicture(picture);
}

// Scripted answers and the environment variable are shared by the whole process, so they are
// cleared after each test to keep one test's answers from reaching the next.
class SettingsDialogTest : public ::testing::Test {
protected:
    void TearDown() override {
        QTLayerSetScriptedAnswers(nullptr);
        unsetenv("QTLAYER_ANSWERS");
    }
    static CodecQ Quality(const Exporter &exporter) {
        CodecQ quality = 0;
        GraphicsExportGetCompressionQuality(exporter.get(), &quality);
        return quality;
    }
    static uint32_t Target(const Exporter &exporter) {
        uint32_t target = 0;
        GraphicsExportGetTargetDataSize(exporter.get(), &target);
        return target;
    }
};

TEST_F(SettingsDialogTest, ScriptedAnswersFillInTheDialogInOrder) {
    Exporter jpeg(Code("JPEG"));
    // Semicolons separate the answers, and each request takes the next one. A name before a colon
    // says which dialog the answer is for, and a closing word accepts or cancels.
    QTLayerSetScriptedAnswers(
        "jpeg: quality=256, targetsize=5000 ok; quality=100 cancel; sgi: quality=9;"
        " quality=2000; colour=3; quality=300");
    EXPECT_EQ(GraphicsExportRequestSettings(jpeg.get(), nullptr, nullptr), noErr);
    EXPECT_EQ(Quality(jpeg), 256u);
    EXPECT_EQ(Target(jpeg), 5000u);
    // Cancelled, meant for another dialog, out of range, unknown field: nothing changes.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GraphicsExportRequestSettings(jpeg.get(), nullptr, nullptr), userCanceledErr) << i;
    EXPECT_EQ(Quality(jpeg), 256u);
    EXPECT_EQ(GraphicsExportRequestSettings(jpeg.get(), nullptr, nullptr), noErr);
    EXPECT_EQ(Quality(jpeg), 300u);
    // Out of answers: cancel.
    EXPECT_EQ(GraphicsExportRequestSettings(jpeg.get(), nullptr, nullptr), userCanceledErr);

    Exporter png(Code("PNGf"));
    // The dialog count is taken first, so the check below shows that the unsupported request did
    // not open one.
    const int32_t shown = QTLayerDialogCount();
    EXPECT_EQ(GraphicsExportRequestSettings(png.get(), nullptr, nullptr), badComponentSelector);
    EXPECT_EQ(QTLayerDialogCount(), shown);  // no dialog to show
}

TEST_F(SettingsDialogTest, MalformedAnswersCancelAndChangeNothing) {
    // The last column is the quality expected afterwards; 768 is the default, so it means that
    // nothing changed. The rows show that empty answers accept, names and words ignore case, the
    // order of words is free, and a later ok overrides a cancel. The twenty-digit number does not
    // fit even in 64 bits and must be refused, not wrapped.
    const struct {
        const char *answer;
        bool accepted;
        CodecQ quality;
    } cases[] = {
        {"", false, 768},
        {";;;", true, 768},
        {"=", false, 768},
        {"quality=", false, 768},
        {"quality=1e3", false, 768},
        {"quality=-1", false, 768},
        {":ok", false, 768},
        {"jpeg:", true, 768},
        {"JPEG: ok", true, 768},
        {"QUALITY=5 OK", true, 5},
        {"ok quality=6", true, 6},
        {"quality=7 cancel ok", true, 7},
        {"quality=99999999999999999999", false, 768},
    };
    for (const auto &c : cases) {
        // A fresh exporter puts the quality back to its default, so a value accepted in one row
        // cannot hide a failure in the next.
        Exporter jpeg(Code("JPEG"));
        QTLayerSetScriptedAnswers(c.answer);
        EXPECT_EQ(GraphicsExportRequestSettings(jpeg.get(), nullptr, nullptr),
                  c.accepted ? OSErr(noErr) : OSErr(userCanceledErr))
            << c.answer;
        EXPECT_EQ(Quality(jpeg), c.quality) << c.answer;
    }
}

TEST_F(SettingsDialogTest, RunLengthIsAFlag) {
    const Image source = Gradient();
    PicHandle picture = PictureOf(source);
    for (const char *subType : {"SGI ", "TPIC"}) {
        // Indexed by the flag: sizes[0] is the file without run-length coding, sizes[1] the file
        // with it.
        size_t sizes[2] = {};
        for (int rle = 0; rle < 2; ++rle) {
            Exporter exporter(Code(subType));
            QTLayerSetScriptedAnswers(rle ? "rle=yes" : "rle=off");
            ASSERT_EQ(GraphicsExportRequestSettings(exporter.get(), nullptr, nullptr), noErr);
            // The first letter of the code picks the suffix: S for .sgi, otherwise .tga.
            const std::string path = ScratchPath("rle" + std::to_string(rle) + (subType[0] == 'S' ? ".sgi" : ".tga"));
            ASSERT_EQ(exporter.Export(path, picture), noErr);
            EXPECT_TRUE(DecodeWithFfmpeg(path, source.width, source.height) == source);
            sizes[rle] = ReadBytes(path).size();
        }
        // Stored pixels take at least three bytes each, and the header comes on top of that.
        EXPECT_GE(sizes[0], size_t(source.width) * source.height * 3) << subType;  // stored as they are
        // Only a difference is asked for, since run-length coding can also make a file larger when
        // few neighbouring pixels repeat.
        EXPECT_NE(sizes[0], sizes[1]) << subType;
    }
    KillPicture(picture);
}

TEST_F(SettingsDialogTest, TheEnvironmentScriptsWhenTheProgramDoesNot) {
    Exporter jpeg(Code("JPEG"));
    // Without a script and without a terminal (as under ctest), every dialog cancels.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        // At a real terminal the request would wait for a person, so this check runs only when
        // stdin or stdout is not one.
        EXPECT_EQ(GraphicsExportRequestSettings(jpeg.get(), nullptr, nullptr), userCanceledErr);
    }
    setenv("QTLAYER_ANSWERS", "quality=111; quality=222", 1);
    EXPECT_EQ(GraphicsExportRequestSettings(jpeg.get(), nullptr, nullptr), noErr);
    EXPECT_EQ(Quality(jpeg), 111u);
    // The unused quality=222 from the earlier text is dropped, so the next request gets 333.
    setenv("QTLAYER_ANSWERS", "quality=333", 1);  // a new text starts over
    EXPECT_EQ(GraphicsExportRequestSettings(jpeg.get(), nullptr, nullptr), noErr);
    EXPECT_EQ(Quality(jpeg), 333u);
    QTLayerSetScriptedAnswers("quality=444");  // the program's answers come first
    EXPECT_EQ(GraphicsExportRequestSettings(jpeg.get(), nullptr, nullptr), noErr);
    EXPECT_EQ(Quality(jpeg), 444u);
    QTLayerSetScriptedAnswers("");
    EXPECT_EQ(GraphicsExportRequestSettings(jpeg.get(), nullptr, nullptr), userCanceledErr);
}

// With a terminal on stdin and stdout, the dialog is a form there: Return keeps a value, a bad
// value asks again, end of input cancels.
struct TerminalRun {
    // Stays -1 when the fork fails or the child is ended by a signal, so it matches none of the
    // expected exit codes.
    int status = -1;  // the child's exit code: 0 accepted, 1 cancelled, 2 failure
    CodecQ quality = 0;
    std::string shown;
};

TerminalRun AnswerOnTerminal(const std::string &typed) {
    TerminalRun run;
    int master = -1;
    // The child gets a new terminal as its stdin, stdout and stderr, and the parent holds the
    // other end. This makes the form appear even when the tests themselves run without a terminal.
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0)
        return run;
    if (child == 0) {
        // The child inherits the parent's environment and script, and either would answer the
        // dialog before the form could.
        unsetenv("QTLAYER_ANSWERS");
        QTLayerSetScriptedAnswers(nullptr);
        ComponentInstance ci = nullptr;
        if (OpenADefaultComponent(GraphicsExporterComponentType, Code("JPEG"), &ci) != noErr)
            _exit(2);
        const ComponentResult result = GraphicsExportRequestSettings(ci, nullptr, nullptr);
        CodecQ quality = 0;
        // The quality is read and printed after a cancel as well, so the parent can check that a
        // cancelled form changed nothing.
        GraphicsExportGetCompressionQuality(ci, &quality);
        std::printf("\n[quality %u]\n", quality);
        // _exit does not flush stdio buffers, so without this the quality line could be lost.
        std::fflush(stdout);
        // _exit rather than exit or return, so that the forked copy does not run the test
        // program's exit handlers or carry on with the remaining tests.
        _exit(result == noErr ? 0 : result == userCanceledErr ? 1 : 2);
    }
    // All the answers are typed at once, and the terminal holds them until the form reads each
    // line. A failure here is recorded but does not return, so the child is still waited for.
    if (write(master, typed.data(), typed.size()) != ssize_t(typed.size()))
        ADD_FAILURE() << "could not type";
    char buffer[512];
    ssize_t got;
    // On Linux, reading the parent's end fails with an error once the child has closed its side,
    // so a negative result is the normal end here, like 0. The output is drained before waitpid
    // because a child blocked on a full terminal buffer would never exit.
    while ((got = read(master, buffer, sizeof buffer)) > 0)
        run.shown.append(buffer, size_t(got));
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const size_t at = run.shown.find("[quality ");
    if (at != std::string::npos)
        run.quality = CodecQ(std::strtoul(run.shown.c_str() + at + 9, nullptr, 10));
    return run;
}

TEST(TerminalDialogTest, APersonAnswersTheFormOnTheTerminal) {
    // A value out of range is asked for again; Return keeps the target size; the last question saves.
    TerminalRun accepted = AnswerOnTerminal("2000\n300\n\nyes\n");
    // The typed lines in turn: 2000 is over 1024 and is refused, 300 is taken, the empty line
    // keeps the target size, and yes saves.
    EXPECT_EQ(accepted.status, 0) << accepted.shown;
    EXPECT_EQ(accepted.quality, 300u);
    // The prompt shows the allowed range and then, in brackets, the current value that Return
    // would keep.
    EXPECT_NE(accepted.shown.find("Quality (0 to 1024) [768]"), std::string::npos) << accepted.shown;
    EXPECT_NE(accepted.shown.find("does not fit"), std::string::npos) << accepted.shown;

    TerminalRun refused = AnswerOnTerminal("300\n\nno\n");
    // The 300 was a valid entry, but answering no at the end must discard it, so the quality is
    // still the default.
    EXPECT_EQ(refused.status, 1) << refused.shown;
    EXPECT_EQ(refused.quality, 768u);

    // The character \x04 is Ctrl-D, which a terminal in line mode turns into end of input when it
    // comes at the start of a line. The 300 entered before it must not be applied.
    TerminalRun ended = AnswerOnTerminal("300\n\x04");  // end of input in the middle of the form
    EXPECT_EQ(ended.status, 1) << ended.shown;
    EXPECT_EQ(ended.quality, 768u);
}

}  // namespace
