/*
 * Advances an emitter's particles by one step and packs the survivors at the front of the same
 * array. Simulate gathers the emitter's inputs through MakeParticleKernelParams, runs the scalar
 * or the four-lane build on the records, and writes the resulting bounds and live count back to
 * the emitter. The parameters depend on the emitter's previous position, so the step has to run
 * before that position is replaced. The array needs four writable records beyond the live ones.
 */
#include "render/particles/particle_kernel.h"

#include <cmath>

#include "core/math_util.h"
#include "object/reflection/attribute_curve.h"
#include "render/particles/particle_curves.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_random.h"

namespace Yx {

namespace {

// The four-lane build reads whole groups, so it may look past the last live record; the scalar
// loop does not, but marks the same four to leave the array in the same form.
constexpr uint32_t kSentinels = 4;

// Overloads chosen by record type: a plain record has nothing beyond the base fields, a ribbon
// record also carries its axis.
void CopyExtra(ParticleRecord&, const ParticleRecord&) {}
void CopyExtra(RibbonParticleRecord& to, const RibbonParticleRecord& from) { to.axis = from.axis; }

// The formulas as written, one particle at a time.
template <class Record>
ParticleKernelResult SimulateReference(Record* records, uint32_t live, const ParticleKernelParams& params) {
    ParticleKernelResult result;
    if (live == 0)
        return result;
    for (uint32_t i = live; i < live + kSentinels; ++i) {
        RecordBase(records[i]).age = kParticleSentinelAge;
        RecordBase(records[i]).inverseLifetime = 1.0f;
        RecordBase(records[i]).key = 0;
    }
    const float dt = params.dt;
    const float base = params.inheritBase;
    // The box starts at the origin and grows from there: particles between x = 5 and x = 6 give 0
    // to 6.
    vec3 lo, hi;
    uint32_t out = 0;
    for (uint32_t i = 0; i < live; ++i) {
        // A copy, because the survivor may be written to the very slot it was read from.
        const ParticleRecord p = RecordBase(records[i]);
        const float age = p.age + dt;
        const float t = age * p.inverseLifetime;
        const float t2 = t * t;
        const float t3 = t2 * t;
        const float t4 = t2 * t2;
        const float t6 = t4 * t2;
        // The falloff blends from t to its sixth power: at t = 0.5 a falloff of 0 gives 0.5 and a
        // falloff of 1 gives about 0.016. The two comparisons after it turn NaN into 1.
        float s = t + (t6 - t) * params.inheritFalloff;
        s = s < 1.0f ? s : 1.0f;
        s = s > 0.0f ? s : 0.0f;
        // The share of the emitter's movement that is not inherited. With base 1, scale 0.25 and s
        // = 0.5 the particle inherits 0.625 and keeps 0.375; if the emitter moved by 2, the shift
        // of -2 adds -0.75 to the local position.
        const float keep = 1.0f - (base + (params.inheritScale - base) * s);
        vec3 v;
        const float ux = p.velocity.x + params.forceDt.x;
        const float uy = p.velocity.y + params.forceDt.y;
        const float uz = p.velocity.z + params.forceDt.z;
        // Drag takes a fraction of the velocity after the force is added, and the position below
        // uses this new velocity.
        v.x = ux - ux * params.dragDt.x;
        v.y = uy - uy * params.dragDt.y;
        v.z = uz - uz * params.dragDt.z;
        vec3 position;
        position.x = p.position.x + v.x * dt + keep * params.shift.x;
        position.y = p.position.y + v.y * dt + keep * params.shift.y;
        position.z = p.position.z + v.z * dt + keep * params.shift.z;
        const float* r = params.randoms + (p.key & ParticleCurveRandoms::kKeyMask);
        const float sizeX = AttributeCurve::EvaluateFitted(*params.scaleX, t, t2, t3, t4, r[3]);
        const float sizeY = AttributeCurve::EvaluateFitted(*params.scaleY, t, t2, t3, t4, r[4]);
        const float spin = AttributeCurve::EvaluateFitted(*params.rotationSpeed, t, t2, t3, t4, r[5]);
        // NaN fails the test too.
        if (!(FAbs(t) < 1.0f))
            continue;
        // out does not pass i, so a store can only hit a record already read. If record 1 of three
        // dies, record 2 moves to slot 1.
        Record& to = records[out];
        CopyExtra(to, records[i]);
        ParticleRecord& q = RecordBase(to);
        q.position = position;
        q.age = age;
        q.velocity = v;
        q.rotation = p.rotation + spin * dt;
        q.sizeX = sizeX;
        q.sizeY = sizeY;
        q.key = p.key;
        q.inverseLifetime = p.inverseLifetime;
        ++out;
        // sizeY acts as a factor on sizeX: sizes 2 and 1.5 give radius 3, while 2 and 0.5 give 2.
        const float ax = FAbs(sizeX);
        const float axy = FAbs(sizeX * sizeY);
        const float radius = ax < axy ? axy : ax;
        const vec3 a = position - vec3(radius, radius, radius);
        const vec3 b = position + vec3(radius, radius, radius);
        // A particle with a non-finite box stays alive but must not spoil the bounds.
        if (IsFinite(a) && IsFinite(b)) {
            lo = vec3(a.x < lo.x ? a.x : lo.x, a.y < lo.y ? a.y : lo.y, a.z < lo.z ? a.z : lo.z);
            hi = vec3(b.x > hi.x ? b.x : hi.x, b.y > hi.y ? b.y : hi.y, b.z > hi.z ? b.z : hi.z);
        }
    }
    result.count = out;
    result.min = lo;
    result.max = hi;
    return result;
}

// With no live particles or no array the default result is stored, which sets the live count to 0.
template <class Record>
void Simulate(ParticleEmitter& emitter, const ParticleSystemData& system, Record* records, float dt) {
    ParticleKernelResult result;
    if (emitter.LiveCount() != 0 && records != nullptr) {
        const ParticleKernelParams params = MakeParticleKernelParams(emitter, system, dt);
#if YX_PARTICLE_LANES
        // The record types are told apart by size, so their sizes must stay different.
        if constexpr (sizeof(Record) == sizeof(ParticleRecord))
            result = SimulateParticlesLanes(records, emitter.LiveCount(), params);
        else
            result = SimulateRibbonParticlesLanes(records, emitter.LiveCount(), params);
#else
        result = SimulateReference(records, emitter.LiveCount(), params);
#endif
    }
    emitter.SetLocalBounds(result.min, result.max);
    emitter.SetLiveCount(result.count);
}

}  // namespace

ParticleKernelParams MakeParticleKernelParams(const ParticleEmitter& emitter, const ParticleSystemData& system,
                                              float dt) {
    ParticleKernelParams params;
    float e = (1.0f / emitter.EffectiveDuration()) * emitter.Elapsed();
    // A zero duration gives infinity or, at elapsed 0, NaN; these comparisons turn them into 1 and
    // 0.
    e = e > 0.0f ? (e < 1.0f ? e : 1.0f) : 0.0f;
    const float* force = emitter.ForceRandoms();
    const float* drag = emitter.DragRandoms();
    params.dt = dt;
    params.forceDt = vec3(ParticleCurveAt(system.globalForceX, e, force[0]), ParticleCurveAt(system.globalForceY, e, force[1]),
                          ParticleCurveAt(system.globalForceZ, e, force[2])) *
                     dt;
    params.dragDt = vec3(ParticleCurveAt(system.globalDragX, e, drag[0]), ParticleCurveAt(system.globalDragY, e, drag[1]),
                         ParticleCurveAt(system.globalDragZ, e, drag[2])) *
                    dt;
    params.inheritScale = system.inheritTransformScale;
    // A positive scale starts from full inheritance and moves toward the scale with age; otherwise
    // base equals scale and the share is constant.
    params.inheritBase = system.inheritTransformScale > 0.0f ? 1.0f : system.inheritTransformScale;
    params.inheritFalloff = system.inheritTransformFalloff;
    params.shift = emitter.PreviousPosition() - emitter.Position();
    // These pointers lead into the system, which must stay alive and unchanged while the
    // parameters are in use.
    params.scaleX = &system.scaleX.Fitted();
    params.scaleY = &system.scaleY.Fitted();
    params.rotationSpeed = &system.rotationSpeed.Fitted();
    params.randoms = ParticleCurveRandoms::Table();
    return params;
}

// Runs the scalar build whatever YX_PARTICLE_LANES says, and leaves the bounds and live count for
// the caller to apply.
ParticleKernelResult SimulateParticlesReference(ParticleRecord* records, uint32_t live,
                                                const ParticleKernelParams& params) {
    return SimulateReference(records, live, params);
}

ParticleKernelResult SimulateRibbonParticlesReference(RibbonParticleRecord* records, uint32_t live,
                                                      const ParticleKernelParams& params) {
    return SimulateReference(records, live, params);
}

void SimulateParticles(ParticleEmitter& emitter, const ParticleSystemData& system, ParticleRecord* records,
                       float dt) {
    Simulate(emitter, system, records, dt);
}

void SimulateRibbonParticles(ParticleEmitter& emitter, const ParticleSystemData& system,
                             RibbonParticleRecord* records, float dt) {
    Simulate(emitter, system, records, dt);
}

}  // namespace Yx
