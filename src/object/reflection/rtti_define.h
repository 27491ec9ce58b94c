// Defining a reflected class's type record, in the class's source file.
//
//   YX_RTTI_DEFINE(CoCamera, CoTransform)             a class with a factory
//   YX_RTTI_DEFINE_ABSTRACT(Component, RTTIObject)    a class without one
//   YX_RECORD_DEFINE(NetAddress)                      a plain record under Object
//
// The registered name is the class as written: a nested class registers as
// "Outer::Inner", and a class of namespace Yx under its own name ("State").
// The parent is the nearest registered ancestor. The attribute list is the
// class's GetAttributeList, which name lookup resolves to the nearest
// ancestor's (or the empty list) when the class declares none. The memory tag
// is the class's kRTTIMemoryTag.
//
// Each definition also calls StaticType during static initialisation, so the
// registry is complete before main; the object library is linked whole so
// that these initialisers are kept.
#pragma once
#include <cstdint>
#include <new>
#include <typeinfo>

#include "core/memory.h"
#include "core/name.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_object.h"
#include "object/reflection/rtti_type.h"

namespace Yx {

// The factory of a concrete reflected class: allocates with the record's
// memory tag, default-constructs and records the creating type.
template <class T>
RTTIObject* CreateRTTIInstance(const RTTIType& type) {
    constexpr size_t alignment = alignof(T) < 16 ? 16 : alignof(T);
    void* block = Memory::Alloc(sizeof(T), alignment, type.MemoryTag());
    if (block == nullptr)
        return nullptr;
    T* object = ::new (block) T();
    object->SetCreatingType(&type);
    return object;
}

namespace rtti_detail {
// Classes larger than this cannot describe their members in the 18 bits of
// an attribute's layout word.
inline constexpr size_t kMaxReflectedSize = size_t(1) << 18;
}  // namespace rtti_detail

}  // namespace Yx

#define YX_RTTI_CONCAT_(a, b) a##b
#define YX_RTTI_CONCAT(a, b) YX_RTTI_CONCAT_(a, b)

// The general form: Parent is an expression giving the parent record's
// address (or nullptr), Factory a RTTIFactory or nullptr.
#define YX_RTTI_DEFINE_TYPE_(Class, ParentRecord, Factory)                                                     \
    const ::Yx::RTTIType& Class::StaticType() {                                                                \
        static_assert(sizeof(Class) < ::Yx::rtti_detail::kMaxReflectedSize);                                   \
        static const ::Yx::RTTIType s_type(::Yx::Name::Intern(#Class, -1, ::Yx::kNAME_Keep), ParentRecord,     \
                                           &typeid(Class), &typeid(Class*), Factory, &Class::GetAttributeList, \
                                           uint32_t(sizeof(Class)), Class::kRTTIMemoryTag);                    \
        return s_type;                                                                                         \
    }                                                                                                          \
    [[maybe_unused]] static const ::Yx::RTTIType& YX_RTTI_CONCAT(s_rttiRegistration_, __COUNTER__) =           \
        Class::StaticType();

#define YX_RTTI_DEFINE_GETTYPE_(Class) \
    const ::Yx::RTTIType& Class::GetType() const { return TypeOr(StaticType()); }

#define YX_RTTI_DEFINE(Class, Parent)                                                    \
    YX_RTTI_DEFINE_TYPE_(Class, &Parent::StaticType(), &::Yx::CreateRTTIInstance<Class>) \
    YX_RTTI_DEFINE_GETTYPE_(Class)

#define YX_RTTI_DEFINE_ABSTRACT(Class, Parent)                  \
    YX_RTTI_DEFINE_TYPE_(Class, &Parent::StaticType(), nullptr) \
    YX_RTTI_DEFINE_GETTYPE_(Class)

#define YX_RECORD_DEFINE(Class) YX_RTTI_DEFINE_TYPE_(Class, &::Yx::Object::StaticType(), nullptr)
