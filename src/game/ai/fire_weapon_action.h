// FireWeaponAction: fires the unit's current weapon at a target entity (or
// a point) a number of times, one shot per think, each optionally through a
// firing animation played as a child: the action's own, else one drawn
// from the current stance's ranged attack clips.
//
// Lock-step: without an animation of its own, each shot draws twice from
// SimRandom() through the stance (once to see that the list yields a clip,
// once for the clip); the count is part of the shared state.
// Ownership: the target is an entity handle. Threading: main thread, inside
// the controller's tick.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "core/vec3.h"
#include "object/entity/action.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

class FireWeaponAction : public Action {
    YX_RTTI_DECLARE(FireWeaponAction)
public:
    FireWeaponAction() = default;
    explicit FireWeaponAction(Entity* target) { m_target.Set(target); }

    // Shoots at point instead of the target.
    void SetAimPoint(const vec3& point) {
        m_aimPoint = point;
        m_aimAtPoint = true;
    }
    // After a shot without animation, wait the weapon's firing animation.
    void SetWaitAfterFiring(bool wait) { m_waitAfterFiring = wait; }
    void SetShots(int32_t shots) { m_shotsRemaining = shots; }
    int32_t ShotsRemaining() const { return m_shotsRemaining; }
    void SetFireAnimation(const RsRef<AnimResource>& clip) { m_fireAnimation = clip; }

    Status OnThink(float dt) override;
    void OnDeactivate() override;

private:
    EntityRef m_target;
    vec3 m_aimPoint;
    bool m_aimAtPoint = false;
    bool m_waitAfterFiring = false;
    int32_t m_shotsRemaining = 1;
    RsRef<AnimResource> m_fireAnimation;
};

}  // namespace Yx
