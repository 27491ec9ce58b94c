// A fresh folder for one test, removed with everything in it at the end.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/fixtures/scratch_folder.h"

namespace Yx::test {

class TempFolder : public ScratchFolder {
public:
    TempFolder() : ScratchFolder(testing::TempDir()) {
        EXPECT_FALSE(Path().empty()) << "cannot make a temporary folder";
    }

    // Writes a file (making its folders) at a path relative to the folder.
    void Write(const std::string& relative, const std::string& contents) const {
        const std::filesystem::path path = *this / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
    // The file's bytes, empty when it is missing.
    std::string Read(const std::string& relative) const {
        std::ifstream in(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

}  // namespace Yx::test
