// ParticleUpdateTask: one batch of emitters for a worker, taken from the
// manager's task pool. Its random stream starts at a cursor from
// ParticleClock, so runs differ as particles may.
//
// Ownership: the manager's task pool; the task gives its block back at the
// end of Run. Threading: filled on the main thread, run once on a worker
// (or on the submitting thread of a pool without workers).
#pragma once
#include <cstdint>

#include "core/thread_pool.h"
#include "render/particles/particle_random.h"

namespace Yx {

class ParticleEmitter;
class ParticleManager;
struct NoiseTables;

class ParticleUpdateTask : public ThreadPool::Runnable {
public:
    // Room for the largest batch and more (batches stop at 20).
    static constexpr uint32_t kCapacity = 32;

    ParticleUpdateTask(ParticleManager& manager, float dt);

    void Add(ParticleEmitter* emitter) { m_emitters[m_count++] = emitter; }
    uint32_t Count() const { return m_count; }
    ParticleEmitter* At(uint32_t index) const { return m_emitters[index]; }

    // Updates each emitter of the batch, then frees the task's block.
    void Run(ThreadPool* pool) override;

private:
    ParticleManager* m_manager;
    float m_dt;
    ParticleRandomStream m_random;
    const NoiseTables* m_noise;
    uint32_t m_count = 0;
    ParticleEmitter* m_emitters[kCapacity];
};

}  // namespace Yx
