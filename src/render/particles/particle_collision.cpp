#include "render/particles/particle_collision.h"

namespace Yx {

void CollideParticlesWithHeightfield(ParticleEmitter&, const ParticleSystemData&, float) {}

}  // namespace Yx
