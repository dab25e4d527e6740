// Atom containers from outside: the container calls on any bytes, and the same bytes as the effect
// description of a small effect sequence.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "qt/atomcontainer.h"
#include "qt/effects.h"
#include "qt/quicktime.h"

namespace {

// An effect sequence with an 8 by 6 destination and one source, ready to be given frames. The fuzz
// entry keeps its two in static objects, so the set-up runs once and the sequences carry over from
// input to input.
struct Effect {
    GWorldPtr output = nullptr, source = nullptr;
    ImageSequence sequence = 0;

    explicit Effect(OSType type) {
        Rect bounds;
        MacSetRect(&bounds, 0, 0, 8, 6);
        QTNewGWorld(&output, k24BGRPixelFormat, &bounds, nullptr, nullptr, 0);
        QTNewGWorld(&source, 16, &bounds, nullptr, nullptr, 0);
        Handle desc = NewHandleClear(sizeof(ImageDescription));
        ImageDescription fields{};
        // The description is just the fixed record, with no extensions after it.
        fields.idSize = sizeof fields;
        fields.cType = type;
        fields.width = 8;
        fields.height = 6;
        std::memcpy(*desc, &fields, sizeof fields);
        DecompressSequenceBeginS(&sequence, desc, nullptr, 0, output, nullptr, nullptr, nullptr, 0, nullptr, 0, 0,
                                 nullptr);
        DisposeHandle(desc);
        ImageDescriptionHandle pixels = nullptr;
        MakeImageDescriptionForPixMap(GetGWorldPixMap(source), &pixels);
        ImageSequenceDataSource id = 0;
        CDSequenceNewDataSource(sequence, &id, kEffectSourceA, 1, pixels, nullptr, nullptr);
        // The size is counted in rows of GetPixRowBytes because a row may be padded beyond its 8
        // pixels of 2 bytes.
        CDSequenceSetSourceData(id, GetPixBaseAddr(GetGWorldPixMap(source)),
                                6 * GetPixRowBytes(GetGWorldPixMap(source)));
        DisposeHandle(pixels);
    }
};

// Reads big-endian, with bytes beyond the end taken as 0, so any position works even on empty
// input: {1, 2, 3} read at 1 gives 0x02030000.
uint32_t U32(const uint8_t *data, size_t size, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | (at + i < size ? data[at + i] : 0);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Effect wipe(kSMPTEWipe3EffectType), fade(kCrossFadeEffectType);
    Handle h = nullptr;
    // The calls work on a copy, since the insertions below change the container while `data` must
    // stay as it came.
    if (PtrToHand(data, &h, static_cast<Size>(size)) != noErr)
        return 0;

    // Walk what the container holds, with types and indices taken from the input itself.
    const QTAtomType type = U32(data, size, size / 2);
    // The parents are the root, the place of its first child (a 10-byte header and the root's 20
    // bytes come before it), and a position from the input's size that need not start an atom.
    for (QTAtom parent : {QTAtom(kParentAtomIsContainer), QTAtom(30), QTAtom(size / 3)}) {
        const int16_t count = QTCountChildrenOfType(h, parent, 0);
        // The cap bounds the work per input and also keeps `index` from being stepped past the
        // int16_t maximum when the count is 32767.
        for (int16_t index = 1; index <= count && index <= 8; ++index) {
            QTAtomID id = 0;
            // The count covers all types but the search only one, so `child` can be 0, and the
            // calls below then get the root.
            const QTAtom child = QTFindChildByIndex(h, parent, type, index, &id);
            QTFindChildByID(h, parent, type, id, nullptr);
            int32_t dataSize = 0;
            Ptr atomData = nullptr;
            // Reading the last byte through a volatile pointer cannot be optimised away, so a size
            // that reaches past the handle becomes a real access that a sanitizer can catch.
            if (QTGetAtomDataPtr(h, child, &dataSize, &atomData) == noErr && dataSize > 0)
                (void)*(volatile char *)(atomData + dataSize - 1);
            uint8_t buffer[8];
            QTCopyAtomDataToPtr(h, child, true, sizeof buffer, buffer, nullptr);
        }
        QTAtomContainer copy = nullptr;
        if (QTCopyAtom(h, parent, &copy) == noErr)
            QTDisposeAtomContainer(copy);
        const uint8_t payload[4] = {uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type)};
        // Setting the low bit keeps the type from being 0, which insertion refuses. ID 0 asks for
        // a free one. Parents later in the loop see the container with this atom added.
        QTInsertChild(h, parent, type | 1, 0, 1, sizeof payload, payload, nullptr);
    }

    // The original bytes as an effect description.
    ICMFrameTimeRecord time{};
    // The remainder runs from 0 to 10 against a duration of 10, so both ends of the effect are
    // reached.
    time.value.lo = U32(data, size, 0) % 11;
    time.scale = time.duration = 10;
    time.recordSize = sizeof time;
    for (ImageSequence sequence : {wipe.sequence, fade.sequence})
        DecompressSequenceFrameWhen(sequence, reinterpret_cast<Ptr>(const_cast<uint8_t *>(data)),
                                    static_cast<int32_t>(size), 0, nullptr, nullptr, &time);
    DisposeHandle(h);
    return 0;
}
