#include "moviefile/user_data_list.h"

#include <algorithm>

namespace qtmoviefile {

static Atom *item_at(UserData &data, uint32_t type, size_t index) {
    return const_cast<Atom *>(find_user_data(data, type, index));
}

size_t count_user_data_type(const UserData &data, uint32_t type) {
    return size_t(
        std::count_if(data.items.begin(), data.items.end(), [type](const Atom &a) { return a.type == type; }));
}

const Atom *find_user_data(const UserData &data, uint32_t type, size_t index) {
    if (index == 0)
        return nullptr;
    for (const Atom &item : data.items)
        if (item.type == type && --index == 0)
            return &item;
    return nullptr;
}

std::vector<uint32_t> user_data_types(const UserData &data) {
    std::vector<uint32_t> types;
    for (const Atom &item : data.items)
        if (std::find(types.begin(), types.end(), item.type) == types.end())
            types.push_back(item.type);
    return types;
}

void add_user_data(UserData &data, uint32_t type, Bytes payload) {
    data.items.push_back(make_leaf(type, std::move(payload)));
}

bool remove_user_data(UserData &data, uint32_t type, size_t index) {
    const Atom *item = find_user_data(data, type, index);
    if (!item)
        return false;
    data.items.erase(data.items.begin() + (item - data.items.data()));
    return true;
}

std::optional<std::string> get_user_data_text(const UserData &data, uint32_t type, size_t index, uint16_t language) {
    const Atom *item = find_user_data(data, type, index);
    if (!item)
        return std::nullopt;
    for (const TextRecord &record : parse_text_item(item->payload))
        if (record.language == language)
            return record.text;
    return std::nullopt;
}

void add_user_data_text(UserData &data, uint32_t type, size_t index, uint16_t language, const std::string &text) {
    Atom *item = item_at(data, type, index);
    if (!item) {
        data.items.push_back(make_leaf(type, {}));
        item = &data.items.back();
    }
    std::vector<TextRecord> records = parse_text_item(item->payload);
    auto same = std::find_if(records.begin(), records.end(),
                             [language](const TextRecord &r) { return r.language == language; });
    if (same != records.end())
        same->text = text;
    else
        records.push_back({language, text});
    item->payload = write_text_item(records);
}

bool remove_user_data_text(UserData &data, uint32_t type, size_t index, uint16_t language) {
    Atom *item = item_at(data, type, index);
    if (!item)
        return false;
    std::vector<TextRecord> records = parse_text_item(item->payload);
    auto same = std::find_if(records.begin(), records.end(),
                             [language](const TextRecord &r) { return r.language == language; });
    if (same == records.end())
        return false;
    records.erase(same);
    if (records.empty())  // no language left: the item goes too
        return remove_user_data(data, type, index);
    item->payload = write_text_item(records);
    return true;
}

}  // namespace qtmoviefile
