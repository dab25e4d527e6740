// The standard compression component: its settings, the dialog answered by scripts, and the
// sequences it runs, whose key frames fall exactly where the temporal settings put them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qt/quicktime.h"

namespace {

// Packs four characters with the first in the highest byte, so "jpeg" gives 0x6A706567. The array
// type admits only literals of four characters plus the terminator, and the uint8_t casts keep a
// character above 127 from spreading its sign over the other bytes.
constexpr OSType Code(const char (&c)[5]) {
    return OSType(uint8_t(c[0])) << 24 | OSType(uint8_t(c[1])) << 16 | OSType(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

// Looks the type up in the codec name list. A list that cannot be fetched counts as not installed.
bool Installed(OSType type) {
    CodecNameSpecListPtr list = nullptr;
    if (GetCodecNameList(&list, 0) != noErr)
        return false;
    bool found = false;
    // The loop runs to the end rather than returning on a match, so the list is disposed of on the
    // one path out.
    for (int16_t i = 0; i < list->count; ++i)
        found = found || list->list[i].cType == type;
    DisposeCodecNameList(list);
    return found;
}

// An open instance, closed at the end of the test; scripted answers are reset with it.
class Component {
public:
    // Opening may give null; the instance is not checked here.
    Component() : ci_(OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType)) {}
    ~Component() {
        CloseComponent(ci_);
        QTLayerSetScriptedAnswers(nullptr);
    }
    // A copy would close the same instance a second time.
    Component(const Component &) = delete;
    Component &operator=(const Component &) = delete;
    ComponentInstance get() const { return ci_; }

    // Sets both records. A failed ASSERT returns from this function only, so the calling test is
    // marked as failed but goes on, and after a failed first call the temporal settings stay
    // unset.
    void Set(SCSpatialSettings spatial, SCTemporalSettings temporal) {
        ASSERT_EQ(SCSetInfo(ci_, scSpatialSettingsType, &spatial), noErr);
        ASSERT_EQ(SCSetInfo(ci_, scTemporalSettingsType, &temporal), noErr);
    }
    // Reads the record back on each call, so tests see the component's present state. It uses
    // EXPECT because ASSERT needs a void function; on failure the caller gets the zeroed record.
    SCSpatialSettings Spatial() const {
        SCSpatialSettings spatial{};
        EXPECT_EQ(SCGetInfo(ci_, scSpatialSettingsType, &spatial), noErr);
        return spatial;
    }
    SCTemporalSettings Temporal() const {
        SCTemporalSettings temporal{};
        EXPECT_EQ(SCGetInfo(ci_, scTemporalSettingsType, &temporal), noErr);
        return temporal;
    }

private:
    ComponentInstance ci_;
};

TEST(StandardCompression, SettingsRoundTripAndForeignInstancesAreRefused) {
    // Counts are compared with this starting value, so instances open elsewhere in the process do
    // not matter.
    const int32_t openBefore = QTLayerOpenComponentCount();
    {
        // The inner block makes the destructor close the instance before the count is checked
        // again.
        Component sc;
        ASSERT_NE(sc.get(), nullptr);
        // The unary plus, here and below, turns a field into a temporary, so EXPECT_EQ does not
        // bind a reference to the field itself. A fresh instance starts with the rpza codec.
        EXPECT_EQ(+sc.Spatial().codecType, Code("rpza"));
        for (int16_t selector :
             {kSCSetTestImagePixMapSelect, kSCRequestSequenceSettingsSelect, kSCGetInfoSelect, kSCSetInfoSelect,
              kSCCompressSequenceBeginSelect, kSCCompressSequenceFrameSelect, kSCCompressSequenceEndSelect})
            EXPECT_EQ(ComponentFunctionImplemented(sc.get(), selector), 1) << selector;

        // The frame rate is 16.16 fixed point: 12 << 16 with 0x8000, one half, is 12.5. No value
        // equals the one beside it, so swapped fields would show.
        sc.Set({Code("jpeg"), nullptr, 40, 300}, {512, 12 << 16 | 0x8000, 6});
        const SCSpatialSettings spatial = sc.Spatial();
        const SCTemporalSettings temporal = sc.Temporal();
        EXPECT_EQ(+spatial.codecType, Code("jpeg"));
        EXPECT_EQ(+spatial.depth, 40);
        EXPECT_EQ(+spatial.spatialQuality, 300u);
        EXPECT_EQ(+temporal.temporalQuality, 512u);
        EXPECT_EQ(+temporal.frameRate, 12 << 16 | 0x8000);
        EXPECT_EQ(+temporal.keyFrameRate, 6);

        int32_t word = 0;
        EXPECT_EQ(SCGetInfo(sc.get(), Code("drat"), &word), scTypeNotFoundErr);
        EXPECT_EQ(SCSetInfo(sc.get(), scSpatialSettingsType, nullptr), paramErr);
        EXPECT_EQ(QTLayerOpenComponentCount(), openBefore + 1);
    }
    EXPECT_EQ(QTLayerOpenComponentCount(), openBefore);

    // A closed instance, an exporter and null are no standard compression instances.
    ComponentInstance closed = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    // The variable keeps its value after the close, which makes it a stale instance for the loop
    // below.
    CloseComponent(closed);
    ComponentInstance exporter = OpenDefaultComponent(GraphicsExporterComponentType, 0);
    SCSpatialSettings spatial{};
    for (ComponentInstance ci : {closed, exporter, static_cast<ComponentInstance>(nullptr)}) {
        // The cast gives the constant the signed type that the calls return.
        EXPECT_EQ(SCGetInfo(ci, scSpatialSettingsType, &spatial), ComponentResult(badComponentInstance));
        EXPECT_EQ(SCRequestSequenceSettings(ci), ComponentResult(badComponentInstance));
    }
    CloseComponent(exporter);
}

TEST(StandardCompression, FixedPointConversions) {
    // The value is scaled by 65536 and rounded to nearest: 29.97 gives 1964113.92 and so 1964114,
    // and 1/131072, half a unit, goes up to 1. Values out of range stop at the 32-bit limits, and
    // NaN becomes 0.
    const struct {
        double value;
        Fixed fixed;
    } cases[] = {{12.5, 819200},    {29.97, 1964114},   {-1.5, -98304},    {1.0 / 131072, 1},
                 {1e10, INT32_MAX}, {-1e10, INT32_MIN}, {std::nan(""), 0}, {0.0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(X2Fix(c.value), c.fixed);
    }
    // A double holds each 32-bit value divided by 65536 exactly, so exact equality is right here.
    EXPECT_EQ(Fix2X(1964113), 1964113 / 65536.0);
    EXPECT_EQ(Fix2X(-98304), -1.5);
}

// Each scripted answer against settings rpza, depth 24, quality 768, 30 fps, key frame every 30,
// temporal quality 0.
TEST(StandardCompression, TheDialogTakesScriptedAnswersAndRefusesWhatDoesNotFit) {
    // Keys that an answer leaves out keep their current value: the RLE row still has depth 24 and
    // 30 key frames. That row also shows a name matched without regard to case or the trailing
    // space, and a rate of 29.96999 * 65536 = 1964113.26 rounded to 1964113. Rows that end in a
    // cancel leave their settings empty, as the loop does not read them.
    const struct {
        const char *answers;  // null: no script, and no terminal under CTest, so cancel
        ComponentResult result;
        SCSpatialSettings spatial;
        SCTemporalSettings temporal;
    } cases[] = {
        {"ok", noErr, {Code("rpza"), nullptr, 24, 768}, {0, 30 << 16, 30}},
        {"compression: codec=jpeg depth=40 quality=600 rate=12.5 keyframes=5 temporal=300",
         noErr,
         {Code("jpeg"), nullptr, 40, 600},
         {300, 819200, 5}},
        {"codec=RLE quality=0 rate=29.96999", noErr, {Code("rle "), nullptr, 24, 0}, {0, 1964113, 30}},
        {"cancel", scUserCancelled, {}, {}},
        {"codec=jpeg cancel", scUserCancelled, {}, {}},
        {"jpeg: ok", scUserCancelled, {}, {}},  // meant for another dialog
        {"", scUserCancelled, {}, {}},          // no response left for this dialog
        {nullptr, scUserCancelled, {}, {}},
        {"codec=zzzz", scUserCancelled, {}, {}},  // no such compressor is installed
        {"codec=mjpb", scUserCancelled, {}, {}},  // decode-only: not in the installed list
        {"quality=1025", scUserCancelled, {}, {}},
        {"quality=-1", scUserCancelled, {}, {}},
        {"rate=0", scUserCancelled, {}, {}},
        {"rate=-5", scUserCancelled, {}, {}},
        {"rate=1e3", scUserCancelled, {}, {}},
        {"rate=nan", scUserCancelled, {}, {}},
        {"depth=7", scUserCancelled, {}, {}},
        {"keyframes=-1", scUserCancelled, {}, {}},
        {"temporal=2000", scUserCancelled, {}, {}},
        {"colour=red", scUserCancelled, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answers ? c.answers : "(none)");
        Component sc;
        // Each row gets a fresh instance and its own script, so no answer or setting carries over
        // from the row before.
        sc.Set({Code("rpza"), nullptr, 24, 768}, {0, 30 << 16, 30});
        QTLayerSetScriptedAnswers(c.answers);
        // A dialog counts once for each request, even when it has no script or its answer is
        // refused.
        const int32_t dialogs = QTLayerDialogCount();
        EXPECT_EQ(SCRequestSequenceSettings(sc.get()), c.result);
        EXPECT_EQ(QTLayerDialogCount(), dialogs + 1);
        const SCSpatialSettings spatial = sc.Spatial();
        const SCTemporalSettings temporal = sc.Temporal();
        // A cancelled dialog leaves the settings as they were.
        const SCSpatialSettings wantSpatial =
            c.result == noErr ? c.spatial : SCSpatialSettings{Code("rpza"), nullptr, 24, 768};
        const SCTemporalSettings wantTemporal = c.result == noErr ? c.temporal : SCTemporalSettings{0, 30 << 16, 30};
        EXPECT_EQ(+spatial.codecType, +wantSpatial.codecType);
        EXPECT_EQ(+spatial.depth, +wantSpatial.depth);
        EXPECT_EQ(+spatial.spatialQuality, +wantSpatial.spatialQuality);
        EXPECT_EQ(+temporal.temporalQuality, +wantTemporal.temporalQuality);
        EXPECT_EQ(+temporal.frameRate, +wantTemporal.frameRate);
        EXPECT_EQ(+temporal.keyFrameRate, +wantTemporal.keyFrameRate);
    }
}

// Settings the program gave that the dialog could not have offered are not accepted as they stand.
TEST(StandardCompression, AcceptingSettingsThatDoNotFitIsAnError) {
    // SCSetInfo stores a zero or negative rate without complaint; it is accepting the dialog with
    // "ok" that returns paramErr. That differs from an unfit value in the answer itself, which
    // counts as a cancel.
    for (Fixed rate : {0, -(30 << 16)}) {
        SCOPED_TRACE(rate);
        Component sc;
        sc.Set({Code("rpza"), nullptr, 24, 768}, {0, rate, 30});
        QTLayerSetScriptedAnswers("ok");
        EXPECT_EQ(SCRequestSequenceSettings(sc.get()), paramErr);
        // The same instance stays usable after the error, and an answer that replaces the bad rate
        // is accepted.
        QTLayerSetScriptedAnswers("rate=25");
        EXPECT_EQ(SCRequestSequenceSettings(sc.get()), noErr);
        EXPECT_EQ(+sc.Temporal().frameRate, 25 << 16);
    }
}

TEST(StandardCompression, ChangingTheCodecInTheDialogDropsTheCompressorOfTheOldType) {
    CodecNameSpecListPtr list = nullptr;
    ASSERT_EQ(GetCodecNameList(&list, 0), noErr);
    CodecComponent rawCompressor = nullptr;
    // Takes the component's identifier out of the list before the list is disposed of.
    for (int16_t i = 0; i < list->count; ++i)
        if (list->list[i].cType == Code("raw "))
            rawCompressor = list->list[i].codec;
    DisposeCodecNameList(list);
    ASSERT_NE(rawCompressor, nullptr);

    Component sc;
    sc.Set({Code("raw "), rawCompressor, 24, 768}, {0, 30 << 16, 30});
    // The semicolon separates the answers of two dialogs. The first changes only the quality, so
    // the chosen compressor stays; the second changes the codec type, and a compressor for "raw "
    // cannot serve jpeg, so the field returns to null.
    QTLayerSetScriptedAnswers("quality=100; codec=jpeg");
    ASSERT_EQ(SCRequestSequenceSettings(sc.get()), noErr);
    EXPECT_EQ(+sc.Spatial().codec, rawCompressor);
    ASSERT_EQ(SCRequestSequenceSettings(sc.get()), noErr);
    EXPECT_EQ(+sc.Spatial().codec, nullptr);
}

// A picture that changes a little each frame: a bar moving over a gradient.
void DrawFrame(GWorldPtr world, int n) {
    PixMapHandle pixels = GetGWorldPixMap(world);
    // The worlds drawn here start at 0,0, so bottom and right are the height and width.
    const Rect bounds = (**pixels).bounds;
    uint8_t *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixels));
    const int32_t rowBytes = GetPixRowBytes(pixels);
    for (int y = 0; y < bounds.bottom; ++y)
        for (int x = 0; x < bounds.right; ++x) {
            // A 24-bit pixel takes three bytes, but rows are stepped by rowBytes because they may
            // be padded.
            uint8_t *p = base + y * rowBytes + x * 3;
            // The bar's centre moves 3 pixels a frame and wraps at the right edge, and the bar
            // covers 5 pixels to each side: in frame 10 the centre is 30 and the bar spans x 25 to
            // 35.
            const bool bar = std::abs(x - (n * 3) % bounds.right) < 6;
            // In the 64 by 48 picture used here the gradient peaks at 63 * 4 = 252 across and 47 *
            // 4 = 188 down, so neither wraps in a byte.
            p[0] = bar ? 250 : uint8_t(x * 4);
            p[1] = bar ? 250 : uint8_t(y * 4);
            p[2] = bar ? 20 : 128;
        }
}

// Outcome of one run: the indices of the key frames, counted from 0, the number of frames that
// came back with data, and the last error.
struct Frames {
    std::vector<int> keys;
    int count = 0;
    OSErr error = noErr;
};

// Runs one sequence over drawn frames with the settings already in the component, and notes which
// frames are marked as sync samples.
Frames Compress(Component &sc, int frames) {
    Frames out;
    GWorldPtr world = nullptr;
    Rect bounds;
    MacSetRect(&bounds, 0, 0, 64, 48);
    if ((out.error = NewGWorld(&world, 24, &bounds, nullptr, nullptr, 0)) != noErr)
        return out;
    PixMapHandle pixels = GetGWorldPixMap(world);
    ImageDescriptionHandle desc = nullptr;
    out.error = OSErr(SCCompressSequenceBegin(sc.get(), pixels, nullptr, &desc));
    if (out.error == noErr && desc != nullptr) {
        for (int n = 0; n < frames; ++n) {
            DrawFrame(world, n);
            Handle data = nullptr;
            int32_t size = 0;
            // Starts at -1, which is neither of the two valid marks, so a call that does not set
            // it fails the check below.
            int16_t notSync = -1;
            out.error = OSErr(SCCompressSequenceFrame(sc.get(), pixels, nullptr, &data, &size, &notSync));
            // The reported size is the length of the data, and the handle may be larger. A break
            // here leaves count below the number asked for, so the caller notices even when the
            // error is noErr.
            if (out.error != noErr || data == nullptr || size <= 0 || size > GetHandleSize(data))
                break;
            ++out.count;
            if (notSync == 0)
                out.keys.push_back(n);
            else
                EXPECT_EQ(notSync, mediaSampleNotSync);
        }
        // Runs after a break as well, so a begun sequence is ended before the world it draws from
        // is disposed of.
        EXPECT_EQ(SCCompressSequenceEnd(sc.get()), noErr);
    }
    DisposeGWorld(world);
    return out;
}

TEST(StandardCompression, KeyFramesFallEveryKeyFrameRateFramesWhereTheCodecHasDifferenceFrames) {
    // Of 11 frames, numbered 0 to 10, the multiples of the key frame rate are expected as keys: a
    // rate of 4 gives 0, 4 and 8, while 5 also reaches 10.
    const struct {
        OSType codec;
        CodecQ temporalQuality;
        int32_t keyFrameRate;
        std::vector<int> keys;
    } cases[] = {
        {Code("mp4v"), 512, 4, {0, 4, 8}},
        {Code("avc1"), 512, 5, {0, 5, 10}},
        {Code("cvid"), 512, 3, {0, 3, 6, 9}},
        {Code("rle "), 512, 6, {0, 6}},
        {Code("smc "), 512, 4, {0, 4, 8}},
        {Code("mp4v"), 512, 0, {0}},                                 // the first frame only
        {Code("mp4v"), 512, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // each frame stands alone
        {Code("mp4v"), 0, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},    // no temporal compression
        {Code("jpeg"), 512, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // no difference frames to make
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char *>(&c.codec), 4) + " k=" + std::to_string(c.keyFrameRate));
        // A codec missing on this machine is passed over without a failure, so the rows actually
        // tested depend on what is installed.
        if (!Installed(c.codec))
            continue;
        Component sc;
        sc.Set({c.codec, nullptr, 0, codecNormalQuality}, {c.temporalQuality, 30 << 16, c.keyFrameRate});
        const Frames frames = Compress(sc, 11);
        EXPECT_EQ(frames.error, noErr);
        EXPECT_EQ(frames.count, 11);
        EXPECT_EQ(frames.keys, c.keys);
    }
}

TEST(StandardCompression, SequencesRefuseWhatCannotBeCompressed) {
    Component sc;
    GWorldPtr world = nullptr;
    Rect bounds;
    MacSetRect(&bounds, 0, 0, 16, 16);
    ASSERT_EQ(NewGWorld(&world, 24, &bounds, nullptr, nullptr, 0), noErr);
    PixMapHandle pixels = GetGWorldPixMap(world);
    Handle data = nullptr;
    int32_t size = 0;
    int16_t notSync = 0;
    // No sequence begun, or the last one ended.
    EXPECT_EQ(SCCompressSequenceFrame(sc.get(), pixels, nullptr, &data, &size, &notSync), paramErr);
    EXPECT_EQ(data, nullptr);

    ImageDescriptionHandle desc = nullptr;
    // Settings with an unknown codec are stored without an error; the refusal comes when the
    // sequence begins, and the description stays null.
    sc.Set({Code("zzzz"), nullptr, 0, codecNormalQuality}, {0, 30 << 16, 30});
    EXPECT_EQ(SCCompressSequenceBegin(sc.get(), pixels, nullptr, &desc), noCodecErr);
    EXPECT_EQ(desc, nullptr);
    sc.Set({Code("jpeg"), nullptr, 0, codecNormalQuality}, {0, 30 << 16, 30});
    // A rectangle of 32 by 32 reaches beyond the 16 by 16 picture.
    Rect outside;
    MacSetRect(&outside, 0, 0, 32, 32);
    EXPECT_EQ(SCCompressSequenceBegin(sc.get(), pixels, &outside, &desc), paramErr);
    EXPECT_EQ(SCCompressSequenceBegin(sc.get(), nullptr, nullptr, &desc), paramErr);
    // The address of a local that is null at this point: a non-null handle with no pixel map
    // behind it.
    EXPECT_EQ(SCSetTestImagePixMap(sc.get(), reinterpret_cast<PixMapHandle>(&data), nullptr, 0), paramErr);

    // The refused attempts above leave the instance able to begin a proper sequence.
    ASSERT_EQ(SCCompressSequenceBegin(sc.get(), pixels, nullptr, &desc), noErr);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(+(**reinterpret_cast<ImageDescription **>(desc)).cType, Code("jpeg"));
    EXPECT_EQ(SCCompressSequenceFrame(sc.get(), pixels, nullptr, &data, &size, &notSync), noErr);
    // The first frame has no earlier one to differ from, so it is a key frame.
    EXPECT_EQ(notSync, 0);
    EXPECT_EQ(SCCompressSequenceEnd(sc.get()), noErr);
    // Once ended, the sequence refuses frames just as it did before one was begun.
    EXPECT_EQ(SCCompressSequenceFrame(sc.get(), pixels, nullptr, &data, &size, &notSync), paramErr);
    DisposeGWorld(world);
}

}  // namespace
