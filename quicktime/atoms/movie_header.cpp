#include "atoms/movie_header.h"

namespace qtatoms {

MovieHeader ParseMvhd(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "mvhd");
    MovieHeader h;
    const HeaderTimes t = ReadHeaderTimes(in, "mvhd", 0);
    h.version = t.version;
    h.flags = t.flags;
    h.creation_time = t.creation_time;
    h.modification_time = t.modification_time;
    h.time_scale = t.field;
    h.duration = t.duration;
    h.rate = in.S32();
    h.volume = in.S16();
    in.Skip(10);
    ReadMatrix(in, h.matrix);
    h.preview_time = in.S32();
    h.preview_duration = in.S32();
    h.poster_time = in.S32();
    h.selection_time = in.S32();
    h.selection_duration = in.S32();
    h.current_time = in.S32();
    h.next_track_id = in.U32();
    h.trailing = in.Rest();
    return h;
}

Bytes WriteMvhd(const MovieHeader &h) {
    Bytes out;
    PutHeaderTimes(out, {h.version, h.flags, h.creation_time, h.modification_time, h.time_scale, h.duration}, 0);
    PutU32(out, uint32_t(h.rate));
    PutU16(out, uint16_t(h.volume));
    PutZeros(out, 10);
    PutMatrix(out, h.matrix);
    for (int32_t value :
         {h.preview_time, h.preview_duration, h.poster_time, h.selection_time, h.selection_duration, h.current_time})
        PutU32(out, uint32_t(value));
    PutU32(out, h.next_track_id);
    PutBytes(out, h.trailing);
    return out;
}

void DumpMvhd(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    MovieHeader h = ParseMvhd(payload, size);
    out += " v" + std::to_string(h.version) + " scale=" + std::to_string(h.time_scale) +
           " duration=" + std::to_string(h.duration) + " rate=" + FixedText(h.rate / 65536.0) +
           " volume=" + FixedText(h.volume / 256.0) + " matrix=" + MatrixText(h.matrix) +
           " preview=" + std::to_string(h.preview_time) + "+" + std::to_string(h.preview_duration) +
           " poster=" + std::to_string(h.poster_time) + " selection=" + std::to_string(h.selection_time) + "+" +
           std::to_string(h.selection_duration) + " current=" + std::to_string(h.current_time) +
           " next_track=" + std::to_string(h.next_track_id);
    if (!h.trailing.empty())
        out += " trailing=" + std::to_string(h.trailing.size());
}

}  // namespace qtatoms
