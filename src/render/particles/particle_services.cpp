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
// Until the render settings set them: a size fade that never engages (the
// fade 1 - (s - 0) / (-1 - 0) = 1 + s is never below 1). (0, 0) would be a
// zero-width range that hides every emitter.
float g_cullDefaults[2] = {0.0f, -1.0f};
}  // namespace

ParticleFocusQuery SetParticleFocusQuery(ParticleFocusQuery query) { return std::exchange(g_focusQuery, query); }
vec3 ParticleFocusPoint() { return g_focusQuery != nullptr ? g_focusQuery() : vec3(); }

void SetParticleCullDefaults(float start, float end) {
    g_cullDefaults[0] = start;
    g_cullDefaults[1] = end;
}
void GetParticleCullDefaults(float* start, float* end) {
    *start = g_cullDefaults[0];
    *end = g_cullDefaults[1];
}

ParticleTerrainSource* SetParticleTerrainSource(ParticleTerrainSource* source) {
    return std::exchange(g_terrainSource, source);
}
ParticleTerrainSource* GetParticleTerrainSource() { return g_terrainSource; }

CheckpointSavingQuery SetParticleCheckpointSavingQuery(CheckpointSavingQuery query) {
    return std::exchange(g_checkpointQuery, query);
}
bool ParticleCheckpointSavingEnabled() { return g_checkpointQuery == nullptr || g_checkpointQuery(); }

}  // namespace Yx
