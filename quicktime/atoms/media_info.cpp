/*
 * Parses, writes and prints the small video and sound headers. Both start with version and flags,
 * of which just the flags are kept; the writers put version 0. Bytes after the known fields are
 * carried along and written back at the end.
 */
#include "atoms/media_info.h"

namespace qtatoms {

VideoMediaHeader ParseVmhd(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "vmhd");
    VideoMediaHeader h;
    h.flags = ReadVersionFlags(in).flags;
    h.graphicsMode = in.U16();
    // The loop variable is a reference, so each read lands in h.opcolor itself.
    for (uint16_t &component : h.opcolor)
        component = in.U16();
    h.trailing = in.Rest();
    return h;
}

Bytes WriteVmhd(const VideoMediaHeader &h) {
    Bytes out;
    PutVersionFlags(out, 0, h.flags);
    PutU16(out, h.graphicsMode);
    for (uint16_t component : h.opcolor)
        PutU16(out, component);
    PutBytes(out, h.trailing);
    return out;
}

void DumpVmhd(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    VideoMediaHeader h = ParseVmhd(payload, size);
    out += " mode=" + std::to_string(h.graphicsMode) + " opcolor=" + std::to_string(h.opcolor[0]) + "," +
           std::to_string(h.opcolor[1]) + "," + std::to_string(h.opcolor[2]);
    if (!h.trailing.empty())
        out += " trailing=" + std::to_string(h.trailing.size());
}

SoundMediaHeader ParseSmhd(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "smhd");
    SoundMediaHeader h;
    h.flags = ReadVersionFlags(in).flags;
    h.balance = in.S16();
    // These two bytes are not stored, and WriteSmhd puts zeros in their place to keep later bytes
    // at the same offset.
    in.Skip(2);
    h.trailing = in.Rest();
    return h;
}

Bytes WriteSmhd(const SoundMediaHeader &h) {
    Bytes out;
    PutVersionFlags(out, 0, h.flags);
    PutU16(out, uint16_t(h.balance));
    PutZeros(out, 2);
    PutBytes(out, h.trailing);
    return out;
}

void DumpSmhd(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    SoundMediaHeader h = ParseSmhd(payload, size);
    // Balance has 8 fraction bits and a sign: a stored -128 is -128/256, or -0.5.
    out += " balance=" + FixedText(h.balance / 256.0);
    if (!h.trailing.empty())
        out += " trailing=" + std::to_string(h.trailing.size());
}

}  // namespace qtatoms
