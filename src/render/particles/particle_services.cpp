/*
 * Holds three process-wide hooks as plain pointers without locks, each null until set. A setter
 * swaps in the new value and returns the old one, so a caller can put it back later, and passing
 * null clears the hook. The two queries fall back to a default when unset.
 */
#include "render/particles/particle_services.h"

#include <utility>

#include "core/seam_registry.h"

namespace Yx {

namespace {
ParticleTerrainSource* g_terrainSource = nullptr;
YX_SEAM("SetParticleTerrainSource", "render/particles", g_terrainSource != nullptr);
CheckpointSavingQuery g_checkpointQuery = nullptr;
YX_SEAM("SetParticleCheckpointSavingQuery", "render/particles", g_checkpointQuery != nullptr);
ParticleFocusQuery g_focusQuery = nullptr;
YX_SEAM("SetParticleFocusQuery", "render/particles", g_focusQuery != nullptr);
}  // namespace

ParticleFocusQuery SetParticleFocusQuery(ParticleFocusQuery query) { return std::exchange(g_focusQuery, query); }
vec3 ParticleFocusPoint() { return g_focusQuery != nullptr ? g_focusQuery() : vec3(); }

ParticleTerrainSource* SetParticleTerrainSource(ParticleTerrainSource* source) {
    return std::exchange(g_terrainSource, source);
}
// May be null, so callers must test it. The source is borrowed and has to outlive its
// registration.
ParticleTerrainSource* GetParticleTerrainSource() { return g_terrainSource; }

CheckpointSavingQuery SetParticleCheckpointSavingQuery(CheckpointSavingQuery query) {
    return std::exchange(g_checkpointQuery, query);
}
bool ParticleCheckpointSavingEnabled() { return g_checkpointQuery == nullptr || g_checkpointQuery(); }

}  // namespace Yx
