#include "effects/co_effect.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoEffect, Component)

CoEffect::CoEffect(float scale, const RsRef<Effect>& effect, EffectBehaviors behaviour)
    : m_scale(scale), m_effect(effect), m_behaviour(behaviour) {}

}  // namespace Yx
