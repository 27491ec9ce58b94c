// The records every particle pass shares: the plain and ribbon particle
// records the update kernel walks four at a time, the ragdoll capsule an
// emitter spawns from, and the emitter's states and flags.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

// Position relative to the emitter's current position (world axes), age in
// seconds, velocity in units per second, rotation in radians, the two sizes,
// the random key (its low 7 bits index ParticleCurveRandoms) and 1/lifetime.
struct ParticleRecord {
    vec3 position;
    float age;
    vec3 velocity;
    float rotation;
    float sizeX;
    float sizeY;
    uint32_t key;
    float inverseLifetime;
};
static_assert(sizeof(ParticleRecord) == 48, "the kernel walks 48-byte records");

// The plain record, then the unit ribbon axis and one spare word.
struct RibbonParticleRecord {
    ParticleRecord base;
    vec3 axis;
    uint32_t spare;
};
static_assert(sizeof(RibbonParticleRecord) == 64, "the kernel walks 64-byte records");

// One capsule of a ragdoll emitter's owner, in its joint's frame.
struct RagdollCapsule {
    vec3 a;
    vec3 b;
    float radius = 0.0f;
    uint16_t joint = 0;
    vec3 axis;           // unit, a to b
    vec3 perpendicular;  // unit, perpendicular to axis
    float length = 0.0f;
    float inverseLength = 1.0f;
    uint32_t weight = 0;  // trunc(area * 10000)
};

// Emitter states. Users request changes through the pending field; only the
// main thread's Prepare and Release make an emitter dead.
enum ParticleEmitterState : int32_t {
    kEMITTER_STATE_Emitting = 0,
    kEMITTER_STATE_Stopped = 1,    // stays even when empty
    kEMITTER_STATE_Finishing = 2,  // killed once empty
    kEMITTER_STATE_Idle = 3,       // also "no pending request"
    kEMITTER_STATE_KillRequested = 4,
    kEMITTER_STATE_Dead = 5,
};

enum ParticleEmitterFlags : uint32_t {
    kEMITTERFLAG_GoalSeek = 0x1,
    kEMITTERFLAG_GoalEntity = 0x2,
    kEMITTERFLAG_GoalSpline = 0x4,
    kEMITTERFLAG_CurlNoise = 0x8,
    kEMITTERFLAG_Ribbon = 0x20,
    kEMITTERFLAG_RibbonToEmitter = 0x40,
    kEMITTERFLAG_SimTicked = 0x80,
    kEMITTERFLAG_Grouped = 0x100,
    kEMITTERFLAG_DistanceCulled = 0x10000,
    kEMITTERFLAG_Deferrable = 0x20000,
};

}  // namespace Yx
