// The two optional passes before the kernel: goal seeking (a pull toward a
// target and a turn of the velocity onto it; particles reaching an entity
// goal die) and curl noise (the curl of a time-animated gradient noise
// moving positions, velocities and spin).
#include <cmath>

#include "core/math_constants.h"
#include "core/math_util.h"
#include "render/particles/noise_tables.h"
#include "render/particles/particle_curves.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_random.h"

namespace Yx {

namespace {

constexpr float kEpsilon = 0.00001f;
// Cosine of about 11.5 degrees; a heading closer than that counts as already turned.
constexpr float kAlignment = 0.98f;
constexpr float kKillBand = 1.5f;
constexpr float kNoiseStep = 0.0001f;
// Equals 1 / (2 * kNoiseStep), which turns the difference of two samples into a slope.
constexpr float kCurlScale = 5000.0f;
constexpr int64_t kTimeOffset = 23873;
// Different offsets send equal coordinates on two axes to different lattice entries. With one
// shared offset, equal coordinates would give equal differences and the curl would vanish.
constexpr int64_t kLatticeOffsets[3] = {19, 41, -19};
// Noise coordinates are clamped here before they become lattice cells: a
// float beyond the integer range (or NaN) has no defined conversion.
constexpr float kCellLimit = 1099511627776.0f;  // 2^40


// s clamped to the cell range, NaN at 0; its cell toward zero and its
// fraction above floor (the two differ by one cell below zero, as
// authored).
float CellOf(float s, int64_t* cell) {
    s = s > -kCellLimit ? (s < kCellLimit ? s : kCellLimit) : (s == s ? -kCellLimit : 0.0f);
    *cell = int64_t(s);
    // For s = -1.25 the cell is -1 while the fraction is -1.25 + 2 = 0.75.
    return s - std::floor(s);
}

// Cubic easing with zero slope at 0 and 1, so neighbouring cells join without a kink; 0.25 gives
// 0.15625.
float Smooth(float x) { return x * x * (3.0f - 2.0f * x); }

// The time part of the noise, shared by a whole pass: the cell, the fraction g within it, and the
// weights of this cell and the next, which sum to 1.
struct NoiseTime {
    int64_t cell;
    float g, w0, w1;
};

// The field along one axis at fraction x of the cell whose gradient
// indices are given for the two time cells.
float Field(const NoiseTables& noise, const int32_t (&index)[2][2], const NoiseTime& time, float x) {
    const float s = Smooth(x);
    // The first index picks the lower or upper corner in space, the second the current or next
    // time cell.
    const float* g00 = noise.gradients[index[0][0]];
    const float* g10 = noise.gradients[index[1][0]];
    const float* g01 = noise.gradients[index[0][1]];
    const float* g11 = noise.gradients[index[1][1]];
    const float g = time.g;
    // A corner contributes its gradient times the offset from that corner, hence x - 1 for the
    // upper one and g - 1 for the later time cell below.
    const float now = (1.0f - s) * (g00[0] * x + g00[1] * g) + s * (g10[0] * (x - 1.0f) + g10[1] * g);
    const float next =
        (1.0f - s) * (g01[0] * x + g01[1] * (g - 1.0f)) + s * (g11[0] * (x - 1.0f) + g11[1] * (g - 1.0f));
    return time.w0 * now + time.w1 * next;
}

// The central difference of the field along one axis at coordinate s.
float AxisDifference(const NoiseTables& noise, const NoiseTime& time, float s, int64_t offset) {
    int64_t cell = 0;
    const float f = CellOf(s, &cell);
    int32_t index[2][2];
    for (int64_t j = 0; j < 2; ++j) {
        // The mask wraps negative cells too: -1 & 255 is 255. Hashing the space cell first and
        // adding the time cell afterwards gives the field its change over time.
        const int64_t h = time.cell + noise.permutation[(cell + offset + j) & 255];
        index[j][0] = noise.permutation[h & 255];
        index[j][1] = noise.permutation[(h + 1) & 255];
    }
    // Both samples keep the corners chosen for f, even when f - kNoiseStep falls just below 0, so
    // the slope is taken on a single smooth piece.
    return Field(noise, index, time, f + kNoiseStep) - Field(noise, index, time, f - kNoiseStep);
}

}  // namespace

// Pulls the particle toward the target, turns its velocity and raises its age near the goal. All
// three work from the position before the pull, which is written back last.
void ParticleEmitter::SeekGoalParticle(ParticleRecord& particle, const ParticleSystemData& system, float outer2,
                                       float band, const vec3& target) {
    const float inverseLifetime = particle.inverseLifetime;
    const float lifetime = 1.0f / inverseLifetime;
    const float n = particle.age * inverseLifetime;
    const float clamped = ClampUnit(n);
    const float pull = ParticleCurveAt(system.goalSeekPos, clamped, ParticleCurveRandoms::At(particle.key, 6));
    const float turn = ParticleCurveAt(system.goalSeekOri, clamped, ParticleCurveRandoms::At(particle.key, 7));
    const vec3 delta = target - particle.position;
    const float f = delta.LengthSquared();
    // The age floor rises from 0 at the outer edge to the full lifetime at the kill radius. Radius
    // 2 gives outer2 of about 9 and a band of about 1/5: squared distance 6.5 gives half the
    // lifetime, 4 all of it, and beyond 9 the floor is negative and has no effect.
    const float floorAge = Min(lifetime, (outer2 - f) * band * lifetime);
    const vec3 position = particle.position + delta * (pull * n * inverseLifetime);
    const vec3 v = particle.velocity;
    const float speed2 = v.LengthSquared();
    // Near-zero vectors have no usable direction, and their reciprocal square root would be huge.
    if (Min(Min(f, FAbs(turn)), speed2) > kEpsilon) {
        const vec3 goal = delta * RsqrtEstimate(f);
        const vec3 heading = v * RsqrtEstimate(speed2);
        const vec3 axis = vec3::Cross(goal, heading);
        const float axis2 = axis.LengthSquared();
        const float x = vec3::Dot(goal, heading);
        // A negative turn steers away from the goal, so it is finished when the heading points the
        // opposite way.
        const bool aligned = turn >= 0.0f ? x >= kAlignment : x < -kAlignment;
        // Parallel vectors give no axis to turn about.
        if (!aligned && axis2 > 0.0f) {
            // The estimated normalisation can leave x slightly beyond 1, outside the range of the
            // arc cosine. The range test that follows also rejects NaN.
            const float theta = -Acos(Clamp(x, -1.0f, 1.0f)) * turn;
            if (theta > -kTwoPi && theta < kTwoPi)
                particle.velocity = quat::Rotate(v, quat::FromAxisAngle(axis * RsqrtEstimate(axis2), theta));
        }
    }
    // Age can only go up here; a particle that leaves the band does not get younger.
    particle.age = Max(particle.age, floorAge);
    particle.position = position;
}

template <class Record>
void ParticleEmitter::SeekGoalRecords(const ParticleSystemData& system, Record* records) {
    if (records == nullptr)
        return;
    // The spline flag wins when both goal flags are set; with neither, nothing moves.
    if (!HasFlag(kEMITTERFLAG_GoalSpline)) {
        if (!HasFlag(kEMITTERFLAG_GoalEntity))
            return;
        const float radius = system.goalKillRadius;
        const float outer = kKillBand * radius;
        const float outer2 = outer * outer - kEpsilon;
        // A zero radius makes the difference negative, and the Max avoids the division by it.
        // outer2 is then below zero as well, so no particle is aged.
        const float band = 1.0f / Max(outer2 - radius * radius, kEpsilon);
        for (uint32_t i = 0; i < m_liveCount; ++i)
            SeekGoalParticle(RecordBase(records[i]), system, outer2, band, m_goal);
        return;
    }
    const quat orientation = m_rotation * m_localRotation;
    for (uint32_t i = 0; i < m_liveCount; ++i) {
        ParticleRecord& particle = RecordBase(records[i]);
        const float n = ClampUnit(particle.age * particle.inverseLifetime);
        const uint32_t key = particle.key;
        // Age selects a point u on the path, and u then selects the three coordinates. The
        // separate random slots let particles follow different paths.
        const float u = ClampUnit(ParticleCurveAt(system.goalSplineT, n, ParticleCurveRandoms::At(key, 0)));
        const vec3 local(ParticleCurveAt(system.goalSplineX, u, ParticleCurveRandoms::At(key, 1)),
                         ParticleCurveAt(system.goalSplineY, u, ParticleCurveRandoms::At(key, 2)),
                         ParticleCurveAt(system.goalSplineZ, u, ParticleCurveRandoms::At(key, 3)));
        // The local point is rotated but not translated, since particle positions are relative to
        // the emitter. Zero outer2 and band keep the age floor at zero, so a spline goal kills
        // nothing.
        SeekGoalParticle(particle, system, 0.0f, 0.0f, quat::Rotate(local, orientation));
    }
}

void ParticleEmitter::SeekGoal(const ParticleSystemData& system) {
    if (HasFlag(kEMITTERFLAG_Ribbon))
        SeekGoalRecords(system, m_ribbons);
    else
        SeekGoalRecords(system, m_particles);
}

template <class Record>
void ParticleEmitter::CurlNoiseRecords(const ParticleSystemData& system, const NoiseTables& noise, float dt,
                                       Record* records) {
    if (records == nullptr || !HasFlag(kEMITTERFLAG_CurlNoise))
        return;
    NoiseTime time;
    int64_t whole = 0;
    // Time is the same for all particles of the pass, so its cell and weights are worked out once,
    // before the loop.
    time.g = CellOf(system.noiseParam.x * m_runningTime, &whole);
    time.cell = (whole + kTimeOffset) & 255;
    time.w1 = time.g * time.g * (3.0f - 2.0f * time.g);
    time.w0 = 1.0f - time.w1;
    const float force = system.noiseForce * dt;
    const float accel = system.noiseAccel * dt;
    const float spin = system.noiseRotation * dt;
    const vec3 resolution = system.noiseResolution;
    const vec3 gain = system.noiseGain;
    const vec3 origin = m_position;
    for (uint32_t i = 0; i < m_liveCount; ++i) {
        ParticleRecord& particle = RecordBase(records[i]);
        const float r3 = ParticleCurveRandoms::At(particle.key, 3);
        const float r6 = ParticleCurveRandoms::At(particle.key, 6);
        const vec3 p = particle.position;
        // The emitter position is added unscaled, so a moving emitter carries its particles
        // through the field. The random terms on x and z keep particles at the same spot from
        // moving alike.
        const float x = p.x * resolution.x + system.noiseParam.y * resolution.x * r3 + origin.x;
        const float y = p.y * resolution.y + origin.y;
        const float z = p.z * resolution.z + system.noiseParam.z * resolution.z * r6 + origin.z;
        const float magnitude = ParticleCurveAt(system.noiseMagnitude, ClampUnit(particle.age * particle.inverseLifetime), r3);
        const float dx = AxisDifference(noise, time, x, kLatticeOffsets[0]);
        const float dy = AxisDifference(noise, time, y, kLatticeOffsets[1]);
        const float dz = AxisDifference(noise, time, z, kLatticeOffsets[2]);
        // Differences of 0.0003 on y and 0.0001 on z give 0.0002 * 5000 = 1 for the x component.
        const vec3 curl = vec3(dy - dz, dz - dx, dx - dy) * kCurlScale;
        const vec3 q = vec3::Scale(gain, curl) * magnitude;
        particle.position += q * force;
        particle.velocity += q * accel;
        // Spin uses the curl before the gain, and its squared length has no sign, so the direction
        // comes from the magnitude curve and noiseRotation.
        particle.rotation += curl.LengthSquared() * magnitude * spin;
    }
}

// The flag that enables the noise is tested inside CurlNoiseRecords; here the ribbon flag just
// picks the array.
void ParticleEmitter::ApplyCurlNoise(const ParticleSystemData& system, const NoiseTables& noise, float dt) {
    if (HasFlag(kEMITTERFLAG_Ribbon))
        CurlNoiseRecords(system, noise, dt, m_ribbons);
    else
        CurlNoiseRecords(system, noise, dt, m_particles);
}

}  // namespace Yx
