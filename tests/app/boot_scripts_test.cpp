// The boot group: which quoted paths of the boot script are preloaded, and
// the group's members; the sample's boot script runs every script it names.
#include "app/boot_scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "object/script/script_test_support.h"
#include "resources/rs_blob.h"
#include "resources/rs_clump.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// Copies the engine's strings into std::string, so that a whole result can be compared with one
// expected vector and printed when it differs. The length goes in separately, since the scan takes
// a pointer and a size.
std::vector<std::string> Scan(const std::string& text) {
    Array<String> paths;
    ScanBootScriptPaths(text.data(), text.size(), paths);
    std::vector<std::string> out;
    for (const String& path : paths)
        out.push_back(path.CStr());
    return out;
}

// The scan looks at quoted text and does not parse Lua, so a path inside a comment counts too. The
// folder and the extension match in either case, but the path keeps its spelling: 'DATA/one.lua'
// comes out as DATA/one.lua. In the fourth case data/a.lua.bak is dropped for its ending and the
// scan still goes on to find data/b.lua.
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
    // Three members: boot.lua, input.lua, which joins although the boot script does not name it,
    // and a.lua, found by scanning the boot script's text.
    EXPECT_EQ(group->MemberCount(), 3u);
    EXPECT_TRUE(group->Contains(BlobRef::Resolve("Data/Scripts/a.lua")));
    EXPECT_TRUE(group->LoadAll());
    // The group comes back with one user, held by the caller. That use is given back before the
    // delete, so the count is zero when the group goes.
    group->AddRef(-1);
    delete group;
}

// An empty boot script is a valid one: the scan finds no path, so just boot.lua and input.lua are
// left, and a group is still returned.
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

// The sample's boot script runs each script it names, in its order, in the
// game's script state: the start-up helpers and the menus' helpers exist
// after it.
class SampleBootScript : public test::ScriptFixtureOn<> {};

TEST_F(SampleBootScript, RunsEveryScriptItNames) {
    auto sample = [](const std::string& path) {
        // Binary mode keeps the line ends as they are on disk. A file that cannot be opened reads
        // as empty text here, so a missing script shows up later, as a table that was not created.
        std::ifstream in(std::string(YX_SAMPLE_DATA_DIR) + "/" + path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    test::MapScriptSource scripts;
    const std::string boot = sample("Data/Config/boot.lua");
    Array<String> named;
    ScanBootScriptPaths(boot.data(), boot.size(), named);
    // Stops here if the sample names fewer than two scripts, since running a nearly empty boot
    // script would prove little.
    ASSERT_GE(named.Count(), 2u);
    // The map's keys are the paths as the boot script spells them, which is how it will ask for
    // them.
    for (const String& path : named)
        scripts.m_files[path.CStr()] = sample(path.CStr());
    Run("app = { GetCodeBuildVersion = function() return 1 end, GetDataBuildVersion = function() return 2 end }");
    EXPECT_EQ(Run(boot), "");
    EXPECT_EQ(Run("return startup.ready, type(ui_title), type(ui_missions), type(ui_results), type(ui_mechbay)"),
              "true, table, table, table, table");
}

}  // namespace
}  // namespace Yx
