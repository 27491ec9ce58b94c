// Packs for the tests: the packs the build made (tests/resources/packs/*.
// manifest, written by rspack into YX_TEST_PACK_ROOT), packs written on the
// spot into a temporary read root, and a fixture over both.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "resources/files/file_system.h"
#include "resources/resource_settings.h"
#include "resources/rs_pack_writer.h"
#include "resources/rs_test_support.h"
#include "resources/rs_test_types.h"
#include "support/temp_folder.h"

namespace Yx::test {

inline std::string BuiltPackRoot() { return YX_TEST_PACK_ROOT; }

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct PackEntryDesc {
    std::string name;
    std::string type;
    std::string bytes;
    uint32_t kind = 1;
    uint8_t hash = 0;  // every byte of the entry's hash record
};

// Writes a pack pair at path (a system path ending in ".~p").
inline void WritePack(const std::string& path, const std::vector<PackEntryDesc>& entries) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    RsPackWriter writer;
    String error;
    ASSERT_TRUE(writer.Begin(path.c_str(), error)) << error.CStr();
    for (const PackEntryDesc& e : entries) {
        RsHashRecord hash;
        std::memset(hash.bytes, e.hash, sizeof hash.bytes);
        ASSERT_TRUE(
            writer.Add(e.name.c_str(), e.type.c_str(), nullptr, 0, e.bytes.data(), e.bytes.size(), e.kind, hash, error))
            << error.CStr();
    }
    ASSERT_TRUE(writer.Finish(error)) << error.CStr();
}

// The instance manager started (reads served by the waiting thread), the test types
// registered and the read root at the built packs (or a temporary folder).
class PackFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FileSystem::Init();
        PlainType();
        ReloadLockedType();
        switches = GetResourceSwitches();
        FileSystem::SetReadRoot(BuiltPackRoot().c_str());
        ASSERT_TRUE(Rs_Init());
        manager = Rs_InstanceMgr::Get();
    }
    void TearDown() override {
        Rs_Shutdown();
        GetResourceSwitches() = switches;
        FileSystem::Init();
    }
    void UseTempRoot() { FileSystem::SetReadRoot(temp.Path().c_str()); }

    // The int an entry's name loads to through the reader; -1 when it does not.
    int Load(const char* name, Rs_Descriptor& type = PlainType()) {
        const uint32_t ref = Rs_ResolveName(name, type);
        if (!RsRefIsValid(ref))
            return -1;
        const int* value =
            static_cast<int*>(manager->RequestInstance(RsRefRow(ref), type, kRsPriorityBlocking, false, true, false));
        return value != nullptr ? *value : -1;
    }

    Rs_InstanceMgr* manager = nullptr;
    ResourceSwitches switches;
    TempFolder temp;
};

}  // namespace Yx::test
