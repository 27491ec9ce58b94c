// What the buff kinds change on components of the libraries that own them:
// a weapon's damage and attack-rate multipliers (the weapon component) and
// an emplacement's disabled count (the emplacement component). Those
// components install the queries at static initialisation.
//
// Main thread, inside the Game world's tick; the answers are not owned.
#pragma once

#include "game/combat/clamped_modifier.h"

namespace Yx {

class Entity;

// A weapon's two multipliers ({1, 0.25, 2} and {1, 0.25, 1.25}); null
// members when the entity is no weapon.
struct WeaponModifiers {
    ClampedModifier* damage = nullptr;
    ClampedModifier* attackRate = nullptr;
};
using WeaponModifiersQuery = WeaponModifiers (*)(Entity& weapon);
// Installs query (null: none); answers the previous one.
WeaponModifiersQuery SetWeaponModifiersQuery(WeaponModifiersQuery query);
WeaponModifiers GetWeaponModifiers(Entity& weapon);

// The emplacement's hooks: whether entity is one, and a disable request
// (true) or its end (false); requests nest.
// The turret grid shows the ring of markers (setMarkersVisible) and the
// boundary with or without its warning effect (setBoundaryVisible).
struct EmplacementHooks {
    bool (*isEmplacement)(const Entity& entity) = nullptr;
    void (*setDisabled)(Entity& emplacement, bool disabled) = nullptr;
    void (*setMarkersVisible)(Entity& emplacement, bool visible) = nullptr;
    void (*setBoundaryVisible)(Entity& emplacement, bool warning) = nullptr;
};
// Answers the previous hooks.
EmplacementHooks SetEmplacementHooks(const EmplacementHooks& hooks);
bool IsEmplacement(const Entity& entity);
// False (nothing done) when entity is not an emplacement.
bool SetEmplacementDisabled(Entity& entity, bool disabled);
// The same for the markers and the boundary.
bool SetEmplacementMarkersVisible(Entity& entity, bool visible);
bool SetEmplacementBoundaryVisible(Entity& entity, bool warning);

}  // namespace Yx
