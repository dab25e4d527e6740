// QTEffect, QTEffectSequence and the two factories through the real host, as a host program uses
// them; the effect records are looked into for the descriptions the factories build.
#include <gtest/gtest.h>

#include "effect_host.h"
#include "fourcc.h"
#include "qt/atomcontainer.h"
#include "qt/quickdraw.h"

using namespace effect_host;

namespace {

using qztest::Code;

// Builds effects and sequences inside a host and checks both the pictures they give and the
// records behind them. A factory makes an effect with a type and an atom container describing it;
// a sequence takes that effect, two pictures and a frame count, and renders when its image is read
// after the frame was set. Pictures, sequences and worlds hold on to one another, so several tests
// compare the host's object count before and after. AtomValue reads a four-byte atom as a
// big-endian number and gives 0 if it is missing or cannot be copied.
uint32_t AtomValue(QTAtomContainer container, uint32_t type, QTAtomID id) {
    uint8_t bytes[4] = {};
    const QTAtom atom = QTFindChildByID(container, kParentAtomIsContainer, type, id, nullptr);
    if (atom == 0 || QTCopyAtomDataToPtr(container, atom, false, 4, bytes, nullptr) != noErr)
        return 0;
    return uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

// Channel values a 16-bit snapshot keeps exactly (5 bits widened back to 8).
const std::vector<uint8_t> kFirst = {255, 66, 0}, kSecond = {0, 132, 198};

TEST(EffectFactories, SMPTEIdsChooseTheWipeFamilyAndGoInUnchanged) {
    EffectHost host;
    // The ids lie on both sides of each limit: up to 100 is 'smpt', 101 to 200 'smp2', 201 to 300
    // 'smp3', and from 301 on 'smp4'.
    const struct {
        int32_t id;
        uint32_t type;
    } cases[] = {{1, Code("smpt")},   {100, Code("smpt")}, {101, Code("smp2")},
                 {150, Code("smp2")}, {200, Code("smp2")}, {201, Code("smp3")},
                 {300, Code("smp3")}, {301, Code("smp4")}, {1000, Code("smp4")}};
    for (const auto &c : cases) {
        Ref effect = host.SMPTE(c.id);
        ASSERT_TRUE(effect) << c.id;
        const qzeffects::QTEffectRecord *record = host.EffectRecord(effect);
        EXPECT_EQ(record->effectType, c.type) << c.id;
        QTAtomContainer d = record->effectDescription;
        // Type 0 counts children of every type: 'what', two 'src ' atoms and 'wpID'. An extra atom
        // would fail here even if the values below were right.
        EXPECT_EQ(QTCountChildrenOfType(d, 0, 0), 4) << c.id;
        EXPECT_EQ(AtomValue(d, Code("what"), 1), c.type);
        EXPECT_EQ(AtomValue(d, Code("src "), 1), Code("srcA"));
        EXPECT_EQ(AtomValue(d, Code("src "), 2), Code("srcB"));
        EXPECT_EQ(AtomValue(d, Code("wpID"), 1), uint32_t(c.id));
        // In the documented order: 'what', the sources, then the wipe number.
        EXPECT_EQ(QTFindChildByIndex(d, 0, Code("wpID"), 1, nullptr) > QTFindChildByID(d, 0, Code("src "), 2, nullptr),
                  true);
    }
    // An id below 1 still gives an effect object, but one with neither type nor description.
    // Callers cannot detect it by testing for nil.
    for (int32_t id : {0, -1, -300}) {
        Ref effect = host.SMPTE(id);
        ASSERT_TRUE(effect) << id;
        EXPECT_EQ(host.EffectRecord(effect)->effectType, 0u) << id;
        EXPECT_EQ(host.EffectRecord(effect)->effectDescription, nullptr) << id;
    }

    Ref fade = host.CrossFade();
    ASSERT_TRUE(fade);
    QTAtomContainer d = host.EffectRecord(fade)->effectDescription;
    EXPECT_EQ(host.EffectRecord(fade)->effectType, Code("dslv"));
    // One atom fewer than a wipe has, since a cross fade carries no wipe number.
    EXPECT_EQ(QTCountChildrenOfType(d, 0, 0), 3);
    EXPECT_EQ(AtomValue(d, Code("what"), 1), Code("dslv"));
    EXPECT_EQ(QTCountChildrenOfType(d, 0, Code("wpID")), 0);
}

TEST(EffectFactories, GiveNilWithoutQuickTime3OrAnInstance) {
    {
        // The first value is the QuickTime version the host reports, here 2.5, which is below the
        // 3 that the factories ask for.
        EffectHost old({0x02500000, nullptr, {}});
        EXPECT_FALSE(old.SMPTE(1));
        EXPECT_FALSE(old.CrossFade());
    }
    // Here the host will not make a QTEffect, and the factories must pass that on as nil.
    EffectHost refusing({0, "QTEffect", {}});
    EXPECT_FALSE(refusing.SMPTE(1));
    EXPECT_FALSE(refusing.CrossFade());
}

TEST(EffectSequence, CrossFadeOfTenFrames) {
    EffectHost host;
    Ref first = host.Picture(Solid(6, 4, kFirst)), second = host.Picture(Solid(6, 4, kSecond));
    Ref sequence = host.Sequence(host.CrossFade(), first, second, 10);
    // Ten frames means eleven positions: 0 shows the first picture alone and 10 the second alone.
    for (int32_t frame = 0; frame <= 10; ++frame) {
        const Pixels shown = host.FrameImage(sequence, frame);
        ASSERT_EQ(shown.width, 6);
        ASSERT_EQ(shown.height, 4);
        for (size_t i = 0; i < shown.rgb.size(); ++i) {
            // A linear mix of the two colours: at frame 5 red is 255 + (0 - 255) * 5 / 10 = 127.5.
            // The tolerance of 1 allows for rounding to whole bytes.
            const double expected = kFirst[i % 3] + (kSecond[i % 3] - kFirst[i % 3]) * frame / 10.0;
            ASSERT_NEAR(shown.rgb[i], expected, 1.0) << "frame " << frame;
        }
    }
    // The two ends must match exactly, which works only because both colours survive the 16-bit
    // snapshot unchanged.
    EXPECT_EQ(host.FrameImage(sequence, 0).rgb, Solid(6, 4, kFirst).rgb);
    EXPECT_EQ(host.FrameImage(sequence, 10).rgb, Solid(6, 4, kSecond).rgb);
}

TEST(EffectSequence, WipesShowTheirShapeFromFirstToLastFrame) {
    EffectHost host;
    Ref first = host.Picture(Solid(20, 10, kFirst)), second = host.Picture(Solid(20, 10, kSecond));
    struct {
        int32_t id;
        int32_t x, y;  // covered half way, while the mirror point is not
        int32_t otherX, otherY;
    } cases[] = {{1, 2, 5, 17, 5}, {2, 10, 1, 10, 8}, {101, 10, 5, 0, 0}, {201, 15, 2, 4, 2}, {301, 2, 5, 17, 5}};
    for (const auto &c : cases) {
        Ref sequence = host.Sequence(host.SMPTE(c.id), first, second, 10);
        EXPECT_EQ(host.FrameImage(sequence, 0).rgb, Solid(20, 10, kFirst).rgb) << c.id;
        // Frame 4 of 10 is 40 percent of the way. For wipe 1 that is about 8 of 20 columns, so x =
        // 2 is well inside and x = 17 well outside, and a small shift of the edge does not disturb
        // the check.
        const Pixels half = host.FrameImage(sequence, 4);
        EXPECT_EQ(half.At(c.x, c.y), kSecond) << c.id;
        EXPECT_EQ(half.At(c.otherX, c.otherY), kFirst) << c.id;
        EXPECT_EQ(host.FrameImage(sequence, 10).rgb, Solid(20, 10, kSecond).rgb) << c.id;
    }
}

TEST(EffectSequence, RendersOnlyWhenFrameChanges) {
    EffectHost host;
    Ref first = host.Picture(Solid(4, 4, kFirst)), second = host.Picture(Solid(4, 4, kSecond));
    Ref sequence = host.Sequence(host.CrossFade(), first, second, 4);
    Ref a = host.Image(sequence), b = host.Image(sequence);
    ASSERT_TRUE(a);
    // Two reads of the same frame give the same object, not just equal pixels.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(host.SequenceRecord(sequence)->renderedFrame, 0);
    // Setting the frame that is already shown must not discard the picture.
    host.SetFrame(sequence, 0);
    Ref c = host.Image(sequence);
    EXPECT_EQ(c.get(), a.get());
    host.SetFrame(sequence, 2);
    Ref d = host.Image(sequence);
    // A new frame gets a new picture object, so a caller still holding the old one does not see it
    // change.
    EXPECT_NE(d.get(), a.get());
    EXPECT_EQ(host.Read(a).rgb, Solid(4, 4, kFirst).rgb);  // still the frame it was made for
    EXPECT_EQ(host.SequenceRecord(sequence)->renderedFrame, 2);
}

TEST(EffectSequence, SecondPictureIsScaledToTheFirst) {
    EffectHost host;
    const std::vector<uint8_t> palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // The second row is the first moved by one colour, so a mix-up of rows or columns changes the
    // result.
    Pixels small{4, 2, {}};
    for (int32_t i = 0; i < 8; ++i)
        small.rgb.insert(small.rgb.end(), palette[(i % 4 + i / 4) % 4].begin(), palette[(i % 4 + i / 4) % 4].end());
    Ref first = host.Picture(Solid(8, 4, kFirst)), second = host.Picture(small);
    // With a frame count of 1, frame 1 is already the end and shows the scaled second picture
    // without any of the first.
    Ref sequence = host.Sequence(host.CrossFade(), first, second, 1);
    const Pixels shown = host.FrameImage(sequence, 1);
    ASSERT_EQ(shown.width, 8);
    ASSERT_EQ(shown.height, 4);
    // Each small pixel covers a 2x2 block: (5,3) comes from (2,1), where the palette index is (2 +
    // 1) % 4 = 3, white.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(shown.At(x, y), small.At(x / 2, y / 2)) << x << "," << y;
}

TEST(EffectSequence, GraphicsWorldPicturesAreUsedThroughTheirOwnPixels) {
    EffectHost host;
    // Colours a 16-bit snapshot could not keep: they arrive exactly only through the world itself.
    const std::vector<uint8_t> odd = {7, 201, 99}, other = {250, 3, 77};
    // Turns the snapshot into a picture of kind 4, which the check below confirms before anything
    // relies on it.
    Ref first = host.AsKind(host.Picture(Solid(6, 4, odd)), 4);
    Ref second = host.AsKind(host.Picture(Solid(3, 2, other)), 4);
    ASSERT_EQ(qzh_picture_kind(first.get()), 4);
    Ref sequence = host.Sequence(host.CrossFade(), first, second, 2);
    const int32_t firstCount = qzh_reference_count(first.get());
    EXPECT_EQ(firstCount, 2);  // the sequence's lock
    // From here on only the sequence keeps the two pictures alive, and the frames below still have
    // to read their pixels.
    first.reset();
    second.reset();
    EXPECT_EQ(host.FrameImage(sequence, 0).rgb, Solid(6, 4, odd).rgb);
    const Pixels end = host.FrameImage(sequence, 2);
    EXPECT_EQ(end.width, 6);
    EXPECT_EQ(end.rgb, Solid(6, 4, other).rgb);
}

TEST(EffectSequence, StaysUnsetWithoutAnEffectOrPictures) {
    EffectHost host;
    // Taken before the first picture is made, so the final count covers everything this test
    // creates.
    const int32_t baseline = host.ObjectCount();
    Ref first = host.Picture(Solid(4, 4, kFirst));
    Ref direct = host.New("QTEffect");
    ASSERT_TRUE(direct);
    Ref empty = host.SMPTE(0);
    Ref blank = host.New("Picture");  // a picture with no pixels at all
    // Each entry lacks one thing: an effect with a type (made directly, or with id 0), the second
    // picture, the effect itself, or pixels in the first picture.
    Ref sequences[] = {host.Sequence(direct, first, first, 10), host.Sequence(empty, first, first, 10),
                       host.Sequence(host.CrossFade(), first, Ref(), 10), host.Sequence(Ref(), first, first, 10),
                       host.Sequence(host.CrossFade(), blank, first, 10)};
    for (Ref &sequence : sequences) {
        ASSERT_TRUE(sequence);
        // Neither the starting frame nor a changed one may start rendering in an unset sequence.
        for (int32_t frame : {0, 5}) {
            host.SetFrame(sequence, frame);
            EXPECT_FALSE(host.Image(sequence));
        }
        const qzeffects::QTEffectSequenceRecord *record = host.SequenceRecord(sequence);
        // The constructor gave up before keeping anything: no worlds and no sequence number are
        // left in the record.
        EXPECT_EQ(record->outputWorld, nullptr);
        EXPECT_EQ(record->sequence, 0);
        EXPECT_EQ(record->sourceWorld1, nullptr);
    }
    for (Ref &sequence : sequences)
        sequence.reset();
    first.reset(), direct.reset(), empty.reset(), blank.reset();
    EXPECT_EQ(host.ObjectCount(), baseline);
}

TEST(EffectSequence, WithoutQuickTime3TheConstructorDoesNothing) {
    EffectHost host({0x02500000, nullptr, {}});
    Ref first = host.Picture(Solid(4, 4, kFirst));
    Ref effect = host.New("QTEffect");
    // An effect with a type, as a newer QuickTime would have made it.
    host.EffectRecord(effect)->effectType = Code("dslv");
    // The effect now looks usable, so the missing image shows that the sequence checks the version
    // itself and does not rely on the factories.
    Ref sequence = host.Sequence(effect, first, first, 10);
    EXPECT_FALSE(host.Image(sequence));
    // Takes the hand-written type back while the effect is alive, so that it is released without
    // one.
    host.EffectRecord(effect)->effectType = 0;
}

TEST(EffectSequence, WithoutPicturesOfWorldsTheOutputWorldStaysTheSequences) {
    // The third value lists host entry points to leave out, here the one that turns a graphics
    // world into a picture.
    EffectHost host({0, nullptr, {"HOSKBuildPictureFromGWorld"}});
    const int32_t baseline = host.ObjectCount();
    {
        Ref first = host.Picture(Solid(4, 4, kFirst)), second = host.Picture(Solid(4, 4, kSecond));
        Ref sequence = host.Sequence(host.CrossFade(), first, second, 4);
        // Setting up succeeded, so the missing image below comes from the picture step alone.
        ASSERT_NE(host.SequenceRecord(sequence)->outputWorld, nullptr);
        EXPECT_FALSE(host.Image(sequence));
        EXPECT_EQ(host.SequenceRecord(sequence)->renderedFrame, -1);  // tried again on the next read
        EXPECT_FALSE(host.Image(sequence));
    }
    EXPECT_EQ(host.ObjectCount(), baseline);
}

TEST(EffectSequence, ASourcePictureKeepsItsPixelsWhileASequenceReadsThem) {
    EffectHost host;
    const std::vector<uint8_t> odd = {7, 201, 99};
    Ref first = host.AsKind(host.Picture(Solid(4, 4, odd)), 4);
    Ref second = host.Picture(Solid(4, 4, kSecond));
    Ref sequence = host.Sequence(host.CrossFade(), first, second, 2);
    // Made anew as a blank picture: refused while the sequence holds its description.
    host.Call(first.get(), "Picture", {Int(8), Int(8), Int(32)});
    // Still 4 wide instead of 8, so the constructor call changed nothing.
    EXPECT_EQ(host.Read(first).width, 4);
    EXPECT_EQ(host.FrameImage(sequence, 0).rgb, Solid(4, 4, odd).rgb);
    // Releasing the sequence gives up its hold on the picture, and the same call that was refused
    // before now goes through.
    sequence.reset();
    host.Call(first.get(), "Picture", {Int(8), Int(8), Int(32)});
    EXPECT_EQ(host.Read(first).rgb, Solid(8, 8, {255, 255, 255}).rgb);
}

// Pictures returned earlier keep their frame, the output world lives as long as the latest picture
// built from it, and nothing is left once everything is released.
TEST(EffectSequence, PicturesOutliveLaterFramesAndTheSequence) {
    EffectHost host;
    const int32_t baseline = host.ObjectCount();
    // Kept as a bare pointer without ownership. Later it is only passed to GetGWorldPixMap, whose
    // null result shows that the world is gone.
    GWorldPtr output = nullptr;
    {
        Ref first = host.Picture(Solid(5, 3, kFirst)), second = host.Picture(Solid(5, 3, kSecond));
        Ref sequence = host.Sequence(host.CrossFade(), first, second, 4);
        std::vector<Ref> kept;
        for (int32_t frame = 0; frame <= 4; ++frame) {
            host.SetFrame(sequence, frame);
            kept.push_back(host.Image(sequence));
        }
        output = host.SequenceRecord(sequence)->outputWorld;
        ASSERT_NE(GetGWorldPixMap(output), nullptr);
        // A chained sequence takes a picture of the first as its own graphics-world source.
        Ref chained = host.Sequence(host.SMPTE(1), kept[2], second, 2);
        // Goes before the kept pictures are read, so their pixels cannot depend on the sequence.
        sequence.reset();
        for (int32_t frame = 0; frame <= 4; ++frame) {
            const Pixels shown = host.Read(kept[size_t(frame)]);
            ASSERT_EQ(shown.width, 5);
            // Each kept picture must show its own frame: at frame 1 red is 255 - 255 / 4 = 191.25,
            // and at frame 4 it is 0.
            EXPECT_NEAR(shown.rgb[0], kFirst[0] + (kSecond[0] - kFirst[0]) * frame / 4.0, 1.0) << frame;
        }
        EXPECT_NE(GetGWorldPixMap(output), nullptr);  // its latest picture is still around
        const Pixels start = host.FrameImage(chained, 0);
        // The chained sequence starts from kept[2], the half-way picture of the first sequence, so
        // its frame 0 must equal that picture.
        EXPECT_EQ(start.rgb, host.Read(kept[2]).rgb);
        // Drops the last picture built from the output world. The chained sequence still holds
        // kept[2], but that is an earlier picture and does not keep the world.
        kept.clear();
        EXPECT_EQ(GetGWorldPixMap(output), nullptr);  // went with its latest picture
        EXPECT_EQ(host.FrameImage(chained, 2).rgb, Solid(5, 3, kSecond).rgb);
        // Built again, the sequence lets go of what it held and starts over.
        host.Call(chained.get(), "QTEffectSequence",
                  {Obj(host.CrossFade().get()), Obj(first.get()), Obj(second.get()), Int(2)});
        // -1 means that nothing is rendered yet, so the next read cannot return a picture from
        // before the rebuild.
        EXPECT_EQ(host.SequenceRecord(chained)->renderedFrame, -1);
        const Pixels rebuilt = host.FrameImage(chained, 1);
        // Frame 1 of 2 is the middle of the cross fade, which for green is (66 + 132) / 2 = 99.
        EXPECT_NEAR(rebuilt.rgb[1], (kFirst[1] + kSecond[1]) / 2.0, 1.0);
    }
    // Checked after the block has ended, because the sources and the chained sequence are released
    // only there.
    EXPECT_EQ(host.ObjectCount(), baseline);
}

}  // namespace
