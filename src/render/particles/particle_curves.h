// Small helpers the particle passes share: a fitted curve at t with its
// spread multiplier, the clamp of a normalised time, and the plain part of
// either record kind.
#pragma once

#include "object/reflection/attribute_curve.h"
#include "render/particles/particle_records.h"

namespace Yx {

inline float ParticleCurveAt(const AttributeCurve& curve, float t, float k) {
    const float t2 = t * t;
    return AttributeCurve::EvaluateFitted(curve.Fitted(), t, t2, t2 * t, t2 * t2, k);
}

// clamp(t, 0, 1) with NaN at 0.
inline float ClampUnit(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

inline ParticleRecord& RecordBase(ParticleRecord& record) { return record; }
inline ParticleRecord& RecordBase(RibbonParticleRecord& record) { return record.base; }

// The age the kernel writes into the four records after the live ones.
inline constexpr float kParticleSentinelAge = 1.1f;

}  // namespace Yx
