// The particle update kernel: one step of every live particle of an
// emitter: age, the life test with in-place compaction (survivors keep
// their order), the system's force and drag, movement with the share of
// the emitter's movement a particle does not inherit, the size and spin
// curves at the particle's normalised age, and the local bounds.
//
// Two builds of the same arithmetic: the scalar reference, one particle at
// a time, and the four-lane kernel (SSE2, the x86-64 baseline), four
// records at a time in structure-of-arrays form. Each lane repeats the
// reference's operations in its order, so both give the same bits; the
// CMake option YX_PARTICLE_SCALAR_KERNEL (or a machine without SSE2) makes
// SimulateParticles use the reference.
//
// Threading: one call per emitter at a time, on the worker updating it;
// the system, its curves and ParticleCurveRandoms are only read. Nothing is
// allocated.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "render/particles/particle_records.h"

#if defined(__SSE2__) && !defined(YX_PARTICLE_SCALAR_KERNEL)
#define YX_PARTICLE_LANES 1
#else
#define YX_PARTICLE_LANES 0
#endif

namespace Yx {

class ParticleEmitter;
struct FittedCurve;
struct ParticleSystemData;

// What a kernel call needs besides the records, evaluated once per call.
struct ParticleKernelParams {
    float dt = 0.0f;
    vec3 forceDt;    // the global force times dt
    vec3 dragDt;     // the global drag times dt
    float inheritBase = 0.0f;
    float inheritScale = 0.0f;
    float inheritFalloff = 0.0f;
    vec3 shift;  // previous position - position
    const FittedCurve* scaleX = nullptr;
    const FittedCurve* scaleY = nullptr;
    const FittedCurve* rotationSpeed = nullptr;
    const float* randoms = nullptr;  // ParticleCurveRandoms::Table()
};

struct ParticleKernelResult {
    uint32_t count = 0;
    vec3 min;
    vec3 max;
};

// The emitter time, global curves and inheritance of the emitter's step.
ParticleKernelParams MakeParticleKernelParams(const ParticleEmitter& emitter, const ParticleSystemData& system,
                                              float dt);

// One step of live records; the four records after them must be writable
// (they become sentinels). Both answer the survivors and the local bounds
// (from the origin; non-finite particles ignored).
ParticleKernelResult SimulateParticlesReference(ParticleRecord* records, uint32_t live,
                                                const ParticleKernelParams& params);
ParticleKernelResult SimulateRibbonParticlesReference(RibbonParticleRecord* records, uint32_t live,
                                                      const ParticleKernelParams& params);
#if YX_PARTICLE_LANES
ParticleKernelResult SimulateParticlesLanes(ParticleRecord* records, uint32_t live,
                                            const ParticleKernelParams& params);
ParticleKernelResult SimulateRibbonParticlesLanes(RibbonParticleRecord* records, uint32_t live,
                                                  const ParticleKernelParams& params);
#endif

// The emitter's step: its records, live count and local bounds. A zero
// live count gives zero bounds and touches no record.
void SimulateParticles(ParticleEmitter& emitter, const ParticleSystemData& system, ParticleRecord* records,
                       float dt);
void SimulateRibbonParticles(ParticleEmitter& emitter, const ParticleSystemData& system,
                             RibbonParticleRecord* records, float dt);

}  // namespace Yx
