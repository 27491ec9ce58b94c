// The services of libraries above the locomotion animation that it calls:
// slots those libraries fill at start-up. Every slot may be empty, which
// gives the least behaviour noted on it.
//
// Threading: filled on the main thread before the first tick; called on the
// main thread inside the Game world's locomotion pass.
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "core/vec3.h"

namespace Yx {

class Entity;
class EntityWorld;
class Name;
struct ExplosionData;

struct LocomotionSeams {
    // The voice of entity plays the dialogue trigger ("DT_Idle1" to
    // "DT_Idle5"); empty: nothing plays.
    void (*playIdleDialogue)(Entity& entity, const Name& trigger) = nullptr;
    // The local player's entity (a sound parameter only); empty: none.
    Entity* (*localPlayerEntity)() = nullptr;
    // Sets off explosion at point on behalf of source, scaled; empty:
    // nothing explodes.
    void (*makeExplosion)(Entity& source, const vec3& point, const ExplosionData& explosion, float scale) = nullptr;
    // Over the active cameras of world: the largest projected size of the
    // world box (screen diagonal x 0.353553 in [0, 1]; -1 without a camera)
    // and whether any camera's frustum meets it. Empty: no camera.
    void (*probeCameras)(const EntityWorld& world, const Box3& box, float& size, bool& visible) = nullptr;
};

// The slots in force, and their replacement (answers the previous ones).
const LocomotionSeams& GetLocomotionSeams();
LocomotionSeams SetLocomotionSeams(const LocomotionSeams& seams);

}  // namespace Yx
