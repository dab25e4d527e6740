/*
 * Converts a track header between payload bytes and its struct, and prints it. The leading times
 * go through helpers that take the version along; the rest is a fixed sequence that reader and
 * writer must keep in step.
 */
#include "atoms/track_header.h"

namespace qtatoms {

TrackHeader ParseTkhd(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "tkhd");
    TrackHeader h;
    const HeaderTimes t = ReadHeaderTimes(in, "tkhd", 4);
    h.version = t.version;
    h.flags = t.flags;
    h.creationTime = t.creationTime;
    h.modificationTime = t.modificationTime;
    // The helper's generic field, stored between the modification time and the duration, is the
    // track ID here.
    h.trackId = t.field;
    h.duration = t.duration;
    // These reserved bytes, like the two after the volume, are not stored; WriteTkhd puts zeros in
    // their place.
    in.Skip(8);
    h.layer = in.S16();
    h.alternateGroup = in.S16();
    h.volume = in.S16();
    in.Skip(2);
    ReadMatrix(in, h.matrix);
    h.width = in.U32();
    h.height = in.U32();
    h.trailing = in.Rest();
    return h;
}

Bytes WriteTkhd(const TrackHeader &h) {
    Bytes out;
    // The braced values are matched by position, so their order must follow the helper's struct.
    PutHeaderTimes(out, {h.version, h.flags, h.creationTime, h.modificationTime, h.trackId, h.duration}, 4);
    PutZeros(out, 8);
    PutU16(out, uint16_t(h.layer));
    PutU16(out, uint16_t(h.alternateGroup));
    PutU16(out, uint16_t(h.volume));
    PutZeros(out, 2);
    PutMatrix(out, h.matrix);
    PutU32(out, h.width);
    PutU32(out, h.height);
    PutBytes(out, h.trailing);
    return out;
}

void DumpTkhd(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    TrackHeader h = ParseTkhd(payload, size);
    // Fixed-point values are scaled for printing: volume 0x100 shows as 1 and width 0x07800000 as
    // 1920.
    out += " v" + std::to_string(h.version) + " flags=" + std::to_string(h.flags) + " id=" + std::to_string(h.trackId) +
           " duration=" + std::to_string(h.duration) + " layer=" + std::to_string(h.layer) +
           " group=" + std::to_string(h.alternateGroup) + " volume=" + FixedText(h.volume / 256.0) +
           " matrix=" + MatrixText(h.matrix) + " size=" + FixedText(h.width / 65536.0) + "x" +
           FixedText(h.height / 65536.0);
    if (!h.trailing.empty())
        out += " trailing=" + std::to_string(h.trailing.size());
}

}  // namespace qtatoms
