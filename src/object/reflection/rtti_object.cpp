#include "object/reflection/rtti_object.h"

#include "core/hash_table.h"
#include "core/memory.h"
#include "core/name.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_type.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

// Every live exposed RTTIObject by address and by exposure id. Lives to the
// very end of the process (objects with static storage may be destroyed
// after any exit routine), so it is never destroyed.
struct LiveObjects {
    OsCriticalSection lock;
    HashTable<const void*, uint64_t> addresses{kMEMTAG_Object};
    HashTable<uint64_t, RTTIObject*> ids{kMEMTAG_Object};
    uint64_t lastId = 0;
};

LiveObjects& Live() {
    static LiveObjects* live = new LiveObjects;
    return *live;
}

}  // namespace

RTTIObject::RTTIObject() = default;

// A copy is a new address: it is not exposed until handed out itself.
RTTIObject::RTTIObject(const RTTIObject& other) : Object(other), m_type(other.m_type) {}

RTTIObject::~RTTIObject() {
    if (const uint64_t id = m_exposureId.load(std::memory_order_relaxed)) {
        LiveObjects& live = Live();
        OsLock hold(live.lock);
        live.addresses.Remove(this);
        live.ids.Remove(id);
    }
}

uint64_t RTTIObject::Expose(const RTTIObject* object) {
    if (object == nullptr)
        return 0;
    if (const uint64_t id = object->m_exposureId.load(std::memory_order_relaxed))
        return id;
    LiveObjects& live = Live();
    OsLock hold(live.lock);
    // Another thread may have exposed it meanwhile.
    if (const uint64_t id = object->m_exposureId.load(std::memory_order_relaxed))
        return id;
    const uint64_t id = ++live.lastId;
    RTTIObject* self = const_cast<RTTIObject*>(object);
    live.addresses.Set(object, id);
    live.ids.Set(id, self);
    self->m_exposureId.store(id, std::memory_order_relaxed);
    return id;
}

RTTIObject* RTTIObject::FindExposed(uint64_t id) {
    if (id == 0)
        return nullptr;
    LiveObjects& live = Live();
    OsLock hold(live.lock);
    RTTIObject* const* object = live.ids.Find(id);
    return object != nullptr ? *object : nullptr;
}

const RTTIType& RTTIObject::GetType() const { return TypeOr(StaticType()); }

void RTTIObject::HandleMessage(Message&) {}
void RTTIObject::PostWrite(TextOutputDataStream&) {}
void RTTIObject::PostRead(TextInputDataStream&) {}

bool RTTIObject::IsA(const RTTIType& type) const { return GetType().IsDerivedFrom(type); }

bool RTTIObject::IsLive(const void* address) {
    if (address == nullptr)
        return false;
    LiveObjects& live = Live();
    OsLock hold(live.lock);
    return live.addresses.Contains(address);
}

uint32_t RTTIObject::LiveCount() {
    LiveObjects& live = Live();
    OsLock hold(live.lock);
    return live.addresses.Count();
}

void* RTTIObject::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Object); }

void* RTTIObject::operator new(size_t size, std::align_val_t alignment) noexcept {
    return Memory::Alloc(size, static_cast<size_t>(alignment), kMEMTAG_Object);
}

void* RTTIObject::AllocateTagged(size_t size, size_t alignment, uint32_t tag) noexcept {
    return alignment == 0 ? Memory::New(size, tag) : Memory::Alloc(size, alignment, tag);
}

void RTTIObject::operator delete(void* block) noexcept { Memory::Free(block); }

void RTTIObject::operator delete(void* block, std::align_val_t) noexcept { Memory::Free(block); }

// The two roots. RTTIObject's record is the parent of every class with a type
// query; Object's of plain records.
const RTTIType& RTTIObject::StaticType() {
    static const RTTIType s_type(Name::Intern("RTTIObject", -1, kNAME_Keep), nullptr, &typeid(RTTIObject),
                                 &typeid(RTTIObject*), nullptr, &EmptyAttributeList, uint32_t(sizeof(RTTIObject)),
                                 kMEMTAG_Object);
    return s_type;
}

const AttributeList& RTTIObject::GetAttributeList() { return EmptyAttributeList(); }

const RTTIType& Object::StaticType() {
    static const RTTIType s_type(Name::Intern("Object", -1, kNAME_Keep), nullptr, &typeid(Object), &typeid(Object*),
                                 nullptr, &EmptyAttributeList, uint32_t(sizeof(Object)), kMEMTAG_Object);
    return s_type;
}

const AttributeList& Object::GetAttributeList() { return EmptyAttributeList(); }

}  // namespace Yx
