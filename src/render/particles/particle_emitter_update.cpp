// The worker's pass over one emitter: rate integration, the per-metre
// limit, the step of the live particles, spawning, the warm-up, bounds and
// the cost mean.
#include <cmath>

#include "core/math_util.h"
#include "render/particles/particle_clock.h"
#include "render/particles/particle_collision.h"
#include "render/particles/particle_curves.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_kernel.h"

namespace Yx {

namespace {

// Starting the minimum high and the maximum low lets the first real extent replace both:
// Min(100000, -3) gives -3.
constexpr float kBoundsReset = 100000.0f;
// A spline's rate factor grows with its length and stops at 1: length 50 gives 0.25, length 200 or
// more gives 200 * 0.005 = 1.
constexpr float kSplineRateScale = 0.005f;
constexpr float kSplineRateCap = 200.0f;
constexpr float kPerMeterEpsilon = 0.001f;
constexpr uint32_t kUnlimitedPerMeter = 100000;

}  // namespace

// Turns the rate curve into whole particles and keeps the fraction in m_spawnCarry for the next
// call. At rate 10 and dt 0.25, x is 2.5: two particles now and 0.5 carried, so the next call
// reaches 3.0 and gives three.
uint32_t ParticleEmitter::IntegrateRate(const ParticleSystemData& system, float dt) {
    if (m_state != kEMITTER_STATE_Emitting)
        return 0;
    if (system.durationType == kDURATION_Limited && m_elapsed >= m_effectiveDuration)
        return 0;
    float m = 1.0f;
    if (m_emitterType == kEMITTER_Spline) {
        if (m_spline != nullptr)
            m = Min(m_splineLength, kSplineRateCap) * kSplineRateScale;
        else if (!HasFlag(kEMITTERFLAG_GoalSpline))
            return 0;
    } else if (m_emitterType == kEMITTER_Ragdoll) {
        m = m_ragdollRate;
    }
    float t = 0.0f;
    // A burst skips the time factor and reads the curve at t = 0, so the curve value is itself a
    // count.
    if (system.durationType != kDURATION_Burst) {
        m *= Min(m_duration - m_elapsed, Max(dt, 0.0f));
        t = m_elapsed / m_effectiveDuration;
        // NaN (a zero duration) counts as the start.
        t = ClampUnit(t);
    }
    const float x = ParticleCurveAt(system.particleRate, t, m_rateRandom) * m + m_spawnCarry;
    const float n = std::floor(x);
    // A NaN or infinite x must not enter the carry, or it would spoil the later sums as well.
    m_spawnCarry = std::isfinite(x) ? x - n : 0.0f;
    // Leaving the Emitting state makes the next call answer 0, so a burst fires once. Clearing the
    // warm-up also ends the loop in WarmUp after its current pass.
    if (system.durationType == kDURATION_Burst) {
        m_warmupLeft = 0.0f;
        m_state = kEMITTER_STATE_Finishing;
    }
    // Signed, because a full emitter gives -1 here. Capacity 100 with 60 live leaves 39; particles
    // cut off by this limit are not owed later, as the carry holds just the fraction.
    const int32_t room = int32_t(m_capacity) - int32_t(m_liveCount) - 1;
    const uint32_t free = room > 0 ? uint32_t(room) : 0u;
    return Min(ParticleCountFromFloat(n), free);
}

// A negative maximum leaves just the fixed ceiling. Otherwise the distance moved since the last
// stored state sets the limit: 3 units at 4 per unit allow about 12. Zero is a real limit and,
// like an emitter at rest, still lets one through.
uint32_t ParticleEmitter::LimitPerMeter(const ParticleSystemData& system, uint32_t count) const {
    if (system.maxEmitPerMeter < 0.0f)
        return Min(count, kUnlimitedPerMeter);
    const float q = (m_previousPosition - m_position).LengthSquared() + kPerMeterEpsilon;
    // The bit estimate of the square root, improved twice.
    const float s = SqrtEstimateQuotient(q);
    const float limit = Max(s * system.maxEmitPerMeter, 1.0f);
    return Min(count, ParticleCountFromFloat(limit));
}

void ParticleEmitter::Spawn(const ParticleSystemData& system, uint32_t count, float dt,
                            ParticleRandomStream& random) {
    const float span = system.durationType == kDURATION_Burst ? 0.0f : Min(dt, m_duration - m_elapsed);
    SpawnParticles(system, LimitPerMeter(system, count), span, random);
}

// Goal seeking comes before the kernel because it may raise an age to the full lifetime, and the
// kernel's life test then removes that particle in the same step.
void ParticleEmitter::StepParticles(const ParticleSystemData& system, float dt, const NoiseTables& noise) {
    if (HasFlag(kEMITTERFLAG_GoalSeek))
        SeekGoal(system);
    ApplyCurlNoise(system, noise, dt);
    if (m_liveCount == 0)
        return;
    if (HasFlag(kEMITTERFLAG_Ribbon))
        SimulateRibbonParticles(*this, system, m_ribbons, dt);
    else
        SimulateParticles(*this, system, m_particles, dt);
}

// Runs the emitter ahead in slices of kWarmupStep, the last one shorter: 2.5 slices of time take
// three passes. Spawning precedes the step, so new particles move within their own slice.
uint32_t ParticleEmitter::WarmUp(const ParticleSystemData& system, ParticleRandomStream& random,
                                 const NoiseTables& noise) {
    uint32_t steps = 0;
    while (m_warmupLeft > 0.0f) {
        const float h = Min(m_warmupLeft, kWarmupStep);
        const uint32_t n = IntegrateRate(system, h);
        // Read again after IntegrateRate, which may have set it to zero for a burst.
        m_warmupLeft = Max(m_warmupLeft - kWarmupStep, 0.0f);
        const float span = system.durationType == kDURATION_Burst ? 0.0f : Min(h, m_duration - m_elapsed);
        SpawnParticles(system, LimitPerMeter(system, n), span, random);
        StepParticles(system, h, noise);
        ++steps;
    }
    return steps;
}

void ParticleEmitter::Update(ParticleSystemData* system, float dt, ParticleRandomStream& random,
                             const NoiseTables& noise) {
    if (m_state > kEMITTER_STATE_Finishing || system == nullptr)
        return;
    if (m_skeletonCache == nullptr) {
        m_spawnCount = int32_t(IntegrateRate(*system, dt));
        // An idle emitter leaves early but still stores its state, so the next movement is
        // measured from here.
        if (m_liveCount == 0 && m_spawnCount == 0 && m_warmupLeft == 0.0f) {
            StorePreviousState();
            return;
        }
    }
    const uint64_t start = ParticleClock::Now();
    m_boundsMin = vec4(kBoundsReset, kBoundsReset, kBoundsReset, 0.0f);
    m_boundsMax = vec4(-kBoundsReset, -kBoundsReset, -kBoundsReset, 0.0f);
    m_localMin = m_localMax = vec4();
    if (m_liveCount != 0) {
        StepParticles(*system, dt, noise);
    } else if (m_warmupLeft > 0.0f) {
        WarmUp(*system, random, noise);
        m_warmupLeft = 0.0f;
        // The count was fixed before the warm-up filled slots, so it is cut again: with capacity
        // 100, 30 wanted and 85 now live, 14 remain.
        const int32_t room = int32_t(m_capacity) - int32_t(m_liveCount) - 1;
        m_spawnCount = Min(m_spawnCount, room > 0 ? room : 0);
    }
    if (m_spawnCount != 0) {
        Spawn(*system, uint32_t(m_spawnCount), dt, random);
        m_spawnCount = 0;
    } else {
        m_step = m_position - m_previousPosition;
        m_attachStep = m_attachPosition - m_previousAttach;
    }
    if (m_liveCount != 0) {
        const vec4 position(m_position, 0.0f);
        // Particle extents are relative to the emitter; adding its position moves the box to where
        // the emitter stands.
        m_boundsMin = vec4(Min(m_boundsMin.x, m_localMin.x) + position.x, Min(m_boundsMin.y, m_localMin.y) + position.y,
                           Min(m_boundsMin.z, m_localMin.z) + position.z, 0.0f);
        m_boundsMax = vec4(Max(m_boundsMax.x, m_localMax.x) + position.x, Max(m_boundsMax.y, m_localMax.y) + position.y,
                           Max(m_boundsMax.z, m_localMax.z) + position.z, 0.0f);
    } else {
        SetPointBounds();
    }
    m_groupMin = m_boundsMin;
    m_groupMax = m_boundsMax;
    if (system->heightfieldCollision)
        CollideParticlesWithHeightfield(*this, *system, dt);
    // Must stay last: the per-metre limit, the kernel's shift and m_step all read the previous
    // position.
    StorePreviousState();
    // Unsigned throughout: the low 32 bits of the difference as a signed
    // value, its magnitude, then the mean with the last.
    const int32_t delta = int32_t(uint32_t(ParticleClock::Now() - start));
    const uint32_t cost = delta < 0 ? 0u - uint32_t(delta) : uint32_t(delta);
    // The 64-bit sum keeps the carry of two large costs.
    m_updateCost = uint32_t((uint64_t(cost) + m_updateCost) >> 1);
}

}  // namespace Yx
