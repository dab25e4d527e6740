// The shared conversions, with the host's string and picture entry points faked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "convert/convert.h"
#include "fake_host.h"
#include "qt/quicktime.h"

using namespace qzclass;
using namespace qzconvert;
using namespace qzhost;

namespace {

// Checks the conversions between host values and QuickTime values: strings and four-character
// codes, frame rates, times, and pictures drawn into a rectangle. The fixture installs a resolver
// that hands out fakes by name, so a conversion that needs the host ends up in the functions
// below. Strings come from gStrings. A picture's description is whatever the test last put into
// gPicture, and the two counters show whether each lock was matched by an unlock.
FakeStrings gStrings;
PictureDescription gPicture;
int gLocks = 0;
int gUnlocks = 0;

QZString FakeBuildString(const char *bytes, int32_t length) { return gStrings.Make(bytes, length); }
void FakeLock(QZObject, PictureDescription *description) {
    ++gLocks;
    *description = gPicture;
}
void FakeUnlock(QZObject) { ++gUnlocks; }

// A name that is not listed resolves to null, so a conversion that starts to use another host
// entry point needs a fake for it here.
QZHandler Resolve(const char *name) {
    const std::string n = name;
    if (n == "HOSKBuildString")
        return AsHandler(FakeBuildString);
    if (n == "lockPictureDescription")
        return AsHandler(FakeLock);
    if (n == "unlockPictureDescription")
        return AsHandler(FakeUnlock);
    return nullptr;
}

class Conversions : public ::testing::Test {
protected:
    void SetUp() override { SetHostResolver(Resolve); }
    // Takes the fakes out again, so that no later test resolves host names through them.
    void TearDown() override { SetHostResolver(nullptr); }
};

TEST_F(Conversions, CodesTimesAndRates) {
    // Text longer than four bytes is cut and shorter text is filled with spaces on the right: "ab"
    // gives 61 62 20 20. A nil string counts as an empty one, which leaves four spaces.
    const struct {
        const char *text;  // null: nil string
        int32_t length;
        OSType code;
    } toCode[] = {
        {"vide", 4, 0x76696465},  {"ab", 2, 0x61622020}, {"jpeg2000", 8, 0x6A706567},
        {nullptr, 0, 0x20202020}, {"", 0, 0x20202020},   {"\xff\x01", 2, 0xFF012020},
    };
    for (const auto &c : toCode) {
        SCOPED_TRACE(c.text ? c.text : "nil");
        EXPECT_EQ(StringToOSType(c.text ? gStrings.Make(c.text, c.length) : nullptr), c.code);
    }

    const struct {
        OSType code;
        const char *bytes;
    } toString[] = {{0x76696465, "vide"}, {0, "\0\0\0\0"}, {0x61000062, "a\0\0b"}};
    for (const auto &c : toString) {
        QZString s = OSTypeToString(c.code);
        ASSERT_NE(s, nullptr);
        // The length of 4 is given because a code may hold zero bytes, at which a plain C string
        // would end.
        EXPECT_EQ(Text(s), std::string(c.bytes, 4)) << std::hex << c.code;
    }

    // Scale divided by duration gives the rate, with a power of ten as duration: 12.5 becomes
    // 125/10 and is not reduced to 25/2. 15.0001 differs from 15 only in the fourth decimal and
    // counts as whole. 3e6 itself would fit into 32 bits, but a thousand times that,
    // 3,000,000,000, does not.
    const struct {
        double rate;
        int32_t scale, duration;
    } rates[] = {
        {29.97, 2997, 100},
        {23.976, 23976, 1000},
        {25.0, 25, 1},
        {12.5, 125, 10},
        {0.5, 5, 10},
        {15.0001, 15, 1},
        {0.0, 0, 1},
        {-30.0, -30, 1},
        // Beyond the 32-bit range, and NaN: no usable rate.
        {3e6, 0, 1},
        {std::nan(""), 0, 1},
    };
    for (const auto &c : rates) {
        // No case expects -7, so a result left unwritten shows up, also for the rates that are
        // refused.
        int32_t scale = -7, duration = -7;
        FrameRateToScale(c.rate, &scale, &duration);
        EXPECT_EQ(scale, c.scale) << c.rate;
        EXPECT_EQ(duration, c.duration) << c.rate;
    }

    // The product is cut toward zero, so 2147483647.9 still fits. 4e6 seconds at 600 make
    // 2,400,000,000, which does not, and INT32_MIN stands for overflow in either direction as well
    // as for NaN and infinity.
    const struct {
        double seconds;
        int32_t scale, value;
    } times[] = {
        {1.5, 600, 900},
        {-0.25, 600, -150},
        {2.3, 100, 229},  // the double product lies just below 230
        {2147483647.9, 1, 2147483647},
        {-2147483648.9, 1, INT32_MIN},
        {4e6, 600, INT32_MIN},
        {-4e6, 600, INT32_MIN},
        {std::nan(""), 600, INT32_MIN},
        {std::numeric_limits<double>::infinity(), 1, INT32_MIN},
    };
    for (const auto &c : times)
        EXPECT_EQ(SecondsToTimeValue(c.seconds, c.scale), c.value) << c.seconds << " at " << c.scale;

    EXPECT_DOUBLE_EQ(TimeToSeconds(900, 600), 1.5);
    // A scale of 0 is not caught but divided by in floating point, so callers get infinity or NaN
    // instead of an error.
    EXPECT_TRUE(std::isinf(TimeToSeconds(600, 0)));
    EXPECT_TRUE(std::isnan(TimeToSeconds(0, 0)));
}

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

Rgb PixelAt(const uint8_t *rgb, int32_t width, int32_t x, int32_t y) {
    // Rows follow each other without padding, three bytes a pixel: in a picture 8 wide, (2,2)
    // starts at byte (2 * 8 + 2) * 3 = 54.
    const uint8_t *p = rgb + (static_cast<size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}

// Draws a 2x2 picture of four colours through each picture kind into the middle 4x4 of an 8x8
// world: every source pixel must land on its 2x2 block and the border must stay white.
TEST_F(Conversions, DrawHostPictureScalesEveryKindIntoTheRectangle) {
    // Red and green in the upper row, blue and black in the lower one.
    const uint8_t source[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    int32_t dibSize = 0;
    void *dib = QTLayerPackedDIBFromRGB(2, 2, source, &dibSize);
    ASSERT_NE(dib, nullptr);
    PicHandle picture = PackedDIBToPicture(dib, dibSize);
    ASSERT_NE(picture, nullptr);
    Rect smallBounds;
    MacSetRect(&smallBounds, 0, 0, 2, 2);
    GWorldPtr sourceWorld = nullptr;
    ASSERT_EQ(NewGWorld(&sourceWorld, 32, &smallBounds, nullptr, nullptr, 0), noErr);

    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(sourceWorld, nullptr);
    // Fills the source world from the same picture, so all three kinds hold the same four pixels
    // and can share one expectation.
    DrawPicture(picture, &smallBounds);

    const struct {
        const char *name;
        int32_t kind;
        void *value;
    } kinds[] = {
        {"packed DIB", kPictureKindPackedDIB, dib},
        {"picture", kPictureKindQuickTimePicture, picture},
        {"graphics world", kPictureKindGWorld, sourceWorld},
    };
    Rect bounds, destination;
    MacSetRect(&bounds, 0, 0, 8, 8);
    MacSetRect(&destination, 2, 2, 6, 6);
    // The fake lock ignores the object it is given, so any non-null address will do here.
    QZObject hostPicture = reinterpret_cast<QZObject>(&gPicture);
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.name);
        GWorldPtr target = nullptr;
        ASSERT_EQ(NewGWorld(&target, 32, &bounds, nullptr, nullptr, 0), noErr);
        // DrawHostPicture takes no target and draws into the current port, which therefore has to
        // be set first.
        SetGWorld(target, nullptr);
        gPicture = PictureDescription{k.kind, k.value, 2, 2, {0, 0}};
        gLocks = gUnlocks = 0;
        DrawHostPicture(hostPicture, &destination);
        EXPECT_EQ(gLocks, 1);
        EXPECT_EQ(gUnlocks, 1);

        int32_t w = 0, h = 0;
        uint8_t *rgb = nullptr;
        ASSERT_EQ(QTLayerGWorldToRGB(target, &w, &h, &rgb), noErr);
        ASSERT_EQ(w, 8);
        ASSERT_EQ(h, 8);
        const Rgb white{255, 255, 255}, red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0};
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                Rgb expected = white;
                // The rectangle leaves out its right and bottom edges, so it covers 2 to 5 both
                // ways and splits at 4: (5,2) is green and (2,5) is blue.
                if (x >= 2 && x < 6 && y >= 2 && y < 6)
                    expected = y < 4 ? (x < 4 ? red : green) : (x < 4 ? blue : black);
                EXPECT_TRUE(PixelAt(rgb, w, x, y) == expected) << "at " << x << "," << y;
            }
        }
        std::free(rgb);
        // The saved port comes back before the target goes, so the current port is never a
        // disposed world.
        SetGWorld(savedPort, savedDevice);
        DisposeGWorld(target);
    }

    // A picture the host cannot describe draws nothing but is still unlocked.
    gPicture = PictureDescription{};
    gLocks = gUnlocks = 0;
    DrawHostPicture(hostPicture, &destination);
    EXPECT_EQ(gUnlocks, gLocks);

    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(sourceWorld);
    // The test still owns the world, the picture and the DIB, since drawing only borrows the value
    // in a description.
    KillPicture(picture);
    DisposePackedDIB(dib);
}

}  // namespace
