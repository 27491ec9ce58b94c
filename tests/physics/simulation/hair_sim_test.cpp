#include "physics/simulation/hair_sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/math_test_helpers.h"
#include "core/math_util.h"
#include "core/random_generator.h"

namespace Yx {
namespace {

// A root at the origin, strand A of three particles down -y at x = 1 and
// strand B of one particle at x = -1.
std::unique_ptr<HairSim> MakeHair(uint32_t strands = 2) {
    const vec3 rest[5] = {{0, 0, 0}, {1, -1, 0}, {1, -2, 0}, {1, -3, 0}, {-1, -1, 0}};
    const uint32_t counts[2] = {3, 1};
    auto hair = std::make_unique<HairSim>(rest, strands == 0 ? 1u : 5u, counts, strands, Transform{});
    return hair;
}

std::vector<vec4> PositionsOf(const HairSim& hair) {
    return std::vector<vec4>(hair.Positions(), hair.Positions() + hair.Count());
}

bool SameBits(const std::vector<vec4>& a, const std::vector<vec4>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(vec4)) == 0;
}

TEST(HairSim, ConstructionSetsTheStrandDefaultsAndTheRestSegments) {
    auto hair = MakeHair();
    EXPECT_EQ(hair->StrandCount(), 2u);
    EXPECT_TRUE(hair->IsStrandSet());
    EXPECT_EQ(hair->Params().fastMotionThreshold, 0.0009f);
    EXPECT_EQ(hair->Params().inertiaAxisWeights, vec3(0.005f, 0.015f, 0.005f));
    EXPECT_EQ(hair->Params().inertiaTranslationWeights, vec3(0.005f, 0.015f, 0.005f));
    // A strand's first particle runs from the shared root, the next from
    // its predecessor.
    const HairSim::RestSegment& first = hair->RestSegmentOf(1);
    EXPECT_EQ(first.difference, vec3(1, -1, 0));
    EXPECT_FLOAT_EQ(first.inverseLengthSquared, 0.5f);
    ExpectNear(first.direction, vec3(1, -1, 0) / Sqrt(2.0f));
    EXPECT_EQ(hair->RestSegmentOf(2).difference, vec3(0, -1, 0));
    EXPECT_EQ(hair->RestSegmentOf(4).difference, vec3(-1, -1, 0));
    // Strands that do not fit the particles are cut.
    const vec3 rest[3] = {{0, 0, 0}, {0, -1, 0}, {0, -2, 0}};
    const uint32_t counts[2] = {2, 4};
    HairSim cut(rest, 3, counts, 2, Transform{});
    EXPECT_EQ(cut.StrandCount(), 1u);
}

TEST(HairSim, ResetDrawsThreeValuesPerStrandAndBuildsTheStrandConstraints) {
    auto hair = MakeHair();
    RandomGenerator random(7);
    RandomGenerator reference(7);
    hair->SetRandomGenerator(&random);
    hair->Reset();
    for (uint32_t s = 0; s < 2; ++s) {
        const vec4& r = hair->StrandRecords()[s].random;
        EXPECT_EQ(r.x, float(reference.Next()) * 0x1p-32f);
        EXPECT_EQ(r.y, float(reference.Next()) * 0x1p-32f);
        EXPECT_EQ(r.z, float(reference.Next()) * 0x1p-32f);
        EXPECT_EQ(r.w, 0.0f);
    }
    EXPECT_EQ(random.Next(), reference.Next());  // six draws, no more

    // The root held fully, each strand's first particle at half stiffness.
    ASSERT_EQ(hair->Anchors().Count(), 3u);
    EXPECT_EQ(hair->Anchors()[0].particle, 0);
    EXPECT_EQ(hair->Anchors()[0].stiffness, 1.0f);
    EXPECT_EQ(hair->Anchors()[1].particle, 1);
    EXPECT_EQ(hair->Anchors()[1].stiffness, 0.5f);
    ExpectNear(hair->Anchors()[1].point.xyz(), vec3(1, -1, 0));
    EXPECT_EQ(hair->Anchors()[2].particle, 4);
    // Strand A's chain: minima 0.95 L, no straightening; strand B's has no
    // segments.
    ASSERT_EQ(hair->ChainBlocks().Count(), 2u);
    const VerletChainHeader* a = hair->ChainBlocks()[0];
    EXPECT_EQ(a->first, 1);
    EXPECT_EQ(a->count, 3);
    EXPECT_EQ(a->straightenLength, 0.0f);
    const auto* segments = reinterpret_cast<const VerletChainSegment*>(a + 1);
    EXPECT_FLOAT_EQ(segments[0].minimum, 0.95f);
    EXPECT_FLOAT_EQ(segments[0].maximum, 1.0f);
    EXPECT_EQ(hair->ChainBlocks()[1]->count, 1);
    // Directions: the root's points up; strands run on their own.
    EXPECT_EQ(hair->Directions()[0], vec4(0, 1, 0, 0));
    ExpectNear(hair->Directions()[1].xyz(), vec3(0, -1, 0));
    EXPECT_EQ(hair->Directions()[4], vec4());
}

TEST(HairSim, WithoutStrandsTheForcesMoveNothing) {
    auto hair = MakeHair(0);
    hair->restStiffness = 5.0f;
    hair->straightenStrength = 5.0f;
    hair->Reset();
    EXPECT_EQ(hair->Anchors().Count(), 1u);
    hair->Positions()[0] = vec4(0.3f, 0.2f, 0.1f, 0.0f);
    const std::vector<vec4> before = PositionsOf(*hair);
    hair->ApplyHairForces(1.0f / 30.0f);
    EXPECT_TRUE(SameBits(before, PositionsOf(*hair)));
}

TEST(HairSim, WindPushesAlongXAndYGrowingToTheTip) {
    auto hair = MakeHair();
    RandomGenerator random(3);
    hair->SetRandomGenerator(&random);
    hair->Reset();
    hair->Params().totalTime = 0.4f;
    hair->Params().storedInertiaOffset = vec3(0.0f, 0.0f, 0.0f);
    const float dt = 0.5f;
    const std::vector<vec4> before = PositionsOf(*hair);
    hair->ApplyHairForces(dt);
    const std::vector<vec4> after = PositionsOf(*hair);
    // The strands' first particles and the root stay; z never moves.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[4], before[4]);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(after[i].z, before[i].z);
    // The tip takes the full amount, the middle a quarter of its own sine.
    const vec4& r = hair->StrandRecords()[0].random;
    const float phase1 = 7.0f * 0.4f * 1.1f + r.x;
    const float phase2 = 9.0f * 0.4f * 1.1f + r.y;
    EXPECT_NEAR(after[3].x - before[3].x, 0.03f * dt * Sin(1.7f * 3.0f + phase1), 1e-7f);
    EXPECT_NEAR(after[3].y - before[3].y, 0.025f * dt * Sin(1.2f * 3.0f + phase2), 1e-7f);
    EXPECT_NEAR(after[2].x - before[2].x, 0.03f * dt * 0.25f * Sin(1.7f * 2.0f + phase1), 1e-7f);
    const vec4 wind = hair->StrandRecords()[0].wind;
    EXPECT_EQ(wind, vec4(Sin(1.7f * 3.0f + phase1), Sin(1.2f * 3.0f + phase2), 0, 0));
    // The tip's wind record leans the second-to-last direction.
    hair->UpdateDirections();
    const vec3 segment = after[3].xyz() - after[2].xyz();
    ExpectNear(hair->Directions()[2].xyz(), segment / segment.Length() + wind.xyz() * 0.1f, 1e-6f);
}

struct ForceCase {
    const char* name;
    uint32_t iterations;
    float straighten;
    float stiffness;
    bool groundPlane;
    bool tipMoves;
};

TEST(HairSim, TheForcesRunByIterationsStrengthsAndGround) {
    const ForceCase cases[] = {
        {"wind above two iterations", 3, 0, 0, false, true},
        {"no wind at two iterations", 2, 0, 0, false, false},
        {"straightening at two iterations", 2, 50, 0, false, true},
        {"the pull at one iteration", 1, 0, 2, false, true},
        {"nothing on the ground plane", 5, 50, 2, true, false},
    };
    for (const ForceCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto hair = MakeHair();
        hair->straightenStrength = c.straighten;
        hair->restStiffness = c.stiffness;
        hair->Reset();
        hair->Params().iterations = c.iterations;
        hair->Params().groundPlaneActive = c.groundPlane ? 1 : 0;
        hair->Params().totalTime = 0.3f;
        // A bent strand and a displaced single one, for the straightening
        // and the pull to act on.
        hair->Positions()[3] = vec4(1.5f, -2.5f, 0, 0);
        hair->Positions()[4] = vec4(-1.5f, -1.0f, 0, 0);
        const std::vector<vec4> before = PositionsOf(*hair);
        hair->ApplyHairForces(0.1f);
        const vec4 tip = hair->Positions()[3];
        EXPECT_EQ(tip.x != before[3].x || tip.y != before[3].y, c.tipMoves);
    }
}

TEST(HairSim, TheSingleParticleStrandGetsThePullButNoWindOrStraightening) {
    auto hair = MakeHair();
    hair->straightenStrength = 50.0f;
    hair->Reset();
    hair->Params().totalTime = 0.3f;
    hair->Positions()[4] = vec4(-1.2f, -1.0f, 0, 0);
    hair->ApplyHairForces(0.1f);
    EXPECT_EQ(hair->Positions()[4], vec4(-1.2f, -1.0f, 0, 0));
    hair->restStiffness = 2.0f;
    hair->ApplyHairForces(0.1f);
    EXPECT_GT(hair->Positions()[4].x, -1.2f);
}

TEST(HairSim, TheRestPullGainIsCapped) {
    auto hair = MakeHair();
    hair->restStiffness = 4.0f;
    hair->Reset();
    // Far off its rest place: |t|^2 / |d|^2 = 50, so the factor is the cap.
    hair->Positions()[4] = vec4(-1.0f + 10.0f, -1.0f, 0, 0);
    hair->ApplyHairForces(0.1f);
    const float expected = 9.0f + (-10.0f) * (16.0f * 4.0f * 0.0005f);
    EXPECT_FLOAT_EQ(hair->Positions()[4].x, expected);
    // Near rest the factor is (|t|^2 / |d|^2 + 0.95)^2.
    auto near = MakeHair();
    near->restStiffness = 4.0f;
    near->Reset();
    near->Positions()[4] = vec4(-1.0f + 0.1f, -1.0f, 0, 0);
    near->ApplyHairForces(0.1f);
    const float f = (0.01f * 0.5f + 0.95f) * (0.01f * 0.5f + 0.95f);
    EXPECT_NEAR(near->Positions()[4].x, -0.9f - 0.1f * f * 0.002f, 1e-6f);
}

}  // namespace
}  // namespace Yx
