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
#include "platform/physkit/pk_world_caster.h"
#include "sim/physics_world.h"

namespace Yx {

class Component;
class Entity;
class KitPhysicsWorld;
class PkCollidable;
class PkShape;
class PkWorldSystemView;
class PkRayHitCollector;
class PkCdPointCollector;
struct PkRayInput;
struct PkRayOutput;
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

// One hit of a ray or linear cast, in world space. The entity is counted:
// a query only writes the records of its hits, and off the main thread it
// writes only records whose handle is empty (the caller releases the rest
// on the main thread), giving them a new reference to an entity that
// outlives the task.
struct RayHit {
    // Ray hits: the fraction along the ray; linear casts: the contact
    // distance. Callers testing one record set it above 1 first.
    float fraction = 1.0f;
    vec3 position;
    vec3 direction;  // rays: end - start; linear casts: the normal again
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
    // The entity from the object's user data (a component); no motion.
    void FillFromObject(const PkWorldObject& object);
    // Appends an entry without an entity; answers its index.
    static int32_t PushBackEmpty(Array<TrackedEntry>& entries) { return entries.PushBack(TrackedEntry()); }
    // Releases entry index, moves the last entry into its place (order not
    // kept) and trims the storage.
    static void RemoveAt(Array<TrackedEntry>& entries, uint32_t index) {
        entries.RemoveAtSwap(index);
        entries.ShrinkToFit();
    }
};

// A contact of a watched body, in the physics frame.
struct PhysicsContact {
    TrackedEntry other;
    EntityRef own;
    vec3 position;
    float distance = 0.0f;
    vec3 normal;
    float value = 0.0f;
    PkRigidBody* body = nullptr;
    PkRigidBody* otherBody = nullptr;
    int32_t otherMaterial = 0;
    int32_t ownMaterial = 0;

    // The other party from other, the point's position, distance and
    // normal unchanged, the contact value 0; the rest is the caller's.
    void FillFromContactPoint(const PkCollidable& other, const PkRootContactPoint& point);
};

// A character's push on a body: the contact part names the pushed body
// (entity and filter word only), the own entity, the impulse point (world
// space) as position, distance 0, the push normal and the relative velocity
// as the contact value.
struct CharacterPushRecord : PhysicsContact {
    // Neither pushed in the step before nor recorded earlier in this one.
    bool isNew = false;
    float inverseMass = 0.0f;
    float impulseMagnitude = 0.0f;
    vec3 impulse;       // after the character listener's changes
    vec3 impulsePoint;  // world space
};

// The leaf a key path leads to. Each key descends into its child; a ray's
// path names a tree's key twice (ray set: the second names the child). An
// extended mesh, or a tree over one, reached with a triangle key is the
// leaf; so is a container whose key has no shape object (a triangle). With
// descend, a container at the path's end goes on into its first child.
const PkShape* GetLeafShape(const PkShape* shape, const PkShapeKey* keys, int depth, bool ray, bool descend);

// Material answered where no tile lies under a point.
inline constexpr int32_t kPhysicsDefaultMaterial = 2;

// Dispatches the step's cached collision events after the step, always in
// EventLess order, never waiting: every record is complete when the kit's
// step returns.
class YxCachingCallbackUtil final : public PkWorldPostSimulationListener, public PkWorldPostCollideListener {
public:
    explicit YxCachingCallbackUtil(KitPhysicsWorld& owner) : m_owner(owner) {}
    // A strict total order of records (kind, uids, value, position, distance,
    // normal, then B's and A's key paths), bit patterns for floats.
    static bool EventLess(const PkCollisionEventRecord& a, const PkCollisionEventRecord& b);
    static void SortCachedEvents(Array<PkCollisionEventRecord*>& events);
    // Four trace lines per event for the Game world while tracing: the
    // uids, leaf type names and kind (bit 31: both bodies of quality 3);
    // the owners and constraint counts; the bodies' places; the point.
    static void TraceEvents(const Array<PkCollisionEventRecord*>& events);
    static bool HasPendingEvents(PkCollisionEventCache& cache);
    // Sorts, traces and dispatches the live records; answers true.
    bool DispatchCachedEvents(PkCollisionEventCache& cache);

    void PostSimulation(PkWorld& world) override;
    // Traces the world between collision detection and the solver.
    void PostCollide(PkWorld& world) override;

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
    // The phantom's entity: destroyed when it may not hibernate; a
    // character's transform is refreshed.
    void PhantomExceeded(PkWorldObject& phantom);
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
    // World 0 gets a kit world over broadPhaseBox; others stay empty. The
    // kit steps on one thread whatever physicsThreadCount asks.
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
    // The desync report's objects, in the hash's order: the count reads the
    // world afresh, the descriptions read what the last count or hash read
    // (the comparison asks a section's count before its descriptions).
    uint32_t SyncObjectCount(int section) const override;
    String DescribeSyncObject(int section, uint32_t index) const override;

    // The Game world's physics while it has a kit world (one per process),
    // else null.
    static KitPhysicsWorld* Game();

    bool CastClosest(const ClosestHitRayInput& input, ClosestHitRayResult& result) const override;
    vec3 OriginOffset() const override;

    PkWorld* GetKitWorld() const { return m_world; }
    void BeginChangeBatch() override;
    void EndChangeBatch() override;
    uint32_t WorldIndex() const { return m_worldIndex; }
    bool IsReleased() const { return m_released; }
    vec3 Gravity() const { return m_world ? m_world->Gravity() : vec3(); }
    YxOutOfWorldHandler* GetOutOfWorldHandler() const { return m_border; }

    // Not owned; the installer removes it before it goes. Answers the
    // previous one.
    PhysicsTileManager* SetTileManager(PhysicsTileManager* tiles);
    PhysicsTileManager* GetTileManager() const { return m_tiles; }
    // Moves the tile manager's streaming centre to the reference player's
    // position: the first player entity in a multiplayer game, else the
    // local player's. Nothing without a tile manager, a session or rules.
    void UpdateStreamingCentre();
    // The step is traced for the Game world while a session with a gateway
    // exists and the sync trace is on.
    bool IsTraced() const;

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
    // Ray i from starts[i] to ends[i], all in one group cast with scratch
    // from the thread's kit stack. keepIndex: out is resized to count (new
    // records empty, old ones kept), ray i's hit goes to record i, and the
    // answer is the last hit ray's index + 1. Otherwise out holds exactly
    // the hits from index 0 (left alone when nothing hits) and the answer is
    // their count. A ray with a non-finite point hits nothing.
    int32_t CastRays(const vec3* starts, const vec3* ends, int32_t count, Array<RayHit>& out, uint32_t query,
                     bool keepIndex, const Entity* ignore = nullptr) const;
    // The same from one origin, through a broad-phase box cache of the box
    // around the origin and the targets when there are several.
    int32_t CastRaysFromPoint(const vec3& origin, const vec3* targets, int32_t count, Array<RayHit>& out,
                              uint32_t query, bool keepIndex, const Entity* ignore = nullptr) const;
    // A ray in the physics frame through the world's filter into collector.
    void CastRayWithCollector(const PkRayInput& ray, PkRayHitCollector& collector) const;
    // The entities the collidable overlaps, appended to out in the kit's
    // order, one entry per entity handle; answers out's count.
    int32_t GetPenetratingEntities(const PkCollidable& query, Array<TrackedEntry>& out) const;
    // The same for a sphere (on the shared sphere: main thread only). A
    // non-finite centre or radius, or a negative radius, finds nothing.
    int32_t GetEntitiesInRadius(const vec3& centre, float radius, Array<TrackedEntry>& out, uint32_t query) const;
    // Clips a cast's target to the broad-phase box shrunk by 10: -1 (start
    // outside, unchanged), 0 (target inside, unchanged) or 1 (clipped).
    int32_t ClipToBroadPhase(const vec3& start, vec3& target) const;
    // Sweeps the collidable (physics frame) to target (physics frame, in
    // input): negative without a kit world or when the start lies outside
    // the shrunk broad-phase box; else 0 after the cast.
    int32_t LinearCast(const PkLinearCastInput& input, const PkCollidable& cast, PkCdPointCollector& hits,
                       PkCdPointCollector* startPoints) const;
    // Every hit of the sweep to target (world space), in the kit's order,
    // into out (resized to the count); with includeStart the objects
    // touching it at the start too. Answers the count.
    int32_t LinearCastAll(const vec3& target, const PkCollidable& cast, Array<RayHit>& out, bool includeStart) const;
    bool LinearCastClosest(const PkCollidable& cast, const vec3& target, RayHit& out) const;
    // The same for a sphere at centre (world space) with filter word query.
    int32_t LinearCastSphere(const vec3& centre, float radius, const vec3& target, Array<RayHit>& out, uint32_t query,
                             bool includeStart) const;
    bool LinearCastSphereClosest(const vec3& centre, float radius, const vec3& target, RayHit& out,
                                 uint32_t query) const;
    // Every contact of shape placed at position and rotation (world space)
    // under the filter word, one record each (negative distances for
    // penetration; the third vector the normal, from the body towards the
    // shape), appended to out nearest first, ties by the bodies' ids;
    // answers out's count. Main thread.
    int32_t GetShapeContacts(const vec3& position, const quat& rotation, const PkShape& shape, uint32_t filter,
                             Array<RayHit>& out) const;
    // The bodies touching the sphere of radius (world units) swept from
    // centre to end under the filter word, one hit per entity with its
    // handle, nearest first (ties by the bodies' ids), appended to hits;
    // true when the query ran (false without a kit world or for a
    // non-finite point or radius, or a radius not above 0). The flag is
    // taken for the callers' sake and changes nothing. Main thread.
    bool GetClosestPointsToSphere(const vec3& centre, float radius, const vec3& end, Array<RayHit>& hits,
                                  uint32_t filter, bool flag) const;
    // The material at a hit: a heightfield answers the tile map's of the
    // hit entity's world (2 without an entity); else GetShapeMaterial.
    int32_t GetMaterialAtHit(const vec3& physicsPos, const PkCollidable& root, const PkShapeKey* keys, bool ray) const;
    // The component's override; else an extended mesh's sub-part material
    // or the leaf's user data, bits 16-23; else the component's default.
    static int32_t GetShapeMaterial(int depth, bool ray, const PkCollidable& root, const PkShapeKey* keys);
    // hit's material unless the component overrides it; the component's
    // default when hit has none.
    static int32_t GetComponentMaterial(const RayHit& hit, const Component* physics);
    // A ray result (physics frame) as a record from start to end (world).
    void FillHitFromRayOutput(const vec3& end, const vec3& start, RayHit& hit, const PkRayOutput& out) const;
    // A cast's contact point as a record; the other side is the one that is
    // not own.
    void FillHitFromCdPoint(const PkRootContactPoint& point, RayHit& hit, const PkCollidable* own) const;
    // The closest static hit of a segment in world space; false without one.
    bool CastStaticRay(const vec3& from, const vec3& to, vec3* hitPos, vec3* hitNormal) const;
    void Release();

private:
    void CreateWorld(const Box3& box);
    int32_t CastRayBatch(const vec3* starts, const vec3& origin, const vec3* ends, int32_t count, Array<RayHit>& out,
                         uint32_t query, bool keepIndex, const Entity* ignore, bool boxCache) const;

    // The view the sync hash and the desync report read, refilled from the
    // world; null when there is no world or memory fails.
    const PkWorldSystemView* RefreshSyncView() const;

    PkWorld* m_world = nullptr;
    // Refilled by each sync hash (twice a tick) so the hash asks the heap for
    // nothing once warm; only the simulation thread hashes.
    mutable PkWorldSystemView* m_syncView = nullptr;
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
