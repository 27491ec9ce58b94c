/*
 * Opens a pack's index and data file, answers questions about its entries from the index in
 * memory, and enters their names with the instance manager. The constructor does all the loading
 * and checking; Bind must then give the pack its rows before RegisterNames can mount it and
 * register names against them. Reads go through AcquireDevice and ReleaseDevice, which bracket the
 * use of a data file with that device's lock. TakeOverContents exchanges index and data file with
 * another pack under the mount, row and device locks, while rows and names stay as they are.
 */
#include "resources/rs_pack_file.h"

#include <cstring>
#include <utility>

#include "core/c_text.h"
#include "core/trace.h"
#include "resources/files/display_path.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/files/path_util.h"
#include "resources/resource_settings.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_mount.h"

namespace Yx {

namespace {

// The downloadable pack registers the downloadable world; no other pack may.
constexpr const char* kDownloadablePackSuffix = "DLC1.~p";
// Must stay in lower case: NamesDownloadableWorld lowers the letters of the name under test, not
// those of this constant.
constexpr const char* kDownloadableWorld = "worlds/vantor_dlc";

// The downloadable world's names, whatever their separators and case.
bool NamesDownloadableWorld(const char* name) {
    // The world is looked for at every position, so "x/Worlds/Vantor_DLC/a" matches from its third
    // character. The test for the terminating zero keeps the inner loop from running past a short
    // name.
    const size_t m = std::strlen(kDownloadableWorld);
    for (const char* p = name; *p != 0; ++p) {
        size_t i = 0;
        while (i < m && p[i] != 0 &&
               (ToLowerAscii(p[i]) == kDownloadableWorld[i] ||
                (IsPathSeparator(p[i]) && IsPathSeparator(kDownloadableWorld[i]))))
            ++i;
        if (i == m)
            return true;
    }
    return false;
}

}  // namespace

RsPackFile::RsPackFile(const char* name, bool quiet) : RsFile(nullptr) {
    char full[kMaxPathBytes];
    if (name == nullptr || MakeFullPath(name, full, sizeof full, kRootRead) == nullptr) {
        m_error = "the data file does not exist";
        if (!quiet)
            Trace::Printf(TT_Resource, TL_Error, "Pack '%s' refused: %s", DisplayPath(name).CStr(), m_error.CStr());
        return;
    }
    SetPath(full);
    m_shortName = FileNamePart(full);

    char indexPath[kMaxPathBytes];
    std::memcpy(indexPath, full, sizeof full);
    const size_t length = std::strlen(indexPath);
    indexPath[length - 1] = 'h';

    File* index = File::Open(indexPath, File::kRead, kRootNone);
    bool ok = index != nullptr;
    if (!ok) {
        m_error = "its index file cannot be opened";
    } else {
        index->SetQuiet(true);
        // -1 puts off the check of the entries against the data file, which is not open yet;
        // CheckDataFile makes it below.
        ok = m_index.Read(*index, -1, m_error);
        delete index;
    }
    if (ok) {
        // The mode depends on a flag in the index header, so the index has to be read before the
        // data file is opened.
        const uint32_t flags = (m_index.header.flags & kRsPackFlagUnaligned) != 0
                                   ? File::kUnalignedAsyncRead | File::kShareRead
                                   : File::kRead | File::kShareRead | File::kAsync;
        // Nothing here lies on an optical disc: the data file is the disk's.
        m_devices[kDeviceDisk] = File::Open(full, flags, kRootNone);
        if (m_devices[kDeviceDisk] == nullptr) {
            ok = false;
            m_error = "its data file cannot be opened";
        } else {
            m_devices[kDeviceDisk]->SetQuiet(true);
            const int64_t size = m_devices[kDeviceDisk]->GetSize();
            ok = size >= 0 && m_index.CheckDataFile(uint64_t(size), m_error);
        }
    }
    const uint32_t count = m_index.entries.Count();
    if (ok && (!m_nameOffsets.TryResize(count) || !m_entryDescriptors.TryResize(count))) {
        ok = false;
        m_error = "out of memory";
    }
    for (uint32_t entry = 0; ok && entry < count; ++entry) {
        m_nameOffsets[entry] = m_index.entries[entry].NameOffset();
        m_entryDescriptors[entry] = m_index.descriptors[m_index.entries[entry].TypeIndex()];
    }
    // A refused pack ends with no entries and no device file. Its path stays set, so it is the
    // null device that makes IsValid answer false.
    if (!ok) {
        m_nameOffsets.Clear();
        m_entryDescriptors.Clear();
        delete m_devices[kDeviceDisk];
        m_devices[kDeviceDisk] = nullptr;
        m_index.Clear();
        if (!quiet)
            Trace::Printf(TT_Resource, TL_Error, "Pack '%s' refused: %s", DisplayPath(full).CStr(), m_error.CStr());
    }
}

RsPackFile::~RsPackFile() {
    for (File*& device : m_devices) {
        delete device;
        device = nullptr;
    }
}

bool RsPackFile::IsValid() const {
    return GetPath()[0] != 0 && (m_devices[kDeviceDisc] != nullptr || m_devices[kDeviceDisk] != nullptr);
}

const char* RsPackFile::GetName(uint32_t entry) const {
    if (entry >= GetEntryCount())
        return nullptr;
    if (m_namesFreed)
        return m_freedNamesLabel.CStr();
    // The pointer leads into the name block, which TakeOverContents leaves in place together with
    // the offsets, so it outlives a change of contents. It does not outlive FreeNames.
    return &m_index.names[m_nameOffsets[entry]];
}

void RsPackFile::FreeNames() {
    // The label is set on the first call alone: a later call, perhaps after the short name has
    // changed, must not alter a string that GetName has already handed out.
    if (!m_namesFreed)
        m_freedNamesLabel = m_shortName;
    m_index.names.Clear();
    m_namesFreed = true;
}

const Rs_Descriptor* RsPackFile::GetDescriptor(uint32_t entry) const {
    return entry < GetEntryCount() ? m_entryDescriptors[entry] : nullptr;
}

int RsPackFile::GetDevice() const {
    // The device files change hands under their locks (TakeOverContents).
    OsLock hold(m_deviceLocks[kDeviceDisk]);
    return m_devices[kDeviceDisk] != nullptr ? kDeviceDisk : kDeviceDisc;
}

File* RsPackFile::AcquireDevice(uint32_t, int device) {
    if (device != kDeviceDisc && device != kDeviceDisk)
        return nullptr;
    // The lock is held on return even when the device has no file and the answer is null, so the
    // caller must still call ReleaseDevice with the same device. For an unknown device number no
    // lock is taken and ReleaseDevice does nothing.
    m_deviceLocks[device].Enter();
    return m_devices[device];
}

void RsPackFile::ReleaseDevice(File*, int device) {
    if (device == kDeviceDisc || device == kDeviceDisk)
        m_deviceLocks[device].Leave();
}

RsLocation RsPackFile::GetLocation(uint32_t entry) {
    RsLocation location;
    if (entry < GetEntryCount()) {
        const RsPackEntry& e = m_index.entries[entry];
        location.offset = int64_t(e.Offset());
        location.storedSize = e.StoredSize();
        location.skip = 0;
        location.unpackedSize = e.DataSize();
    }
    return location;
}

bool RsPackFile::GetReadInfo(const void*, const Rs_Descriptor&, uint32_t entry, RsReadInfo& info, int64_t, int64_t,
                             uint32_t, String*) {
    if (entry >= GetEntryCount())
        return false;
    const RsPackEntry& e = m_index.entries[entry];
    info.compression = e.Kind();
    info.unpackedSize = e.DataSize();
    info.storedSize = e.StoredSize();
    info.extraSize = e.ExtraSize();
    // Entries reach their hash record through the index array, so several can share one;
    // RsPackIndex::Read has checked both steps for range.
    info.hash = m_index.hashes[m_index.hashIndex[entry]];
    return true;
}

bool RsPackFile::Bind() { return BindRows(); }

void RsPackFile::RegisterNames() {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr || !IsBound() || GetMountedSlot() >= 0)
        return;
    // A language pack may be mounted while other threads resolve names.
    OsLock hold(Rs_MountLock());
    // Mounting comes before the loop because the slot becomes part of the location registered for
    // each name.
    const int32_t slot = Rs_MountFile(this);
    if (slot < 0)
        return;
    const bool downloadable = StrEndsWith(GetPath(), kDownloadablePackSuffix);
    for (uint32_t entry = 0; entry < GetEntryCount(); ++entry) {
        const char* name = GetName(entry);
        const uint32_t row = FirstRow() + entry;
        const Rs_Descriptor* descriptor = manager->GetRowDescriptor(row);
        if (name == nullptr || name[0] == 0)
            continue;
        bool take = descriptor != nullptr && (downloadable || !NamesDownloadableWorld(name));
        if (take) {
            // The first mounted file that holds a name keeps it while it is mounted.
            uint64_t location = 0;
            // A location with its low bit set carries a mount slot from bit 24 up: (3 << 24) | 1
            // names slot 3. The name changes hands only when that slot holds no file; a location
            // with the low bit clear keeps the name where it is, and this pack's row is marked
            // dead.
            if (manager->FindName(name, *descriptor, location))
                take = (location & 1u) != 0 && Rs_GetMountedFile(uint32_t(location >> 24)) == nullptr;
        }
        if (take)
            manager->RegisterName(name, *descriptor, RsPackedLocation(uint32_t(slot), entry));
        else
            manager->MarkRowDead(row);
    }
    // Only after the loop, since GetName would otherwise answer the same label for every entry.
    if (GetResourceSwitches().discardAssetNames)
        FreeNames();
}

bool RsPackFile::TakeOverContents(RsPackFile* other) {
    if (other == nullptr || other == this)
        return false;
    // Entries are matched by position, so the types must agree one by one. Names are not compared.
    bool same = other->IsValid() && other->GetEntryCount() == GetEntryCount();
    for (uint32_t entry = 0; same && entry < GetEntryCount(); ++entry)
        same = other->GetDescriptor(entry) == GetDescriptor(entry);
    if (!same) {
        Trace::Printf(TT_Resource, TL_Error, "Pack '%s' cannot take over '%s': their entries differ", GetPath(),
                      other->GetPath());
        delete other;
        return false;
    }
    // No reader may be inside either pack while the contents change hands:
    // name resolution holds the mount lock, requests read locations under
    // the row lock, reads hold a device lock. Taken in that order, this
    // pack's devices before the other's.
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    OsLock mountHold(Rs_MountLock());
    if (manager != nullptr)
        manager->RowLock().Enter();
    for (OsCriticalSection& lock : m_deviceLocks)
        lock.Enter();
    for (OsCriticalSection& lock : other->m_deviceLocks)
        lock.Enter();
    // Rows and registered names stay; so do the names they were read from.
    RsPackIndex& mine = m_index;
    RsPackIndex& theirs = other->m_index;
    for (uint32_t entry = 0; entry < GetEntryCount(); ++entry) {
        // In w0 the name offset starts at bit 19, below the data size at bit 40. The incoming
        // entries get this pack's offsets, because this pack's name block stays and their own
        // offsets point into the other one. It must happen before the swap, while mine still holds
        // the old entries.
        const uint64_t nameBits = kRsPackMaxNameOffset << 19;
        theirs.entries[entry].w0 = (theirs.entries[entry].w0 & ~nameBits) | (mine.entries[entry].w0 & nameBits);
    }
    // Everything an entry's fields index goes with the entries: the types,
    // the hash index array and the hash table.
    std::swap(mine.entries, theirs.entries);
    std::swap(mine.types, theirs.types);
    std::swap(mine.descriptors, theirs.descriptors);
    std::swap(mine.hashIndex, theirs.hashIndex);
    std::swap(mine.hashes, theirs.hashes);
    // The incoming header describes the new entries and tables, but the name block that stays is
    // this pack's, so its size and offset are put back.
    const RsPackHeader header = mine.header;
    mine.header = theirs.header;
    mine.header.nameBlockSize = header.nameBlockSize;
    mine.header.nameBlockOffset = header.nameBlockOffset;
    // The old data file passes to other, whose destructor closes it.
    std::swap(m_devices, other->m_devices);
    const String path(GetPath());
    SetPath(other->GetPath());
    other->SetPath(path.CStr());
    std::swap(m_shortName, other->m_shortName);
    // Left before other is deleted, as the locks are members of it and must not be destroyed while
    // held.
    for (OsCriticalSection& lock : other->m_deviceLocks)
        lock.Leave();
    for (OsCriticalSection& lock : m_deviceLocks)
        lock.Leave();
    if (manager != nullptr)
        manager->RowLock().Leave();
    delete other;
    return true;
}

}  // namespace Yx
