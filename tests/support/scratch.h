// Scratch files of the tests, under $TMPDIR (/tmp when it is not set), and reading them back.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace qztest {

inline std::string TempRoot() {
    const char *folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// A fresh folder named after `prefix`; empty when it could not be made.
inline std::string MakeTempFolder(const std::string &prefix) {
    std::string pattern = TempRoot() + "/" + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Never destroyed, so that the exit handler that removes the folder still sees its name.
inline std::string &ScratchFolderName() {
    static auto *name = new std::string;
    return *name;
}

// One scratch folder per test program, removed when the program ends.
inline const std::string &ScratchFolder() {
    static const bool made = [] {
        ScratchFolderName() = MakeTempFolder("qztest");
        if (ScratchFolderName().empty()) {
            ScratchFolderName() = TempRoot();
            return false;
        }
        std::atexit([] { std::filesystem::remove_all(ScratchFolderName()); });
        return true;
    }();
    static_cast<void>(made);
    return ScratchFolderName();
}

inline std::string ScratchPath(const std::string &name) { return ScratchFolder() + "/" + name; }

// A file's bytes; empty when it cannot be read.
inline std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder for one test, removed with everything in it at the end of the test.
class TempFolder {
public:
    explicit TempFolder(const std::string &prefix = "qztest") : path_(MakeTempFolder(prefix)) {
        EXPECT_FALSE(path_.empty());
    }
    ~TempFolder() {
        if (!path_.empty()) {
            std::error_code error;
            std::filesystem::remove_all(path_, error);
            EXPECT_FALSE(error) << path_;
        }
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace qztest
