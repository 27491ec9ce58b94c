// EffectRef: a reference to an "Effect" resource from physics data.
//
// Effects are defined above physics, so physics names their type only by
// its name: the descriptor is looked up when a reference is read or
// resolved. Until the effects library registers it, a reference keeps the
// name it was read with, writes it back unchanged and resolves to nothing.
//
// Threading: read on the loading thread, resolved on the main thread.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "object/text/text_value.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

struct Rs_Descriptor;

class EffectRef {
public:
    static constexpr const char* kTypeName = "Effect";

    EffectRef() = default;

    // The resource name as read (empty: no effect).
    const String& GetName() const { return m_name; }
    bool IsEmpty() const { return m_name.IsEmpty(); }
    // The reference word once the type is known, else the null reference.
    uint32_t Value() const { return m_ref; }

    // Names the effect and resolves the name when the type is registered.
    void SetName(const char* name);
    // The effect instance (loading it), or null while the type is unknown,
    // for an empty reference or a failed load. The effects library casts it.
    void* Get() const;

    bool operator==(const EffectRef& other) const { return m_name == other.m_name; }

    // The "Effect" descriptor, or null until it is registered.
    static Rs_Descriptor* FindDescriptor();

private:
    String m_name;
    uint32_t m_ref = kRsNullRef;
};

template <>
struct TextValue<EffectRef> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const EffectRef& value);
    static bool Read(TextInputDataStream& stream, EffectRef& value);
};

}  // namespace Yx
