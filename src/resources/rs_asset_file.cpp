/*
 * Serves one resource as a single-entry file, either from a munged file on disk or by building it
 * from its source. The constructor resolves the source, interns the name and loads the munge
 * parameters; whether a source was found then decides the folder and root where the munged file is
 * looked for. OpenChecked is the common gate, so acquiring the device, the up-to-date query and a
 * header read without a first chunk share one staleness test. When there is no usable munged file,
 * ConstructDirect runs the source's loader, writes a munged file for types that allow it and
 * completes the row. Objects come from a shared pool set up at the first allocation.
 */
#include "resources/rs_asset_file.h"

#include <atomic>
#include <cstring>

#include "core/c_text.h"
#include "core/fixed_pool.h"
#include "core/trace.h"
#include "platform/os/os_sync.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/files/path_util.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_mount.h"
#include "resources/rs_munge_params.h"
#include "resources/rs_munged_file.h"
#include "resources/rs_munged_header.h"

namespace Yx {

namespace {

// The result becomes the base class's path, and an empty one is what HasSource later reads as "no
// source". An absolute name is taken as it stands, without a test that the file exists.
String SourcePathOf(const char* name, const Rs_Descriptor& descriptor) {
    if (name == nullptr || name[0] == 0)
        return String();
    if (IsAbsolutePath(name))
        return String(name);
    // A relative name's source is found among the source assets, trying the
    // type's extensions.
    String path;
    Rs_FindResourceFile(name, path, &descriptor, kRsRootUnmunged);
    return path;
}

// Answers 0 for a null or empty path and for a file whose time cannot be read; OpenChecked takes 0
// to mean there is no source to compare with.
uint64_t TimeOf(const char* path, int root) {
    uint64_t time = 0;
    return path != nullptr && path[0] != 0 && GetFileTime(path, root, &time) ? time : 0;
}

// Whether a dependency named in the list at listName (under root) is as new
// as mungedTime or newer. Lines are paths, optionally ":Type"; a typed
// relative path names a source asset found through the type's extensions;
// a missing file counts as time 0.
bool DependencyIsNewer(const char* listName, int root, uint64_t mungedTime) {
    File* file = File::Open(listName, File::kRead | File::kShareRead, root);
    if (file == nullptr)
        return false;
    const int64_t size = file->GetSize();
    Array<char> text(kMEMTAG_RsrcSystem);
    // Only lists of 1 to 16,777,215 bytes are read. An empty, larger or short-read list counts as
    // holding no newer dependency, so it does not make the munged file stale.
    const bool read = size > 0 && size < (int64_t(1) << 24) && text.TryResize(uint32_t(size)) &&
                      file->ReadNow(text.Data(), uint32_t(size)) == size;
    delete file;
    if (!read)
        return false;
    // The loop handles a line only on reaching its newline, so this lets it see a last line that
    // lacks one. If the file already ends in a newline, the extra line is empty and skipped.
    text.PushBack('\n');
    uint32_t start = 0;
    for (uint32_t i = 0; i < text.Count(); ++i) {
        if (text[i] != '\n')
            continue;
        // Drops the '\r' of a CRLF ending: for "a\r\n" with start 0, i is 2 and end becomes 1.
        // Testing i > start first keeps text[i - 1] inside the current line, and inside the array
        // when i is 0.
        uint32_t end = i > start && text[i - 1] == '\r' ? i - 1 : i;
        String line(text.Data() + start, int(end - start));
        start = i + 1;
        if (line.IsEmpty())
            continue;
        // Only a suffix after the last colon that names a known type is cut off. A drive letter's
        // colon therefore leaves the line whole, as long as no type is named like the rest of the
        // path.
        const char* colon = std::strrchr(line.CStr(), ':');
        const Rs_Descriptor* type = colon != nullptr ? Rs_FindDescriptor(colon + 1) : nullptr;
        const String path = type != nullptr ? String(line.CStr(), int(colon - line.CStr())) : line;
        uint64_t time = 0;
        if (type != nullptr && !IsAbsolutePath(path.CStr())) {
            String found;
            if (Rs_FindResourceFile(path.CStr(), found, type, kRsRootUnmunged))
                time = TimeOf(found.CStr(), kRootRead);
        } else {
            time = TimeOf(path.CStr(), kRootRead);
        }
        if (Rs_DependencyIsNewer(time, mungedTime))
            return true;
    }
    return false;
}

// The lock serialises setting up and clearing the pool; ready lets operator new skip the lock once
// the pool is set up.
struct AssetFilePool {
    OsCriticalSection lock;
    FixedPool pool;
    std::atomic<bool> ready{false};
};

// A function-local static is built on the first call, once even with several threads, so the
// holder exists however early an asset file is allocated.
AssetFilePool& ThePool() {
    static AssetFilePool pool;
    return pool;
}

}  // namespace

void* RsAssetFile::operator new(size_t size) noexcept {
    AssetFilePool& holder = ThePool();
    // Double-checked set-up: the acquire load pairs with the release store below, so a thread that
    // sees ready also sees the initialised pool. The second test, under the lock, stops a thread
    // that waited there from initialising it again.
    if (!holder.ready.load(std::memory_order_acquire)) {
        OsLock hold(holder.lock);
        if (!holder.ready.load(std::memory_order_relaxed)) {
            // The switch is read at the first allocation, so it must be published before any asset
            // file is made. A later change has no effect until ReleasePool has cleared the pool.
            const uint32_t count = Rs_InstanceMgr::Switch("UsePackfiles") ? kPoolCountWithPacks : kPoolCountLoose;
            holder.pool.Init(alignof(RsAssetFile), sizeof(RsAssetFile), count, true, kMEMTAG_RsrcSystem);
            holder.ready.store(true, std::memory_order_release);
        }
    }
    // The class is final: every request is of the pool's block size.
    return size <= holder.pool.BlockSize() ? holder.pool.Alloc() : nullptr;
}

void RsAssetFile::operator delete(void* block) noexcept { ThePool().pool.Free(block); }

// Clear would free storage under living objects, hence the count test. Call it only when no other
// thread can be creating an asset file, because operator new takes the lock only while the pool is
// not ready.
bool RsAssetFile::ReleasePool() {
    AssetFilePool& holder = ThePool();
    OsLock hold(holder.lock);
    if (holder.pool.BlockCount() != 0)
        return false;
    holder.pool.Clear();
    holder.ready.store(false, std::memory_order_release);
    return true;
}

uint32_t RsAssetFile::PooledCount() { return ThePool().pool.BlockCount(); }

uint32_t RsAssetFile::PoolCapacity() { return ThePool().pool.Capacity(); }

uint32_t RsAssetFile::MungedAssetRef() const { return IsBound() ? RsRefFromRow(FirstRow()) : kRsNullRef; }

// The path is resolved by a free function because the base is built before this class's members.
RsAssetFile::RsAssetFile(const char* name, const Rs_Descriptor& descriptor)
    : RsFile(SourcePathOf(name, descriptor).CStr()), m_descriptor(&descriptor) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager != nullptr && name != nullptr) {
        OsLock hold(Rs_MountLock());
        // m_name is a bare pointer that the destructor does not free, so it holds the manager's
        // interned name rather than the caller's argument. Without a manager or a name it stays
        // "".
        m_name = manager->InternLooseName(name, descriptor);
    }
    // Comes last because it tests both the source path and m_name.
    LoadParams();
}

RsAssetFile::~RsAssetFile() { delete m_params; }

// Empty means no munged file is used: a type with kRsFlagNoCacheWrite has none beside a source,
// yet a shipped one is still looked for when there is no source. The folder chosen here belongs
// with MungedRoot's root; both depend on HasSource and must change together.
String RsAssetFile::MungedName() const {
    if (m_descriptor->Has(kRsFlagNoCacheWrite) && HasSource())
        return String();
    const String name = Rs_MungedName(m_name, *m_descriptor);
    if (name.IsEmpty())
        return name;
    return String::Format("%s/%s", Rs_GetDataRootName(HasSource() ? kRsRootCache : kRsRootMunged), name.CStr());
}

int RsAssetFile::MungedRoot() const { return HasSource() ? kRootWrite : kRootRead; }

// Returns early while parameters are loaded, so reloading needs m_params cleared first, as
// RefreshParams does.
void RsAssetFile::LoadParams() {
    if (!Rs_InstanceMgr::Switch("UseIntermediateData") || !HasSource() || m_params != nullptr ||
        IsAbsolutePath(m_name) || m_descriptor->Has(kRsFlagNoCacheWrite))
        return;
    const String params = Rs_AssetParamsPath(GetPath(), *m_descriptor);
    m_params = Rs_LoadMungeParams(StripRootPrefix(GetPath()), *m_descriptor, params.CStr(), m_paramsTime);
}

bool RsAssetFile::RefreshParams() {
    delete m_params;
    m_params = nullptr;
    // Reset so that the time of parameters that no longer exist cannot take part in the staleness
    // test.
    m_paramsTime = 0;
    LoadParams();
    return false;
}

// A source is enough by itself, since the munged file can be rebuilt from it. The file test is
// reached only without one, so it looks in the read root.
bool RsAssetFile::IsValid() const {
    if (HasSource())
        return true;
    const String name = MungedName();
    return Rs_InstanceMgr::Switch("UseMungedData") && !name.IsEmpty() && FileExists(MungedRoot(), name.CStr());
}

// Answers an open file the caller must delete, or null. A stale dependency leaves reason null, so
// a null file does not imply a reason.
File* RsAssetFile::OpenChecked(uint32_t flags, const char*& reason) {
    reason = nullptr;
    const String name = MungedName();
    if (name.IsEmpty() || !FileExists(MungedRoot(), name.CStr())) {
        reason = kMungedMissing;
        return nullptr;
    }
    File* file = File::Open(name.CStr(), flags, MungedRoot());
    if (file == nullptr) {
        reason = kMungedErrorOpening;
        return nullptr;
    }
    // Without a source time there is nothing to compare, so a shipped munged file is accepted
    // before parameters or dependencies are considered.
    const uint64_t sourceTime = HasSource() ? TimeOf(GetPath(), kRootRead) : 0;
    if (sourceTime == 0)
        return file;
    const uint64_t mungedTime = file->GetModifiedTime();
    // Absent parameters count as accepting the file.
    reason = Rs_MungedStaleReason(sourceTime, m_paramsTime,
                                  m_params == nullptr || m_params->Accepts(GetPath(), mungedTime), mungedTime);
    // Dependencies count only while intermediate data is in use; a stale one
    // gives no reason.
    if (reason != nullptr || (Rs_InstanceMgr::Switch("UseIntermediateData") &&
                              DependencyIsNewer(Rs_DependencyListPath(name.CStr()).CStr(), MungedRoot(), mungedTime))) {
        delete file;
        return nullptr;
    }
    return file;
}

// Of mode only the async bit is kept. The reason goes to m_reason, replacing that of the previous
// call.
File* RsAssetFile::AcquireDevice(uint32_t mode, int) {
    const uint32_t flags = (mode & File::kAsync) != 0 ? File::kAsync | File::kShareRead : File::kShareRead;
    File* file = OpenChecked(flags, m_reason);
    // With a source a null file is an ordinary outcome, as ConstructDirect can still munge it.
    // Without one OpenChecked fails only for a missing or unopenable file, so m_reason is set when
    // it is printed.
    if (file == nullptr && !HasSource())
        Trace::Printf(TT_Resource, TL_Error, "Munged asset '%s': %s", m_name, m_reason);
    return file;
}

void RsAssetFile::ReleaseDevice(File* file, int) { delete file; }

// Uses a local reason, so LastReason keeps what AcquireDevice left. The chain on ok parses the
// header only after a full read.
bool RsAssetFile::IsUpToDate(uint32_t platform, String* error) {
    const char* reason = nullptr;
    File* file = OpenChecked(File::kShareRead, reason);
    uint8_t bytes[kMungedHeaderBytes];
    RsMungedHeader header;
    bool ok = file != nullptr;
    if (ok && file->ReadNow(bytes, sizeof bytes) != int64_t(sizeof bytes)) {
        reason = kMungedBadHeader;
        ok = false;
    }
    ok = ok && header.Parse(bytes) && header.Matches(*m_descriptor, uint16_t(platform));
    delete file;
    if (!ok && error != nullptr)
        *error = reason != nullptr ? reason : "";
    return ok;
}

void RsAssetFile::DeleteMunged(bool all) {
    const String name = MungedName();
    if (name.IsEmpty())
        return;
    DeleteFileByName(MungedRoot(), name.CStr());
    // The dependency list goes with its munged file, so a later file is not judged by an old list.
    DeleteFileByName(MungedRoot(), Rs_DependencyListPath(name.CStr()).CStr());
    if (all) {
        const char* extension = m_descriptor->extensions != nullptr ? m_descriptor->extensions : "";
        const char* xp = Rs_GetDataRootName(kRsRootXpCache);
        DeleteFileByName(kRootWrite, String::Format("%s/%s.%s.xp~c", xp, m_name, extension).CStr());
        DeleteFileByName(kRootWrite, String::Format("%s/%s.%s.xp~d", xp, m_name, extension).CStr());
    }
}

// Answers a path only for a munged file that exists, without testing whether it is stale; out is
// emptied otherwise.
bool RsAssetFile::GetDataPath(String& out) {
    const String name = MungedName();
    char full[kMaxPathBytes];
    const bool found = !name.IsEmpty() && FileExists(MungedRoot(), name.CStr()) &&
                       MakeFullPath(name.CStr(), full, sizeof full, MungedRoot()) != nullptr;
    out = found ? full : "";
    return found;
}

// Answers the place in the cache folder whether or not a file is there, and for another type when
// descriptor is given.
void RsAssetFile::GetMungedPath(String& out, const Rs_Descriptor* descriptor) {
    const String name = Rs_MungedName(m_name, descriptor != nullptr ? *descriptor : *m_descriptor);
    char full[kMaxPathBytes];
    const String relative = String::Format("%s/%s", Rs_GetDataRootName(kRsRootCache), name.CStr());
    out = !name.IsEmpty() && MakeFullPath(relative.CStr(), full, sizeof full, kRootWrite) != nullptr ? full : "";
}

RsLocation RsAssetFile::GetLocation(uint32_t) {
    RsLocation location;
    location.offset = 0;
    // Both sizes are unknown here. OpenAsset treats a negative stored size as "up to the end of
    // the file", and the unpacked size comes from the header in GetReadInfo.
    location.storedSize = -1;
    location.skip = kMungedHeaderBytes;
    location.unpackedSize = -1;
    return location;
}

bool RsAssetFile::GetReadInfo(const void* firstChunk, const Rs_Descriptor& descriptor, uint32_t, RsReadInfo& info,
                              int64_t storedSize, int64_t skip, uint32_t, String* error) {
    uint8_t bytes[kMungedHeaderBytes];
    bool ok = true;
    if (firstChunk != nullptr) {
        // The caller must pass at least a whole header, as no length comes with the pointer.
        std::memcpy(bytes, firstChunk, sizeof bytes);
    } else {
        const char* reason = nullptr;
        File* file = OpenChecked(File::kShareRead, reason);
        ok = file != nullptr && file->ReadNow(bytes, sizeof bytes) == int64_t(sizeof bytes);
        delete file;
    }
    RsMungedHeader header;
    // The header must agree with the caller's view of the file: with a 64-byte skip and 1,000
    // stored bytes it has to fit a 1,064-byte file and itself state exactly 1,000.
    ok = ok && header.Parse(bytes) && header.Matches(descriptor, kMungedPlatformWin) &&
         header.FitsFile(storedSize + skip) && int64_t(header.storedSize) == storedSize;
    if (!ok) {
        if (error != nullptr)
            *error = kMungedBadHeader;
        return false;
    }
    header.FillReadInfo(info);
    return true;
}

// m_failed is set when ConstructDirect finds no loader or gets no instance, and no method clears
// it, so such a file keeps refusing.
bool RsAssetFile::Construct(uint32_t entry, const Rs_Descriptor& descriptor, const RsHashRecord* hash, File* extra,
                            const Array<File*>& data) {
    if (!IsBound() || m_failed)
        return false;
    return RsFile::Construct(entry, descriptor, hash, extra, data);
}

bool RsAssetFile::ConstructDirect(uint32_t, const Rs_Descriptor& descriptor) {
    if (!HasSource())
        return false;
    const ScopedContextText context("Munge %s from %s", descriptor.name, m_name);
    const char* extension = GetFileExtension(GetPath());
    RsLooseLoaderFn loader = nullptr;
    // The match ignores case. A matching node without a loader does not end the search, since the
    // loop stops only at a loader or the list's end.
    for (const RsExtensionNode* node = descriptor.extensionList; node != nullptr && loader == nullptr;
         node = node->next)
        if (extension != nullptr && StrIEquals(node->extension.CStr(), extension + 1))
            loader = node->loader;
    if (loader == nullptr) {
        Trace::Printf(TT_Resource, TL_Error, "Munge %s from %s: no loader for its extension", descriptor.name, m_name);
        m_failed = true;
        return false;
    }
    // Passes itself as the RsMungeHelper, through which a loader can ask for this asset's row
    // reference.
    void* instance = loader(GetPath(), descriptor, m_params, this);
    if (instance == nullptr) {
        Trace::Printf(TT_Resource, TL_Error, "Munge %s from %s: the source cannot be read", descriptor.name, m_name);
        m_failed = true;
        return false;
    }
    // The munged file for next time; a failed write leaves none behind.
    const String name = MungedName();
    if (!name.IsEmpty() && !descriptor.Has(kRsFlagNoCacheWrite)) {
        File* out = File::Open(name.CStr(), File::kRead | File::kWrite | File::kCreateOrReplace, kRootWrite);
        const bool written =
            out != nullptr &&
            Rs_WriteMungedFile(instance, descriptor, m_params == nullptr || m_params->compression, *out, FirstRow());
        // Closed before the deletion, since Windows refuses to delete a file still open without
        // delete sharing. A failed write costs only the cached file; the instance is still used.
        delete out;
        if (out != nullptr && !written)
            DeleteMunged(false);
    }
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    // The row gets the type the instance was built as before the load is completed, so the two
    // agree by then.
    manager->SetRowDescriptor(FirstRow(), &descriptor);
    manager->CompleteLoad(FirstRow(), instance);
    return true;
}

RsFile* RsMungedFileFactory::CreateMungedFile(const char* name, const Rs_Descriptor& descriptor) {
    // Because operator new is noexcept, a null block makes this expression null without running
    // the constructor.
    return new RsAssetFile(name, descriptor);
}

}  // namespace Yx
