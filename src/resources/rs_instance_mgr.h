// Rs_InstanceMgr: the process-wide row table behind every RsRef, with the
// name tables that map resource names to rows, and the operations that
// request, lock, count and unload instances.
//
// A row stands for one entry of one RsFile (or one object made at run
// time) and holds its instance word, state bits, a reference count and a
// lock count. Rows are only appended to one fixed block, so row addresses
// never change and an inline get is one load and one bit test.
//
// Threading: any thread may call the row operations. The row lock (re-
// entrant) guards the row words, the row count, the file list, the
// in-flight counters and the keep-alive list; the mount lock guards the name
// tables and is taken before the row lock where both are needed.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "platform/os/os_sync.h"
#include "platform/os/os_thread.h"
#include "resources/files/path_util.h"
#include "resources/rs_cache_mgr.h"
#include "resources/rs_file.h"

namespace Yx {

struct Rs_Descriptor;
class IOR_Asset;
class OsSemaphore;
class Rs_IoMgr;
class Thread;

// A reference is (row << 4) | 1; bit 0 tells validity.
inline constexpr uint32_t kRsNullRef = 0xFFFFFFF0u;
inline constexpr bool RsRefIsValid(uint32_t ref) { return (ref & 1u) != 0; }
inline constexpr uint32_t RsRefRow(uint32_t ref) { return ref >> 4; }
inline constexpr uint32_t RsRefFromRow(uint32_t row) { return (row << 4) | 1u; }

// Read priorities.
inline constexpr int kRsPriorityBlocking = 1000;
inline constexpr int kRsPriorityPrefetch = 100;
inline constexpr int kRsPriorityBackground = 10;
// At or below this a request counts as a background load.
inline constexpr int kRsBackgroundPriority = 50;

// Files for names no mounted file holds: loose source files and munged
// asset files, created by the subsystems that build them.
class RsFileFactory {
public:
    virtual ~RsFileFactory() = default;
    virtual RsFile* CreateLooseFile(const char* name, const Rs_Descriptor& descriptor) = 0;
    virtual RsFile* CreateMungedFile(const char* name, const Rs_Descriptor& descriptor) = 0;
};

// Configuration switches the resource system asks about ("UseMungedData",
// "UseIntermediateData"); the configuration installs its lookup.
using RsSwitchQuery = bool (*)(const char* name);

// What waiting for loads needs of the application, which sits above: each
// hook may be null (no window to pump, never quitting, no fade).
struct RsAppHooks {
    // Pumps the window messages and services the device (main thread).
    void (*pump)() = nullptr;
    // Told to quit at once; quitNow then does not return.
    bool (*quitImmediately)() = nullptr;
    void (*quitNow)() = nullptr;
    bool (*quitting)() = nullptr;
    // The screen fade, 1.0 when fully faded out.
    float (*fade)() = nullptr;
    // Borrow the render device from the thread that owns it around waits
    // that completions drawing on it may need to end, and give it back.
    void (*acquireDevice)() = nullptr;
    void (*releaseDevice)() = nullptr;
};
// Per-thread set-up and clean-up the resource and I/O threads run first and
// last (the physics integration's).
using RsThreadHook = void (*)();

// The two words of a name key: word 0 the name hash, word 1 MurmurHash2,
// both seeded with the descriptor's type hash, over the normalised name.
uint64_t Rs_NameKey(const char* name, const Rs_Descriptor& descriptor);
// Name-table locations: a mounted file's slot and entry, or an index into
// the file list of a single-entry file (bit 0 clear).
inline constexpr uint64_t RsPackedLocation(uint32_t slot, uint32_t entry) {
    return (uint64_t(slot) << 24) | (uint64_t(entry & 0x7FFFFF) << 1) | 1u;
}

class Rs_InstanceMgr {
public:
    static constexpr uint32_t kMaxRows = 81920;
    // File indices are 16 bits and 0 means no file.
    static constexpr uint32_t kMaxFiles = 65535;
    static constexpr uint32_t kMaxRefCount = (1u << 13) - 1;
    static constexpr uint32_t kMaxLockCount = (1u << 11) - 1;

    // State word bits.
    static constexpr uint32_t kStateFileMask = 0xFFFF;
    static constexpr uint32_t kStateIdShift = 16;
    static constexpr uint32_t kStateInFlight = 1u << 27;
    static constexpr uint32_t kStateBackground = 1u << 28;
    static constexpr uint32_t kStateRequested = 1u << 29;
    static constexpr uint32_t kStateUnloadDeferred = 1u << 30;
    static constexpr uint32_t kStateDead = 1u << 31;
    // Counts word bits.
    static constexpr uint32_t kLockShift = 13;
    static constexpr uint32_t kCountUnloadable = 1u << 24;

    struct Row {
        // The instance; bit 0 set: the rest points to a placeholder.
        std::atomic<uintptr_t> instance;
        std::atomic<uint32_t> state;
        std::atomic<uint32_t> counts;
    };

    struct KeptAlive {
        const Rs_Descriptor* descriptor;
        void* object;
        uint32_t row;
        uint32_t lockCount;
    };

    Rs_InstanceMgr();
    ~Rs_InstanceMgr();
    Rs_InstanceMgr(const Rs_InstanceMgr&) = delete;
    Rs_InstanceMgr& operator=(const Rs_InstanceMgr&) = delete;

    // The one manager, null before Rs_Init and after Rs_Shutdown.
    static Rs_InstanceMgr* Get() { return s_instance; }

    // Seams; each answers the one it replaces.
    RsFileFactory* SetFileFactory(RsFileFactory* factory);
    static RsSwitchQuery SetSwitchQuery(RsSwitchQuery query);
    static RsAppHooks SetAppHooks(const RsAppHooks& hooks);
    static const RsAppHooks& AppHooks();
    // A configuration switch ("loadAllOnFadeOut" is on without a
    // configuration, every other one off).
    static bool Switch(const char* name);

    // The I/O manager, made and owned by this manager.
    Rs_IoMgr* Io() { return m_io; }
    // The asset cache (disabled unless the application allows it).
    Rs_CacheMgr& Cache() { return m_cache; }
    bool IsShuttingDown() const { return m_shuttingDown.load(std::memory_order_acquire); }

    // ---- Completions (the I/O threads, the resource thread, bound threads
    // and waiting threads turn finished reads into instances).
    // An I/O thread hands over a finished read, failed or not.
    void OnReadComplete(IOR_Asset* request);
    // Builds the request's instance when not done yet; 1 when this call
    // built it. On the finishing thread the request is deleted, otherwise
    // it goes on to the completed list.
    int FinishRequest(IOR_Asset* request, bool onFinishingThread);
    // row: -1 for none. Answers the instances built.
    uint32_t ProcessCompletions(bool blocking, uint32_t maxCount, int64_t row);
    // Returns once row is no longer in flight.
    void WaitForRow(const Rs_Descriptor& descriptor, uint32_t row);
    // Returns once no load (all) or only background loads are in flight.
    uint32_t WaitForAllLoads(bool all);
    // The bound thread's work: deferred unloads, then bound completions.
    uint32_t ServiceThread(const Rs_Descriptor* descriptor, uint32_t maxCompletions, uint32_t maxUnloads, bool blocking,
                           int64_t row);
    void BindDescriptorThread(Rs_Descriptor& descriptor, int32_t threadId, int32_t second, OsSemaphore* semaphore);
    // A bound read or completion of descriptor waits for its thread.
    void SignalBound(const Rs_Descriptor& descriptor);
    bool StartResourceThread(RsThreadHook start = nullptr, RsThreadHook end = nullptr);
    void StopResourceThread();
    // Once per frame on the main thread, before input.
    void FrameStep();
    // Set while a thread is inside WaitForAllLoads.
    int WaitDepth() const { return m_waitDepth.load(); }
    uint32_t CompletedCount();
    // Shut-down's first half: no new work, the threads stopped, everything
    // queued or completed freed. The destructor runs it when needed.
    void BeginShutdown();

    // Name resolution; the caller holds the mount lock. Names come from
    // data: one that leaves the data (absolute, a drive, ".." above the
    // root, core/data_name.h) resolves to nothing, logged; "." and ".."
    // inside it are resolved first.
    uint32_t ResolveName(const char* name, const Rs_Descriptor& descriptor);
    void RegisterName(const char* name, const Rs_Descriptor& descriptor, uint64_t location);
    // The location registered under name; false when there is none.
    bool FindName(const char* name, const Rs_Descriptor& descriptor, uint64_t& location) const;
    // Removes the key when its location is still location.
    void UnregisterName(const char* name, const Rs_Descriptor& descriptor, uint64_t location);
    // The loose-name table: one normalised copy of each loose or munged
    // asset name under its type, which every file of that name shares; it
    // lives as long as this manager. Mount lock held.
    const char* InternLooseName(const char* name, const Rs_Descriptor& descriptor);
    // The file list index of a bound single-entry file as a location.
    static uint64_t FileLocation(const RsFile& file);

    // Instance access.
    void* RequestInstance(uint32_t row, Rs_Descriptor& descriptor, int priority, bool reload, bool blocking,
                          bool noRead);
    void* GetInline(uint32_t ref, Rs_Descriptor& descriptor) {
        if (!RsRefIsValid(ref) || RsRefRow(ref) >= m_rowCount.load(std::memory_order_acquire))
            return nullptr;
        const uintptr_t word = m_rows[RsRefRow(ref)].instance.load(std::memory_order_acquire);
        if (word != 0 && (word & 1u) == 0)
            return reinterpret_cast<void*>(word);
        return RequestInstance(RsRefRow(ref), descriptor, kRsPriorityBlocking, false, true, false);
    }
    void* AcquireInstance(uint32_t row, Rs_Descriptor& descriptor);
    void* LockIfLoaded(uint32_t row);
    bool ReleaseInstance(uint32_t row, const Rs_Descriptor& descriptor);
    int UnloadInstance(uint32_t row, const Rs_Descriptor& descriptor, bool force, bool onlyIfNotRequested,
                       bool respectUnloadable);
    // Row lock held. Floors at 0; answers the rows whose unload was tried.
    uint32_t AdjustRefCounts(const uint32_t* refs, uint32_t count, int delta);
    // The same over spans of base (first index in bits 8-31, count in 0-7).
    uint32_t AdjustRefCountSpans(const uint32_t* spans, uint32_t spanCount, const uint32_t* base, int delta);
    // The unloads of bound-thread types asked for on other threads, run on
    // the bound thread: rows of descriptor, or with none of every type bound
    // to the calling thread, until maxUnloads instances went. Answers the
    // number unloaded; a caller that is not the descriptor's bound thread
    // runs none.
    uint32_t RunDeferredUnloads(const Rs_Descriptor* descriptor, uint32_t maxUnloads);
    uint32_t DeferredUnloadCount();
    void* GetOrCreateInstance(uint32_t row, const Rs_Descriptor& descriptor, bool force);

    // Completion of a read (the I/O side): stores instance (destroying a
    // different previous one) or leaves the row as it was.
    void CompleteLoad(uint32_t row, void* instance);
    void FailLoad(uint32_t row);

    // Rows.
    // First row of count new rows of file; -1, reported, when the table or
    // the file list is full.
    int32_t AddFileRows(uint32_t count, RsFile* file);
    // -1, reported, when the table is full.
    int32_t AddInstance(const Rs_Descriptor* descriptor, void* instance);
    void BindRuntimeInstance(uint32_t& ref, const Rs_Descriptor* descriptor, void* instance);
    void SetRowDescriptor(uint32_t row, const Rs_Descriptor* descriptor);
    void SetUnloadable(uint32_t row, bool unloadable);
    void MarkRowDead(uint32_t row);
    RsFile* GetRowFile(uint32_t row);
    const char* GetName(uint32_t row);
    Rs_Descriptor* GetRowDescriptor(uint32_t row) const;
    using InstanceCallback = void (*)(const Rs_Descriptor* descriptor, void* instance, RsFile* file, uint32_t row,
                                      void* user);
    uint32_t ForEachInstance(const Rs_Descriptor* descriptor, InstanceCallback callback, bool loadedOnly, void* user);
    uint32_t GetInstancesOfType(Array<uint32_t>& out, const Rs_Descriptor* descriptor);
    void UnloadCategory(uint32_t categoryBits, bool respectUnloadable);

    uint32_t RowCount() const { return m_rowCount.load(std::memory_order_acquire); }
    bool IsValidRow(uint32_t row) const { return row < RowCount(); }
    uint32_t RefCount(uint32_t row) const;
    uint32_t LockCount(uint32_t row) const;
    uint32_t State(uint32_t row) const;
    uintptr_t InstanceWord(uint32_t row) const;
    uint32_t FileCount() const { return m_files.Count(); }
    uint32_t LoadsInFlight() const { return m_loadsInFlight; }
    uint32_t BackgroundLoadsInFlight() const { return m_backgroundLoadsInFlight; }
    const Array<KeptAlive>& KeepAlive() const { return m_keepAlive; }
    // The frame count and the asset cache's generation.
    void AdvanceFrame() {
        m_frame.fetch_add(1, std::memory_order_relaxed);
        m_cache.AdvanceGeneration();
    }
    OsCriticalSection& RowLock() { return m_rowLock; }

    // Test set-ups: the row table's and the file list's capacity (at most
    // the fixed sizes), so that running out is cheap to reach.
    void LimitForTesting(uint32_t maxRows, uint32_t maxFiles);

private:
    int32_t ResourceThreadBody();
    bool InFlight(uint32_t row) const { return (State(row) & kStateInFlight) != 0; }
    void Broadcast();
    void AddCompleted(IOR_Asset* request);  // completion lock held
    RsFile* LocationFile(uint64_t location, uint32_t& entry) const;
    RsFile* AdoptFile(RsFile* file);
    void AddCount(Row& row, uint32_t shift, uint32_t max, int delta, const char* what);
    void ForgetFlight(Row& row);

    static Rs_InstanceMgr* s_instance;

    Row* m_rows = nullptr;
    std::atomic<uint32_t> m_rowCount{0};
    uint32_t m_maxRows = kMaxRows;
    uint32_t m_maxFiles = kMaxFiles;
    Array<RsFile*> m_files{kMEMTAG_RsrcSystem};
    uint32_t m_loadsInFlight = 0;
    uint32_t m_backgroundLoadsInFlight = 0;
    std::atomic<uint64_t> m_frame{0};
    Array<KeptAlive> m_keepAlive{kMEMTAG_RsrcSystem};
    OsCriticalSection m_rowLock;
    // Rows whose unload waits for their type's bound thread.
    Array<uint32_t> m_deferredUnloads = Array<uint32_t>(kMEMTAG_RsrcSystem);  // not braces: a one-element list
    OsCriticalSection m_deferredLock;
    Rs_IoMgr* m_io = nullptr;
    Rs_CacheMgr m_cache;
    std::atomic<bool> m_shuttingDown{false};
    bool m_shutDown = false;
    // Completed requests, taken by ProcessCompletions.
    OsCriticalSection m_completionLock;
    Array<IOR_Asset*> m_completed = Array<IOR_Asset*>(kMEMTAG_RsrcSystem);
    OsSemaphore* m_completionSignal;
    OsCriticalSection m_waiterLock;
    Array<OsThreadId> m_waiters = Array<OsThreadId>(kMEMTAG_RsrcSystem);
    // Completions of bound-thread types.
    OsCriticalSection m_boundLock;
    Array<IOR_Asset*> m_boundCompleted = Array<IOR_Asset*>(kMEMTAG_RsrcSystem);
    OsSemaphore* m_boundSignal;
    // The resource thread's queue; null asks it to stop.
    OsCriticalSection m_queueLock;
    Array<IOR_Asset*> m_queue = Array<IOR_Asset*>(kMEMTAG_RsrcSystem);
    uint32_t m_queueHead = 0;
    OsSemaphore* m_queueSignal;
    Thread* m_resourceThread = nullptr;
    RsThreadHook m_threadStart = nullptr;
    RsThreadHook m_threadEnd = nullptr;
    std::atomic<int> m_waitDepth{0};
    RsFileFactory* m_factory = nullptr;
    HashTable<uint64_t, uint64_t> m_names{kMEMTAG_RsrcPaths};
    HashTable<uint64_t, const char*> m_looseNames{kMEMTAG_RsrcPaths};
    Array<String*> m_looseNameTexts = Array<String*>(kMEMTAG_RsrcPaths);
};

// Fills request's location, sizes and read information from entry of file.
// A reader holding the file's device calls it again, so that what it reads
// matches the device even when the file's contents changed hands meanwhile.
void Rs_LocateEntry(RsFile& file, uint32_t entry, const Rs_Descriptor& descriptor, IOR_Asset& request);

// Name resolution under the mount lock; an empty or null name gives the
// null reference without taking it.
uint32_t Rs_ResolveName(const char* name, Rs_Descriptor& descriptor);

// One name of a batch to resolve.
struct RsNameRequest {
    const char* name;
    Rs_Descriptor* descriptor;
};
// Resolves count requests into out[i] in one hold of the mount lock.
void Rs_ResolveNames(const RsNameRequest* requests, uint32_t count, uint32_t* out);
// Resolves the requests the spans name (first index in bits 8-31, count in
// bits 0-7) into out at the same indices, in one hold of the mount lock.
void Rs_ResolveNameSpans(const uint32_t* spans, uint32_t spanCount, const RsNameRequest* requests, uint32_t* out);

// Asks for ref's row without waiting at priority class 0-3 (10, 100, 500,
// 1000); nothing when it is already asked for at least as urgently
// (foreground counts 1, background 0), for a null reference or another
// class.
void Rs_RequestAtPriorityClass(uint32_t ref, Rs_Descriptor& descriptor, int priorityClass);

// AdjustRefCounts under the row lock, over an array or over spans of base.
uint32_t Rs_AdjustRefCounts(const uint32_t* refs, uint32_t count, int delta);
uint32_t Rs_AdjustRefCountSpans(const uint32_t* spans, uint32_t spanCount, const uint32_t* base, int delta);

}  // namespace Yx
