#include "physics/components/physics_component_hooks.h"

#include "object/entity/entity.h"
#include "physics/components/co_physics.h"
#include "physics/world/physics_component_hooks.h"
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

// What the world's queries and its out-of-world handler read of a
// component. The material hooks run on workers too: they only read.
int32_t MaterialOverride(const Component& component) {
    const CoPhysics* physics = RTTICast<CoPhysics>(&component);
    return physics != nullptr ? static_cast<int32_t>(physics->GetPhysicalMaterial()) : 0;
}

int32_t DefaultMaterial(const Component& component) {
    const CoPhysics* physics = RTTICast<CoPhysics>(&component);
    return physics != nullptr ? static_cast<int32_t>(physics->GetDefaultMaterial()) : 0;
}

// An entity without a kit body keeps the partition's own test of its point
// and radii.
bool IntersectsSphere(Entity& entity, const vec3& centre, float radius) {
    const CoPhysics* physics = GetEntityPhysics(&entity);
    return physics == nullptr || physics->GetBody() == nullptr || physics->IntersectsSphere(centre, radius);
}

bool LocalBounds(const Component& component, Box3* bounds) {
    const CoPhysics* physics = RTTICast<CoPhysics>(&component);
    if (physics == nullptr || !physics->HasBody())
        return false;
    *bounds = physics->GetLocalBounds();
    return true;
}

void SetVelocity(Component& component, const vec3& velocity) {
    if (CoPhysics* physics = RTTICast<CoPhysics>(&component))
        physics->SetVelocity(velocity);
}

PhysicsComponentHooks ComponentHooks() {
    PhysicsComponentHooks hooks;
    hooks.materialOverride = &MaterialOverride;
    hooks.defaultMaterial = &DefaultMaterial;
    hooks.localBounds = &LocalBounds;
    hooks.setVelocity = &SetVelocity;
    return hooks;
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
    hooks.intersectsSphere = &IntersectsSphere;
    return hooks;
}

PhysicsHooks InstallPhysicsComponentHooks() {
    EntityPartition::SetHooks(PhysicsPartitionHooks());
    SetPhysicsComponentHooks(ComponentHooks());
    return SetPhysicsHooks(WithComponentMembers(true));
}

void RemovePhysicsComponentHooks() {
    EntityPartition::SetHooks(EntityPartitionHooks{});
    SetPhysicsComponentHooks(PhysicsComponentHooks{});
    SetPhysicsHooks(WithComponentMembers(false));
}

}  // namespace Yx
