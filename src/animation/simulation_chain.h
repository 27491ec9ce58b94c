// The simulated chains (hair, cloth and similar) that the skinning pass lays
// over the animated pose.
#pragma once

#include <cstdint>

#include "core/vec4.h"

namespace Yx {

// One chain's simulation state, as the simulation component keeps it. Each
// per-particle array holds one entry per particle of the chain.
struct SimulationChainState {
    const vec4* positions = nullptr;          // model space
    const vec4* currentDirections = nullptr;  // per particle, model space
    const vec4* restDirections = nullptr;     // per particle, model space
    // Segments of the chain's joint list, each segmentLengths[s] particles
    // long; 0 for none.
    int32_t segmentCount = 0;
    const uint32_t* segmentLengths = nullptr;
};

// One chain of the entity's simulation component, the fields the skinning
// pass reads. The simulation component (above this library) fills these
// records and owns what they point at; the pass only reads them.
struct SimulationChain {
    const SimulationChainState* state = nullptr;
    // The joint the chain hangs from.
    uint8_t anchorJoint = 0;
    uint32_t particleCount = 0;
    // The joint driven by each particle, in chain order (particleCount entries).
    const uint8_t* joints = nullptr;
    // 0 selects the direction method when the state has no segments.
    uint8_t mode = 0;
    // Non-zero: processing starts at particle 0 and, in the direction method,
    // the first two joints give a root correction. Zero: particle 0 drives no
    // joint.
    uint8_t alignRoot = 0;
    // How much of the simulated result replaces the animated joint, [0, 1].
    float weight = 1.0f;
};

}  // namespace Yx
