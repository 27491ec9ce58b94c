// The kit world's collision side: a broad phase over world objects, the
// filter hook, the pairs it allows, and broad-phase box caches.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/box3.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_referenced.h"

namespace Yx {

class PkCollidable;
class PkCollisionFilter;
class PkWorldObject;

// One broad-phase entry: an object's box and its collidable.
struct alignas(16) PkBroadPhaseEntry {
    Box3 box;
    const PkCollidable* collidable;
};

// The broad-phase entries inside a box, in handle-id order, in memory the
// caller holds (the thread's stack area, usually). Valid until the world
// changes.
struct PkBroadPhaseBoxCache {
    Box3 box;
    const PkBroadPhaseEntry* entries = nullptr;
    int count = 0;
};

// Entries a query collects: room for most queries inside itself.
using PkBroadPhaseCandidates = PkSmallArray<PkBroadPhaseEntry, 64>;

// A world, owned by the engine's physics world through its one reference.
// Objects are added and removed on one thread; queries may run on any
// number of threads at once while nothing changes the world.
//
// Ids: every add takes the next handle id of this world, and the next uid
// when the object is a body; the counters start at 1 in each world, so no id
// outlives its world and none comes from an address or creation order.
class PkWorld : public PkReferenced {
public:
    struct Settings {
        Box3 broadPhaseBox;
        // Added to every object's broad-phase box.
        float collisionTolerance = 0.1f;
    };

    // Null (reported) when the base system is not started, the box is empty
    // or memory fails.
    static PkWorld* Create(const Settings& settings);

    const Settings& GetSettings() const { return m_settings; }

    // Takes a reference and gives the object its ids. False (reported) when
    // the object is already in a world or memory fails.
    bool AddObject(PkWorldObject* object);
    // Releases the world's reference; the ids are cleared. False when the
    // object is not in this world.
    bool RemoveObject(PkWorldObject* object);
    int ObjectCount() const { return m_objects.Size(); }
    // In the order they were added (removals close the gaps).
    PkWorldObject* Object(int i) const { return m_objects[i]; }

    // Holds a reference on filter (null: everything collides) and releases
    // the previous one. Pairs already found keep their answer until their
    // boxes next change.
    void SetCollisionFilter(PkCollisionFilter* filter);
    const PkCollisionFilter* CollisionFilter() const { return m_filter; }

    // Pairs of objects whose boxes overlap and whose filter test allowed them.
    int OverlappingPairCount() const;
    bool HasOverlappingPair(const PkWorldObject& a, const PkWorldObject& b) const;

    // The entries whose boxes the segment from + t (to - from), t in [0, 1],
    // crosses, sorted by handle id, appended to out.
    void CollectRayCandidates(const vec3& from, const vec3& to, PkBroadPhaseCandidates& out) const;
    // The entries whose boxes overlap box, sorted by handle id.
    void CollectBoxCandidates(const Box3& box, PkBroadPhaseCandidates& out) const;

    // The bytes a box cache for box needs.
    size_t BoxCacheBytes(const Box3& box) const;
    // Fills a cache for box into memory (16-aligned, bytes long). False
    // (reported, cache empty) when it does not fit.
    bool FillBoxCache(const Box3& box, void* memory, size_t bytes, PkBroadPhaseBoxCache* cache) const;

    // Moves an object's broad-phase box after its shape or transform changed
    // (called by the object).
    void UpdateObjectBox(PkWorldObject& object);

private:
    struct Native;
    explicit PkWorld(const Settings& settings) : m_settings(settings) {}
    ~PkWorld() override;
    Box3 ObjectBox(const PkWorldObject& object) const;

    Settings m_settings;
    Native* m_native = nullptr;
    PkArray<PkWorldObject*> m_objects;
    PkCollisionFilter* m_filter = nullptr;
    uint32_t m_nextHandleId = 1;
    uint32_t m_nextUid = 1;
};

}  // namespace Yx
