// Operations on a user data list the way the movie toolbox exposes them: items counted and found by
// type with 1-based indexes, text items edited one language record at a time.
#pragma once

#include "atoms/user_data.h"

#include <optional>

namespace qtmoviefile {

// The movie model is written in terms of atoms: its names reach the atom layer's.
using namespace qtatoms;
// A name the QuickTime API also declares at global scope.
using qtatoms::UserData;

size_t count_user_data_type(const UserData &data, uint32_t type);
// The `index`th item of that type (1-based), or null.
const Atom *find_user_data(const UserData &data, uint32_t type, size_t index);
// Distinct item types in the order they first appear.
std::vector<uint32_t> user_data_types(const UserData &data);
void add_user_data(UserData &data, uint32_t type, Bytes payload);
bool remove_user_data(UserData &data, uint32_t type, size_t index);

// Text of the record in `language` of a text item, or nothing.
std::optional<std::string> get_user_data_text(const UserData &data, uint32_t type, size_t index, uint16_t language);
// Replaces the record in that language or adds one; an item that does not exist yet is created at the
// end of the list.
void add_user_data_text(UserData &data, uint32_t type, size_t index, uint16_t language, const std::string &text);
// Removes one language record; the item goes with its last record.
bool remove_user_data_text(UserData &data, uint32_t type, size_t index, uint16_t language);

}  // namespace qtmoviefile
