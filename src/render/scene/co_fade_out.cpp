/*
 * Sums an entity's tick time and turns it into a fading strength. Tick hands that strength to
 * ApplyFade, which writes it to the mesh, the light and, through one file-wide hook, the effects,
 * or destroys the entity at the end.
 */
#include "render/scene/co_fade_out.h"

#include <algorithm>

#include "core/seam_registry.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/co_light.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

YX_RTTI_DEFINE(CoFadeOut, Component)

namespace {

CoFadeOut::EffectIntensityHook g_effectIntensity = nullptr;

}  // namespace

CoFadeOut::EffectIntensityHook CoFadeOut::SetEffectIntensityHook(EffectIntensityHook hook) {
    const EffectIntensityHook previous = g_effectIntensity;
    g_effectIntensity = hook;
    return previous;
}
YX_SEAM("CoFadeOut::SetEffectIntensityHook", "render/scene", g_effectIntensity != nullptr);

void CoFadeOut::Tick(float dt) {
    elapsed += dt;
    // With the default times, 11 s elapsed gives t = (11 - 10) / 2 = 0.5 and a strength of 0.5; at
    // 12 s t is 1 and the entity is destroyed.
    if (elapsed <= delay)
        return;
    // A duration of 0 or less ends the fade at once.
    const float t = duration > 0.0f ? std::clamp((elapsed - delay) / duration, 0.0f, 1.0f) : 1.0f;
    if (Entity* entity = GetEntity())
        ApplyFade(*entity, this, t >= 1.0f, 1.0f - t);
}

void CoFadeOut::ApplyFade(Entity& entity, CoFadeOut* fade, bool done, float value) {
    if (done) {
        entity.Destroy();
        return;
    }
    if (CoRenderMesh* mesh = CoRenderMesh::Of(&entity))
        mesh->GetMeshInstance().tint.w = value;
    // The light and effect are those of the fader's own entity, which may differ from the one
    // whose mesh is faded.
    Entity* owner = fade != nullptr ? fade->GetEntity() : nullptr;
    // The minimum only ever dims: a light already at 0.3 stays there while value is 0.5.
    if (auto* light = static_cast<CoLight*>(Entity::GetComponent(owner, CoLight::StaticType())))
        light->brightness = std::min(light->brightness, value);
    if (owner != nullptr && g_effectIntensity != nullptr)
        g_effectIntensity(*owner, value);
}

}  // namespace Yx
