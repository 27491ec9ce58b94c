#include "effects/co_effect.h"

#include "effects/effect_instance.h"
#include "effects/effect_manager.h"
#include "effects/event.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/co_fade_out.h"
#include "render/scene/render_mesh_hooks.h"

namespace Yx {

YX_RTTI_DEFINE(CoEffect, Component)

namespace {

void SetFadedEffectIntensity(Entity& entity, float value) {
    if (auto* effect = static_cast<CoEffect*>(Entity::GetComponent(&entity, CoEffect::StaticType())))
        effect->SetIntensity(value);
}

CoEffect* EffectOf(Entity& entity) {
    return static_cast<CoEffect*>(Entity::GetComponent(&entity, CoEffect::StaticType()));
}

// The faders of the scene graph reach the effects through this slot.
[[maybe_unused]] const CoFadeOut::EffectIntensityHook g_previousFadeHook =
    CoFadeOut::SetEffectIntensityHook(&SetFadedEffectIntensity);

// A render mesh restarts its entity's effect when its scale changes and
// caps it while the camera fades the mesh.
[[maybe_unused]] const bool g_renderMeshHooksInstalled = [] {
    RenderMeshHooks& hooks = GetRenderMeshHooks();
    hooks.resetEffect = [](Entity& entity) {
        if (CoEffect* effect = EffectOf(entity))
            effect->ResetEffect();
    };
    hooks.setEffectMaxIntensity = [](Entity& entity, float intensity) {
        if (CoEffect* effect = EffectOf(entity))
            effect->SetMaxIntensity(intensity);
    };
    return true;
}();

}  // namespace

CoEffect::CoEffect(float scale, const RsRef<Effect>& effect, EffectBehaviors behaviour)
    : m_scale(scale), m_effect(effect), m_behaviour(behaviour) {}

bool CoEffect::StartEffect() {
    if (m_instance.Get() != nullptr)
        return true;
    Entity* entity = GetEntity();
    EffectManager* manager = EffectManager::Get();
    const EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    if (world == nullptr || manager == nullptr || !m_effect.IsValid())
        return false;
    CoTransform* transform = entity->GetCoTransform();
    const vec3 position = transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
    const quat orientation = transform != nullptr ? transform->GetAbsOrientation() : quat::Identity();
    m_instance = manager->CreateEffect(m_effect, position, m_scale, orientation, int32_t(world->Index()), entity,
                                       kAllEventKinds, 1.0f, true);
    return m_instance.Get() != nullptr;
}

void CoEffect::StopEffectNow() {
    EffectManager* manager = EffectManager::Get();
    if (m_instance.Get() != nullptr && manager != nullptr)
        manager->DestroyEffect(m_instance, EffectEnd::kImmediately);
    m_instance = EffectHandle();
}

void CoEffect::EndEffect() {
    EffectManager* manager = EffectManager::Get();
    if (m_instance.Get() != nullptr && manager != nullptr)
        manager->DestroyEffect(m_instance, EffectEnd::kWindDown);
    m_instance = EffectHandle();
}

bool CoEffect::ResetEffect() {
    StopEffectNow();
    return StartEffect();
}

void CoEffect::SetMaxIntensity(float maximum) {
    m_maxIntensity = maximum;
    if (EffectInstance* instance = m_instance.Get())
        instance->SetIntensity(m_intensity < maximum ? m_intensity : maximum);
}

}  // namespace Yx
