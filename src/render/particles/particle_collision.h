// The heightfield collision of an emitter's plain particles against the
// terrain tiles Prepare handed it. The terrain under the emitter's bounds
// is walked in cells of two by two sample steps, each split into eight
// triangles; a particle that has sunk through a triangle by at most one
// unit has its velocity reflected, weighted per axis by the system's
// CollisionRestitution. Positions are not corrected: the new velocity acts
// at the next update. Only velocities are written (never the rotation that
// shares their four floats), and only of the first 512 records.
//
// Four-lane code over Lanes4: positions are transposed in place, four x,
// four y and four z values per group of four records, for the whole pass,
// and put back before it returns.
//
// Threading: on the worker updating the emitter; the tile table and the
// tiles' shapes are only read (the manager rebuilds the table while no task
// runs and keeps its shapes loaded). Presentation only: no simulation code
// reads particle velocities.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "core/vec4.h"

namespace Yx {

class ParticleEmitter;
struct Box3;
struct HeightfieldTileEntry;
struct ParticleRecord;
struct ParticleSystemData;

// Records take part in runs of twelve (one box each), 512 at most.
inline constexpr uint32_t kCollisionBucketSize = 12;
inline constexpr uint32_t kMaxCollisionParticles = 512;
inline constexpr uint32_t kCollisionBuckets =
    (kMaxCollisionParticles + kCollisionBucketSize - 1) / kCollisionBucketSize;
// Bounds wider than this many samples along x or z collide nothing.
inline constexpr int32_t kMaxCollisionSpan = 128;
// The cells one pass builds at most (a span of 64 x 64 samples); the cells
// after them, in z then x order, are skipped for that update. A span of 128
// with 512 particles at ground level would otherwise cost milliseconds.
inline constexpr uint32_t kMaxCollisionCells = 1024;

// The nine vertices of one cell, (x, height, z, 0) in world units: the ring
// of sample offsets (0, 0), (1, 0), (2, 0), (2, 1), (2, 2), (1, 2), (0, 2),
// (0, 1), then the centre (1, 1), whose w holds the greatest of the nine
// heights.
struct HeightCell {
    vec4 vertices[9];
};

// The pass over an emitter (nothing without live plain particles or a
// collision tile table). dt is not used.
void CollideParticlesWithHeightfield(ParticleEmitter& emitter, const ParticleSystemData& system, float dt);

// The boxes of the buckets of the first n records (relative to the
// emitter: least corner with y - 0.5, greatest with y + 1), then every
// group of four records' positions and ages transposed in place. n is a
// multiple of four, at most 512; boxes holds ceil(n / 12).
void PrepareCollisionBuckets(Box3* boxes, ParticleRecord* records, uint32_t n);
// Transposes the groups back.
void RestoreParticleBlocks(ParticleRecord* records, uint32_t n);

// The cell of samples i..i+2 (along x) by j..j+2 (along z) of tile; false,
// cell untouched, when the tile's shape holds fewer samples (inner ones and
// its border) than the cell reads.
bool BuildHeightCell(int32_t i, HeightCell& cell, const HeightfieldTileEntry& tile, int32_t j);

// Collides the buckets of the first n (transposed) records that pass the
// loose test on the cell's centre with the cell's four quads.
void CollideCellWithBuckets(const HeightCell& cell, ParticleRecord* records, const Box3* boxes, uint32_t n,
                            const vec3& emitterPosition, const vec3& restitution);

// Collides the groups of four (transposed) records from first up to end
// with the quad a, b, c, d (relative to the emitter; its triangles a, c, d
// and a, b, c face down). top: the cell's greatest height relative to the
// emitter; groups wholly above it are skipped.
void CollideQuadWithParticles(const vec3& a, const vec3& b, ParticleRecord* records, uint32_t first, uint32_t end,
                              const vec3& restitution, float top, const vec3& c, const vec3& d);

// What the pass refused since start-up: passes of emitters whose terrain
// grid has a tile size of 0, cells whose tile shape is smaller than the
// cell, and passes cut short by the cell budget. Any thread.
struct ParticleCollisionCounters {
    uint32_t zeroTileSize = 0;
    uint32_t shortShapeCells = 0;
    uint32_t budgetPasses = 0;
};
ParticleCollisionCounters GetParticleCollisionCounters();

}  // namespace Yx
