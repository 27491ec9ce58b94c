/*
 * Maps resource names to rows and rows to instances, and controls when instances are loaded and
 * unloaded. A name is hashed to a key, the key gives a location, and the location gives a file and
 * entry whose row becomes the reference. RequestInstance marks a row in flight and submits a read;
 * CompleteLoad or FailLoad ends the flight. The mount lock covers name resolution, m_rowLock
 * covers changes to rows and counts, and m_deferredLock covers the list of rows waiting to be
 * unloaded on their own thread.
 */
#include "resources/rs_instance_mgr.h"

#include <cstring>

#include "core/assert.h"
#include "core/c_text.h"
#include "core/data_name.h"
#include "core/hash.h"
#include "core/memory.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_io.h"
#include "resources/rs_manager.h"
#include "resources/rs_mount.h"

namespace Yx {

Rs_InstanceMgr* Rs_InstanceMgr::s_instance = nullptr;

namespace {

constexpr size_t kRowTableBytes = sizeof(Rs_InstanceMgr::Row) * Rs_InstanceMgr::kMaxRows;
// The id for "no descriptor", already shifted to its place in a row's state word.
constexpr uint32_t kNoDescriptorState = uint32_t(kRsNoDescriptorId) << Rs_InstanceMgr::kStateIdShift;
constexpr uint32_t kRefMask = Rs_InstanceMgr::kMaxRefCount;
constexpr uint32_t kLockMask = Rs_InstanceMgr::kMaxLockCount << Rs_InstanceMgr::kLockShift;

// Without a configuration every switch has its default: only
// "loadAllOnFadeOut" is on.
bool NoSwitch(const char* name) { return std::strcmp(name, "loadAllOnFadeOut") == 0; }
// Holds a callable function at all times, as SetSwitchQuery replaces null with NoSwitch, so
// callers use it without a test.
std::atomic<RsSwitchQuery> g_switchQuery{&NoSwitch};

// The normalised name: at most 259 characters, lower case, '\' separators,
// the extension cut unless the type keeps loose-file names whole.
size_t NormaliseName(const char* name, const Rs_Descriptor& descriptor, char (&out)[kMaxPathBytes]) {
    size_t length = 0;
    // A longer name is cut to fit, so two names that differ only after the cut are treated as the
    // same name.
    for (; name[length] != 0 && length < kMaxPathBytes - 1; ++length) {
        const char c = name[length];
        out[length] = c == '/' ? '\\' : ToLowerAscii(c);
    }
    out[length] = 0;
    if (!descriptor.Has(kRsFlagLooseFiles)) {
        // Searching from the end finds the last dot, and stopping at a separator protects dots in
        // folder names: "Art/Door.Mesh" becomes "art\door", while "Maps.v2/Door" becomes
        // "maps.v2\door" with nothing cut.
        for (size_t i = length; i-- > 0;) {
            if (out[i] == '\\')
                break;
            if (out[i] == '.') {
                length = i;
                out[length] = 0;
                break;
            }
        }
    }
    return length;
}

// The lowest bit of an instance word marks a placeholder: 0x1000 is a real instance, 0x1001 a
// placeholder at 0x1000, and 0 means there is nothing. Instances must therefore lie at even
// addresses.
bool IsReal(uintptr_t word) { return word != 0 && (word & 1u) == 0; }

}  // namespace

// Joins two different 32-bit hashes of the normalised name, both given the type's hash, so that
// one name can exist under several types. The tables compare this key and not the text. With word0
// = 0xA and word1 = 0xB the key is 0x0000000B0000000A.
uint64_t Rs_NameKey(const char* name, const Rs_Descriptor& descriptor) {
    char normal[kMaxPathBytes];
    const size_t length = NormaliseName(name != nullptr ? name : "", descriptor, normal);
    const uint32_t word0 = HashName(normal, length, descriptor.typeHash);
    const uint32_t word1 = MurmurHash2(normal, length, descriptor.typeHash);
    return uint64_t(word0) | (uint64_t(word1) << 32);
}

Rs_InstanceMgr::Rs_InstanceMgr() {
    YX_ASSERT(s_instance == nullptr);
    m_rows = static_cast<Row*>(Memory::AllocPages(kRowTableBytes, kMEMTAG_RsrcSystem));
    if (m_rows == nullptr) {
        Trace::Printf(TT_Resource, TL_Error, "Rs_InstanceMgr: the row table (%zu bytes) cannot be allocated",
                      kRowTableBytes);
        // With a limit of 0 rows, AddFileRows with any entries and AddInstance are refused, so the
        // missing table is not written to.
        m_maxRows = 0;
    }
    m_files.PushBack(nullptr);  // index 0: no file
    m_completionSignal = new OsSemaphore(0, 0x7FFFFFFF);
    m_boundSignal = new OsSemaphore(0, 0x7FFFFFFF);
    m_queueSignal = new OsSemaphore(0, 0x7FFFFFFF);
    // Set before the I/O manager is made, so that Get already answers while its constructor runs.
    s_instance = this;
    m_io = new Rs_IoMgr(*this);
}

Rs_InstanceMgr::~Rs_InstanceMgr() {
    // The I/O manager is shut down and deleted before the rows are walked, and the rows are then
    // read without the row lock.
    BeginShutdown();
    delete m_io;
    m_io = nullptr;
    delete m_completionSignal;
    delete m_boundSignal;
    delete m_queueSignal;
    // Instances (and placeholders) still in rows go through their managers;
    // kept-alive instances are let go with the list, not destroyed: their
    // holders may still point at them. Files the manager created are
    // deleted; mounted files belong to their mounter.
    const uint32_t rows = RowCount();
    for (uint32_t row = 0; row < rows; ++row) {
        const uintptr_t word = m_rows[row].instance.load(std::memory_order_relaxed);
        const Rs_Descriptor* descriptor = GetRowDescriptor(row);
        // Clearing the lowest bit gives the object's address for real instances and placeholders
        // alike.
        if (word != 0 && descriptor != nullptr && descriptor->manager != nullptr)
            descriptor->manager->DestroyObject(*descriptor, reinterpret_cast<void*>(word & ~uintptr_t(1)));
    }
    for (uint32_t i = 1; i < m_files.Count(); ++i) {
        if (m_files[i] != nullptr && m_files[i]->IsOwnedByManager())
            delete m_files[i];
    }
    // This ends the life of the pointers InternLooseName gave out. It comes after the manager's
    // own files are deleted, since loose files hold such pointers.
    for (String* text : m_looseNameTexts)
        delete text;
    if (m_rows != nullptr)
        Memory::FreePages(m_rows, kRowTableBytes, kMEMTAG_RsrcSystem);
    if (s_instance == this)
        s_instance = nullptr;
}

RsFileFactory* Rs_InstanceMgr::SetFileFactory(RsFileFactory* factory) {
    RsFileFactory* previous = m_factory;
    m_factory = factory;
    return previous;
}

bool Rs_InstanceMgr::Switch(const char* name) { return g_switchQuery.load()(name); }

RsSwitchQuery Rs_InstanceMgr::SetSwitchQuery(RsSwitchQuery query) {
    // The default is reported as null, so a caller can restore the earlier setting by passing the
    // answer back in.
    RsSwitchQuery previous = g_switchQuery.exchange(query != nullptr ? query : &NoSwitch);
    return previous == &NoSwitch ? nullptr : previous;
}
YX_SEAM("Rs_InstanceMgr::SetSwitchQuery", "resources", g_switchQuery.load() != &NoSwitch);

void Rs_InstanceMgr::LimitForTesting(uint32_t maxRows, uint32_t maxFiles) {
    // When the row table could not be allocated the limit has to stay 0, whatever is asked for.
    if (m_rows != nullptr)
        m_maxRows = maxRows < kMaxRows ? maxRows : kMaxRows;
    m_maxFiles = maxFiles < kMaxFiles ? maxFiles : kMaxFiles;
}

// ---- names

uint64_t Rs_InstanceMgr::FileLocation(const RsFile& file) {
    const Rs_InstanceMgr* self = s_instance;
    const uint32_t row = file.FirstRow();
    if (self == nullptr || row >= self->RowCount())
        return 0;
    // The file index is shifted up by one and bit 0 stays clear to mark a place in the file list:
    // index 5 gives location 10. A file without rows gives 0, which LocationFile turns into the
    // null entry at index 0.
    return uint64_t(self->m_rows[row].state.load(std::memory_order_relaxed) & kStateFileMask) << 1;
}

void Rs_InstanceMgr::RegisterName(const char* name, const Rs_Descriptor& descriptor, uint64_t location) {
    m_names.Set(Rs_NameKey(name, descriptor), location);
}

bool Rs_InstanceMgr::FindName(const char* name, const Rs_Descriptor& descriptor, uint64_t& location) const {
    const uint64_t* found = m_names.Find(Rs_NameKey(name, descriptor));
    if (found == nullptr)
        return false;
    location = *found;
    return true;
}

void Rs_InstanceMgr::UnregisterName(const char* name, const Rs_Descriptor& descriptor, uint64_t location) {
    const uint64_t key = Rs_NameKey(name, descriptor);
    const uint64_t* found = m_names.Find(key);
    // The name may since have been registered for another file. Its location then differs and the
    // entry is kept.
    if (found != nullptr && *found == location)
        m_names.Remove(key);
}

RsFile* Rs_InstanceMgr::LocationFile(uint64_t location, uint32_t& entry) const {
    // Bit 0 set means a mounted file, with the entry in bits 1 to 23 and the mount slot from bit
    // 24 up. Location 0x02000007 is entry 3 of slot 2. With bit 0 clear the rest is an index into
    // m_files, and the entry is 0.
    if ((location & 1u) != 0) {
        entry = uint32_t(location >> 1) & 0x7FFFFF;
        return Rs_GetMountedFile(uint32_t(location >> 24));
    }
    entry = 0;
    const uint64_t index = location >> 1;
    return index < m_files.Count() ? m_files[uint32_t(index)] : nullptr;
}

RsFile* Rs_InstanceMgr::AdoptFile(RsFile* file) {
    if (file == nullptr)
        return nullptr;
    // Takes over the file in every case. Binding comes before RegisterNames because the registered
    // location is read from the file's first row.
    if (file->IsValid() && file->EnsureBound()) {
        file->SetOwnedByManager();
        file->RegisterNames();
        return file;
    }
    // A file that was bound keeps its rows (rows are never freed): it
    // stays in the list, disabled, so that no row points at freed memory.
    if (file->IsBound()) {
        file->SetOwnedByManager();
        file->SetDisabled(true);
    } else {
        delete file;
    }
    return nullptr;
}

uint32_t Rs_InstanceMgr::ResolveName(const char* given, const Rs_Descriptor& descriptor) {
    if (given == nullptr || given[0] == 0)
        return kRsNullRef;
    // Names come from data: they resolve inside the packs and under the data
    // root only, never to a file elsewhere on the disk.
    char buffer[kDataNameBytes];
    const char* name = nullptr;
    const DataNameFault fault = ResolveDataName(given, std::strlen(given), buffer, name);
    if (fault != DataNameFault::kNone) {
        Trace::Printf(TT_Resource, TL_Error, "Resource name '%s' (%s) refused: %s", given, descriptor.name,
                      DataNameFaultText(fault));
        return kRsNullRef;
    }
    uint32_t entry = 0;
    RsFile* file = nullptr;
    // Registered names are tried first. A file adopted below registers its name, so the next
    // request for it ends here and no second file is created.
    if (const uint64_t* location = m_names.Find(Rs_NameKey(name, descriptor))) {
        file = LocationFile(*location, entry);
    } else if (descriptor.Has(kRsFlagLooseFiles)) {
        if (m_factory != nullptr)
            file = AdoptFile(m_factory->CreateLooseFile(name, descriptor));
    } else if (g_switchQuery.load()("UseMungedData") || g_switchQuery.load()("UseIntermediateData")) {
        const char* relative = StripRootPrefix(name);
        const char* unmunged = Rs_GetDataRootName(kRsRootUnmunged);
        const size_t folder = std::strlen(unmunged);
        const char* shortened = name;
        // The separator test keeps a longer folder name from matching. If the unmunged folder were
        // "raw", "raw/doors/a.mesh" would become "doors/a.mesh", while "rawfiles/a.mesh" would
        // stay whole.
        if (StrNICmp(relative, unmunged, folder) == 0 && IsPathSeparator(relative[folder])) {
            shortened = relative + folder + 1;
            // The shortened name has a different key, so it gets its own lookup before a munged
            // file is created for it.
            if (const uint64_t* location = m_names.Find(Rs_NameKey(shortened, descriptor)))
                file = LocationFile(*location, entry);
        }
        if (file == nullptr && m_factory != nullptr)
            file = AdoptFile(m_factory->CreateMungedFile(shortened, descriptor));
    }
    // Covers a location whose file is gone, a file that did not bind, and an entry past the file's
    // end. A reference is made only from a row that the file owns.
    if (file == nullptr || !file->IsBound() || entry >= file->GetEntryCount())
        return kRsNullRef;
    return RsRefFromRow(file->FirstRow() + entry);
}

void Rs_LocateEntry(RsFile& file, uint32_t entry, const Rs_Descriptor& descriptor, IOR_Asset& request) {
    const RsLocation location = file.GetLocation(entry);
    request.offset = location.offset;
    request.skip = location.skip;
    request.storedSize = request.unpackedSize = -1;
    // The size is not known in advance, so the request keeps -1 for both sizes.
    if (location.storedSize == -1)
        return;
    // The skipped bytes do not count as data to read: 1000 stored bytes with a skip of 200 leave
    // 800.
    request.storedSize = location.storedSize - location.skip;
    request.unpackedSize = location.unpackedSize;
    RsReadInfo info;
    // Asked with no first chunk, the file has to answer from what it already knows. If it cannot,
    // the sizes go back to unknown.
    if (file.GetReadInfo(nullptr, descriptor, entry, info, request.storedSize, location.skip, 0, nullptr)) {
        request.hash = info.hash;
    } else {
        request.storedSize = request.unpackedSize = -1;
    }
}

const char* Rs_InstanceMgr::InternLooseName(const char* name, const Rs_Descriptor& descriptor) {
    const uint64_t key = Rs_NameKey(name, descriptor);
    // Returning the existing text lets every file of one loose name share a pointer. The caller
    // holds the mount lock, which guards this table.
    if (const char** found = m_looseNames.Find(key))
        return *found;
    char normal[kMaxPathBytes];
    const size_t length = NormaliseName(name != nullptr ? name : "", descriptor, normal);
    // Each text is its own heap object, so the returned pointer stays valid when the list grows.
    // It lasts until the manager is destroyed.
    auto* text = new String(normal, int(length), kMEMTAG_RsrcPaths);
    m_looseNameTexts.PushBack(text);
    m_looseNames.Set(key, text->CStr());
    return text->CStr();
}

uint32_t Rs_ResolveName(const char* name, Rs_Descriptor& descriptor) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (name == nullptr || name[0] == 0 || manager == nullptr)
        return kRsNullRef;
    OsLock hold(Rs_MountLock());
    return manager->ResolveName(name, descriptor);
}

namespace {

uint32_t ResolveUnlocked(Rs_InstanceMgr& manager, const RsNameRequest& request) {
    // The caller already holds the mount lock. Empty requests give the null reference, so one bad
    // element does not stop a batch.
    if (request.name == nullptr || request.name[0] == 0 || request.descriptor == nullptr)
        return kRsNullRef;
    return manager.ResolveName(request.name, *request.descriptor);
}

}  // namespace

void Rs_ResolveNames(const RsNameRequest* requests, uint32_t count, uint32_t* out) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    // One lock covers the whole batch, so no mount or unmount that takes this lock can fall
    // between two of its names.
    OsLock hold(Rs_MountLock());
    for (uint32_t i = 0; i < count; ++i)
        out[i] = manager != nullptr ? ResolveUnlocked(*manager, requests[i]) : kRsNullRef;
}

void Rs_ResolveNameSpans(const uint32_t* spans, uint32_t spanCount, const RsNameRequest* requests, uint32_t* out) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    OsLock hold(Rs_MountLock());
    for (uint32_t s = 0; s < spanCount; ++s) {
        // The upper 24 bits of a span are the first index and the low 8 bits the count: 0x00000A03
        // covers requests 10, 11 and 12. The results use the same indices, and elements of out
        // that no span covers are left as they were.
        const uint32_t first = spans[s] >> 8;
        const uint32_t end = first + (spans[s] & 0xFF);
        for (uint32_t i = first; i < end; ++i)
            out[i] = manager != nullptr ? ResolveUnlocked(*manager, requests[i]) : kRsNullRef;
    }
}

uint32_t Rs_AdjustRefCounts(const uint32_t* refs, uint32_t count, int delta) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr)
        return 0;
    // AdjustRefCounts changes the counts without locking, so the row lock has to be taken here.
    OsLock hold(manager->RowLock());
    return manager->AdjustRefCounts(refs, count, delta);
}

uint32_t Rs_AdjustRefCountSpans(const uint32_t* spans, uint32_t spanCount, const uint32_t* base, int delta) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr)
        return 0;
    OsLock hold(manager->RowLock());
    return manager->AdjustRefCountSpans(spans, spanCount, base, delta);
}

// ---- counts

void Rs_InstanceMgr::AddCount(Row& row, uint32_t shift, uint32_t max, int delta, const char* what) {
    // The row lock must be held: the load and the store below are separate steps, and another
    // change between them would be lost. max also serves as the mask of the field, so it must be a
    // run of low one bits.
    const uint32_t counts = row.counts.load(std::memory_order_relaxed);
    const uint32_t value = (counts >> shift) & max;
    // A saturated count stays put: counting it down again would unload an
    // instance somebody still holds. The instance then lives until shut-down.
    if (value == max)
        return;
    uint32_t next = value;
    if (delta > 0) {
        next = value + 1;
        // Reported once, on the step that reaches the maximum, because later calls return at the
        // test above.
        if (next == max)
            Trace::Printf(TT_Resource, TL_Error, "Rs_InstanceMgr: the %s count of row %u is full (%u); it stays loaded",
                          what, uint32_t(&row - m_rows), max);
    } else if (value > 0) {
        next = value - 1;
    } else {
        // A release without a matching acquire leaves the count at 0 instead of wrapping into the
        // neighbouring bits.
        Trace::Printf(TT_Resource, TL_Error, "Rs_InstanceMgr: the %s count of row %u is already 0", what,
                      uint32_t(&row - m_rows));
    }
    row.counts.store((counts & ~(max << shift)) | (next << shift), std::memory_order_relaxed);
}

uint32_t Rs_InstanceMgr::RefCount(uint32_t row) const {
    return IsValidRow(row) ? m_rows[row].counts.load(std::memory_order_relaxed) & kRefMask : 0;
}

uint32_t Rs_InstanceMgr::LockCount(uint32_t row) const {
    return IsValidRow(row) ? (m_rows[row].counts.load(std::memory_order_relaxed) & kLockMask) >> kLockShift : 0;
}

uint32_t Rs_InstanceMgr::State(uint32_t row) const {
    // The acquire pairs with the release in ForgetFlight: a thread that sees a loaded row out of
    // flight also sees its instance. A row that does not exist reads as 0.
    return IsValidRow(row) ? m_rows[row].state.load(std::memory_order_acquire) : 0;
}

uintptr_t Rs_InstanceMgr::InstanceWord(uint32_t row) const {
    return IsValidRow(row) ? m_rows[row].instance.load(std::memory_order_acquire) : 0;
}

// ---- instance access

void* Rs_InstanceMgr::RequestInstance(uint32_t row, Rs_Descriptor& descriptor, int priority, bool reload, bool blocking,
                                      bool noRead) {
    // The manager is asked until it first reports ready, and the answer is then kept in the
    // descriptor.
    if (!descriptor.ready) {
        if (descriptor.manager == nullptr || !descriptor.manager->IsReady())
            return nullptr;
        descriptor.ready = true;
    }
    if (!IsValidRow(row))
        return nullptr;
    Row& r = m_rows[row];
    IOR_Asset* request = nullptr;
    {
        OsLock hold(m_rowLock);
        uint32_t state = r.state.load(std::memory_order_relaxed);
        const uintptr_t word = r.instance.load(std::memory_order_relaxed);
        // A real instance can be in flight while it is being reloaded. A caller that does not
        // block gets the present one, while a blocking caller goes on and waits for the reload.
        if (IsReal(word) && !reload && ((state & kStateInFlight) == 0 || !blocking)) {
            // The requested bit rescues a row already queued for a deferred unload, because
            // RunDeferredUnloads skips rows that have been requested again.
            r.state.store((state | kStateRequested) & ~kStateUnloadDeferred, std::memory_order_relaxed);
            return reinterpret_cast<void*>(word);
        }
        const uint32_t fileIndex = state & kStateFileMask;
        // File index 0 is a runtime instance with nothing to read. A locked row is not reloaded
        // unless its type allows it, as the holders of the lock still use the present instance.
        if (fileIndex == 0 || (reload && !descriptor.Has(kRsFlagReloadLocked) && LockCount(row) != 0))
            return nullptr;
        if ((state & kStateInFlight) == 0 && !noRead) {
            RsFile* file = m_files[fileIndex];
            // A disabled file and a manager that is shutting down start no new reads.
            if (file == nullptr || file->IsDisabled() || m_shuttingDown.load())
                return nullptr;
            const uint32_t entry = row - file->FirstRow();
            request = new IOR_Asset();
            request->row = row;
            request->requestedPriority = uint32_t(priority);
            request->descriptor = &descriptor;
            request->file = file;
            request->frame = m_frame.load(std::memory_order_relaxed);
            Rs_LocateEntry(*file, entry, descriptor, *request);
            // Marked under the lock, so a second caller sees the load in flight and joins it
            // instead of reading the entry twice.
            state |= kStateRequested | kStateInFlight;
            ++m_loadsInFlight;
            // Background loads are counted twice, in the total and on their own. The bit records
            // that, so ForgetFlight lowers both counters.
            if (priority <= kRsBackgroundPriority) {
                state |= kStateBackground;
                ++m_backgroundLoadsInFlight;
            }
            r.state.store(state, std::memory_order_relaxed);
        } else if ((state & kStateInFlight) != 0 && priority > kRsBackgroundPriority) {
            state |= kStateRequested;
            // When the waiting request can be raised, the load stops counting as a background one.
            // Clearing the bit together with the counter keeps ForgetFlight from lowering the
            // counter again.
            if (m_io->RaisePriority(row, uint32_t(priority), nullptr) && (state & kStateBackground) != 0) {
                state &= ~kStateBackground;
                --m_backgroundLoadsInFlight;
            }
            r.state.store(state, std::memory_order_relaxed);
        }
        // With noRead and nothing in flight there is no load to wait for, so the call must not
        // block.
        blocking = blocking && (state & kStateInFlight) != 0;
    }
    // Submitted after the row is marked, so that the completion finds the in-flight bit set.
    if (request != nullptr)
        m_io->Submit(request, false, false);
    if (blocking)
        WaitForRow(descriptor, row);
    // Read again because the load may have finished, failed or still be running. A placeholder is
    // answered as null.
    const uintptr_t word = r.instance.load(std::memory_order_acquire);
    return IsReal(word) ? reinterpret_cast<void*>(word) : nullptr;
}

void* Rs_InstanceMgr::AcquireInstance(uint32_t row, Rs_Descriptor& descriptor) {
    if (!IsValidRow(row))
        return nullptr;
    Row& r = m_rows[row];
    uintptr_t word;
    {
        OsLock hold(m_rowLock);
        // Both counts go up before any load starts, so a lock is already in place when the
        // instance arrives. A null answer for an existing row does not take them back, and the
        // caller still owes a ReleaseInstance.
        AddCount(r, kLockShift, kMaxLockCount, 1, "lock");
        AddCount(r, 0, kMaxRefCount, 1, "reference");
        r.state.fetch_or(kStateRequested, std::memory_order_relaxed);
        word = r.instance.load(std::memory_order_relaxed);
    }
    if (IsReal(word))
        return reinterpret_cast<void*>(word);
    return RequestInstance(row, descriptor, kRsPriorityBlocking, false, true, false);
}

void* Rs_InstanceMgr::LockIfLoaded(uint32_t row) {
    if (!IsValidRow(row))
        return nullptr;
    Row& r = m_rows[row];
    // The test and the lock count change under one lock, so the instance cannot be unloaded
    // between them. Nothing is read here, and a placeholder counts as not loaded.
    OsLock hold(m_rowLock);
    const uintptr_t word = r.instance.load(std::memory_order_relaxed);
    if (!IsReal(word))
        return nullptr;
    AddCount(r, kLockShift, kMaxLockCount, 1, "lock");
    AddCount(r, 0, kMaxRefCount, 1, "reference");
    r.state.fetch_or(kStateRequested, std::memory_order_relaxed);
    return reinterpret_cast<void*>(word);
}

bool Rs_InstanceMgr::ReleaseInstance(uint32_t row, const Rs_Descriptor& descriptor) {
    if (!IsValidRow(row))
        return false;
    Row& r = m_rows[row];
    OsLock hold(m_rowLock);
    // The lock count has to drop first, since UnloadInstance keeps an instance that is still
    // locked.
    AddCount(r, kLockShift, kMaxLockCount, -1, "lock");
    AddCount(r, 0, kMaxRefCount, -1, "reference");
    const uint32_t counts = r.counts.load(std::memory_order_relaxed);
    // Losing the last reference is not enough: either the row is marked unloadable or its type
    // unloads unreferenced rows. UnloadInstance takes the row lock again on this thread, so that
    // lock has to allow nesting.
    if ((counts & kRefMask) == 0 && ((counts & kCountUnloadable) != 0 || descriptor.Has(kRsFlagUnloadUnreferenced)))
        return UnloadInstance(row, descriptor, false, false, true) != 0;
    return false;
}

void Rs_InstanceMgr::ForgetFlight(Row& row) {
    const uint32_t state = row.state.load(std::memory_order_relaxed);
    // The row lock must be held. A flight can be ended by a cancel, a completion or a failure, and
    // this test lets only the first of them lower the counters.
    if ((state & kStateInFlight) == 0)
        return;
    --m_loadsInFlight;
    if ((state & kStateBackground) != 0)
        --m_backgroundLoadsInFlight;
    // Released last, so a thread that sees the bit clear through State also sees the instance
    // stored before it.
    row.state.store(state & ~(kStateInFlight | kStateBackground), std::memory_order_release);
}

int Rs_InstanceMgr::UnloadInstance(uint32_t row, const Rs_Descriptor& descriptor, bool force, bool onlyIfNotRequested,
                                   bool respectUnloadable) {
    // Answers 1 when the row gave up an object and 0 when the unload was refused or deferred, or
    // when there was nothing to destroy.
    if (!IsValidRow(row))
        return 0;
    Row& r = m_rows[row];
    // Objects of a bound-thread type are destroyed on that thread only: mark
    // the row and leave the unload to RunDeferredUnloads there.
    if (descriptor.Has(kRsFlagBoundThread) && !descriptor.IsBoundThread()) {
        {
            OsLock hold(m_rowLock);
            const uint32_t counts = r.counts.load(std::memory_order_relaxed);
            if (respectUnloadable && !descriptor.Has(kRsFlagUnloadUnreferenced) && (counts & kCountUnloadable) == 0)
                return 0;
            const uint32_t state = r.state.load(std::memory_order_relaxed);
            // Clearing the requested bit lets RunDeferredUnloads tell a row that is still unwanted
            // from one that was requested after this point.
            r.state.store((state | kStateUnloadDeferred) & ~kStateRequested, std::memory_order_relaxed);
        }
        OsLock hold(m_deferredLock);
        // Nothing checks for duplicates. A second entry for a row with no object left simply
        // unloads nothing.
        m_deferredUnloads.PushBack(row);
        return 0;
    }
    void* old = nullptr;
    uint32_t lockCount = 0;
    {
        OsLock hold(m_rowLock);
        const uint32_t counts = r.counts.load(std::memory_order_relaxed);
        if (respectUnloadable && !descriptor.Has(kRsFlagUnloadUnreferenced) && (counts & kCountUnloadable) == 0)
            return 0;
        uint32_t state = r.state.load(std::memory_order_relaxed);
        // Tested under the lock, so a request that came in after the caller decided to unload
        // wins.
        if (onlyIfNotRequested && (state & kStateRequested) != 0)
            return 0;
        if ((state & kStateInFlight) != 0 && m_io->Cancel(row)) {
            ForgetFlight(r);
            // ForgetFlight has rewritten the state. Storing the older copy below would bring back
            // the in-flight bit, with no load left to clear it.
            state = r.state.load(std::memory_order_relaxed);
        }
        lockCount = (counts & kLockMask) >> kLockShift;
        // If the read could not be cancelled, clearing the requested bit here tells CompleteLoad
        // that the arriving instance is no longer wanted.
        if (lockCount == 0 || force) {
            state &= ~kStateRequested;
            const uintptr_t word = r.instance.load(std::memory_order_relaxed);
            if (word != 0) {
                old = reinterpret_cast<void*>(word & ~uintptr_t(1));
                uintptr_t next = 0;
                // References remain, so a type with placeholders gets one in place of the
                // instance. The lowest bit is set to mark it as not real.
                if ((counts & kRefMask) != 0 && descriptor.Has(kRsFlagPlaceholder) && descriptor.manager != nullptr) {
                    void* placeholder = descriptor.manager->CreatePlaceholder(RsRefFromRow(row), descriptor);
                    if (placeholder != nullptr)
                        next = reinterpret_cast<uintptr_t>(placeholder) | 1u;
                    // The manager may hand back the very object the row already held. It is in use
                    // again and must not be destroyed.
                    if (placeholder == old)
                        old = nullptr;
                }
                r.instance.store(next, std::memory_order_release);
                state &= ~kStateUnloadDeferred;
            }
            r.state.store(state, std::memory_order_relaxed);
        }
        // Only a lock holder keeps a pointer: an unlocked instance goes at
        // once, else the list would keep it until the process ends.
        if (old != nullptr && force && lockCount != 0) {
            // The row has already let go of the object, so this counts as an unload although the
            // object still exists for its lock holders.
            m_keepAlive.PushBack(KeptAlive{&descriptor, old, row, lockCount});
            return 1;
        }
    }
    if (old == nullptr)
        return 0;
    // By now the row holds its new word, so no later lookup can hand out the object being
    // destroyed.
    if (descriptor.manager != nullptr)
        descriptor.manager->DestroyObject(descriptor, old);
    return 1;
}

uint32_t Rs_InstanceMgr::AdjustRefCounts(const uint32_t* refs, uint32_t count, int delta) {
    uint32_t attempted = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Null references and rows that do not exist are skipped, so a list may contain them.
        if (!RsRefIsValid(refs[i]) || !IsValidRow(RsRefRow(refs[i])))
            continue;
        const uint32_t row = RsRefRow(refs[i]);
        Row& r = m_rows[row];
        const uint32_t counts = r.counts.load(std::memory_order_relaxed);
        const uint32_t value = counts & kRefMask;
        if (value == kMaxRefCount)
            continue;  // saturated: pinned
        // Computed in 64 bits so that a negative result can be seen and held at 0: a count of 2
        // with a delta of -5 gives -3 and is stored as 0. A result that reaches the maximum pins
        // the row.
        int64_t next = int64_t(value) + delta;
        next = next < 0 ? 0 : next > int64_t(kMaxRefCount) ? int64_t(kMaxRefCount) : next;
        r.counts.store((counts & ~kRefMask) | uint32_t(next), std::memory_order_relaxed);
        const Rs_Descriptor* descriptor = GetRowDescriptor(row);
        if (next == 0 && descriptor != nullptr &&
            ((counts & kCountUnloadable) != 0 || descriptor->Has(kRsFlagUnloadUnreferenced))) {
            UnloadInstance(row, *descriptor, false, false, true);
            // Counts the rows for which an unload was tried. A locked or deferred row is included
            // even though its instance is still there.
            ++attempted;
        }
    }
    return attempted;
}

uint32_t Rs_InstanceMgr::AdjustRefCountSpans(const uint32_t* spans, uint32_t spanCount, const uint32_t* base,
                                             int delta) {
    uint32_t attempted = 0;
    // Spans are packed as in Rs_ResolveNameSpans: 0x00000502 adjusts the two references starting
    // at base + 5.
    for (uint32_t s = 0; s < spanCount; ++s)
        attempted += AdjustRefCounts(base + (spans[s] >> 8), spans[s] & 0xFF, delta);
    return attempted;
}

uint32_t Rs_InstanceMgr::RunDeferredUnloads(const Rs_Descriptor* descriptor, uint32_t maxUnloads) {
    // On any other thread the unload would only be deferred again.
    if (descriptor != nullptr && !descriptor->IsBoundThread())
        return 0;
    uint32_t unloaded = 0;
    // The limit applies to instances actually unloaded. Rows that turn out to be wanted again
    // leave the list without using it up.
    while (unloaded < maxUnloads) {
        uint32_t row = 0;
        const Rs_Descriptor* rowDescriptor = nullptr;
        {
            OsLock hold(m_deferredLock);
            // The search starts over on each pass, because the lock was released and the list may
            // have changed.
            uint32_t i = 0;
            while (i < m_deferredUnloads.Count()) {
                rowDescriptor = GetRowDescriptor(m_deferredUnloads[i]);
                if (rowDescriptor == nullptr) {
                    // The last element moves into this place, so the index stays where it is and
                    // that element is examined next.
                    m_deferredUnloads.RemoveAtSwap(i);  // a dead row: nothing to unload
                    continue;
                }
                // Without a descriptor, rows of every type bound to the calling thread are taken.
                if (descriptor != nullptr ? rowDescriptor == descriptor : rowDescriptor->IsBoundThread())
                    break;
                ++i;
            }
            if (i == m_deferredUnloads.Count())
                break;
            row = m_deferredUnloads[i];
            m_deferredUnloads.RemoveAtSwap(i);
        }
        // m_deferredLock is free again here. ReleaseInstance can hold the row lock while
        // UnloadInstance takes m_deferredLock, so taking them the other way round could deadlock.
        unloaded += uint32_t(UnloadInstance(row, *rowDescriptor, false, true, true));
    }
    return unloaded;
}

uint32_t Rs_InstanceMgr::DeferredUnloadCount() {
    OsLock hold(m_deferredLock);
    return m_deferredUnloads.Count();
}

void* Rs_InstanceMgr::GetOrCreateInstance(uint32_t row, const Rs_Descriptor& descriptor, bool force) {
    if (!IsValidRow(row))
        return nullptr;
    Row& r = m_rows[row];
    OsLock hold(m_rowLock);
    // An unreferenced row gets no placeholder, and not even its present instance is returned,
    // unless force is set.
    if (!force && (r.counts.load(std::memory_order_relaxed) & kRefMask) == 0)
        return nullptr;
    const uintptr_t word = r.instance.load(std::memory_order_relaxed);
    // The mark is removed, so the caller cannot tell a placeholder from a real instance by the
    // pointer. No load is started here.
    if (word != 0)
        return reinterpret_cast<void*>(word & ~uintptr_t(1));
    void* placeholder =
        descriptor.manager != nullptr ? descriptor.manager->CreatePlaceholder(RsRefFromRow(row), descriptor) : nullptr;
    if (placeholder != nullptr)
        r.instance.store(reinterpret_cast<uintptr_t>(placeholder) | 1u, std::memory_order_release);
    return placeholder;
}

void Rs_InstanceMgr::CompleteLoad(uint32_t row, void* instance) {
    if (!IsValidRow(row))
        return;
    Row& r = m_rows[row];
    Rs_Descriptor* descriptor = GetRowDescriptor(row);
    void* old = nullptr;
    bool unloadNow = false;
    {
        OsLock hold(m_rowLock);
        const uintptr_t word = r.instance.load(std::memory_order_relaxed);
        // The word may hold a placeholder or, after a reload, the earlier instance. If the manager
        // delivered the same object again, there is nothing to destroy.
        if (word != 0 && reinterpret_cast<void*>(word & ~uintptr_t(1)) != instance)
            old = reinterpret_cast<void*>(word & ~uintptr_t(1));
        r.instance.store(reinterpret_cast<uintptr_t>(instance), std::memory_order_release);
        // Only now the row leaves flight: a waiter that sees it out of flight
        // without the lock must find the instance.
        ForgetFlight(r);
        const uint32_t state = r.state.load(std::memory_order_relaxed);
        const uint32_t counts = r.counts.load(std::memory_order_relaxed);
        // Nobody wants it any more: a type that unloads unreferenced rows
        // lets it go at once.
        unloadNow = (state & kStateRequested) == 0 && descriptor != nullptr &&
                    (descriptor->Has(kRsFlagUnloadUnreferenced) || (counts & kCountUnloadable) != 0);
    }
    if (old != nullptr && descriptor != nullptr && descriptor->manager != nullptr)
        descriptor->manager->DestroyObject(*descriptor, old);
    // The lock was released in between, so the unload is told to check the requested bit again and
    // leaves the row alone if somebody asked for it meanwhile.
    if (unloadNow)
        UnloadInstance(row, *descriptor, false, true, true);
}

void Rs_InstanceMgr::FailLoad(uint32_t row) {
    if (!IsValidRow(row))
        return;
    OsLock hold(m_rowLock);
    // The instance word is not touched: a placeholder or the instance from before a reload stays.
    // With the in-flight bit clear the row can be requested again.
    ForgetFlight(m_rows[row]);
}

// ---- rows

int32_t Rs_InstanceMgr::AddFileRows(uint32_t count, RsFile* file) {
    OsLock hold(m_rowLock);
    const uint32_t first = m_rowCount.load(std::memory_order_relaxed);
    // The list includes the null entry at index 0, hence the comparison with >. With a limit of 2,
    // counts of 1 and 2 are accepted and 3 is refused, which leaves two real files.
    if (m_files.Count() > m_maxFiles) {
        Trace::Printf(TT_Resource, TL_Error, "Rs_InstanceMgr::AddFileRows: '%s' refused, the file list is full (%u)",
                      file != nullptr ? file->GetPath() : "", m_maxFiles);
        return -1;
    }
    // Compared with the rows that are left, because adding a very large count to first could wrap
    // around. With 90 of 100 rows taken, 11 more are refused.
    if (count > m_maxRows - first) {
        Trace::Printf(TT_Resource, TL_Error,
                      "Rs_InstanceMgr::AddFileRows: '%s' refused, %u rows do not fit (%u of %u taken)",
                      file != nullptr ? file->GetPath() : "", count, first, m_maxRows);
        return -1;
    }
    const uint32_t fileIndex = m_files.Count();
    m_files.PushBack(file);
    for (uint32_t i = first; i < first + count; ++i) {
        m_rows[i].instance.store(0, std::memory_order_relaxed);
        m_rows[i].state.store(fileIndex | kNoDescriptorState, std::memory_order_relaxed);
        m_rows[i].counts.store(0, std::memory_order_relaxed);
    }
    // Published after the rows are filled in, so a reader that sees the new count does not find
    // rows half written.
    m_rowCount.store(first + count, std::memory_order_release);
    return int32_t(first);
}

int32_t Rs_InstanceMgr::AddInstance(const Rs_Descriptor* descriptor, void* instance) {
    OsLock hold(m_rowLock);
    const uint32_t row = m_rowCount.load(std::memory_order_relaxed);
    if (row >= m_maxRows) {
        Trace::Printf(TT_Resource, TL_Error, "Rs_InstanceMgr::AddInstance: refused, all %u rows are taken", m_maxRows);
        return -1;
    }
    const uint32_t id = descriptor != nullptr ? descriptor->id : kRsNoDescriptorId;
    m_rows[row].instance.store(reinterpret_cast<uintptr_t>(instance), std::memory_order_relaxed);
    // The file index stays 0, so once unloaded this instance cannot be read back. The requested
    // bit protects it from unloads that spare requested rows.
    m_rows[row].state.store((id << kStateIdShift) | kStateRequested, std::memory_order_relaxed);
    m_rows[row].counts.store(0, std::memory_order_relaxed);
    m_rowCount.store(row + 1, std::memory_order_release);
    return int32_t(row);
}

void Rs_InstanceMgr::BindRuntimeInstance(uint32_t& ref, const Rs_Descriptor* descriptor, void* instance) {
    if (RsRefIsValid(ref) && IsValidRow(RsRefRow(ref))) {
        {
            OsLock hold(m_rowLock);
            // Without this bit CompleteLoad could take the new instance for unwanted and unload it
            // at once.
            m_rows[RsRefRow(ref)].state.fetch_or(kStateRequested, std::memory_order_relaxed);
        }
        // Replaces what the row held and destroys the old object, while the reference keeps its
        // value for everyone who has a copy.
        CompleteLoad(RsRefRow(ref), instance);
        return;
    }
    const int32_t row = AddInstance(descriptor, instance);
    ref = row >= 0 ? RsRefFromRow(uint32_t(row)) : kRsNullRef;
}

void Rs_InstanceMgr::SetRowDescriptor(uint32_t row, const Rs_Descriptor* descriptor) {
    if (!IsValidRow(row))
        return;
    OsLock hold(m_rowLock);
    const uint32_t id = descriptor != nullptr ? descriptor->id : kRsNoDescriptorId;
    const uint32_t state = m_rows[row].state.load(std::memory_order_relaxed);
    // Only the 8 bits of the id are replaced; the file index and the state bits remain.
    m_rows[row].state.store((state & ~(0xFFu << kStateIdShift)) | (id << kStateIdShift), std::memory_order_relaxed);
}

void Rs_InstanceMgr::SetUnloadable(uint32_t row, bool unloadable) {
    if (!IsValidRow(row))
        return;
    OsLock hold(m_rowLock);
    // Only the mark changes. A row whose count is already 0 is not unloaded here, but at a later
    // release, count adjustment or explicit unload.
    if (unloadable)
        m_rows[row].counts.fetch_or(kCountUnloadable, std::memory_order_relaxed);
    else
        m_rows[row].counts.fetch_and(~kCountUnloadable, std::memory_order_relaxed);
}

void Rs_InstanceMgr::MarkRowDead(uint32_t row) {
    if (!IsValidRow(row))
        return;
    OsLock hold(m_rowLock);
    // The row keeps its number and its instance word. The dead bit is what makes ForEachInstance
    // and GetInstancesOfType pass over it.
    m_rows[row].state.fetch_or(kNoDescriptorState | kStateDead, std::memory_order_relaxed);
}

RsFile* Rs_InstanceMgr::GetRowFile(uint32_t row) {
    if (!IsValidRow(row))
        return nullptr;
    // AddFileRows can grow the file list, so it is read under the same lock. A runtime instance
    // has index 0 and gets null.
    OsLock hold(m_rowLock);
    return m_files[m_rows[row].state.load(std::memory_order_relaxed) & kStateFileMask];
}

const char* Rs_InstanceMgr::GetName(uint32_t row) {
    RsFile* file = GetRowFile(row);
    return file != nullptr ? file->GetName(row - file->FirstRow()) : nullptr;
}

Rs_Descriptor* Rs_InstanceMgr::GetRowDescriptor(uint32_t row) const {
    if (!IsValidRow(row))
        return nullptr;
    // Takes no lock, which lets RunDeferredUnloads call it while holding m_deferredLock.
    return Rs_GetDescriptor((m_rows[row].state.load(std::memory_order_relaxed) >> kStateIdShift) & 0xFF);
}

uint32_t Rs_InstanceMgr::ForEachInstance(const Rs_Descriptor* descriptor, InstanceCallback callback, bool loadedOnly,
                                         void* user) {
    // The count is taken once, so rows added by a callback are not visited. The callback runs
    // without the row lock held by this function.
    const uint32_t count = RowCount();
    for (uint32_t row = 0; row < count; ++row) {
        const uint32_t state = State(row);
        const uintptr_t word = InstanceWord(row);
        if ((state & kStateDead) != 0 || (descriptor != nullptr && GetRowDescriptor(row) != descriptor) ||
            (loadedOnly && !IsReal(word)))
            continue;
        // Unless loadedOnly is set, the pointer can be null or a placeholder, with nothing to tell
        // the callback which.
        callback(GetRowDescriptor(row), reinterpret_cast<void*>(word & ~uintptr_t(1)), GetRowFile(row), row, user);
    }
    // This is the number of rows walked, not the number of callbacks made.
    return count;
}

uint32_t Rs_InstanceMgr::GetInstancesOfType(Array<uint32_t>& out, const Rs_Descriptor* descriptor) {
    out.Clear();
    const uint32_t count = RowCount();
    for (uint32_t row = 0; row < count; ++row) {
        // References are collected whether or not the row has an instance; only dead rows and
        // other types are left out.
        if ((State(row) & kStateDead) == 0 && (descriptor == nullptr || GetRowDescriptor(row) == descriptor))
            out.PushBack(RsRefFromRow(row));
    }
    return out.Count();
}

void Rs_InstanceMgr::UnloadCategory(uint32_t categoryBits, bool respectUnloadable) {
    OsLock hold(m_rowLock);
    const uint32_t count = RowCount();
    for (uint32_t row = 0; row < count; ++row) {
        const Rs_Descriptor* descriptor = GetRowDescriptor(row);
        // One shared category bit is enough: categories 6 match a request for 4. Locked rows are
        // passed over, and rows bound to another thread are only queued by UnloadInstance.
        if (descriptor != nullptr && (descriptor->categories & categoryBits) != 0 && LockCount(row) == 0)
            UnloadInstance(row, *descriptor, false, false, respectUnloadable);
    }
}

}  // namespace Yx
