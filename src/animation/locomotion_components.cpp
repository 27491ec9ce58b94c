#include "animation/locomotion_components.h"

#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoLocomotionAnimation, Component)
YX_RTTI_DEFINE(CoLocomotionCharacter, Component)

void CoLocomotionAnimation::SwitchStance(const StanceRef& stance, float) {
    if (!m_locked)
        m_stance = stance;
}

void CoLocomotionAnimation::OnEntityCreated() {
    Component::OnEntityCreated();
    if (m_deferring) {
        m_deferring = false;
        if (m_requested.IsValid())
            SwitchStance(m_requested, 0.0f);
    }
}

void CoLocomotionAnimation::ApplyRequestedStance(float blend) {
    if (m_requested.IsValid())
        SwitchStance(m_requested, blend);
    else
        ReturnToBaseStance(blend);
}

void CoLocomotionAnimation::ReturnToBaseStance(float blend) {
    if (m_baseStance.IsValid())
        SwitchStance(m_baseStance, blend);
}

CoLocomotionCharacter* CoLocomotionCharacter::Of(const Entity* entity) {
    return static_cast<CoLocomotionCharacter*>(Entity::GetComponent(entity, StaticType()));
}

void CoLocomotionCharacter::SetStanceSet(const CoreStanceSet& set, float) { m_stanceSet = set; }

void CoLocomotionCharacter::SetStance(const StanceRef& stance, float) { m_stance = stance; }

void CoLocomotionCharacter::ResetStance(float blend) { SetStance(m_stanceSet.groundStance, blend); }

}  // namespace Yx
