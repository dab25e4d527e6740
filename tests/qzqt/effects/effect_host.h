// The real host with the real plug-in, driven by class and member names as a host program drives
// it, plus a look into the effect classes' records for what no member shows (the effect
// description, the output world).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect_records.h"
#include "host_values.h"
#include "movie_host.h"
#include "qzhost/qzhost.h"

namespace effect_host {

using host_values::Int;
using host_values::Obj;
using host_values::Ref;

// Drives the plug-in's effect classes by member name and reads the resulting pictures back as
// packed RGB bytes. EffectHost builds host pictures from Pixels, makes effects and sequences
// through Call and New, and turns a picture back into Pixels with Read. Its constructor takes two
// data offsets from the host's class JSON; EffectRecord and SequenceRecord add them to an object's
// address to reach the plug-in's own record. Failures are noted with EXPECT, so a failed call
// carries on with whatever result it left.
struct Pixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
    // Rows follow each other without padding: with width 8, pixel (2, 1) starts at byte (1 * 8 +
    // 2) * 3 = 30. The coordinates must lie inside the picture, as nothing checks them.
    std::vector<uint8_t> At(int32_t x, int32_t y) const {
        const size_t at = (size_t(y) * width + x) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
};

using movie_test::HostSettings;

// The shared host fixture, with the calls the effect tests make.
class EffectHost : public movie_test::PluginHost {
public:
    // The base constructor has run by now, so get() can answer the two lookups.
    explicit EffectHost(HostSettings settings = {}) : PluginHost(std::move(settings)) {
        dataOffset_ = DataOffsetOf("QTEffectSequence");
        effectOffset_ = DataOffsetOf("QTEffect");
    }

    // A null self calls a global function, as SMPTE and CrossFade do. A result that is not an
    // object comes back as an empty Ref.
    Ref Call(qzh_object *self, const char *method, std::vector<qzh_value> args = {}) {
        qzh_value result{};
        EXPECT_EQ(qzh_call(get(), self, method, args.data(), int32_t(args.size()), &result), QZH_OK)
            << method << ": " << qzh_error(get());
        return Ref(result.kind == QZH_OBJECT ? result.object : nullptr);
    }
    Ref New(const char *className, std::vector<qzh_value> args = {}) {
        qzh_value result{};
        EXPECT_EQ(qzh_new(get(), className, args.data(), int32_t(args.size()), &result), QZH_OK) << qzh_error(get());
        return Ref(result.kind == QZH_OBJECT ? result.object : nullptr);
    }
    Ref SMPTE(int32_t id) { return Call(nullptr, "GetQTSMPTEEffect", {Int(id)}); }
    Ref CrossFade() { return Call(nullptr, "GetQTCrossFadeEffect"); }
    Ref Sequence(const Ref &effect, const Ref &first, const Ref &second, int32_t frames) {
        return New("QTEffectSequence", {Obj(effect.get()), Obj(first.get()), Obj(second.get()), Int(frames)});
    }
    Ref Image(const Ref &sequence) {
        qzh_value result{};
        EXPECT_EQ(qzh_get(get(), sequence.get(), "Image", &result), QZH_OK) << qzh_error(get());
        return Ref(result.kind == QZH_OBJECT ? result.object : nullptr);
    }
    void SetFrame(const Ref &sequence, int32_t frame) {
        const qzh_value value = Int(frame);
        EXPECT_EQ(qzh_set(get(), sequence.get(), "Frame", &value), QZH_OK) << qzh_error(get());
    }
    // The sequence's picture at that frame.
    Pixels FrameImage(const Ref &sequence, int32_t frame) {
        // Image has no frame argument and gives the sequence's current frame, so Frame has to be
        // set first.
        SetFrame(sequence, frame);
        return Read(Image(sequence));
    }

    Ref Picture(const Pixels &pixels) {
        return Ref(qzh_picture_from_rgb(get(), pixels.width, pixels.height, pixels.rgb.data()));
    }
    Ref AsKind(const Ref &picture, int32_t kind) { return Ref(qzh_picture_as_kind(get(), picture.get(), kind)); }
    // A null picture or a refused read leaves rgb empty, so At must not be called on the result.
    Pixels Read(const Ref &picture) {
        Pixels pixels;
        uint8_t *rgb = nullptr;
        if (picture && qzh_picture_rgb(get(), picture.get(), &pixels.width, &pixels.height, &rgb) == QZH_OK)
            pixels.rgb.assign(rgb, rgb + size_t(pixels.width) * pixels.height * 3);
        // The bytes have been copied by now, and the buffer is the caller's to free.
        qzh_free(rgb);
        return pixels;
    }

    // The class records, reached as the host lays instances out.
    qzeffects::QTEffectRecord *EffectRecord(const Ref &effect) {
        // The pointer is only good while the effect lives, and the effect must not be null.
        return reinterpret_cast<qzeffects::QTEffectRecord *>(reinterpret_cast<char *>(effect.get()) + effectOffset_);
    }
    qzeffects::QTEffectSequenceRecord *SequenceRecord(const Ref &sequence) {
        return reinterpret_cast<qzeffects::QTEffectSequenceRecord *>(reinterpret_cast<char *>(sequence.get()) +
                                                                     dataOffset_);
    }

    int32_t ObjectCount() { return qzh_object_count(get()); }

private:
    int32_t DataOffsetOf(const std::string &className) {
        char *json = get() ? qzh_registered_json(get()) : nullptr;
        std::string text = json ? json : "";
        qzh_free(json);
        // The closing quote in the search text keeps "QTEffect" from matching "QTEffectSequence".
        // The offset is then the first one after the name, so the JSON must list a class's name
        // before its dataOffset.
        const size_t at = text.find("\"name\": \"" + className + "\"");
        const size_t offset = text.find("\"dataOffset\": ", at);
        EXPECT_NE(at, std::string::npos) << className;
        // 14 is the length of the searched key with its quotes, colon and blank, so atoi starts at
        // the digits.
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + offset + 14);
    }

    // Belongs to QTEffectSequence; effectOffset_ is the one for QTEffect.
    int32_t dataOffset_ = 0;
    int32_t effectOffset_ = 0;
};

// Goes row by row, the order At expects; colour must return exactly three bytes.
inline Pixels Fill(int32_t width, int32_t height, std::vector<uint8_t> (*colour)(int32_t, int32_t)) {
    Pixels pixels{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const std::vector<uint8_t> c = colour(x, y);
            pixels.rgb.insert(pixels.rgb.end(), c.begin(), c.end());
        }
    return pixels;
}

inline Pixels Solid(int32_t width, int32_t height, std::vector<uint8_t> colour) {
    Pixels pixels{width, height, {}};
    for (int32_t i = 0; i < width * height; ++i)
        pixels.rgb.insert(pixels.rgb.end(), colour.begin(), colour.end());
    return pixels;
}

}  // namespace effect_host
