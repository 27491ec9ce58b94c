// Particle systems built in code for the manager and emitter tests.
#pragma once

#include <memory>

#include "object/reflection/attribute_curve.h"
#include "render/particles/data/particle_system_data.h"

namespace Yx::test {

// curve = value everywhere (its range too).
inline void SetConstant(AttributeCurve& curve, float value) {
    FittedCurve fitted;
    fitted.Reset();
    for (int segment = 0; segment < FittedCurve::kSegments; ++segment)
        fitted.SetCoefficient(0, segment, value);
    fitted.SetRange(value, value);
    curve.SetFitted(fitted);
}

// A point system of the duration type with a constant rate and lifetime.
inline std::unique_ptr<ParticleSystemData> MakeSystem(EmitterDuration type, float rate, float lifetime,
                                                      float duration) {
    auto system = std::make_unique<ParticleSystemData>();
    system->durationType = type;
    system->duration = duration;
    SetConstant(system->particleRate, rate);
    SetConstant(system->particleLifetime, lifetime);
    system->spawnCount = rate * duration + 0.5f;
    system->avgLifetime = lifetime;
    system->cached = true;
    return system;
}

}  // namespace Yx::test
