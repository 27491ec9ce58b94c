/*
 * Decides whether an impact is worth an effect and a sound, and plays them through function
 * pointers that higher subsystems install. Play reads the installed services at each impact, so
 * replacing them takes effect from the next one. Each record carries its own gates and last impact
 * time, so records do not hold each other back.
 */
#include "physics/components/impact_effects_data.h"

#include <cmath>

#include "core/seam_registry.h"
#include "object/entity/entity_world.h"
#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RECORD_DEFINE(ImpactEffectsData)

namespace {
ImpactEffectServices g_services;
}  // namespace

// Replaces all three pointers at once: to change one, start from a copy of
// GetImpactEffectServices. Passing the returned value back restores the earlier set.
ImpactEffectServices SetImpactEffectServices(const ImpactEffectServices& services) {
    const ImpactEffectServices previous = g_services;
    g_services = services;
    return previous;
}
YX_SEAM("SetImpactEffectServices.spawnEffect", "physics/components", g_services.spawnEffect != nullptr);
YX_SEAM("SetImpactEffectServices.playSound3D", "physics/components", g_services.playSound3D != nullptr);
YX_SEAM("SetImpactEffectServices.setSoundParameter", "physics/components", g_services.setSoundParameter != nullptr);

const ImpactEffectServices& GetImpactEffectServices() { return g_services; }

void ImpactEffectsData::Play(const EntityWorld& world, const vec3& position, const vec3& normal, float squaredSpeed) {
    if (!set)
        return;
    const float now = float(world.ElapsedTime());
    // The interval must be exceeded, while the minimum speed itself passes: a minimum of 3 is
    // compared as 9, so a squared speed of 9 plays. As lastImpactTime starts at 0, an interval of
    // 0.5 also blocks impacts during the world's first half second.
    if (!(now - lastImpactTime > minTimeBetweenImpacts) || squaredSpeed < minImpactSpeed * minImpactSpeed)
        return;
    if (g_services.spawnEffect != nullptr && effects.IsValid())
        g_services.spawnEffect(effects, world.Index(), position, quat::FromToZ(normal));
    if (g_services.playSound3D != nullptr && !sound.IsEmpty()) {
        const uint64_t handle = g_services.playSound3D(sound, position);
        if (handle != 0 && g_services.setSoundParameter != nullptr)
            g_services.setSoundParameter(handle, "speed", std::sqrt(squaredSpeed));
    }
    lastImpactTime = now;
}

// Even an invalid reference marks the record as set; Play then spawns no effect but still applies
// the gates and stores the time.
void ImpactEffectsData::SetEffects(const EffectTableRef& value) {
    effects = value;
    set = true;
}

void ImpactEffectsData::SetSound(const SoundCue& value) {
    sound = value;
    set = true;
}

const AttributeList& ImpactEffectsData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ImpactEffectsData, Object>([](AttributeDeclarer<ImpactEffectsData>& d) {
        // Goes through the setter because a plain member would leave set false, and Play would
        // ignore the loaded record.
        d.Accessor<EffectTableRef>(
             "Effects", [](const ImpactEffectsData& o) { return o.GetEffects(); },
             [](ImpactEffectsData& o, const EffectTableRef& v) { o.SetEffects(v); })
            .SetDescription("The effect to play when this projectile hits various objects.");
        d.Accessor<SoundCue>(
             "Sound", [](const ImpactEffectsData& o) { return o.GetSound(); },
             [](ImpactEffectsData& o, const SoundCue& v) { o.SetSound(v); })
            .SetDescription("The sound to play when this projectile hits an object.");
        d.Member("MinImpactSpeed", &ImpactEffectsData::minImpactSpeed)
            .SetDescription("The minimum speed to generate an impact event.");
        d.Member("MinTimeBetweenImpacts", &ImpactEffectsData::minTimeBetweenImpacts)
            .SetDescription("The time between impact events.");
    });
}

}  // namespace Yx
