// The slots of the weapon and emplacement queries the buff kinds use.
#include "game/combat/buffed_component_seams.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {

// Both slots are constant-initialised, so a component that installs its functions during static
// initialisation cannot have them overwritten by this file's own start-up.
WeaponModifiersQuery g_weaponModifiers = nullptr;
EmplacementHooks g_emplacementHooks;

}  // namespace

WeaponModifiersQuery SetWeaponModifiersQuery(WeaponModifiersQuery query) {
    WeaponModifiersQuery previous = g_weaponModifiers;
    g_weaponModifiers = query;
    return previous;
}

// With no query installed both members are null, so callers have to test each pointer before use.
WeaponModifiers GetWeaponModifiers(Entity& weapon) {
    return g_weaponModifiers != nullptr ? g_weaponModifiers(weapon) : WeaponModifiers();
}

EmplacementHooks SetEmplacementHooks(const EmplacementHooks& hooks) {
    // The hooks are replaced as a set: a member left null in the new set clears that hook. The
    // returned copy lets a caller put the old set back.
    EmplacementHooks previous = g_emplacementHooks;
    g_emplacementHooks = hooks;
    return previous;
}
YX_SEAM("SetWeaponModifiersQuery", "game/combat", g_weaponModifiers != nullptr);
// Each hook has its own entry, because a set may be installed with some members null.
YX_SEAM("SetEmplacementHooks.isEmplacement", "game/combat", g_emplacementHooks.isEmplacement != nullptr);
YX_SEAM("SetEmplacementHooks.setDisabled", "game/combat", g_emplacementHooks.setDisabled != nullptr);
YX_SEAM("SetEmplacementHooks.setMarkersVisible", "game/combat", g_emplacementHooks.setMarkersVisible != nullptr);
YX_SEAM("SetEmplacementHooks.setBoundaryVisible", "game/combat", g_emplacementHooks.setBoundaryVisible != nullptr);

bool IsEmplacement(const Entity& entity) {
    return g_emplacementHooks.isEmplacement != nullptr && g_emplacementHooks.isEmplacement(entity);
}

bool SetEmplacementDisabled(Entity& entity, bool disabled) {
    // Without an isEmplacement hook no entity counts as an emplacement, so this and the two
    // setters below return false. True means that the hook was called.
    if (!IsEmplacement(entity) || g_emplacementHooks.setDisabled == nullptr)
        return false;
    g_emplacementHooks.setDisabled(entity, disabled);
    return true;
}

bool SetEmplacementMarkersVisible(Entity& entity, bool visible) {
    if (!IsEmplacement(entity) || g_emplacementHooks.setMarkersVisible == nullptr)
        return false;
    g_emplacementHooks.setMarkersVisible(entity, visible);
    return true;
}

bool SetEmplacementBoundaryVisible(Entity& entity, bool warning) {
    if (!IsEmplacement(entity) || g_emplacementHooks.setBoundaryVisible == nullptr)
        return false;
    g_emplacementHooks.setBoundaryVisible(entity, warning);
    return true;
}

}  // namespace Yx
