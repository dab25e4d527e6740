#include "atoms/file_level.h"

#include <cstdio>

namespace qtff {

FileType parse_ftyp(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "ftyp");
    FileType ftyp;
    ftyp.major_brand = in.u32();
    ftyp.minor_version = in.u32();
    ftyp.compatible_brands.clear();
    while (in.remaining() >= 4)
        ftyp.compatible_brands.push_back(in.u32());
    ftyp.trailing = in.rest();
    return ftyp;
}

Bytes write_ftyp(const FileType &ftyp) {
    Bytes out;
    put_u32(out, ftyp.major_brand);
    put_u32(out, ftyp.minor_version);
    for (uint32_t brand : ftyp.compatible_brands)
        put_u32(out, brand);
    put_bytes(out, ftyp.trailing);
    return out;
}

void dump_ftyp(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    FileType ftyp = parse_ftyp(payload, size);
    char minor[16];
    std::snprintf(minor, sizeof minor, "0x%08X", ftyp.minor_version);
    out += " major='" + fourcc_text(ftyp.major_brand) + "' minor=" + minor + " compatible=[";
    for (size_t i = 0; i < ftyp.compatible_brands.size(); ++i)
        out += (i ? " '" : "'") + fourcc_text(ftyp.compatible_brands[i]) + "'";
    out += "]";
}

PreviewPointer parse_pnot(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "pnot");
    PreviewPointer pnot;
    pnot.modification_time = in.u32();
    pnot.version = in.u16();
    pnot.atom_type = in.u32();
    pnot.atom_index = in.u16();
    pnot.trailing = in.rest();
    return pnot;
}

Bytes write_pnot(const PreviewPointer &pnot) {
    Bytes out;
    put_u32(out, pnot.modification_time);
    put_u16(out, pnot.version);
    put_u32(out, pnot.atom_type);
    put_u16(out, pnot.atom_index);
    put_bytes(out, pnot.trailing);
    return out;
}

void dump_pnot(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    PreviewPointer pnot = parse_pnot(payload, size);
    out += " type='" + fourcc_text(pnot.atom_type) + "' index=" + std::to_string(pnot.atom_index);
}

}  // namespace qtff
