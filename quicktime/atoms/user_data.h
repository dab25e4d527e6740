// 'udta': a list of items of any type, kept raw. Text items ('©' plus three letters) hold one record per
// language; 'name' is plain text. 'meta' and everything else pass through untouched.
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

struct UserData {
    std::vector<Atom> items;
    Bytes tail;  // the optional 32-bit zero that may end the list
};
UserData parse_udta(const Atom &udta);
Atom udta_atom(const UserData &data);

inline bool is_text_item_type(uint32_t type) { return (type >> 24) == 0xA9; }

struct TextRecord {
    uint16_t language = 0;  // Mac language code, or packed ISO 639-2
    std::string text;       // no terminator
};
std::vector<TextRecord> parse_text_item(const Bytes &payload);
Bytes write_text_item(const std::vector<TextRecord> &records);

// One udta item: text records for text items, the text of 'name', the size of anything else.
void dump_user_data_item(const uint8_t *payload, size_t size, uint32_t type, std::string &out);

}  // namespace qtatoms
