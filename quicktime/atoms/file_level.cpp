#include "atoms/file_level.h"

#include <cstdio>

namespace qtatoms {

FileType ParseFtyp(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "ftyp");
    FileType ftyp;
    ftyp.major_brand = in.U32();
    ftyp.minor_version = in.U32();
    ftyp.compatible_brands.clear();
    while (in.Remaining() >= 4)
        ftyp.compatible_brands.push_back(in.U32());
    ftyp.trailing = in.Rest();
    return ftyp;
}

Bytes WriteFtyp(const FileType &ftyp) {
    Bytes out;
    PutU32(out, ftyp.major_brand);
    PutU32(out, ftyp.minor_version);
    for (uint32_t brand : ftyp.compatible_brands)
        PutU32(out, brand);
    PutBytes(out, ftyp.trailing);
    return out;
}

void DumpFtyp(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    FileType ftyp = ParseFtyp(payload, size);
    char minor[16];
    std::snprintf(minor, sizeof minor, "0x%08X", ftyp.minor_version);
    out += " major='" + FourCCText(ftyp.major_brand) + "' minor=" + minor + " compatible=[";
    for (size_t i = 0; i < ftyp.compatible_brands.size(); ++i)
        out += (i ? " '" : "'") + FourCCText(ftyp.compatible_brands[i]) + "'";
    out += "]";
}

PreviewPointer ParsePnot(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "pnot");
    PreviewPointer pnot;
    pnot.modification_time = in.U32();
    pnot.version = in.U16();
    pnot.atom_type = in.U32();
    pnot.atom_index = in.U16();
    pnot.trailing = in.Rest();
    return pnot;
}

Bytes WritePnot(const PreviewPointer &pnot) {
    Bytes out;
    PutU32(out, pnot.modification_time);
    PutU16(out, pnot.version);
    PutU32(out, pnot.atom_type);
    PutU16(out, pnot.atom_index);
    PutBytes(out, pnot.trailing);
    return out;
}

void DumpPnot(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    PreviewPointer pnot = ParsePnot(payload, size);
    out += " type='" + FourCCText(pnot.atom_type) + "' index=" + std::to_string(pnot.atom_index);
}

}  // namespace qtatoms
