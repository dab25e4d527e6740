#include "atoms/user_data.h"

#include <algorithm>

namespace qtatoms {

UserData parse_udta(const Atom &udta) {
    UserData data;
    data.items = udta.children;
    data.tail = udta.tail;
    return data;
}

Atom udta_atom(const UserData &data) {
    Atom atom = make_container(fourcc("udta"), data.items);
    atom.tail = data.tail;
    return atom;
}

std::vector<TextRecord> parse_text_item(const Bytes &payload) {
    Reader in(payload.data(), payload.size(), "text item");
    std::vector<TextRecord> records;
    while (in.Remaining() >= 4) {
        TextRecord record;
        uint16_t length = in.U16();
        record.language = in.U16();
        const uint8_t *text = in.Take(length);
        record.text.assign(reinterpret_cast<const char *>(text), length);
        records.push_back(std::move(record));
    }
    return records;
}

Bytes write_text_item(const std::vector<TextRecord> &records) {
    Bytes out;
    for (const TextRecord &record : records) {
        size_t length = std::min<size_t>(record.text.size(), UINT16_MAX);
        PutU16(out, uint16_t(length));
        PutU16(out, record.language);
        out.insert(out.end(), record.text.begin(), record.text.begin() + long(length));
    }
    return out;
}

void dump_user_data_item(const uint8_t *payload, size_t size, uint32_t type, std::string &out) {
    if (is_text_item_type(type)) {
        for (const TextRecord &record : parse_text_item(Bytes(payload, payload + size)))
            out += " [" + std::to_string(record.language) + " " + quoted(record.text) + "]";
    } else if (type == fourcc("name")) {
        out += " " + quoted(std::string(reinterpret_cast<const char *>(payload), size));
    }
}

}  // namespace qtatoms
