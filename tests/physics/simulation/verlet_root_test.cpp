// Root following: the chain root from the pose, sub-steps, the carry, the
// gravity blend, the world carry, the inertia filter and length scaling.
#include <gtest/gtest.h>

#include <memory>

#include "animation/rig.h"
#include "animation/skeleton_pose.h"
#include "animation/test_rigs.h"
#include "core/math_test_helpers.h"
#include "core/math_util.h"
#include "core/matrix44.h"
#include "core/quat.h"
#include "physics/simulation/verlet_sim.h"
#include "physics/simulation/verlet_test_support.h"

namespace Yx {
namespace {

using test::CountingVerletSim;
using test::MakeJoint;
using test::PlaceParticles;

// Joint 0 at the origin, the chain root (joint 1) at (0, 1, 0), and two
// joints hanging 0.5 below it; the three particles sit on joints 1 to 3.
class VerletRootTest : public ::testing::Test {
protected:
    VerletRootTest() {
        rig.AddJoint(test::JointName(0), -1, MakeJoint(vec3()));
        rig.AddJoint(test::JointName(1), 0, MakeJoint(vec3(0, 1, 0)));
        rig.AddJoint(test::JointName(2), 1, MakeJoint(vec3(0, -0.5f, 0)));
        rig.AddJoint(test::JointName(3), 2, MakeJoint(vec3(0, -0.5f, 0)));
        pose = std::make_unique<SkeletonPose>(&rig);
    }

    std::unique_ptr<CountingVerletSim> MakeSim(bool strands = false) {
        const vec3 rest[3] = {{0, 1, 0}, {0, 0.5f, 0}, {0, 0, 0}};
        auto sim = std::make_unique<CountingVerletSim>(Transform{vec3(0, 1, 0), quat::Identity()}, 3, rest, strands);
        const float minimums[2] = {0.25f, 0.25f};
        const float maximums[2] = {0.5f, 0.5f};
        EXPECT_TRUE(sim->AddChain(0, 3, minimums, maximums, 0.0f, 0.0f, 0.0f, 0.0f));
        sim->Reset();
        return sim;
    }

    // Puts the chain root at position, turned by rotation, its subtree following.
    void MoveRoot(const vec3& position, const quat& rotation = quat::Identity()) {
        pose->SetModelTransform(MakeJoint(position, rotation), 1, true);
    }

    Rig rig;
    std::unique_ptr<SkeletonPose> pose;
};

TEST_F(VerletRootTest, AnUnmovedRootGivesNoCarryAndNoSubSteps) {
    auto sim = MakeSim();
    sim->UpdateRoot(*pose, 1, false);
    EXPECT_EQ(sim->Params().carry, vec4());
    EXPECT_EQ(sim->hairForceCalls, 0);
    ExpectNear(sim->RootMatrix().GetTranslation(), vec3(0, 1, 0), 0.0f);
}

TEST_F(VerletRootTest, SubStepsFollowTheTurnAndTheMoveOfTheRoot) {
    const float s45 = 0.70710677f;  // cos 45 degrees rounded down
    const struct {
        const char* name;
        bool strands;
        vec3 position;
        quat rotation;
        int expected;
    } cases[] = {
        {"reset without movement", false, vec3(0, 1, 0), quat::Identity(), 1},
        {"strand set", true, vec3(0, 1, 0), quat::Identity(), 3},
        {"quarter turn", false, vec3(0, 1, 0), quat(0, s45, 0, s45), 29},
        {"larger turn", false, vec3(0, 1, 0), quat::FromAxisAngle(kY, DegToRad(100.0f)), 29},
        {"move of 0.3", false, vec3(0.3f, 1, 0), quat::Identity(), 29},
        {"move of 0.15", false, vec3(0, 1, 0.15f), quat::Identity(), 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pose->ResetToReference();
        auto sim = c.strands ? MakeSim(true) : MakeSim();
        sim->Params().oneShot = vec4(0.3f, 0, 0, 0);
        MoveRoot(c.position, c.rotation);
        sim->UpdateRoot(*pose, 1, true);
        EXPECT_EQ(sim->hairForceCalls, c.expected);
        // The last sub-step used up its share of B: the step finds none.
        EXPECT_EQ(sim->Params().oneShot, vec4());
        // The root matrix ends on the new root.
        ExpectNear(sim->RootMatrix().GetTranslation(), c.position, 0.0f);
    }
}

TEST_F(VerletRootTest, PendingSubStepsDrainByTenPerUpdate) {
    auto sim = MakeSim();
    sim->Params().pendingSubSteps = 20;
    const int expected[3] = {19, 9, 0};
    for (int update = 0; update < 3; ++update) {
        sim->hairForceCalls = 0;
        sim->UpdateRoot(*pose, 1, false);
        EXPECT_EQ(sim->hairForceCalls, expected[update]) << update;
    }
    EXPECT_EQ(sim->Params().pendingSubSteps, 0u);
}

TEST_F(VerletRootTest, TheCarryFollowsTheRootsMoveAndTurn) {
    auto sim = MakeSim();
    sim->Params().firstRestPosition = vec3(0, 0, 0.5f);
    // Translation weights (0.1, 0.15, 0.1): 0.9, 0.85 and 0.9 of the move.
    MoveRoot(vec3(0.1f, 1.2f, 0.1f));
    sim->UpdateRoot(*pose, 1, false);
    ExpectNear(sim->Params().carry, vec4(0.09f, 0.17f, 0.09f, 0), 1e-6f);
    ExpectNear(sim->Params().storedCarry, vec3(0.09f, 0.17f, 0.09f), 1e-6f);
    // A quarter turn about X takes the z axis from (0, 0, 1) to (0, -1, 0):
    // (1 - rotation weight) * dz * 0.5 * h with h = 0.5.
    MoveRoot(vec3(0.1f, 1.2f, 0.1f), quat::FromAxisAngle(kX, kHalfPi));
    sim->UpdateRoot(*pose, 1, false);
    ExpectNear(sim->Params().carry, vec4(0, -0.85f * 0.25f, -0.9f * 0.25f, 0), 1e-6f);
    // A second update in the same tick measures no movement.
    sim->UpdateRoot(*pose, 1, false);
    ExpectNear(sim->Params().carry, vec4(), 1e-7f);
}

TEST_F(VerletRootTest, GravityBlendsBetweenTheEntityFrameAndTheTurnedRoot) {
    const struct {
        float blend;
        vec3 expected;
    } cases[] = {
        {0.0f, vec3(0, -9.8f, 0)},
        {1.0f, vec3(9.8f, 0, 0)},
        {-1.0f, vec3(-9.8f, 0, 0)},
        {0.5f, vec3(4.9f, -4.9f, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blend);
        auto sim = MakeSim();
        sim->Params().effectiveGravity.w = c.blend;
        MoveRoot(vec3(0, 1, 0), quat::FromAxisAngle(kZ, kHalfPi));
        sim->UpdateRoot(*pose, 1, false);
        ExpectNear(sim->Params().effectiveGravity.xyz(), c.expected, 1e-5f);
        EXPECT_EQ(sim->Params().effectiveGravity.w, c.blend);
    }
    // The plain gravity is seen from the entity: a quarter roll about Z
    // turns it onto -x.
    auto sim = MakeSim();
    const Transform rolled{vec3(), quat::FromAxisAngle(kZ, kHalfPi)};
    sim->SetWorldTransforms(rolled, rolled);
    pose->ResetToReference();
    sim->UpdateRoot(*pose, 1, false);
    ExpectNear(sim->Params().effectiveGravity.xyz(), vec3(-9.8f, 0, 0), 1e-5f);
}

TEST_F(VerletRootTest, AWorldCarryOfOneKeepsParticlesFixedInTheWorld) {
    auto sim = MakeSim();
    sim->Params().worldCarry = 1.0f;
    PlaceParticles(*sim, {vec4(0, 1, 0, 0), vec4(0.3f, 0.5f, 0, 0), vec4(0.1f, 0, 0.4f, 0)});
    const Transform previous{vec3(), quat::Identity()};
    const Transform current{vec3(1, 0, 0.5f), quat::FromAxisAngle(kY, DegToRad(30.0f))};
    sim->SetWorldTransforms(previous, current);
    MoveRoot(vec3(0.1f, 1, 0));
    vec3 before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = sim->Positions()[i].xyz();
    sim->UpdateRoot(*pose, 1, false);
    for (int i = 0; i < 3; ++i) {
        ExpectNear(quat::Rotate(sim->Positions()[i].xyz(), current.rotation) + current.position, before[i], 1e-6f);
        ExpectNear(sim->PreviousPositions()[i].xyz(), sim->Positions()[i].xyz(), 1e-6f);
    }
    EXPECT_EQ(sim->Params().carry, vec4());
}

TEST_F(VerletRootTest, SetInertiaFiltersJumpsAndSnapsToRestOnLargeOnes) {
    const struct {
        const char* name;
        vec3 stored;
        vec3 axisChange;
        vec3 translation;
        vec3 expected;
        bool atRest;
    } cases[] = {
        // raw = 1.5 * (0.01 * 10) = 0.15: rising, filter 0.6.
        {"rising", vec3(), vec3(), vec3(10, 0, 0), vec3(0.09f, 0, 0), false},
        // Weaker than the stored 0.2: filter 0.9.
        {"decaying", vec3(0.2f, 0, 0), vec3(), vec3(10, 0, 0), vec3(0.155f, 0, 0), false},
        {"axis", vec3(), vec3(0, 10, 0), vec3(), vec3(0, 0.18f, 0), false},
        // raw 0.45 (squared 0.2025): ignored, B repeats the stored offset.
        {"ignored", vec3(0.1f, 0, 0), vec3(), vec3(30, 0, 0), vec3(0.1f, 0, 0), false},
        // raw 1.5 (squared 2.25): back to rest, B zero.
        {"snapped", vec3(0.1f, 0, 0), vec3(), vec3(100, 0, 0), vec3(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = MakeSim();
        PlaceParticles(*sim, {vec4(0, 1, 0, 0), vec4(1, 1, 1, 0), vec4(2, 2, 2, 0)});
        sim->Params().storedInertiaOffset = c.stored;
        sim->SetInertia(c.axisChange, c.translation);
        ExpectNear(sim->Params().oneShot, vec4(c.expected, 0.0f), 1e-6f);
        ExpectNear(sim->Params().storedInertiaOffset, c.expected, 1e-6f);
        EXPECT_EQ(sim->Positions()[2] == sim->RestPositions()[2], c.atRest);
    }
}

TEST_F(VerletRootTest, AZeroScaleLeavesTheRootMatrixUnscaledButZeroesScaledLengths) {
    auto sim = MakeSim();
    pose->SetLocalTransform(MakeJoint(vec3(0, 1, 0), quat::Identity(), vec4(0, 2, 1, 1)), 1);
    pose->SetLocalTransform(MakeJoint(vec3(0, -0.5f, 0), quat::Identity(), vec4(0.5f, 0.5f, 0.5f, 1)), 2);
    sim->UpdateRoot(*pose, 1, false);
    ExpectNear(sim->RootMatrix().GetRow(0), vec4(1, 0, 0, 0), 0.0f);
    ExpectNear(sim->RootMatrix().GetRow(1), vec4(0, 2, 0, 0), 0.0f);
    ExpectNear(sim->RootMatrix().GetRow(3), vec4(0, 1, 0, 1), 0.0f);

    const uint8_t joints[3] = {1, 2, 3};
    const VerletChainSegment* segments = reinterpret_cast<const VerletChainSegment*>(sim->PackedChains() + 1);
    // Joint 2 lies outside a level of two joints: its segment keeps its lengths.
    sim->ScaleChainLengths(*pose, 2, joints, 3);
    EXPECT_EQ(segments[0].minimum, 0.0f);
    EXPECT_EQ(segments[0].maximum, 0.0f);
    EXPECT_EQ(segments[1].minimum, 0.25f);
    EXPECT_EQ(segments[1].maximum, 0.5f);
    sim->ScaleChainLengths(*pose, 4, joints, 3);
    EXPECT_EQ(segments[1].minimum, 0.125f);
    EXPECT_EQ(segments[1].maximum, 0.25f);
    EXPECT_EQ(segments[1].baseMaximum, 0.5f);
}

}  // namespace
}  // namespace Yx
