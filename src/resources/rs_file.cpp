/*
 * Supplies the shared behaviour of resource container files: binding to rows, entering and
 * removing names, and turning delivered bytes into instances. EnsureBound runs the derived class's
 * Bind, which can call BindRows to reserve one row per entry and keep the first row in the low
 * bits of m_flags. Name registration and Construct depend on that row number, so a file has to be
 * bound before either is used.
 */
#include "resources/rs_file.h"

#include <cstring>
#include <memory>

#include "core/trace.h"
#include "resources/files/display_path.h"
#include "resources/files/file.h"
#include "resources/files/path_util.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_pack_index.h"

namespace Yx {

namespace {

// A name from data reaches the log escaped, this much of it.
constexpr uint32_t kLoggedNameBytes = 256;

// The name of a pack's entry for a failure's line. A pack whose names were
// discarded once bound answers only its own name: the entry's is read again
// from the pack's index file, so that the line says which resource failed.
String EntryNameForError(const RsFile& file, uint32_t entry) {
    const char* name = file.GetName(entry);
    const char* path = file.GetPath();
    const size_t length = path != nullptr ? std::strlen(path) : 0;
    const bool pack = length > 3 && std::strcmp(path + length - 3, ".~p") == 0;
    if (!pack || (name != nullptr && name[0] != 0 && std::strcmp(name, FileNamePart(path)) != 0))
        return String(name != nullptr ? name : "");
    const String fallback(name != nullptr ? name : "");
    // Swaps the last letter of the path: for "data.~p" the length is 7, so 6 characters are kept
    // and the result is "data.~h".
    const String indexPath = String::Format("%.*sh", int(length - 1), path);
    std::unique_ptr<File> index(File::Open(indexPath.CStr(), File::kRead, kRootNone));
    if (index == nullptr)
        return fallback;
    index->SetQuiet(true);
    RsPackIndex read;
    String error;
    if (!read.Read(*index, -1, error) || entry >= read.entries.Count())
        return fallback;
    const uint32_t offset = read.entries[entry].NameOffset();
    // The name must start inside the table and end with a zero before the table does, or building
    // the String would read past it.
    if (offset >= read.names.Count() || std::memchr(&read.names[offset], 0, read.names.Count() - offset) == nullptr)
        return fallback;
    return String(&read.names[offset]);
}

}  // namespace

RsFile::RsFile(const char* path) : m_path(path != nullptr ? path : "", -1, kMEMTAG_RsrcPaths) {}

RsFile::~RsFile() = default;

// The location is derived from the file index in the first row's state, so an unbound file
// registers nothing.
void RsFile::RegisterNames() {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    const Rs_Descriptor* descriptor = GetDescriptor(0);
    if (manager != nullptr && descriptor != nullptr && IsBound())
        manager->RegisterName(GetName(0), *descriptor, Rs_InstanceMgr::FileLocation(*this));
}

void RsFile::UnregisterNames() {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr || !IsBound())
        return;
    // The location must be built the way it was registered, because UnregisterName removes a name
    // only when the stored location matches. A mounted file has one packed location per entry, any
    // other file a single one.
    const bool mounted = m_mountedSlot >= 0;
    for (uint32_t entry = 0; entry < GetEntryCount(); ++entry) {
        const Rs_Descriptor* descriptor = manager->GetRowDescriptor(FirstRow() + entry);
        if (descriptor == nullptr)
            continue;
        const uint64_t location =
            mounted ? RsPackedLocation(uint32_t(m_mountedSlot), entry) : Rs_InstanceMgr::FileLocation(*this);
        manager->UnregisterName(GetName(entry), *descriptor, location);
    }
}

bool RsFile::IsUpToDate(uint32_t, String*) { return false; }
void RsFile::DeleteMunged(bool) {}

bool RsFile::GetDataPath(String& out) {
    out.Clear();
    return false;
}

void RsFile::GetMungedPath(String& out, const Rs_Descriptor*) { out.Clear(); }

// Success publishes the instance through CompleteLoad, which also ends the row's flight. On
// failure CompleteLoad is not called, so the caller still has to settle the row.
bool RsFile::Construct(uint32_t entry, const Rs_Descriptor& descriptor, const RsHashRecord* hash, File* extra,
                       const Array<File*>& data) {
    if (descriptor.manager == nullptr)
        return false;
    RsCacheHelper helper{FirstRow() + entry};
    void* instance = descriptor.manager->ConstructFromFiles(helper, descriptor, hash, extra, data, this);
    if (instance == nullptr) {
        const char* path = GetPath();
        Trace::Printf(TT_Resource, TL_Error, "Construct %s (%s) failed: entry %u of %s", descriptor.name,
                      PrintableText(EntryNameForError(*this, entry).CStr(), kLoggedNameBytes).CStr(), entry,
                      DisplayPath(path).CStr());
        return false;
    }
    Rs_InstanceMgr::Get()->CompleteLoad(FirstRow() + entry, instance);
    return true;
}

bool RsFile::ConstructDirect(uint32_t, const Rs_Descriptor&) { return false; }

// A failed Bind leaves the bound bit clear, so the next call tries again. A file already bound
// returns early and keeps its disabled bit.
bool RsFile::EnsureBound() {
    if (IsBound())
        return true;
    m_flags &= ~kFlagDisabled;
    if (Bind())
        m_flags |= kFlagBound;
    return IsBound();
}

void RsFile::SetDisabled(bool disabled) {
    if (disabled)
        m_flags |= kFlagDisabled;
    else
        m_flags &= ~kFlagDisabled;
}

bool RsFile::BindRows() {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr)
        return false;
    const uint32_t count = GetEntryCount();
    const int32_t first = manager->AddFileRows(count, this);
    if (first < 0)
        return false;
    // The low 29 bits hold the first row and the three flags above them are kept: 0x9FFFFFFF with
    // first row 100 becomes 0x80000064.
    m_flags = (m_flags & ~kNoFirstRow) | uint32_t(first);
    // AddFileRows leaves the new rows without a descriptor, so each entry's type is filled in
    // here.
    for (uint32_t entry = 0; entry < count; ++entry)
        manager->SetRowDescriptor(uint32_t(first) + entry, GetDescriptor(entry));
    return true;
}

}  // namespace Yx
