// 'mdhd' (the media's time scale, duration, language, quality) and 'hdlr' (media handler in 'mdia',
// data handler in 'minf').
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

struct MediaHeader {
    uint8_t version = 0;  // raised to 1 on writing when a value needs 64 bits
    uint32_t flags = 0;
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t timeScale = 600;
    uint64_t duration = 0;  // media time scale
    uint16_t language = 0;  // Mac code below 0x400, packed ISO 639-2 above
    uint16_t quality = 0;
    Bytes trailing;
};
MediaHeader ParseMdhd(const uint8_t *payload, size_t size);
Bytes WriteMdhd(const MediaHeader &header);
void DumpMdhd(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

// How the handler's name is stored: QuickTime writes a Pascal string, ISO files a C string.
enum class NameForm : uint8_t { kPascal, kCString, kAbsent };

struct Handler {
    uint32_t flags = 0;
    uint32_t componentType = 0;  // 'mhlr' or 'dhlr'; 0 in ISO files
    uint32_t subtype = 0;        // 'vide', 'soun', ... or 'alis', 'url '
    uint32_t manufacturer = 0;
    uint32_t componentFlags = 0;
    uint32_t componentFlagsMask = 0;
    std::string name;
    NameForm nameForm = NameForm::kPascal;
    Bytes trailing;
};
Handler ParseHdlr(const uint8_t *payload, size_t size);
Bytes WriteHdlr(const Handler &handler);
void DumpHdlr(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

}  // namespace qtatoms
