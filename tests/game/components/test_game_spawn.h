// Entities of the runner's Game world made from prototypes, for the
// components' whole-game tests.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once

#include "core/quat.h"
#include "core/vec3.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "sim/world_type.h"

namespace Yx::test {

// An entity of prototype at at in the Game world, in the default domain,
// named name when given (a name must be unique in the world); null when the
// prototype or the world is missing.
inline Entity* SpawnInGame(const char* prototype, const vec3& at, const char* name = nullptr) {
    Entity* entity = Prototype::CreateEntity(at, FindPrototype(Name::Intern(prototype)), Domain::GetDefault(),
                                             Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    if (entity != nullptr && name != nullptr)
        entity->SetName(Name::Intern(name));
    return entity;
}

}  // namespace Yx::test
