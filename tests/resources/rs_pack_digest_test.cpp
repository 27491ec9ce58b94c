#include "resources/rs_pack_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "resources/rs_pack_mount.h"
#include "resources/rs_pack_test_support.h"

namespace Yx {
namespace {

class RsPackDigestTest : public test::PackFixture {
protected:
    RsDataDigest MountAndDigest() {
        GetResourceSwitches().usePackfiles = true;
        Rs_MountPacks();
        return Rs_MountedDataDigest();
    }
    // The built packs copied into the temporary root; changedIndex's index
    // gets one byte changed near its end (in a hash record, which no check
    // refuses).
    void CopyPacks(const char* changedIndex) {
        for (const char* name : {"Base", "Loc_enUS"})
            for (const char* suffix : {".~p", ".~h"}) {
                const std::string file = std::string("Win/Packs/") + name + suffix;
                std::string bytes = test::ReadBytes(test::BuiltPackRoot() + "/" + file);
                if (changedIndex != nullptr && std::string(name) == changedIndex && suffix[2] == 'h')
                    bytes[bytes.size() - 1] ^= 1;
                temp.Write(file.c_str(), bytes);
            }
        UseTempRoot();
    }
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

// One changed byte of an index is another digest; loose data has none.
TEST_F(RsPackDigestTest, AChangedIndexIsAnotherDigest) {
    CopyPacks(nullptr);
    const RsDataDigest same = MountAndDigest();
    Rs_Shutdown();
    ASSERT_TRUE(Rs_Init());
    manager = Rs_InstanceMgr::Get();
    CopyPacks("Base");
    const RsDataDigest changed = MountAndDigest();
    EXPECT_NE(std::string(changed.text.CStr()).find("Base.~p "), std::string::npos) << changed.text.CStr();
    EXPECT_NE(changed.hash, same.hash) << changed.text.CStr();
    Rs_Shutdown();
    ASSERT_TRUE(Rs_Init());
    manager = Rs_InstanceMgr::Get();
    GetResourceSwitches().usePackfiles = false;
    Rs_MountPacks();
    EXPECT_STREQ(Rs_MountedDataDigest().text.CStr(), "no packs\n");
}

}  // namespace
}  // namespace Yx
