// The particle vertex records and their builders. A plain system is drawn
// as one camera-facing quad per particle over the shared unit quad, each
// particle one ParticleInstance (kVERTTYPE_Particle, the instance stream);
// a ribbon system as one triangle strip, each particle a pair of
// RibbonVertex (kVERTTYPE_Ribbon) that differ only in the sign of the
// width. The builders copy what the shaders need, evaluate the colour,
// alpha, incandescence and user curves at each particle's normalised age,
// fade particles that cover too much of the screen and collapse those that
// became invisible.
//
// Both work on groups of four records (the caller pads the records to a
// multiple of four with copies of the last one) in batches of at most 16
// groups, and write ceil(count / 4) * 4 particles' records in ascending
// order into a destination they never read (a locked, write-only vertex
// range of any alignment). Nothing is allocated.
//
// Threading: the snapshot-drawing thread; the system copy, the records and
// the random table are only read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/vec3.h"
#include "core/vec4.h"

namespace Yx {

struct ParticleRecord;
struct ParticleSystemData;
struct RibbonParticleRecord;

// One particle's instance record, sixteen floats (four FLOAT4 elements).
struct ParticleInstance {
    vec3 position;  // relative to the emitter's origin (copied)
    float t;        // age * 1/lifetime
    float sizeX;    // 0 when invisible
    float sizeY;    // ratio to size X; 0 when invisible
    float incandescence;
    float user;
    vec3 velocity;  // copied
    float rotation;
    float colorR;
    float colorG;
    float colorB;
    float alpha;
};
static_assert(sizeof(ParticleInstance) == 64);
static_assert(offsetof(ParticleInstance, t) == 12 && offsetof(ParticleInstance, sizeX) == 16 &&
              offsetof(ParticleInstance, user) == 28 && offsetof(ParticleInstance, velocity) == 32 &&
              offsetof(ParticleInstance, rotation) == 44 && offsetof(ParticleInstance, colorR) == 48 &&
              offsetof(ParticleInstance, alpha) == 60);

// One ribbon vertex, twenty floats (five FLOAT4 elements).
struct RibbonVertex {
    vec3 position;  // world
    float t;        // age * 1/lifetime
    vec3 direction;
    float distance;  // along the ribbon
    float width;     // +width in a pair's first vertex, -width in its second
    float incandescence;
    float user;
    float zero;
    vec3 axis;  // copied
    float rotation;
    float colorR;
    float colorG;
    float colorB;
    float alpha;
};
static_assert(sizeof(RibbonVertex) == 80);
static_assert(offsetof(RibbonVertex, direction) == 16 && offsetof(RibbonVertex, distance) == 28 &&
              offsetof(RibbonVertex, width) == 32 && offsetof(RibbonVertex, zero) == 44 &&
              offsetof(RibbonVertex, axis) == 48 && offsetof(RibbonVertex, rotation) == 60 &&
              offsetof(RibbonVertex, colorR) == 64 && offsetof(RibbonVertex, alpha) == 76);

// Below this alpha (0.01 / 255) a particle collapses: quad sizes 0, a
// ribbon's width 0 (at it, both keep theirs).
inline constexpr float kInvisibleParticleAlpha = 3.9215687e-05f;
// The projected size's factor (single precision, not the exact 1/sqrt 2).
inline constexpr float kProjectedSizeScale = 0.707106f;
inline constexpr uint32_t kMaxBatchGroups = 16;

// The groups of the batch that starts after done particles of count:
// min(16, max(1, floor((count - done) / 4))).
inline uint32_t ParticleBatchGroups(uint32_t count, uint32_t done) {
    const uint32_t quarter = (count - done) / 4;
    return quarter > kMaxBatchGroups ? kMaxBatchGroups : (quarter < 1 ? 1 : quarter);
}

// Writes ceil(count / 4) * 4 instance records and answers count. origin:
// the emitter's position at snapshot time (w not read); opacity: the
// snapshot's; records: count records padded with copies of the last one;
// randoms: ParticleCurveRandoms::Table(); matrix: world to projection, row
// vectors (only its fourth column is read); capacity: the records
// destination holds (asserted; a shorter destination gets nothing and the
// answer is 0).
uint32_t BuildQuadInstances(const vec4* origin, const float* opacity, const ParticleSystemData& system,
                            const ParticleRecord* records, const float* randoms, uint32_t count, const float* matrix,
                            ParticleInstance* destination, uint32_t capacity);

// Writes 2 * ceil(count / 4) * 4 vertices (particle i at vertices 2i and
// 2i + 1) and answers count; total, when not null, receives the distance
// along the whole ribbon in its four floats (0 when nothing is written).
// Arguments as for quads; capacity counts vertices.
uint32_t BuildRibbonVertices(const vec3* origin, const ParticleSystemData& system,
                             const RibbonParticleRecord* records, const float* randoms, uint32_t count,
                             const float* opacity, const float* matrix, RibbonVertex* destination, vec4* total,
                             uint32_t capacity);

}  // namespace Yx
