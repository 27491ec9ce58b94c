// The owner of an emplacement, for the kill credit of its kills. The
// emplacement component installs the query; until then no entity is an
// emplacement.
//
// Main thread, inside the Game world's tick.
#pragma once

namespace Yx {

class Entity;

// What an emplacement's kill credits: the player entity that owns the
// emplacement entity, or null. The emplacement component installs the
// query; until then no entity is an emplacement. Answers the previous one.
using EmplacementOwnerQuery = Entity* (*)(const Entity& emplacement);
EmplacementOwnerQuery SetEmplacementOwnerQuery(EmplacementOwnerQuery query);
Entity* GetEmplacementOwner(const Entity& entity);

}  // namespace Yx
