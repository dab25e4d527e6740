/*
 * Moves user data between its atom and a plain item list, and decodes the text held in single
 * items. Items stay atoms until a caller passes a payload to the text functions.
 */
#include "atoms/user_data.h"

#include <algorithm>

namespace qtatoms {

UserData ParseUdta(const Atom &udta) {
    UserData data;
    data.items = udta.children;
    data.tail = udta.tail;
    return data;
}

Atom UdtaAtom(const UserData &data) {
    Atom atom = MakeContainer(FourCC("udta"), data.items);
    // The tail is set separately because the container is built from type and children alone.
    atom.tail = data.tail;
    return atom;
}

std::vector<TextRecord> ParseTextItem(const Bytes &payload) {
    Reader in(payload.data(), payload.size(), "text item");
    std::vector<TextRecord> records;
    // A record is length, language and text, so "hello" takes 9 bytes. Fewer than four remaining
    // bytes cannot start a record and end the loop.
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

Bytes WriteTextItem(const std::vector<TextRecord> &records) {
    Bytes out;
    for (const TextRecord &record : records) {
        // The length field has 16 bits, so longer text is cut to 65535 bytes.
        size_t length = std::min<size_t>(record.text.size(), UINT16_MAX);
        PutU16(out, uint16_t(length));
        PutU16(out, record.language);
        out.insert(out.end(), record.text.begin(), record.text.begin() + long(length));
    }
    return out;
}

void DumpUserDataItem(const uint8_t *payload, size_t size, uint32_t type, std::string &out) {
    if (IsTextItemType(type)) {
        for (const TextRecord &record : ParseTextItem(Bytes(payload, payload + size)))
            out += " [" + std::to_string(record.language) + " " + Quoted(record.text) + "]";
    } else if (type == FourCC("name")) {
        out += " " + Quoted(std::string(reinterpret_cast<const char *>(payload), size));
    }
}

}  // namespace qtatoms
