/*
 * Queues and serves file I/O for resources on two devices, each with its own thread, queue, lock
 * and signal. Submit sends an asset read to a hold group, to the list of bound-thread reads or
 * straight to a device queue, and parked reads come back through Submit later. ThreadBody waits on
 * the signal, PopNext chooses by priority and key, and Serve runs the handler for the request's
 * kind. A device's lock guards its queue, count, row map and slot bits, while m_holdLock and
 * m_boundLock guard the parked lists. Stop ends the threads before it empties the lists, because a
 * thread may still put requests back.
 */
#include "resources/rs_io.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/thread.h"
#include "core/timer.h"
#include "core/trace.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/rs_decompressor.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// Stacks of the I/O threads: reading and decompressing run on them.
constexpr size_t kIoStackBytes = 512 * 1024;
// How long Stop waits before it logs a warning; after that it waits without a limit.
constexpr int32_t kIoStopWaitMs = 10000;
// Must fit both the two 64-bit words TakeSlot scans and the 7 slot bits in the external and pause
// keys, so 128 is the ceiling for that key layout.
constexpr uint32_t kSlots = 128;
constexpr double kSliceSeconds = 0.040;

// Returns a pointer into path, not a copy, so it lives as long as path does. "a/b\c.bin" gives
// "c.bin", a path without separators comes back whole, and one that ends in a separator gives an
// empty string.
const char* AfterLastSeparator(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != 0; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

}  // namespace

// ---- requests

void IOR_Base::Describe(char* buffer, size_t size) const {
    if (size > 0)
        std::snprintf(buffer, size, "IOR_%d p%u", int(m_kind), priority);
}

IOR_Asset::~IOR_Asset() { ReleaseBuffers(); }

void IOR_Asset::Describe(char* buffer, size_t size) const {
    // Rows count across files, so the file's first row is subtracted to get the entry index inside
    // it.
    const uint32_t entry = file != nullptr ? row - file->FirstRow() : 0;
    const char* name = file != nullptr ? file->GetName(entry) : nullptr;
    if (size > 0)
        std::snprintf(buffer, size, "IOR_Ass p%u %s", priority, name != nullptr ? name : "");
}

// Gives buffers back to where they came from: the descriptor's manager if it supplied them,
// otherwise the construction pool. The extra block is freed separately, even when bufferCount is
// zero.
void IOR_Asset::ReleaseBuffers() {
    if (bufferCount > 0) {
        if (managerBuffers && descriptor != nullptr && descriptor->manager != nullptr) {
            Array<RsBuffer> list;
            for (uint32_t i = 0; i < bufferCount; ++i)
                list.PushBack(buffers[i]);
            descriptor->manager->ReleaseBuffers(list);
        } else if (Rs_InstanceMgr* manager = Rs_InstanceMgr::Get(); manager != nullptr && manager->Io() != nullptr) {
            for (uint32_t i = 0; i < bufferCount; ++i)
                manager->Io()->FreeConstructionBuffer(buffers[i].data);
        }
    }
    // Clearing the count and pointers makes a second call harmless, which matters because the
    // destructor calls this again after an explicit release.
    bufferCount = 0;
    buffers[0] = buffers[1] = RsBuffer{};
    Memory::Free(extra.data);
    extra = RsBuffer{};
}

void IOR_External::Describe(char* buffer, size_t size) const {
    const char* name = file != nullptr ? AfterLastSeparator(file->Name()) : "";
    if (size > 0)
        std::snprintf(buffer, size, "IOR_Ext p%u %s", priority, name);
}

// ServeInstallCopy nulls both pointers when it finishes, so files are still open here only if the
// copy was begun and not completed.
IOR_InstallCopy::~IOR_InstallCopy() {
    delete from;
    delete to;
}

// The entry sits above the slot bits, so asset keys sort by entry first and by file second. Entry
// 5 in mounted slot 2 gives 0x2000000005000003: the top byte 0x20, 5 from bit 24 up, and 2 + 1 in
// the low 24 bits. The 30-bit mask keeps the entry below bit 54.
uint64_t IoAssetKey(const RsFile& file, uint32_t entry) {
    const uint64_t slot = uint64_t(file.GetMountedSlot() + 1) & 0xFFFFFF;
    return (uint64_t(0x20) << 56) | (uint64_t(entry & 0x3FFFFFFF) << 24) | slot;
}

// The top byte stays zero, so install copies sort before the asset, external and pause keys.
// Copies follow their sequence, then their position: sequence 3 and position 7 give 0x2000007.
// Sequences repeat after 22 bits.
uint64_t IoInstallKey(uint32_t sequence, uint32_t position) {
    return (uint64_t((sequence - 1) & 0x3FFFFF) << 24) | (position & 0xFFFFFF);
}

// Sorts after asset keys. The slot lies above the position, so two queued reads of the same place
// still get different keys. Slot 1, position 2 and file number 4 give 0x4040000002000005.
uint64_t IoExternalKey(uint32_t slot, uint32_t position, uint32_t fileNumber) {
    return (uint64_t(0x40) << 56) | (uint64_t(slot & 0x7F) << 54) | (uint64_t(position & 0x3FFFFFFF) << 24) |
           ((fileNumber + 1) & 0xFFFFFF);
}

// Bit 63 places pauses after the other kinds in key order; the slot tells several pauses on one
// device apart.
uint64_t IoPauseKey(uint32_t slot) { return (uint64_t(0x80) << 56) | (uint64_t(slot & 0x7F) << 54); }

// ---- thread context

IoThreadContext::IoThreadContext(int device) : device(device) {
    for (uint8_t*& chunk : chunks)
        chunk = static_cast<uint8_t*>(Memory::AllocPages(Rs_IoMgr::kChunkBytes, kMEMTAG_RsrcSystem));
    decompressor = new Rs_Decompressor();
    // Converts the slice from seconds to cycles: at 1 ns per cycle, 0.040 s becomes 40,000,000
    // cycles, directly comparable with OsReadCycleCounter.
    sliceLength = uint64_t(kSliceSeconds / SecondsPerCycle());
}

IoThreadContext::~IoThreadContext() {
    for (uint8_t* chunk : chunks)
        if (chunk != nullptr)
            Memory::FreePages(chunk, Rs_IoMgr::kChunkBytes, kMEMTAG_RsrcSystem);
    delete decompressor;
}

// ---- manager

Rs_IoMgr::Rs_IoMgr(Rs_InstanceMgr& instances)
    : m_instances(instances), m_pool("Asset Construction", kConstructionBlockBytes, 16, false, kMEMTAG_RsrcSystem) {}

Rs_IoMgr::~Rs_IoMgr() {
    // Stop has to come first: the threads use the hold groups' owner, and the held requests are
    // deleted there before their arrays go.
    Stop();
    for (Array<Held>* group : m_holdGroups)
        delete group;
}

// Creates both threads before resuming either, so that if one is invalid both can be deleted
// without any request having been served. Returns true at once when the threads already run.
bool Rs_IoMgr::StartThreads(ThreadHook start, ThreadHook end) {
    if (ThreadsRunning())
        return true;
    // The hooks and the cleared stop flag must be in place before Resume, since ThreadBody reads
    // them as soon as it runs; a flag left over from an earlier Stop would end it at once.
    m_startHook = start;
    m_endHook = end;
    m_stopping.store(false);
    m_threads[0] = new Thread(this, &Rs_IoMgr::DvdThread, "IO (DVD)", kIoStackBytes);
    m_threads[1] = new Thread(this, &Rs_IoMgr::HdThread, "IO (HD)", kIoStackBytes);
    for (Thread*& thread : m_threads) {
        if (thread == nullptr || !thread->IsValid()) {
            Trace::Printf(TT_Resource, TL_Error, "Rs_IoMgr: an I/O thread cannot be started");
            for (Thread*& other : m_threads) {
                delete other;
                other = nullptr;
            }
            return false;
        }
    }
    for (Thread* thread : m_threads)
        thread->Resume();
    m_running.store(true, std::memory_order_release);
    return true;
}

// The caller holds the device's lock, has set key and priority, and releases the signal
// afterwards.
void Rs_IoMgr::Enqueue(Device& device, IOR_Base* request) {
    device.queue.Insert(request);
    ++device.count;
    if (request->Kind() == kIorAsset) {
        auto* asset = static_cast<IOR_Asset*>(request);
        device.byRow.Set(asset->row, asset);
    }
}

// Needs the device's lock. A request that is not in the queue changes nothing, which keeps count
// right. The signal is not taken back, so a thread may later wake to an empty queue.
void Rs_IoMgr::Dequeue(Device& device, IOR_Base* request) {
    if (!device.queue.Remove(request))
        return;
    --device.count;
    if (request->Kind() == kIorAsset) {
        auto* asset = static_cast<IOR_Asset*>(request);
        IOR_Asset** found = device.byRow.Find(asset->row);
        // The row may by now map to a different request; removing it then would hide that request
        // from Cancel and RaisePriority.
        if (found != nullptr && *found == asset)
            device.byRow.Remove(asset->row);
    }
}

// Takes over the request. Parked requests pass through here again with skipNotify set, so they are
// counted and announced to their manager once; forceRead additionally skips the bound-thread list.
void Rs_IoMgr::Submit(IOR_Asset* request, bool skipNotify, bool forceRead) {
    const Rs_Descriptor& descriptor = *request->descriptor;
    if (!skipNotify)
        m_submitted.fetch_add(1);
    if (!skipNotify && descriptor.Has(kRsFlagReadEvents) && descriptor.manager != nullptr) {
        const uint8_t group = descriptor.manager->OnQueue(RsRefFromRow(request->row), descriptor,
                                                          uint64_t(request->unpackedSize), &request->hash);
        if (group != kRsNoHoldGroup) {
            OsLock hold(m_holdLock);
            if (group < m_holdGroups.Count()) {
                // The request now waits in the group until ReleaseHeldRequests submits it, and has
                // no key or device yet.
                m_holdGroups[group]->PushBack(Held{request->row, request});
                return;
            }
            Trace::Printf(TT_Resource, TL_Error, "Rs_IoMgr: hold group %u does not exist; the read is queued",
                          unsigned(group));
        }
    }
    if (!forceRead && descriptor.Has(kRsFlagBoundThread) && descriptor.Has(kRsFlagManagerBuffers)) {
        {
            OsLock hold(m_boundLock);
            m_boundReads.PushBack(request);
        }
        // Signalled after the lock is dropped, so a thread that answers with SubmitBoundReads does
        // not block on m_boundLock.
        m_instances.SignalBound(descriptor);
        return;
    }
    request->key = IoAssetKey(*request->file, request->row - request->file->FirstRow());
    // While parked, a request has only its requestedPriority changed by RaisePriority; here that
    // value becomes the one the queue sorts by.
    request->priority = request->requestedPriority;
    request->cacheState = int8_t(m_instances.Cache().GetState(request->row));
    // Cache state 2 sends the read to device 1 whatever device its file is on; otherwise the
    // file's own device decides.
    const int device = request->cacheState == 2 ? 1 : (request->file->GetDevice() == 1 ? 1 : 0);
    request->SetDevice(device);
    Device& d = m_devices[device];
    {
        OsLock hold(d.lock);
        Enqueue(d, request);
    }
    // From the moment the lock is dropped a thread may serve and free the request, so nothing
    // after it touches request.
    d.signal.Release();
}

// Looks in the parked lists first, then in the device queues. A parked request takes the new value
// as given, while a queued one changes only if the value is higher: queued at 5, a call with 5
// returns false and leaves oldPriority unwritten.
bool Rs_IoMgr::RaisePriority(uint32_t row, uint32_t priority, uint32_t* oldPriority) {
    const Rs_Descriptor* descriptor = m_instances.GetRowDescriptor(row);
    if (descriptor != nullptr && descriptor->Has(kRsFlagReadEvents)) {
        OsLock hold(m_holdLock);
        for (Array<Held>* group : m_holdGroups) {
            for (Held& held : *group) {
                if (held.row == row) {
                    if (oldPriority != nullptr)
                        *oldPriority = held.request->requestedPriority;
                    held.request->requestedPriority = priority;
                    return true;
                }
            }
        }
    }
    if (descriptor != nullptr && descriptor->Has(kRsFlagBoundThread) && descriptor->Has(kRsFlagManagerBuffers)) {
        OsLock hold(m_boundLock);
        for (IOR_Asset* request : m_boundReads) {
            if (request->row == row) {
                if (oldPriority != nullptr)
                    *oldPriority = request->requestedPriority;
                request->requestedPriority = priority;
                return true;
            }
        }
    }
    for (Device& d : m_devices) {
        OsLock hold(d.lock);
        IOR_Asset** found = d.byRow.Find(row);
        if (found == nullptr)
            continue;
        IOR_Asset* request = *found;
        if (request->priority >= priority)
            return false;
        if (oldPriority != nullptr)
            *oldPriority = request->priority;
        request->requestedPriority = priority;
        request->priority = priority;
        // The queue is ordered by priority, so it must be told of the change before the lock is
        // released and someone reads Root.
        d.queue.PriorityRaised(request);
        return true;
    }
    return false;
}

// Searches the device queues, then the hold groups, then the bound-thread reads. Returns false for
// a row that is in none of them, for example because its read has begun, and for one at or above
// kIoUncancellablePriority.
bool Rs_IoMgr::Cancel(uint32_t row) {
    IOR_Asset* cancelled = nullptr;
    for (Device& d : m_devices) {
        OsLock hold(d.lock);
        IOR_Asset** found = d.byRow.Find(row);
        if (found == nullptr)
            continue;
        if ((*found)->priority >= kIoUncancellablePriority)
            return false;
        cancelled = *found;
        Dequeue(d, cancelled);
        break;
    }
    if (cancelled == nullptr) {
        OsLock hold(m_holdLock);
        for (Array<Held>* group : m_holdGroups) {
            // RemoveAt shifts the entries, so the loop stops as soon as something has been taken.
            for (uint32_t i = 0; i < group->Count() && cancelled == nullptr; ++i) {
                if ((*group)[i].row == row && (*group)[i].request->requestedPriority < kIoUncancellablePriority) {
                    cancelled = (*group)[i].request;
                    group->RemoveAt(i);
                }
            }
        }
    }
    if (cancelled == nullptr) {
        OsLock hold(m_boundLock);
        for (uint32_t i = 0; i < m_boundReads.Count(); ++i) {
            if (m_boundReads[i]->row == row && m_boundReads[i]->requestedPriority < kIoUncancellablePriority) {
                cancelled = m_boundReads[i];
                m_boundReads.RemoveAt(i);
                break;
            }
        }
    }
    if (cancelled == nullptr)
        return false;
    // The request is out of every list and the locks are released, so the manager is called
    // without one held. It must be told before the delete, because it receives the request's hash.
    const Rs_Descriptor& descriptor = *cancelled->descriptor;
    if (descriptor.Has(kRsFlagReadEvents) && descriptor.manager != nullptr)
        descriptor.manager->OnCancel(RsRefFromRow(row), descriptor, uint64_t(cancelled->unpackedSize),
                                     &cancelled->hash);
    delete cancelled;
    return true;
}

// Returns the index of the new group. Releasing a group empties it but leaves it in the array, so
// earlier indexes stay valid.
uint32_t Rs_IoMgr::BeginHoldGroup() {
    OsLock hold(m_holdLock);
    auto* group = new Array<Held>(kMEMTAG_RsrcSystem);
    group->Reserve(100);
    m_holdGroups.PushBack(group);
    return m_holdGroups.Count() - 1;
}

// Moves the entries out under the lock and submits them after it, so that m_holdLock is not held
// while Submit takes other locks. An unknown group is ignored.
void Rs_IoMgr::ReleaseHeldRequests(uint32_t group) {
    Array<Held> taken(kMEMTAG_RsrcSystem);
    {
        OsLock hold(m_holdLock);
        if (group >= m_holdGroups.Count())
            return;
        taken = *m_holdGroups[group];
        m_holdGroups[group]->Clear();
    }
    // Skipping the notification keeps OnQueue from parking the read again; without forceRead, a
    // bound-thread read still goes on to m_boundReads.
    for (Held& held : taken)
        Submit(held.request, true, false);
}

// With a descriptor, takes the reads of that descriptor; with null, takes those whose descriptor
// answers IsBoundThread for the current call.
void Rs_IoMgr::SubmitBoundReads(const Rs_Descriptor* descriptor) {
    Array<IOR_Asset*> taken(kMEMTAG_RsrcSystem);
    {
        OsLock hold(m_boundLock);
        for (uint32_t i = 0; i < m_boundReads.Count();) {
            const Rs_Descriptor* own = m_boundReads[i]->descriptor;
            if (descriptor != nullptr ? own == descriptor : own->IsBoundThread()) {
                taken.PushBack(m_boundReads[i]);
                // The last element moves into position i, so i stays put and that element is
                // tested next.
                m_boundReads.RemoveAtSwap(i);
            } else {
                ++i;
            }
        }
    }
    // Without forceRead, Submit would put these requests straight back into m_boundReads.
    for (IOR_Asset* request : taken)
        Submit(request, true, true);
}

// The caller holds the device's lock. Returns the lowest free slot, or -1 when all 128 are taken;
// slot 70, for example, is bit 6 of word 1.
int32_t Rs_IoMgr::TakeSlot(Device& device) {
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        uint64_t& word = device.slots[slot / 64];
        const uint64_t bit = uint64_t(1) << (slot % 64);
        if ((word & bit) == 0) {
            word |= bit;
            return int32_t(slot);
        }
    }
    return -1;
}

// Needs the device's lock; -1, the mark for no slot, is ignored.
void Rs_IoMgr::FreeSlot(Device& device, int32_t slot) {
    if (slot >= 0 && uint32_t(slot) < kSlots)
        device.slots[slot / 64] &= ~(uint64_t(1) << (slot % 64));
}

// On success the manager owns the pause and ServePause deletes it; on false it was not queued and
// stays with the caller. The slot is taken first because the key contains it.
bool Rs_IoMgr::QueueExternalRequest(IOR_ExternalPause* pause) {
    Device& d = m_devices[pause->Device() == 1 ? 1 : 0];
    {
        OsLock hold(d.lock);
        pause->slot = TakeSlot(d);
        if (pause->slot < 0) {
            Trace::Printf(TT_Resource, TL_Error, "Rs_IoMgr: no free slot for a pause on device %d", pause->Device());
            return false;
        }
        pause->key = IoPauseKey(uint32_t(pause->slot));
        Enqueue(d, pause);
    }
    d.signal.Release();
    return true;
}

bool Rs_IoMgr::QueueExternalRead(IOR_External* read, uint32_t position, uint32_t fileNumber) {
    Device& d = m_devices[read->Device() == 1 ? 1 : 0];
    {
        OsLock hold(d.lock);
        read->slot = TakeSlot(d);
        if (read->slot < 0) {
            Trace::Printf(TT_Resource, TL_Error, "Rs_IoMgr: no free slot for a read on device %d", read->Device());
            return false;
        }
        read->key = IoExternalKey(uint32_t(read->slot), position, fileNumber);
        Enqueue(d, read);
        // Counted while the lock still keeps the read from being popped, so ServeExternal cannot
        // subtract it before it was added.
        m_externalOutstanding.fetch_add(1);
    }
    d.signal.Release();
    return true;
}

void Rs_IoMgr::QueueInstallCopy(IOR_InstallCopy* copy) {
    Device& d = m_devices[0];
    // Copies belong on device 0 because ServeInstallCopy requeues an interrupted copy there.
    copy->SetDevice(0);
    copy->key = IoInstallKey(m_installSequence.fetch_add(1) + 1, copy->position);
    {
        OsLock hold(d.lock);
        Enqueue(d, copy);
    }
    d.signal.Release();
}

uint32_t Rs_IoMgr::QueuedCount(int device) {
    Device& d = m_devices[device];
    OsLock hold(d.lock);
    return d.count;
}

// The wider signed type keeps -1 apart from real priorities. Parked requests are not searched, so
// they give -1 too.
int64_t Rs_IoMgr::QueuedPriority(uint32_t row) {
    for (Device& d : m_devices) {
        OsLock hold(d.lock);
        if (IOR_Asset** found = d.byRow.Find(row))
            return int64_t((*found)->priority);
    }
    return -1;
}

void* Rs_IoMgr::AllocConstructionBuffer(size_t bytes) {
    OsLock hold(m_poolLock);
    // Rounds to the next multiple of 16 strictly above bytes: 100 and 96 both give 112, and 0
    // gives 16. There is thus at least one spare byte at the end.
    return m_pool.Alloc((bytes + 16) & ~size_t(15));
}

void Rs_IoMgr::FreeConstructionBuffer(void* block) {
    OsLock hold(m_poolLock);
    m_pool.Free(block);
}

// Needs the device's lock. Removes and returns the chosen request, or null for an empty queue, and
// stores its key in the context as the point from which the next search goes on.
IOR_Base* Rs_IoMgr::PopNext(int device, IoThreadContext& context) {
    Device& d = m_devices[device];
    IOR_Base* root = static_cast<IOR_Base*>(d.queue.Root());
    if (root == nullptr)
        return nullptr;
    // Among the most urgent requests the lowest key: one file's reads in
    // entry order.
    IOR_Base* taken = static_cast<IOR_Base*>(d.queue.FindFirstAtLeast(0, root->priority));
    if (taken == nullptr)
        taken = root;
    if (Rs_InstanceMgr::Switch("UseElevatorIo")) {
        // Searches upwards from the last key and wraps to the start. With keys 10 and 20 queued at
        // one priority, a last key of 15 gives 20, and a last key of 25 gives 10.
        auto nextAtLeast = [&](uint32_t minPriority) -> IOR_Base* {
            auto* next = static_cast<IOR_Base*>(d.queue.FindFirstAtLeast(context.lastKey, minPriority));
            return next != nullptr ? next : static_cast<IOR_Base*>(d.queue.FindFirstAtLeast(0, minPriority));
        };
        taken = nextAtLeast(root->priority);
        if (device == 0) {
            const uint64_t now = OsReadCycleCounter();
            // While a slice runs, the next asset in key order is taken even if its priority is
            // lower, which favours runs of neighbouring entries over strict urgency. With no asset
            // next, the priority choice above stands.
            if (context.sliceEnd != 0 && now < context.sliceEnd) {
                auto* following = static_cast<IOR_Base*>(d.queue.FindFirstAtLeast(context.lastKey, 0));
                if (following != nullptr && following->Kind() == kIorAsset)
                    taken = following;
            } else {
                context.sliceEnd = 0;  // stays run out
                // A drop in priority, say from 9 to 5, means the urgent work is done; ThreadBody
                // then starts a new slice once this request has been served.
                if (taken->priority < context.lastPriority)
                    context.restartSlice = true;
            }
            context.lastPriority = taken->priority;
        }
        if (taken == nullptr)
            taken = root;
    }
    context.lastKey = taken->key;
    Dequeue(d, taken);
    if (taken->Kind() == kIorExternal) {
        auto* read = static_cast<IOR_External*>(taken);
        // The read cannot return to the queue, so its slot is free for another at once. A pause
        // keeps its slot, since it may be queued again under the same key.
        FreeSlot(d, read->slot);
        read->slot = -1;
    }
    return taken;
}

// Serves the queues on the calling thread, device by device, until each is empty or has a pause at
// its root. The context is not marked onThread, so the waits for further requests are skipped.
void Rs_IoMgr::ServeAllQueued() {
    for (int device = 0; device < kIoDeviceCount; ++device) {
        if (QueuedCount(device) == 0)
            continue;  // no buffers to set up for nothing
        IoThreadContext context(device);
        for (;;) {
            IOR_Base* request = nullptr;
            {
                OsLock hold(m_devices[device].lock);
                // A pause waits for the device's thread.
                const auto* root = static_cast<const IOR_Base*>(m_devices[device].queue.Root());
                if (root != nullptr && root->Kind() != kIorPause)
                    request = PopNext(device, context);
            }
            if (request == nullptr)
                break;
            Serve(request, context);
        }
    }
}

// Runs until Stop or a shutdown of the instance manager and returns the number of requests served.
// A request read ahead is served without waiting on the signal.
int32_t Rs_IoMgr::ThreadBody(int device) {
    IoThreadContext context(device);
    context.onThread = true;
    m_instances.Cache().SetIoThread(device, OsCurrentThreadId());
    if (m_startHook != nullptr)
        m_startHook();
    Device& d = m_devices[device];
    int32_t served = 0;
    for (;;) {
        IOR_Base* request = context.readAhead;
        if (request == nullptr) {
            d.signal.Wait();
            if (m_stopping.load() || m_instances.IsShuttingDown())
                break;
            OsLock hold(d.lock);
            request = PopNext(device, context);
        } else if (m_stopping.load() || m_instances.IsShuttingDown()) {
            break;
        }
        // A signal can outlive its request, for instance after Cancel, so waking to nothing is
        // normal.
        if (request == nullptr)
            continue;
        Serve(request, context);
        ++served;
        if (context.restartSlice) {
            // Measured after the request was served, so its own duration does not eat into the
            // slice.
            context.sliceEnd = OsReadCycleCounter() + context.sliceLength;
            context.restartSlice = false;
        }
    }
    // A request read ahead goes back to its queue, which Stop empties.
    if (context.readAhead != nullptr) {
        ReleaseOpen(*context.readAhead, context.readAheadOpen, device);
        OsLock hold(d.lock);
        Enqueue(d, context.readAhead);
        context.readAhead = nullptr;
    }
    if (m_endHook != nullptr)
        m_endHook();
    return served;
}

// Ownership differs by kind: a finished pause deletes itself, an asset passes to its completions,
// and install copies and external reads are not deleted by their handlers.
void Rs_IoMgr::Serve(IOR_Base* request, IoThreadContext& context) {
    switch (request->Kind()) {
        case kIorInstallCopy:
            ServeInstallCopy(*static_cast<IOR_InstallCopy*>(request), context);
            break;
        case kIorAsset: {
            // Once read, the request belongs to the completions and may be
            // freed at any moment: keep what the wait below compares.
            const auto priority = request->priority;
            ReadAsset(*static_cast<IOR_Asset*>(request), context);
            // Device 0 waits briefly for a more urgent submission before it
            // moves on to a less urgent read; it looks under its lock but
            // sleeps without it, so that a submission can arrive.
            if (context.onThread && context.device == 0) {
                Device& d = m_devices[0];
                // Waits at most three sleeps of 1 ms. After a read at priority 8 with 5 at the
                // root it sleeps; a 9 arriving, or an empty queue, ends the wait.
                for (int i = 0; i < 3; ++i) {
                    {
                        OsLock hold(d.lock);
                        if (d.queue.Root() == nullptr || d.queue.Root()->priority >= priority)
                            break;
                    }
                    OsSleep(1);
                }
            }
            break;
        }
        case kIorExternal:
            ServeExternal(*static_cast<IOR_External*>(request), context);
            break;
        case kIorReclaimCache: {
            // Device 1's queue, then device 0's, then the cache's own lock.
            OsLock first(m_devices[1].lock);
            OsLock second(m_devices[0].lock);
            // Both locks stay held to the end, so no request is queued or popped between the
            // change to the cache and the requeueing of reads.
            m_reclaim.queued = false;
            m_instances.Cache().ReclaimOldest();
            RequeueUncachedReads();
            break;
        }
        case kIorPause:
            ServePause(*static_cast<IOR_ExternalPause*>(request), context);
            break;
    }
}

// The read leaves the outstanding count first, so the wait at the end sees only other reads; it
// lasts up to five sleeps of 2 ms. After finished is set, read is not touched again, as its owner
// may reuse it.
void Rs_IoMgr::ServeExternal(IOR_External& read, IoThreadContext& context) {
    m_externalOutstanding.fetch_sub(1);
    int64_t got = -1;
    if (read.file != nullptr && read.file->Seek(read.position, File::kSeekBegin) == read.position) {
        got = read.file->Read(read.destination, read.count);
        // Read's result and Wait's are added up, and a negative Wait replaces the sum as the
        // error.
        if (read.waitForFile && got >= 0) {
            const int64_t waited = read.file->Wait();
            got = waited < 0 ? waited : got + waited;
        }
    }
    // A short read counts as failed but still reports its bytes: 4000 of 4096 gives failed with
    // bytesRead 4000. An error reports 0.
    read.failed = got < 0 || got != int64_t(read.count);
    read.bytesRead = got < 0 ? 0 : got;
    Device& d = m_devices[read.Device() == 1 ? 1 : 0];
    d.externalReads.fetch_add(1);
    d.externalBytes.fetch_add(uint64_t(read.bytesRead));
    read.done.store(true, std::memory_order_release);
    read.finished.Set();
    // A streaming reader usually asks again at once: keep the device for it.
    for (int i = 0; context.onThread && i < 5 && m_externalOutstanding.load() == 0; ++i)
        OsSleep(2);
}

// Occupies the device's thread until Poll returns 0; any other value is the priority at which the
// pause wants to go on. OnStart and OnEnd bracket each stretch, so they run again after every
// yield.
void Rs_IoMgr::ServePause(IOR_ExternalPause& pause, IoThreadContext& context) {
    Device& d = m_devices[context.device];
    pause.OnStart();
    for (;;) {
        const uint32_t wanted = pause.Poll();
        if (wanted == 0)
            break;
        bool yield = false;
        {
            OsLock hold(d.lock);
            const auto* root = d.queue.Root();
            if (root != nullptr && root->priority > wanted) {
                pause.priority = wanted;
                // Called with the device's lock held, so OnEnd must not queue anything on this
                // device.
                pause.OnEnd();
                Enqueue(d, &pause);
                yield = true;
            }
        }
        if (yield) {
            // The pause is back in the queue and its first signal is used up; without a new one it
            // might not be picked up again.
            d.signal.Release();
            return;
        }
        // Poll may go on asking for time indefinitely, and Stop waits for this thread without a
        // limit.
        if (m_stopping.load())
            break;
        if (pause.sleepMs != 0)
            OsSleep(pause.sleepMs);
        else
            OsSleep(0);
    }
    pause.OnEnd();
    {
        OsLock hold(d.lock);
        FreeSlot(d, pause.slot);
    }
    delete &pause;
}

// A copy can be interrupted between pieces and resumed: state goes from 0 (not opened) to 1 (under
// way) to 2 (finished), and copied holds the offset to go on from. An empty source skips the loop
// and gives an empty file.
void Rs_IoMgr::ServeInstallCopy(IOR_InstallCopy& copy, IoThreadContext& context) {
    constexpr int64_t kPiece = 32 * 1024;
    bool failed = false;
    if (copy.state == 0) {
        copy.from = File::Open(copy.source.CStr(), File::kRead);
        copy.to =
            copy.from != nullptr ? File::Open(copy.destination.CStr(), File::kWrite | File::kCreateOrReplace) : nullptr;
        copy.size = copy.from != nullptr ? copy.from->GetSize() : -1;
        // Reserves space in whole 32 KiB pieces: 100,000 bytes become 131,072. The exact size is
        // set once the data is written.
        failed = copy.to == nullptr || copy.size < 0 || !copy.to->SetSize((copy.size + kPiece - 1) / kPiece * kPiece);
        copy.state = 1;
    }
    Device& d = m_devices[0];
    while (!failed && copy.copied < copy.size) {
        const int64_t piece =
            copy.size - copy.copied < int64_t(kChunkBytes) ? copy.size - copy.copied : int64_t(kChunkBytes);
        uint8_t* buffer = context.chunks[(copy.copied / kChunkBytes) & 1];
        if (copy.from->Seek(copy.copied, File::kSeekBegin) != copy.copied ||
            copy.from->ReadNow(buffer, uint32_t(piece)) != piece ||
            copy.to->Seek(copy.copied, File::kSeekBegin) != copy.copied ||
            copy.to->WriteNow(buffer, uint32_t(piece)) != piece) {
            failed = true;
            break;
        }
        copy.copied += piece;
        // Looks for more urgent work only if data is left, so a complete copy goes on to be
        // finished here.
        if (copy.copied < copy.size) {
            OsLock hold(d.lock);
            const auto* root = d.queue.Root();
            if (root != nullptr && root->priority > copy.priority) {
                Enqueue(d, &copy);  // goes on after the more urgent request
                d.signal.Release();
                return;
            }
        }
    }
    if (!failed)
        failed = !copy.to->SetSize(copy.size) || !copy.to->Flush();
    delete copy.from;
    delete copy.to;
    // Nulled so that ~IOR_InstallCopy does not delete the files a second time. They are gone
    // before a failed destination is removed by name.
    copy.from = copy.to = nullptr;
    if (failed)
        DeleteFileByName(kRootDefault, copy.destination.CStr());
    copy.succeeded = !failed;
    copy.state = 2;
    // Comes last: whoever watches the counter may read the result, or free the copy, as soon as it
    // rises.
    if (copy.completions != nullptr)
        copy.completions->fetch_add(1);
}

// Sets the flag before signalling, so a thread woken from its wait sees it and leaves. Calling it
// again, as the destructor does, finds null threads and empty lists.
void Rs_IoMgr::Stop() {
    m_stopping.store(true);
    for (int i = 0; i < kIoDeviceCount; ++i) {
        if (m_threads[i] == nullptr)
            continue;
        m_devices[i].signal.Release();
        // The body uses this manager and its queues: never go on while it may
        // still run, however long its last read takes.
        if (m_threads[i]->WaitForExit(kIoStopWaitMs) < 0) {
            Trace::Printf(TT_Resource, TL_Warning, "Rs_IoMgr: %s is still reading; waiting for it",
                          m_threads[i]->Name());
            m_threads[i]->WaitForExit(-1);
        }
        delete m_threads[i];
        m_threads[i] = nullptr;
    }
    m_running.store(false, std::memory_order_release);
    {
        OsLock hold(m_holdLock);
        for (Array<Held>* group : m_holdGroups) {
            for (Held& held : *group)
                delete held.request;
            group->Clear();
        }
    }
    {
        OsLock hold(m_boundLock);
        for (IOR_Asset* request : m_boundReads)
            delete request;
        m_boundReads.Clear();
    }
    for (Device& d : m_devices) {
        OsLock hold(d.lock);
        while (auto* request = static_cast<IOR_Base*>(d.queue.Root())) {
            // Taken out before the delete, because Dequeue still reads the request's kind and row.
            Dequeue(d, request);
            if (request->Kind() == kIorAsset)
                delete request;
        }
    }
}

}  // namespace Yx
