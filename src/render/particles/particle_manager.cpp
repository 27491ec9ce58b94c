#include "render/particles/particle_manager.h"

#include "core/random_generator.h"
#include "render/device/render_random.h"

namespace Yx {

namespace {
ParticleManager* g_particles = nullptr;
}  // namespace

ParticleManager::ParticleManager() {
    {
        RenderRandomLock lock;
        NoiseTables::Build(m_noise, lock.Generator());
    }
    if (g_particles == nullptr)
        g_particles = this;
}

ParticleManager::ParticleManager(RandomGenerator& generator) {
    NoiseTables::Build(m_noise, generator);
    if (g_particles == nullptr)
        g_particles = this;
}

ParticleManager::~ParticleManager() {
    if (g_particles == this)
        g_particles = nullptr;
}

ParticleManager* ParticleManager::Get() { return g_particles; }

}  // namespace Yx
