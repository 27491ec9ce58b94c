/*
 * Starts from a default body and overwrites position and velocity only when GetEntityPhysics
 * yields a component, so a single-player call does not look at localPlayer.
 */
#include "app/listener_body.h"

#include "object/entity/entity.h"
#include "physics/components/co_physics.h"

namespace Yx {

SceneGraph::ListenerBody ListenerBodyOf(bool multiplayer, const Entity* localPlayer) {
    SceneGraph::ListenerBody body;
    CoPhysics* physics = multiplayer ? GetEntityPhysics(localPlayer) : nullptr;
    if (physics == nullptr)
        return body;
    body.position = physics->GetAbsPosition();
    body.velocity = physics->GetVelocity();
    return body;
}

}  // namespace Yx
