/*
 * Finds, counts and edits the atoms of a user data list, addressing an item by its type and its
 * 1-based place among the items of that type. Lookups by index share one linear search, and
 * removing an item moves later ones of its type down by one. A text item is edited by unpacking
 * its payload into language records, changing one and packing them all again.
 */
#include "moviefile/user_data_list.h"

#include <algorithm>

namespace qtmoviefile {

static Atom *ItemAt(UserData &data, uint32_t type, size_t index) {
    return const_cast<Atom *>(FindUserDataItem(data, type, index));
}

size_t CountUserDataItems(const UserData &data, uint32_t type) {
    return size_t(
        std::count_if(data.items.begin(), data.items.end(), [type](const Atom &a) { return a.type == type; }));
}

const Atom *FindUserDataItem(const UserData &data, uint32_t type, size_t index) {
    // Indexes start at 1, and the unsigned count below would wrap if it were decremented from
    // zero.
    if (index == 0)
        return nullptr;
    // Only matching items count down: for types A, B, A and index 2 of A, it goes from 2 to 1 to 0
    // at the third item.
    for (const Atom &item : data.items)
        if (item.type == type && --index == 0)
            return &item;
    return nullptr;
}

std::vector<uint32_t> UserDataTypes(const UserData &data) {
    std::vector<uint32_t> types;
    for (const Atom &item : data.items)
        if (std::find(types.begin(), types.end(), item.type) == types.end())
            types.push_back(item.type);
    return types;
}

void AddUserDataItem(UserData &data, uint32_t type, Bytes payload) {
    data.items.push_back(MakeLeaf(type, std::move(payload)));
}

bool RemoveUserDataItem(UserData &data, uint32_t type, size_t index) {
    const Atom *item = FindUserDataItem(data, type, index);
    if (!item)
        return false;
    // Items are contiguous, so the pointer's distance from the first one is its position.
    data.items.erase(data.items.begin() + (item - data.items.data()));
    return true;
}

std::optional<std::string> GetUserDataTextItem(const UserData &data, uint32_t type, size_t index, uint16_t language) {
    const Atom *item = FindUserDataItem(data, type, index);
    if (!item)
        return std::nullopt;
    for (const TextRecord &record : ParseTextItem(item->payload))
        if (record.language == language)
            return record.text;
    return std::nullopt;
}

void AddUserDataTextItem(UserData &data, uint32_t type, size_t index, uint16_t language, const std::string &text) {
    Atom *item = ItemAt(data, type, index);
    if (!item) {
        // The requested index is not kept: index 5 with one item present creates the second.
        data.items.push_back(MakeLeaf(type, {}));
        // Taken after the append, which may move the items.
        item = &data.items.back();
    }
    std::vector<TextRecord> records = ParseTextItem(item->payload);
    auto same = std::find_if(records.begin(), records.end(),
                             [language](const TextRecord &r) { return r.language == language; });
    if (same != records.end())
        same->text = text;
    else
        records.push_back({language, text});
    item->payload = WriteTextItem(records);
}

bool RemoveUserDataTextItem(UserData &data, uint32_t type, size_t index, uint16_t language) {
    Atom *item = ItemAt(data, type, index);
    if (!item)
        return false;
    std::vector<TextRecord> records = ParseTextItem(item->payload);
    auto same = std::find_if(records.begin(), records.end(),
                             [language](const TextRecord &r) { return r.language == language; });
    if (same == records.end())
        return false;
    records.erase(same);
    if (records.empty())  // no language left: the item goes too
        return RemoveUserDataItem(data, type, index);
    item->payload = WriteTextItem(records);
    return true;
}

}  // namespace qtmoviefile
