/*
 * Keeps slot counts in step with the handle words that hold them. A word other than kNoEntity
 * normally owns one count: copying asks AddRef for another and stays empty when refused, moving
 * hands the count over, and Release gives it back and clears the word. Resolve is where a holder
 * learns that its entity is gone and drops the dead handle.
 */
#include "object/entity/entity_ref.h"

#include "object/entity/entity.h"

namespace Yx {

EntityRef::EntityRef(const Entity* entity) { SetEntity(&m_handle, entity); }

EntityRef::EntityRef(const EntityRef& other) {
    if (EntityHandleTable::AddRef(other.m_handle))
        m_handle = other.m_handle;
}

EntityRef::~EntityRef() { Release(&m_handle); }

EntityRef& EntityRef::operator=(const EntityRef& other) {
    if (this != &other) {
        // When AddRef refuses the other handle, this reference ends up empty, yet its old handle
        // is still released.
        const EntityHandle handle = EntityHandleTable::AddRef(other.m_handle) ? other.m_handle : kNoEntity;
        Release(&m_handle);
        m_handle = handle;
    }
    return *this;
}

EntityRef& EntityRef::operator=(EntityRef&& other) noexcept {
    if (this != &other) {
        Release(&m_handle);
        m_handle = other.m_handle;
        // The count moved here with the handle, so the source must be cleared or its destructor
        // would release it a second time.
        other.m_handle = kNoEntity;
    }
    return *this;
}

EntityRef EntityRef::FromHandle(EntityHandle handle) {
    EntityRef ref;
    if (EntityHandleTable::AddRef(handle))
        ref.m_handle = handle;
    return ref;
}

Entity* EntityRef::Peek() const {
    Entity* entity;
    EntityHandleTable::Find(m_handle, &entity);
    return entity;
}

Entity* EntityRef::Resolve(EntityHandle* handle) {
    if (*handle == kNoEntity)
        return nullptr;
    Entity* entity;
    switch (EntityHandleTable::Find(*handle, &entity)) {
        case EntityHandleTable::kLive:
            return entity;
        case EntityHandleTable::kEmptied:
            // An emptied slot still carries this word's count; a stale handle has none left to
            // give back.
            EntityHandleTable::Release(*handle);
            break;
        case EntityHandleTable::kStale:
            break;
    }
    *handle = kNoEntity;
    return nullptr;
}

bool EntityRef::IsValid(EntityHandle handle) {
    Entity* entity;
    return EntityHandleTable::Find(handle, &entity) == EntityHandleTable::kLive;
}

void EntityRef::Assign(EntityHandle newHandle, EntityHandle oldHandle) {
    if (newHandle != kNoEntity)
        EntityHandleTable::AddRef(newHandle);
    if (oldHandle != kNoEntity)
        EntityHandleTable::Release(oldHandle);
}

void EntityRef::Release(EntityHandle* handle) {
    if (*handle == kNoEntity)
        return;
    EntityHandleTable::Release(*handle);
    *handle = kNoEntity;
}

void EntityRef::SetEntity(EntityHandle* handle, const Entity* entity) {
    EntityHandle target = entity ? entity->Handle() : kNoEntity;
    // Taking the new count before Release matters when the entity is already the target: a sole
    // reference goes 1, 2, 1 and never touches 0.
    if (target != kNoEntity && !EntityHandleTable::AddRef(target))
        target = kNoEntity;
    Release(handle);
    *handle = target;
}

int32_t EntityHandleArray::Find(EntityHandle handle) const {
    // Compares handle words only, so a dead entity's handle is still found.
    for (uint32_t i = 0; i < m_refs.Count(); ++i)
        if (m_refs[i].Handle() == handle)
            return int32_t(i);
    return -1;
}

void EntityHandleArray::RemoveAtSwap(uint32_t index) {
    if (index >= m_refs.Count())
        return;
    m_refs.RemoveAtSwap(index);
    m_refs.ShrinkToFit();
}

bool EntityHandleArray::RemoveSwap(EntityHandle handle) {
    const int32_t index = Find(handle);
    if (index < 0)
        return false;
    RemoveAtSwap(uint32_t(index));
    return true;
}

}  // namespace Yx
