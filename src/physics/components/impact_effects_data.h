// ImpactEffectsData: what a hit on a physical object plays (an effect table
// and a sound), with the speed and interval gates of the impact listener.
// A plain record embedded by value in the records that name it.
//
// The effects and the audio sit above physics: they fill the services below
// at start-up. Without them nothing is spawned and no sound starts.
//
// Lock-step: Play decides from the world's simulated time and the squared
// speed only; the last impact time is stored whether or not anything
// resolved or played, so no peer's audio changes a later decision.
#pragma once
#include <cstdint>

#include "core/quat.h"
#include "core/vec3.h"

#include "audio/data/sound_cue.h"
#include "effects/data/effect_table.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class EntityWorld;

// What impact effects need of the subsystems above physics; any may be null.
struct ImpactEffectServices {
    // Resolves table and spawns its effect in world (by index) at position
    // turned by rotation; nothing when either does not resolve.
    void (*spawnEffect)(const EffectTableRef& table, uint32_t world, const vec3& position,
                        const quat& rotation) = nullptr;
    // Starts cue as a 3-D sound at position; answers its handle, 0 for none.
    uint64_t (*playSound3D)(const SoundCue& cue, const vec3& position) = nullptr;
    // Sets an event parameter of the sound when handle names a live one.
    void (*setSoundParameter)(uint64_t handle, const char* name, float value) = nullptr;
};

// Installs services and answers the previous ones.
ImpactEffectServices SetImpactEffectServices(const ImpactEffectServices& services);
const ImpactEffectServices& GetImpactEffectServices();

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

    // An impact at position with normal, by a body moving at the square root
    // of squaredSpeed: plays when the record is set, more than
    // minTimeBetweenImpacts of world time passed since the last one that
    // played and the speed is at least minImpactSpeed. The effect turns the
    // z axis onto the normal; the sound's "speed" parameter gets the speed.
    void Play(const EntityWorld& world, const vec3& position, const vec3& normal, float squaredSpeed);

    float minImpactSpeed = 0.0f;
    float minTimeBetweenImpacts = 0.0f;  // seconds of world time
    float lastImpactTime = 0.0f;         // world time of the last impact that passed both gates

private:
    EffectTableRef effects;
    SoundCue sound;
    bool set = false;
};

}  // namespace Yx
