// HairSim: a set of strands (hair, cables, a plume) hanging from one shared
// root particle, simulated as one VerletSim with three forces of its own:
// wind noise growing toward the tips, straightening against curling and a
// pull toward the rest shape.
#pragma once

#include <cstdint>

#include "physics/simulation/verlet_sim.h"

namespace Yx {

class RandomGenerator;

// Particle layout: particle 0 is the shared root; strand s takes the next
// strandCounts[s] particles.
//
// Ownership: the strand set owns its rest-segment and per-strand blocks.
// Threading: as VerletSim; the strand draws (Reset) come from the
// generator the owner names, on the thread that owns that generator.
class alignas(16) HairSim final : public VerletSim {
public:
    static constexpr float kMinLengthSlack = 0.05f;

    // One per particle from 1 on, in particle order; d runs from the
    // particle's predecessor (particle 0 for a strand's first particle).
    struct RestSegment {
        vec3 difference;
        float inverseLengthSquared = 0.0f;  // 0 for a zero-length segment
        vec3 direction;                     // d / |d| (d itself below 1e-5)
        float length = 0.0f;
        float zero[4] = {};
    };
    // Three draws in [0, 1] and a zero lane; the wind record of the last step.
    struct StrandRecord {
        vec4 random;
        vec4 wind;
    };

    // count particles at rest (model space); strandCounts holds strandCount
    // strands' particle counts (the root not counted). Strands that would
    // pass the particles are cut (logged).
    HairSim(const vec3* restPositions, uint32_t count, const uint32_t* strandCounts, uint32_t strandCount,
            const Transform& root);
    ~HairSim() override;

    // Strand draws from random (three per strand, in strand order), then the
    // constraints, then VerletSim::Reset. Without a generator the draws are
    // zero.
    void Reset() override;
    bool IsStrandSet() const override { return true; }

    // The generator Reset draws from (the owner's world's); null: none.
    void SetRandomGenerator(RandomGenerator* random) { m_random = random; }
    void RandomizeStrands(RandomGenerator* random);
    void BuildRestSegments();
    void BuildConstraints();

    vec4 windVector{0.03f, 0.025f, 0.0f, 0.0f};
    float windFrequency1 = 7.0f;
    float windFrequency2 = 9.0f;
    float windInertiaGain = 0.15f;
    float windCarryGain = 0.02f;
    float restStiffness = 0.0f;        // 0: no pull toward the rest shape
    float straightenStrength = 0.0f;  // 0: no straightening
    float minLengthSlack = kMinLengthSlack;

    const uint32_t* StrandCounts() const override { return m_strandCounts; }
    // The record of particle i (1 <= i < Count()).
    const RestSegment& RestSegmentOf(uint32_t particle) const { return m_segments[particle - 1]; }
    // Null before the first Reset.
    const StrandRecord* StrandRecords() const { return m_strands; }

    void UpdateDirections() override;
    // Before each integration: wind, straightening, the rest-shape pull.
    void ApplyHairForces(float dt) override;

private:
    void ApplyWind(float dt);
    void Straighten(float dt);
    void PullToRest();

    RandomGenerator* m_random = nullptr;
    StrandRecord* m_strands = nullptr;  // kMEMTAG_SimData
    size_t m_strandBytes = 0;
    // count - 1 rest segments, then the strand counts (kMEMTAG_SimData).
    void* m_segmentBlock = nullptr;
    RestSegment* m_segments = nullptr;
    uint32_t* m_strandCounts = nullptr;
};

}  // namespace Yx
