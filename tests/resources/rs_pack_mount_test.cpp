/*
 * Exercises the mounting of pack files: the order of the mount table, which file wins a contested
 * name, the switch of the language pack, and the registering of packs from Lua. The fixture starts
 * the instance manager over the built packs, or over a temporary read root when a test needs its
 * own set of files. A name resolves through the mount table to a row and the row loads an int, so
 * the value read back tells which pack answered. The last test reads entries on several threads
 * while the language is being switched.
 */
#include "resources/rs_pack_mount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "object/script/lua_api.h"
#include "object/script/script_state.h"
#include "resources/files/path_util.h"
#include "resources/rs_io.h"
#include "resources/rs_mount.h"
#include "resources/rs_pack_file.h"
#include "resources/rs_pack_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class RsPackMountTest : public test::PackFixture {
protected:
    // Lists the slots from 0 upwards, so the result shows mount order as well as content. Folders
    // are cut off because the read root differs between tests.
    std::vector<std::string> MountedNames() const {
        std::vector<std::string> names;
        for (uint32_t slot = 0; slot < Rs_MountedFileCount(); ++slot)
            names.push_back(FileNamePart(Rs_GetMountedFile(slot)->GetPath()));
        return names;
    }
    // The reference is not checked for validity, so pass only names that a mounted pack holds.
    uint32_t RowOf(const char* name) const { return RsRefRow(Rs_ResolveName(name, test::PlainType())); }
    // The switch has to be on before the call, since mounting does nothing without it. The
    // fixture's TearDown puts the old switches back.
    void MountAll() {
        GetResourceSwitches().usePackfiles = true;
        Rs_MountPacks();
    }
};

TEST_F(RsPackMountTest, MountsThePatchThenThePacksByNameThenTheLanguage) {
    MountAll();
    // "MyPatch.~p" ends in "Patch.~p": neither scanned nor the patch.
    EXPECT_EQ(MountedNames(), (std::vector<std::string>{"Patch.~p", "Base.~p", "DLC1.~p", "Extra.~p", "Loc_enUS.~p"}));
    EXPECT_EQ(Rs_GetPatchSource(), kRsPatchFromPacks);
    // The first mounted file that holds a name owns it.
    const struct {
        const char* name;
        int value;
    } cases[] = {{"a", 99},         {"b", 2}, {"shared", 10}, {"c", 3}, {"worlds/vantor_dlc/x", 6},
                 {"greeting", 100}, {"z", -1}};
    // "z" is in none of the mounted packs, so Load gives its -1 for an unresolved name.
    for (const auto& c : cases)
        EXPECT_EQ(Load(c.name), c.value) << c.name;
    // The rows that lost their names are dead: Base's "a" (the patch has
    // it), Base's downloadable-world entry, Extra's "shared".
    auto* base = static_cast<RsPackFile*>(Rs_GetMountedFile(1));
    // Slots 1 and 3 follow from the order checked above: patch 0, Base 1, DLC1 2, Extra 3,
    // language 4.
    auto* extra = static_cast<RsPackFile*>(Rs_GetMountedFile(3));
    for (const uint32_t row : {base->FirstRow(), base->FirstRow() + 3, extra->FirstRow()})
        EXPECT_NE(manager->State(row) & Rs_InstanceMgr::kStateDead, 0u) << row;
    // Base's second entry is the counter-check: a pack that loses some names keeps its other rows
    // alive.
    EXPECT_EQ(manager->State(base->FirstRow() + 1) & Rs_InstanceMgr::kStateDead, 0u);
    // The language pack stays out of the asset cache; mounting again changes nothing.
    EXPECT_FALSE(Rs_GetMountedFile(4)->IsCacheable());
    EXPECT_TRUE(base->IsCacheable());
    // The path differs from the mounted one in letter case, yet it counts as the same pack and
    // gives null.
    EXPECT_EQ(Rs_MountPack("WIN/packs/base.~P", false), nullptr);
    // Loc_frFR is not the mounted language, but a second language pack is turned away here too.
    // Changing language goes through Rs_MountLocalizationPack.
    EXPECT_EQ(Rs_MountPack("Win/Packs/Loc_frFR.~p", false), nullptr);
    EXPECT_EQ(Rs_MountedFileCount(), 5u);
}

TEST_F(RsPackMountTest, MountsNothingWithPackfilesOff) {
    GetResourceSwitches().usePackfiles = false;
    Rs_MountPacks();
    EXPECT_EQ(Rs_MountedFileCount(), 0u);
    // With no file mounted the name has no owner, although the packs are there under the read
    // root.
    EXPECT_EQ(Load("a"), -1);
}

TEST_F(RsPackMountTest, SwitchingTheLanguageReloadsLoadedEntriesLockedOrNot) {
    MountAll();
    // The language pack is mounted last, in slot 4. The pointer is kept to show later that a
    // switch reuses the same file object.
    RsFile* language = Rs_GetMountedFile(4);
    EXPECT_EQ(Load("greeting"), 100);
    // A holder keeps its lock on farewell across the switch; its type cannot
    // be replaced in place, so the holder's instance is kept alive for it.
    const uint32_t farewell = RowOf("farewell");
    // Takes the lock that ReleaseInstance gives back near the end of the test. Without it the old
    // instance would have no holder to be kept alive for.
    const int* held = static_cast<int*>(manager->AcquireInstance(farewell, test::PlainType()));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*held, 101);

    Rs_MountLocalizationPack(1);
    // The instance words below are read directly, without a blocking request, so the queued
    // reloads must have finished first.
    manager->WaitForAllLoads(true);  // the reloads were queued
    // The file object and its slot survive the switch and only the path changes, so pointers to
    // the language file stay good.
    EXPECT_EQ(Rs_GetMountedFile(4), language);
    EXPECT_STREQ(FileNamePart(language->GetPath()), "Loc_frFR.~p");
    // An instance word holds the object's address as an integer, hence the double cast. greeting
    // goes from 100 to 200 with the language.
    EXPECT_EQ(*static_cast<int*>(reinterpret_cast<void*>(manager->InstanceWord(RowOf("greeting")))), 200);
    EXPECT_EQ(*static_cast<int*>(reinterpret_cast<void*>(manager->InstanceWord(farewell))), 201);
    // Two objects now exist for farewell: the row points at the new one with 201, while the holder
    // still reads 101 from the old one.
    EXPECT_EQ(*held, 101);
    // The count is one because greeting had no holder, so its old instance was not kept.
    ASSERT_EQ(manager->KeepAlive().Count(), 1u);
    EXPECT_EQ(manager->KeepAlive()[0].object, held);

    // The same language again does nothing; a missing one (deDE) and an
    // index past the list fall back to enUS.
    const uintptr_t greeting = manager->InstanceWord(RowOf("greeting"));
    Rs_MountLocalizationPack(1);
    EXPECT_EQ(manager->InstanceWord(RowOf("greeting")), greeting);
    Rs_MountLocalizationPack(3);
    manager->WaitForAllLoads(true);
    EXPECT_STREQ(FileNamePart(language->GetPath()), "Loc_enUS.~p");
    EXPECT_EQ(*static_cast<int*>(reinterpret_cast<void*>(manager->InstanceWord(RowOf("greeting")))), 100);
    // Goes back to frFR first. From enUS, the fallback for index 9 would be indistinguishable from
    // a call that did nothing.
    Rs_MountLocalizationPack(1);
    Rs_MountLocalizationPack(9);
    // The path has changed by the time the call returns, so no wait is needed to check it.
    EXPECT_STREQ(FileNamePart(language->GetPath()), "Loc_enUS.~p");
    EXPECT_EQ(Rs_MountedFileCount(), 5u);
    manager->ReleaseInstance(farewell, test::PlainType());
    // Kept-alive instances are their holders' to let go.
    for (const Rs_InstanceMgr::KeptAlive& kept : manager->KeepAlive())
        test::TestManager().DestroyObject(*kept.descriptor, kept.object);
}

TEST_F(RsPackMountTest, WithoutAnyLanguagePackNoLanguageIsMountedAndThatIsAnError) {
    // A pack is a pair of files, the data in .~p and the index in .~h, so both are copied.
    temp.Write("Win/Packs/Base.~p", test::ReadBytes(test::BuiltPackRoot() + "/Win/Packs/Base.~p"));
    temp.Write("Win/Packs/Base.~h", test::ReadBytes(test::BuiltPackRoot() + "/Win/Packs/Base.~h"));
    UseTempRoot();
    // The capture must exist before mounting, or the message would be missed.
    test::TraceCapture trace;
    MountAll();
    EXPECT_EQ(MountedNames(), std::vector<std::string>{"Base.~p"});
    EXPECT_EQ(Rs_GetPatchSource(), kRsPatchNone);
    EXPECT_TRUE(trace.Contains("No language pack"));
}

TEST_F(RsPackMountTest, APackPastAFullMountTableIsRefusedAndKeptDisabled) {
    // The mount table does not own these files, so this vector must keep them alive for as long as
    // they are mounted.
    std::vector<std::unique_ptr<test::MemRsFile>> others;
    // Fills the slots that are left, so that the next mount finds none free.
    while (Rs_MountedFileCount() < kRsMaxMountedFiles) {
        others.push_back(std::make_unique<test::MemRsFile>("other", std::vector<test::MemRsFile::Entry>{}));
        ASSERT_GE(Rs_MountFile(others.back().get()), 0);
    }
    test::TraceCapture trace;
    EXPECT_EQ(Rs_MountPack("Win/Packs/Base.~p", false), nullptr);
    EXPECT_TRUE(trace.Contains("slots are taken"));
    EXPECT_EQ(Load("a"), -1);
    // Its rows name it, so it stays (disabled) until shut-down.
    RsFile* base = manager->GetRowFile(manager->RowCount() - 1);
    // Rows are appended at the end, so the last one belongs to the pack just refused: its rows
    // were added before the lack of a slot turned it away.
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->IsDisabled());
    // Empties the table while the files in others still exist. They are destroyed when this body
    // ends, which is before TearDown runs.
    Rs_ClearMountedFiles();
}

TEST(Rs_IsLocalisationPackPath, FindsLocUnderAnySeparatorAndCase) {
    // A path counts when "Loc_", in any letter case, comes straight after a separator. A bare
    // "Loc_enUS.~p" has no separator, "Local" lacks the underscore, and in "xLoc_a" another letter
    // comes first.
    const struct {
        const char* path;
        bool loc;
    } cases[] = {{"Win/Packs/Loc_enUS.~p", true}, {"Win\\Packs\\LOC_frFR.~p", true}, {"Loc_enUS.~p", false},
                 {"Win/Packs/Local.~p", false},   {"Win/Packs/xLoc_a.~p", false},    {nullptr, false}};
    for (const auto& c : cases)
        EXPECT_EQ(Rs_IsLocalisationPackPath(c.path), c.loc) << (c.path != nullptr ? c.path : "null");
    EXPECT_STREQ(Rs_LanguageCode(5), "jaJP");
    // Indexes outside the list, above or below it, give enUS.
    EXPECT_STREQ(Rs_LanguageCode(9), "enUS");
    EXPECT_STREQ(Rs_LanguageCode(-1), "enUS");
}

// A script names a pack inside the packs folder of the data root, never one
// elsewhere, and learns nothing from the refusal about what exists.
TEST_F(RsPackMountTest, RegisterPackfileFindsPacksInsideThePacksFolderOnly) {
    const std::string extraIndex = test::ReadBytes(test::BuiltPackRoot() + "/Win/Packs/Extra.~h");
    const std::string extraData = test::ReadBytes(test::BuiltPackRoot() + "/Win/Packs/Extra.~p");
    // The same valid pack is placed in the packs folder, beside it and at the root, so a refusal
    // below comes from where the name points and not from a missing or broken file.
    for (const char* folder : {"Win/Packs/Extra", "Win/Outside", "Outside"}) {
        temp.Write(std::string(folder) + ".~h", extraIndex);
        temp.Write(std::string(folder) + ".~p", extraData);
    }
    UseTempRoot();
    const std::string absoluteInside = temp / "Win/Packs/Extra.~p";
    const std::string absoluteOutside = temp / "Win/Outside.~p";
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"Extra.~p", true},
        {"Win/Packs/Extra.~p", true},
        {"win\\PACKS\\Extra.~p", true},
        {"./Extra.~p", true},
        {"Win/Packs/../Packs/Extra.~p", true},
        // Valid packs elsewhere.
        {absoluteInside, false},
        {absoluteOutside, false},
        {"../Outside.~p", false},
        {"Win/Packs/../Outside.~p", false},
        {"Win/Packs/../../Outside.~p", false},
        {"../../Outside.~p", false},
        {"..\\..\\Outside.~p", false},
        {"Win/Outside.~p", false},
        {"Win/Packs", false},
        {"C:/Win/Packs/Extra.~p", false},
        {std::string("Extra.~p\0/../../Outside.~p", 26), false},
        {"", false},
        // What does not exist is refused in the same words.
        {"Missing.~p", false},
        {"../Missing.~p", false},
    };
    ScriptState state;
    ASSERT_TRUE(state.Create() && OpenGameLibraries(state.L()));
    lua_State* L = state.L();
    // Counts the files the manager knows. Each accepted name adds one, even though the valid names
    // all lead to the same pack, and a refused name adds none.
    uint32_t bound = manager->FileCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the line count below covers this one call.
        test::TraceCapture capture;
        lua_getglobal(L, "rs");
        lua_getfield(L, -1, "RegisterPackfile");
        // The length is passed along so that the name with a NUL inside arrives whole, all 26
        // bytes of it.
        lua_pushlstring(L, c.name.data(), c.name.size());
        // A refusal is a plain false result and not a Lua error, so the call itself must succeed
        // for bad names too.
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
        EXPECT_EQ(lua_toboolean(L, -1) != 0, c.valid);
        lua_settop(L, 0);
        bound += c.valid ? 1 : 0;
        EXPECT_EQ(manager->FileCount(), bound);
        const std::vector<test::TraceLine> lines = capture.Lines();
        if (c.valid) {
            EXPECT_EQ(capture.ErrorCount(), 0);
        } else {
            ASSERT_EQ(lines.size(), 1u);
            // The message shows a name only up to its first NUL: the 26-byte name appears as
            // 'Extra.~p'. Without a NUL, find gives npos and substr keeps the whole name.
            const std::string shown = c.name.substr(0, c.name.find('\0'));
            EXPECT_EQ(lines[0].text, "rs.RegisterPackfile: '" + shown + "' is not a valid pack of Win/Packs");
        }
    }
    EXPECT_EQ(Rs_MountedFileCount(), 0u);
    // Game-world scripts do not get it: a pack one peer has would change
    // what that peer loads.
    state.SetLockStep(true);
    // Here the call raises an error instead of returning false, even for a name that was accepted
    // above.
    EXPECT_NE(luaL_dostring(L, "return rs.RegisterPackfile('Extra.~p')"), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("rs.RegisterPackfile is not available to Game-world scripts"),
              std::string::npos);
    EXPECT_EQ(manager->FileCount(), bound);
}

TEST_F(RsPackMountTest, RegisterPackfileAnswersWhetherThePackIsValidToAGameScript) {
    test::TraceCapture quiet;
    ScriptState state;
    ASSERT_TRUE(state.Create() && OpenGameLibraries(state.L()));
    lua_State* L = state.L();
    // Runs a script that returns one value and pops it, which leaves the stack level for the next
    // call.
    const auto answer = [L](const char* script) {
        EXPECT_EQ(luaL_dostring(L, script), 0) << script;
        const bool valid = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return valid;
    };
    EXPECT_TRUE(answer("return rs.RegisterPackfile('Win/Packs/Extra.~p')"));
    EXPECT_FALSE(answer("return rs.RegisterPackfile('Win/Packs/Missing.~p')"));
    // A missing argument is answered with false as well, not with an error.
    EXPECT_FALSE(answer("return rs.RegisterPackfile()"));
    // Bound, not registered: its names resolve to nothing.
    EXPECT_EQ(manager->FileCount(), 2u);
    EXPECT_EQ(Rs_MountedFileCount(), 0u);
    EXPECT_EQ(Load("c"), -1);
    // The language switch from a script, with the render device borrowed
    // around its waits.
    MountAll();
    // Static, so that the hooks can be lambdas without captures and still count.
    static int borrowed = 0, returned = 0;
    RsAppHooks hooks;
    hooks.acquireDevice = [] { ++borrowed; };
    hooks.releaseDevice = [] { ++returned; };
    const RsAppHooks previous = Rs_InstanceMgr::SetAppHooks(hooks);
    ASSERT_EQ(luaL_dostring(L, "rs.SetLocalizedPackFile(1)"), 0);
    // The hooks are shared by the whole process, so the previous ones go back before anything else
    // runs.
    Rs_InstanceMgr::SetAppHooks(previous);
    EXPECT_STREQ(FileNamePart(Rs_GetMountedFile(Rs_MountedFileCount() - 1)->GetPath()), "Loc_frFR.~p");
    // One borrow and one return: the device is handed back once the switch is done.
    EXPECT_EQ(borrowed, 1);
    EXPECT_EQ(returned, 1);
}

TEST_F(RsPackMountTest, ConcurrencyReadsDuringLanguageSwitchesReadOneLanguageWhole) {
    MountAll();
    RsFile* language = Rs_GetMountedFile(4);
    ASSERT_NE(language, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> mixed{0};
    const auto reader = [&] {
        IoThreadContext context(1);
        // Runs at least four rounds even if stop is set before the thread gets going. Three
        // threads thus make at least 12 reads, the number checked at the end. Even rounds read
        // entry 0, odd rounds entry 1.
        for (uint32_t round = 0; !stop.load() || round < 4; ++round) {
            const uint32_t entry = round % 2;
            IOR_Asset request;
            request.row = language->FirstRow() + entry;
            request.descriptor = &test::PlainType();
            request.file = language;
            {
                // Requests are located under the row lock.
                OsLock hold(manager->RowLock());
                Rs_LocateEntry(*language, entry, test::PlainType(), request);
            }
            // The row lock is already released here, so a switch can fall between locating the
            // entry and reading it. The read must still succeed; a failed one counts as mixed.
            if (!manager->Io()->ReadAssetBytes(request, context)) {
                ++mixed;
                continue;
            }
            // The bytes carry no terminator that could be relied on, so the length comes from the
            // request.
            const std::string text(static_cast<const char*>(request.buffers[0].data), size_t(request.unpackedSize));
            // Either language is right, as the switch may come before or after the read, but the
            // text must be one complete value of this entry.
            const bool whole = entry == 0 ? (text == "100" || text == "200") : (text == "101" || text == "201");
            mixed += whole ? 0 : 1;
            ++reads;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(reader);
    // The index alternates because asking for the current language again does nothing and would
    // put no strain on the readers.
    for (int i = 0; i < 20; ++i)
        Rs_MountLocalizationPack(i % 2 == 0 ? 1 : 0);
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_GE(reads.load(), 12);
}

}  // namespace
}  // namespace Yx
