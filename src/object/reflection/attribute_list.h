// AttributeList: the attributes of one reflected class, and how a class
// builds its list.
//
// A list keeps its attributes in declaration order, the parent's first: the
// order of writing, listing and prototype keys. Beside it a name-sorted index
// (the name's hash, then its text) serves FindByName. Readers accept any
// order, so data does not depend on either.
//
// A class with attributes declares
//
//   static const AttributeList& GetAttributeList();
//
// and defines it with a function-local AttributeListHolder:
//
//   const AttributeList& Foo::GetAttributeList() {
//       static AttributeListHolder holder;
//       return holder.Get<Foo, Parent>([](AttributeDeclarer<Foo>& d) {
//           d.Member("Rate", &Foo::m_rate).SetDefault(Any::MakeFloat(1.0f));
//       });
//   }
//
// The list is built once, on the first call, under the reflection lock (a
// flag tested before and after taking it, published after a release fence);
// later calls read it without locking, from any thread.
#pragma once
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>

#include "core/array.h"
#include "core/assert.h"
#include "core/memory_tag.h"
#include "object/reflection/attribute_templates.h"

namespace Yx {

class Name;

class AttributeList {
public:
    AttributeList() : m_ordered(kMEMTAG_Attribute), m_sorted(kMEMTAG_Attribute) {}
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;

    uint32_t Count() const { return m_ordered.Count(); }
    bool IsEmpty() const { return m_ordered.IsEmpty(); }
    // Declaration order.
    const Attribute* operator[](uint32_t index) const { return m_ordered[index]; }
    const Attribute* const* begin() const { return m_ordered.begin(); }
    const Attribute* const* end() const { return m_ordered.end(); }
    // Name order (hash, then text).
    const Attribute* SortedAt(uint32_t index) const { return m_sorted[index]; }

    // Binary search of the name index; null when absent.
    const Attribute* FindByName(const Name& name) const;
    // The same by text (never interns it).
    const Attribute* FindByName(const char* name) const;

    // ---- Building (under the reflection lock, before the list is published).
    void Append(const Attribute* attribute);
    void AppendList(const AttributeList& other);
    // Rebuilds the name index (stable: a name declared twice keeps its
    // declaration order there).
    void Sort();

private:
    Array<const Attribute*> m_ordered;
    Array<const Attribute*> m_sorted;
};

// The one shared empty list: that of Object and RTTIObject, and of every
// class that declares no attributes of its own.
const AttributeList& EmptyAttributeList();

// Registers a finished list under its class's identities (the class and a
// pointer to it), paired with its parent's identity, sorts it by name and
// reports what CheckAttributeList finds.
void RegisterAttributeList(const std::type_info& parent, AttributeList& list, const std::type_info& type,
                           const std::type_info& pointerType);
// The list registered for a class (or a pointer to it), or null.
const AttributeList* FindAttributeList(const std::type_info& type);
// The parent identity a list was registered with, or null.
const std::type_info* FindAttributeListParent(const std::type_info& type);

// Self-check of one class's reflection: reports through the log, and
// counts, every name declared twice, every two members declared over the
// same bytes (a field registered twice under two names), and every member
// that does not lie within objectSize bytes (0: not checked).
uint32_t CheckAttributeList(const AttributeList& list, uint32_t objectSize, const char* typeName);

// The byte offset of a data member from the start of C. Data member pointers
// are byte offsets in the Itanium C++ ABI that g++ follows; a member of a base
// is converted to C first, so the base's place in C is included.
template <class C, class T, class B>
size_t MemberOffset(T B::*member) {
    T C::*inC = member;
    static_assert(sizeof(inC) == sizeof(std::ptrdiff_t), "data member pointers are offsets");
    return static_cast<size_t>(std::bit_cast<std::ptrdiff_t>(inC));
}

// The declarations of one class's own attributes, appended in order.
template <class C>
class AttributeDeclarer {
public:
    explicit AttributeDeclarer(AttributeList& list) : m_list(list) {}

    // A member of C (or of a base of C).
    template <class T, class B>
    ReferenceAttribute<T>& Member(const char* name, T B::*member, bool flag = false) {
        return Add(new ReferenceAttribute<T>(MemberOffset<C>(member), name, flag));
    }
    // A value through a getter and an optional setter.
    template <class T>
    AccessorAttribute<T, C>& Accessor(const char* name, typename AccessorAttribute<T, C>::Getter getter,
                                      typename AccessorAttribute<T, C>::Setter setter = nullptr, bool flag = false) {
        return Add(new AccessorAttribute<T, C>(getter, setter, name, flag));
    }
    // A fixed array member T[N], optionally indexed by an enumeration.
    template <class T, size_t N, class B>
    ArrayAttribute<T>& FixedArray(const char* name, T (B::*member)[N], const std::type_info* indexEnum = nullptr,
                                  bool flag = false) {
        return Add(new ArrayAttribute<T>(MemberOffset<C>(member), uint32_t(N), name, indexEnum, flag));
    }
    // An owned object member T*.
    template <class T, class B>
    TypedObjectAttribute<T>& OwnedObject(const char* name, T* B::*member, bool flag = false) {
        return Add(new TypedObjectAttribute<T>(MemberOffset<C>(member), name, flag));
    }
    // Any attribute built by hand.
    template <class A>
    A& Add(A* attribute) {
        // Attributes are few and tiny; running out of memory while the
        // registry builds is fatal in practice.
        YX_ASSERT_MSG(attribute != nullptr, "out of memory building an attribute list");
        m_list.Append(attribute);
        return *attribute;
    }

private:
    AttributeList& m_list;
};

namespace attribute_detail {
// The reflection lock, taken and left around a build.
void LockReflection();
void UnlockReflection();
// Reports a build that re-entered itself.
void ReportRecursiveBuild(const std::type_info& type);
// The offset of Parent inside C: must be 0 for inherited attributes to read
// the right bytes.
template <class C, class Parent>
inline bool BaseAtStart() {
    if constexpr (std::is_base_of_v<Parent, C> && !std::is_same_v<Parent, C>) {
        alignas(C) static unsigned char probe[sizeof(C)];
        C* object = reinterpret_cast<C*>(probe);
        return static_cast<void*>(static_cast<Parent*>(object)) == static_cast<void*>(object);
    } else {
        return true;
    }
}
}  // namespace attribute_detail

// The lazily built list of one class (a function-local static of its
// GetAttributeList). Its destructor, run at exit, frees the list's storage;
// the attributes themselves go with the global attribute list.
class AttributeListHolder {
public:
    AttributeListHolder() = default;

    // The list of C: Parent's attributes, then those declare adds.
    template <class C, class Parent, class Declare>
    const AttributeList& Get(Declare&& declare) {
        if (m_built.load(std::memory_order_acquire))
            return m_list;
        attribute_detail::LockReflection();
        if (!m_built.load(std::memory_order_relaxed)) {
            if (m_building) {
                attribute_detail::ReportRecursiveBuild(typeid(C));
            } else {
                m_building = true;
                YX_ASSERT_MSG((attribute_detail::BaseAtStart<C, Parent>()),
                              "a reflected base must start its derived class");
                m_list.AppendList(Parent::GetAttributeList());
                AttributeDeclarer<C> declarer(m_list);
                declare(declarer);
                RegisterAttributeList(typeid(Parent), m_list, typeid(C), typeid(C*));
                m_building = false;
                m_built.store(true, std::memory_order_release);
            }
        }
        attribute_detail::UnlockReflection();
        return m_list;
    }

private:
    std::atomic<bool> m_built{false};
    bool m_building = false;
    AttributeList m_list;
};

}  // namespace Yx
