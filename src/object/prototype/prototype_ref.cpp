/*
 * Keeps the reference count right when a PrototypeRef changes its target, and converts references
 * to and from names in text through the prototype table.
 */
#include "object/prototype/prototype_ref.h"

#include "object/prototype/prototype_library.h"

namespace Yx {

PrototypeRef& PrototypeRef::operator=(PrototypeRef&& other) noexcept {
    if (this != &other) {
        RTTIPrototype::Release(m_prototype);
        m_prototype = other.m_prototype;
        other.m_prototype = nullptr;
    }
    return *this;
}

void PrototypeRef::Set(RTTIPrototype* prototype) {
    // The new reference is taken before the old one is released, so setting the prototype already
    // held cannot drop its last reference.
    RTTIPrototype::AddRef(prototype);
    RTTIPrototype::Release(m_prototype);
    m_prototype = prototype;
}

const Name& PrototypeRef::GetName() const { return m_prototype != nullptr ? m_prototype->GetName() : Name::Empty(); }

bool TextValue<PrototypeRef>::Write(TextOutputDataStream& stream, const PrototypeRef& value) {
    if (value.GetName().IsEmpty())
        stream.WriteNull();
    else
        stream.WriteName(value.GetName());
    return true;
}

bool TextValue<PrototypeRef>::Read(TextInputDataStream& stream, PrototypeRef& value) {
    if (stream.IsNull()) {
        value.Reset();
        return stream.ReadNull();
    }
    Name name;
    if (!stream.ReadName(name))
        return false;
    // An unknown name clears value but still answers true, because the stream itself was read
    // correctly and can go on.
    value.Set(FindPrototype(name));
    if (!value && !IsPrototypeLibraryLoading())
        stream.ReportWarning("unknown prototype '%s'", name.CStr());
    return true;
}

}  // namespace Yx
