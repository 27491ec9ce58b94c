/*
 * Answers questions about a resource row, changes its reference count, requests its load and
 * converts references to and from text. A reference is only a word, so the state comes from the
 * instance manager, and queries, count changes and requests do nothing or answer false or null
 * when the manager is absent or the reference is null.
 */
#include "resources/rs_ref.h"

#include "platform/os/os_sync.h"

namespace Yx {

bool RsRefBase::IsLoaded() const {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr || !IsValid())
        return false;
    // Zero means no instance, and an odd word is not a usable pointer. Unlike GetIfResident, this
    // also wants the requested bit.
    const uintptr_t word = manager->InstanceWord(Row());
    return word != 0 && (word & 1u) == 0 && (manager->State(Row()) & Rs_InstanceMgr::kStateRequested) != 0;
}

bool RsRefBase::IsPendingUnload() const {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    return manager != nullptr && IsValid() && (manager->State(Row()) & Rs_InstanceMgr::kStateUnloadDeferred) != 0;
}

Rs_Descriptor* RsRefBase::GetDescriptor() const {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    return manager != nullptr && IsValid() ? manager->GetRowDescriptor(Row()) : nullptr;
}

const char* RsRefBase::GetName() const {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    return manager != nullptr && IsValid() ? manager->GetName(Row()) : nullptr;
}

void RsRefBase::Adjust(int delta) const {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr || !IsValid())
        return;
    OsLock hold(manager->RowLock());
    manager->AdjustRefCounts(&m_value, 1, delta);
}

// The raise comes first so that an unreferenced row goes 0, 1, 0 and never below zero.
void RsRefBase::UnloadIfUnreferenced() const {
    Adjust(1);
    Adjust(-1);
}

void RsRefBase::RequestAtClass(int priorityClass, Rs_Descriptor& descriptor) const {
    static constexpr int kClassPriorities[4] = {kRsPriorityBackground, kRsPriorityPrefetch, 500, kRsPriorityBlocking};
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr || priorityClass < 0 || priorityClass > 3 || !IsValid())
        return;
    const uint32_t state = manager->State(Row());
    if ((state & Rs_InstanceMgr::kStateRequested) != 0) {
        // The state tells only background from foreground. A background row ignores class 0 and is
        // asked again from class 1; a foreground row ignores classes 0 and 1, even if it was first
        // requested at class 3.
        const int level = (state & Rs_InstanceMgr::kStateBackground) != 0 ? 0 : 1;
        if (level >= priorityClass)
            return;
    }
    manager->RequestInstance(Row(), descriptor, kClassPriorities[priorityClass], false, false, false);
}

const char* RsRefBase::NameOf(uint32_t ref) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    return manager != nullptr && RsRefIsValid(ref) ? manager->GetName(RsRefRow(ref)) : nullptr;
}

bool RsRefBase::Write(TextOutputDataStream& stream, uint32_t ref, const Rs_Descriptor& descriptor) {
    // Every reference writes exactly one value: a row without a file (made at
    // run time) has no name and writes the null value, like a null one.
    WriteResourceRef(stream, descriptor.name, NameOf(ref));
    return true;
}

void RsRefBase::WriteKey(TextOutputDataStream& stream, uint32_t ref) {
    const char* name = NameOf(ref);
    stream.WriteKey(name != nullptr ? name : "");
}

bool RsRefBase::Read(TextInputDataStream& stream, Rs_Descriptor& descriptor, uint32_t& out) {
    out = kRsNullRef;
    String name;
    if (!ReadResourceRef(stream, descriptor.name, name))
        return false;
    // True means that the text could be read; a name that does not resolve still gives true with a
    // null reference.
    out = Rs_ResolveName(name.CStr(), descriptor);
    return true;
}

}  // namespace Yx
