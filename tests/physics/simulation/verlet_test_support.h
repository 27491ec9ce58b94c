// Small simulations shared by the Verlet tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "core/transform.h"
#include "physics/simulation/verlet_sim.h"

namespace Yx::test {

// count particles hanging from the origin down -y, spacing apart, reset.
inline std::unique_ptr<VerletSim> MakeVerletLine(uint32_t count, float spacing = 1.0f,
                                                 const Transform& root = Transform{}) {
    std::vector<vec3> rest;
    for (uint32_t i = 0; i < count; ++i)
        rest.push_back(vec3(0.0f, -spacing * static_cast<float>(i), 0.0f));
    auto sim = std::make_unique<VerletSim>(root, count, rest.data());
    sim->Reset();
    return sim;
}

// Sets the first positions (and the previous ones alike).
inline void PlaceParticles(VerletSim& sim, std::initializer_list<vec4> positions) {
    uint32_t i = 0;
    for (const vec4& p : positions) {
        sim.Positions()[i] = p;
        sim.PreviousPositions()[i] = p;
        ++i;
    }
}

// A simulation that counts its sub-steps (each runs the hair forces once)
// and may answer that it is a strand set.
class CountingVerletSim : public VerletSim {
public:
    CountingVerletSim(const Transform& root, uint32_t count, const vec3* rest, bool strands)
        : VerletSim(root, count, rest), m_strands(strands) {}
    bool IsStrandSet() const override { return m_strands; }
    int hairForceCalls = 0;

protected:
    void ApplyHairForces(float) override { ++hairForceCalls; }

private:
    bool m_strands;
};

}  // namespace Yx::test
