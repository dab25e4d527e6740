// Golden dumps: the atoms of a file the layer wrote, compared with the text kept in the test folder.
// QZ_UPDATE_GOLDEN=1 in the environment writes the dumps instead, for a change that is meant.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "atoms/atom.h"

namespace qztest {

inline std::string AtomDumpOfFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const qtatoms::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return qtatoms::DumpAtoms(bytes);
}

inline void ExpectGolden(const std::string &dump, const std::string &goldenPath) {
    if (std::getenv("QZ_UPDATE_GOLDEN")) {
        std::ofstream(goldenPath, std::ios::binary) << dump;
        return;
    }
    std::ifstream in(goldenPath, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << goldenPath << "; the dump is:\n" << dump;
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(dump, expected) << goldenPath;
}

}  // namespace qztest
