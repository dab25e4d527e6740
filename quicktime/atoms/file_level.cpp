/*
 * Reads, writes and prints the brand list of 'ftyp' and the fixed fields of 'pnot'. Each parser
 * consumes its fields in file order and keeps what is left, and the matching writer emits the same
 * order. The dumpers go through the parsers, so a payload too short for the fixed fields fails
 * there before any text is added.
 */
#include "atoms/file_level.h"

#include <cstdio>

namespace qtatoms {

FileType ParseFtyp(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "ftyp");
    FileType ftyp;
    ftyp.majorBrand = in.U32();
    ftyp.minorVersion = in.U32();
    // A new FileType already holds one default brand, which would otherwise appear ahead of those
    // in the file.
    ftyp.compatibleBrands.clear();
    // The brands have no count and run to the end. An 18-byte payload gives 8 fixed bytes, two
    // brands and 2 trailing bytes.
    while (in.Remaining() >= 4)
        ftyp.compatibleBrands.push_back(in.U32());
    ftyp.trailing = in.Rest();
    return ftyp;
}

Bytes WriteFtyp(const FileType &ftyp) {
    Bytes out;
    PutU32(out, ftyp.majorBrand);
    PutU32(out, ftyp.minorVersion);
    for (uint32_t brand : ftyp.compatibleBrands)
        PutU32(out, brand);
    PutBytes(out, ftyp.trailing);
    return out;
}

void DumpFtyp(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    FileType ftyp = ParseFtyp(payload, size);
    char minor[16];
    // The text needs 11 bytes with its terminator, so 16 are enough.
    std::snprintf(minor, sizeof minor, "0x%08X", ftyp.minorVersion);
    out += " major='" + FourCCText(ftyp.majorBrand) + "' minor=" + minor + " compatible=[";
    for (size_t i = 0; i < ftyp.compatibleBrands.size(); ++i)
        out += (i ? " '" : "'") + FourCCText(ftyp.compatibleBrands[i]) + "'";
    out += "]";
}

PreviewPointer ParsePnot(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "pnot");
    PreviewPointer pnot;
    pnot.modificationTime = in.U32();
    pnot.version = in.U16();
    pnot.atomType = in.U32();
    pnot.atomIndex = in.U16();
    pnot.trailing = in.Rest();
    return pnot;
}

Bytes WritePnot(const PreviewPointer &pnot) {
    Bytes out;
    PutU32(out, pnot.modificationTime);
    PutU16(out, pnot.version);
    PutU32(out, pnot.atomType);
    PutU16(out, pnot.atomIndex);
    PutBytes(out, pnot.trailing);
    return out;
}

void DumpPnot(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    PreviewPointer pnot = ParsePnot(payload, size);
    out += " type='" + FourCCText(pnot.atomType) + "' index=" + std::to_string(pnot.atomIndex);
}

}  // namespace qtatoms
