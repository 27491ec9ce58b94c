// RTTIObject: the reflection base of every data class with a run-time type.
//
// Virtual operations in slot order: destructor, GetType, HandleMessage, then
// the hooks after writing and after reading. Subclasses (Component, State,
// Action) append their own after these five.
//
// Instances on the heap come from the engine allocator: operator new counts
// them under the "Object" tag (or the tag a class names with
// YX_RTTI_HEAP_TAG), factories under their type's tag, and delete frees
// either. An object handed to scripts is first exposed (Expose): it takes an
// exposure id, never reused in the process, and enters a registry of exposed
// objects that it leaves when it is destroyed. Whoever keeps an object by its
// id (the script host does) finds it again with FindExposed, which answers
// null once the object is gone even when another object now sits at its
// address. Objects never handed out pay nothing for this.
//
// Threading: construction and destruction may happen on any thread (the live
// registry has its own lock). A single object is not thread-safe.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "object/reflection/object.h"

namespace Yx {

class Message;
class TextInputDataStream;
class TextOutputDataStream;

class RTTIObject : public Object {
public:
    RTTIObject();
    // A copy keeps the source's creating type (a copy of a prototype-made
    // object is of the same run-time type) and is entered as live on its own.
    RTTIObject(const RTTIObject& other);
    // Assignment copies values, never identity: the creating type stays.
    RTTIObject& operator=(const RTTIObject&) { return *this; }
    virtual ~RTTIObject();

    // The type the object was created as by a factory (a run-time prototype
    // type, say), else the class's own record.
    virtual const RTTIType& GetType() const;
    // Messages sent to the object; the base ignores them.
    virtual void HandleMessage(Message& message);
    // Called after the object was written to / read from text data.
    virtual void PostWrite(TextOutputDataStream& stream);
    virtual void PostRead(TextInputDataStream& stream);

    // The root record "RTTIObject": no parent, no factory, no attributes.
    static const RTTIType& StaticType();
    static const AttributeList& GetAttributeList();

    // True when the object's type is type or derives from it.
    bool IsA(const RTTIType& type) const;
    // The same, false for null.
    static bool IsA(const RTTIObject* object, const RTTIType& type) { return object != nullptr && object->IsA(type); }

    // The record a factory created this object as; null otherwise.
    const RTTIType* CreatingType() const { return m_type; }
    // Set by factories right after construction.
    void SetCreatingType(const RTTIType* type) { m_type = type; }

    // Enters object in the registry of exposed objects until it is
    // destroyed and answers its exposure id (the same on every call; 0 for
    // null). Ids count up from 1 in the order of first exposure in the
    // process, so they are unique but machine-local: nothing the simulation
    // orders may depend on them.
    static uint64_t Expose(const RTTIObject* object);
    // The exposure id, 0 while never exposed.
    uint64_t ExposureId() const { return m_exposureId.load(std::memory_order_relaxed); }
    // The live object exposed under id, else null.
    static RTTIObject* FindExposed(uint64_t id);
    // True when address is the address of a live, exposed RTTIObject (as an
    // RTTIObject*). Reads nothing at the address, so integers, stale pointers
    // and objects never handed out are answered safely (false).
    static bool IsLive(const void* address);
    // address as an object when IsLive, else null.
    static RTTIObject* FromAddress(void* address) {
        return IsLive(address) ? static_cast<RTTIObject*>(address) : nullptr;
    }
    // Number of live exposed objects (tests and leak reports).
    static uint32_t LiveCount();

    // Heap instances are counted under the "Object" tag. A failed allocation
    // yields null (after the out-of-memory handler), never an exception.
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, std::align_val_t alignment) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, std::align_val_t) noexcept;
    // Placement form for factories and containers.
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
    // A heap block under tag (alignment 0: the allocator's default); what
    // YX_RTTI_HEAP_TAG's operators call.
    static void* AllocateTagged(size_t size, size_t alignment, uint32_t tag) noexcept;

protected:
    // Shared by the GetType overrides of subclasses.
    const RTTIType& TypeOr(const RTTIType& classType) const { return m_type ? *m_type : classType; }

private:
    const RTTIType* m_type = nullptr;
    // Set under the registry's lock by Expose; read by the destructor, which
    // runs after every use of the object, so a relaxed read suffices.
    std::atomic<uint64_t> m_exposureId{0};
};

// In a class body: heap instances of the class and its subclasses are counted
// under tag, as its type record's kRTTIMemoryTag says, instead of "Object"
// (Entity, State and Action count under "Entity"). The deletes forward to
// RTTIObject's, declared beside the news so every new has its matching delete.
#define YX_RTTI_HEAP_TAG(tag)                                                                       \
    static void* operator new(size_t size) noexcept { return AllocateTagged(size, 0, tag); }        \
    static void* operator new(size_t size, std::align_val_t alignment) noexcept {                   \
        return AllocateTagged(size, static_cast<size_t>(alignment), tag);                           \
    }                                                                                               \
    static void* operator new(size_t, void* place) noexcept { return place; }                       \
    static void operator delete(void* block) noexcept { ::Yx::RTTIObject::operator delete(block); } \
    static void operator delete(void* block, std::align_val_t alignment) noexcept {                 \
        ::Yx::RTTIObject::operator delete(block, alignment);                                        \
    }                                                                                               \
    static void operator delete(void*, void*) noexcept {}                                           \
    static constexpr uint32_t kRTTIMemoryTag = tag

// object as a T when its type is T's or derives from it; null otherwise.
template <class T>
T* RTTICast(RTTIObject* object) {
    return RTTIObject::IsA(object, T::StaticType()) ? static_cast<T*>(object) : nullptr;
}
template <class T>
const T* RTTICast(const RTTIObject* object) {
    return RTTIObject::IsA(object, T::StaticType()) ? static_cast<const T*>(object) : nullptr;
}

}  // namespace Yx

// Put first in the body of a class derived from RTTIObject; pair it with
// YX_RTTI_DEFINE in the class's source file. Leaves the class private.
#define YX_RTTI_DECLARE(Class)                      \
public:                                             \
    static const ::Yx::RTTIType& StaticType();      \
    const ::Yx::RTTIType& GetType() const override; \
                                                    \
private:

// The same for a plain record derived from Object (no type query).
#define YX_RECORD_DECLARE(Class)               \
public:                                        \
    static const ::Yx::RTTIType& StaticType(); \
                                               \
private:
