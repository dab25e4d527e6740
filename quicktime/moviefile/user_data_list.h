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

size_t CountUserDataItems(const UserData &data, uint32_t type);
// The `index`th item of that type (1-based), or null.
const Atom *FindUserDataItem(const UserData &data, uint32_t type, size_t index);
// Distinct item types in the order they first appear.
std::vector<uint32_t> UserDataTypes(const UserData &data);
void AddUserDataItem(UserData &data, uint32_t type, Bytes payload);
bool RemoveUserDataItem(UserData &data, uint32_t type, size_t index);

// Text of the record in `language` of a text item, or nothing.
std::optional<std::string> GetUserDataTextItem(const UserData &data, uint32_t type, size_t index, uint16_t language);
// Replaces the record in that language or adds one; an item that does not exist yet is created at the
// end of the list.
void AddUserDataTextItem(UserData &data, uint32_t type, size_t index, uint16_t language, const std::string &text);
// Removes one language record; the item goes with its last record.
bool RemoveUserDataTextItem(UserData &data, uint32_t type, size_t index, uint16_t language);

}  // namespace qtmoviefile
