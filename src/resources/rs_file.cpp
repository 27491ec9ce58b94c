#include "resources/rs_file.h"

#include "core/trace.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"

namespace Yx {

RsFile::RsFile(const char* path) : m_path(path != nullptr ? path : "", -1, kMEMTAG_RsrcPaths) {}

RsFile::~RsFile() = default;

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

bool RsFile::Construct(uint32_t entry, const Rs_Descriptor& descriptor, const RsHashRecord* hash, File* extra,
                       const Array<File*>& data) {
    if (descriptor.manager == nullptr)
        return false;
    RsCacheHelper helper{FirstRow() + entry};
    void* instance = descriptor.manager->ConstructFromFiles(helper, descriptor, hash, extra, data, this);
    if (instance == nullptr) {
        Trace::Printf(TT_Resource, TL_Error, "Construct %s (%s) failed", descriptor.name,
                      GetName(entry) != nullptr ? GetName(entry) : "");
        return false;
    }
    Rs_InstanceMgr::Get()->CompleteLoad(FirstRow() + entry, instance);
    return true;
}

bool RsFile::ConstructDirect(uint32_t, const Rs_Descriptor&) { return false; }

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
    m_flags = (m_flags & ~kNoFirstRow) | uint32_t(first);
    for (uint32_t entry = 0; entry < count; ++entry)
        manager->SetRowDescriptor(uint32_t(first) + entry, GetDescriptor(entry));
    return true;
}

}  // namespace Yx
