// RTTIType: the registered record of one reflected class.
//
// A record is made once per class, by the class's StaticType on first use
// (see rtti_define.h), or at run time for types that prototypes create. It
// enters itself in the type registry by name and by type_info, and leaves it
// when destroyed. Records are never copied or moved.
//
// Threading: construction and destruction run under the reflection lock;
// the accessors are read-only and may be called from any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <typeinfo>

#include "core/name.h"

namespace Yx {

class RTTIObject;
class AttributeList;
class Attribute;
class RTTIType;

// Creates a default instance of the class and records type in it; null on
// allocation failure.
using RTTIFactory = RTTIObject* (*)(const RTTIType& type);
using AttributeListGetter = const AttributeList& (*)();

class RTTIType {
public:
    // Registers the record. A null factory marks the type abstract and takes
    // the parent's factory (run-time types create their instances through
    // it); a null typeInfo marks the record as having none and takes the
    // parent's. The attribute-list getter is called once, here; null means
    // no attributes. size is sizeof the class; memoryTag the tag instances
    // are allocated under. An unlisted record stays out of the registry
    // (run-time types of prototypes, whose names may be any class's).
    RTTIType(const Name& name, const RTTIType* parent, const std::type_info* typeInfo,
             const std::type_info* pointerTypeInfo, RTTIFactory factory, AttributeListGetter attributeList,
             uint32_t size, uint32_t memoryTag, bool listed = true);
    ~RTTIType();
    RTTIType(const RTTIType&) = delete;
    RTTIType& operator=(const RTTIType&) = delete;

    const Name& GetName() const { return m_name; }
    const char* CStr() const { return m_name.CStr(); }
    const RTTIType* Parent() const { return m_parent; }
    // 0 for a root, else the parent's depth + 1.
    uint32_t Depth() const { return m_depth; }
    bool IsAbstract() const { return m_abstract; }
    // False for records registered without a type_info of their own.
    bool HasOwnTypeInfo() const { return !m_noTypeInfo; }
    const std::type_info* TypeInfo() const { return m_typeInfo; }
    const std::type_info* PointerTypeInfo() const { return m_pointerTypeInfo; }
    uint32_t Size() const { return m_size; }
    uint32_t MemoryTag() const { return m_memoryTag; }

    // The factory the record holds (an abstract record holds its parent's).
    RTTIFactory Factory() const { return m_factory; }
    // A new instance through the factory; null for an abstract type, while
    // the factory is disabled, or when allocation fails.
    RTTIObject* CreateInstance() const;
    // A switch, not part of the record's identity, so it works on the const
    // records StaticType gives.
    void SetFactoryEnabled(bool enabled) const { m_factoryEnabled.store(enabled, std::memory_order_relaxed); }
    bool IsFactoryEnabled() const { return m_factoryEnabled.load(std::memory_order_relaxed); }

    // The attribute list the getter gave (the empty list when none).
    const AttributeList& GetAttributeList() const { return *m_attributes; }
    // An attribute of the list by name, or null.
    const Attribute* FindAttribute(const Name& name) const;

    // True when this is base or derives from it: walks up the parent chain to
    // base's depth and compares there.
    bool IsDerivedFrom(const RTTIType& base) const;
    // True once any record has named this one as an ancestor (and still after
    // that record goes): while false, only objects of exactly this type are
    // of it, so a search that found none may stop.
    bool HasDerivedTypes() const { return m_hasDerived.load(std::memory_order_acquire); }
    // True when this type or one of its ancestors has the given identity, as
    // the class or as a pointer to it.
    bool MatchesTypeInfo(const std::type_info& typeInfo) const;

private:
    Name m_name;
    const RTTIType* m_parent;
    bool m_abstract;
    bool m_noTypeInfo;
    bool m_listed;
    mutable std::atomic<bool> m_factoryEnabled{true};
    mutable std::atomic<bool> m_hasDerived{false};
    uint32_t m_depth;
    const std::type_info* m_typeInfo;
    const std::type_info* m_pointerTypeInfo;
    RTTIFactory m_factory;
    const AttributeList* m_attributes;
    uint32_t m_size;
    uint32_t m_memoryTag;
};

}  // namespace Yx
