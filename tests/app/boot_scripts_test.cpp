// The boot group: which quoted paths of the boot script are preloaded, and
// the group's members.
#include "app/boot_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/rs_blob.h"
#include "resources/rs_clump.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

std::vector<std::string> Scan(const std::string& text) {
    Array<String> paths;
    ScanBootScriptPaths(text.data(), text.size(), paths);
    std::vector<std::string> out;
    for (const String& path : paths)
        out.push_back(path.CStr());
    return out;
}

TEST(ScanBootScriptPaths, QuotedDataLuaPathsAreTakenAsWritten) {
    const struct {
        const char* label;
        std::string text;
        std::vector<std::string> paths;
    } cases[] = {
        {"apostrophes, backslashes, upper case", "dofile('Data\\Script\\Foo.LUA')", {"Data\\Script\\Foo.LUA"}},
        {"inside a comment", "-- require \"data/x.lua\"\nx = 1", {"data/x.lua"}},
        {"not ending in .lua", "f(\"data/a.lua.bak\")", {}},
        {"a bad path does not hide the next", "f(\"data/a.lua.bak\", \"data/b.lua\")", {"data/b.lua"}},
        {"unclosed", "f(\"data/a.lua", {}},
        {"another folder", "f(\"scripts/a.lua\")", {}},
        {"empty", "", {}},
        {"two", "a = 'DATA/one.lua' b = \"Data/Two.Lua\"", {"DATA/one.lua", "Data/Two.Lua"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(c.text), c.paths) << c.label;
}

class LoadBootScriptGroupTest : public test::RsFixture {};

TEST_F(LoadBootScriptGroupTest, HoldsBothScriptsAndEveryNamedScript) {
    Rs_Descriptor& blob = Blob::StaticRsDescriptor();
    ASSERT_NE(AddFile("boot.pack", {{"Data/Config/boot.lua", &blob, "dofile('Data/Scripts/a.lua')"},
                                    {"Data/Config/input.lua", &blob, ""},
                                    {"Data/Scripts/a.lua", &blob, "x = 1"}}),
              nullptr);
    RsClumpInstance* group = LoadBootScriptGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->Name(), kBootGroupName);
    EXPECT_EQ(group->Users(), 1);
    EXPECT_EQ(group->MemberCount(), 3u);
    EXPECT_TRUE(group->Contains(BlobRef::Resolve("Data/Scripts/a.lua")));
    EXPECT_TRUE(group->LoadAll());
    group->AddRef(-1);
    delete group;
}

TEST_F(LoadBootScriptGroupTest, EmptyBootScriptGivesTheTwoFixedMembers) {
    Rs_Descriptor& blob = Blob::StaticRsDescriptor();
    ASSERT_NE(AddFile("boot.pack", {{"Data/Config/boot.lua", &blob, ""}, {"Data/Config/input.lua", &blob, "y = 2"}}),
              nullptr);
    RsClumpInstance* group = LoadBootScriptGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->MemberCount(), 2u);
    group->AddRef(-1);
    delete group;
}

}  // namespace
}  // namespace Yx
