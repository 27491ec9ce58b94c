// The debug namespace's resource tools as scripts call them: the resource
// log, single resources, clumps held by name, and bulk loads, with the
// argument counts, the errors of wrong kinds and file names kept inside the
// write root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/string.h"
#include "object/script/script_test_support.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "resources/files/file_system.h"
#include "resources/rs_blob.h"
#include "resources/rs_clump.h"
#include "resources/rs_resource_log.h"
#include "resources/rs_test_support.h"
#include "resources/rs_test_types.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A type whose instances (the test manager's ints) have a text form.
bool WriteNumberText(const void* object, TextOutputDataStream& stream) {
    // The instance is an int made from the entry's text, so the entry "7" is written as "number
    // 7".
    return TextValue<String>::Write(stream, String::Format("number %d", *static_cast<const int*>(object)));
}
// The writer passed to Register is what gives this type a text form. The plain test type is used
// as the opposite case, where saving has to fail.
Rs_Descriptor& SavableType() {
    static Rs_Descriptor& d = []() -> Rs_Descriptor& {
        auto* descriptor = new Rs_Descriptor{
            "TestSavable", ".tsav", "test savable", 4, kRsCategoryGameData, 0, 0, kRsKindBinary, &test::TestManager()};
        descriptor->ready = true;
        return Rs_Descriptor::Register(*descriptor, nullptr, WriteNumberText, nullptr);
    }();
    return d;
}

// Registers the type during static initialisation, before any fixture is set up. Nothing reads the
// variable; the comma expression only gives the call a value to store.
[[maybe_unused]] const bool s_savableRegistered = (SavableType(), true);

std::string Clumps() {
    std::ifstream in(std::string(YX_TEST_PACK_ROOT) + "/Clumps/main.Clumps", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A missing file reads as an empty string, so a save that never happened shows up as text not
// found.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RsDebugScriptFunctions : public test::ScriptFixtureOn<test::RsFixture> {
protected:
    void SetUp() override {
        test::ScriptFixtureOn<test::RsFixture>::SetUp();
        // Each test gets its own folder as the write root, so a file that appears outside it can
        // only come from a name that escaped.
        FileSystem::SetWriteRoot(temp.Path().c_str());
        std::vector<test::MemRsFile::Entry> entries;
        // Unlike the pack in the clump tests, all eight entries hold numbers here, so m6 can be
        // built too.
        for (int i = 0; i < 8; ++i)
            entries.push_back({"m" + std::to_string(i), &test::PlainType(), std::to_string(i)});
        entries.push_back({"Notes/Seven.tsav", &SavableType(), "7"});
        entries.push_back({kRsMainClumpsName, &Blob::StaticRsDescriptor(), Clumps()});
        ASSERT_NE(AddFile("pack", entries), nullptr);
    }
    void TearDown() override {
        // The log may still be open on a file in the temporary folder, and clumps may still hold
        // references to rows. Both are let go before the base fixture takes the manager down.
        Rs_StopResourceLog();
        RsClump::Shutdown();
        test::ScriptFixtureOn<test::RsFixture>::TearDown();
    }

    // Reference counts are kept by row, while names resolve to whole references, so the tests
    // convert here.
    uint32_t Row(const char* name, Rs_Descriptor& type) { return RsRefRow(Rs_ResolveName(name, type)); }

    // Destroyed with the fixture object, after TearDown has stopped the log that writes into it.
    test::TempFolder temp;
};

TEST_F(RsDebugScriptFunctions, WrongCountsAnswerNothingAndWrongKindsAreErrors) {
    for (const char* call :
         {"debug.StartRsLog()", "debug.StopRsLog(1)", "debug.LoadResource()", "debug.SaveResource('m1')",
          "debug.LoadClump()", "debug.DeleteClump('a', 'b')", "debug.AddClumpReference()", "debug.UnloadAssets(1)",
          "debug.PreloadAsset()", "debug.PreloadAllAssets(1)", "debug.WaitForAllPending(1)",
          "debug.StartResourceLog('a', 'b')", "debug.StopResourceLog(1)"}) {
        SCOPED_TRACE(call);
        // select('#', ...) counts the values a call returns, so "0" means that it returned nothing
        // at all. A returned nil or false would count as 1.
        EXPECT_EQ(Run(std::string("return select('#', ") + call + ")"), "0");
    }
    // The argument counts are accepted here, so it is the kind of an argument that fails. Numbers
    // are not taken as strings: PreloadAsset(1) is an error, not a lookup of "1".
    for (const char* call : {"debug.StartRsLog(1)", "debug.LoadResource({})", "debug.LoadResource('m1', 2)",
                             "debug.SaveResource('m1', true)", "debug.LoadClump(nil)", "debug.PreloadAsset(1)",
                             "debug.RemoveClumpReference(false)"}) {
        SCOPED_TRACE(call);
        // rfind with position 0 can match only at the start, so this asks whether the result
        // begins with "error:".
        EXPECT_EQ(Run(call).rfind("error:", 0), 0u) << Run(call);
    }
}

TEST_F(RsDebugScriptFunctions, TheResourceLogStaysInsideTheWriteRoot) {
    test::TraceCapture capture;
    ExpectResults({
        {"return debug.StartRsLog('logs/first.rlog')", "true"},
        {"debug.StopRsLog()", ""},
        {"return debug.StartResourceLog('second.rlog')", "true"},
        {"debug.StopResourceLog()", ""},
        {"return debug.StartRsLog('../outside.rlog')", "false"},
        {"return debug.StartResourceLog('/tmp/absolute.rlog')", "false"},
        {"return debug.StartRsLog('')", "false"},
    });
    // The last three starts were refused, and a refused start must not leave a log running.
    EXPECT_FALSE(Rs_IsResourceLogActive());
    // The folder logs did not exist in the new write root, so starting the log has to create it.
    EXPECT_TRUE(std::filesystem::exists(temp / "logs/first.rlog"));
    EXPECT_TRUE(std::filesystem::exists(temp / "second.rlog"));
    // Looks where "../outside.rlog" would have landed, one level above the write root.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(temp.Path()).parent_path() / "outside.rlog"));
    EXPECT_TRUE(capture.Contains("'../outside.rlog'"));
}

TEST_F(RsDebugScriptFunctions, LoadsPreloadsSavesAndUnloads) {
    ExpectResults({
        // The type by name, or by the name's extension.
        {"return debug.LoadResource('m1', 'TestPlain')", "true"},
        {"return debug.LoadResource('Notes/Seven.tsav')", "true"},
        {"return debug.LoadResource('m1'), debug.LoadResource('m1', 'NoSuchType')", "false, false"},
        {"return debug.LoadResource('m9', 'TestPlain')", "false"},
        {"return debug.PreloadAsset('m2', 'TestPlain'), debug.PreloadAsset('m9', 'TestPlain')", "true, false"},
    });
    // LoadResource has finished the load when it returns, so m1 can be checked before anything is
    // delivered. m2 was only preloaded and is checked after the wait.
    EXPECT_TRUE(RsRefBase(RsRefFromRow(Row("m1", test::PlainType()))).IsLoaded());
    EXPECT_GT(manager->RefCount(Row("m1", test::PlainType())), 0u);
    Deliver();
    EXPECT_EQ(Run("debug.WaitForAllPending()"), "");
    EXPECT_TRUE(RsRefBase(RsRefFromRow(Row("m2", test::PlainType()))).IsLoaded());

    ExpectResults({
        {"return debug.SaveResource('Notes/Seven.tsav', 'saved/seven.txt')", "true"},
        // No text form; a name that leaves the root.
        {"return debug.SaveResource('m1', 'm1.txt', 'TestPlain')", "false"},
        {"return debug.SaveResource('Notes/Seven.tsav', '../../seven.txt')", "false"},
    });
    EXPECT_NE(ReadText(temp / "saved/seven.txt").find("number 7"), std::string::npos);
    // A refused save must not leave an empty file behind either.
    EXPECT_FALSE(std::filesystem::exists(temp / "m1.txt"));

    // m2 is unreferenced and goes; m1 keeps the reference LoadResource took.
    EXPECT_EQ(Run("return debug.UnloadAssets()"), "1");
    EXPECT_FALSE(RsRefBase(RsRefFromRow(Row("m2", test::PlainType()))).IsLoaded());
    EXPECT_TRUE(RsRefBase(RsRefFromRow(Row("m1", test::PlainType()))).IsLoaded());
    // Counts the whole pack: eight numbered entries, Seven.tsav and the clumps file make 10. m1 is
    // still loaded and is counted all the same.
    EXPECT_EQ(Run("return debug.PreloadAllAssets()"), "10");
}

TEST_F(RsDebugScriptFunctions, ClumpsAreHeldByNameWithTheirUsers) {
    // SetUp only mounts the clumps file; the tables have to be loaded before a script can find a
    // clump by name.
    ASSERT_TRUE(RsClump::LoadMainClumps());
    // LoadClump counts as the first user, so the calls give 2, then 1, then 0. A release at 0
    // stays at 0, and the next reference gives 1 again. Before LoadClump the name is not held, so
    // adding a reference returns nothing.
    ExpectResults({
        {"return debug.AddClumpReference('Level1')", ""},
        {"return debug.LoadClump('Nothing'), debug.DeleteClump('Level1')", "false, false"},
        // Level1's members are m3, m4, m5 and m7.
        {"return debug.LoadClump('Level1')", "true"},
        {"return debug.AddClumpReference('Level1'), debug.RemoveClumpReference('Level1')", "2, 1"},
        {"return debug.RemoveClumpReference('Level1'), debug.RemoveClumpReference('Level1')", "0, 0"},
        {"return debug.AddClumpReference('Level1')", "1"},
        {"return debug.PreloadClump('Menu'), debug.PreloadClump('Nothing')", "true, false"},
    });
    EXPECT_GT(manager->RefCount(Row("m3", test::PlainType())), 0u);
    // Deleting does not wait for the count to reach 0: one user is left, and m3 is still released.
    // The second call finds no clump held under that name.
    EXPECT_EQ(Run("return debug.DeleteClump('Level1'), debug.DeleteClump('Level1')"), "true, false");
    EXPECT_EQ(manager->RefCount(Row("m3", test::PlainType())), 0u);
    // Menu is still held: the clump tables' shut-down lets it go first.
}

}  // namespace
}  // namespace Yx
