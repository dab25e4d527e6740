#include "atoms/track_header.h"

namespace qtff {

TrackHeader parse_tkhd(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "tkhd");
    TrackHeader h;
    VersionFlags vf = read_version_flags(in);
    h.version = vf.version;
    h.flags = vf.flags;
    if (h.version == 1) {
        h.creation_time = in.u64();
        h.modification_time = in.u64();
        h.track_id = in.u32();
        in.skip(4);
        h.duration = in.u64();
    } else if (h.version == 0) {
        h.creation_time = in.u32();
        h.modification_time = in.u32();
        h.track_id = in.u32();
        in.skip(4);
        h.duration = in.u32();
    } else {
        throw FormatError("tkhd: unknown version " + std::to_string(h.version));
    }
    in.skip(8);
    h.layer = in.s16();
    h.alternate_group = in.s16();
    h.volume = in.s16();
    in.skip(2);
    read_matrix(in, h.matrix);
    h.width = in.u32();
    h.height = in.u32();
    h.trailing = in.rest();
    return h;
}

Bytes write_tkhd(const TrackHeader &h) {
    bool wide = h.version == 1 || h.duration > UINT32_MAX || h.creation_time > UINT32_MAX ||
                h.modification_time > UINT32_MAX;
    Bytes out;
    put_version_flags(out, wide ? 1 : 0, h.flags);
    if (wide) {
        put_u64(out, h.creation_time);
        put_u64(out, h.modification_time);
        put_u32(out, h.track_id);
        put_zeros(out, 4);
        put_u64(out, h.duration);
    } else {
        put_u32(out, uint32_t(h.creation_time));
        put_u32(out, uint32_t(h.modification_time));
        put_u32(out, h.track_id);
        put_zeros(out, 4);
        put_u32(out, uint32_t(h.duration));
    }
    put_zeros(out, 8);
    put_u16(out, uint16_t(h.layer));
    put_u16(out, uint16_t(h.alternate_group));
    put_u16(out, uint16_t(h.volume));
    put_zeros(out, 2);
    put_matrix(out, h.matrix);
    put_u32(out, h.width);
    put_u32(out, h.height);
    put_bytes(out, h.trailing);
    return out;
}

void dump_tkhd(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    TrackHeader h = parse_tkhd(payload, size);
    out += " v" + std::to_string(h.version) + " flags=" + std::to_string(h.flags) + " id=" + std::to_string(h.track_id) +
           " duration=" + std::to_string(h.duration) + " layer=" + std::to_string(h.layer) +
           " group=" + std::to_string(h.alternate_group) + " volume=" + fixed_text(h.volume / 256.0) +
           " matrix=" + matrix_text(h.matrix) + " size=" + fixed_text(h.width / 65536.0) + "x" +
           fixed_text(h.height / 65536.0);
    if (!h.trailing.empty())
        out += " trailing=" + std::to_string(h.trailing.size());
}

} // namespace qtff
