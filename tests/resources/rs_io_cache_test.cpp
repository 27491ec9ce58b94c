// The I/O manager's use of the asset cache: copies made of what device 0
// reads, cached rows read back from the copy, and a copy that fails to read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/thread.h"
#include "core/trace.h"
#include "platform/os/os_thread.h"
#include "resources/files/file_system.h"
#include "resources/rs_cache_mgr.h"
#include "resources/rs_io.h"
#include "resources/rs_test_support.h"
#include "resources/rs_test_types.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class Rs_IoMgrCacheTest : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        static int s_count = 0;
        m_base = testing::TempDir() + "yxi" + std::to_string(getpid()) + "_" + std::to_string(++s_count);
        ASSERT_LT(m_base.size(), 44u);
        Rs_CacheSettings settings;
        settings.allowed = true;
        settings.baseFolder = m_base.c_str();
        settings.alignment = 64;
        ASSERT_TRUE(Cache().Configure(settings));
        Cache().Init();
        ASSERT_TRUE(Cache().IsEnabled());
    }
    void TearDown() override {
        RsFixture::TearDown();
        DeleteFolderContents(m_base.c_str());
        rmdir(m_base.c_str());
    }
    Rs_CacheMgr& Cache() { return manager->Cache(); }
    // Loads the row (served on this thread) and answers its value, -1 when
    // it did not load; the instance is released again.
    int LoadOnce(uint32_t row) {
        const auto* value = static_cast<const int*>(manager->AcquireInstance(row, test::UnloadingType()));
        const int result = value != nullptr ? *value : -1;
        if (value != nullptr)
            manager->ReleaseInstance(row, test::UnloadingType());
        return result;
    }

private:
    std::string m_base;
};

TEST_F(Rs_IoMgrCacheTest, ReadsOfDeviceZeroAreCopiedAndCachedRowsReadTheCopy) {
    test::MemRsFile* file = AddFile("slow", {{"Drop", &test::UnloadingType(), "41"}});
    ASSERT_NE(file, nullptr);
    const uint32_t row = file->FirstRow();
    EXPECT_EQ(LoadOnce(row), 41);
    EXPECT_EQ(Cache().GetState(row), Rs_CacheMgr::kInFileBeingWritten);
    Cache().FinishCurrentFile();
    ASSERT_EQ(Cache().GetState(row), Rs_CacheMgr::kInClosedFile);
    // Changed under the cache: a read of the copy still sees the old bytes.
    file->m_entries[0].bytes = "99";
    file->Layout();
    EXPECT_EQ(LoadOnce(row), 41);
    EXPECT_EQ(Cache().FileNumbers().Count(), 1u);
}

TEST_F(Rs_IoMgrCacheTest, ACopyThatFailsIsDroppedAndTheRowReadFromItsOwnFile) {
    test::MemRsFile* file = AddFile("slow", {{"Drop", &test::UnloadingType(), "41"}});
    ASSERT_NE(file, nullptr);
    const uint32_t row = file->FirstRow();
    EXPECT_EQ(LoadOnce(row), 41);
    Cache().FinishCurrentFile();
    ASSERT_EQ(Cache().GetState(row), Rs_CacheMgr::kInClosedFile);
    // Longer now: the two bytes of the copy leave the output short.
    file->m_entries[0].bytes = "1234";
    file->Layout();
    test::MessageBoxCapture boxes;
    test::TraceCapture trace;
    EXPECT_EQ(LoadOnce(row), 1234);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(Cache().FileNumbers().Count(), 0u);
    // The read from the own file made a new copy in the file being written.
    EXPECT_EQ(Cache().GetState(row), Rs_CacheMgr::kInFileBeingWritten);
}

TEST_F(Rs_IoMgrCacheTest, UncacheableTypesAreNeitherCopiedNorLeaveAFileBehind) {
    test::MemRsFile* file = AddFile("slow", {{"Plain", &test::PlainType(), "5"}});
    ASSERT_NE(file, nullptr);
    const uint32_t row = file->FirstRow();
    manager->RequestInstance(row, test::PlainType(), kRsPriorityBlocking, false, false, false);
    Deliver();
    EXPECT_EQ(*reinterpret_cast<const int*>(manager->InstanceWord(row)), 5);
    EXPECT_EQ(Cache().GetState(row), Rs_CacheMgr::kNotCached);
    Cache().FinishCurrentFile();
    EXPECT_EQ(Cache().FileNumbers().Count(), 0u);
}

TEST_F(Rs_IoMgrCacheTest, AFullCacheHasItsOldestFileReclaimedOnDeviceOne) {
    test::MemRsFile* file = AddFile("slow", {{"Drop", &test::UnloadingType(), "41"}});
    ASSERT_NE(file, nullptr);
    // 32 closed files of one copy each, the first the least recently used.
    const std::string bytes(64, 'x');
    RsReadInfo info;
    info.unpackedSize = info.storedSize = 64;
    for (uint32_t i = 0; i < Rs_CacheMgr::kMaxFiles; ++i) {
        Cache().AdvanceGeneration();
        int status = -1;
        Rs_CacheMgr::WriteCtx* copy = Cache().BeginWrite(file, test::UnloadingType(), 1000 + i, info, 64, status);
        ASSERT_NE(copy, nullptr) << status;
        copy->Write(bytes.data(), 64);
        ASSERT_TRUE(Cache().EndWrite(copy, 1000 + i, true));
        Cache().FinishCurrentFile();
    }
    ASSERT_EQ(Cache().FileNumbers().Count(), Rs_CacheMgr::kMaxFiles);
    const uint32_t row = file->FirstRow();
    EXPECT_EQ(LoadOnce(row), 41);
    // The read found the cache full and asked for room: file 0 went.
    EXPECT_EQ(Cache().FileNumbers().Count(), Rs_CacheMgr::kMaxFiles - 1);
    EXPECT_EQ(Cache().GetState(1000), Rs_CacheMgr::kNotCached);
    EXPECT_EQ(Cache().GetState(row), Rs_CacheMgr::kNotCached);
    // The next read is copied into the room made.
    EXPECT_EQ(LoadOnce(row), 41);
    EXPECT_EQ(Cache().GetState(row), Rs_CacheMgr::kInFileBeingWritten);
}

TEST_F(Rs_IoMgrCacheTest, ConcurrencyTheIoThreadsRecordThemselves) {
    EXPECT_EQ(Cache().IoThread(0), 0u);
    ASSERT_TRUE(manager->Io()->StartThreads());
    manager->Io()->Stop();  // joins both threads
    EXPECT_NE(Cache().IoThread(0), 0u);
    EXPECT_NE(Cache().IoThread(1), 0u);
    EXPECT_NE(Cache().IoThread(0), Cache().IoThread(1));
    EXPECT_NE(Cache().IoThread(0), OsCurrentThreadId());
}

}  // namespace
}  // namespace Yx
