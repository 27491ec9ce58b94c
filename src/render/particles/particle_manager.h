// ParticleManager: so far what it owns of the noise tables and the entry
// points the game rules call each tick (advance, clear). The emitters and
// their particles come with the particle system; until then there is
// nothing to advance or clear, and the manager only counts the calls.
//
// The manager made first is the process's (Get) until it is destroyed.
// Threading: made at application start on the main thread; main thread only.
#pragma once
#include <cstdint>

#include "render/particles/noise_tables.h"

namespace Yx {

class RandomGenerator;

class ParticleManager {
public:
    // Builds the noise tables from RenderRandom() under RenderRandomLock.
    ParticleManager();
    // The same from generator (never the simulation's).
    explicit ParticleManager(RandomGenerator& generator);
    virtual ~ParticleManager();
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;

    // The process's manager, null when none exists.
    static ParticleManager* Get();

    const NoiseTables& Noise() const { return m_noise; }

    // Advances every particle by dt seconds (the rules' tick).
    virtual void Tick(float dt) { ++m_ticks; }
    // Removes every particle (a level's end, a restored checkpoint).
    virtual void ClearAll() { ++m_clears; }
    uint32_t TickCount() const { return m_ticks; }
    uint32_t ClearCount() const { return m_clears; }

private:
    NoiseTables m_noise;
    uint32_t m_ticks = 0;
    uint32_t m_clears = 0;
};

}  // namespace Yx
