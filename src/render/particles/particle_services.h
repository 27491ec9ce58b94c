// What the particle code asks of subsystems above it, filled at start-up.
//
// ParticleTerrainSource: the Game world's terrain tile grid as particle
// collision reads it (its centre cell, radius, a generation that moves on
// whenever a tile is replaced, and each loaded tile's heightfield). The
// world streaming fills it; without it no table is built and particles
// collide with nothing.
//
// The checkpoint query: whether the current session's rules save
// checkpoints (a skydome emitter's radius depends on it); "enabled" until
// the rules fill it.
//
// The focus query: the camera's position, which the application fills.
//
// Threading: set and called on the main thread only.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class YxStitchedSampledHeightFieldShape;

// One loaded terrain tile as the collision step reads it.
struct ParticleTerrainTile {
    float sampleSpacing = 0.0f;    // x spacing of the samples, world units
    float extent = 0.0f;           // the tile's side, world units
    vec3 centre;                   // y: the vertical offset of every sample
    const YxStitchedSampledHeightFieldShape* shape = nullptr;
};

class ParticleTerrainSource {
public:
    virtual ~ParticleTerrainSource() = default;
    // The grid's centre cell; false without a grid.
    virtual bool GetCentre(int32_t* column, int32_t* row) const = 0;
    // The radius of the loaded square around the centre, in cells.
    virtual int32_t Radius() const = 0;
    // Moves on whenever a tile of the grid is created, replaced or removed.
    virtual uint32_t Generation() const = 0;
    // The tile of a cell; false when the cell has no heightfield.
    virtual bool GetTile(int32_t column, int32_t row, ParticleTerrainTile* out) const = 0;
    // The grid's tile size (world units) and reference point.
    virtual float TileSize() const = 0;
    virtual vec3 Origin() const = 0;
};

// The point particle culling measures from (the camera's world position);
// the origin while the application has not set it.
using ParticleFocusQuery = vec3 (*)();
ParticleFocusQuery SetParticleFocusQuery(ParticleFocusQuery query);
vec3 ParticleFocusPoint();

// Each setter answers what it replaces.
ParticleTerrainSource* SetParticleTerrainSource(ParticleTerrainSource* source);
ParticleTerrainSource* GetParticleTerrainSource();

using CheckpointSavingQuery = bool (*)();
CheckpointSavingQuery SetParticleCheckpointSavingQuery(CheckpointSavingQuery query);
// The query's answer; true while none is set.
bool ParticleCheckpointSavingEnabled();

}  // namespace Yx
