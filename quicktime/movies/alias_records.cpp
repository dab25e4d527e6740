// Alias records: the fixed part of version 2, then tagged fields.
#include "movies/alias_records.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/bytes.h"

namespace qtmovies {
namespace {

constexpr size_t kAliasFixedPart = 150;
constexpr int16_t kAliasPosixPathTag = 18;
constexpr int16_t kAliasFullPathTag = 2;
constexpr size_t kAliasNlvlAt = 130;
// The file system has no volumes by name; readers want one before the colon path.
constexpr const char *kVolumeName = "Volume";

void PutString(qtmoviefile::Bytes &out, const std::string &text, size_t room) {
    const size_t length = std::min(text.size(), room - 1);
    out.push_back(uint8_t(length));
    out.insert(out.end(), text.begin(), text.begin() + long(length));
    out.resize(out.size() + (room - 1 - length), 0);
}

void PutTagged(qtmoviefile::Bytes &out, int16_t tag, const std::string &value) {
    const size_t length = std::min<size_t>(value.size(), 0xFFFF);
    qtcore::PutU16(out, uint16_t(tag));
    qtcore::PutU16(out, uint16_t(length));
    out.insert(out.end(), value.begin(), value.begin() + long(length));
    if (length & 1)
        out.push_back(0);
}

}  // namespace

// An alias record (version 2): the fixed part, then tagged fields. Readers that ignore the fixed
// part's IDs find the file by the levels up from the movie's folder and down to the file's.
AliasRecord ParseAlias(const qtmoviefile::Bytes &data) {
    AliasRecord alias;
    if (data.size() >= kAliasFixedPart) {
        alias.nlvlFrom = qtcore::LoadU16(&data[kAliasNlvlAt]);
        alias.nlvlTo = qtcore::LoadU16(&data[kAliasNlvlAt + 2]);
    }
    std::string hfsPath;
    size_t at = kAliasFixedPart;
    while (at + 4 <= data.size()) {
        const int16_t tag = int16_t(qtcore::LoadU16(&data[at]));
        const size_t length = qtcore::LoadU16(&data[at + 2]);
        if (tag == -1 || at + 4 + length > data.size())
            break;
        const std::string value(data.begin() + long(at + 4), data.begin() + long(at + 4 + length));
        if (tag == kAliasPosixPathTag) {
            alias.path = value;
            return alias;
        }
        if (tag == kAliasFullPathTag) {
            const size_t colon = value.find(':');  // the volume name comes first
            hfsPath = colon == std::string::npos ? value : value.substr(colon);
            std::replace(hfsPath.begin(), hfsPath.end(), ':', '/');
        }
        at += 4 + length + (length & 1);
    }
    alias.path = hfsPath;
    return alias;
}

// The file the levels name, composed as common readers compose it: the movie's folder, nlvlFrom - 1
// folders up, then the last nlvlTo parts of the path.
std::string RelativeAliasPath(const AliasRecord &alias, const std::string &movieFile) {
    // Deeper than any real folder tree: a damaged record.
    constexpr int kMaxLevels = 256;
    if (alias.nlvlFrom <= 0 || alias.nlvlTo <= 0 || alias.nlvlFrom > kMaxLevels || alias.path.empty())
        return "";
    std::vector<std::string> parts;
    for (const auto &part : std::filesystem::path(alias.path))
        if (part != "/" && !part.empty())
            parts.push_back(part.string());
    if (parts.size() < size_t(alias.nlvlTo))
        return "";
    std::filesystem::path p = std::filesystem::path(movieFile).parent_path();
    for (int i = 1; i < alias.nlvlFrom; ++i)
        p /= "..";
    for (size_t i = parts.size() - size_t(alias.nlvlTo); i < parts.size(); ++i)
        p /= parts[i];
    return p.lexically_normal().string();
}

qtmoviefile::Bytes MakeAlias(const std::string &target, const std::string &movieFile) {
    const std::filesystem::path to = std::filesystem::path(target).lexically_normal();
    const std::filesystem::path from = std::filesystem::path(movieFile).lexically_normal().parent_path();
    std::vector<std::string> toDirs, fromDirs;
    for (const auto &part : to.parent_path())
        toDirs.push_back(part.string());
    for (const auto &part : from)
        fromDirs.push_back(part.string());
    size_t common = 0;
    while (common < toDirs.size() && common < fromDirs.size() && toDirs[common] == fromDirs[common])
        ++common;
    const int nlvlFrom = int(fromDirs.size() - common) + 1, nlvlTo = int(toDirs.size() - common) + 1;

    qtmoviefile::Bytes out;
    qtcore::PutU32(out, 0);           // application's type
    qtcore::PutU16(out, 0);           // record size, set below
    qtcore::PutU16(out, 2);           // version
    qtcore::PutU16(out, 0);           // a file
    PutString(out, kVolumeName, 28);  // volume name
    out.resize(out.size() + 12, 0);   // volume date, file system, disk type, parent folder ID
    PutString(out, to.filename().string(), 64);
    out.resize(out.size() + 16, 0);  // file number, date, type, creator
    qtcore::PutU16(out, uint16_t(nlvlFrom));
    qtcore::PutU16(out, uint16_t(nlvlTo));
    out.resize(out.size() + 16, 0);  // volume attributes, file system ID, reserved
    PutTagged(out, 0, to.parent_path().filename().string());
    // The full path in the colon form older readers follow: the volume's name, then the folders.
    std::string colons = kVolumeName + to.string();
    std::replace(colons.begin() + long(std::string(kVolumeName).size()), colons.end(), '/', ':');
    PutTagged(out, kAliasFullPathTag, colons);
    PutTagged(out, kAliasPosixPathTag, to.string());
    qtcore::PutU16(out, 0xFFFF);
    qtcore::PutU16(out, 0);
    qtcore::StoreU16(&out[4], uint16_t(std::min<size_t>(out.size(), 0xFFFF)));
    return out;
}

}  // namespace qtmovies
