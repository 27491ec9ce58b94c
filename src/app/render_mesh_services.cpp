// The render meshes' services that need the physics libraries, which the
// scene graph must not depend on: the ground under a mesh in its world's
// physics, a physics character's ground contact, and the simulated joint
// chains (hair, secondary motion) the skinning draws. The effect hooks are
// the effects library's own.
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "physics/character/co_physics_character.h"
#include "physics/simulation/co_simulation.h"
#include "physics/world/kit_physics_world.h"
#include "render/scene/render_mesh_hooks.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

bool GroundHeightIn(const EntityWorld& world, const vec3& position, float& height) {
    const auto* sim = dynamic_cast<const SimWorld*>(&world);
    const auto* physics = sim != nullptr ? dynamic_cast<const KitPhysicsWorld*>(sim->GetPhysicsWorld()) : nullptr;
    return physics != nullptr && physics->GetGroundHeight(position, &height);
}

// Supported (0) or sliding (1): the character stands on something.
bool CharacterGroundOf(const Entity& entity, float& height) {
    auto* character = dynamic_cast<CoPhysicsCharacter*>(entity.GetCoTransform());
    if (character == nullptr || character->GetSupportState() > CoPhysicsCharacter::kSliding)
        return false;
    height = character->GetAbsPosition().y;
    return true;
}

bool SimulationJointsOf(const Entity& entity, const SimulationChain*& chains, uint32_t& count) {
    const auto* simulation = static_cast<const CoSimulation*>(Entity::GetComponent(&entity, CoSimulation::StaticType()));
    if (simulation == nullptr || simulation->NeedsSetUp() || simulation->ChainCount() == 0)
        return false;
    chains = simulation->ChainViews();
    count = simulation->ChainCount();
    return true;
}

[[maybe_unused]] const bool g_renderMeshServicesInstalled = [] {
    RenderMeshHooks& hooks = GetRenderMeshHooks();
    hooks.groundHeight = &GroundHeightIn;
    hooks.characterGround = &CharacterGroundOf;
    hooks.simulationJoints = &SimulationJointsOf;
    return true;
}();

}  // namespace

}  // namespace Yx
