// Fills the animation events' services: the local player's entity comes
// from the current rules, a damageable's life from its dead flag.
#include "effects/events/anim_events.h"
#include "game/combat/co_damageable.h"
#include "game/rules/game_rules.h"

namespace Yx {

namespace {

bool AnimEventHasLivingDamageable(const Entity& entity) {
    const CoDamageableBase* damageable = CoDamageableBase::Of(&entity);
    return damageable != nullptr && !damageable->dead;
}

[[maybe_unused]] const bool g_animEventServicesInstalled = [] {
    SetAnimEventServices(AnimEventServices{&GetLocalPlayerEntity, &AnimEventHasLivingDamageable});
    return true;
}();

}  // namespace

}  // namespace Yx
