/*
 * Follows loose source assets through munging: a text source is turned into a munged file in a
 * cache folder, which then serves later loads until something makes it stale. The fixture writes
 * one memo source dated an hour back, and the tests build it either directly through an
 * RsAssetFile or by resolving its name through the instance manager. Freshness is steered by
 * setting file times rather than by waiting. Several tests swap process-wide hooks (the switch
 * query, the munge file reader, a type's loader) and hand the previous ones back at the end.
 */
#include "resources/rs_asset_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "resources/files/file.h"
#include "resources/files/file_system_fixture.h"
#include "resources/rs_manager.h"
#include "resources/rs_munge_params.h"
#include "resources/rs_munged_file.h"
#include "resources/rs_munged_header.h"
#include "resources/rs_system.h"
#include "resources/rs_test_types.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::Memo;
using test::MemoType;

class RsAssetFileTest : public test::FileSystemFixture {
protected:
    void SetUp() override {
        test::FileSystemFixture::SetUp();
        MemoType();
        FileSystem::SetReadRoot(Engine().c_str());
        FileSystem::SetWriteRoot(Engine().c_str());
        ASSERT_TRUE(Rs_Init());
        std::filesystem::create_directories(folder / "Unmunged/Notes");
        // The source text is a quoted string, which is the text form a memo is read from.
        std::ofstream(folder / "Unmunged/Notes/Hello.memo") << "\"hello from the source\"";
        // The source is older than anything munged from it.
        std::filesystem::last_write_time(folder / "Unmunged/Notes/Hello.memo",
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    void TearDown() override {
        // The system goes down while the asset files still exist; they are freed after it, and the
        // folder is removed last.
        Rs_Shutdown();
        files.clear();
        test::FileSystemFixture::TearDown();
    }
    // Makes a new asset file on each call, even for a name used before, and binds it to a row. The
    // fixture owns it, and the returned pointer survives later calls because a growing vector
    // moves only the unique_ptrs.
    RsAssetFile* Asset(const char* name) {
        files.push_back(std::make_unique<RsAssetFile>(name, MemoType()));
        EXPECT_TRUE(files.back()->EnsureBound());
        return files.back().get();
    }
    std::vector<std::unique_ptr<RsAssetFile>> files;
};

TEST_F(RsAssetFileTest, SourceIsMungedWrittenAndReadBackUntilTheSourceChanges) {
    RsAssetFile* first = Asset("Notes/Hello.memo");
    ASSERT_TRUE(first->HasSource());
    EXPECT_TRUE(first->IsValid());
    // A source alone is enough to be valid, but there is no munged file to open yet, and the
    // reason says so.
    EXPECT_EQ(first->AcquireDevice(0, 0), nullptr);
    EXPECT_STREQ(first->LastReason(), kMungedMissing);

    ASSERT_TRUE(first->ConstructDirect(0, MemoType()));
    // The instance word of a loaded row is the object's address, hence the cast back to a pointer.
    auto* built = static_cast<Memo*>(reinterpret_cast<void*>(Rs_InstanceMgr::Get()->InstanceWord(first->FirstRow())));
    ASSERT_NE(built, nullptr);
    EXPECT_STREQ(built->text.CStr(), "hello from the source");
    String path;
    ASSERT_TRUE(first->GetDataPath(path));
    EXPECT_NE(std::string(path.CStr()).find("Cache"), std::string::npos);
    // The last 12 characters are the lowercased file name, 10 long, plus the two of "~c".
    EXPECT_EQ(std::string(path.CStr()).substr(path.Length() - 12), "hello.memo~c");

    // The munged file is used from now on: read back, it is the same memo.
    RsAssetFile* second = Asset("Notes/Hello.memo");
    File* device = second->AcquireDevice(0, 0);
    ASSERT_NE(device, nullptr) << second->LastReason();
    const char* reason = nullptr;
    auto* reloaded = static_cast<Memo*>(Rs_LoadMungedFile(*device, MemoType(), kMungedPlatformWin, &reason));
    // Released before the assertion on the result, so a failed load does not leave the device
    // open.
    second->ReleaseDevice(device, 0);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_STREQ(reloaded->text.CStr(), "hello from the source");
    // This memo was loaded outside the instance manager, so the test has to destroy it itself.
    test::MemoManager().DestroyObject(MemoType(), reloaded);
    String error;
    EXPECT_TRUE(second->IsUpToDate(kMungedPlatformWin, &error));
    // The answer depends on the platform asked for: the same file is not current for platform 1.
    EXPECT_FALSE(second->IsUpToDate(1, &error));

    // A source saved after the munged file makes it stale.
    std::filesystem::last_write_time(folder / "Unmunged/Notes/Hello.memo",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    // The same asset file opened its device a moment ago, so the times are compared again here and
    // not remembered from the earlier success.
    EXPECT_EQ(second->AcquireDevice(0, 0), nullptr);
    EXPECT_STREQ(second->LastReason(), kMungedOodSource);

    // GetDataPath fails once the file is gone, so it serves as the check that the deletion worked.
    second->DeleteMunged(false);
    EXPECT_FALSE(second->GetDataPath(path));
}

TEST_F(RsAssetFileTest, ANameOutsideThePacksLoadsThroughItsAssetFileWhenMungedDataIsInUse) {
    // Answers yes to a single switch name and no to the others. The lambda captures nothing, as a
    // plain function pointer is expected.
    const RsSwitchQuery previous =
        Rs_InstanceMgr::SetSwitchQuery([](const char* name) { return std::string(name) == "UseMungedData"; });
    const uint32_t ref = Rs_ResolveName("Notes/Hello.memo", MemoType());
    ASSERT_TRUE(RsRefIsValid(ref));
    // No pack holds this name, so the load has to munge the source on the spot; the file checked
    // for below is the trace it leaves.
    auto* memo = static_cast<Memo*>(Rs_InstanceMgr::Get()->GetInline(ref, MemoType()));
    ASSERT_NE(memo, nullptr);
    EXPECT_STREQ(memo->text.CStr(), "hello from the source");
    // Either spelling will do, since the cache path may or may not be lowercased on disk.
    EXPECT_TRUE(std::filesystem::exists(folder / "Win/Cache/notes/hello.memo~c") ||
                std::filesystem::exists(folder / "Win/Cache/Notes/Hello.memo~c"));
    Rs_InstanceMgr::SetSwitchQuery(previous);
}

TEST_F(RsAssetFileTest, AStoredMungedFileIsReadThroughTheReaderNotMungedAgain) {
    ASSERT_TRUE(Asset("Notes/Hello.memo")->ConstructDirect(0, MemoType()));
    std::filesystem::path munged = folder / "Win/Cache/notes/hello.memo~c";
    if (!std::filesystem::exists(munged))
        munged = folder / "Win/Cache/Notes/Hello.memo~c";
    ASSERT_TRUE(std::filesystem::exists(munged));
    std::ifstream header(munged, std::ios::binary);
    header.seekg(23);
    EXPECT_EQ(header.get(), 1);  // a short text record is stored, not deflated
    // Half an hour ago is still later than the source, which SetUp dated an hour back, so the file
    // counts as current. It also differs from the present time, so a rewrite would show.
    const auto written = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(30);
    std::filesystem::last_write_time(munged, written);

    const RsSwitchQuery previous =
        Rs_InstanceMgr::SetSwitchQuery([](const char* name) { return std::string(name) == "UseMungedData"; });
    const uint32_t ref = Rs_ResolveName("Notes/Hello.memo", MemoType());
    ASSERT_TRUE(RsRefIsValid(ref));
    auto* memo = static_cast<Memo*>(Rs_InstanceMgr::Get()->GetInline(ref, MemoType()));
    // Put back before the assertions, so that a failure cannot leave the switch set for later
    // tests.
    Rs_InstanceMgr::SetSwitchQuery(previous);
    ASSERT_NE(memo, nullptr);
    EXPECT_STREQ(memo->text.CStr(), "hello from the source");
    // An unchanged time shows the stored file was read and not munged again.
    EXPECT_EQ(std::filesystem::last_write_time(munged), written);
}

TEST_F(RsAssetFileTest, ADependencyAsNewAsTheMungedFileMakesItStaleWithIntermediateData) {
    RsAssetFile* asset = Asset("Notes/Hello.memo");
    ASSERT_TRUE(asset->ConstructDirect(0, MemoType()));
    String munged;
    ASSERT_TRUE(asset->GetDataPath(munged));
    // The path comes with backslashes, which are turned round so the standard streams can open it.
    // Changing the final 'c' to 'd' then gives the dependency list that sits beside the munged
    // file, as in hello.memo~d.
    std::string list = munged.CStr();
    for (char& c : list)
        c = c == '\\' ? '/' : c;
    list.back() = 'd';
    // The two lines end differently, one with CR LF and one with LF, and both endings must be
    // accepted. Gone.txt is never created, yet the last case below is still usable, so a missing
    // dependency does not make the munged file stale.
    std::ofstream(list) << "Unmunged/Notes/Dep.txt\r\nUnmunged/Notes/Gone.txt\n";
    const std::filesystem::path dep = folder / "Unmunged/Notes/Dep.txt";
    std::ofstream(dep) << "x";
    std::string mungedPath = munged.CStr();
    for (char& c : mungedPath)
        c = c == '\\' ? '/' : c;
    // Taken once, so that each case dates the dependency relative to the same moment.
    const auto mungedTime = std::filesystem::last_write_time(mungedPath);

    // Static because the captureless lambda below could not read a local variable.
    static bool intermediate = false;
    const RsSwitchQuery previous = Rs_InstanceMgr::SetSwitchQuery(
        [](const char* name) { return intermediate && std::string(name) == "UseIntermediateData"; });
    struct Case {
        bool intermediate;
        std::chrono::seconds age;
        bool usable;
    };
    // Without intermediate data dependencies do not count; with it one of
    // the munged file's own time is too new, an older one is not.
    for (const Case& c : {Case{false, std::chrono::seconds(0), true}, Case{true, std::chrono::seconds(0), false},
                          Case{true, std::chrono::seconds(5), true}}) {
        intermediate = c.intermediate;
        std::filesystem::last_write_time(dep, mungedTime - c.age);
        File* file = asset->AcquireDevice(0, 0);
        EXPECT_EQ(file != nullptr, c.usable) << c.intermediate << " " << c.age.count();
        // Holds for the refused case too: a dependency that is too new gives no reason, unlike a
        // missing file or a newer source.
        EXPECT_EQ(asset->LastReason(), nullptr);
        // In the refused case the device is null, and releasing it must be harmless.
        asset->ReleaseDevice(file, 0);
    }
    Rs_InstanceMgr::SetSwitchQuery(previous);
}

TEST_F(RsAssetFileTest, NoSourceAndNoMungedFileIsInvalidAndAFailedSourceIsRefusedAfterwards) {
    test::TraceCapture trace;
    // Binding succeeds even with nothing on disk; it is HasSource and IsValid that tell the
    // difference.
    RsAssetFile* missing = Asset("Notes/Nothing.memo");
    EXPECT_FALSE(missing->HasSource());
    EXPECT_FALSE(missing->IsValid());
    EXPECT_FALSE(missing->ConstructDirect(0, MemoType()));

    // The source exists but does not parse as a memo. HasSource looks only at existence, so the
    // failure comes out when the asset is constructed.
    std::ofstream(folder / "Unmunged/Notes/Broken.memo") << "{ not a string";
    RsAssetFile* broken = Asset("Notes/Broken.memo");
    ASSERT_TRUE(broken->HasSource());
    EXPECT_FALSE(broken->ConstructDirect(0, MemoType()));
    EXPECT_TRUE(broken->HasFailed());
    // The failure is remembered: a later attempt is refused while HasFailed is set.
    EXPECT_FALSE(broken->Construct(0, MemoType(), nullptr, nullptr, Array<File*>()));
}

// Globals because the replacement loader is a plain function pointer and cannot capture the test's
// locals.
const RsMungeParams* g_seenParams = nullptr;
uint32_t g_seenRef = 0;

// Replaces the reader of munge files. It supplies one file, picked by the end of its path, and
// reports any other as not there. Its text turns compression off, which the test then looks for in
// the parameters the loader receives.
bool CompressionOff(const char* path, String& text, uint64_t& time) {
    if (std::string(path).ends_with("notes/TestMemo.Munge")) {
        text = "RsMungeParams { Compression = false; }";
        time = 1;
        return true;
    }
    return false;
}

TEST_F(RsAssetFileTest, TheLoaderIsHandedTheParametersAndTheAssetItMunges) {
    // Finds the type's own "memo" entry so that its loader can be swapped in place.
    RsExtensionNode* node = MemoType().extensionList;
    while (node != nullptr && !(node->extension == "memo"))
        node = node->next;
    ASSERT_NE(node, nullptr);
    const RsLooseLoaderFn previousLoader = node->loader;
    // Records what it was handed, then passes the call on to the ordinary text loader, so munging
    // still succeeds.
    node->loader = [](const char* path, const Rs_Descriptor& descriptor, const RsMungeParams* params,
                      RsMungeHelper* helper) {
        g_seenParams = params;
        g_seenRef = helper != nullptr ? helper->MungedAssetRef() : 0;
        return Rs_LoadLooseTextFile(path, descriptor, params, helper);
    };
    const RsMungeFileReader previousReader = Rs_SetMungeFileReader(&CompressionOff);
    const RsSwitchQuery previousSwitch =
        Rs_InstanceMgr::SetSwitchQuery([](const char* name) { return std::string(name) == "UseIntermediateData"; });

    // Not made through Asset(), so it is never bound; without a row it can give only the null
    // reference.
    std::unique_ptr<RsAssetFile> unbound(new RsAssetFile("Notes/Hello.memo", MemoType()));
    EXPECT_EQ(unbound->MungedAssetRef(), kRsNullRef);
    RsAssetFile* asset = Asset("Notes/Hello.memo");
    EXPECT_TRUE(asset->ConstructDirect(0, MemoType()));
    ASSERT_NE(g_seenParams, nullptr);
    EXPECT_FALSE(g_seenParams->compression);
    EXPECT_EQ(g_seenRef, RsRefFromRow(asset->FirstRow()));

    Rs_InstanceMgr::SetSwitchQuery(previousSwitch);
    Rs_SetMungeFileReader(previousReader);
    // The node belongs to the shared type, which outlives this test, so the old loader must go
    // back.
    node->loader = previousLoader;
}

TEST_F(RsAssetFileTest, AllDeletesTheCrossPlatformCopiesToo) {
    RsAssetFile* asset = Asset("Notes/Hello.memo");
    ASSERT_TRUE(asset->ConstructDirect(0, MemoType()));
    String munged;
    ASSERT_TRUE(asset->GetDataPath(munged));
    // Named by the entry name and the type's extension in the cross-platform
    // cache folder.
    std::string copy = folder / ("XPCache/" + std::string(asset->GetName(0)) + ".memo.xp~");
    std::replace(copy.begin(), copy.end(), '\\', '/');
    // Write takes a path relative to the fixture's folder, so the folder and its slash are cut off
    // first. The suffixes complete names ending in ".xp~c" and ".xp~d".
    for (const char* suffix : {"c", "d"})
        folder.Write(copy.substr(folder.Path().size() + 1) + suffix, "x");
    // Without the flag only this platform's file goes, and the cross-platform copies stay.
    asset->DeleteMunged(false);
    EXPECT_FALSE(asset->GetDataPath(munged));
    EXPECT_TRUE(std::filesystem::exists(copy + "c"));
    // The platform's own file is already gone by now, and the copies must be found and deleted all
    // the same.
    asset->DeleteMunged(true);
    EXPECT_FALSE(std::filesystem::exists(copy + "c"));
    EXPECT_FALSE(std::filesystem::exists(copy + "d"));
}

TEST(RsAssetFilePool, SizedByWhetherPacksAreInUseThenTheHeap) {
    MemoType();
    static bool packs = true;
    const RsSwitchQuery previous =
        Rs_InstanceMgr::SetSwitchQuery([](const char* name) { return packs && std::string(name) == "UsePackfiles"; });
    for (const bool withPacks : {true, false}) {
        packs = withPacks;
        // The pool must be released first, since its capacity is settled when the next asset file
        // is made.
        ASSERT_TRUE(RsAssetFile::ReleasePool());
        // Declared inside the loop so its asset files are freed before the next round releases the
        // pool.
        std::vector<std::unique_ptr<RsAssetFile>> files;
        files.emplace_back(new RsAssetFile("a.memo", MemoType()));
        EXPECT_EQ(RsAssetFile::PoolCapacity(),
                  withPacks ? RsAssetFile::kPoolCountWithPacks : RsAssetFile::kPoolCountLoose);
        // Refused while an asset file is still alive.
        EXPECT_FALSE(RsAssetFile::ReleasePool());
        if (withPacks) {
            // Past the pool, asset files still come, from the heap.
            while (files.size() <= RsAssetFile::kPoolCountWithPacks)
                files.emplace_back(new RsAssetFile("a.memo", MemoType()));
            EXPECT_NE(files.back(), nullptr);
            // The loop stops at one more than the pool holds, and the count includes the one that
            // came from the heap.
            EXPECT_EQ(RsAssetFile::PooledCount(), RsAssetFile::kPoolCountWithPacks + 1);
        }
    }
    EXPECT_TRUE(RsAssetFile::ReleasePool());
    Rs_InstanceMgr::SetSwitchQuery(previous);
}

}  // namespace
}  // namespace Yx
