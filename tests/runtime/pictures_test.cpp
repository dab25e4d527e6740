// Host pictures: image files made by ffmpeg, pixels in and out, PNG saving, the three picture
// kinds and the pictures the plug-in builds from DIBs and graphics worlds.
#include <fstream>
#include <iterator>

#include "support.h"

namespace {

using namespace testing_support;

// Checks host pictures by reducing them to plain RGB bytes and comparing those with bytes computed
// in the test or decoded from a file. Read fetches the bytes through the C interface, Gradient and
// FromRGB supply known input, and the fixture's Ffmpeg writes image files into a temporary folder.
// Calls into the test plug-in, such as DIBPicture, CopyPicture and WorldPicture, go through
// Host::Call and leave their object in a Result that owns it. Pictures got straight from qzh_
// functions or host.New are released by the test itself.
struct Pixels {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const Pixels &other) const {
        return width == other.width && height == other.height && rgb == other.rgb;
    }
    // GoogleTest finds this friend by argument-dependent lookup and prints with it when a
    // comparison fails. The list stops after 24 bytes, which is eight pixels, so that a large
    // picture does not flood the output.
    friend void PrintTo(const Pixels &pixels, std::ostream *out) {
        *out << pixels.width << "x" << pixels.height << " [";
        for (size_t i = 0; i < pixels.rgb.size() && i < 24; ++i)
            *out << (i ? " " : "") << int(pixels.rgb[i]);
        *out << (pixels.rgb.size() > 24 ? " ...]" : "]");
    }
};

// A failed call leaves the vector empty, so the failure shows up as a mismatch with the expected
// pixels rather than as a read through a bad pointer.
Pixels Read(qzh_host *host, qzh_object *picture) {
    Pixels pixels;
    uint8_t *rgb = nullptr;
    if (qzh_picture_rgb(host, picture, &pixels.width, &pixels.height, &rgb) == QZH_OK)
        pixels.rgb.assign(rgb, rgb + size_t(pixels.width) * size_t(pixels.height) * 3);
    // The caller owns the buffer; the vector already has its own copy of the bytes by now.
    qzh_free(rgb);
    return pixels;
}

// Neighbouring pixels and channels differ, so swapped axes, rows or channels are noticed. At x =
// 1, y = 2 the three bytes are 30 + 14 = 44, then 94 and 144; larger sums wrap at 256.
Pixels Gradient(int32_t width, int32_t height) {
    Pixels pixels{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                pixels.rgb.push_back(uint8_t((x * 30 + y * 7 + c * 50) % 256));
    return pixels;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Members are destroyed in reverse order, so the host goes before the temporary folder does. The
// reference `folder` needs `temp` to be declared ahead of it.
class Pictures : public ::testing::Test {
protected:
    // ffmpeg writes `name` from `input` with the extra options; false when ffmpeg is missing.
    bool Ffmpeg(const std::string &input, const std::string &options, const std::string &name) {
        // Without a duration testsrc yields frames for ever, so the limit of one frame is what
        // makes ffmpeg stop. The quotes keep the path one argument in the shell that runs the
        // command.
        return RunFfmpeg(input + " -frames:v 1 " + options + " '" + Path(name) + "'");
    }
    std::string Path(const std::string &name) const { return temp / name; }

    qzh_object *FromRGB(const Pixels &pixels) {
        return qzh_picture_from_rgb(host.get(), pixels.width, pixels.height, pixels.rgb.data());
    }
    // The answer comes from the plug-in's Counter, so it shows what a plug-in sees in the locked
    // picture description and not what the host's own functions report.
    std::string Describe(qzh_object *picture) {
        qzh_object *counter = host.New("Counter");
        Result result;
        host.Call(counter, "Describe", {Obj(picture)}, result);
        qzh_release(counter);
        return result.text();
    }

    TempFolder temp;
    const std::string &folder = temp.path();
    Host host;
};

TEST_F(Pictures, PixelsSurvivePNGSaveAndOpen) {
    // Rows of these widths take 3, 21 and 9 bytes, none a multiple of four, so a mistake with the
    // row padding of a DIB would shift pixels.
    for (auto size : {std::pair<int, int>{1, 1}, {7, 5}, {3, 2}}) {
        Pixels pixels = Gradient(size.first, size.second);
        qzh_object *picture = FromRGB(pixels);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(qzh_picture_kind(picture), 5);
        EXPECT_EQ(Read(host.get(), picture), pixels);
        Result width, height;
        ASSERT_EQ(host.Get(picture, "Width", width), QZH_OK);
        // The lower-case name reaches the same property, which shows that the lookup ignores case.
        ASSERT_EQ(host.Get(picture, "height", height), QZH_OK);
        EXPECT_EQ(width.value.integer, size.first);
        EXPECT_EQ(height.value.integer, size.second);

        ASSERT_EQ(qzh_picture_save_png(host.get(), picture, Path("p.png").c_str()), QZH_OK);
        // A PNG file starts with the byte 0x89, and the three letters follow it.
        EXPECT_EQ(ReadFile(Path("p.png")).substr(1, 3), "PNG");
        qzh_object *reopened = qzh_picture_open(host.get(), Path("p.png").c_str());
        ASSERT_NE(reopened, nullptr) << qzh_error(host.get());
        EXPECT_EQ(Read(host.get(), reopened), pixels);
        qzh_release(reopened);
        qzh_release(picture);
    }
}

TEST_F(Pictures, FilesWrittenByFfmpegOpenWithTheirPixels) {
    if (!Ffmpeg("-f lavfi -i testsrc=size=32x24", "", "src.png"))
        GTEST_SKIP() << "no ffmpeg";
    qzh_object *source = qzh_picture_open(host.get(), Path("src.png").c_str());
    ASSERT_NE(source, nullptr) << qzh_error(host.get());
    // The PNG as the host reads it is the yardstick for the other two formats, so its size is
    // asserted before anything is compared with it.
    Pixels reference = Read(host.get(), source);
    ASSERT_EQ(reference.width, 32);
    ASSERT_EQ(reference.height, 24);
    qzh_release(source);

    // A 24-bit BMP stores the pixels without loss, hence the exact comparison.
    ASSERT_TRUE(Ffmpeg("-i '" + Path("src.png") + "'", "-pix_fmt bgr24", "src.bmp"));
    qzh_object *bmp = qzh_picture_open(host.get(), Path("src.bmp").c_str());
    EXPECT_EQ(Read(host.get(), bmp), reference);
    qzh_release(bmp);

    // The 4:4:4 format keeps colour at full resolution; subsampled colour would add errors that
    // have nothing to do with the host's decoder.
    ASSERT_TRUE(Ffmpeg("-i '" + Path("src.png") + "'", "-q:v 1 -pix_fmt yuvj444p", "src.jpg"));
    qzh_object *jpeg = qzh_picture_open(host.get(), Path("src.jpg").c_str());
    Pixels decoded = Read(host.get(), jpeg);
    // The loop below indexes both vectors with one counter, so their sizes must agree first.
    ASSERT_EQ(decoded.rgb.size(), reference.rgb.size());
    // Lossy: pixels at sharp edges may differ much, the mean stays small.
    int worst = 0;
    double total = 0;
    for (size_t i = 0; i < decoded.rgb.size(); ++i) {
        // Both bytes are promoted to int before the subtraction, so 10 - 200 gives -190 and an
        // error of 190, with no wrap.
        int error = std::abs(decoded.rgb[i] - reference.rgb[i]);
        worst = std::max(worst, error);
        total += error;
    }
    EXPECT_LT(worst, 48);
    EXPECT_LT(total / double(decoded.rgb.size()), 2.0);
    qzh_release(jpeg);
}

// The plug-in hands BMP files' DIBs to HOSKBuildPictureFromDIB; the host's own DIB reading must
// give the pixels libavcodec gives for the file.
TEST_F(Pictures, DIBsOfEveryDepthReadLikeTheirFiles) {
    // A width of 13 needs row padding at 24, 16, 8 and 1 bits: 39 bytes grow to 40, 26 to 28, 13
    // to 16 and 2 to 4.
    if (!Ffmpeg("-f lavfi -i testsrc=size=13x7", "", "src.png"))
        GTEST_SKIP() << "no ffmpeg";
    for (const char *format : {"bgr24", "bgra", "rgb565le", "rgb555le", "pal8", "gray", "monob"}) {
        std::string name = std::string(format) + ".bmp";
        ASSERT_TRUE(Ffmpeg("-i '" + Path("src.png") + "'", std::string("-pix_fmt ") + format, name)) << format;
        qzh_object *file = qzh_picture_open(host.get(), Path(name).c_str());
        ASSERT_NE(file, nullptr) << format << ": " << qzh_error(host.get());
        // A BMP file is a 14-byte file header followed by the info header, the colours and the
        // pixels; without those 14 bytes it is a packed DIB.
        std::string dib = ReadFile(Path(name)).substr(14);
        Result built;
        ASSERT_EQ(host.Call(nullptr, "DIBPicture", {Str(dib)}, built), QZH_OK);
        ASSERT_EQ(built.value.kind, QZH_OBJECT) << format;
        EXPECT_EQ(Read(host.get(), built.value.object), Read(host.get(), file)) << format;
        qzh_release(file);
    }
}

TEST_F(Pictures, UnreadableFilesAndBadDIBsAreRefused) {
    // The signature is correct but only zeros follow, so recognising the signature must not be
    // enough to accept the file.
    std::ofstream(Path("bad.png"), std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(20, '\0');
    std::ofstream(Path("text.png")) << "not a picture";
    for (const std::string &path : {Path("bad.png"), Path("text.png"), Path("missing.png"), folder}) {
        EXPECT_EQ(qzh_picture_open(host.get(), path.c_str()), nullptr) << path;
        EXPECT_NE(std::string(qzh_error(host.get())), "") << path;
    }
    // A header claiming more than a side allows, a zero width, an unknown depth.
    std::string header(40, '\0');
    header[0] = 40;
    // Each pair is a byte offset and its new value. Offset 7 is the top byte of the little-endian
    // width, so 0x7F there turns the width of 2 into 0x7F000002, or 2130706434.
    for (auto patch : {std::pair<int, char>{7, 0x7F}, {4, 0}, {14, 7}}) {
        std::string dib = header;
        // Unpatched, this is a 2 by 2 picture of 24 bits, whose two rows of 8 bytes fit well
        // within the 64 zeros, so a refusal can only come from the patched byte.
        dib[4] = 2, dib[8] = 2, dib[12] = 1, dib[14] = 24;
        dib[patch.first] = patch.second;
        dib += std::string(64, '\0');
        Result built;
        // A refused DIB is an ordinary nil result; the call itself still succeeds.
        ASSERT_EQ(host.Call(nullptr, "DIBPicture", {Str(dib)}, built), QZH_OK);
        EXPECT_EQ(built.value.kind, QZH_NIL) << patch.first;
    }
    qzh_object *folderItem = host.New("FolderItem", {Str(folder)});
    int32_t width, height;
    uint8_t *rgb;
    EXPECT_EQ(qzh_picture_rgb(host.get(), folderItem, &width, &height, &rgb), QZH_ERROR);
    EXPECT_EQ(qzh_picture_as_kind(host.get(), folderItem, 1), nullptr);
    const uint8_t one[3] = {};
    EXPECT_EQ(qzh_picture_from_rgb(host.get(), 0, 5, one), nullptr);
    qzh_release(folderItem);
}

TEST_F(Pictures, EveryKindHoldsTheSamePixelsAndDescribesItself) {
    Pixels pixels = Gradient(5, 3);
    qzh_object *dib = FromRGB(pixels);
    EXPECT_EQ(Describe(dib), "5x3 kind 5");
    // The source is of kind 5, so the last round converts a picture to the kind it already has,
    // and that too must give a usable object.
    for (int32_t kind : {1, 4, 5}) {
        qzh_object *converted = qzh_picture_as_kind(host.get(), dib, kind);
        ASSERT_NE(converted, nullptr) << kind;
        EXPECT_EQ(qzh_picture_kind(converted), kind);
        EXPECT_EQ(Describe(converted), "5x3 kind " + std::to_string(kind));
        EXPECT_EQ(Read(host.get(), converted), pixels) << kind;
        qzh_release(converted);
    }
    qzh_object *folderItem = host.New("FolderItem", {Str(folder)});
    Result described;
    qzh_object *counter = host.New("Counter");
    EXPECT_EQ(host.Call(counter, "Describe", {Obj(folderItem)}, described), QZH_ERROR);  // not a Picture
    qzh_release(counter);
    qzh_release(folderItem);
    qzh_release(dib);
}

TEST_F(Pictures, PluginBuiltPicturesKeepTheirOwnCopy) {
    Pixels pixels = Gradient(6, 4);
    qzh_object *source = FromRGB(pixels);
    qzh_object *counter = host.New("Counter");
    Result copy;
    ASSERT_EQ(host.Call(counter, "CopyPicture", {Obj(source)}, copy), QZH_OK);
    ASSERT_EQ(copy.value.kind, QZH_OBJECT);
    // One reference means that the result alone keeps the copy alive.
    EXPECT_EQ(qzh_reference_count(copy.value.object), 1);
    EXPECT_EQ(Read(host.get(), copy.value.object), pixels);  // the plug-in scribbled over its block

    // A graphics world's pixels at the moment of building; the plug-in clears the world afterwards.
    Result world;
    ASSERT_EQ(host.Call(nullptr, "WorldPicture", {Int(3), Int(2)}, world), QZH_OK);
    ASSERT_EQ(world.value.kind, QZH_OBJECT);
    EXPECT_EQ(qzh_picture_kind(world.value.object), 4);
    EXPECT_EQ(Describe(world.value.object), "3x2 kind 4");
    // At x = 2, y = 1 the expected bytes are 2, 1, 3. The world's leading alpha byte does not
    // appear in RGB.
    Pixels expected{3, 2, {}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            expected.rgb.insert(expected.rgb.end(), {uint8_t(x), uint8_t(y), uint8_t(x + y)});
    EXPECT_EQ(Read(host.get(), world.value.object), expected);
    qzh_release(counter);
    qzh_release(source);
}

// A plug-in that lets go of its picture before building the next one from the same world (as an
// effect sequence renders) once found the world disposed under it and got nil. The world now goes
// when the call in which its latest picture went returns.
TEST_F(Pictures, AdoptedWorldOutlivesItsPictureUntilTheCallReturns) {
    Result picture;
    ASSERT_EQ(host.Call(nullptr, "RebuiltWorldPicture", {Int(3), Int(2)}, picture), QZH_OK);
    ASSERT_EQ(picture.value.kind, QZH_OBJECT);
    // The third byte is the frame number, and 2 proves that the picture comes from the second
    // rendering.
    Pixels expected{3, 2, {}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            expected.rgb.insert(expected.rgb.end(), {uint8_t(x), uint8_t(y), 2});
    EXPECT_EQ(Read(host.get(), picture.value.object), expected);
    Result alive;
    host.Call(nullptr, "RenderWorldAlive", {}, alive);
    EXPECT_EQ(alive.value.integer, 1);
    // take() hands the reference over, so this release ends the picture. No plug-in call is
    // running, so the world has no return to wait for and is gone by the next query.
    qzh_release(picture.take());
    host.Call(nullptr, "RenderWorldAlive", {}, alive);
    EXPECT_EQ(alive.value.integer, 0);
}

TEST_F(Pictures, BlankPictureMadeByName) {
    qzh_object *blank = host.New("Picture", {Int(4), Int(2), Int(32)});
    Pixels pixels = Read(host.get(), blank);
    // A new picture starts out white: 4 * 2 pixels of three bytes make 24 times 0xFF.
    EXPECT_EQ(pixels, (Pixels{4, 2, std::vector<uint8_t>(4 * 2 * 3, 0xFF)}));
    qzh_release(blank);
}

}  // namespace
