#include "render/particles/particle_update_task.h"

#include "render/particles/particle_clock.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_manager.h"

namespace Yx {

ParticleUpdateTask::ParticleUpdateTask(ParticleManager& manager, float dt)
    : m_manager(&manager), m_dt(dt), m_noise(&manager.Noise()) {
    m_random.values = manager.RandomValues();
    m_random.count = ParticleManager::kRandomCount;
    m_random.cursor = 0;
}

void ParticleUpdateTask::Run(ThreadPool*) {
    m_random.cursor = uint32_t(ParticleClock::Now()) & (ParticleManager::kRandomCount - 1);
    for (uint32_t i = 0; i < m_count; ++i) {
        ParticleEmitter* emitter = m_emitters[i];
        // A system that is not resident gives no update (the emitter took a
        // lock on it at Init, so this only happens for a null reference).
        emitter->Update(emitter->System(), m_dt, m_random, *m_noise);
    }
    FixedPool& pool = m_manager->TaskPool();
    this->~ParticleUpdateTask();
    pool.Free(this);
}

}  // namespace Yx
