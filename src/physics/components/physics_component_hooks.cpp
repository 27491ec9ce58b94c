#include "physics/components/physics_component_hooks.h"

#include "object/entity/entity.h"
#include "physics/components/co_physics.h"
#include "physics/world/physics_system.h"
#include "physics/world/team_collision_filter.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

void ApplyPendingChanges(Component& component) {
    if (CoPhysics* physics = RTTICast<CoPhysics>(&component))
        physics->ApplyPendingChanges();
}

// Just before the step's end raises the outside-step flag: the ragdoll
// releases that waited for the step. CoPhysics keeps no contact records.
void ReleaseStepContacts(SimWorld& world) {
    for (const char* list : {"CoPhysicsFixedRigidBody", "CoPhysicsRigidBody", "CoPhysics"})
        CoPhysics::ReleasePendingRagdolls(world.TypeList(list));
}

// Reads only what the last pull and UpdateBounds left in the component.
bool Describe(Entity& entity, PartitionEntityInfo& info) {
    CoPhysics* physics = GetEntityPhysics(&entity);
    if (physics == nullptr)
        return false;
    const Box3& bounds = physics->GetLocalBounds();
    info.position = physics->GetAbsPosition();
    info.heightOffset = (bounds.min.y + bounds.max.y) * 0.5f;
    info.horizontalRadius = physics->GetHorizontalRadius();
    info.boundingRadius = physics->GetBoundingRadius();
    return true;
}

// The team filter is not symmetric: the query's word goes first, as a ray's
// does against a body.
bool Collides(Entity& entity, uint32_t queryWord) {
    const CoPhysics* physics = GetEntityPhysics(&entity);
    const TeamCollisionFilter* filter = PhysicsSystem::GetCollisionFilter();
    if (physics == nullptr || filter == nullptr)
        return true;
    return filter->IsCollisionEnabled(queryWord, physics->GetCollisionFilter());
}

PhysicsHooks WithComponentMembers(bool installed) {
    PhysicsHooks hooks = GetPhysicsHooks();
    hooks.applyPendingChanges = installed ? &ApplyPendingChanges : nullptr;
    hooks.releaseStepContacts = installed ? &ReleaseStepContacts : nullptr;
    return hooks;
}

}  // namespace

EntityPartitionHooks PhysicsPartitionHooks() {
    EntityPartitionHooks hooks;
    hooks.describe = &Describe;
    hooks.collides = &Collides;
    return hooks;
}

PhysicsHooks InstallPhysicsComponentHooks() {
    EntityPartition::SetHooks(PhysicsPartitionHooks());
    return SetPhysicsHooks(WithComponentMembers(true));
}

void RemovePhysicsComponentHooks() {
    EntityPartition::SetHooks(EntityPartitionHooks{});
    SetPhysicsHooks(WithComponentMembers(false));
}

}  // namespace Yx
