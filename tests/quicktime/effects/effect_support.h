// Helpers of the effect decompressor tests: graphics worlds of given pixels, a running effect
// sequence over them, and the frames it draws read back as RGB.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "atom_bytes.h"
#include "qt/effects.h"
#include "qt/quicktime.h"
#include "test_support.h"

namespace effect_test {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// The channels are widened to int because a uint8_t goes to a stream as a character. A failed
// comparison then reads as numbers, such as (255,0,16).
inline std::ostream &operator<<(std::ostream &out, const Rgb &c) {
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

// Pixels are packed top row first, three bytes each and with no row padding, so rgb holds width *
// height * 3 bytes.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
    Rgb At(int32_t x, int32_t y) const {
        // In an image 4 pixels wide, pixel (1,2) starts at byte (2 * 4 + 1) * 3 = 27. The index is
        // not checked, so x and y must lie inside the image.
        const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

inline Image Fill(int32_t width, int32_t height, const std::function<Rgb(int32_t, int32_t)> &colour) {
    Image image{width, height, {}};
    // Rows on the outside and columns on the inside append the bytes in the order that At computes
    // its offsets. Swapping the loops would transpose the picture. A zero width or height gives an
    // empty buffer.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            image.rgb.insert(image.rgb.end(), {c.r, c.g, c.b});
        }
    return image;
}

inline Image Solid(int32_t width, int32_t height, Rgb colour) {
    return Fill(width, height, [&](int32_t, int32_t) { return colour; });
}

inline Image WorldImage(GWorldPtr world) {
    TestImage pixels = WorldPixels(world);
    return Image{pixels.width, pixels.height, std::move(pixels.rgb)};
}

// A new world of that format showing the image.
inline GWorldPtr WorldOf(const Image &image, OSType format) {
    Rect bounds;
    // Rect holds 16-bit coordinates, so the image's sides must fit in int16_t.
    MacSetRect(&bounds, 0, 0, int16_t(image.width), int16_t(image.height));
    GWorldPtr world = nullptr;
    if (QTNewGWorld(&world, format, &bounds, nullptr, nullptr, 0) != noErr)
        return nullptr;
    DrawRgbInto(world, bounds, image.width, image.height, image.rgb.data());
    return world;
}

// The effect description the plug-in's factories make.
inline atom_bytes::Bytes EffectDescription(uint32_t type, int32_t wipe = 0) {
    using namespace atom_bytes;
    std::vector<Bytes> atoms = {Atom(Code("what"), 1, U32Data(type)), Atom(Code("src "), 1, U32Data(Code("srcA"))),
                                Atom(Code("src "), 2, U32Data(Code("srcB")))};
    // Zero means no wipe number: the wpID atom is then left out altogether rather than written
    // with the value 0.
    if (wipe != 0)
        atoms.push_back(Atom(Code("wpID"), 1, U32Data(uint32_t(wipe))));
    return Container(atoms);
}

inline ImageDescriptionHandle EffectImageDescription(OSType codec, int32_t width, int32_t height) {
    // The caller owns the returned handle and disposes it, as the EffectRun constructor does.
    Handle h = NewHandleClear(sizeof(ImageDescription));
    ImageDescription description{};
    description.idSize = sizeof(ImageDescription);
    description.cType = codec;
    description.width = int16_t(width);
    description.height = int16_t(height);
    description.clutID = -1;
    std::memcpy(*h, &description, sizeof description);
    return h;
}

inline ICMFrameTimeRecord FrameTime(int32_t value, int32_t duration) {
    ICMFrameTimeRecord time{};
    time.value.lo = uint32_t(value);
    // The 32-bit value is sign-extended into the 64-bit time. For -1, lo is 0xFFFFFFFF and hi is
    // -1; for 15, hi is 0.
    time.value.hi = value < 0 ? -1 : 0;
    // With the scale equal to the duration, the whole effect lasts one second of its time base.
    // Value 15 with duration 30 is half a second, the middle of the run.
    time.scale = duration;
    time.duration = duration;
    time.recordSize = sizeof time;
    time.frameNumber = 1;
    return time;
}

// An effect sequence of its own output world; sources are added by type.
class EffectRun {
public:
    EffectRun(OSType codec, int32_t width, int32_t height, const atom_bytes::Bytes &description)
        : description_(description) {
        // The output starts out white, so pixels the effect never touches read back as
        // (255,255,255).
        output_ = WorldOf(Solid(width, height, {255, 255, 255}), k24BGRPixelFormat);
        ImageDescriptionHandle desc = EffectImageDescription(codec, width, height);
        // The result is kept in begun instead of being checked here, so a test can also look at a
        // refused description.
        begun = DecompressSequenceBeginS(&sequence, desc, Data(), Size(), output_, GetGWorldDevice(output_), nullptr,
                                         nullptr, 0x40, nullptr, 0, codecNormalQuality, nullptr);
        DisposeHandle(desc);
    }
    ~EffectRun() {
        // The sequence ends before the worlds go, because its sources were given addresses of
        // pixels inside those worlds and it draws into output_. Disposing them first would leave
        // it with dangling pointers.
        if (sequence != 0)
            CDSequenceEnd(sequence);
        for (GWorldPtr world : worlds_)
            DisposeGWorld(world);
        for (Handle h : descriptions_)
            DisposeHandle(h);
        DisposeGWorld(output_);
    }
    EffectRun(const EffectRun &) = delete;
    EffectRun &operator=(const EffectRun &) = delete;

    // Adds a source showing the image, held in a world of that format.
    ImageSequenceDataSource AddSource(OSType type, const Image &image, OSType format = 32) {
        GWorldPtr world = WorldOf(image, format);
        // The world is kept until the destructor, since the source is given the address of its
        // pixels below.
        worlds_.push_back(world);
        ImageDescriptionHandle desc = nullptr;
        EXPECT_EQ(MakeImageDescriptionForPixMap(GetGWorldPixMap(world), &desc), noErr);
        descriptions_.push_back(desc);
        ImageSequenceDataSource source = 0;
        EXPECT_EQ(CDSequenceNewDataSource(sequence, &source, type, 1, desc, nullptr, nullptr), noErr);
        ImageDescription fields;
        std::memcpy(&fields, *desc, sizeof fields);
        // The byte count comes from the description made for this same pixel map, so it matches
        // the world's format and row size.
        EXPECT_EQ(CDSequenceSetSourceData(source, GetPixBaseAddr(GetGWorldPixMap(world)), fields.dataSize), noErr);
        return source;
    }
    void AddSources(const Image &first, const Image &second) {
        AddSource(kEffectSourceA, first);
        AddSource(kEffectSourceB, second);
    }

    OSErr Draw(const ICMFrameTimeRecord *time) {
        return DecompressSequenceFrameWhen(sequence, Data(), Size(), 0, nullptr, nullptr, time);
    }
    Image Frame(int32_t value, int32_t duration) {
        const ICMFrameTimeRecord time = FrameTime(value, duration);
        // A failed draw is recorded without stopping, and the returned image is then whatever the
        // output world holds.
        EXPECT_EQ(Draw(&time), noErr);
        return WorldImage(output_);
    }
    GWorldPtr output() const { return output_; }

    // Zero stands for no running sequence; the destructor tests it before ending one.
    ImageSequence sequence = 0;
    OSErr begun = noErr;

private:
    // An empty description is passed as a null pointer with size 0.
    Ptr Data() { return description_.empty() ? nullptr : reinterpret_cast<Ptr>(description_.data()); }
    int32_t Size() const { return int32_t(description_.size()); }

    // A copy of its own, because Data() hands out a pointer into it at the start and again on each
    // draw. The caller's bytes may go away after construction.
    atom_bytes::Bytes description_;
    GWorldPtr output_ = nullptr;
    std::vector<GWorldPtr> worlds_;
    std::vector<Handle> descriptions_;
};

}  // namespace effect_test
