// The I/O requests and Rs_IoMgr, the scheduler every resource read goes
// through: one priority queue and one thread per device ("IO (DVD)" serves
// device 0, loose and munged asset files; "IO (HD)" device 1, packs).
//
// A queue is a treap: a search tree by a 64-bit key (asset reads of one file
// sort by entry index, so a pack streams in order) and a heap by priority, so
// the root is the most urgent request.
//
// Threading: any thread submits, raises and cancels; each queue is touched
// under its own lock. The hold lock, the bound-read lock and the device locks
// are never held together, except that a cache reclaim takes device 1's lock
// and then device 0's.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/block_pool.h"
#include "core/hash_table.h"
#include "core/string.h"
#include "core/treap.h"
#include "platform/os/os_sync.h"
#include "resources/rs_file.h"
#include "resources/rs_manager.h"

namespace Yx {

class File;
class Rs_InstanceMgr;
class Thread;
struct Rs_Descriptor;
struct IoThreadContext;
struct AssetOpen;

enum IorKind : uint8_t {
    kIorInstallCopy = 0,
    kIorAsset = 1,
    kIorExternal = 2,
    kIorReclaimCache = 3,
    kIorPause = 4,
};

inline constexpr int kIoDeviceCount = 2;
// An asset read whose device is not chosen yet.
inline constexpr int kIoDeviceUnchosen = 2;
// A queued read at or above this priority cannot be cancelled.
inline constexpr uint32_t kIoUncancellablePriority = 1000;

class IOR_Base : public Treap<uint64_t>::Node {
public:
    IOR_Base(IorKind kind, int device) : m_kind(kind), m_device(device) {}
    virtual ~IOR_Base() = default;
    IOR_Base(const IOR_Base&) = delete;
    IOR_Base& operator=(const IOR_Base&) = delete;

    // "IOR_<kind> p<priority>", always terminated.
    virtual void Describe(char* buffer, size_t size) const;

    IorKind Kind() const { return m_kind; }
    int Device() const { return m_device; }
    void SetDevice(int device) { m_device = device; }

private:
    IorKind m_kind;
    int m_device;
};

// One row load.
class IOR_Asset final : public IOR_Base {
public:
    IOR_Asset() : IOR_Base(kIorAsset, kIoDeviceUnchosen) {}
    ~IOR_Asset() override;
    // "IOR_Ass p<priority> <entry name>".
    void Describe(char* buffer, size_t size) const override;

    // Gives the data and extra buffers back (the manager's ReleaseBuffers for
    // types that fill their own, else the construction pool) and forgets them.
    void ReleaseBuffers();

    uint32_t row = 0;
    uint32_t requestedPriority = 0;
    // -1 not asked; 0 not cached; 1 in the cache file being written; 2 cached.
    int8_t cacheState = -1;
    uint64_t frame = 0;
    const Rs_Descriptor* descriptor = nullptr;
    RsFile* file = nullptr;
    int64_t offset = 0;
    int64_t skip = 0;
    int64_t storedSize = -1;
    int64_t unpackedSize = -1;
    uint32_t bufferCount = 0;
    RsBuffer buffers[2] = {};
    // Whether the data buffers came from the descriptor's manager.
    bool managerBuffers = false;
    RsBuffer extra = {};
    bool readDone = false;
    bool constructed = false;
    bool loadAnyway = false;
    RsHashRecord hash = {};
    String error;
};

// A read of an open File for another component. The requester waits on
// `finished`; the I/O thread sets it.
class IOR_External final : public IOR_Base {
public:
    IOR_External(int device, File* file, int64_t position, void* destination, uint32_t count, bool waitForFile)
        : IOR_Base(kIorExternal, device),
          file(file),
          position(position),
          destination(destination),
          count(count),
          waitForFile(waitForFile) {}
    // "IOR_Ext p<priority> <file name after its last separator>".
    void Describe(char* buffer, size_t size) const override;

    File* file;
    int64_t position;
    void* destination;
    uint32_t count;
    bool waitForFile;
    std::atomic<bool> done{false};
    bool failed = false;
    int64_t bytesRead = 0;
    int32_t slot = -1;
    OsEvent finished{true, false};
};

// A request that occupies its device's thread while it is active.
class IOR_ExternalPause : public IOR_Base {
public:
    IOR_ExternalPause(int device, uint32_t sleepMs) : IOR_Base(kIorPause, device), sleepMs(sleepMs) {}
    // 0 when finished, otherwise the priority at which it still wants the
    // device.
    virtual uint32_t Poll() = 0;
    virtual void OnStart() {}
    virtual void OnEnd() {}

    // 0: yield the processor between polls.
    uint32_t sleepMs;
    int32_t slot = -1;
};

// A pause held at one priority until its owner releases it. The I/O thread
// deletes it once it has ended.
class IOR_WaitablePause final : public IOR_ExternalPause {
public:
    IOR_WaitablePause(int device, uint32_t wantedPriority, uint32_t sleepMs = 1)
        : IOR_ExternalPause(device, sleepMs), m_priority(wantedPriority) {}
    uint32_t Poll() override { return m_released.load(std::memory_order_acquire) ? 0 : m_priority; }
    void Release() { m_released.store(true, std::memory_order_release); }

private:
    uint32_t m_priority;
    std::atomic<bool> m_released{false};
};

// The cache reclaim: the manager holds the one instance.
class IOR_ReclaimCache final : public IOR_Base {
public:
    IOR_ReclaimCache() : IOR_Base(kIorReclaimCache, 1) { priority = 0xFFFFFFFFu; }
    bool queued = false;
};

// A copy of one file to another (installation). The I/O thread counts
// `completions` up when it ends; the owner keeps the request.
class IOR_InstallCopy final : public IOR_Base {
public:
    IOR_InstallCopy(const char* source, const char* destination, std::atomic<int>* completions)
        : IOR_Base(kIorInstallCopy, 0), source(source), destination(destination), completions(completions) {}
    ~IOR_InstallCopy() override;

    String source;
    String destination;
    File* from = nullptr;
    File* to = nullptr;
    int64_t copied = 0;
    int64_t size = 0;
    // 0 new, 1 copying, 2 done.
    uint8_t state = 0;
    bool succeeded = false;
    std::atomic<int>* completions;
    // Callers order their copies with it; any rising value serves.
    uint32_t position = 0;
};

// Keys (compared unsigned).
uint64_t IoAssetKey(const RsFile& file, uint32_t entry);
uint64_t IoInstallKey(uint32_t sequence, uint32_t position);
uint64_t IoExternalKey(uint32_t slot, uint32_t position, uint32_t fileNumber);
uint64_t IoPauseKey(uint32_t slot);
inline constexpr uint64_t kIoReclaimKey = 0x6000000000000000ull;

class Rs_IoMgr {
public:
    using ThreadHook = void (*)();
    static constexpr uint32_t kChunkBytes = 65536;
    static constexpr uint32_t kConstructionBlockBytes = 16 * 1024;

    explicit Rs_IoMgr(Rs_InstanceMgr& instances);
    ~Rs_IoMgr();
    Rs_IoMgr(const Rs_IoMgr&) = delete;
    Rs_IoMgr& operator=(const Rs_IoMgr&) = delete;

    // Starts "IO (DVD)" and "IO (HD)"; the hooks run first and last on each.
    // False, logged, when a thread cannot be made.
    bool StartThreads(ThreadHook start = nullptr, ThreadHook end = nullptr);
    // Any thread: a decoding thread asks while another stops the manager.
    bool ThreadsRunning() const { return m_running.load(std::memory_order_acquire); }

    // Queues an asset read (or holds it in a hold group, or keeps a bound
    // read for its bound thread).
    void Submit(IOR_Asset* request, bool skipNotify, bool forceRead);
    // Raises the queued read of row; false when it is not queued or already
    // at least that urgent. oldPriority (optional) gets the previous value.
    bool RaisePriority(uint32_t row, uint32_t priority, uint32_t* oldPriority);
    // Removes a read of row that has not started and is below priority 1000.
    bool Cancel(uint32_t row);

    uint32_t BeginHoldGroup();
    void ReleaseHeldRequests(uint32_t group);
    // Bound reads of descriptor (or of every type bound to the calling
    // thread) are filled by their managers and queued.
    void SubmitBoundReads(const Rs_Descriptor* descriptor);

    // False when the device has no free slot (128 at once).
    bool QueueExternalRequest(IOR_ExternalPause* pause);
    bool QueueExternalRead(IOR_External* read, uint32_t position, uint32_t fileNumber);
    void QueueInstallCopy(IOR_InstallCopy* copy);

    // Shut-down (the instance manager is shutting down): stops the threads
    // and deletes every request still queued, held or kept.
    void Stop();

    // Nothing is read from an optical disc on this platform.
    static bool IsOnOpticalDisc(const char*) { return false; }

    // A single data buffer of bytes (16 spare, rounded down to 16).
    void* AllocConstructionBuffer(size_t bytes);
    void FreeConstructionBuffer(void* block);

    // The next request a device's thread would take (removed from its
    // queue), null when the queue is empty. Runs under the device lock.
    IOR_Base* PopNext(int device, IoThreadContext& context);
    // Serves one taken request as the device's thread does.
    void Serve(IOR_Base* request, IoThreadContext& context);
    // Reads and expands an asset into its buffers without completing it;
    // false (the buffers released) when it cannot be read.
    bool ReadAssetBytes(IOR_Asset& request, IoThreadContext& context);
    // Without I/O threads (tools, tests, before start-up): serves every
    // queued read on the calling thread; pauses stay queued.
    void ServeAllQueued();
    uint32_t QueuedCount(int device);
    // The priority of row's queued read, -1 when none is queued.
    int64_t QueuedPriority(uint32_t row);
    // Reads the instance manager has submitted (statistics).
    uint64_t SubmittedCount() const { return m_submitted.load(); }
    uint32_t ExternalReadsOutstanding() const { return m_externalOutstanding.load(); }

private:
    struct Held {
        uint32_t row;
        IOR_Asset* request;
    };
    struct Device {
        OsCriticalSection lock;
        OsSemaphore signal{0, 0x7FFFFFFF};
        Treap<uint64_t> queue;
        // Row → queued asset read: loose files share one key, so a row's
        // request is found by its row, not by its key.
        HashTable<uint32_t, IOR_Asset*> byRow{kMEMTAG_RsrcSystem};
        uint64_t slots[2] = {0, 0};
        uint32_t count = 0;
        std::atomic<uint64_t> externalReads{0};
        std::atomic<uint64_t> externalBytes{0};
    };

    void Enqueue(Device& device, IOR_Base* request);  // device lock held
    void Dequeue(Device& device, IOR_Base* request);  // device lock held
    int32_t TakeSlot(Device& device);                 // device lock held
    void FreeSlot(Device& device, int32_t slot);      // device lock held
    int32_t ThreadBody(int device);
    int32_t DvdThread() { return ThreadBody(0); }
    int32_t HdThread() { return ThreadBody(1); }
    void ServeInstallCopy(IOR_InstallCopy& copy, IoThreadContext& context);
    void ServeExternal(IOR_External& read, IoThreadContext& context);
    void ServePause(IOR_ExternalPause& pause, IoThreadContext& context);
    void ReadAsset(IOR_Asset& request, IoThreadContext& context);
    bool OpenAsset(IOR_Asset& request, IoThreadContext& context, uint32_t buffer, AssetOpen& open);
    void TryReadAhead(const IOR_Asset& current, IoThreadContext& context, uint32_t freeBuffer);
    void FinishAssetRead(IOR_Asset& request);
    void ReleaseOpen(const IOR_Asset& request, const AssetOpen& open, int device);
    // Queued reads counting on a copy the cache no longer holds go to their
    // own file's device. Device 1's lock and then device 0's are held.
    void RequeueUncachedReads();
    // A failed read of a cached copy: the copy's file is dropped and the
    // read queued anew on device 0.
    void RetryWithoutCache(IOR_Asset& request);
    void QueueCacheReclaim();

    Rs_InstanceMgr& m_instances;
    Device m_devices[kIoDeviceCount];
    Thread* m_threads[kIoDeviceCount] = {nullptr, nullptr};
    std::atomic<bool> m_running{false};  // set once started, cleared once stopped
    ThreadHook m_startHook = nullptr;
    ThreadHook m_endHook = nullptr;
    std::atomic<bool> m_stopping{false};
    IOR_ReclaimCache m_reclaim;

    OsCriticalSection m_holdLock;
    Array<Array<Held>*> m_holdGroups{kMEMTAG_RsrcSystem};
    OsCriticalSection m_boundLock;
    Array<IOR_Asset*> m_boundReads{kMEMTAG_RsrcSystem};

    OsCriticalSection m_poolLock;
    BlockPool m_pool;

    std::atomic<uint32_t> m_installSequence{0};
    std::atomic<uint32_t> m_externalOutstanding{0};
    std::atomic<uint64_t> m_submitted{0};
};

// An asset read opened on its device, with its first chunk read.
struct AssetOpen {
    File* handle = nullptr;
    uint32_t buffer = 0;
    int64_t stored = 0;
    int64_t inChunk = 0;
    size_t alignment = 4;
    int errorCode = 0;
    // The handle is the cache's data file, not the entry's own file.
    bool fromCache = false;
};

// The per-thread reading state: two page-aligned 64 KiB buffers, the
// decompressor, the request read ahead, the elevator's last position and
// the device-0 time slice.
struct IoThreadContext {
    explicit IoThreadContext(int device);
    ~IoThreadContext();
    IoThreadContext(const IoThreadContext&) = delete;
    IoThreadContext& operator=(const IoThreadContext&) = delete;

    int device;
    uint8_t* chunks[2] = {nullptr, nullptr};
    class Rs_Decompressor* decompressor = nullptr;
    uint64_t lastKey = 0;
    uint32_t lastPriority = 0;
    uint64_t sliceEnd = 0;  // cycle counter; 0: run out
    uint64_t sliceLength = 0;
    bool restartSlice = false;
    // False when another thread serves the queue in the threads' place.
    bool onThread = false;
    // The next request, taken off the queue with its first chunk read into
    // the buffer the current request no longer needs.
    IOR_Asset* readAhead = nullptr;
    AssetOpen readAheadOpen;
};

}  // namespace Yx
