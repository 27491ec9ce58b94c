// ParticleManager: so far only what it owns of the noise tables. The rest
// of the manager comes with the particle system.
//
// Threading: made at application start on the main thread.
#pragma once

#include "render/particles/noise_tables.h"

namespace Yx {

class RandomGenerator;

class ParticleManager {
public:
    // Builds the noise tables from RenderRandom(), a presentation generator.
    ParticleManager();
    // The same from generator (never the simulation's).
    explicit ParticleManager(RandomGenerator& generator);

    const NoiseTables& Noise() const { return m_noise; }

private:
    NoiseTables m_noise;
};

}  // namespace Yx
