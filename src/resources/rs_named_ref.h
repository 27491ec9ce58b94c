// RsNamedRef<Tag>: a reference to a resource whose type a higher library
// defines, named by the type's name (Tag::kTypeName): the descriptor is
// looked up when a reference is named or resolved. Until that library
// registers the type, a reference keeps the name it was read with, writes
// it back unchanged and resolves to nothing.
//
// Threading: read on the loading thread, resolved on the main thread.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "object/text/text_data_hooks.h"
#include "object/text/text_value.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

template <class Tag>
class RsNamedRef {
public:
    static constexpr const char* kTypeName = Tag::kTypeName;

    RsNamedRef() = default;

    // The resource name as read (empty: none).
    const String& GetName() const { return m_name; }
    bool IsEmpty() const { return m_name.IsEmpty(); }
    // The reference word once the type is known, else the null reference.
    uint32_t Value() const { return m_ref; }

    // Names the resource and resolves the name when the type is registered.
    void SetName(const char* name) {
        m_name = name != nullptr ? name : "";
        m_ref = kRsNullRef;
        Rs_Descriptor* descriptor = FindDescriptor();
        if (descriptor != nullptr && !m_name.IsEmpty())
            m_ref = Rs_ResolveName(m_name.CStr(), *descriptor);
    }
    // The instance (loading it), or null while the type is unknown, for an
    // empty reference or a failed load. The defining library casts it.
    void* Get() const {
        Rs_Descriptor* descriptor = FindDescriptor();
        Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
        if (descriptor == nullptr || manager == nullptr)
            return nullptr;
        return manager->GetInline(m_ref, *descriptor);
    }

    bool operator==(const RsNamedRef& other) const { return m_name == other.m_name; }

    // The type's descriptor, or null until it is registered.
    static Rs_Descriptor* FindDescriptor() { return Rs_FindDescriptor(kTypeName); }

private:
    String m_name;
    uint32_t m_ref = kRsNullRef;
};

template <class Tag>
struct TextValue<RsNamedRef<Tag>> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const RsNamedRef<Tag>& value) {
        WriteResourceRef(stream, Tag::kTypeName, value.GetName().CStr());
        return true;
    }
    static bool Read(TextInputDataStream& stream, RsNamedRef<Tag>& value) {
        String name;
        if (!ReadResourceRef(stream, Tag::kTypeName, name))
            return false;
        value.SetName(name.CStr());
        return true;
    }
};

}  // namespace Yx
