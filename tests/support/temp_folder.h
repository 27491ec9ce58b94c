// A fresh folder for one test, removed with everything in it at the end.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Yx::test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = testing::TempDir() + "yx_files_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
        EXPECT_FALSE(m_path.empty()) << "cannot make a temporary folder";
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's system path (no trailing '/').
    const std::string& Path() const { return m_path; }
    // Path() + "/" + relative.
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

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

private:
    std::string m_path;
};

}  // namespace Yx::test
