// ImpactEffectsData: what a hit on a physical object plays (an effect table
// and a sound), with the speed and interval gates of the impact listener.
// A plain record embedded by value in the records that name it.
#pragma once

#include "audio/data/sound_cue.h"
#include "effects/data/effect_table.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

struct ImpactEffectsData : Object {
    YX_RECORD_DECLARE(ImpactEffectsData)
public:
    static const AttributeList& GetAttributeList();

    const EffectTableRef& GetEffects() const { return effects; }
    const SoundCue& GetSound() const { return sound; }
    // Assigning either marks the record as set.
    void SetEffects(const EffectTableRef& value);
    void SetSound(const SoundCue& value);
    bool IsSet() const { return set; }

    float minImpactSpeed = 0.0f;
    float minTimeBetweenImpacts = 0.0f;  // seconds of world time
    float lastImpactTime = 0.0f;         // world time of the last impact that passed both gates

private:
    EffectTableRef effects;
    SoundCue sound;
    bool set = false;
};

}  // namespace Yx
