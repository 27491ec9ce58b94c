// Services the render-mesh components ask of libraries that sit beside or
// above the renderer, filled at start-up: the ground under a mesh (the
// current physics world's query, which the application picks, since the
// scene graph must not depend on which physics world is current), a
// character's ground contact, and the effect hooks of a mesh's entity.
// Unset hooks give the least behaviour: no ground found, no character, no
// effect to tell, and the skinning takes the simulated joint chains as the
// simulation component last published them.
//
// Threading: set at start-up, read on the main thread.
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class Entity;
class EntityWorld;
struct SimulationChain;

struct RenderMeshHooks {
    // The ground height under position in world's physics; false when there
    // is none (the query is then retried next frame).
    bool (*groundHeight)(const EntityWorld& world, const vec3& position, float& height) = nullptr;
    // When entity's transform is a physics character in ground contact
    // (support state 0 or 1): true with its absolute height.
    bool (*characterGround)(const Entity& entity, float& height) = nullptr;
    // The entity's effect restarts (a scale change) or is capped in
    // intensity (camera fading).
    void (*resetEffect)(Entity& entity) = nullptr;
    void (*setEffectMaxIntensity)(Entity& entity, float intensity) = nullptr;
    // The visual type entity's data names for its landmark meshes (a mesh
    // set of type 5 stands for it); -1: none (the default type is used).
    int32_t (*landmarkVisualType)(const Entity& entity) = nullptr;
    // The simulated joint chains of entity's simulation component for the
    // skinning of this frame: true with them while the component exists and
    // its state byte (set when it is made or reset, cleared by its update)
    // is clear; false otherwise (the skinning then goes without).
    bool (*simulationJoints)(const Entity& entity, const SimulationChain*& chains, uint32_t& count) = nullptr;
};

RenderMeshHooks& GetRenderMeshHooks();

}  // namespace Yx
