// EntityRegistry: one simulation world's table from entity Name to entity
// handle, filled by Entity::SetName.
//
// Entries hold counted handles, so an entry whose entity is gone resolves to
// null and is dropped by Update. A name held by a live entity stays with it:
// a second entity asking for it is refused (logged) and stays unnamed in the
// table. Lookups only find; nothing iterates the table for the simulation.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/hash_table.h"
#include "core/name.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class EntityRegistry {
public:
    explicit EntityRegistry(uint32_t worldIndex);
    EntityRegistry(const EntityRegistry&) = delete;
    EntityRegistry& operator=(const EntityRegistry&) = delete;

    uint32_t WorldIndex() const { return m_worldIndex; }
    // Entries, including ones whose entity is gone but not yet dropped.
    uint32_t Count() const { return m_table.Count(); }

    // Registers entity under name; false (logged) when the name is empty or
    // held by another live entity. An entry of a dead entity is replaced.
    bool Register(const Name& name, const Entity& entity);
    // Removes name's entry when it names entity; false otherwise.
    bool Unregister(const Name& name, const Entity& entity);

    // The live entity registered under name, or null.
    Entity* FindEntity(const Name& name);
    // The handle registered under name (uncounted), or -1: World::FindNamedEntity.
    EntityHandle FindHandle(const Name& name) const;

    // Drops the entries whose entity is gone; answers how many.
    uint32_t Update();
    // Drops every entry.
    void Clear() { m_table.Clear(); }

private:
    HashTable<Name, EntityRef> m_table;
    uint32_t m_worldIndex;
};

}  // namespace Yx
