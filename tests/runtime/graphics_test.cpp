// The Graphics object of host pictures: shapes where they are asked, scaled pictures, text through
// the system's fonts with widths that match the ink, and a lifetime tied to the picture.
#include <algorithm>
#include <array>

#include "support.h"

namespace {

using namespace testing_support;
using host_values::Ref;

// Draws through the Graphics object of host pictures and checks the pixels that come back. Each
// test gets its own host from the fixture, makes a picture, fetches its Graphics, draws, and then
// copies the pixels out with Read. Colours are 0xRRGGBB integers both in ForeColor and in what
// Pixels::At returns, so the two compare directly. ForeColor persists between calls, so a test
// fills the background first and sets the drawing colour afterwards.
constexpr int32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0x000000;

class GraphicsTest : public ::testing::Test {
protected:
    // The fixture outlives the locals of a test body, so the Refs a test holds are gone before the
    // host is.
    Host host;

    Ref NewPicture(int32_t width, int32_t height) { return Ref(host.New("Picture", {Int(width), Int(height)})); }
    // The helpers that return a value use EXPECT, because the ASSERT macros return without a value
    // and compile only in void functions.
    Ref GraphicsOf(const Ref &picture) {
        Result result;
        EXPECT_EQ(host.Get(picture.get(), "Graphics", result), QZH_OK) << qzh_error(host.get());
        return result.object();
    }
    void Call(const Ref &graphics, const char *method, std::vector<qzh_value> args) {
        Result result;
        EXPECT_EQ(host.Call(graphics.get(), method, std::move(args), result), QZH_OK)
            << method << ": " << qzh_error(host.get());
    }
    double Width(const Ref &graphics, const std::string &text) {
        Result result;
        EXPECT_EQ(host.Call(graphics.get(), "StringWidth", {Str(text)}, result), QZH_OK) << qzh_error(host.get());
        return result.number();
    }
    void Colour(const Ref &graphics, int32_t rgb) {
        EXPECT_EQ(host.Set(graphics.get(), "ForeColor", Int(rgb)), QZH_OK);
    }
    // Leaves ForeColor set to the fill colour; a test that then draws in another colour must call
    // Colour again.
    void Fill(const Ref &graphics, int32_t rgb, int32_t width, int32_t height) {
        Colour(graphics, rgb);
        Call(graphics, "FillRect", {Int(0), Int(0), Int(width), Int(height)});
    }

    struct Pixels {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> rgb;
        int32_t At(int32_t x, int32_t y) const {
            // Rows are packed with no padding, three bytes a pixel: in a picture 20 wide, (2, 3)
            // starts at byte (3 * 20 + 2) * 3 = 186. There is no range check, so callers must stay
            // inside the picture.
            const uint8_t *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            return p[0] << 16 | p[1] << 8 | p[2];
        }
    };
    Pixels Read(const Ref &picture) {
        Pixels pixels;
        uint8_t *rgb = nullptr;
        EXPECT_EQ(qzh_picture_rgb(host.get(), picture.get(), &pixels.width, &pixels.height, &rgb), QZH_OK);
        // The pixels are copied before the buffer is freed, so the returned Pixels owns its data
        // and does not change with later drawing.
        pixels.rgb.assign(rgb, rgb + size_t(pixels.width) * size_t(pixels.height) * 3);
        qzh_free(rgb);
        return pixels;
    }
    // The columns and rows where the pixels are not the background: {left, top, right, bottom}, inclusive.
    static std::array<int32_t, 4> Ink(const Pixels &pixels, int32_t background) {
        // The box starts inside out, so the first inked pixel sets all four sides. With no ink at
        // all it stays that way: a 240 by 80 picture gives {240, 80, -1, -1}, with right less than
        // left.
        std::array<int32_t, 4> box{pixels.width, pixels.height, -1, -1};
        for (int32_t y = 0; y < pixels.height; ++y)
            for (int32_t x = 0; x < pixels.width; ++x)
                if (pixels.At(x, y) != background)
                    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
        return box;
    }
};

TEST_F(GraphicsTest, ShapesFillWhatTheyAskAndNoMore) {
    struct Case {
        const char *method;
        std::vector<int32_t> args;
        std::vector<std::pair<int32_t, int32_t>> inked, clear;
    };
    // Rectangles are given as x, y, width, height. {2, 3, 4, 2} covers columns 2 to 5 and rows 3
    // to 4, so (5, 4) is the last pixel inside and (6, 4) the first outside. {-5, -5, 8, 8} ends
    // at column and row 2. DrawLine takes two end points instead, and both are inked.
    const std::vector<Case> cases = {
        {"FillRect", {2, 3, 4, 2}, {{2, 3}, {5, 4}}, {{1, 3}, {6, 4}, {2, 2}, {2, 5}}},
        {"FillRect", {-5, -5, 8, 8}, {{0, 0}, {2, 2}}, {{3, 0}, {0, 3}}},  // clipped, not wrapped
        {"FillRect", {0, 0, 0, 5}, {}, {{0, 0}}},
        {"DrawRect", {0, 0, 20, 10}, {{0, 0}, {19, 0}, {0, 9}, {19, 9}, {10, 0}}, {{1, 1}, {10, 5}}},
        {"DrawLine", {0, 0, 19, 9}, {{0, 0}, {19, 9}, {10, 5}}, {{19, 0}, {0, 9}}},
        {"DrawLine", {-100, 4, 100, 4}, {{0, 4}, {19, 4}}, {{0, 3}}},
        {"FillOval", {0, 0, 20, 10}, {{10, 5}, {1, 5}, {10, 1}}, {{0, 0}, {19, 9}, {19, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.args[0]) + "," + std::to_string(c.args[1]));
        Ref picture = NewPicture(20, 10);
        Ref graphics = GraphicsOf(picture);
        Fill(graphics, kWhite, 20, 10);
        Colour(graphics, kRed);
        std::vector<qzh_value> args;
        for (int32_t value : c.args)
            args.push_back(Int(value));
        Call(graphics, c.method, args);
        Pixels pixels = Read(picture);
        for (auto [x, y] : c.inked)
            EXPECT_EQ(pixels.At(x, y), kRed) << "at " << x << "," << y;
        for (auto [x, y] : c.clear)
            EXPECT_EQ(pixels.At(x, y), kWhite) << "at " << x << "," << y;
    }
}

TEST_F(GraphicsTest, DrawPictureScalesIntoTheRectangle) {
    // One red pixel with one blue pixel to its right.
    Ref source(qzh_picture_from_rgb(host.get(), 2, 1, std::vector<uint8_t>{255, 0, 0, 0, 0, 255}.data()));
    Ref picture = NewPicture(8, 4);
    Ref graphics = GraphicsOf(picture);
    Fill(graphics, kWhite, 8, 4);
    Call(graphics, "DrawPicture", {Obj(source.get()), Int(0), Int(0), Int(8), Int(2)});
    Call(graphics, "DrawPicture", {Obj(source.get()), Int(6), Int(3)});  // its own size, clipped
    Pixels pixels = Read(picture);
    EXPECT_EQ(pixels.At(0, 0), kRed);
    EXPECT_EQ(pixels.At(7, 1), kBlue);
    // Columns 0 to 3 come from the red pixel and 4 to 7 from the blue one. Picking the nearest
    // source pixel would make column 4 pure blue, while linear blending leaves about 3/8 of the
    // red, near 0x60, which is above the limit of 0x40.
    int32_t middle = pixels.At(4, 0);
    EXPECT_TRUE((middle >> 16) > 0x40 && (middle & 0xFF) > 0x40) << std::hex << middle;  // blended, not nearest
    EXPECT_EQ(pixels.At(0, 2), kWhite);
    EXPECT_EQ(pixels.At(6, 3), kRed);
    EXPECT_EQ(pixels.At(7, 3), kBlue);
}

TEST_F(GraphicsTest, TextInkMatchesItsWidthAndFollowsTheStyle) {
    Ref picture = NewPicture(240, 80);
    Ref graphics = GraphicsOf(picture);
    Fill(graphics, kBlack, 240, 80);
    Colour(graphics, kWhite);
    ASSERT_EQ(host.Set(graphics.get(), "TextSize", Dbl(32.0)), QZH_OK);
    const std::string text = "Hg \xc3\x89t\xc3\xa9";  // "Hg Été": UTF-8 with accents
    double width = Width(graphics, text);
    ASSERT_GT(width, 60.0) << "no font found: install fonts-dejavu-core";
    Call(graphics, "DrawString", {Str(text), Int(10), Int(50)});
    Pixels pixels = Read(picture);
    // The pen starts at x 10 on the baseline y 50. Ink need not begin or end exactly at the pen
    // positions, hence the tolerance of 4 pixels on both sides.
    auto [left, top, right, bottom] = Ink(pixels, kBlack);
    EXPECT_NEAR(left, 10, 4);
    EXPECT_NEAR(right, 10 + width, 4);
    EXPECT_LT(top, 50 - 24);    // capitals and the accent above the baseline
    EXPECT_GT(bottom, 50 + 3);  // the descender of g below it
    bool grey = false;          // antialiased edges
    // One channel of each pixel is enough, since the text is white on black.
    for (size_t i = 0; i < pixels.rgb.size() && !grey; i += 3)
        grey = pixels.rgb[i] > 0 && pixels.rgb[i] < 255;
    EXPECT_TRUE(grey);

    EXPECT_EQ(Width(graphics, ""), 0.0);
    EXPECT_NEAR(Width(graphics, "MMMM"), 4 * Width(graphics, "M"), 0.01);
    ASSERT_EQ(host.Set(graphics.get(), "TextSize", Dbl(64.0)), QZH_OK);
    EXPECT_NEAR(Width(graphics, text), 2 * width, 4.0);
    double regular = Width(graphics, "Hello");
    ASSERT_EQ(host.Set(graphics.get(), "Bold", Bool(true)), QZH_OK);
    EXPECT_GT(Width(graphics, "Hello"), regular);
    EXPECT_GT(Width(graphics, "\xff\xfe"), 0.0);  // bytes that are no UTF-8 stand for U+FFFD
}

TEST_F(GraphicsTest, AMonospacedFontHasItsKnownWidth) {
    Ref picture = NewPicture(10, 10);
    Ref graphics = GraphicsOf(picture);
    ASSERT_EQ(host.Set(graphics.get(), "TextFont", Str("DejaVu Sans Mono")), QZH_OK);
    ASSERT_EQ(host.Set(graphics.get(), "TextSize", Dbl(20.0)), QZH_OK);
    // DejaVu Sans Mono advances 1233/2048 em: 12 pixels at 20, hinted.
    EXPECT_EQ(Width(graphics, "iiii"), 48.0);
    // The wide letter measures the same as the narrow one, four times 12, which a proportional
    // substitute font would not give.
    EXPECT_EQ(Width(graphics, "MMMM"), 48.0);
}

TEST_F(GraphicsTest, OneGraphicsPerPictureThatGoesWithIt) {
    // Taken before the picture exists, so the final count shows what the picture and its Graphics
    // leave behind, whatever else the host holds.
    int32_t baseline = qzh_object_count(host.get());
    Ref picture = NewPicture(4, 4);
    Ref graphics = GraphicsOf(picture);
    Colour(graphics, 0x7F123456);  // only the 24 colour bits are kept
    Ref again = GraphicsOf(picture);
    // Both requests give the same object, so the colour set through one reference is read back
    // through the other.
    EXPECT_EQ(again.get(), graphics.get());
    Result colour;
    ASSERT_EQ(host.Get(again.get(), "ForeColor", colour), QZH_OK);
    EXPECT_EQ(colour.integer(), 0x123456);
    EXPECT_EQ(host.Set(graphics.get(), "TextSize", Dbl(-3.0)), QZH_OK);
    Result size;
    ASSERT_EQ(host.Get(graphics.get(), "TextSize", size), QZH_OK);
    EXPECT_EQ(size.number(), 12.0);  // refused: the default stays

    again.reset();
    // The picture goes while its Graphics is still held. The Graphics must remain a usable object
    // with no pixels behind it, and it reports a width of 0.
    picture.reset();
    Call(graphics, "FillRect", {Int(0), Int(0), Int(4), Int(4)});  // into no picture: nothing happens
    Result width;
    ASSERT_EQ(host.Get(graphics.get(), "Width", width), QZH_OK);
    EXPECT_EQ(width.integer(), 0);
    graphics.reset();
    // Back at the baseline: picture and Graphics do not keep each other alive.
    EXPECT_EQ(qzh_object_count(host.get()), baseline);
}

TEST_F(GraphicsTest, DrawingKeepsThePicturesKind) {
    Ref dib = NewPicture(6, 6);
    Ref world(qzh_picture_as_kind(host.get(), dib.get(), 4));
    ASSERT_TRUE(world);
    Ref graphics = GraphicsOf(world);
    // Only the left three of six columns are filled, so (5, 5) still shows the white that the
    // picture had before any drawing.
    Fill(graphics, kBlue, 3, 6);
    EXPECT_EQ(qzh_picture_kind(world.get()), 4);
    Pixels pixels = Read(world);
    EXPECT_EQ(pixels.At(0, 0), kBlue);
    EXPECT_EQ(pixels.At(5, 5), kWhite);
}

}  // namespace
