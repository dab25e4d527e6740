/*
 * Turns an 'stsd' payload into a list of entries and back, and builds new entries from field
 * structs. Reading cuts the payload into entries by their own size fields, then decodes each one
 * according to the media handler. Writing uses the raw bytes alone, so the decoded fields are a
 * view of an entry: changing them does not change the output, and an altered entry has to be built
 * again with a Make function. Those lay out the bytes first and then run the same parser over
 * them, which keeps raw bytes and fields in agreement.
 */
#include "atoms/sample_desc.h"

#include <algorithm>
#include <cstring>

namespace qtatoms {

// Reads the 70 bytes after the 16-byte common part. The order of the reads is the layout, and
// MakeVideoDescription must keep the same order. Anything from byte 86 of the entry on is left in
// the raw bytes.
static VideoFields ReadVideoFields(Reader &in) {
    VideoFields v;
    v.version = in.U16();
    v.revision = in.U16();
    v.vendor = in.U32();
    v.temporalQuality = in.U32();
    v.spatialQuality = in.U32();
    v.width = in.U16();
    v.height = in.U16();
    v.horizontalResolution = in.U32();
    v.verticalResolution = in.U32();
    v.dataSize = in.U32();
    v.frameCount = in.U16();
    const uint8_t *name = in.Take(32);
    // The name is a fixed 32-byte field: a length byte, then room for 31 characters. The clamp
    // keeps the copy inside that field, so a length byte of 200 yields 31 characters.
    v.compressorName.assign(reinterpret_cast<const char *>(name + 1), std::min<size_t>(name[0], 31));
    v.depth = in.U16();
    v.colorTableId = in.S16();
    return v;
}

// The first 20 bytes are shared by the versions; version 1 adds 16 and version 2 adds 36, so the
// fixed part of an entry ends at byte 36, 52 or 72. With another version number the extra fields
// keep their defaults.
static SoundFields ReadSoundFields(Reader &in) {
    SoundFields s;
    s.version = in.U16();
    s.revision = in.U16();
    s.vendor = in.U32();
    s.channels = in.U16();
    s.sampleSize = in.U16();
    s.compressionId = in.S16();
    s.packetSize = in.U16();
    s.sampleRate = in.U32();
    if (s.version == 1) {
        s.samplesPerPacket = in.U32();
        s.bytesPerPacket = in.U32();
        s.bytesPerFrame = in.U32();
        s.bytesPerSample = in.U32();
    } else if (s.version == 2) {
        s.v2StructSize = in.U32();
        uint64_t bits = in.U64();
        // The rate is stored as the bit pattern of a double, so it is copied, not converted:
        // 0x40E7700000000000 becomes 48000.0.
        std::memcpy(&s.v2SampleRate, &bits, sizeof bits);
        s.v2Channels = in.U32();
        in.Skip(4);  // always 0x7F000000
        s.v2BitsPerChannel = in.U32();
        s.v2FormatFlags = in.U32();
        s.v2BytesPerPacket = in.U32();
        s.v2FramesPerPacket = in.U32();
    }
    return s;
}

// Decodes one complete entry that starts at its size field. A handler other than 'vide' or 'soun'
// leaves both optionals empty, and such an entry still carries its format, reference index and raw
// bytes.
SampleDescription ParseSampleDescription(Bytes raw, uint32_t handler) {
    Reader in(raw.data(), raw.size(), "sample description");
    SampleDescription entry;
    // The size is skipped because the caller has already used it to cut the entry out.
    in.Skip(4);
    entry.dataFormat = in.U32();
    in.Skip(6);
    entry.dataRefIndex = in.U16();
    if (handler == FourCC("vide"))
        entry.video = ReadVideoFields(in);
    else if (handler == FourCC("soun"))
        entry.sound = ReadSoundFields(in);
    // Moved only now, because the reader works on these bytes until the media fields have been
    // read.
    entry.raw = std::move(raw);
    return entry;
}

SampleDescriptions ParseStsd(const uint8_t *payload, size_t size, uint32_t handler) {
    Reader in(payload, size, "stsd");
    SampleDescriptions descriptions;
    descriptions.flags = ReadVersionFlags(in).flags;
    // Sixteen bytes is the smallest entry accepted below, so the count is checked at that size per
    // entry.
    uint32_t count = in.Count(16);
    for (uint32_t i = 0; i < count; ++i) {
        // A second reader looks at the size without advancing the first, so that the later Read
        // returns the entry with its size field still in front.
        Reader peek(payload + in.Position(), in.Remaining(), "stsd entry");
        uint32_t entrySize = peek.U32();
        // The lower bound covers size, format, six reserved bytes and reference index (4 + 4 + 6 +
        // 2). It also guarantees that each pass moves forward, since a size of 0 would otherwise
        // stay on the same entry.
        if (entrySize < 16 || entrySize > in.Remaining())
            throw FormatError("stsd: entry size " + std::to_string(entrySize) + " does not fit");
        descriptions.entries.push_back(ParseSampleDescription(in.Read(entrySize), handler));
    }
    // Bytes beyond the counted entries are kept so that WriteStsd can put them back.
    descriptions.trailing = in.Rest();
    return descriptions;
}

// Joins the raw entries unchanged and takes the count from the vector, so adding or removing an
// entry needs no other update.
Bytes WriteStsd(const SampleDescriptions &descriptions) {
    Bytes out;
    PutVersionFlags(out, 0, descriptions.flags);
    PutU32(out, uint32_t(descriptions.entries.size()));
    for (const SampleDescription &entry : descriptions.entries)
        PutBytes(out, entry.raw);
    PutBytes(out, descriptions.trailing);
    return out;
}

// Writes the 16 bytes that every entry begins with. The buffer must be empty, because
// PatchEntrySize later stores the size at its very start.
static void PutEntryStart(Bytes &out, uint32_t format, uint16_t dataRefIndex) {
    PutU32(out, 0);  // size, patched once the entry is complete
    PutU32(out, format);
    PutZeros(out, 6);
    PutU16(out, dataRefIndex);
}

// Call this after the extensions have been appended: the whole buffer is taken as one entry. A
// video entry without extensions gets 86.
static void PatchEntrySize(Bytes &out) { qtcore::StoreU32(out.data(), uint32_t(out.size())); }

// Mirrors ReadVideoFields and then parses the result, so the returned fields are what a reader of
// the file would see, for instance a compressor name already cut to 31 bytes.
SampleDescription MakeVideoDescription(uint32_t format, uint16_t dataRefIndex, const VideoFields &v,
                                       const Bytes &extensions) {
    Bytes out;
    PutEntryStart(out, format, dataRefIndex);
    PutU16(out, v.version);
    PutU16(out, v.revision);
    PutU32(out, v.vendor);
    PutU32(out, v.temporalQuality);
    PutU32(out, v.spatialQuality);
    PutU16(out, v.width);
    PutU16(out, v.height);
    PutU32(out, v.horizontalResolution);
    PutU32(out, v.verticalResolution);
    PutU32(out, v.dataSize);
    PutU16(out, v.frameCount);
    size_t nameLength = std::min<size_t>(v.compressorName.size(), 31);
    PutU8(out, uint8_t(nameLength));
    out.insert(out.end(), v.compressorName.begin(), v.compressorName.begin() + long(nameLength));
    // Padding fills the name field to 32 bytes whatever the length, which keeps depth at its fixed
    // position: a 5-character name is followed by 26 zeros.
    PutZeros(out, 31 - nameLength);
    PutU16(out, v.depth);
    // The cast keeps the bits, so -1 is stored as 0xFFFF and reads back as -1.
    PutU16(out, uint16_t(v.colorTableId));
    PutBytes(out, extensions);
    PatchEntrySize(out);
    return ParseSampleDescription(std::move(out), FourCC("vide"));
}

// The version selects which extra fields are written, exactly as in ReadSoundFields. Fields of a
// version that is not selected are dropped, and the returned entry shows their defaults instead.
SampleDescription MakeSoundDescription(uint32_t format, uint16_t dataRefIndex, const SoundFields &s,
                                       const Bytes &extensions) {
    Bytes out;
    PutEntryStart(out, format, dataRefIndex);
    PutU16(out, s.version);
    PutU16(out, s.revision);
    PutU32(out, s.vendor);
    PutU16(out, s.channels);
    PutU16(out, s.sampleSize);
    PutU16(out, uint16_t(s.compressionId));
    PutU16(out, s.packetSize);
    PutU32(out, s.sampleRate);
    if (s.version == 1) {
        for (uint32_t value : {s.samplesPerPacket, s.bytesPerPacket, s.bytesPerFrame, s.bytesPerSample})
            PutU32(out, value);
    } else if (s.version == 2) {
        PutU32(out, s.v2StructSize);
        uint64_t bits;
        std::memcpy(&bits, &s.v2SampleRate, sizeof bits);
        PutU64(out, bits);
        PutU32(out, s.v2Channels);
        PutU32(out, 0x7F000000);
        for (uint32_t value : {s.v2BitsPerChannel, s.v2FormatFlags, s.v2BytesPerPacket, s.v2FramesPerPacket})
            PutU32(out, value);
    }
    PutBytes(out, extensions);
    PatchEntrySize(out);
    return ParseSampleDescription(std::move(out), FourCC("soun"));
}

// Parses with the handler held in the context, so that has to be set before the dump reaches this
// atom; otherwise the media fields are not shown.
void DumpStsd(const uint8_t *payload, size_t size, DumpContext &context, std::string &out) {
    SampleDescriptions descriptions = ParseStsd(payload, size, context.handler);
    out += " entries=" + std::to_string(descriptions.entries.size());
    for (const SampleDescription &entry : descriptions.entries) {
        out += " ['" + FourCCText(entry.dataFormat) + "' ref=" + std::to_string(entry.dataRefIndex) +
               " bytes=" + std::to_string(entry.raw.size());
        if (entry.video) {
            const VideoFields &v = *entry.video;
            out += " v" + std::to_string(v.version) + " " + std::to_string(v.width) + "x" + std::to_string(v.height) +
                   " depth=" + std::to_string(v.depth) + " ctab=" + std::to_string(v.colorTableId) +
                   " compressor=" + Quoted(v.compressorName);
        }
        if (entry.sound) {
            const SoundFields &s = *entry.sound;
            // Dividing by 65536 turns 16.16 into a plain rate: 0xAC440000 prints as 44100.
            out += " v" + std::to_string(s.version) + " channels=" + std::to_string(s.channels) +
                   " bits=" + std::to_string(s.sampleSize) + " compression=" + std::to_string(s.compressionId) +
                   " rate=" + FixedText(s.sampleRate / 65536.0);
            if (s.version == 1)
                out += " per_packet=" + std::to_string(s.samplesPerPacket) + "," + std::to_string(s.bytesPerPacket) +
                       "," + std::to_string(s.bytesPerFrame) + "," + std::to_string(s.bytesPerSample);
            if (s.version == 2)
                out += " v2_rate=" + FixedText(s.v2SampleRate) + " v2_channels=" + std::to_string(s.v2Channels) +
                       " v2_bits=" + std::to_string(s.v2BitsPerChannel) +
                       " v2_flags=" + std::to_string(s.v2FormatFlags);
        }
        out += "]";
    }
    if (!descriptions.trailing.empty())
        out += " trailing=" + std::to_string(descriptions.trailing.size());
}

}  // namespace qtatoms
