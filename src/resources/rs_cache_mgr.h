// Rs_CacheMgr: the asset cache. Copies of entries read from the slow device
// are kept in up to 32 numbered pairs of cache files on the fast device (a
// data file ".td" and its index ".ti", which ends in an MD5 footer), listed
// by a master index "Cache.mi"; a later load of a cached row reads the copy.
// Old pairs are reclaimed whole, least recently used first. A pair whose
// footer, sizes or records do not check out is ignored and its number
// reused: the cache is rebuilt, never trusted.
//
// The cache is optional and off in this game (the application does not
// allow it): every operation then does nothing, GetState answers 0,
// OpenEntry null and BeginWrite status 1.
//
// Threading: the lock guards the lookup table, the cache files and the file
// being written; the I/O threads, the initialisation thread and submitters
// take it. A write context belongs to the one thread that writes it.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/string.h"
#include "platform/os/os_sync.h"
#include "platform/os/os_thread.h"
#include "resources/rs_file.h"

namespace Yx {

class File;
class Thread;
struct Rs_Descriptor;

struct Rs_CacheSettings {
    // The application's permission; nothing starts without it.
    bool allowed = false;
    // A folder on the fast device (under 44 characters) and the unit data
    // positions are rounded up to (its sector size is the natural choice).
    String baseFolder;
    uint32_t alignment = 512;
    // Either switch on leaves the cache disabled.
    bool useMungedData = false;
    bool useIntermediateData = false;
};

// One entry's copy: its read information as GetReadInfo answered it, where
// the copy lies and the row it belongs to. 40 bytes in an index file.
struct Rs_CacheRecord {
    static constexpr uint32_t kBytes = 40;

    uint8_t compression = 0;
    uint32_t dataSize = 0;
    uint32_t storedSize = 0;
    uint32_t extraSize = 0;
    RsHashRecord hash = {};
    uint32_t position = 0;
    uint32_t key = 0;

    void Encode(uint8_t* out) const;
    static Rs_CacheRecord Decode(const uint8_t* in);
    void ToReadInfo(RsReadInfo& info) const;
};

class Rs_CacheMgr {
public:
    static constexpr uint32_t kMaxFiles = 32;
    static constexpr uint32_t kFileSizeLimit = 8388608;
    static constexpr uint32_t kMasterMagic = 0xF0000001u;
    static constexpr uint32_t kFooterBytes = 20;
    static constexpr uint32_t kMaxBaseFolder = 44;

    enum WriteStatus : int { kStarted = 0, kNotCacheable = 1, kFull = 2, kCreateFailed = 3 };
    enum State : int { kNotCached = 0, kInFileBeingWritten = 1, kInClosedFile = 2 };

    struct CacheFile;
    struct Writing;

    // One entry being copied into the cache. Holds a copy of its record.
    class WriteCtx {
    public:
        // Writes size bytes padded with zeros to the alignment; answers the
        // bytes written (0 once the context failed).
        uint32_t Write(const void* data, uint32_t size);
        // Writes are synchronous: nothing is outstanding.
        bool Flush() const { return m_valid; }
        const Rs_CacheRecord& Record() const { return m_record; }
        bool IsValid() const { return m_valid; }

    private:
        friend class Rs_CacheMgr;
        WriteCtx(Rs_CacheMgr& owner, const Rs_CacheRecord& record) : m_owner(owner), m_record(record) {}

        Rs_CacheMgr& m_owner;
        Rs_CacheRecord m_record;
        uint64_t m_expected = 0;
        uint64_t m_written = 0;
        bool m_valid = true;
    };

    explicit Rs_CacheMgr(const Rs_CacheSettings& settings = {});
    ~Rs_CacheMgr();
    Rs_CacheMgr(const Rs_CacheMgr&) = delete;
    Rs_CacheMgr& operator=(const Rs_CacheMgr&) = delete;

    // New settings for a cache that has not started (a build or a test that
    // turns the cache on); false, nothing changed, once it has.
    bool Configure(const Rs_CacheSettings& settings);
    // When allowed, starts the thread "Init Asset Cache" that runs Init.
    void StartInit();
    // Waits for the initialisation thread (shut-down, tests).
    void WaitForInit();
    // Loads the master index and the pairs it lists (what the thread runs).
    void Init();
    bool IsEnabled() const { return m_enabled.load(std::memory_order_acquire) != 0; }

    // Once per frame (the application): the stamp of files created or read.
    void AdvanceGeneration() { m_generation.fetch_add(1, std::memory_order_relaxed); }
    uint32_t Generation() const { return m_generation.load(std::memory_order_relaxed); }

    int GetState(uint32_t row);
    // The data file positioned at the row's copy in a closed cache file (its
    // read information in info), or null: disabled, not cached there, or
    // a descriptor that never reads from the cache.
    File* OpenEntry(const Rs_Descriptor& descriptor, uint32_t row, RsReadInfo& info);
    // A context to copy the row's entry into, or null with the status.
    WriteCtx* BeginWrite(const RsFile* file, const Rs_Descriptor& descriptor, uint32_t row, const RsReadInfo& info,
                         int64_t storedSize, int& status);
    // Commits the copy when every expected byte was written (and commit);
    // deletes the context. A file left with an uncommitted record is never
    // closed into the cache: it is abandoned when it would be.
    bool EndWrite(WriteCtx* context, uint32_t row, bool commit);
    // With 32 files, removes the least recently used one.
    void ReclaimOldest();
    // Removes the cache file that holds the row (its copy failed to read).
    void DropFileOfRow(uint32_t row);
    // Gives up the file being written: never read, its number free again.
    void AbandonCurrentFile();
    // Closes the file being written into the cache now (shut-down keeps
    // what it holds); one with an uncommitted record is abandoned instead.
    void FinishCurrentFile();

    // The footer of an index file that holds count encoded records: their
    // MD5 digest (after the salt) and the guard word.
    static bool MakeFooter(const uint8_t* records, uint32_t count, uint8_t (&footer)[kFooterBytes]);

    // The I/O threads record themselves as they start (device 0 or 1).
    void SetIoThread(int device, OsThreadId id) { m_ioThreads[device & 1].store(id, std::memory_order_relaxed); }
    OsThreadId IoThread(int device) const { return m_ioThreads[device & 1].load(std::memory_order_relaxed); }

    // The cache files' numbers in list order (tests, diagnostics).
    Array<uint32_t> FileNumbers();
    const String& CacheFolder() const { return m_folder; }

private:
    struct Slot {
        CacheFile* file = nullptr;
        uint32_t record = 0;
    };

    bool LoadPair(uint32_t number, uint32_t stamp);
    bool ReadMaster(Array<uint32_t>& numbers, Array<uint32_t>& stamps, bool& failed);
    void WriteMaster();
    void CloseWriting();
    void RemoveFile(uint32_t index, bool deleteFiles);
    void DropWriting();
    bool IsRowIn(const CacheFile* file, uint32_t row);
    String PairName(uint32_t number, const char* extension) const;
    String MasterName() const;
    bool WriteData(WriteCtx& context, const void* data, uint32_t size);
    uint32_t RoundUp(uint64_t value) const;

    Rs_CacheSettings m_settings;
    String m_folder;
    std::atomic<int> m_enabled{0};
    std::atomic<uint32_t> m_generation{0};
    std::atomic<OsThreadId> m_ioThreads[2] = {0, 0};
    Thread* m_initThread = nullptr;
    OsCriticalSection m_lock;
    HashTable<uint32_t, Slot> m_lookup;
    Array<CacheFile*> m_files;
    Writing* m_writing = nullptr;
    bool m_contextOpen = false;
};

}  // namespace Yx
