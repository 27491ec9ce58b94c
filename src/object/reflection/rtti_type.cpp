/*
 * Builds a type record, links it to its parent and answers ancestry questions by walking that
 * chain. The constructor marks the ancestors as derived from, inherits what the caller left null,
 * then under the reflection lock fetches the attribute list and registers listed records; the
 * destructor removes them.
 */
#include "object/reflection/rtti_type.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_object.h"
#include "object/reflection/type_registry.h"
#include "platform/os/os_sync.h"

namespace Yx {

RTTIType::RTTIType(const Name& name, const RTTIType* parent, const std::type_info* typeInfo,
                   const std::type_info* pointerTypeInfo, RTTIFactory factory, AttributeListGetter attributeList,
                   uint32_t size, uint32_t memoryTag, bool listed)
    : m_name(name),
      m_parent(parent),
      m_abstract(factory == nullptr),
      m_noTypeInfo(typeInfo == nullptr),
      m_listed(listed),
      m_depth(parent != nullptr ? parent->m_depth + 1 : 0),
      m_typeInfo(typeInfo),
      m_pointerTypeInfo(pointerTypeInfo),
      m_factory(factory),
      m_attributes(nullptr),
      m_size(size),
      m_memoryTag(memoryTag) {
    // A flagged record's ancestors are all flagged: the walk stops at one.
    for (const RTTIType* up = parent; up != nullptr && !up->HasDerivedTypes(); up = up->m_parent)
        up->m_hasDerived.store(true, std::memory_order_release);
    if (parent != nullptr) {
        // m_abstract was set from the argument, so a record that inherits a factory here stays
        // abstract.
        if (m_abstract)
            m_factory = parent->m_factory;
        if (m_noTypeInfo) {
            m_typeInfo = parent->m_typeInfo;
            m_pointerTypeInfo = parent->m_pointerTypeInfo;
        }
    }
    OsLock hold(ReflectionLock());
    m_attributes = attributeList != nullptr ? &attributeList() : &EmptyAttributeList();
    if (m_listed)
        TypeRegistry::Add(*this);
}

RTTIType::~RTTIType() {
    if (m_listed)
        TypeRegistry::Remove(*this);
}

RTTIObject* RTTIType::CreateInstance() const {
    if (m_abstract || m_factory == nullptr || !IsFactoryEnabled())
        return nullptr;
    // Passes this record, so that the new object is marked with this type even when several types
    // share a factory.
    return m_factory(*this);
}

const Attribute* RTTIType::FindAttribute(const Name& name) const { return m_attributes->FindByName(name); }

bool RTTIType::IsDerivedFrom(const RTTIType& base) const {
    if (m_depth < base.m_depth)
        return false;
    const RTTIType* type = this;
    // A type at depth 3 tested against a base at depth 1 climbs two parents and compares
    // addresses; at equal depths it climbs none. Records are never copied, so the address is the
    // identity.
    for (uint32_t steps = m_depth - base.m_depth; steps > 0; --steps)
        type = type->m_parent;
    return type == &base;
}

bool RTTIType::MatchesTypeInfo(const std::type_info& typeInfo) const {
    for (const RTTIType* type = this; type != nullptr; type = type->m_parent) {
        if ((type->m_typeInfo != nullptr && *type->m_typeInfo == typeInfo) ||
            (type->m_pointerTypeInfo != nullptr && *type->m_pointerTypeInfo == typeInfo))
            return true;
    }
    return false;
}

}  // namespace Yx
