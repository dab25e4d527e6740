#include "atoms/media_info.h"

namespace qtatoms {

VideoMediaHeader parse_vmhd(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "vmhd");
    VideoMediaHeader h;
    h.flags = read_version_flags(in).flags;
    h.graphics_mode = in.U16();
    for (uint16_t &component : h.opcolor)
        component = in.U16();
    h.trailing = in.Rest();
    return h;
}

Bytes write_vmhd(const VideoMediaHeader &h) {
    Bytes out;
    put_version_flags(out, 0, h.flags);
    PutU16(out, h.graphics_mode);
    for (uint16_t component : h.opcolor)
        PutU16(out, component);
    PutBytes(out, h.trailing);
    return out;
}

void dump_vmhd(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    VideoMediaHeader h = parse_vmhd(payload, size);
    out += " mode=" + std::to_string(h.graphics_mode) + " opcolor=" + std::to_string(h.opcolor[0]) + "," +
           std::to_string(h.opcolor[1]) + "," + std::to_string(h.opcolor[2]);
    if (!h.trailing.empty())
        out += " trailing=" + std::to_string(h.trailing.size());
}

SoundMediaHeader parse_smhd(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "smhd");
    SoundMediaHeader h;
    h.flags = read_version_flags(in).flags;
    h.balance = in.S16();
    in.Skip(2);
    h.trailing = in.Rest();
    return h;
}

Bytes write_smhd(const SoundMediaHeader &h) {
    Bytes out;
    put_version_flags(out, 0, h.flags);
    PutU16(out, uint16_t(h.balance));
    PutZeros(out, 2);
    PutBytes(out, h.trailing);
    return out;
}

void dump_smhd(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    SoundMediaHeader h = parse_smhd(payload, size);
    out += " balance=" + fixed_text(h.balance / 256.0);
    if (!h.trailing.empty())
        out += " trailing=" + std::to_string(h.trailing.size());
}

}  // namespace qtatoms
