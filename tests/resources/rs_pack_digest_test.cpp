#include "resources/rs_pack_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/rs_pack_mount.h"
#include "resources/rs_pack_test_support.h"

namespace Yx {
namespace {

class RsPackDigestTest : public test::PackFixture {
protected:
    void SetUp() override {
        test::PackFixture::SetUp();
        FileSystem::SetUserRoot(user.Path().c_str());
    }
    // The resource system started again, so that the packs mount anew.
    void Restart() {
        Rs_Shutdown();
        ASSERT_TRUE(Rs_Init());
        manager = Rs_InstanceMgr::Get();
    }
    RsDataDigest MountAndDigest() {
        GetResourceSwitches().usePackfiles = true;
        Rs_MountPacks();
        return Rs_MountedDataDigest();
    }
    // The built packs copied into the temporary root; changedIndex's index
    // gets one byte changed near its end (in a hash record, which no check
    // refuses).
    void CopyPacks(const char* changedIndex) {
        CopyPacks(changedIndex, nullptr);
    }
    // The same, with one byte in the middle of changedData's pack file (an
    // entry's stored bytes) changed, its size kept.
    void CopyPacks(const char* changedIndex, const char* changedData) {
        for (const char* name : {"Base", "Loc_enUS"})
            for (const char* suffix : {".~p", ".~h"}) {
                const std::string file = std::string("Win/Packs/") + name + suffix;
                std::string bytes = test::ReadBytes(test::BuiltPackRoot() + "/" + file);
                if (changedIndex != nullptr && std::string(name) == changedIndex && suffix[2] == 'h')
                    bytes[bytes.size() - 1] ^= 1;
                if (changedData != nullptr && std::string(name) == changedData && suffix[2] == 'p')
                    bytes[bytes.size() / 2] ^= 1;
                temp.Write(file.c_str(), bytes);
            }
        UseTempRoot();
    }

    test::TempFolder user;
};

// Every mounted pack but the language's, in mount order, by its index; the
// language a machine reads in changes nothing.
TEST_F(RsPackDigestTest, NamesEveryPackButTheLanguagesByItsIndex) {
    const RsDataDigest digest = MountAndDigest();
    const std::string text = digest.text.CStr();
    const size_t patch = text.find("Patch.~p ");
    const size_t base = text.find("Base.~p ");
    const size_t extra = text.find("Extra.~p ");
    EXPECT_NE(patch, std::string::npos) << text;
    EXPECT_LT(patch, base) << text;
    EXPECT_LT(base, extra) << text;
    EXPECT_EQ(text.find("Loc_"), std::string::npos) << text;
    Rs_MountLocalizationPack(1);
    EXPECT_EQ(Rs_MountedDataDigest().hash, digest.hash);
    EXPECT_STREQ(Rs_MountedDataDigest().text.CStr(), digest.text.CStr());
}

// One changed byte of an index, or of an entry's stored bytes, is another
// digest naming the pack; loose data has no packs.
TEST_F(RsPackDigestTest, AChangedIndexOrRecordIsAnotherDigest) {
    CopyPacks(nullptr);
    const RsDataDigest same = MountAndDigest();
    for (const auto& [index, data] : {std::pair<const char*, const char*>{"Base", nullptr}, {nullptr, "Base"}}) {
        SCOPED_TRACE(index != nullptr ? "index" : "record");
        Restart();
        CopyPacks(index, data);
        const RsDataDigest changed = MountAndDigest();
        EXPECT_NE(std::string(changed.text.CStr()).find("Base.~p "), std::string::npos) << changed.text.CStr();
        EXPECT_NE(changed.hash, same.hash) << changed.text.CStr();
    }
    Restart();
    GetResourceSwitches().usePackfiles = false;
    Rs_MountPacks();
    EXPECT_EQ(std::string(Rs_MountedDataDigest().text.CStr()).rfind("no packs\nloose ", 0), 0u);
}

// A pack's hash is read from the per-user cache while the pack's size and
// modification time stay; a pack touched since is read again.
TEST_F(RsPackDigestTest, APacksHashIsCachedBySizeAndTime) {
    CopyPacks(nullptr);
    const RsDataDigest first = MountAndDigest();
    ASSERT_NE(user.Read(kDigestCacheName).find("Base.~p"), std::string::npos);
    const std::filesystem::path pack = temp.Path() + "/Win/Packs/Base.~p";
    const auto time = std::filesystem::last_write_time(pack);
    std::string bytes = test::ReadBytes(pack.string());
    bytes[bytes.size() / 2] ^= 1;
    temp.Write("Win/Packs/Base.~p", bytes);
    std::filesystem::last_write_time(pack, time);
    EXPECT_EQ(Rs_MountedDataDigest().hash, first.hash);
    std::filesystem::last_write_time(pack, time + std::chrono::seconds(1));
    EXPECT_NE(Rs_MountedDataDigest().hash, first.hash);
}

// The loose files the Game world reads count by path and bytes, in a fixed
// order; files elsewhere under the root do not.
TEST_F(RsPackDigestTest, LooseGameDataCountsByPathAndBytes) {
    temp.Write("Data/Prototypes/Unit.proto", "Unit { Health 10 }");
    temp.Write("Gameplay/Waves.Wave", "wave 1");
    temp.Write("UI/Menu.txt", "menu");
    UseTempRoot();
    GetResourceSwitches().usePackfiles = false;
    Rs_MountPacks();
    const RsDataDigest first = Rs_MountedDataDigest();
    EXPECT_NE(std::string(first.text.CStr()).find("(2 files)"), std::string::npos) << first.text.CStr();
    temp.Write("UI/Menu.txt", "other");
    EXPECT_EQ(Rs_MountedDataDigest().hash, first.hash);
    temp.Write("Data/Prototypes/Unit.proto", "Unit { Health 11 }");
    EXPECT_NE(Rs_MountedDataDigest().hash, first.hash);
}

// The cache file is read back as written, whatever its numbers: a line of
// the largest stamps once lost its end to a short buffer.
TEST(RsDigestCache, ReadsBackWhatItWritesAndSkipsMalformedLines) {
    using rs_digest::CachedPack;
    std::vector<CachedPack> packs(2);
    packs[0].path = "/data/Win/Packs/Base.~p";
    packs[0].stamp = {4096, 133000000000000000u, 512, 133000000000000001u};
    packs[0].hash = 0x89ABCDEFu;
    packs[0].bytes = 4608;
    packs[1].path = "Packs/Far.~p";
    packs[1].stamp = {INT64_MIN, UINT64_MAX, INT64_MAX, UINT64_MAX};
    packs[1].hash = 0xFFFFFFFFu;
    packs[1].bytes = INT64_MIN;
    const std::string text = rs_digest::FormatDigestCache(packs);
    const std::vector<CachedPack> back = rs_digest::ParseDigestCache(text + "1 2 3\n1 2 3 4 5 6\n");
    ASSERT_EQ(back.size(), packs.size()) << text;
    for (size_t i = 0; i < packs.size(); ++i) {
        EXPECT_EQ(back[i].path, packs[i].path);
        EXPECT_TRUE(back[i].stamp == packs[i].stamp) << i;
        EXPECT_EQ(back[i].hash, packs[i].hash);
        EXPECT_EQ(back[i].bytes, packs[i].bytes);
    }
    EXPECT_TRUE(rs_digest::ParseDigestCache("data digest cache 0\n" + text.substr(text.find('\n') + 1)).empty());
}

}  // namespace
}  // namespace Yx
