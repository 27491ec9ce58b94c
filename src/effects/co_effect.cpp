/*
 * Keeps one effect instance in step with its entity. An instance is created when a transform joins
 * the entity, or by StartEffect, ResetEffect, an UnhideMessage or a looping Tick; Tick then moves
 * it when the transform's chain version changes. m_instance is the shared state: while it
 * resolves, the effect is running, and once it does not, an enabled component's Tick takes the
 * effect as complete and applies m_behaviour. Colour and intensity are kept in the component, so
 * that a new instance gets them again. Render code reaches the component through hooks installed
 * during static initialisation.
 */
#include "effects/co_effect.h"

#include <algorithm>

#include "effects/effect_ground.h"
#include "effects/effect_instance.h"
#include "effects/effect_manager.h"
#include "effects/event.h"
#include "effects/spline.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "render/device/visual_type_value.h"
#include "render/scene/co_fade_out.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/render_mesh_hooks.h"

namespace Yx {

YX_RTTI_DEFINE(CoEffect, Component)

namespace {

CoEffect* EffectOf(Entity& entity) {
    return static_cast<CoEffect*>(Entity::GetComponent(&entity, CoEffect::StaticType()));
}

void SetFadedEffectIntensity(Entity& entity, float value) {
    if (CoEffect* effect = EffectOf(entity))
        effect->SetIntensity(value);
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

const Spline* SplineOf(const Entity& entity) {
    for (uint32_t i = 0; i < entity.ComponentCount(); ++i)
        if (const Spline* spline = Spline::Of(*entity.ComponentAt(i)))
            return spline;
    return nullptr;
}

}  // namespace

void RegisterEffectBehaviorNames() {
    YX_REGISTER_ENUM(kEB_DestroyOnComplete);
    YX_REGISTER_ENUM(kEB_RemoveOnComplete);
    YX_REGISTER_ENUM(kEB_LoopOnComplete);
    YX_REGISTER_ENUM(kEB_DoNothingOnComplete);
}

const AttributeList& CoEffect::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoEffect, Component>([](AttributeDeclarer<CoEffect>& d) {
        RegisterEffectBehaviorNames();  // Behavior is read by name
        d.Member("Effect", &CoEffect::m_effect).SetDescription("The effect to play.");
        // Repeats m_behaviour's initialiser; change the two together.
        d.Member("Behavior", &CoEffect::m_behaviour).SetDefault(Any::Make(kEB_RemoveOnComplete));
        d.Member("Enabled", &CoEffect::m_enabled)
            .SetDefault(Any::Make(true))
            .SetDescription("Whether or not to begin enabled.");
        d.Accessor<VisualType>(
             "VisualType", [](const CoEffect& c) { return VisualType(c.m_visualType); },
             [](CoEffect& c, const VisualType& type) { c.m_visualType = int32_t(type); })
            .SetDefault(Any::Make(kVT_ParticleSystem));
        d.Member("EffectDieOutOnDeath", &CoEffect::m_dieOutOnDeath).SetDefault(Any::Make(true));
        d.Member("SetAtTerrainHeight", &CoEffect::m_setAtTerrainHeight)
            .SetDescription(
                "The position of the effect is set at the terrain height instead of the entity's y position");
    });
}

CoEffect::CoEffect(float scale, const RsRef<Effect>& effect, EffectBehaviors behaviour)
    : m_effect(effect), m_behaviour(behaviour), m_scale(scale) {}

void CoEffect::PinToGround(vec3& position) const {
    const Entity* entity = GetEntity();
    const EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    const EffectGroundQueries& ground = GetEffectGroundQueries();
    float height = position.y;
    // height starts as position.y and is copied back only when the query answers true, so without
    // a world, a hook or ground the position stays as it was.
    if (world != nullptr && ground.groundHeight != nullptr && ground.groundHeight(int32_t(world->Index()), position, height))
        position.y = height;
}

void CoEffect::CreateInstance() {
    Entity* entity = GetEntity();
    EffectManager* manager = EffectManager::Get();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    const EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    // A failed precondition leaves m_instance as it is; a looping component simply tries again on
    // its next Tick.
    if (!m_effect.IsValid() || transform == nullptr || world == nullptr || manager == nullptr)
        return;
    float scale = m_scale;
    m_maxIntensity = 1.0f;
    // A render mesh overrides m_scale without changing it, and its camera alpha becomes the cap;
    // without a mesh the cap goes back to 1, so an earlier SetMaxIntensity does not outlast a new
    // instance.
    if (const CoRenderMesh* mesh = CoRenderMesh::Of(entity)) {
        scale = mesh->GetScale();
        m_maxIntensity = mesh->CameraAlpha();
    }
    // Taken with the transform used below, so the first Tick does not move the instance again
    // unless the transform has changed since.
    m_chainVersion = transform->GetChainVersion();
    const Transform& at = transform->GetAbsTransform();
    vec3 position = at.position;
    // Pinned from the start too: a stationary entity never moves it later.
    if (m_setAtTerrainHeight)
        PinToGround(position);
    m_instance = manager->CreateEffect(m_effect, position, scale, at.rotation, int32_t(world->Index()), entity,
                                       kAllEventKinds, 1.0f, true);
    if (EffectInstance* instance = m_instance.Get()) {
        instance->AttachToEntity(entity->Handle(), vec3(0.0f, 0.0f, 0.0f));
        // Read only at creation: SetVisualType on a running instance shows from the next creation
        // on.
        if (m_visualType == kVT_Landmark)
            instance->SetDistanceRange(kLandmarkNear, kLandmarkFar);
        else
            instance->SetDistanceRange(-1.0f, -1.0f);
        instance->SetColor(m_colour);
        // With intensity 0.8 and cap 0.5 the instance gets 0.5; when the cap later rises to 1,
        // SetMaxIntensity restores 0.8, since the cap never overwrites m_intensity.
        instance->SetIntensity(std::min(m_intensity, m_maxIntensity));
    }
}

void CoEffect::PassSpline() {
    Entity* entity = GetEntity();
    EffectInstance* instance = m_instance.Get();
    if (entity == nullptr || instance == nullptr)
        return;
    if (const Spline* spline = SplineOf(*entity))
        instance->SetSpline(spline);
}

bool CoEffect::CreateWithSpline() {
    Entity* entity = GetEntity();
    if (!m_effect.IsValid() || entity == nullptr || entity->GetCoTransform() == nullptr)
        return false;
    CreateInstance();
    PassSpline();
    // Asks the handle instead of assuming success: CreateInstance also gives up without a world or
    // a manager.
    return m_instance.Get() != nullptr;
}

// A live instance is started again as it is, so a new m_effect, scale or visual type is not picked
// up; ResetEffect does that.
bool CoEffect::StartEffect() {
    if (EffectInstance* instance = m_instance.Get()) {
        instance->Start();
        return true;
    }
    return CreateWithSpline();
}

void CoEffect::StopEffectNow() {
    EffectManager* manager = EffectManager::Get();
    if (m_instance.Get() != nullptr && manager != nullptr)
        manager->DestroyEffect(m_instance, EffectEnd::kImmediately);
    // Cleared even without a manager. An enabled component left like this counts as complete on
    // its next Tick, so with kEB_RemoveOnComplete it removes itself unless a new instance is
    // created first.
    m_instance = EffectHandle();
}

void CoEffect::EndEffect() {
    EffectManager* manager = EffectManager::Get();
    if (m_instance.Get() != nullptr && manager != nullptr)
        manager->DestroyEffect(m_instance, EffectEnd::kWindDown);
    // The instance may still be winding down, but from here on SetColour, SetIntensity and Tick no
    // longer reach it.
    m_instance = EffectHandle();
}

void CoEffect::EndOnDeath() {
    if (m_dieOutOnDeath)
        EndEffect();
    else
        StopEffectNow();
}

bool CoEffect::ResetEffect() {
    // The old instance goes first: CreateInstance overwrites m_instance, and the old handle would
    // be lost with the effect still running.
    StopEffectNow();
    return CreateWithSpline();
}

void CoEffect::SetIntensity(float intensity) {
    m_intensity = intensity;
    if (EffectInstance* instance = m_instance.Get())
        instance->SetIntensity(std::min(m_intensity, m_maxIntensity));
}

void CoEffect::SetMaxIntensity(float maximum) {
    m_maxIntensity = maximum;
    if (EffectInstance* instance = m_instance.Get())
        instance->SetIntensity(std::min(m_intensity, m_maxIntensity));
}

void CoEffect::SetColour(const vec4& colour) {
    m_colour = colour;
    if (EffectInstance* instance = m_instance.Get())
        instance->SetColor(m_colour);
}

void CoEffect::OnRemoved() {
    EndOnDeath();
    Component::OnRemoved();
}

void CoEffect::Tick(float) {
    if (!m_enabled)
        return;
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    if (EffectInstance* instance = m_instance.Get()) {
        CoTransform* transform = entity->GetCoTransform();
        // With an unchanged version nothing is passed on, and the ground height is not read again
        // either: a pinned effect follows the ground only when the transform changes.
        if (transform == nullptr || transform->GetChainVersion() == m_chainVersion)
            return;
        m_chainVersion = transform->GetChainVersion();
        const Transform& at = transform->GetAbsTransform();
        vec3 position = at.position;
        if (m_setAtTerrainHeight)
            PinToGround(position);
        instance->SetTransform(at.rotation, position);
        return;
    }
    // No live instance: the effect finished, was stopped or was never created, and these cases are
    // handled alike.
    switch (m_behaviour) {
        case kEB_DestroyOnComplete:
            entity->Destroy();
            break;
        case kEB_RemoveOnComplete:
            Component::Destroy(this);
            break;
        case kEB_LoopOnComplete:
            // Creation reads the effect, mesh scale and transform afresh, so changes made since
            // the last round take hold.
            CreateInstance();
            break;
        case kEB_DoNothingOnComplete:
            break;
    }
}

void CoEffect::HandleMessage(Message& message) {
    if (message.IsA(HideMessage::StaticType())) {
        StopEffectNow();
        // Without this the next Tick would take the stopped effect for a completed one and, with
        // kEB_DestroyOnComplete, destroy the hidden entity.
        m_enabled = false;
    } else if (message.IsA(UnhideMessage::StaticType())) {
        m_enabled = true;
        ResetEffect();
    }
    Component::HandleMessage(message);
}

void CoEffect::OnSiblingAdded(Component& sibling) {
    Component::OnSiblingAdded(sibling);
    if (!m_enabled)
        return;
    if (sibling.IsA(CoTransform::StaticType())) {
        if (m_effect.IsValid() && m_instance.Get() == nullptr)
            CreateInstance();
    } else if (const Spline* spline = Spline::Of(sibling)) {
        if (EffectInstance* instance = m_instance.Get())
            instance->SetSpline(spline);
    }
}

void CoEffect::OnSiblingRemoved(Component& sibling) {
    Component::OnSiblingRemoved(sibling);
    // Unlike OnSiblingAdded, removal is handled while disabled too: losing the transform ends the
    // effect just as the component's own removal does.
    if (sibling.IsA(CoTransform::StaticType())) {
        EndOnDeath();
    } else if (Spline::Of(sibling) != nullptr) {
        if (EffectInstance* instance = m_instance.Get())
            instance->SetSpline(nullptr);
    }
}

}  // namespace Yx
