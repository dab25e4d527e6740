// The effect decompressors through the decompression sequence calls: cross-fade mixes, the shape
// and direction of every wipe family, the sources as the sequence gets them, and refusals.
#include <gtest/gtest.h>

#include <set>

#include "effect_support.h"
#include "qt/timebase.h"

using namespace effect_test;
using atom_bytes::Code;

namespace {

// Each wipe test fades between these two pure colours, so a pixel's colour alone tells which
// source it came from: red is not yet covered, blue is covered. Black is what a missing second
// source leaves.
constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};
// The probe points further down are pixel positions in a frame of this size. Changing either
// number moves the shapes under the points, so the table would have to be worked out again.
constexpr int32_t kWidth = 40, kHeight = 30;

// The wipe numbers the decompressor draws in their own shape.
const int32_t kWipes[] = {1,   2,   3,   4,   5,   6,   7,   8,   21,  22,  23,  24,  25,  26,  41,  42,  43,  44,  45,
                          46,  47,  48,  61,  62,  63,  64,  65,  66,  67,  68,  101, 102, 119, 120, 121, 201, 202, 203,
                          204, 205, 206, 207, 211, 212, 213, 214, 221, 222, 223, 224, 225, 226, 227, 228, 231, 232, 233,
                          234, 235, 236, 241, 242, 243, 244, 245, 246, 251, 252, 253, 254, 261, 262, 263, 264};

// Picks the effect type by the hundred the wipe number falls in, with the upper bound included:
// 100 still gives the first type, 101 the second, 301 the fourth. Zero and negative numbers land
// in the first type and everything above 300 in the fourth, so unknown numbers can be tried on all
// four types.
OSType WipeType(int32_t wipe) {
    return wipe <= 100   ? kSMPTEWipeEffectType
           : wipe <= 200 ? kSMPTEWipe2EffectType
           : wipe <= 300 ? kSMPTEWipe3EffectType
                         : kSMPTEWipe4EffectType;
}

// A wipe from red to blue; frames out of `duration`.
struct Wipe {
    // The type goes both to the sequence and into the effect description, so the two agree. The
    // frame size can be made smaller for tests that draw many frames.
    explicit Wipe(int32_t number, int32_t width = kWidth, int32_t height = kHeight)
        : run(WipeType(number), width, height, EffectDescription(WipeType(number), number)) {
        // EXPECT rather than ASSERT, because the fatal form returns from the function and cannot
        // be used in a constructor. A failed begin is therefore reported, but the sources are
        // still added.
        EXPECT_EQ(run.begun, noErr);
        run.AddSources(Solid(width, height, kRed), Solid(width, height, kBlue));
    }
    EffectRun run;
};

// Checks every colour byte of eleven frames against a plain linear mix. The gradients differ in
// each channel and stay within 0 to 255, so swapped channels, rows or columns would show up.
TEST(CrossFade, TenFramesMixTheSourcesByWeight) {
    const Image first = Fill(8, 6, [](int32_t x, int32_t y) { return Rgb{uint8_t(x * 30), uint8_t(y * 40), 200}; });
    const Image second = Fill(8, 6, [](int32_t x, int32_t y) {
        return Rgb{uint8_t(255 - x * 20), 10, uint8_t(y * 50)};
    });
    EffectRun run(kCrossFadeEffectType, 8, 6, EffectDescription(kCrossFadeEffectType));
    ASSERT_EQ(run.begun, noErr);
    run.AddSources(first, second);
    for (int32_t frame = 0; frame <= 10; ++frame) {
        const Image shown = run.Frame(frame, 10);
        ASSERT_EQ(shown.width, 8);
        for (size_t i = 0; i < shown.rgb.size(); ++i) {
            // The bytes promote to int before the subtraction, so a falling channel gives a
            // negative step instead of wrapping. At the top left pixel red goes from 0 to 255:
            // frame 3 expects 0 + 255 * 3 / 10 = 76.5, and the tolerance of 1 accepts rounding
            // either way.
            const double expected = first.rgb[i] + (second.rgb[i] - first.rgb[i]) * frame / 10.0;
            ASSERT_NEAR(shown.rgb[i], expected, 1.0) << "frame " << frame << " byte " << i;
        }
        // The tolerance does not apply to the two ends: at progress 0 and 1 the frame must be one
        // source byte for byte.
        if (frame == 0) {
            EXPECT_EQ(shown.rgb, first.rgb);
        } else if (frame == 10) {
            EXPECT_EQ(shown.rgb, second.rgb);
        }
    }
}

// Points given in pixels of a 40 x 30 frame, at the progress given.
struct Probe {
    // The number stored in the description; it also selects the effect type through WipeType.
    int32_t wipe;
    // Share of the effect that has run, from 0 to 1. The test turns it into a frame out of 1000,
    // so three decimals are kept: .125 becomes frame 125.
    double progress;
    // Points that must already show the second source, as x, y from the top left.
    std::vector<std::pair<int, int>> covered;
    // Points that must still show the first source. Together with the covered ones they pin down
    // the side a wipe starts from, which a count of pixels could not.
    std::vector<std::pair<int, int>> uncovered;
};

// Points keep clear of the edge of the shape, so rounding at the border does not matter. Wipe 1 at
// .5 has its edge near x = 20, so x = 5 is covered and x = 35 is not. Wipe 201 at .25 has swept a
// quarter turn clockwise from the top: (30, 5) in the upper right is covered, while (10, 5) and
// (30, 25) are not.
const Probe kProbes[] = {
    {1, .5, {{5, 15}}, {{35, 15}}},
    {2, .5, {{20, 5}}, {{20, 25}}},
    {3, .5, {{5, 5}}, {{35, 5}, {5, 25}}},
    {4, .5, {{35, 5}}, {{5, 5}, {35, 25}}},
    {5, .5, {{35, 25}}, {{5, 25}, {35, 5}}},
    {6, .5, {{5, 25}}, {{35, 25}, {5, 5}}},
    {7, .5, {{2, 2}, {37, 2}, {2, 27}, {37, 27}}, {{20, 15}}},
    {8, .5, {{10, 7}, {30, 22}, {30, 7}}, {{0, 0}, {20, 15}}},
    {21, .3, {{20, 15}, {20, 0}}, {{2, 15}}},
    {22, .3, {{0, 15}}, {{20, 1}}},
    {23, .5, {{20, 2}}, {{20, 28}, {2, 2}}},
    {24, .5, {{38, 15}}, {{2, 15}, {38, 1}}},
    {25, .5, {{20, 28}}, {{20, 2}}},
    {26, .5, {{1, 15}}, {{38, 15}}},
    {41, .5, {{2, 2}}, {{38, 28}}},
    {42, .5, {{38, 2}}, {{2, 28}}},
    {43, .3, {{20, 1}, {20, 28}}, {{20, 15}, {1, 1}}},
    {44, .3, {{1, 15}, {38, 15}}, {{20, 15}, {1, 1}}},
    {45, .2, {{20, 15}, {38, 1}}, {{1, 1}, {38, 28}}},
    {46, .2, {{1, 1}, {38, 28}}, {{38, 1}, {1, 28}}},
    {47, .2, {{20, 15}, {1, 1}, {38, 1}}, {{20, 1}, {1, 15}}},
    {48, .2, {{10, 7}}, {{20, 15}, {0, 0}}},
    {61, .4, {{20, 15}}, {{1, 15}, {20, 28}}},
    {62, .4, {{20, 15}}, {{20, 1}, {1, 15}}},
    {63, .4, {{20, 15}}, {{1, 15}, {20, 1}}},
    {64, .4, {{20, 15}}, {{20, 1}, {38, 15}}},
    {65, .2, {{10, 15}, {20, 28}}, {{20, 2}, {1, 28}}},
    {66, .2, {{1, 15}, {20, 7}}, {{38, 15}}},
    {67, .2, {{20, 1}, {10, 15}}, {{20, 28}}},
    {68, .2, {{38, 15}, {20, 7}}, {{1, 15}}},
    {101, .3, {{20, 15}}, {{20, 1}, {1, 15}}},
    {102, .3, {{20, 15}, {10, 15}}, {{10, 7}}},
    {119, .3, {{20, 15}, {26, 15}}, {{20, 24}, {1, 1}}},
    {120, .4, {{30, 15}}, {{20, 23}}},
    {121, .4, {{20, 23}}, {{30, 15}}},
    {201, .25, {{30, 5}}, {{10, 5}, {30, 25}}},
    {202, .25, {{30, 25}}, {{30, 5}, {10, 25}}},
    {203, .25, {{10, 25}}, {{30, 25}, {10, 5}}},
    {204, .25, {{10, 5}}, {{10, 25}, {30, 5}}},
    {205, .5, {{30, 5}, {10, 25}}, {{10, 5}, {30, 25}}},
    {206, .5, {{30, 25}, {10, 5}}, {{30, 5}, {10, 25}}},
    {207, .5, {{22, 1}, {38, 17}}, {{38, 13}}},
    {211, .25, {{22, 1}, {16, 1}}, {{38, 15}, {1, 1}}},
    {212, .25, {{38, 15}}, {{20, 1}}},
    {213, .5, {{22, 1}, {22, 29}}, {{38, 15}}},
    {214, .5, {{38, 15}, {1, 15}}, {{22, 1}}},
    {221, .25, {{38, 3}}, {{21, 28}, {2, 3}}},
    {222, .25, {{37, 29}}, {{1, 15}, {37, 1}}},
    {223, .25, {{1, 27}}, {{20, 1}, {38, 27}}},
    {224, .25, {{2, 1}}, {{38, 15}, {2, 29}}},
    {225, .25, {{38, 3}, {1, 27}}, {{1, 3}, {38, 27}}},
    {226, .25, {{2, 1}, {37, 29}}, {{37, 1}}},
    {227, .25, {{38, 3}, {38, 27}}, {{1, 27}}},
    {228, .25, {{2, 1}, {38, 1}}, {{2, 29}, {38, 29}}},
    {231, .25, {{20, 28}}, {{38, 3}, {1, 28}}},
    {232, .25, {{1, 15}}, {{38, 1}}},
    {233, .25, {{20, 1}}, {{1, 28}}},
    {234, .25, {{38, 15}}, {{1, 1}}},
    {235, .25, {{20, 15}}, {{1, 15}}},
    {236, .25, {{20, 15}}, {{20, 1}}},
    {241, .25, {{38, 1}}, {{1, 28}}},
    {242, .25, {{38, 28}}, {{1, 1}}},
    {243, .25, {{1, 28}}, {{38, 1}}},
    {244, .25, {{1, 1}}, {{38, 28}}},
    {245, .25, {{38, 1}, {1, 28}}, {{1, 1}, {38, 28}}},
    {246, .25, {{1, 1}, {38, 28}}, {{38, 1}}},
    {251, .25, {{10, 1}, {30, 1}}, {{20, 28}}},
    {252, .25, {{1, 10}, {1, 20}}, {{38, 15}}},
    {253, .25, {{10, 28}, {30, 28}}, {{20, 1}}},
    {254, .25, {{38, 10}, {38, 20}}, {{1, 15}}},
    {261, .125, {{38, 9}, {38, 21}}, {{1, 7}, {38, 5}}},
    {262, .125, {{11, 1}, {29, 1}}, {{9, 1}}},
    {263, .25, {{20, 1}, {20, 29}}, {{20, 13}, {20, 16}}},
    {264, .25, {{1, 15}, {38, 15}}, {{18, 15}, {22, 15}}},
};

TEST(Wipes, EachNumberCoversItsShapeFromItsSide) {
    std::set<int32_t> probed;
    for (const Probe &probe : kProbes) {
        probed.insert(probe.wipe);
        Wipe wipe(probe.wipe);
        const Image shown = wipe.run.Frame(int32_t(probe.progress * 1000), 1000);
        for (auto [x, y] : probe.covered)
            EXPECT_EQ(shown.At(x, y), kBlue) << "wipe " << probe.wipe << " at " << x << "," << y;
        for (auto [x, y] : probe.uncovered)
            EXPECT_EQ(shown.At(x, y), kRed) << "wipe " << probe.wipe << " at " << x << "," << y;
    }
    // Ties the two tables together: a number added to one and not to the other fails here, so no
    // wipe in the list goes without a probe.
    EXPECT_EQ(probed, std::set<int32_t>(std::begin(kWipes), std::end(kWipes)));
}

// Draws each wipe at nine points in time and compares every pixel with the frame before. This
// catches shapes that flicker or shrink, which the single moment of the probe test would miss.
TEST(Wipes, StartWithTheFirstEndWithTheSecondAndOnlyGrow) {
    constexpr int32_t kFrames = 8;
    for (int32_t number : kWipes) {
        Wipe wipe(number, 24, 18);
        // Kept across the frames of one wipe and started afresh for the next. All false at first,
        // so the growth check cannot fail on frame 0.
        std::vector<bool> covered(24 * 18, false);
        for (int32_t frame = 0; frame <= kFrames; ++frame) {
            const Image shown = wipe.run.Frame(frame, kFrames);
            size_t count = 0;
            for (int32_t i = 0; i < 24 * 18; ++i) {
                // Turns the running index into a position row by row: i = 30 is x = 6, y = 1.
                const Rgb c = shown.At(i % 24, i / 24);
                // Edges are hard: a pixel blended from both sources would fail here.
                ASSERT_TRUE(c == kRed || c == kBlue) << number;
                const bool now = c == kBlue;
                ASSERT_FALSE(covered[size_t(i)] && !now)
                    << "wipe " << number << " uncovered pixel " << i << " at frame " << frame;
                covered[size_t(i)] = now;
                count += now;
            }
            if (frame == 0) {
                EXPECT_EQ(count, 0u) << number;
            } else if (frame == kFrames) {
                EXPECT_EQ(count, 24u * 18) << number;
            } else if (frame == kFrames / 2) {
                // Halfway, some but not all of the 432 pixels must be covered, so a wipe that
                // jumps from one source to the other at an end is caught.
                EXPECT_TRUE(count > 0 && count < 24u * 18) << number;
            }
        }
    }
}

TEST(Wipes, UnknownNumbersDrawTheBarFromTheLeft) {
    // Frame 3 of 10 is used because the bar is then off centre, so a bar from another side would
    // give a different picture.
    const Image bar = Wipe(1).run.Frame(3, 10);
    for (int32_t number : {0, -5, 9, 100, 150, 299, 301, 5000})
        EXPECT_EQ(Wipe(number).run.Frame(3, 10).rgb, bar.rgb) << number;
    // No 'wpID' atom at all.
    EffectRun run(kSMPTEWipeEffectType, kWidth, kHeight, EffectDescription(kSMPTEWipeEffectType));
    run.AddSources(Solid(kWidth, kHeight, kRed), Solid(kWidth, kHeight, kBlue));
    EXPECT_EQ(run.Frame(3, 10).rgb, bar.rgb);
}

TEST(Sequences, ProgressComesFromTheFrameTimeOrTheTimeBase) {
    EffectRun run(kCrossFadeEffectType, 4, 4, EffectDescription(kCrossFadeEffectType));
    run.AddSources(Solid(4, 4, {200, 0, 0}), Solid(4, 4, {0, 0, 200}));
    // Virtual start and duration win when the flag says so; progress is clamped.
    ICMFrameTimeRecord time = FrameTime(30, 1000);
    // With the flag set, progress is (30 - 10) / 40 = 0.5, an even mix. The plain time and
    // duration would give 30 / 1000, almost entirely the first source.
    time.flags = icmFrameTimeHasVirtualStartTimeAndDuration;
    time.virtualStartTime.lo = 10;
    time.virtualDuration = 40;
    ASSERT_EQ(run.Draw(&time), noErr);
    EXPECT_EQ(WorldImage(run.output()).At(0, 0), (Rgb{100, 0, 100}));
    EXPECT_EQ(run.Frame(-3, 10).At(1, 1), (Rgb{200, 0, 0}));
    EXPECT_EQ(run.Frame(12, 10).At(1, 1), (Rgb{0, 0, 200}));
    // Without a duration the effect is at its start until the time passes it.
    EXPECT_EQ(run.Frame(0, 0).At(1, 1), (Rgb{200, 0, 0}));
    EXPECT_EQ(run.Frame(1, 0).At(1, 1), (Rgb{0, 0, 200}));

    TimeBase base = NewTimeBase();
    ASSERT_EQ(CDSequenceSetTimeBase(run.sequence, base), noErr);
    // With no frame time passed, the time base supplies the time but no duration. The rule for a
    // zero duration then applies: time 0 shows the first source and any later time, such as 3, the
    // second.
    SetTimeBaseValue(base, 0, 10);
    ASSERT_EQ(run.Draw(nullptr), noErr);
    EXPECT_EQ(WorldImage(run.output()).At(1, 1), (Rgb{200, 0, 0}));
    SetTimeBaseValue(base, 3, 10);
    ASSERT_EQ(run.Draw(nullptr), noErr);
    EXPECT_EQ(WorldImage(run.output()).At(1, 1), (Rgb{0, 0, 200}));
    DisposeTimeBase(base);
    ASSERT_EQ(run.Draw(nullptr), noErr);  // a time base that went is no time at all
    EXPECT_EQ(WorldImage(run.output()).At(1, 1), (Rgb{200, 0, 0}));
}

TEST(Sequences, SourcesAreScaledMatchedByTypeAndReadInEveryLayout) {
    const Image big = Fill(16, 12, [](int32_t x, int32_t y) { return Rgb{uint8_t(x * 16), uint8_t(y * 20), 0}; });
    const Image small = Fill(4, 3, [](int32_t x, int32_t y) { return Rgb{0, uint8_t(x * 60), uint8_t(y * 100)}; });
    EffectRun run(kCrossFadeEffectType, 8, 6, EffectDescription(kCrossFadeEffectType));
    // Added in reverse order on purpose: frame 0 must still show source A, so sources are matched
    // by their type and not by the order they arrive in.
    run.AddSource(kEffectSourceB, small);
    run.AddSource(kEffectSourceA, big);
    const Image start = run.Frame(0, 1), end = run.Frame(1, 1);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            // Scaling takes the source pixel under the centre of the output pixel. From 16 to 8
            // columns, x = 3 reads (3 + 0.5) * 2 = 7, which is x * 2 + 1; from 4 to 8 columns it
            // reads (3 + 0.5) / 2 = 1.75, so column 1, which is x / 2.
            EXPECT_EQ(start.At(x, y), big.At(x * 2 + 1, y * 2 + 1)) << x << "," << y;
            EXPECT_EQ(end.At(x, y), small.At(x / 2, y / 2)) << x << "," << y;
        }

    // The same pixels through worlds of other formats.
    const Image pattern = Fill(6, 4, [](int32_t x, int32_t y) { return Rgb{uint8_t(x * 40), uint8_t(y * 80), 255}; });
    for (OSType format : {OSType(16), OSType(24), OSType(k24BGRPixelFormat), OSType(8), OSType(40)}) {
        GWorldPtr reference = WorldOf(pattern, format);
        // Some formats cannot hold the pattern's exact colours, so the expected picture is what
        // comes back from a world of the same format, not the pattern itself.
        const Image expected = WorldImage(reference);
        DisposeGWorld(reference);
        EffectRun each(kCrossFadeEffectType, 6, 4, EffectDescription(kCrossFadeEffectType));
        each.AddSource(kEffectSourceA, pattern, format);
        EXPECT_EQ(each.Frame(0, 1).rgb, expected.rgb) << format;
        // The second source is missing: black.
        EXPECT_EQ(each.Frame(1, 1).rgb, Solid(6, 4, kBlack).rgb) << format;
    }

    // Sources named by the description: here 'srcB' first.
    using namespace atom_bytes;
    // The order of the 'src ' atoms decides which source the effect starts from. With srcB listed
    // first, frame 0 shows blue although red was added as source A.
    const Bytes swapped =
        Container({Atom(Code("src "), 1, U32Data(Code("srcB"))), Atom(Code("src "), 2, U32Data(Code("srcA")))});
    EffectRun named(kCrossFadeEffectType, 2, 2, swapped);
    named.AddSources(Solid(2, 2, kRed), Solid(2, 2, kBlue));
    EXPECT_EQ(named.Frame(0, 1).At(0, 0), kBlue);
}

TEST(Sequences, RefuseWhatTheyCannotDraw) {
    GWorldPtr port = WorldOf(Solid(4, 4, kRed), 32);
    const atom_bytes::Bytes description = EffectDescription(kCrossFadeEffectType);
    Ptr data = reinterpret_cast<Ptr>(const_cast<uint8_t *>(description.data()));
    const int32_t size = int32_t(description.size());
    // Tries one begin and returns its error. A sequence must come back exactly when there is no
    // error, and it is ended at once so that no attempt affects the next.
    auto begin = [&](ImageDescriptionHandle desc, Ptr bytes, int32_t count, const Rect *srcRect = nullptr) {
        ImageSequence seq = 0;
        const OSErr err = DecompressSequenceBeginS(&seq, desc, bytes, count, port, nullptr, srcRect, nullptr, 0,
                                                   nullptr, 0, 0, nullptr);
        EXPECT_EQ(err == noErr, seq != 0);
        if (seq != 0)
            CDSequenceEnd(seq);
        return err;
    };
    ImageDescriptionHandle jpeg = EffectImageDescription(Code("jpeg"), 4, 4);
    ImageDescriptionHandle empty = EffectImageDescription(kCrossFadeEffectType, 0, 4);
    ImageDescriptionHandle fade = EffectImageDescription(kCrossFadeEffectType, 4, 4);
    const Rect crop{0, 0, 2, 2};
    const uint8_t junk[40] = {1, 2, 3};
    EXPECT_EQ(begin(jpeg, data, size), noCodecErr);
    EXPECT_EQ(begin(empty, data, size), paramErr);
    EXPECT_EQ(begin(fade, data, size, &crop), paramErr);
    EXPECT_EQ(begin(fade, reinterpret_cast<Ptr>(const_cast<uint8_t *>(junk)), sizeof junk), codecBadDataErr);
    // The same description and data as in the refused calls, now without the crop or the junk, so
    // those refusals came from the one argument that was changed.
    EXPECT_EQ(begin(fade, data, size), noErr);
    DisposeHandle(jpeg);
    // The handle that gave noCodecErr while it was live now gives paramErr, so liveness is checked
    // before the codec type.
    EXPECT_EQ(begin(jpeg, data, size), paramErr);  // no live description
    DisposeHandle(empty);

    ImageSequence seq = 0;
    ASSERT_EQ(
        DecompressSequenceBeginS(&seq, fade, data, size, port, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, nullptr),
        noErr);
    DisposeHandle(fade);  // the sequence keeps what it needs
    GWorldPtr world = WorldOf(Solid(4, 4, kBlue), 32);
    ImageDescriptionHandle pixels = nullptr;
    ASSERT_EQ(MakeImageDescriptionForPixMap(GetGWorldPixMap(world), &pixels), noErr);
    ImageDescription fields;
    std::memcpy(&fields, *pixels, sizeof fields);
    EXPECT_EQ(fields.cType, Code("raw "));
    EXPECT_EQ(fields.depth, 32);
    EXPECT_EQ(fields.dataSize, 4 * 4 * 4);
    ImageSequenceDataSource source = 0;
    ASSERT_EQ(CDSequenceNewDataSource(seq, &source, kEffectSourceA, 1, pixels, nullptr, nullptr), noErr);
    Ptr base = GetPixBaseAddr(GetGWorldPixMap(world));
    // A 4 x 4 picture of 32 bits needs 64 bytes; 63 is refused, and exactly 64 is accepted by the
    // next call.
    EXPECT_EQ(CDSequenceSetSourceData(source, base, fields.dataSize - 1), codecSizeErr);
    EXPECT_EQ(CDSequenceSetSourceData(source, base, fields.dataSize), noErr);
    EXPECT_EQ(CDSequenceNewDataSource(seq, &source, kEffectSourceB, 1, nullptr, nullptr, nullptr), paramErr);
    ICMFrameTimeRecord time = FrameTime(0, 1);
    int completion = 0;
    // Only the completion argument differs from an acceptable call: asking for a completion
    // callback is refused.
    EXPECT_EQ(DecompressSequenceFrameWhen(seq, data, size, 0, nullptr, &completion, &time), paramErr);
    EXPECT_EQ(DecompressSequenceFrameWhen(seq, reinterpret_cast<Ptr>(const_cast<uint8_t *>(junk)), sizeof junk, 0,
                                          nullptr, nullptr, &time),
              codecBadDataErr);
    // Starts at a nonzero value so that the zero checked below must have been written by the call.
    CodecFlags out = 7;
    // No data is passed, so the frame is drawn from the description given at begin. The port was
    // red and source A is blue, so the blue pixel below shows that drawing took place.
    EXPECT_EQ(DecompressSequenceFrameWhen(seq, nullptr, 0, 0, &out, nullptr, &time), noErr);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(WorldImage(port).At(3, 3), kBlue);

    // A time base must be one of NewTimeBase.
    EXPECT_EQ(CDSequenceSetTimeBase(seq, reinterpret_cast<TimeBase>(uintptr_t{12345})), paramErr);
    // A destination that went away is noticed.
    DisposeGWorld(port);
    EXPECT_EQ(DecompressSequenceFrameWhen(seq, nullptr, 0, 0, nullptr, nullptr, &time), codecConditionErr);
    // Ending the sequence ends its sources; the sequence and its sources turn stale.
    EXPECT_EQ(CDSequenceEnd(seq), noErr);
    EXPECT_EQ(CDSequenceSetSourceData(source, base, fields.dataSize), paramErr);
    EXPECT_EQ(DecompressSequenceFrameWhen(seq, nullptr, 0, 0, nullptr, nullptr, &time), paramErr);
    EXPECT_EQ(CDSequenceEnd(seq), paramErr);
    // The source points straight at this world's pixels, so the world is released only after the
    // sequence has ended.
    DisposeGWorld(world);
    DisposeHandle(pixels);
    // The variable still holds the value of the disposed handle, so finding null afterwards shows
    // that a failed call clears its result.
    EXPECT_EQ(MakeImageDescriptionForPixMap(GetGWorldPixMap(world), &pixels), paramErr);
    EXPECT_EQ(pixels, nullptr);
}

}  // namespace
