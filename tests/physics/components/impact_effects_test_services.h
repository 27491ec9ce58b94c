// Doubles of the effect and audio services of impact effects: they count
// what was spawned and started, and answer live sounds or null handles.
#pragma once
#include <string>
#include <vector>

#include "core/quat.h"
#include "physics/components/impact_effects_data.h"

namespace Yx::test {

struct ImpactLog {
    int effects = 0;
    int sounds = 0;
    std::vector<float> speeds;  // the "speed" parameters set
    vec3 lastPosition;
    quat lastRotation;
    uint32_t lastWorld = ~0u;
    bool liveSounds = true;
};

inline ImpactLog& Impacts() {
    static ImpactLog log;
    return log;
}

// Installs the doubles on a clean log for one scope.
class ImpactServicesScope {
public:
    explicit ImpactServicesScope(bool liveSounds = true) {
        Impacts() = ImpactLog();
        Impacts().liveSounds = liveSounds;
        ImpactEffectServices services;
        services.spawnEffect = [](const EffectTableRef&, uint32_t world, const vec3& position, const quat& rotation) {
            ++Impacts().effects;
            Impacts().lastWorld = world;
            Impacts().lastPosition = position;
            Impacts().lastRotation = rotation;
        };
        services.playSound3D = [](const SoundCue&, const vec3&) -> uint64_t {
            ++Impacts().sounds;
            return Impacts().liveSounds ? 7u : 0u;
        };
        services.setSoundParameter = [](uint64_t handle, const char* name, float value) {
            if (handle == 7u && std::string(name) == "speed")
                Impacts().speeds.push_back(value);
        };
        m_previous = SetImpactEffectServices(services);
    }
    ~ImpactServicesScope() { SetImpactEffectServices(m_previous); }
    ImpactServicesScope(const ImpactServicesScope&) = delete;
    ImpactServicesScope& operator=(const ImpactServicesScope&) = delete;

private:
    ImpactEffectServices m_previous;
};

// A set record: an effect table (row 3) and a cue.
inline ImpactEffectsData MakeImpactEffects(float minSpeed, float minInterval) {
    ImpactEffectsData data;
    data.SetEffects(EffectTableRef((3u << 4) | 1u));
    SoundCue cue;
    cue.name = Name::Intern("Thud");
    data.SetSound(cue);
    data.minImpactSpeed = minSpeed;
    data.minTimeBetweenImpacts = minInterval;
    return data;
}

}  // namespace Yx::test
