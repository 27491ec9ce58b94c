// EntityRef: one counted entity handle, and EntityHandleArray, an array of
// them.
//
// Copying a reference adds a reference to the handle's slot, destroying it
// releases one (see entity_handle.h). The static functions work on plain
// handle words that their holders count by hand, as the data layouts of
// other subsystems keep them.
//
// Threading: counting is thread-safe; one EntityRef is not.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/memory_tag.h"
#include "object/entity/entity_handle.h"

namespace Yx {

class EntityRef {
public:
    EntityRef() = default;
    // A counted handle of entity (-1 for null or an entity without one).
    explicit EntityRef(const Entity* entity);
    EntityRef(const EntityRef& other);
    EntityRef(EntityRef&& other) noexcept : m_handle(other.m_handle) { other.m_handle = kNoEntity; }
    ~EntityRef();
    EntityRef& operator=(const EntityRef& other);
    EntityRef& operator=(EntityRef&& other) noexcept;

    // A new reference to handle; a stale handle gives an empty reference.
    static EntityRef FromHandle(EntityHandle handle);

    // The live entity, or null; a handle whose entity is gone is released
    // here and the reference becomes empty.
    Entity* Get() { return Resolve(&m_handle); }
    // The live entity, or null, without touching the handle.
    Entity* Peek() const;
    bool IsValid() const { return IsValid(m_handle); }
    bool IsEmpty() const { return m_handle == kNoEntity; }
    EntityHandle Handle() const { return m_handle; }
    void Set(const Entity* entity) { SetEntity(&m_handle, entity); }
    void Reset() { Release(&m_handle); }
    friend bool operator==(const EntityRef& a, const EntityRef& b) { return a.m_handle == b.m_handle; }

    // ---- Counted handle words.
    // The live entity of *handle, or null. -1 gives null. A handle whose
    // slot was emptied is released and set to -1; one whose slot is gone
    // altogether (an uncounted copy) is set to -1 without a release.
    static Entity* Resolve(EntityHandle* handle);
    // The same as Resolve: releasing a dead handle is harmless to callers
    // that only test the result for null.
    static Entity* Get(EntityHandle* handle) { return Resolve(handle); }
    // True when handle is not -1 and names a live entity.
    static bool IsValid(EntityHandle handle);
    // Adds a reference to newHandle's slot, then releases oldHandle's (either
    // may be -1); the caller stores newHandle. Adding first makes assigning
    // a handle to itself safe.
    static void Assign(EntityHandle newHandle, EntityHandle oldHandle);
    // Drops the reference and sets *handle to -1.
    static void Release(EntityHandle* handle);
    // Points *handle at entity (its own handle, -1 for null), moving the
    // reference from the old target to the new.
    static void SetEntity(EntityHandle* handle, const Entity* entity);

private:
    EntityHandle m_handle = kNoEntity;
};

// An array of counted handles: appending adds a reference, removing and
// clearing release them. Order is the order of appends, changed only by
// RemoveAtSwap.
class EntityHandleArray {
public:
    explicit EntityHandleArray(uint32_t tag = kMEMTAG_Entity) : m_refs(tag) {}

    uint32_t Count() const { return m_refs.Count(); }
    bool IsEmpty() const { return m_refs.IsEmpty(); }
    EntityHandle operator[](uint32_t index) const { return m_refs[index].Handle(); }
    // The live entity at index, or null (a dead handle there becomes -1).
    Entity* Resolve(uint32_t index) { return m_refs[index].Get(); }
    // The live entity at index, or null; changes nothing.
    Entity* Peek(uint32_t index) const { return m_refs[index].Peek(); }

    // Appends a counted copy of handle (a stale one as -1); answers its index,
    // or -1 when the array cannot grow.
    int32_t PushBack(EntityHandle handle) { return m_refs.PushBack(EntityRef::FromHandle(handle)); }
    int32_t PushBack(const Entity* entity) { return m_refs.PushBack(EntityRef(entity)); }
    // Index of handle, or -1.
    int32_t Find(EntityHandle handle) const;
    // Releases the handle at index, moves the last one into its place and
    // trims the storage.
    void RemoveAtSwap(uint32_t index);
    // RemoveAtSwap of the first occurrence of handle; false when absent.
    bool RemoveSwap(EntityHandle handle);
    // Releases every handle and frees the storage.
    void Clear() { m_refs.Clear(); }
    // Releases every handle and keeps the storage.
    void ClearKeepStorage() { m_refs.ClearKeepStorage(); }

private:
    Array<EntityRef> m_refs;
};

}  // namespace Yx
