// A resolver over a few fake host entry points, for tests that link the plug-in's sources.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "class/describe.h"
#include "host/host.h"

struct FakeStrings {
    std::vector<std::unique_ptr<QZStringRecord>> records;
    std::vector<std::unique_ptr<char[]>> buffers;

    // A string in the host layout: buffer[0] is the host's, the text follows.
    QZString Make(const char *bytes, int32_t length) {
        auto buffer = std::make_unique<char[]>(static_cast<size_t>(length) + 2);
        buffer[0] = '\x7f';
        std::copy(bytes, bytes + length, buffer.get() + 1);
        auto record = std::make_unique<QZStringRecord>();
        *record = QZStringRecord{1, buffer.get(), 0, length};
        buffers.push_back(std::move(buffer));
        records.push_back(std::move(record));
        return records.back().get();
    }
    QZString Make(const std::string &text) { return Make(text.data(), static_cast<int32_t>(text.size())); }
};

inline std::string Text(QZString s) { return std::string(qzhost::HostStringBytes(s), qzhost::HostStringLength(s)); }
