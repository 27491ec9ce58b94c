// The engine's physics world over the kit: the Game world's wrapper owns a
// kit world, every other wrapper stays empty and answers "nothing". It steps
// the kit world once per tick between two traced checksums, dispatches the
// step's collision events in one machine-independent order, hands objects
// that leave the broad phase to the tile manager in handle-id order, and
// answers tile, ground and material queries.
//
// Threading: main thread; the border handler queues what reaches it from
// other threads.
#pragma once
#include <cstdint>
#include <mutex>

#include "core/array.h"
#include "core/box3.h"
#include "object/entity/entity_ref.h"
#include "physics/world/closest_hit_ray_query.h"
#include "platform/physkit/pk_collision_events.h"
#include "platform/physkit/pk_world.h"
#include "sim/physics_world.h"

namespace Yx {

class Entity;
class KitPhysicsWorld;
class PkCollidable;
class PkPathingRayQuery;
class PathingRayQuery;
class PhysicsTerrainTile;
class PhysicsTileManager;

// Properties the engine sets on kit world objects.
inline constexpr uint32_t kPhysProp_TriggerPointPhantom = 7000;
inline constexpr uint32_t kPhysProp_Component = 7001;
inline constexpr uint32_t kPhysProp_ComponentFromData = 7002;
inline constexpr uint32_t kPhysProp_RegionListener = 7003;
inline constexpr uint32_t kPhysProp_SweptShape = 7004;
inline constexpr uint32_t kPhysProp_CharacterListener = 7005;
inline constexpr uint32_t kPhysProp_CharacterExtra = 7006;
inline constexpr uint32_t kPhysProp_KeepAtBorder = 7007;
inline constexpr uint32_t kPhysProp_BareHibernate = 7009;
inline constexpr uint32_t kPhysProp_ResourceRow = 7012;

// The entity owning a kit object: its user data is a component when the
// object carries property 7001 or 7002; null otherwise.
Entity* GetEntityOfObject(const PkWorldObject& object);
Entity* GetEntityOfCollidable(const PkCollidable& root);

// One hit of a cast, in world space. The entity is counted: on a worker it
// is only ever given a new reference to an entity that outlives the task.
struct RayHit {
    float fraction = 1.0f;
    vec3 position;
    vec3 direction;  // end - start
    vec3 normal;
    int32_t material = 0;
    EntityRef entity;
};

// An entity an overlap found: its handle (counted), the collidable's filter
// word, and a body's velocity and mass (0 for phantoms and infinite mass).
struct TrackedEntry {
    EntityRef entity;
    uint32_t filterWord = 0;
    vec3 velocity;
    float mass = 0.0f;

    void Fill(const PkCollidable& collidable);
};

// The leaf a key path leads to: each key descends into its child while the
// container has a shape object for it (mesh triangles have none: the mesh
// is the leaf); with descend, a container reached at the path's end goes on
// into its first child.
const PkShape* GetLeafShape(const PkShape* shape, const PkShapeKey* keys, int depth, bool descend);

// Material answered where no tile lies under a point.
inline constexpr int32_t kPhysicsDefaultMaterial = 2;

// Dispatches the step's cached collision events after the step, always in
// EventLess order, never waiting: every record is complete when the kit's
// step returns.
class YxCachingCallbackUtil final : public PkWorldPostSimulationListener {
public:
    explicit YxCachingCallbackUtil(KitPhysicsWorld& owner) : m_owner(owner) {}
    // A strict total order of records (kind, uids, value, position, distance,
    // normal, then B's and A's key paths), bit patterns for floats.
    static bool EventLess(const PkCollisionEventRecord& a, const PkCollisionEventRecord& b);
    static void SortCachedEvents(Array<PkCollisionEventRecord*>& events);
    // Four trace lines per event for the Game world while tracing.
    static void TraceEvents(const Array<PkCollisionEventRecord*>& events);
    static bool HasPendingEvents(PkCollisionEventCache& cache);
    // Sorts, traces and dispatches the live records; answers true.
    bool DispatchCachedEvents(PkCollisionEventCache& cache);

    void PostSimulation(PkWorld& world) override;

private:
    KitPhysicsWorld& m_owner;
};

// Receives objects whose boxes cross the broad-phase box. Off the main
// thread they are queued and handled after the step in handle-id order.
class YxOutOfWorldHandler final : public PkWorldBorder {
public:
    explicit YxOutOfWorldHandler(KitPhysicsWorld& owner) : m_owner(owner) {}
    void ObjectCrossed(PkWorld& world, PkWorldObject& object) override { OnBorderOverlap(object); }
    void PostSimulation(PkWorld& world) override { ProcessPending(); }

    void OnBorderOverlap(PkWorldObject& object);
    void ProcessPending();
    void BodyExceeded(PkRigidBody& body);
    void PhantomExceeded(PkWorldObject& phantom) {}
    int PendingCount() const { return m_pending.Count(); }

private:
    ~YxOutOfWorldHandler() override;

    KitPhysicsWorld& m_owner;
    Array<PkWorldObject*> m_pending;  // referenced
    std::mutex m_lock;
};

// Also the closest-hit cast the skeletons' ground probes take.
class KitPhysicsWorld final : public PhysicsWorld, public ClosestHitRayQuery {
public:
    // World 0 gets a kit world over broadPhaseBox; others stay empty.
    KitPhysicsWorld(uint32_t worldIndex, const Box3& broadPhaseBox, int32_t physicsThreadCount);
    ~KitPhysicsWorld() override;

    void Step(float step) override;
    void UpdateAfterStep() override { UpdateStreamingCentre(); }
    void TearDownContents() override { Release(); }
    bool IsStepping() const override { return m_stepping; }
    int32_t CriticalLockCount() const override { return m_world ? m_world->LockCount() : 0; }
    void LockCriticalOperations() override;
    void UnlockCriticalOperations() override;
    void AppendSyncHashWords(Array<uint32_t>& words) const override;

    // The Game world's physics while it has a kit world (one per process),
    // else null.
    static KitPhysicsWorld* Game();

    bool CastClosest(const ClosestHitRayInput& input, ClosestHitRayResult& result) const override;
    vec3 OriginOffset() const override;

    PkWorld* GetKitWorld() const { return m_world; }
    uint32_t WorldIndex() const { return m_worldIndex; }
    bool IsReleased() const { return m_released; }
    vec3 Gravity() const { return m_world ? m_world->Gravity() : vec3(); }
    YxOutOfWorldHandler* GetOutOfWorldHandler() const { return m_border; }

    // Not owned; the installer removes it before it goes. Answers the
    // previous one.
    PhysicsTileManager* SetTileManager(PhysicsTileManager* tiles);
    PhysicsTileManager* GetTileManager() const { return m_tiles; }
    // The streaming centre follows nothing yet: without a session or rules
    // there is no reference entity.
    void UpdateStreamingCentre() {}

    vec3 WorldToPhysics(const vec3& world) const;
    vec3 PhysicsToWorld(const vec3& physics) const;
    // Null without a tile manager or a tile there.
    PhysicsTerrainTile* GetTileAt(const vec3& worldPos) const;
    // The cell of a point: rounds to nearest for cells down to -1000.
    static int32_t CellOf(float coordinate, float origin, float size, float cell);
    bool GetGroundHeight(const vec3& worldPos, float* height, bool skipRay = false) const;
    bool GetGroundHeightAndNormal(const vec3& worldPos, vec3* normal, float* height, bool skipRay = false) const;
    int32_t GetMaterialAt(const vec3& worldPos) const;
    // Four fixed walls around the rectangle, kept at the border.
    void AddBoundaryWalls(const vec3& min, const vec3& max);
    // Hits of the segment in world space, nearest first, at most max;
    // query is the ray's filter word. An ignore entity without a physics
    // component ignores nothing. 0 without a kit world or for non-finite
    // points.
    int32_t CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t query,
                    const Entity* ignore = nullptr) const;
    // The entities the collidable overlaps, appended to out in the kit's
    // order, one entry per entity handle; answers out's count.
    int32_t GetPenetratingEntities(const PkCollidable& query, Array<TrackedEntry>& out) const;
    // The same for a sphere (on the shared sphere: main thread only). A
    // non-finite centre or radius, or a negative radius, finds nothing.
    int32_t GetEntitiesInRadius(const vec3& centre, float radius, Array<TrackedEntry>& out, uint32_t query) const;
    // Clips a cast's target to the broad-phase box shrunk by 10: -1 (start
    // outside, unchanged), 0 (target inside, unchanged) or 1 (clipped).
    int32_t ClipToBroadPhase(const vec3& start, vec3& target) const;
    // The material at a hit: a heightfield answers the tile map's; else the
    // leaf's user data, bits 16-23.
    int32_t GetMaterialAtHit(const vec3& physicsPos, const PkCollidable& root, const PkShapeKey* keys) const;
    // The closest static hit of a segment in world space; false without one.
    bool CastStaticRay(const vec3& from, const vec3& to, vec3* hitPos, vec3* hitNormal) const;
    void Release();

private:
    void CreateWorld(const Box3& box, int32_t threadCount);

    PkWorld* m_world = nullptr;
    YxOutOfWorldHandler* m_border = nullptr;
    YxCachingCallbackUtil* m_events = nullptr;
    PhysicsTileManager* m_tiles = nullptr;
    // The Game world's pathing casts, installed while the kit world lives.
    PkPathingRayQuery* m_pathing = nullptr;
    const PathingRayQuery* m_previousPathing = nullptr;
    uint32_t m_worldIndex;
    bool m_stepping = false;
    bool m_released = false;
};

}  // namespace Yx
