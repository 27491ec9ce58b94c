// A temporary folder and the file system's default roots for each test (the
// roots go back to their defaults afterwards).
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "resources/files/file_system.h"
#include "support/temp_folder.h"

namespace Yx::test {

class FileSystemFixture : public ::testing::Test {
protected:
    void SetUp() override { FileSystem::Init(); }
    void TearDown() override { FileSystem::Init(); }

    // The temporary folder's path, or a path under it, in engine form.
    std::string Engine(const std::string& relative = std::string()) const {
        std::string path = relative.empty() ? folder.Path() : folder / relative;
        for (char& c : path)
            c = c == '/' ? '\\' : c;
        return path;
    }

    TempFolder folder;
};

}  // namespace Yx::test
