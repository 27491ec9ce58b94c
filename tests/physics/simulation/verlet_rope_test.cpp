// A rope of 16 particles hanging from a moving root for 1,000 steps: finite,
// within its segment limits, and the same bits every run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "animation/rig.h"
#include "animation/skeleton_pose.h"
#include "animation/test_rigs.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "physics/simulation/verlet_sim.h"

namespace Yx {
namespace {

constexpr uint32_t kRopeParticles = 16;
constexpr float kRopeSpacing = 0.1f;
constexpr float kRopeMinimum = 0.05f;
constexpr int kRopeSteps = 1000;

uint64_t HashPositions(const VerletSim& sim) {
    uint64_t hash = 14695981039346656037ull;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(sim.Positions());
    for (size_t i = 0; i < sim.Count() * sizeof(vec4); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

struct RopeRun {
    std::vector<vec4> positions;
    uint64_t hash = 0;
    bool finite = true;
    float worstStretch = 0.0f;  // the largest excess over a segment's limits
};

// The root (joint 1) circles at 2 above the origin, turning as it goes, and
// the entity walks along x; the rope brushes a sphere and a capsule.
RopeRun RunRope() {
    Rig rig;
    rig.AddJoint(test::JointName(0), -1, test::MakeJoint(vec3()));
    rig.AddJoint(test::JointName(1), 0, test::MakeJoint(vec3(0, 2, 0)));
    SkeletonPose pose(&rig);

    std::vector<vec3> rest;
    for (uint32_t i = 0; i < kRopeParticles; ++i)
        rest.push_back(vec3(0, 2 - kRopeSpacing * static_cast<float>(i), 0));
    VerletSim sim(Transform{vec3(0, 2, 0), quat::Identity()}, kRopeParticles, rest.data());
    std::vector<float> minimums(kRopeParticles - 1, kRopeMinimum);
    std::vector<float> maximums(kRopeParticles - 1, kRopeSpacing);
    EXPECT_TRUE(sim.AddRestAnchor(vec3(), 0, 1.0f));
    EXPECT_TRUE(sim.AddChain(0, kRopeParticles, minimums.data(), maximums.data(), 30.0f, 0.0f, 1.5f, 0.9f));
    EXPECT_TRUE(sim.AddSphereCollider(vec3(0.2f, 1.2f, 0), 0.2f, 0));
    EXPECT_TRUE(sim.AddCapsuleCollider(vec3(-0.4f, 0.8f, -0.3f), vec3(-0.4f, 0.8f, 0.3f), 0.1f, kVerletRootFrame));
    EXPECT_TRUE(sim.AddPlaneCollider(kY, 0.6f, 0));
    sim.Params().effectiveGravity.w = 0.5f;  // the gravity blend
    sim.Reset();

    RopeRun run;
    Transform world{vec3(), quat::Identity()};
    for (int step = 0; step < kRopeSteps; ++step) {
        const float t = static_cast<float>(step) * 0.05f;
        const quat turn = quat::FromAxisAngle(kY, t);
        pose.SetModelTransform(test::MakeJoint(vec3(0.5f * Sin(t), 2, 0.5f * Cos(t)), turn), 1, true);
        const Transform previous = world;
        world.position = vec3(0.02f * static_cast<float>(step), 0, 0);
        sim.SetWorldTransforms(previous, world);
        sim.SetInertia(vec3(0, 0.05f * Sin(t), 0), vec3(0.02f, 0, 0));
        sim.UpdateRoot(pose, 1, step == 0);
        sim.Step(1.0f / 30.0f);
        for (uint32_t i = 0; i < kRopeParticles; ++i) {
            const vec4& p = sim.Positions()[i];
            run.finite = run.finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            if (i == 0)
                continue;
            const float length = (p.xyz() - sim.Positions()[i - 1].xyz()).Length();
            run.worstStretch = Max(run.worstStretch, Max(length - kRopeSpacing, kRopeMinimum - length));
        }
    }
    run.positions.assign(sim.Positions(), sim.Positions() + kRopeParticles);
    run.hash = HashPositions(sim);
    return run;
}

TEST(VerletSim, ARopeOnAMovingRootStaysFiniteWithinItsLimitsAndRepeatsItsBits) {
    const RopeRun first = RunRope();
    const RopeRun second = RunRope();
    EXPECT_TRUE(first.finite);
    EXPECT_LT(first.worstStretch, 1e-5f);
    ASSERT_EQ(first.positions.size(), second.positions.size());
    EXPECT_EQ(std::memcmp(first.positions.data(), second.positions.data(), first.positions.size() * sizeof(vec4)),
              0);
    // The same bits on every machine and build: the integration, the solver
    // and the root following use only IEEE basic operations and the core's
    // own transcendentals.
    EXPECT_EQ(first.hash, 0x77bfb5195adce5ccull) << std::hex << first.hash;
}

}  // namespace
}  // namespace Yx
