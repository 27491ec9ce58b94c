/*
 * Keeps a count of free gib slots for each simulation world and drives a gib from the moment it is
 * complete until it is removed. OnSiblingAdded takes a slot, OnRemoved returns it, and a
 * generation number ties the two together across ResetGibPools. Each tick _RagdollUpdate leaves a
 * flag that _RagdollUpdateCompleted consumes before it places the entity and advances the rest
 * state. That state is what ReclaimStoppedGib searches when the pool is empty.
 */
#include "animation/co_ragdoll_gib.h"

#include "animation/blend_node_pose.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/ragdoll_character_host.h"
#include "core/string.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"

namespace Yx {

YX_RTTI_DEFINE(CoRagdollGib, CoRagdoll)

namespace {

// One world's gib pool; the counts are traced as they stand.
struct GibPool {
    uint32_t free = CoRagdollGib::kPoolSize;
    // The free count at the previous trace, so that a trace line shows the value before and after
    // a change.
    uint32_t lastRecorded = CoRagdollGib::kPoolSize;
    // Starts at 1, so it differs from the 0 of a gib that has not taken a slot.
    uint32_t generation = 1;
};

// The extra last entry serves every world index that is out of range, so a lookup stays inside the
// array.
GibPool g_gibPools[kSimWorldCount + 1];

GibPool& GibPoolOf(const EntityWorld* world) {
    const uint32_t index = world != nullptr ? world->Index() : uint32_t(WORLD_Game);
    return g_gibPools[index < kSimWorldCount ? index : kSimWorldCount];
}

// "label 0x.. 0x.. \n": the label, a blank and the hex words.
void TraceWords(const EntityWorld* world, const char* label, std::initializer_list<uint32_t> words) {
    SyncTraceSink* sink = GetSyncTraceSink();
    if (sink == nullptr || !IsSyncTraced(world))
        return;
    String line;
    line.Append(label);
    line.AppendChar(' ');
    for (uint32_t word : words)
        AppendSyncTraceHex(line, word);
    line.AppendChar('\n');
    sink->Append(line.CStr(), line.Length());
}

// Taking the first slot of a full pool traces 9 and then 10; lastRecorded becomes 9 only after the
// line is written.
void TracePoolAfter(const EntityWorld* world, const char* label, GibPool& pool) {
    TraceWords(world, label, {pool.free, pool.lastRecorded, CoRagdollGib::kGuardBefore, CoRagdollGib::kGuardAfter});
    pool.lastRecorded = pool.free;
}

void TraceStoppedGib(const Entity& entity, const char* label, CoSkeleton* skeleton) {
    if (!IsSyncTraced(entity.GetWorld()))
        return;
    WriteSyncTraceLine(entity.GetWorld(), label, entity.CStr());
    if (skeleton != nullptr)
        skeleton->_TracePose();
}

// The first stopped gib of world in the ragdoll list's order.
CoRagdollGib* FirstStoppedGib(SimWorld& world) {
    // Tries the list of the base type first, then the gibs' own list, then the uncached
    // components. The first and last can hold other components, which the cast below filters out.
    int32_t index = world.FindComponentListIndex(CoRagdoll::StaticType());
    if (index < 0)
        index = world.FindComponentListIndex(CoRagdollGib::StaticType());
    const Array<Component*>& list = index >= 0 ? world.TypeList(uint32_t(index)) : world.UncachedComponents();
    for (Component* component : list) {
        auto* gib = RTTICast<CoRagdollGib>(component);
        if (gib != nullptr && gib->GetEntity() != nullptr && !gib->IsDestroyed() &&
            gib->GetGibState() == CoRagdollCharacter::kStopped)
            return gib;
    }
    return nullptr;
}

}  // namespace

CoRagdollGib::CoRagdollGib() { SetMovesEntity(false); }

// Must map an out-of-range index to the same spare entry as GibPoolOf.
uint32_t CoRagdollGib::FreeGibs(uint32_t worldIndex) {
    return g_gibPools[worldIndex < kSimWorldCount ? worldIndex : kSimWorldCount].free;
}

void CoRagdollGib::ResetGibPools() {
    for (GibPool& pool : g_gibPools) {
        // Saved before the assignment, which would put the generation back to 1. A pool with 7
        // free in generation 1 becomes 10 free in generation 2, and a gib counted in generation 1
        // that is removed later leaves it at 10.
        const uint32_t generation = pool.generation + 1;
        pool = GibPool();
        pool.generation = generation;
    }
}

bool CoRagdollGib::ReclaimStoppedGib() { return ReclaimStoppedGib(SimulationManager::GameWorld()); }

// A free slot is enough for true, and no gib is touched. A null world checks the Game world's
// pool, but cannot reclaim from it.
bool CoRagdollGib::ReclaimStoppedGib(SimWorld* world) {
    if (GibPoolOf(world).free > 0)
        return true;
    if (kPoolSize == 0 || world == nullptr)
        return false;
    CoRagdollGib* gib = FirstStoppedGib(*world);
    if (gib == nullptr)
        return false;
    // Both are fetched before Destroy because the code after it still needs them.
    Entity& entity = *gib->GetEntity();
    CoSkeleton* skeleton = CoSkeleton::Of(&entity);
    TraceStoppedGib(entity, "Before adding pose to stopped ragdoll gib", skeleton);
    if (BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr) {
        auto* pose = new BlendNode_Pose();
        // The node is deleted here only when the stack did not accept it.
        if (!stack->AddNode(pose, kFrozenPoseLayer, 0.0f, 0.1f, -1.0f))
            delete pose;
    }
    TraceStoppedGib(entity, "After adding pose to stopped ragdoll gib", skeleton);
    TraceStoppedGib(entity, "Remove stopped ragdoll gib", skeleton);
    Component::Destroy(gib);
    if (skeleton != nullptr && IsSyncTraced(entity.GetWorld()))
        skeleton->_TracePose();
    return true;
}

// Does two separate jobs: it counts the gib once skeleton, character and ragdoll are all present,
// and it remembers the character's collision layer even when the gib is not complete yet.
void CoRagdollGib::OnSiblingAdded(Component& sibling) {
    CoRagdoll::OnSiblingAdded(sibling);
    Entity* entity = GetEntity();
    auto* character = dynamic_cast<RagdollCharacterHost*>(&sibling);
    const bool skeletonAdded = &sibling == entity->GetCachedComponent(kEntityCache_Skeleton);
    if ((skeletonAdded || character != nullptr) && Host() != nullptr && CoSkeleton::Of(entity) != nullptr &&
        GetRagdoll() != nullptr && !m_counted) {
        m_gibState = IsActive() ? CoRagdollCharacter::kMoving : CoRagdollCharacter::kStopped;
        m_stateTimer = 0.0f;
        GibPool& pool = GibPoolOf(entity->GetWorld());
        // The count is unsigned, so taking from 0 would wrap to a huge number of free slots.
        if (pool.free > 0)
            --pool.free;
        TracePoolAfter(entity->GetWorld(), "Free ragdoll gibs after add", pool);
        m_counted = 1;
        m_poolGeneration = pool.generation;
    }
    if (character != nullptr)
        if (auto* physics = dynamic_cast<CoPhysics*>(&sibling))
            m_savedLayer = uint8_t(physics->GetCollisionFilter() & 0x1Fu);
}

// Puts back only the low five bits. If 0x123 was saved as layer 3 and the filter is now 0x128, the
// result is 0x123; changes made meanwhile to the higher bits survive.
void CoRagdollGib::OnSiblingRemoved(Component& sibling) {
    CoRagdoll::OnSiblingRemoved(sibling);
    if (dynamic_cast<RagdollCharacterHost*>(&sibling) == nullptr)
        return;
    if (auto* physics = dynamic_cast<CoPhysics*>(&sibling))
        physics->SetCollisionFilter((physics->GetCollisionFilter() & ~0x1Fu) | m_savedLayer);
}

void CoRagdollGib::OnRemoved() {
    // Read before the base class call, so that finding the right pool does not depend on what that
    // call does to the entity link.
    const EntityWorld* world = GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr;
    CoRagdoll::OnRemoved();
    GibPool& pool = GibPoolOf(world);
    TraceWords(world, "Free ragdoll gibs prior to pool", {pool.free, uint32_t(kPoolSize)});
    // Only a counted gib holds a slot to give back.
    if (m_counted && m_poolGeneration == pool.generation && pool.free < uint32_t(kPoolSize))
        ++pool.free;
    // Traced even when no slot was given back; the two counts are then equal unless something else
    // changed the pool.
    TracePoolAfter(world, "Free ragdoll gibs after remove", pool);
    m_counted = 0;
}

void CoRagdollGib::UpdateMotors() {
    CoRagdoll::UpdateMotors();
    m_stateTimer = 0.0f;
    // AdvanceRestState does not move a gib out of kPowered, so it cannot settle into a reclaimable
    // state while that lasts.
    m_gibState = MotorsOn() ? CoRagdollCharacter::kPowered : CoRagdollCharacter::kMoving;
}

// Despite its name the flag holds the result of UpdateFromRagdoll, and what it triggers on
// completion is Unstretch.
void CoRagdollGib::_RagdollUpdate() {
    if (GetEntity() != nullptr)
        m_poseTransferPending = UpdateFromRagdoll(TickLength()) ? 1 : 0;
}

// Of the placement's ground data a gib keeps only whether there was a hit, which RestsOnGround
// reports.
void CoRagdollGib::GetRootBodyTransform(Transform& out, const Transform& bind) {
    const GroundPlacement placement = PlaceRootOnGround(bind.position.y);
    m_groundHit = placement.hit ? 1 : 0;
    out = placement.transform;
}

void CoRagdollGib::_RagdollUpdateCompleted() {
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    if (m_poseTransferPending) {
        Unstretch();
        m_poseTransferPending = 0;
    }
    // Advanced before AdvanceRestState below, so the settle time includes this tick.
    m_stateTimer += TickLength();
    if (IsActive())
        if (CoTransform* transform = EntityTransform())
            transform->SetAbsTransform(GetRootTransform());
    RagdollCharacterHost* host = Host();
    if (host != nullptr) {
        // A gib lies while its character is supported or sliding and falls otherwise.
        if (host->RagdollHostSupportedOrSliding())
            host->RagdollHostKnockDown();
        else
            host->RagdollHostFall();
    }
    // State and timer are passed by reference and updated in place. Reaching kStopped makes the
    // gib a candidate for FirstStoppedGib.
    AdvanceRestState(m_gibState, m_stateTimer, CoRagdollCharacter::kSettleTime, IsAtRest(), IsActive(), host);
    if (TracedWorld())
        WriteSyncTraceLine(entity->GetWorld(), "\tCoRagdollGib::_RagdollUpdateCompleted", entity->CStr());
    if (CoSkeleton* skeleton = CoSkeleton::Of(entity))
        skeleton->_TracePose();
}

}  // namespace Yx
