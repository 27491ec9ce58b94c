#include "physics/components/impact_effects_data.h"

#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RECORD_DEFINE(ImpactEffectsData)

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
