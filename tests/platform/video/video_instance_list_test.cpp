/*
 * Runs the shared list of video instances on a player whose videos are null instances of a set
 * length, with the list's services replaced by small lambdas. SetUp makes the files and the
 * player, each test creates the list over that player, and TearDown destroys the list before the
 * player. A test takes a use with Acquire and gives it back through Release, then compares use
 * counts, pause states and the player's instance count. Whether a video opens depends on its file
 * in the temporary folder, to which FileOf maps the name.
 */
#include "platform/video/video_instance_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "platform/os/os_sync.h"
#include "platform/video/video_player.h"

namespace Yx {
namespace {

// Test files stand for the videos: a name maps to a file of the temporary
// folder (separators flattened, letters in lower case), which exists unless a test removes it.
std::string g_folder;
// Answer of the deviceUsableByCaller service. SetUp puts it back to true, so a test that clears it
// does not affect the next.
std::atomic<bool> g_deviceUsable{true};
// Number of textures made so far, and also the last reference handed out. The first texture gets
// 1, so 0 is not given to an entry.
int g_textures = 0;

// With this mapping "Data/Binks/Screen.bik" becomes the folder prefix plus
// "data_binks_screen.bik". Spellings that differ in case or slash direction therefore reach the
// same file.
std::string FileOf(const char* name) {
    std::string flat = name;
    for (char& c : flat) {
        if (c == '/' || c == '\\')
            c = '_';
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return g_folder + flat;
}

// createMaterial is left unset here; the one test that needs it adds its own. makeReadPath
// succeeds even for a missing file, so a failed open comes from the file and not from the path.
VideoListServices Services() {
    VideoListServices services;
    services.createTexture = [](const Name&, void** texture) {
        *texture = &g_textures;
        return uint32_t(++g_textures);
    };
    services.makeReadPath = [](const char* name, String& path) {
        path = FileOf(name).c_str();
        return true;
    };
    services.deviceUsableByCaller = [] { return g_deviceUsable.load(); };
    return services;
}

class VideoInstanceListTest : public testing::Test {
protected:
    void SetUp() override {
        // The prefix ends in an underscore, not a separator, so the files lie directly in the
        // temporary folder and no directory has to be made. The test's name in it keeps tests that
        // run at the same time apart.
        g_folder =
            testing::TempDir() + "video_list_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
        g_deviceUsable = true;
        g_textures = 0;
        for (const char* name : VideoInstanceList::kPersistentVideos)
            MakeVideo(name);
        MakeVideo("Data/Binks/Screen.bik");
        player = VideoPlayer::Create(false);
        // A length of 100 lets the resume test advance 30 frames without reaching the end.
        player->SetNullVideoFrames(100);
    }
    void TearDown() override {
        // Two tests destroy the list themselves, so this call also runs when there is none.
        VideoInstanceList::Destroy();
        VideoPlayer::Destroy();
        for (const std::string& file : m_files)
            std::remove(file.c_str());
    }
    void MakeVideo(const char* name) {
        const std::string file = FileOf(name);
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("video", f);
        std::fclose(f);
        m_files.push_back(file);
    }
    // Compares the exact spelling and takes no use, so looking at an entry neither starts its
    // video nor changes its count. The list must exist.
    VideoEntry* Find(const char* name) {
        VideoInstanceList* list = VideoInstanceList::Get();
        for (uint32_t i = 0; i < list->EntryCount(); ++i) {
            if (std::string(list->EntryAt(i)->name.CStr()) == name)
                return list->EntryAt(i);
        }
        return nullptr;
    }
    // What a material does when it lets go of its video.
    static void Release(VideoEntry& entry) {
        // The caller lowers the count, not the list: going from 2 to 1 makes no call, and going
        // from 1 to 0 closes the entry.
        if (--entry.useCount == 0)
            VideoInstanceList::Get()->CloseEntry(entry);
    }

    VideoPlayer* player = nullptr;

private:
    std::vector<std::string> m_files;
};

TEST_F(VideoInstanceListTest, CreateLeavesThePersistentVideosOpenAndPaused) {
    VideoInstanceList* list = VideoInstanceList::Create(player, Services());
    ASSERT_NE(list, nullptr);
    // One entry for each persistent video. The other tests build on this 6, so one more name makes
    // 7.
    ASSERT_EQ(list->EntryCount(), 6u);
    EXPECT_EQ(player->InstanceCount(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        const VideoEntry* entry = list->EntryAt(i);
        EXPECT_TRUE(entry->persistent && entry->keepOpen);
        // The videos are open with no user at all: keepOpen holds them, not a use.
        EXPECT_EQ(entry->useCount, 0);
        ASSERT_NE(entry->instance, nullptr);
        EXPECT_TRUE(entry->instance->IsPaused());
        EXPECT_TRUE(entry->instance->Loops());
        EXPECT_EQ(entry->instance->TargetTexture(), entry->texture);
        EXPECT_EQ(Memory::BlockTag(entry), uint32_t(kMEMTAG_Video));
    }
}

TEST_F(VideoInstanceListTest, MaterialsShareOneInstanceUntilBothRelease) {
    VideoInstanceList* list = VideoInstanceList::Create(player, Services());
    VideoEntry* first = list->Acquire("Data/Binks/Screen.bik");
    VideoEntry* second = list->Acquire("Data/Binks/Screen.bik");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->useCount, 2);
    EXPECT_FALSE(first->persistent);
    // Six persistent instances and one for the two users of Screen; a second instance for the
    // second Acquire would make 8.
    EXPECT_EQ(player->InstanceCount(), 7u);
    EXPECT_TRUE(first->instance->IsPlaying());

    Release(*first);
    EXPECT_NE(first->instance, nullptr);
    Release(*second);
    EXPECT_EQ(first->instance, nullptr);
    EXPECT_EQ(player->InstanceCount(), 6u);
    // The entry stays and opens again.
    EXPECT_EQ(list->Acquire("Data/Binks/Screen.bik"), first);
    EXPECT_NE(first->instance, nullptr);
    EXPECT_EQ(list->EntryCount(), 7u);
}

TEST_F(VideoInstanceListTest, PersistentVideoResumesWhereItStopped) {
    VideoInstanceList* list = VideoInstanceList::Create(player, Services());
    // The name matches without regard to case.
    VideoEntry* entry = list->Acquire("data/binks/tv_test3.BIK");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->persistent);
    EXPECT_EQ(list->EntryCount(), 7u);  // a new entry of another spelling, flagged alike
    // The player opens null instances in these tests, so the cast holds; it is needed to reach
    // Advance and Frame.
    auto* instance = static_cast<NullVideoInstance*>(entry->instance);
    EXPECT_FALSE(instance->IsPaused());
    instance->Advance(30);
    // The last use goes, yet a persistent entry is paused where another one would lose its
    // instance.
    Release(*entry);
    EXPECT_EQ(entry->instance, instance);
    EXPECT_TRUE(instance->IsPaused());
    instance->Advance(10);  // paused: stays
    EXPECT_EQ(list->Acquire("data/binks/tv_test3.BIK"), entry);
    EXPECT_EQ(entry->instance, instance);
    EXPECT_FALSE(instance->IsPaused());
    // 30 frames from the first use and none from the paused Advance(10). An instance opened afresh
    // would stand at 0.
    EXPECT_EQ(instance->Frame(), 30u);
}

TEST_F(VideoInstanceListTest, VideoThatCannotOpenIsRetriedLater) {
    VideoInstanceList* list = VideoInstanceList::Create(player, Services());
    EXPECT_EQ(list->Acquire("Data/Binks/Later.bik"), nullptr);
    VideoEntry* entry = Find("Data/Binks/Later.bik");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->instance, nullptr);
    // A failed Acquire counts no use, so a caller that got null has nothing to release.
    EXPECT_EQ(entry->useCount, 0);
    EXPECT_EQ(list->Acquire("Data/Binks/Later.bik"), nullptr);
    EXPECT_EQ(list->EntryCount(), 7u);

    MakeVideo("Data/Binks/Later.bik");
    EXPECT_EQ(list->Acquire("Data/Binks/Later.bik"), entry);
    EXPECT_EQ(entry->useCount, 1);
    EXPECT_NE(entry->instance, nullptr);
    EXPECT_EQ(list->Acquire(""), nullptr);
}

// A video name comes from data: one that leaves the data root is refused
// before any path is made, and no entry is kept; the material service gives
// each new entry its material.
TEST_F(VideoInstanceListTest, RefusesNamesOutsideTheDataAndKeepsTheEntrysMaterial) {
    // Static, so the lambda below can count in it without a capture.
    static int paths = 0;
    VideoListServices services = Services();
    services.makeReadPath = [](const char* name, String& path) {
        ++paths;
        path = FileOf(name).c_str();
        return true;
    };
    // Derives the material from the texture: reference 7 gives 7 * 16 + 1 = 113. The last check
    // can then tell that the entry's material was made from its own texture.
    services.createMaterial = [](const Name&, uint32_t textureRef) { return textureRef << 4 | 1u; };
    VideoInstanceList* list = VideoInstanceList::Create(player, services);
    // Creating the list opens the persistent videos, which may ask for paths too; from here the
    // count covers just the refused names.
    paths = 0;
    // A rooted path, a server share, a drive letter and a climb. In the last, the first ".."
    // undoes "Data" and the second steps above the root.
    for (const char* name : {"/etc/passwd", "\\server\\share\\a.bik", "C:/Videos/a.bik", "Data/../../a.bik"})
        EXPECT_EQ(list->Acquire(name), nullptr) << name;
    EXPECT_EQ(paths, 0);
    EXPECT_EQ(list->EntryCount(), 6u);
    VideoEntry* screen = list->Acquire("Data/Binks/Screen.bik");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->materialRef, screen->textureRef << 4 | 1u);
}

TEST_F(VideoInstanceListTest, PauseAndResumeAllLeaveUnusedPersistentVideosPaused) {
    VideoInstanceList* list = VideoInstanceList::Create(player, Services());
    VideoEntry* screen = list->Acquire("Data/Binks/Screen.bik");
    ASSERT_NE(screen, nullptr);
    list->PauseAll();
    EXPECT_TRUE(screen->instance->IsPaused());
    // The result is 7 although Screen alone plays again: the six persistent videos without a user
    // are in the count but stay paused.
    EXPECT_EQ(list->ResumeAll(), 7u);
    EXPECT_FALSE(screen->instance->IsPaused());
    // Looked up with Find, because Acquire would take a use and start the video.
    EXPECT_TRUE(Find("Data/Binks/TV_Test.bik")->instance->IsPaused());
}

// A persistent video still playing pauses and is left to the player; every
// other instance goes with the list.
TEST_F(VideoInstanceListTest, DestroyKeepsOnlyAPersistentVideoThatPauses) {
    VideoInstanceList* list = VideoInstanceList::Create(player, Services());
    ASSERT_NE(list->Acquire("Data/Binks/Screen.bik"), nullptr);
    VideoEntry* playing = list->Acquire("Data/Binks/TV_Test.bik");
    ASSERT_NE(playing, nullptr);
    // Saved now, since the entry that points to it is gone after Destroy.
    VideoInstance* kept = playing->instance;
    VideoInstanceList::Destroy();
    EXPECT_EQ(VideoInstanceList::Get(), nullptr);
    EXPECT_EQ(player->InstanceCount(), 1u);
    EXPECT_TRUE(kept->IsPaused());
    // The kept instance is paused but not marked for deletion, so there is nothing to release
    // here.
    EXPECT_EQ(player->ReleaseMarkedInstances(), 0u);
}

// The render thread owns the device and draws the screen's instance while
// the list goes: the instance is only marked, and the render side deletes it
// once it has finished with it.
TEST_F(VideoInstanceListTest, ConcurrencyDestroyMarksWhatTheRenderThreadDraws) {
    VideoInstanceList* list = VideoInstanceList::Create(player, Services());
    VideoEntry* screen = list->Acquire("Data/Binks/Screen.bik");
    ASSERT_NE(screen, nullptr);
    VideoInstance* drawn = screen->instance;
    // From here the list is told that its caller may not use the device, which is what makes
    // Destroy mark the drawn instance.
    g_deviceUsable = false;
    // Hands control between the threads: 1 means the instance is in use and the list may go, 2
    // means the list is gone and the render thread may finish.
    std::atomic<int> step{0};
    uint32_t deleted = 0;
    std::thread render([&] {
        {
            // The scope gives the lock back before step becomes 1. Held through the wait below, it
            // could block the other thread's Destroy.
            OsLock lock(player->Lock());
            drawn->inUse = true;
        }
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        OsLock lock(player->Lock());
        EXPECT_TRUE(drawn->markedForDeletion);
        // Cleared before the release, so the marked instance counts as finished with and is
        // deleted in this call.
        drawn->inUse = false;
        deleted = player->ReleaseMarkedInstances();
    });
    while (step.load() != 1)
        std::this_thread::yield();
    VideoInstanceList::Destroy();
    EXPECT_EQ(player->InstanceCount(), 1u);  // the paused persistent ones went
    step = 2;
    render.join();
    // A plain integer is enough for the result because it is read after the join.
    EXPECT_EQ(deleted, 1u);
    EXPECT_EQ(player->InstanceCount(), 0u);
}

}  // namespace
}  // namespace Yx
