// Top-level atoms of a movie file: 'ftyp' (brands) and 'pnot' (preview pointer). 'mdat', 'free',
// 'skip' and 'wide' have no fields and stay raw.
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

struct FileType {
    uint32_t majorBrand = FourCC("qt  ");
    uint32_t minorVersion = 0x20050300;
    std::vector<uint32_t> compatibleBrands{FourCC("qt  ")};
    Bytes trailing;
};
FileType ParseFtyp(const uint8_t *payload, size_t size);
Bytes WriteFtyp(const FileType &ftyp);
void DumpFtyp(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

struct PreviewPointer {
    uint32_t modificationTime = 0;
    uint16_t version = 0;
    uint32_t atomType = FourCC("PICT");
    uint16_t atomIndex = 1;
    Bytes trailing;
};
PreviewPointer ParsePnot(const uint8_t *payload, size_t size);
Bytes WritePnot(const PreviewPointer &pnot);
void DumpPnot(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

}  // namespace qtatoms
