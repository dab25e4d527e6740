// Top-level atoms of a movie file: 'ftyp' (brands) and 'pnot' (preview pointer). 'mdat', 'free',
// 'skip' and 'wide' have no fields and stay raw.
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

struct FileType {
    uint32_t major_brand = FourCC("qt  ");
    uint32_t minor_version = 0x20050300;
    std::vector<uint32_t> compatible_brands{FourCC("qt  ")};
    Bytes trailing;
};
FileType ParseFtyp(const uint8_t *payload, size_t size);
Bytes WriteFtyp(const FileType &ftyp);
void DumpFtyp(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

struct PreviewPointer {
    uint32_t modification_time = 0;
    uint16_t version = 0;
    uint32_t atom_type = FourCC("PICT");
    uint16_t atom_index = 1;
    Bytes trailing;
};
PreviewPointer ParsePnot(const uint8_t *payload, size_t size);
Bytes WritePnot(const PreviewPointer &pnot);
void DumpPnot(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

}  // namespace qtatoms
