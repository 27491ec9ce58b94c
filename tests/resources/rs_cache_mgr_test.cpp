/*
 * Drives the on-disk copy cache for entries from slow packs. Rows are written through BeginWrite,
 * Write and EndWrite into a current file, which FinishCurrentFile closes; only then can they be
 * read back through OpenEntry. Calling Open again stands for a restart, since a new manager must
 * rebuild its state from the index files in the same folder. The tests damage, truncate, drop and
 * fill those files, and check which rows survive and which file numbers are used again.
 */
#include "resources/rs_cache_mgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// Copies in a data file start at multiples of this; the helpers also use it as the size of the
// first partial write.
constexpr uint32_t kAlignment = 64;

// A cache in a fresh folder of its own; the cache folder is "<base>/t".
class Rs_CacheMgrTest : public testing::Test {
protected:
    void SetUp() override {
        static int s_count = 0;
        // The process id and a counter keep parallel runs and successive tests out of each other's
        // folders.
        m_base = testing::TempDir() + "yxc" + std::to_string(getpid()) + "_" + std::to_string(++s_count);
        // The cache stays off when its base folder is too long, as the 46-character one in a later
        // test shows. A deep temporary folder is therefore caught here and not as a puzzling
        // failure further on.
        ASSERT_LT(m_base.size(), 44u);
        settings.allowed = true;
        settings.baseFolder = m_base.c_str();
        settings.alignment = kAlignment;
    }
    void TearDown() override {
        // The manager goes before its folder, so it is not working on files that are being
        // deleted.
        cache.reset();
        DeleteFolderContents(m_base.c_str());
        rmdir(m_base.c_str());
    }
    // Destroys the running manager before starting a new one on the same folder. Rows in a file
    // that was not finished are not to be counted on afterwards.
    Rs_CacheMgr& Open() {
        cache.reset();
        cache = std::make_unique<Rs_CacheMgr>(settings);
        cache->Init();
        return *cache;
    }
    std::string PathOf(const char* name) const { return m_base + "/t/" + name; }

    // Derives the values from the salt so that mixed-up entries show: salt 9 gives an unpacked
    // size of 1009, an extra size of 9 and hash bytes of 64. The stored size stays 100 here even
    // for longer entries, as the real one is passed to BeginWrite.
    static RsReadInfo Info(uint32_t salt) {
        RsReadInfo info;
        info.compression = 3;
        info.unpackedSize = 1000 + salt;
        info.storedSize = 100;
        info.extraSize = salt;
        for (uint8_t& b : info.hash.bytes)
            b = uint8_t(salt * 7 + 1);
        return info;
    }
    // A rising byte pattern that starts at row * 31 and wraps, so different rows give different
    // content.
    static std::string Bytes(uint32_t row, size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(row * 31 + i);
        return bytes;
    }
    // Copies the row's entry (written in two parts) into the cache.
    bool Cache(uint32_t row, size_t size = 100) {
        // The size must be at least 64, because the second part is what remains after the first:
        // 100 is written as 64 and then 36. A smaller size would wrap round when subtracted.
        int status = -1;
        const std::string bytes = Bytes(row, size);
        Rs_CacheMgr::WriteCtx* context = cache->BeginWrite(&file, cacheable, row, Info(row), int64_t(size), status);
        EXPECT_EQ(status, Rs_CacheMgr::kStarted);
        if (context == nullptr)
            return false;
        context->Write(bytes.data(), uint32_t(kAlignment));
        context->Write(bytes.data() + kAlignment, uint32_t(size - kAlignment));
        return cache->EndWrite(context, row, true);
    }
    std::string ReadBack(uint32_t row, RsReadInfo& info) {
        File* data = cache->OpenEntry(cacheable, row, info);
        // An empty string stands for an entry the cache will not open.
        if (data == nullptr)
            return "";
        std::string bytes(size_t(info.storedSize), '\0');
        EXPECT_EQ(data->ReadNow(bytes.data(), uint32_t(bytes.size())), int64_t(bytes.size()));
        return bytes;
    }
    // Flips bits of one byte and keeps the file's length, so only a check of the content can
    // notice. The second seek is needed because reading moved the position, and because C requires
    // a reposition between reading and writing on the same stream.
    void Corrupt(const char* name, int64_t at) {
        FILE* f = std::fopen(PathOf(name).c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, long(at), SEEK_SET);
        const int c = std::fgetc(f);
        std::fseek(f, long(at), SEEK_SET);
        std::fputc(c ^ 0x5A, f);
        std::fclose(f);
    }

    Rs_CacheSettings settings;
    std::unique_ptr<Rs_CacheMgr> cache;
    // Carries the unload flag because types without it are not cached at all.
    Rs_Descriptor cacheable{"Cached", "cch", "", 4, 0, kRsFlagUnloadUnreferenced, 0, kRsKindBinary, nullptr};
    test::MemRsFile file{"slow.pack", {}};

private:
    std::string m_base;
};

TEST_F(Rs_CacheMgrTest, CopiesReadBackAfterARestart) {
    Open();
    ASSERT_TRUE(cache->IsEnabled());
    ASSERT_TRUE(Cache(7));
    ASSERT_TRUE(Cache(9, 130));
    EXPECT_EQ(cache->GetState(7), Rs_CacheMgr::kInFileBeingWritten);
    RsReadInfo info;
    EXPECT_EQ(cache->OpenEntry(cacheable, 7, info), nullptr);  // read from its own file until closed
    cache->FinishCurrentFile();
    EXPECT_EQ(cache->GetState(9), Rs_CacheMgr::kInClosedFile);

    Open();
    EXPECT_EQ(cache->GetState(7), Rs_CacheMgr::kInClosedFile);
    // Row 8 was never written; it shows that the restart finds only what was stored.
    EXPECT_EQ(cache->GetState(8), Rs_CacheMgr::kNotCached);
    EXPECT_EQ(ReadBack(9, info), Bytes(9, 130));
    EXPECT_EQ(info.compression, 3u);
    EXPECT_EQ(info.unpackedSize, 1009);
    EXPECT_EQ(info.extraSize, 9);
    EXPECT_EQ(info.hash.bytes[15], uint8_t(9 * 7 + 1));
    EXPECT_EQ(ReadBack(7, info), Bytes(7, 100));
    // Each record is 40 bytes, then the footer; copies start aligned.
    File* index = File::Open(PathOf("Cache_00000.ti").c_str(), File::kRead, kRootNone);
    ASSERT_NE(index, nullptr);
    // Two records of 40 bytes and a footer of 20 make 100.
    EXPECT_EQ(index->GetSize(), 2 * 40 + 20);
    uint8_t record[40];
    // Both reads go into the same buffer, which leaves the second record, that of row 9, for the
    // checks.
    ASSERT_EQ(index->ReadNow(record, 40), 40);
    ASSERT_EQ(index->ReadNow(record, 40), 40);
    // The start offset is stored low byte first. Row 7 takes bytes 0 to 99, and the next multiple
    // of 64 is 128.
    EXPECT_EQ(record[32] | record[33] << 8, 128);  // 100 bytes rounded up to 64s
    EXPECT_EQ(record[36], 9);
    delete index;
}

TEST_F(Rs_CacheMgrTest, DamagedPairsAreIgnoredAndRebuilt) {
    Open();
    ASSERT_TRUE(Cache(1));
    cache->FinishCurrentFile();
    // Row 1 was closed into file 0, so this row starts file 1 and the two can be damaged
    // separately.
    ASSERT_TRUE(Cache(2));
    cache->FinishCurrentFile();
    cache->FinishCurrentFile();  // nothing open: nothing happens
    Open();
    EXPECT_EQ(cache->FileNumbers().Count(), 2u);

    // The footer vouches for the records, so one changed byte loses the whole pair, while file 0
    // is untouched.
    Corrupt("Cache_00001.ti", 37);  // the key of its record
    Open();
    EXPECT_EQ(cache->GetState(1), Rs_CacheMgr::kInClosedFile);
    EXPECT_EQ(cache->GetState(2), Rs_CacheMgr::kNotCached);
    ASSERT_EQ(cache->FileNumbers().Count(), 1u);
    // Its number is taken again by the next file.
    ASSERT_TRUE(Cache(2));
    cache->FinishCurrentFile();
    // The new file takes the freed number 1 and not 2.
    EXPECT_EQ(cache->FileNumbers()[1], 1u);
    Open();
    EXPECT_EQ(cache->GetState(2), Rs_CacheMgr::kInClosedFile);
}

TEST_F(Rs_CacheMgrTest, IndexFileSizes) {
    Open();
    ASSERT_TRUE(Cache(4));
    cache->FinishCurrentFile();
    // The manager is closed first, as the test now rewrites the index file behind its back.
    cache.reset();
    // An index file of 20 bytes holds no records and is valid with its footer.
    uint8_t footer[Rs_CacheMgr::kFooterBytes];
    // A footer made over zero records is still a proper one, so the file is accepted but lists
    // nothing.
    ASSERT_TRUE(Rs_CacheMgr::MakeFooter(nullptr, 0, footer));
    FILE* f = std::fopen(PathOf("Cache_00000.ti").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(footer, 1, sizeof footer, f), sizeof footer);
    std::fclose(f);
    Open();
    EXPECT_EQ(cache->FileNumbers().Count(), 1u);
    EXPECT_EQ(cache->GetState(4), Rs_CacheMgr::kNotCached);
    // 41 bytes: neither a footer alone nor whole records before one.
    ASSERT_EQ(truncate(PathOf("Cache_00000.ti").c_str(), 41), 0);
    Open();
    EXPECT_EQ(cache->FileNumbers().Count(), 0u);
    // Both sizes are shorter than the 20-byte footer. That truncate succeeds again shows the
    // ignored index file was left on disk.
    for (int64_t size : {int64_t(0), int64_t(19)}) {
        ASSERT_EQ(truncate(PathOf("Cache_00000.ti").c_str(), size), 0);
        Open();
        EXPECT_EQ(cache->FileNumbers().Count(), 0u) << size;
    }
}

TEST_F(Rs_CacheMgrTest, DamagedMasterIndexEmptiesTheCache) {
    Open();
    ASSERT_TRUE(Cache(1));
    cache->FinishCurrentFile();
    // Unlike a damaged pair, a damaged master index costs every copy: the data file is deleted,
    // and the cache goes on enabled but empty.
    Corrupt("Cache.mi", 0);
    Open();
    EXPECT_TRUE(cache->IsEnabled());
    EXPECT_EQ(cache->GetState(1), Rs_CacheMgr::kNotCached);
    EXPECT_FALSE(FileExists(kRootNone, PathOf("Cache_00000.td").c_str()));
}

TEST_F(Rs_CacheMgrTest, FileNumbersAreReusedAfterADrop) {
    Open();
    for (uint32_t row = 0; row < 6; ++row) {
        // Each row gets a file of its own, so row 103 lands in file 3.
        ASSERT_TRUE(Cache(100 + row));
        cache->FinishCurrentFile();
    }
    // Removes the whole file holding the row and frees its number.
    cache->DropFileOfRow(103);  // its copy failed to read
    EXPECT_EQ(cache->GetState(103), Rs_CacheMgr::kNotCached);
    EXPECT_EQ(cache->FileNumbers().Count(), 5u);
    ASSERT_TRUE(Cache(200));
    cache->FinishCurrentFile();
    // The new file takes number 3 but is listed last, so the list runs 0, 1, 2, 4, 5, 3 and is not
    // sorted by number.
    EXPECT_EQ(cache->FileNumbers()[5], 3u);
    Open();
    EXPECT_EQ(cache->GetState(200), Rs_CacheMgr::kInClosedFile);
    EXPECT_EQ(cache->FileNumbers().Count(), 6u);
}

TEST_F(Rs_CacheMgrTest, FullCacheReclaimsTheLeastRecentlyUsedFile) {
    Open();
    for (uint32_t row = 0; row < Rs_CacheMgr::kMaxFiles; ++row) {
        ASSERT_TRUE(Cache(row));
        cache->FinishCurrentFile();
        // Advancing after each file gives them different ages; without it there would be no oldest
        // one to pick.
        cache->AdvanceGeneration();
    }
    int status = -1;
    EXPECT_EQ(cache->BeginWrite(&file, cacheable, 99, Info(99), 10, status), nullptr);
    // A full cache refuses the write and leaves it to the caller to reclaim a file.
    EXPECT_EQ(status, Rs_CacheMgr::kFull);
    RsReadInfo info;
    EXPECT_EQ(ReadBack(0, info), Bytes(0, 100));  // file 0 is used now: file 1 is the oldest
    cache->ReclaimOldest();
    EXPECT_EQ(cache->GetState(0), Rs_CacheMgr::kInClosedFile);
    EXPECT_EQ(cache->GetState(1), Rs_CacheMgr::kNotCached);
    // Reclaiming acts only when the cache is full. The first call brought it down to 31 files, so
    // the second finds nothing to do.
    cache->ReclaimOldest();  // 31 files: nothing
    EXPECT_EQ(cache->FileNumbers().Count(), 31u);
    ASSERT_TRUE(Cache(99));
    cache->FinishCurrentFile();
    Open();
    EXPECT_EQ(cache->GetState(99), Rs_CacheMgr::kInClosedFile);
    EXPECT_EQ(cache->GetState(1), Rs_CacheMgr::kNotCached);
}

TEST_F(Rs_CacheMgrTest, UncommittedWritesAreNeverListed) {
    Open();
    ASSERT_TRUE(Cache(1));
    int status = -1;
    Rs_CacheMgr::WriteCtx* context = cache->BeginWrite(&file, cacheable, 2, Info(2), 100, status);
    ASSERT_NE(context, nullptr);
    context->Write("short", 5);  // fewer bytes than its stored size
    // Committing is asked for but refused, since only 5 of the promised 100 bytes arrived.
    EXPECT_FALSE(cache->EndWrite(context, 2, true));
    EXPECT_EQ(cache->GetState(2), Rs_CacheMgr::kNotCached);
    cache->FinishCurrentFile();  // abandoned instead: its footer would vouch for row 2
    // Row 1 was complete but shared the file, so its copy is given up too.
    EXPECT_EQ(cache->GetState(1), Rs_CacheMgr::kNotCached);
    EXPECT_EQ(cache->FileNumbers().Count(), 0u);
}

TEST_F(Rs_CacheMgrTest, OnlyWantedTypesOfCacheableFilesAreCached) {
    struct Case {
        uint32_t flags;
        bool fileCacheable;
        int status;
    };
    // The unload flag is required, either no-cache flag rules a type out, and manager buffers make
    // no difference. A file that is not cacheable overrules a type that is.
    const Case cases[] = {
        {kRsFlagUnloadUnreferenced, true, Rs_CacheMgr::kStarted},
        {0, true, Rs_CacheMgr::kNotCacheable},
        {kRsFlagUnloadUnreferenced | kRsFlagNoCacheRead, true, Rs_CacheMgr::kNotCacheable},
        {kRsFlagUnloadUnreferenced | kRsFlagNoCacheWrite, true, Rs_CacheMgr::kNotCacheable},
        {kRsFlagUnloadUnreferenced | kRsFlagManagerBuffers, true, Rs_CacheMgr::kStarted},
        {kRsFlagUnloadUnreferenced, false, Rs_CacheMgr::kNotCacheable},
    };
    Open();
    for (const Case& c : cases) {
        Rs_Descriptor descriptor = cacheable;
        descriptor.flags = c.flags;
        file.SetCacheable(c.fileCacheable);
        int status = -1;
        Rs_CacheMgr::WriteCtx* context = cache->BeginWrite(&file, descriptor, 1, Info(1), 10, status);
        EXPECT_EQ(status, c.status) << c.flags;
        // The context is null in the refused cases, and EndWrite has to accept that. Nothing is
        // committed in any case.
        cache->EndWrite(context, 1, false);
        // Lets each case begin without a file left over from the one before.
        cache->AbandonCurrentFile();
    }
    Rs_Descriptor noRead = cacheable;
    noRead.flags |= kRsFlagNoCacheRead;
    // The last case left the file marked as not cacheable, so it has to be set back before the
    // next write.
    file.SetCacheable(true);
    ASSERT_TRUE(Cache(5));
    cache->FinishCurrentFile();
    RsReadInfo info;
    // The flag also counts when reading: the copy exists, as the next line shows, but this type
    // may not use it.
    EXPECT_EQ(cache->OpenEntry(noRead, 5, info), nullptr);
    EXPECT_NE(cache->OpenEntry(cacheable, 5, info), nullptr);
}

TEST_F(Rs_CacheMgrTest, StaysOffUnlessAllowedAndConfigured) {
    struct Case {
        bool munged;
        bool intermediate;
        const char* base;
    };
    const Case cases[] = {
        {true, false, nullptr},
        {false, true, nullptr},
        {false, false, "/tmp/a-base-folder-that-is-far-too-long-for-it"},
    };
    for (const Case& c : cases) {
        // Starts from settings that would work and spoils one of them, so each case shows its own
        // reason for staying off.
        Rs_CacheSettings off = settings;
        off.useMungedData = c.munged;
        off.useIntermediateData = c.intermediate;
        if (c.base != nullptr)
            off.baseFolder = c.base;
        Rs_CacheMgr disabled(off);
        disabled.Init();
        EXPECT_FALSE(disabled.IsEnabled());
        int status = -1;
        // A disabled cache still answers calls: writes are refused as not cacheable, and rows have
        // state 0.
        EXPECT_EQ(disabled.BeginWrite(&file, cacheable, 1, Info(1), 10, status), nullptr);
        EXPECT_EQ(status, Rs_CacheMgr::kNotCacheable);
        EXPECT_EQ(disabled.GetState(1), 0);
    }
    Rs_CacheSettings notAllowed = settings;
    notAllowed.allowed = false;
    Rs_CacheMgr never(notAllowed);
    never.StartInit();
    // Waiting must return even though the cache was never going to be enabled.
    never.WaitForInit();
    EXPECT_FALSE(never.IsEnabled());
}

TEST_F(Rs_CacheMgrTest, ConcurrencyInitialisationThreadEnablesTheCache) {
    Open();
    // Stored by a manager initialised in the ordinary way, so the one started on a thread has a
    // row to find.
    ASSERT_TRUE(Cache(3));
    cache->FinishCurrentFile();
    cache.reset();
    cache = std::make_unique<Rs_CacheMgr>(settings);
    cache->StartInit();
    // Needed before the queries below, because StartInit may return while the index files are
    // still being read.
    cache->WaitForInit();
    EXPECT_TRUE(cache->IsEnabled());
    EXPECT_EQ(cache->GetState(3), Rs_CacheMgr::kInClosedFile);
}

}  // namespace
}  // namespace Yx
