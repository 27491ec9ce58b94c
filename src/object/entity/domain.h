// Domain: a named container of entities (by counted handle) and of child
// domains; the global domain-name table; the known-domain table; and the
// queue of domains marked for deletion.
//
// A domain enters the name table under its name unless the name is taken
// already; the table answers Domain::Find. Deleting a domain tears it down:
// its entities are destroyed, its children are detached (not deleted), it
// leaves its parent, the name table and the known-domain table.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class Entity;

// Slots of the known-domain table.
enum KnownDomain : int32_t {
    kKD_Player = 0,  // the global domain players are created in
    kKD_Terrain = 1,
    kKD_WorldState = 2,
    kKD_GameMission = 3,  // the current mission's domain, set by the rules
    kKD_Debug = 4,
    kKD_Count = 5,
};

// Enters the kKD_ names (not the count) in the enum registry.
void RegisterKnownDomainEnum();

class Domain : public RTTIObject {
    YX_RTTI_DECLARE(Domain)
public:
    // An unnamed domain (the factory's): in no table.
    Domain();
    // No parent, no entities; enters the name table unless name is taken
    // (or empty).
    explicit Domain(const Name& name);
    ~Domain() override;
    Domain(const Domain&) = delete;
    Domain& operator=(const Domain&) = delete;

    const Name& GetName() const { return m_name; }
    // When name differs: the old name leaves the table (when it names this
    // domain), the new one is taken and entered unless taken.
    void SetName(const Name& name);

    Domain* GetParent() const { return m_parent; }
    // Leaves the old parent's child list, then joins parent's at the end
    // (null: detach only). False (logged) when parent is this domain or one
    // of its descendants.
    bool SetParent(Domain* parent);
    uint32_t ChildCount() const { return m_children.Count(); }
    Domain* ChildAt(uint32_t index) const { return m_children[index]; }

    // ---- Entities.
    // The handles of the domain's entities, in the order they joined.
    const EntityHandleArray& Entities() const { return m_entities; }
    // Moves entity here from its former domain.
    void AddEntity(Entity& entity);
    // Takes entity out (its domain becomes null); false when not here.
    bool RemoveEntity(Entity& entity);
    // Sets DiscardMark on each live entity, detaches it and destroys it
    // (queued), then empties the list.
    void DestroyEntities();

    // ---- Deletion.
    // Marked for deletion: _RemoveFromNameTable then queues it.
    bool IsMarkedForDeletion() const { return m_markedForDeletion; }
    void MarkForDeletion() { m_markedForDeletion = true; }
    // Set by owners that took the domain out of the tables themselves.
    bool IsRemoved() const { return m_removed; }
    void SetRemoved(bool removed) { m_removed = removed; }
    // Removes the domain's name-table entry when it names this domain; when
    // the domain is marked for deletion, queues it (once) for deletion.
    void _RemoveFromNameTable();

    // The domain registered under name, or null.
    static Domain* Find(const Name& name);
    // "DefaultDomain".
    static const Name& DefaultName();
    // The domain named "DefaultDomain", made on first request.
    static Domain* GetDefault();

private:
    void Register();
    void RemoveChild(Domain* child);

    Name m_name;
    Domain* m_parent = nullptr;
    Array<Domain*> m_children{kMEMTAG_Entity};
    EntityHandleArray m_entities;
    bool m_markedForDeletion = false;
    bool m_queuedForDeletion = false;
    bool m_removed = false;
};

// Deletes every domain queued for deletion, in queue order, and empties the
// queue; true when any was deleted.
bool CleanupDeletedDomains();

// The known domains by KnownDomain slot. A slot only points at its domain;
// a domain leaves every slot when it is deleted.
class KnownDomainTable {
public:
    // The domain of slot kind, or null (also outside 0..4).
    static Domain* Get(int32_t kind);
    static void Set(int32_t kind, Domain* domain);
    // The known domain named name, or null.
    static Domain* Find(const Name& name);
    // Makes "Player", "Terrain", "WorldState" and "Debug" in slots 0, 1, 2
    // and 4 (slot 3 stays for the rules); slots already filled are kept.
    static void CreateStandard();
    // Deletes the domains of every slot and the default domain.
    static void DestroyAll();
};

}  // namespace Yx
