// EntityPartition: the spatial partition of one world's entities for
// proximity queries, with PartitionQuery, the standing query whose changes a
// listener hears.
//
// Entities are kept at their partition point (their position raised by their
// height offset) with two radii, all in fixed point of 1/16384 unit (see
// PartitionGrid). A query finds the entities whose point lies within the
// query radius plus the entity's bounding radius of the query centre, in
// three dimensions, and reports them in the partition's order: the order in
// which they were inserted (re-inserting keeps an entity's place).
//
// What an entity's point, radii and collision filter are belongs to the
// physics layer, which installs the hooks; without them an entity's point is
// its transform's absolute position, its radii and offset 0, and every
// filter collides.
//
// Suspension and hold: while suspended, Insert and Reinsert are queued and
// Update applies them in order (Remove always acts at once, and drops what
// is queued for the entity; a hook may remove entities during Update, whose
// moves are then dropped). While held, Update does nothing and the queue
// waits. Update also moves every entity to where it is now and drops the
// entities that are gone.
//
// An entity whose point has a NaN coordinate is kept but found by no query
// (as one at infinity); that is logged once each time it happens.
//
// Ownership: the simulation world owns its partition (kMEMTAG_TitleMisc); the
// partition holds a counted handle of each entity, never the entity. A
// query's owner owns the query. Threading: main thread, except that Update
// computes the new points of a dispatcher's workers; their results are
// applied on the calling thread in entity order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/string.h"
#include "core/vec3.h"
#include "object/entity/entity_ref.h"
#include "object/entity/partition_grid.h"

namespace Yx {

class Entity;
class TaskDispatcher;

// Hears a standing query's changes.
class IEntityPartitionEventListener {
public:
    virtual ~IEntityPartitionEventListener() = default;
    // The entities that came within the query and those that left it, each in
    // handle order. The arrays live for the call only.
    virtual void OnPartitionEvent(const Array<Entity*>& entered, const Array<Entity*>& left) = 0;
};

// A standing query, run by EntityPartition::FindEntitiesNear.
class PartitionQuery {
public:
    // teamMode: a TeamCollisionMode value (0-3); collisionFilter: a
    // collision layer or query value (bits 0-4 of a filter word); team: a
    // team 0-12 (others count as 0). Enabled, no centre entity, no listener,
    // empty result set.
    PartitionQuery(const vec3& centre, uint32_t teamMode, float radius, const char* name, uint32_t collisionFilter,
                   int32_t team);

    // collisionFilter | (teamMode | team << 2) << 15: the team mode in bits
    // 15-16 and the team in bits 17-20 of the filter word.
    static uint32_t MakeFilterWord(uint32_t collisionFilter, uint32_t teamMode, int32_t team);

    bool enabled = true;
    // When it names a live entity, each run re-centres on that entity.
    EntityRef centreEntity;
    vec3 centre;
    float radius;
    String name;
    uint32_t filter;
    IEntityPartitionEventListener* listener = nullptr;
    // The current result set: in handle order with a listener, else in the
    // partition's order.
    EntityHandleArray results;
};

// What the partition needs to know of an entity.
struct PartitionEntityInfo {
    vec3 position;
    float heightOffset = 0.0f;
    float horizontalRadius = 0.0f;
    float boundingRadius = 0.0f;
};

struct EntityPartitionHooks {
    // Fills info; false when the entity has no place (it is then not
    // inserted, or stays where it was).
    bool (*describe)(Entity& entity, PartitionEntityInfo& info) = nullptr;
    // True when the entity's collision filter collides with filterWord.
    bool (*collides)(Entity& entity, uint32_t filterWord) = nullptr;
    // The precise test of QueryRect: the entity's shape meets the sphere.
    bool (*intersectsSphere)(Entity& entity, const vec3& centre, float radius) = nullptr;
};

class EntityPartition {
public:
    // Entities per task of Update.
    static constexpr uint32_t kUpdateBatch = 256;

    // centre: world position; side: world units (see PartitionGrid).
    EntityPartition(const vec3& centre, float side);
    ~EntityPartition();
    EntityPartition(const EntityPartition&) = delete;
    EntityPartition& operator=(const EntityPartition&) = delete;

    // Installs the physics layer's hooks for every partition (null members:
    // the defaults). Answers the hooks it replaces.
    static EntityPartitionHooks SetHooks(const EntityPartitionHooks& hooks);
    static const EntityPartitionHooks& GetHooks();

    const vec3& Centre() const { return m_grid.Centre(); }
    float Side() const { return m_grid.Side(); }
    // Moves the centre; every entity keeps its world position.
    void Shift(const vec3& centre);

    // Inserts entity at its point with its two radii (queued while
    // suspended); an entity already in is re-inserted. False when it has no
    // handle or no place.
    bool Insert(Entity& entity);
    // Updates the entity's radii and point (queued while suspended); nothing
    // for an entity that is not in.
    bool Reinsert(Entity& entity);
    // Takes the entity out at once; false when it was neither in nor queued.
    bool Remove(Entity& entity);

    // Queued inserts and re-inserts in order, then the moves (computed on
    // dispatcher's workers, or here without one) and the pruning.
    void Update(TaskDispatcher* dispatcher);

    // Nestable.
    void Suspend() { ++m_suspended; }
    void Resume();
    bool IsSuspended() const { return m_suspended > 0; }
    void SetHold(bool hold) { m_held = hold; }
    bool IsHeld() const { return m_held; }

    // Appends to out the entities whose point lies within radius plus their
    // bounding radius of centre and whose collision filter collides with
    // filterWord, in the partition's order; with precise set, only those
    // whose shape meets the sphere. Answers the number appended.
    uint32_t QueryRect(const vec3& centre, float radius, Array<Entity*>& out, uint32_t filterWord, bool precise) const;

    // Runs query: nothing when it is disabled; re-centres on its centre
    // entity; collects the entities within its radius that pass its filter.
    // With a listener: when the set differs from the current result set,
    // the result set is replaced and the listener hears the entered and the
    // left entities at once. Without one the result set is replaced.
    static void FindEntitiesNear(PartitionQuery& query, EntityPartition* partition);

    uint32_t Count() const { return m_grid.Count(); }
    uint32_t PendingCount() const { return m_pending.Count(); }
    bool Contains(const Entity& entity) const;
    // The stored radii in fixed point (tests, debug views).
    bool GetRadii(const Entity& entity, int32_t& horizontal, int32_t& bounding) const;

    // Tagged kMEMTAG_TitleMisc; null when memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

private:
    struct Slot {
        EntityRef entity;
        int64_t absolute[3] = {};  // the point in fixed point, not relative
        int32_t horizontalRadius = 0;
        bool nan = false;  // the point had a NaN coordinate (reported)
    };
    struct Pending {
        EntityRef entity;
        bool reinsert;
    };
    struct Move {
        uint32_t id;
        EntityHandle handle;  // the entity's, to tell a slot emptied meanwhile
        int64_t absolute[3];
        PartitionPoint point;
    };
    class MoveBatch;

    bool Queue(Entity& entity, bool reinsert);
    bool Place(Entity& entity, bool mustExist);
    void RemoveId(uint32_t id);
    // Records whether the point of slot id has a NaN coordinate, reporting
    // the change to NaN.
    void NoteNaN(uint32_t id, const vec3& point);
    void ComputeMoves(uint32_t begin, uint32_t end);
    void ApplyMoves(uint32_t begin, uint32_t end);

    PartitionGrid m_grid;
    // By grid id.
    Array<Slot> m_slots;
    HashTable<EntityHandle, uint32_t> m_ids;
    Array<Pending> m_pending;
    // The handles in m_pending, so queueing needs no search.
    HashTable<EntityHandle, bool> m_queued;
    Array<Move> m_moves;
    MoveBatch* m_batches = nullptr;
    uint32_t m_batchCapacity = 0;
    uint32_t m_nextSerial = 0;
    uint32_t m_suspended = 0;
    bool m_held = false;
};

}  // namespace Yx
