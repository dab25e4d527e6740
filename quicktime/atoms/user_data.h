// 'udta': a list of items of any type, kept raw. Text items ('©' plus three letters) hold one record per
// language; 'name' is plain text. 'meta' and everything else pass through untouched.
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

struct UserData {
    std::vector<Atom> items;
    Bytes tail;  // the optional 32-bit zero that may end the list
};
UserData ParseUdta(const Atom &udta);
Atom UdtaAtom(const UserData &data);

inline bool IsTextItemType(uint32_t type) { return (type >> 24) == 0xA9; }

struct TextRecord {
    uint16_t language = 0;  // Mac language code, or packed ISO 639-2
    std::string text;       // no terminator
};
std::vector<TextRecord> ParseTextItem(const Bytes &payload);
Bytes WriteTextItem(const std::vector<TextRecord> &records);

// One udta item: text records for text items, the text of 'name', the size of anything else.
void DumpUserDataItem(const uint8_t *payload, size_t size, uint32_t type, std::string &out);

}  // namespace qtatoms
