/*
 * Sets, resolves and serialises a resource reference whose type is looked up by name at run time.
 * Text input goes through SetName, which stores the name and turns it into an instance reference;
 * Get looks the descriptor up again and asks the instance manager for the object.
 */
#include "physics/terrain/effect_ref.h"

#include "object/text/text_data_hooks.h"
#include "resources/rs_descriptor.h"

namespace Yx {

Rs_Descriptor* EffectRef::FindDescriptor() { return Rs_FindDescriptor(kTypeName); }

void EffectRef::SetName(const char* name) {
    m_name = name != nullptr ? name : "";
    // Reset before the lookup, so an empty name or an unregistered type leaves the null reference
    // instead of the previous target.
    m_ref = kRsNullRef;
    Rs_Descriptor* descriptor = FindDescriptor();
    if (descriptor != nullptr && !m_name.IsEmpty())
        m_ref = Rs_ResolveName(m_name.CStr(), *descriptor);
}

void* EffectRef::Get() const {
    Rs_Descriptor* descriptor = FindDescriptor();
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (descriptor == nullptr || manager == nullptr)
        return nullptr;
    return manager->GetInline(m_ref, *descriptor);
}

bool TextValue<EffectRef>::Write(TextOutputDataStream& stream, const EffectRef& value) {
    WriteResourceRef(stream, EffectRef::kTypeName, value.GetName().CStr());
    return true;
}

bool TextValue<EffectRef>::Read(TextInputDataStream& stream, EffectRef& value) {
    String name;
    if (!ReadResourceRef(stream, EffectRef::kTypeName, name))
        return false;
    value.SetName(name.CStr());
    return true;
}

}  // namespace Yx
