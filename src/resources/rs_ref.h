// RsRef<T>: a one-word reference to a resource row of type T. The null
// reference is 0xFFFFFFF0; validity is bit 0. References carry no count of
// their own (the counts live in the row).
//
// T names its descriptor through a static StaticRsDescriptor().
#pragma once
#include <cstdint>

#include "core/hash.h"
#include "core/string.h"
#include "object/text/text_data_hooks.h"
#include "object/text/text_value.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

class RsRefBase {
public:
    RsRefBase() = default;
    explicit RsRefBase(uint32_t value) : m_value(value) {}

    uint32_t Value() const { return m_value; }
    uint32_t& ValueRef() { return m_value; }
    bool IsValid() const { return RsRefIsValid(m_value); }
    uint32_t Row() const { return RsRefRow(m_value); }
    bool operator==(const RsRefBase& other) const = default;

    // Valid, holding a real instance, and requested.
    bool IsLoaded() const;
    bool IsPendingUnload() const;
    Rs_Descriptor* GetDescriptor() const;
    // The entry name of the row's file; null without one.
    const char* GetName() const;
    void AddRef() const { Adjust(1); }
    void Release() const { Adjust(-1); }
    // +1 then -1, so that an unreferenced row that may unload does.
    void UnloadIfUnreferenced() const;
    // A load that does not block, for priority classes 0-3 at 10, 100, 500
    // and 1000. Nothing for a null reference, a class outside 0-3, or a row
    // already requested at least as urgently (a foreground request counts
    // as class 1, a background one as class 0).
    void RequestAtClass(int priorityClass, Rs_Descriptor& descriptor) const;

    // One value in text data: the type name and the resource name, or the
    // null value for a null reference or a row without a file.
    static bool Write(TextOutputDataStream& stream, uint32_t ref, const Rs_Descriptor& descriptor);
    // The null value, a name alone, or the type name and a name; resolved
    // under the mount lock. out is null unless a name resolves.
    static bool Read(TextInputDataStream& stream, Rs_Descriptor& descriptor, uint32_t& out);
    // A table key: the resource name, "" for a null reference or a row
    // without a file (read back by Read as the name alone).
    static void WriteKey(TextOutputDataStream& stream, uint32_t ref);

private:
    void Adjust(int delta) const;
    // The entry name of ref's row, or null.
    static const char* NameOf(uint32_t ref);

    uint32_t m_value = kRsNullRef;
};

template <class T>
class RsRef : public RsRefBase {
public:
    using RsRefBase::RsRefBase;
    static Rs_Descriptor& Descriptor() { return T::StaticRsDescriptor(); }

    // The instance, loading it (blocking, priority 1000) when needed; null
    // for a null reference or a failed load.
    T* Get() const {
        Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
        return manager != nullptr ? static_cast<T*>(manager->GetInline(Value(), Descriptor())) : nullptr;
    }
    // Locks and answers the instance (loading it); pair with Unlock.
    T* Acquire() const {
        Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
        return manager != nullptr && IsValid() ? static_cast<T*>(manager->AcquireInstance(Row(), Descriptor()))
                                               : nullptr;
    }
    // RequestAtClass for T's rows: what code does before it plays or uses a
    // resource later.
    void Preload(int priorityClass) const { RequestAtClass(priorityClass, Descriptor()); }
    bool Unlock() const {
        Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
        return manager != nullptr && IsValid() && manager->ReleaseInstance(Row(), Descriptor());
    }
    static RsRef Resolve(const char* name) { return RsRef(Rs_ResolveName(name, Descriptor())); }

    // The renderer's load levels (0-3: priorities 10, 100, 500, 1000). A
    // row requested already is asked again only to raise it: a background
    // request by level 1 or more, a foreground one by level 2 or more.
    void RequestLoad(int level) const { RequestAtClass(level, Descriptor()); }
    // The instance when it is present; never requests anything (null while
    // it loads).
    T* GetIfResident() const {
        Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
        if (manager == nullptr || !IsValid() || !manager->IsValidRow(Row()))
            return nullptr;
        const uintptr_t word = manager->InstanceWord(Row());
        return word != 0 && (word & 1u) == 0 ? reinterpret_cast<T*>(word) : nullptr;
    }
    // The instance, loaded at priority 1000 (blocking) when absent.
    T* GetOrLoad() const {
        if (T* resident = GetIfResident())
            return resident;
        Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
        return manager != nullptr && IsValid()
                   ? static_cast<T*>(manager->RequestInstance(Row(), Descriptor(), kRsPriorityBlocking, false, true,
                                                              false))
                   : nullptr;
    }
    // Gives the row's instance back (the resource system's release).
    bool ReleaseInstance() const { return Unlock(); }
    // Unloads the row (forced) when nothing locks it; its reference count
    // is not consulted.
    void UnloadIfUnused() const {
        Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
        if (manager != nullptr && IsValid() && manager->IsValidRow(Row()) && manager->LockCount(Row()) == 0)
            manager->UnloadInstance(Row(), Descriptor(), true, false, false);
    }
};

template <class T>
struct TextValue<RsRef<T>> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const RsRef<T>& value) {
        return RsRefBase::Write(stream, value.Value(), RsRef<T>::Descriptor());
    }
    static bool Read(TextInputDataStream& stream, RsRef<T>& value) {
        uint32_t ref = kRsNullRef;
        const bool ok = RsRefBase::Read(stream, RsRef<T>::Descriptor(), ref);
        value = RsRef<T>(ref);
        return ok;
    }
};

// References key tables by their row (stable within a run; table order is
// never used for anything the simulation computes) and write as names.
inline uint32_t HashKey(const RsRefBase& ref) { return HashInt(ref.Value()); }

template <class T>
struct TextKey<RsRef<T>> {
    static constexpr bool kSupported = true;
    static void Write(TextOutputDataStream& stream, const RsRef<T>& key) { RsRefBase::WriteKey(stream, key.Value()); }
};

}  // namespace Yx
