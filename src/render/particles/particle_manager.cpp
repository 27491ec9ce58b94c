#include "render/particles/particle_manager.h"

#include "core/random_generator.h"

namespace Yx {

ParticleManager::ParticleManager() : ParticleManager(RenderRandom()) {}

ParticleManager::ParticleManager(RandomGenerator& generator) { NoiseTables::Build(m_noise, generator); }

}  // namespace Yx
