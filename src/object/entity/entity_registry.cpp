/*
 * Maps names to counted handles, so a table entry can outlive its entity. Lookups treat such an
 * entry as absent, Register reuses it in place, and Update removes those left over.
 */
#include "object/entity/entity_registry.h"

#include "core/trace.h"
#include "object/entity/entity.h"

namespace Yx {

EntityRegistry::EntityRegistry(uint32_t worldIndex) : m_table(kMEMTAG_Entity), m_worldIndex(worldIndex) {}

bool EntityRegistry::Register(const Name& name, const Entity& entity) {
    if (name.IsEmpty() || entity.Handle() == kNoEntity)
        return false;
    EntityRef* held = m_table.Find(name);
    // Registering the same entity again under its name passes this test and succeeds. For a dead
    // holder, Get also empties the handle before the entry is overwritten below.
    if (held != nullptr && held->Handle() != entity.Handle() && held->Get() != nullptr) {
        Trace::Printf(TT_Object, TL_Warning, "EntityRegistry: the name %s is already taken in world %u", name.CStr(),
                      m_worldIndex);
        return false;
    }
    if (held != nullptr) {
        *held = EntityRef(&entity);
        return true;
    }
    return m_table.Set(name, EntityRef(&entity));
}

bool EntityRegistry::Unregister(const Name& name, const Entity& entity) {
    const EntityRef* held = m_table.Find(name);
    // Comparing handles keeps an entity that was refused this name from removing the holder's
    // entry.
    if (held == nullptr || held->Handle() != entity.Handle())
        return false;
    return m_table.Remove(name);
}

Entity* EntityRegistry::FindEntity(const Name& name) {
    EntityRef* held = m_table.Find(name);
    // Get may empty a dead handle, but the entry stays and counts until Update.
    return held ? held->Get() : nullptr;
}

EntityHandle EntityRegistry::FindHandle(const Name& name) const {
    const EntityRef* held = m_table.Find(name);
    return held && held->IsValid() ? held->Handle() : kNoEntity;
}

uint32_t EntityRegistry::Update() {
    // Collected first: removing moves entries under a running iteration.
    Array<Name> dead(kMEMTAG_Entity);
    for (auto& entry : m_table)
        if (!entry.value.IsValid())
            dead.PushBack(entry.key);
    for (const Name& name : dead)
        m_table.Remove(name);
    return dead.Count();
}

}  // namespace Yx
