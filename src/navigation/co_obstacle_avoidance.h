// CoObstacleAvoidance: the dynamic obstacle avoidance of a unit that moves
// under its navigation (the trace calls it "DOA"). Each tick the running
// movement action hands it a direction, a speed and a goal (SetInputs); the
// world's navigation pass then decides whether the unit is blocked, whether
// it waits for an allied unit, whether its goal is occupied and which
// sideways repulsion steers it around the obstacles it gathered, and the
// action reads the results back in its apply step.
//
// The obstacle list is rebuilt on the main thread every 16 ticks (staggered
// per unit by the world's generator at OnAdded) from the entity partition,
// the world's CoObstacle markers and the active path obstructions. The
// steering (Process) runs in batches of nine components on the world's pass
// dispatcher; the post-update runs on the main thread when the pass collects
// each batch, in add order, so results and trace lines do not depend on the
// worker count or timing.
//
// Decisions: each simulation world keeps its own batch array and queues to
// its own pass dispatcher (a process-wide array would hand a LocalGame
// world's components to the Game world's waiter); batches live in blocks of
// 96 that never move while queued. Process never releases a counted entity
// reference (those are released on the main thread only): a dead obstacle
// entity is skipped there and released by PostUpdate. A zero desired speed
// gives an infinite time to goal.
//
// CoObstacle: a marker; an entity carrying it is considered by every
// avoiding unit near it even when the physical query does not find it.
//
// Threading: main thread except Process and CheckStopForFriends, which run
// on pass workers, read only what the pass does not change and write only
// their own component.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/matrix44.h"
#include "core/vec3.h"
#include "navigation/path_obstruction.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoPhysics;
class EntityWorld;

// One gathered obstacle.
struct ObstacleEntry {
    static constexpr int32_t kSolid = 2;
    static constexpr int32_t kSoft = 1;

    EntityRef entity;
    // kSolid, kSoft.
    int32_t obstacleClass = kSolid;
    uint8_t alliedAgent = 0;
    float radius = 0.0f;
    float bottom = 0.0f;
    float top = 0.0f;
    // 0..5 (see ObstacleKind), 6 none.
    int32_t kind = 6;
    vec3 direction;
    float influence = -1.0f;
};

// The kinds of ObstacleEntry::kind: solid ones, then soft ones.
enum ObstacleKind : int32_t {
    kObstacle_SolidOverlap = 0,
    kObstacle_SolidCollision = 1,
    kObstacle_SolidNearMiss = 2,
    kObstacle_SoftOverlap = 3,
    kObstacle_SoftCollision = 4,
    kObstacle_SoftNearMiss = 5,
    kObstacle_None = 6,
};

class CoObstacle : public Component {
    YX_RTTI_DECLARE(CoObstacle)
public:
    // Joins and leaves its world's marker list (kept in joining order).
    void OnAdded() override;
    void OnRemoved() override;
};

// Whether an entity's controller is an agent (the player library's
// controller type): the seam's default looks the registered type
// "CoControllerAgent" up once and tests the entity's cached controller with
// IsDerivedFrom; false while no such type is registered.
bool IsAgentControlled(const Entity& entity);
// Whether touching breakable with toucher breaks it (the damageable's
// breakable-contact condition). Null (the default): nothing is breakable.
using BreakableContactHook = bool (*)(const Entity& breakable, const CoPhysics& toucher);
BreakableContactHook SetBreakableContactHook(BreakableContactHook hook);

class CoObstacleAvoidance : public Component {
    YX_RTTI_DECLARE(CoObstacleAvoidance)
public:
    struct Annoyance {
        EntityRef entity;
        float seconds = 0.0f;
    };

    static constexpr int32_t kBatchSize = 9;
    static constexpr int32_t kBatchBlock = 96;
    static constexpr uint32_t kRefreshPeriod = 16;
    static constexpr uint32_t kWaitLimit = 90;

    CoObstacleAvoidance();
    ~CoObstacleAvoidance() override;

    static const AttributeList& GetAttributeList();
    // The entity's component, or null.
    static CoObstacleAvoidance* Of(const Entity* entity);

    // ---- Component.
    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    void OnEntityCreated() override;
    // What carries over between ticks: the switches, the ignore list, the
    // annoyances and the goal; the obstacle lists are remade every tick.
    void HashSyncState(SyncStateHash& hash) const override;

    // ---- Inputs and lists.
    void SetInputs(const vec3& goal, const Entity* goalEntity, const vec3& direction, float speed, bool followTarget);
    // Ignores entity from now on, unless Classify ignores it already.
    void AddIgnoredEntity(const Entity* entity);
    // An entity the owner came to hold (a weapon its inventory made): so far
    // nothing is recorded; a null entity is ignored.
    virtual void OfferEntity(const Entity* entity) {}
    // Seconds entity has stayed in avoidance's obstacle list; 0 when none
    // (avoidance may be null).
    static float GetAnnoyance(CoObstacleAvoidance* avoidance, const Entity* entity);
    float GetAnnoyance(const Entity* entity) { return GetAnnoyance(this, entity); }
    // 0 ignore, 1 soft, 2 solid. relation: the owner team's relation toward
    // other's.
    int32_t Classify(const Entity* other, int32_t relation) const;
    // The owner team's relation toward other's (0 none, 1 allied, 2 opposed).
    int32_t RelationTo(const Entity& other) const;
    void RefreshObstacles();
    // min(3 x the locomotion's full speed + the physics radius, 30) from
    // finite values; kept otherwise.
    void UpdateLookAheadRadius();

    // ---- The steering.
    static void Process(CoObstacleAvoidance* avoidance);
    static void CheckStopForFriends(CoObstacleAvoidance* avoidance);
    static void PostUpdate(CoObstacleAvoidance* avoidance);
    // First time at which discs d apart with relative velocity v come within
    // R (horizontal); negative: none ahead.
    static float TimeToCollision(float R, const vec3& v, const vec3& d);

    // ---- The pass, for the world whose navigation pass runs.
    static void BeginPass(EntityWorld* world);
    static void QueueForProcessing(CoObstacleAvoidance* avoidance);
    static void EndPass(EntityWorld* world);
    // The simulation's callbacks around the obstacle-avoidance list
    // (NavigationHooks::avoidanceBegin, avoidanceEnd).
    // Inside the pass, Tick queues the steering on the pass dispatcher;
    // outside it (and in worlds that are not simulation worlds) it runs the
    // steering and the post-update at once.
    static void OnNavigationPassBegin();
    static void OnNavigationPassEnd();
    // Installs a function called on the worker before each component's
    // steering (tests inject delays); answers the previous one.
    using ProcessHook = void (*)();
    static ProcessHook SetProcessHook(ProcessHook hook);
    // Batches the world's current pass holds (tests and benches).
    static uint32_t BatchCount(EntityWorld* world);
    // Frees every world's batch arrays (shut-down).
    static void ReleaseBatches(EntityWorld* world);

    // ---- Attributes.
    float lookAheadRadius = 0.0f;
    bool onlyAvoidNonPhysical = false;
    uint8_t avoidBreakables = 0;
    bool stopForFriends = false;
    bool useStopOnlyAvoidance = false;
    // Cleared by the AI's charge state: the result is neutral.
    uint8_t enabled = 1;
    uint32_t nextRefreshTick = 0;
    Array<EntityRef> ignoreList;
    Array<ObstacleEntry> obstacles;
    Array<PathObstructionHandle> obstructions;
    Array<int32_t> goalBlockerCandidates;
    Array<ObstacleEntry*> influences;
    Array<Annoyance> annoyances;
    bool calculateAnnoyances = false;

    // ---- Inputs.
    uint8_t requestPending = 0;
    vec3 desiredDirection;
    float desiredSpeed = 0.0f;
    vec3 goalPoint{-1.0f, -1.0f, -1.0f};
    Matrix44 goalTransform = Matrix44::Identity();
    uint8_t followTarget = 0;
    EntityRef goalEntity;

    // ---- Results.
    uint8_t resultReady = 0;
    uint8_t goalReachable = 0;
    uint8_t blocked = 0;
    uint8_t wait = 0;
    uint8_t keepFacing = 0;
    uint32_t waitCount = 0;
    vec3 repulsion;
    float repulsionWeight = 0.0f;

private:
    // Index of entity in the annoyance list, -1 none (dead handles released).
    int32_t FindAnnoyance(const Entity* entity);
    bool IsIgnored(const Entity* entity) const;
    // Process's dead obstacle handles, released by PostUpdate.
    uint8_t m_deadObstacles = 0;
};

}  // namespace Yx
