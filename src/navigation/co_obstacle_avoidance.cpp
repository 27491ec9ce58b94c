/*
 * Keeps a list of nearby obstacles for each avoiding component and schedules its steering.
 * SetInputs stores a request; Tick drops idle state when none is pending, otherwise rebuilds the
 * lists when their tick is due and steers. During a navigation pass of a SimWorld, Tick queues the
 * component into a batch of its world's WorldAvoidance record, and the dispatcher runs Process and
 * then PostUpdate; elsewhere Tick calls both directly. The first queued component opens a world's
 * pass, and OnNavigationPassEnd must follow, because it hands over the batch still being filled.
 * CoObstacle markers live in the same record.
 */
#include "navigation/co_obstacle_avoidance.h"

#include <cmath>

#include "animation/co_ragdoll.h"
#include "core/seam_registry.h"
#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "navigation/co_locomotion.h"
#include "navigation/nav_sync_trace.h"
#include "navigation/path_obstruction.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_state.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/type_registry.h"
#include "physics/character/co_physics_character.h"
#include "physics/character/co_physics_rover.h"
#include "physics/components/co_physics.h"
#include "physics/world/collision_layers.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoObstacle, Component)
YX_RTTI_DEFINE(CoObstacleAvoidance, Component)

namespace {

using AvoidanceBatch = TaskBatch<CoObstacleAvoidance>;

// Stack room, in entities, for each of the two temporary arrays in RefreshObstacles.
constexpr uint32_t kQueryRoom = 128;

// While null, BreaksOnContact answers false, so no entity is left out of the obstacles as
// breakable.
BreakableContactHook g_breakableContact = nullptr;
// Looked up by name on first use in IsAgentControlled and kept from then on.
const RTTIType* g_agentType = nullptr;

// One simulation world's avoidance state: its CoObstacle markers in the
// order they joined, and its pass's batches. Batch objects are allocated one
// by one and kept for later passes, so a queued batch never moves and a
// steady pass allocates nothing.
struct WorldAvoidance {
    // The key FindWorld compares by pointer; not owned.
    EntityWorld* world = nullptr;
    // Not owned: a marker enters in CoObstacle::OnAdded and has to leave in OnRemoved, since
    // RefreshObstacles dereferences every entry.
    Array<CoObstacle*> markers{kMEMTAG_Navigation};
    // Owned, and deleted in ReleaseBatches. The count is the largest number of batches a pass has
    // needed so far, not the number in use.
    Array<AvoidanceBatch*> batches{kMEMTAG_Navigation};
    // Batches taken by the current pass; batches[used - 1] is the one being filled. EndPass leaves
    // the value alone, so BatchCount can still report the last pass until the next one begins.
    uint32_t used = 0;
    // True from BeginPass to EndPass. It makes the first queued component begin the pass and keeps
    // EndPass from dispatching the last batch twice.
    bool open = false;
};

// A function-local static is built on first use, so the list exists however early a caller needs
// it during start-up.
Array<WorldAvoidance*>& Worlds() {
    static Array<WorldAvoidance*> worlds(kMEMTAG_Navigation);
    return worlds;
}

WorldAvoidance* FindWorld(const EntityWorld* world) {
    for (WorldAvoidance* record : Worlds())
        if (record->world == world)
            return record;
    return nullptr;
}

// Creates the record on first demand. Records are allocated one by one, so a returned reference
// survives growth of the list and stays good until ReleaseBatches deletes that world's record.
WorldAvoidance& WorldOf(EntityWorld* world) {
    if (WorldAvoidance* record = FindWorld(world))
        return *record;
    auto* record = new WorldAvoidance();
    record->world = world;
    Worlds().PushBack(record);
    return *record;
}

CoPhysics* AvoidancePhysicsOf(const Entity* entity) {
    return static_cast<CoPhysics*>(Entity::GetComponent(entity, CoPhysics::StaticType()));
}

// Null for a null world or one that is not a SimWorld. Such a world offers no partition to query
// and no pass dispatcher, so its components are steered directly in Tick.
SimWorld* SimWorldOf(EntityWorld* world) { return dynamic_cast<SimWorld*>(world); }

// A simulation world's navigation pass is running: Tick queues the
// steering on the pass dispatcher, which runs it on the world's workers or,
// with none, on the main thread when the pass waits; the post-updates run in
// add order either way, so the trace is the same for any worker count.
bool g_navigationPass = false;

// Called on the worker before each component's steering (tests inject
// delays there).
void (*g_processHook)() = nullptr;

// The hook decides, but it is asked only when there is a toucher and the other entity has a cached
// damageable component; in every other case the answer is false and the entity is kept as an
// obstacle candidate.
bool BreaksOnContact(const Entity& other, const CoPhysics* toucher) {
    if (g_breakableContact == nullptr || toucher == nullptr)
        return false;
    if (other.GetCachedComponent(kEntityCache_DamageableBase) == nullptr)
        return false;
    return g_breakableContact(other, *toucher);
}

// The batch's per-component work, run on a worker when the world has them. Process must therefore
// keep to data that stays unchanged while other components are being steered.
void RunBatchItem(CoObstacleAvoidance* avoidance) {
    if (g_processHook != nullptr)
        g_processHook();
    CoObstacleAvoidance::Process(avoidance);
}
void FinishBatchItem(CoObstacleAvoidance* avoidance) { CoObstacleAvoidance::PostUpdate(avoidance); }

}  // namespace

// ---- Seams.

bool IsAgentControlled(const Entity& entity) {
    // A failed lookup is not remembered: while the type is unregistered each call searches again
    // and answers false, and the first call after registration picks it up.
    if (g_agentType == nullptr)
        g_agentType = TypeRegistry::FindByName("CoControllerAgent");
    const Component* controller = entity.GetCachedComponent(kEntityCache_Controller);
    return g_agentType != nullptr && controller != nullptr && controller->GetType().IsDerivedFrom(*g_agentType);
}
YX_SEAM("IsAgentControlled", "navigation", TypeRegistry::FindByName("CoControllerAgent") != nullptr);

// Returns the hook it replaces so that a caller can put it back. Passing null turns the breakable
// test off.
BreakableContactHook SetBreakableContactHook(BreakableContactHook hook) {
    const BreakableContactHook previous = g_breakableContact;
    g_breakableContact = hook;
    return previous;
}

// The pass of the world running its navigation list is begun by its first
// queued component (the simulation's callbacks name no world) and ended here.
void CoObstacleAvoidance::OnNavigationPassBegin() { g_navigationPass = true; }

// Closes every world whose pass was opened by a queued component; worlds with nothing queued are
// skipped. Without this call the last batch of each world would never reach the dispatcher and its
// components would get no steering.
void CoObstacleAvoidance::OnNavigationPassEnd() {
    for (WorldAvoidance* record : Worlds())
        if (record->open)
            EndPass(record->world);
    g_navigationPass = false;
}

// The hook runs for batched components only; the direct Process call in Tick does not go through
// it.
CoObstacleAvoidance::ProcessHook CoObstacleAvoidance::SetProcessHook(ProcessHook hook) {
    const ProcessHook previous = g_processHook;
    g_processHook = hook;
    return previous;
}
YX_SEAM("SetBreakableContactHook", "navigation", g_breakableContact != nullptr);
YX_OPTIONAL_SEAM("CoObstacleAvoidance::SetProcessHook", "navigation", g_processHook != nullptr);

// ---- CoObstacle.

void CoObstacle::OnAdded() {
    Component::OnAdded();
    if (GetEntity() != nullptr && GetEntity()->GetWorld() != nullptr)
        WorldOf(GetEntity()->GetWorld()).markers.PushBack(this);
}

// Searches all records instead of asking the entity for its world, so the marker is taken out even
// if the entity no longer names the world it joined in.
void CoObstacle::OnRemoved() {
    for (WorldAvoidance* record : Worlds())
        record->markers.Remove(this);
    Component::OnRemoved();
}

// ---- CoObstacleAvoidance.

const AttributeList& CoObstacleAvoidance::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoObstacleAvoidance, Component>([](AttributeDeclarer<CoObstacleAvoidance>& d) {
        d.Member("StopForFriends", &CoObstacleAvoidance::stopForFriends)
            .SetDefault(Any::Make(false))
            .SetDescription("If true, stop and wait for friends to move when they are blocking you.");
        // Also shapes the obstacle list: Classify then leaves out entities of relation 2 and
        // returns kSolid, never kSoft, for the rest.
        d.Member("UseStopOnlyAvoidance", &CoObstacleAvoidance::useStopOnlyAvoidance)
            .SetDefault(Any::Make(false))
            .SetDescription("If true, never go around stuff, just stop when we get something in our way");
        // Skips the partition query in RefreshObstacles, which leaves the CoObstacle markers and
        // the path obstructions. A marked entity still needs a CoPhysics to be listed.
        d.Member("OnlyAvoidNonPhysical", &CoObstacleAvoidance::onlyAvoidNonPhysical)
            .SetDefault(Any::Make(false))
            .SetDescription("If true, only avoid non-physical obstacles");
        // RefreshObstacles adds and prunes the entries, Tick ages them, and GetAnnoyance reads the
        // time.
        d.Member("CalculateAnnoyances", &CoObstacleAvoidance::calculateAnnoyances)
            .SetDefault(Any::Make(false))
            .SetDescription("If true, keep a persistant list of obstacle entities.");
    });
}

CoObstacleAvoidance::CoObstacleAvoidance() = default;

CoObstacleAvoidance::~CoObstacleAvoidance() {
    goalEntity.Reset();
    annoyances.Clear();
    goalBlockerCandidates.Clear();
    obstructions.Clear();
    obstacles.Clear();
    ignoreList.Clear();
}

CoObstacleAvoidance* CoObstacleAvoidance::Of(const Entity* entity) {
    return static_cast<CoObstacleAvoidance*>(Entity::GetComponent(entity, CoObstacleAvoidance::StaticType()));
}

void CoObstacleAvoidance::OnAdded() {
    Component::OnAdded();
    const EntityWorld* world = GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr;
    const uint32_t ticks = world != nullptr ? world->ElapsedTicks() : 0;
    // Adds 0 to 15 ticks, so components added together do not all rebuild their lists in the same
    // tick. Added at tick 100, a component is first due somewhere from 100 to 115.
    nextRefreshTick = ticks + (GetRNG().Next() & 15u);
    NavTraceLine line(GetEntity());
    if (line.IsOn())
        line.Text("Adding CoObstacleAvoidance: ").NameField(GetEntity()).Word(nextRefreshTick).Write();
}

void CoObstacleAvoidance::OnRemoved() { Component::OnRemoved(); }

// Chooses whether breakable entities count as obstacles. A rover avoids them; a character does so
// only with a collision radius below 1, so 0.6 gives 1 while 1.0 gives 0 and lets it pass through
// what breaks on contact. With other physics, or none, the flag keeps its value.
void CoObstacleAvoidance::OnEntityCreated() {
    Component::OnEntityCreated();
    if (CoPhysics* physics = AvoidancePhysicsOf(GetEntity())) {
        if (RTTICast<CoPhysicsRover>(physics) != nullptr)
            avoidBreakables = 1;
        else if (RTTICast<CoPhysicsCharacter>(physics) != nullptr)
            avoidBreakables = physics->GetCollisionRadius() < 1.0f ? 1 : 0;
    }
    UpdateLookAheadRadius();
}

// Needs both physics and locomotion; if either is absent the previous radius stays. It runs again
// at each refresh, so a changed top speed takes effect there.
void CoObstacleAvoidance::UpdateLookAheadRadius() {
    const CoPhysics* physics = AvoidancePhysicsOf(GetEntity());
    const CoLocomotion* locomotion = CoLocomotion::Of(GetEntity());
    if (physics == nullptr || locomotion == nullptr)
        return;
    // Three times the top speed plus the owner's own radius, capped at 30 below. A speed of 5 and
    // a radius of 0.5 give 15.5; a speed of 12 gives 36.5, which becomes 30.
    float radius = 3.0f * locomotion->GetMaxSpeed(1.0f) + physics->GetCollisionRadius();
    // Without this test a NaN would fail the comparison below and silently turn into the maximum
    // of 30.
    if (!std::isfinite(radius))
        return;  // corrupt speed or radius: keep the last good value
    lookAheadRadius = radius < 30.0f ? radius : 30.0f;
}

// Stores a request for the next Tick and withdraws the previous result by clearing resultReady.
// Calling it again before that Tick replaces the request; requests do not queue up.
void CoObstacleAvoidance::SetInputs(const vec3& goal, const Entity* entity, const vec3& direction, float speed,
                                    bool follow) {
    desiredDirection = direction;
    desiredSpeed = speed;
    goalPoint = goal;
    followTarget = follow ? 1 : 0;
    goalEntity.Set(entity);
    requestPending = 1;
    resultReady = 0;
}

int32_t CoObstacleAvoidance::RelationTo(const Entity& other) const {
    // The table's row is the owner's team: Entity::GetTeamRelation reads the
    // row of its argument's team.
    return GetEntity() != nullptr ? other.GetTeamRelation(*GetEntity()) : 0;
}

bool CoObstacleAvoidance::IsIgnored(const Entity* entity) const {
    for (const EntityRef& ref : ignoreList)
        if (ref.Peek() == entity)
            return true;
    return false;
}

// Returns 0 for an entity to leave out, otherwise kSolid or kSoft. The early tests drop the owner,
// ignored entities, ragdolls, debris, rovers and whatever has no physics or declares itself no
// obstacle. Relation matters only in stop-only mode.
int32_t CoObstacleAvoidance::Classify(const Entity* other, int32_t relation) const {
    if (other == nullptr || other == GetEntity())
        return 0;
    if (IsIgnored(other) || other->GetComponent<CoRagdoll>() != nullptr)
        return 0;
    const CoPhysics* physics = AvoidancePhysicsOf(other);
    if (physics == nullptr || physics->GetCollisionLayer() == kLAYER_Debris ||
        RTTICast<CoPhysicsRover>(physics) != nullptr || !physics->IsDOAObstacle())
        return 0;
    const CoPhysics* own = AvoidancePhysicsOf(GetEntity());
    // Leaves out what the owner would break by touching it, unless the owner is set to avoid
    // breakables.
    if (!avoidBreakables && BreaksOnContact(*other, own))
        return 0;
    // Comes before the collision test, so in this mode an entity the owner cannot collide with is
    // still solid.
    if (useStopOnlyAvoidance)
        return relation == 2 ? 0 : ObstacleEntry::kSolid;
    // Soft marks an entity the owner's physics would pass through. An owner without physics skips
    // this test and sees a solid obstacle.
    if (own != nullptr && !own->CanCollideWith(*physics))
        return ObstacleEntry::kSoft;
    return ObstacleEntry::kSolid;
}

// Takes only entities that currently count as obstacles. This also prevents duplicates: once
// listed, an entity is classified 0 through IsIgnored, so a second call adds nothing. The present
// obstacles list is not touched; the entity drops out at the next refresh.
void CoObstacleAvoidance::AddIgnoredEntity(const Entity* entity) {
    if (entity == nullptr)
        return;
    if (Classify(entity, RelationTo(*entity)) != 0)
        ignoreList.PushBack(EntityRef(entity));
}

// Index of the entity's entry, or -1. The null check keeps a null argument from matching an entry
// whose reference has itself become null.
int32_t CoObstacleAvoidance::FindAnnoyance(const Entity* entity) {
    for (uint32_t i = 0; i < annoyances.Count(); ++i)
        if (annoyances[i].entity.Get() == entity && entity != nullptr)
            return int32_t(i);
    return -1;
}

// Seconds the entity has been on the annoyance list; 0 for null arguments and for an entity that
// has no entry.
float CoObstacleAvoidance::GetAnnoyance(CoObstacleAvoidance* avoidance, const Entity* entity) {
    if (avoidance == nullptr || entity == nullptr)
        return 0.0f;
    const int32_t index = avoidance->FindAnnoyance(entity);
    return index >= 0 ? avoidance->annoyances[uint32_t(index)].seconds : 0.0f;
}

// Rebuilds the obstacles from the partition and the markers, then the obstructions, then prunes
// the annoyances. The radius is updated first because all three searches use it, and the pruning
// comes last because it compares against the finished obstacle list.
void CoObstacleAvoidance::RefreshObstacles() {
    Entity* owner = GetEntity();
    UpdateLookAheadRadius();
    {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("Updating physical obstacles ").NameField(owner).Text(" radius: ").Float(lookAheadRadius).Write();
    }
    obstacles.ClearKeepStorage();
    Entity* markedRoom[kQueryRoom];
    Array<Entity*> marked(markedRoom, kQueryRoom, kMEMTAG_Navigation);

    CoTransform* transform = owner->GetCoTransform();
    const vec3 position = transform != nullptr ? transform->GetAbsPosition() : vec3();
    const CoPhysics* own = AvoidancePhysicsOf(owner);
    // Radius and vertical bounds are copied into the entry, so a later change in the entity's
    // physics shows up only at the next refresh.
    const auto append = [&](Entity* entity, int32_t obstacleClass, bool allied, const CoPhysics& physics) {
        ObstacleEntry entry;
        entry.entity.Set(entity);
        entry.obstacleClass = obstacleClass;
        entry.alliedAgent = allied ? 1 : 0;
        entry.radius = physics.GetCollisionRadius();
        entry.bottom = physics.GetLocalBounds().min.y;
        entry.top = physics.GetLocalBounds().max.y;
        obstacles.PushBack(static_cast<ObstacleEntry&&>(entry));
    };

    SimWorld* sim = SimWorldOf(owner->GetWorld());
    EntityPartition* partition = sim != nullptr ? sim->GetEntityPartition() : nullptr;
    if (!onlyAvoidNonPhysical && partition != nullptr) {
        Entity* foundRoom[kQueryRoom];
        Array<Entity*> found(foundRoom, kQueryRoom, kMEMTAG_Navigation);
        partition->QueryRect(position, lookAheadRadius, found, PartitionQuery::MakeFilterWord(kQUERY_AllMoving, 0, 0),
                             false);
        for (Entity* entity : found) {
            if (entity == owner)
                continue;
            const int32_t relation = RelationTo(*entity);
            const int32_t obstacleClass = Classify(entity, relation);
            if (obstacleClass == 0) {
                NavTraceLine line(owner);
                if (line.IsOn())
                    line.Text("  Ignoring physical: ").NameField(entity).Write();
            } else {
                const CoPhysics& physics = *AvoidancePhysicsOf(entity);
                // Allied takes both a relation of 1 and an agent controller; a related entity
                // under other control is an ordinary obstacle.
                const bool allied = relation == 1 && IsAgentControlled(*entity);
                NavTraceLine line(owner);
                if (line.IsOn())
                    line.Text("  Processing physical: ")
                        .NameField(entity)
                        .Word(TraceWord(obstacleClass))
                        .Word(TraceWord(relation))
                        .Float(physics.GetCollisionRadius())
                        .Write();
                append(entity, obstacleClass, allied, physics);
            }
            // Entities classified 0 are added here too, but the pruning at the end of this refresh
            // removes them again unless they made it into obstacles. An existing entry is left
            // alone so that its seconds keep counting.
            if (calculateAnnoyances && FindAnnoyance(entity) < 0) {
                Annoyance annoyance;
                annoyance.entity.Set(entity);
                annoyances.PushBack(static_cast<Annoyance&&>(annoyance));
            }
            // Remembers marked entities whether they were added or ignored. The marker loop skips
            // them, which prevents a double entry and also keeps an entity rejected by Classify
            // from coming back through its marker.
            if (entity->GetComponent<CoObstacle>() != nullptr)
                marked.PushBack(entity);
        }
    }

    {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("Updating CoObstacle obstacles: ").NameField(owner).Write();
    }
    if (const WorldAvoidance* record = FindWorld(owner->GetWorld())) {
        // Markers do not go through Classify. They have to pass the breakable test, have physics
        // the owner can collide with and lie within reach; they are then listed as solid and not
        // allied.
        for (CoObstacle* marker : record->markers) {
            Entity* entity = marker->GetEntity();
            if (entity == nullptr || entity == owner)
                continue;
            if (marked.Find(entity) >= 0) {
                NavTraceLine line(owner);
                if (line.IsOn())
                    line.Text("  Already added: ").NameField(entity).Write();
                continue;
            }
            if (!avoidBreakables && BreaksOnContact(*entity, own)) {
                NavTraceLine line(owner);
                if (line.IsOn())
                    line.Text("  Ignoring breakable: ").NameField(entity).Write();
                continue;
            }
            const CoPhysics* physics = AvoidancePhysicsOf(entity);
            if (physics == nullptr || (own != nullptr && !own->CanCollideWith(*physics)))
                continue;
            const vec3 there = entity->GetCoTransform()->GetAbsPosition();
            const float dx = there.x - position.x;
            const float dz = there.z - position.z;
            // Horizontal distance only, compared in squares to save the root. With a look-ahead of
            // 10 and a marker radius of 2 the reach is 12: a marker at dx 6, dz 8 has 100 < 144
            // and is added, while one exactly 12 away is not.
            const float squared = dx * dx + dz * dz;
            const float reach = lookAheadRadius + physics->GetCollisionRadius();
            const bool near = squared < reach * reach;
            NavTraceLine line(owner);
            if (line.IsOn())
                line.Text(near ? "  Adding CoObstacle: " : "  Ignoring CoObstacle: ")
                    .NameField(entity)
                    .Float(squared)
                    .Write();
            if (near)
                append(entity, ObstacleEntry::kSolid, false, *physics);
        }
    }

    obstructions.ClearKeepStorage();
    // Without a manager the list stays empty, as it was just cleared.
    if (const PathObstructionManager* manager = PathObstructionManager::Get()) {
        const float r = lookAheadRadius;
        // The query area is a square around the owner, so its corners reach past the look-ahead
        // circle. At x 5 with a radius of 10 it spans -5 to 15.
        manager->QueryRect(NavRect{position.x - r, position.z - r, position.x + r, position.z + r}, obstructions);
    }
    {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("Added Obstructions: ").NameField(owner).Word(obstructions.Count()).Write();
    }

    if (calculateAnnoyances) {
        // Walks backwards so that RemoveAt shifts only entries already checked. An entry whose
        // entity is gone never counts as listed and is removed as well.
        for (uint32_t i = annoyances.Count(); i-- > 0;) {
            const Entity* entity = annoyances[i].entity.Get();
            bool listed = false;
            for (const ObstacleEntry& entry : obstacles)
                listed = listed || (entity != nullptr && entry.entity.Peek() == entity);
            if (!listed)
                annoyances.RemoveAt(i);
        }
    }
}

// Annoyances age on every tick, even with no request pending. Lists are refreshed only for a
// pending request, so an idle component does no searching and catches up on its first request once
// the tick is due.
void CoObstacleAvoidance::Tick(float dt) {
    if (calculateAnnoyances)
        for (Annoyance& annoyance : annoyances)
            annoyance.seconds += dt;
    Entity* owner = GetEntity();
    if (!requestPending) {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("No DOA to process: ").NameField(owner).Write();
        // Clears what earlier steering built up, so that a later request does not start with an
        // old wait or repulsion.
        waitCount = 0;
        repulsion = vec3();
        repulsionWeight = 0.0f;
        return;
    }
    EntityWorld* world = owner->GetWorld();
    const uint32_t ticks = world != nullptr ? world->ElapsedTicks() : 0;
    if (ticks >= nextRefreshTick) {
        RefreshObstacles();
        // Counts from the refresh that really happened, so after an idle stretch there is one
        // rebuild and not a series of overdue ones.
        nextRefreshTick = ticks + kRefreshPeriod;
    }
    {
        NavTraceLine line(owner);
        if (line.IsOn())
            line.Text("Processing DOA: ")
                .NameField(owner)
                .Vector(desiredDirection)
                .Word(obstacles.Count())
                .Word(obstructions.Count())
                .Word(ignoreList.Count())
                .Write();
    }
    // Batched steering has no result yet when Tick returns; on the direct path Process and
    // PostUpdate have both finished by then.
    if (g_navigationPass && SimWorldOf(world) != nullptr) {
        // The workers read positions: make every transform they read clean
        // here, on the main thread.
        if (CoTransform* transform = owner->GetCoTransform())
            transform->GetAbsTransform();
        for (ObstacleEntry& entry : obstacles)
            if (const Entity* entity = entry.entity.Peek())
                if (CoTransform* transform = entity->GetCoTransform())
                    transform->GetAbsTransform();
        QueueForProcessing(this);
    } else {
        Process(this);
        PostUpdate(this);
    }
}

// ---- The pass.

void CoObstacleAvoidance::BeginPass(EntityWorld* world) {
    // Restarts the count but keeps the batch objects. Reserve may move the array of pointers,
    // never the batches themselves.
    WorldAvoidance& record = WorldOf(world);
    record.used = 0;
    record.batches.Reserve(kBatchBlock);
    record.open = true;
}

// Fills the current batch and dispatches it only when a further component finds it full. So once
// anything is queued, exactly one batch, perhaps a full one, is always waiting for EndPass.
void CoObstacleAvoidance::QueueForProcessing(CoObstacleAvoidance* avoidance) {
    EntityWorld* world = avoidance->GetEntity()->GetWorld();
    WorldAvoidance& record = WorldOf(world);
    if (!record.open)
        BeginPass(world);
    AvoidanceBatch* last = record.used > 0 ? record.batches[record.used - 1] : nullptr;
    if (last != nullptr && last->Count() < uint32_t(kBatchSize)) {
        last->Add(avoidance);
        return;
    }
    if (last != nullptr)
        SimWorldOf(world)->PassDispatcher().AddTask(last);
    // Allocates only when this pass needs more batches than any before it; otherwise a kept one is
    // reused. Reuse relies on that batch being empty again, as nothing here resets it.
    if (record.used == record.batches.Count())
        record.batches.PushBack(new AvoidanceBatch(&RunBatchItem, &FinishBatchItem, kMEMTAG_Navigation));
    AvoidanceBatch* batch = record.batches[record.used++];
    batch->Add(avoidance);
}

// Does nothing for a world with no open pass, so a second call is harmless. The batch handed over
// is the one QueueForProcessing was still filling.
void CoObstacleAvoidance::EndPass(EntityWorld* world) {
    WorldAvoidance* record = FindWorld(world);
    if (record == nullptr || !record->open)
        return;
    if (record->used > 0)
        SimWorldOf(world)->PassDispatcher().AddTask(record->batches[record->used - 1]);
    record->open = false;
}

uint32_t CoObstacleAvoidance::BatchCount(EntityWorld* world) {
    const WorldAvoidance* record = FindWorld(world);
    return record != nullptr ? record->used : 0;
}

// Deletes the world's batches and its whole record, marker list included, though not the marker
// components. The dispatcher must be done with the batches first, because it was given pointers to
// them. The swap removal can reorder the list, which is harmless as the loop ends there.
void CoObstacleAvoidance::ReleaseBatches(EntityWorld* world) {
    Array<WorldAvoidance*>& worlds = Worlds();
    for (uint32_t i = 0; i < worlds.Count(); ++i) {
        WorldAvoidance* record = worlds[i];
        if (record->world != world)
            continue;
        for (AvoidanceBatch* batch : record->batches)
            delete batch;
        delete record;
        worlds.RemoveAtSwap(i);
        return;
    }
}

// Feeds the state in a fixed order; runs being compared must use the same one. The obstacle and
// obstruction lists are not part of the hash.
void CoObstacleAvoidance::HashSyncState(SyncStateHash& hash) const {
    // One bit per flag, which relies on each being 0 or 1: onlyAvoidNonPhysical together with
    // useStopOnlyAvoidance gives 1 | 4 = 5.
    hash.Word(uint32_t(onlyAvoidNonPhysical) | uint32_t(stopForFriends) << 1 | uint32_t(useStopOnlyAvoidance) << 2 |
              uint32_t(calculateAnnoyances) << 3);
    hash.Float(lookAheadRadius);
    hash.Float(desiredSpeed);
    hash.Float(repulsionWeight);
    hash.Int(goalEntity.Handle());
    // The count goes in before the handles, so lists of different length stay distinct and one
    // list's values cannot be taken for the next one's.
    hash.Word(ignoreList.Count());
    for (const EntityRef& entity : ignoreList)
        hash.Int(entity.Handle());
    hash.Word(annoyances.Count());
    for (const Annoyance& annoyance : annoyances) {
        hash.Int(annoyance.entity.Handle());
        hash.Float(annoyance.seconds);
    }
}

}  // namespace Yx
