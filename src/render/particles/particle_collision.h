// The heightfield collision of an emitter's particles against the terrain
// tiles Prepare handed it. Until terrain collision is built it moves
// nothing.
#pragma once

namespace Yx {

class ParticleEmitter;
struct ParticleSystemData;

void CollideParticlesWithHeightfield(ParticleEmitter& emitter, const ParticleSystemData& system, float dt);

}  // namespace Yx
