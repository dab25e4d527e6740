#include "atoms/sample_desc.h"

#include <algorithm>
#include <cstring>

namespace qtatoms {

static VideoFields ReadVideoFields(Reader &in) {
    VideoFields v;
    v.version = in.U16();
    v.revision = in.U16();
    v.vendor = in.U32();
    v.temporal_quality = in.U32();
    v.spatial_quality = in.U32();
    v.width = in.U16();
    v.height = in.U16();
    v.horizontal_resolution = in.U32();
    v.vertical_resolution = in.U32();
    v.data_size = in.U32();
    v.frame_count = in.U16();
    const uint8_t *name = in.Take(32);
    v.compressor_name.assign(reinterpret_cast<const char *>(name + 1), std::min<size_t>(name[0], 31));
    v.depth = in.U16();
    v.color_table_id = in.S16();
    return v;
}

static SoundFields ReadSoundFields(Reader &in) {
    SoundFields s;
    s.version = in.U16();
    s.revision = in.U16();
    s.vendor = in.U32();
    s.channels = in.U16();
    s.sample_size = in.U16();
    s.compression_id = in.S16();
    s.packet_size = in.U16();
    s.sample_rate = in.U32();
    if (s.version == 1) {
        s.samples_per_packet = in.U32();
        s.bytes_per_packet = in.U32();
        s.bytes_per_frame = in.U32();
        s.bytes_per_sample = in.U32();
    } else if (s.version == 2) {
        s.v2_struct_size = in.U32();
        uint64_t bits = in.U64();
        std::memcpy(&s.v2_sample_rate, &bits, sizeof bits);
        s.v2_channels = in.U32();
        in.Skip(4);  // always 0x7F000000
        s.v2_bits_per_channel = in.U32();
        s.v2_format_flags = in.U32();
        s.v2_bytes_per_packet = in.U32();
        s.v2_frames_per_packet = in.U32();
    }
    return s;
}

SampleDescription ParseSampleDescription(Bytes raw, uint32_t handler) {
    Reader in(raw.data(), raw.size(), "sample description");
    SampleDescription entry;
    in.Skip(4);
    entry.data_format = in.U32();
    in.Skip(6);
    entry.data_ref_index = in.U16();
    if (handler == FourCC("vide"))
        entry.video = ReadVideoFields(in);
    else if (handler == FourCC("soun"))
        entry.sound = ReadSoundFields(in);
    entry.raw = std::move(raw);
    return entry;
}

SampleDescriptions ParseStsd(const uint8_t *payload, size_t size, uint32_t handler) {
    Reader in(payload, size, "stsd");
    SampleDescriptions descriptions;
    descriptions.flags = ReadVersionFlags(in).flags;
    uint32_t count = in.Count(16);
    for (uint32_t i = 0; i < count; ++i) {
        Reader peek(payload + in.Position(), in.Remaining(), "stsd entry");
        uint32_t entry_size = peek.U32();
        if (entry_size < 16 || entry_size > in.Remaining())
            throw FormatError("stsd: entry size " + std::to_string(entry_size) + " does not fit");
        descriptions.entries.push_back(ParseSampleDescription(in.Read(entry_size), handler));
    }
    descriptions.trailing = in.Rest();
    return descriptions;
}

Bytes WriteStsd(const SampleDescriptions &descriptions) {
    Bytes out;
    PutVersionFlags(out, 0, descriptions.flags);
    PutU32(out, uint32_t(descriptions.entries.size()));
    for (const SampleDescription &entry : descriptions.entries)
        PutBytes(out, entry.raw);
    PutBytes(out, descriptions.trailing);
    return out;
}

static void PutEntryStart(Bytes &out, uint32_t format, uint16_t data_ref_index) {
    PutU32(out, 0);  // size, patched once the entry is complete
    PutU32(out, format);
    PutZeros(out, 6);
    PutU16(out, data_ref_index);
}

static void PatchEntrySize(Bytes &out) { qtcore::StoreU32(out.data(), uint32_t(out.size())); }

SampleDescription MakeVideoDescription(uint32_t format, uint16_t data_ref_index, const VideoFields &v,
                                       const Bytes &extensions) {
    Bytes out;
    PutEntryStart(out, format, data_ref_index);
    PutU16(out, v.version);
    PutU16(out, v.revision);
    PutU32(out, v.vendor);
    PutU32(out, v.temporal_quality);
    PutU32(out, v.spatial_quality);
    PutU16(out, v.width);
    PutU16(out, v.height);
    PutU32(out, v.horizontal_resolution);
    PutU32(out, v.vertical_resolution);
    PutU32(out, v.data_size);
    PutU16(out, v.frame_count);
    size_t name_length = std::min<size_t>(v.compressor_name.size(), 31);
    PutU8(out, uint8_t(name_length));
    out.insert(out.end(), v.compressor_name.begin(), v.compressor_name.begin() + long(name_length));
    PutZeros(out, 31 - name_length);
    PutU16(out, v.depth);
    PutU16(out, uint16_t(v.color_table_id));
    PutBytes(out, extensions);
    PatchEntrySize(out);
    return ParseSampleDescription(std::move(out), FourCC("vide"));
}

SampleDescription MakeSoundDescription(uint32_t format, uint16_t data_ref_index, const SoundFields &s,
                                       const Bytes &extensions) {
    Bytes out;
    PutEntryStart(out, format, data_ref_index);
    PutU16(out, s.version);
    PutU16(out, s.revision);
    PutU32(out, s.vendor);
    PutU16(out, s.channels);
    PutU16(out, s.sample_size);
    PutU16(out, uint16_t(s.compression_id));
    PutU16(out, s.packet_size);
    PutU32(out, s.sample_rate);
    if (s.version == 1) {
        for (uint32_t value : {s.samples_per_packet, s.bytes_per_packet, s.bytes_per_frame, s.bytes_per_sample})
            PutU32(out, value);
    } else if (s.version == 2) {
        PutU32(out, s.v2_struct_size);
        uint64_t bits;
        std::memcpy(&bits, &s.v2_sample_rate, sizeof bits);
        PutU64(out, bits);
        PutU32(out, s.v2_channels);
        PutU32(out, 0x7F000000);
        for (uint32_t value : {s.v2_bits_per_channel, s.v2_format_flags, s.v2_bytes_per_packet, s.v2_frames_per_packet})
            PutU32(out, value);
    }
    PutBytes(out, extensions);
    PatchEntrySize(out);
    return ParseSampleDescription(std::move(out), FourCC("soun"));
}

void DumpStsd(const uint8_t *payload, size_t size, DumpContext &context, std::string &out) {
    SampleDescriptions descriptions = ParseStsd(payload, size, context.handler);
    out += " entries=" + std::to_string(descriptions.entries.size());
    for (const SampleDescription &entry : descriptions.entries) {
        out += " ['" + FourCCText(entry.data_format) + "' ref=" + std::to_string(entry.data_ref_index) +
               " bytes=" + std::to_string(entry.raw.size());
        if (entry.video) {
            const VideoFields &v = *entry.video;
            out += " v" + std::to_string(v.version) + " " + std::to_string(v.width) + "x" + std::to_string(v.height) +
                   " depth=" + std::to_string(v.depth) + " ctab=" + std::to_string(v.color_table_id) +
                   " compressor=" + Quoted(v.compressor_name);
        }
        if (entry.sound) {
            const SoundFields &s = *entry.sound;
            out += " v" + std::to_string(s.version) + " channels=" + std::to_string(s.channels) +
                   " bits=" + std::to_string(s.sample_size) + " compression=" + std::to_string(s.compression_id) +
                   " rate=" + FixedText(s.sample_rate / 65536.0);
            if (s.version == 1)
                out += " per_packet=" + std::to_string(s.samples_per_packet) + "," +
                       std::to_string(s.bytes_per_packet) + "," + std::to_string(s.bytes_per_frame) + "," +
                       std::to_string(s.bytes_per_sample);
            if (s.version == 2)
                out += " v2_rate=" + FixedText(s.v2_sample_rate) + " v2_channels=" + std::to_string(s.v2_channels) +
                       " v2_bits=" + std::to_string(s.v2_bits_per_channel) +
                       " v2_flags=" + std::to_string(s.v2_format_flags);
        }
        out += "]";
    }
    if (!descriptions.trailing.empty())
        out += " trailing=" + std::to_string(descriptions.trailing.size());
}

}  // namespace qtatoms
