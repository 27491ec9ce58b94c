/*
 * Exercises one particle simulation at a time, without a rig or a pose, against small results
 * worked out by hand. The tests go from the arrays laid out at construction through integration,
 * directions and the return to rest to the constraint and collider records. Records are checked in
 * two stages: an add refuses a bad particle or a non-finite value at once, while a bad frame is
 * accepted and dropped only by Reset. Most cases set gravity, damping or thresholds in Params
 * first, because the expected numbers hold only for those values. Comparisons are exact where a
 * value is copied or clamped and use a tolerance where rounding enters.
 */
#include "physics/simulation/verlet_sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/math_test_helpers.h"
#include "core/math_util.h"
#include "core/matrix44.h"
#include "core/quat.h"
#include "physics/simulation/verlet_test_support.h"

namespace Yx {
namespace {

using test::MakeVerletLine;
using test::PlaceParticles;

TEST(VerletSim, ConstructionLaysOutAlignedZeroPaddedArraysAndTheRootFrames) {
    // Rest positions lie away from both the origin and the root, so an array that stored them
    // relative to either would fail the checks below.
    const vec3 rest[5] = {{1, 2, 3}, {1, 1, 3}, {1, 0, 3}, {1, -1, 3}, {1, -2, 3}};
    Transform root{vec3(0, 4, 0), quat::FromAxisAngle(kY, kHalfPi)};
    VerletSim sim(root, 5, rest);
    EXPECT_EQ(sim.Count(), 5u);
    EXPECT_EQ(sim.Capacity(), 12u);  // 5 rounded up to 8, plus 4
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sim.Positions()) % 16, 0u);
    EXPECT_EQ(sim.RestPositions()[4], vec4(1, -2, 3, 0));
    // Entries 5 to 11 are padding and must be zero.
    for (uint32_t i = 5; i < sim.Capacity(); ++i)
        EXPECT_EQ(sim.RestPositions()[i], vec4());
    ExpectNear(sim.Params().firstRestPosition, vec3(1, 2, 3));
    ExpectNear(sim.RootMatrix().GetTranslation(), vec3(0, 4, 0));
    // The product tests the inverse without spelling out its elements: the root's matrix times its
    // stored inverse has to give back the identity, row by row.
    const Matrix44 product = Matrix44::Multiply(sim.RootMatrix(), sim.InverseInitialRoot());
    for (int r = 0; r < 4; ++r)
        ExpectNear(product.GetRow(r), Matrix44::Identity().GetRow(r), 1e-6f);
    // A root that cannot be inverted leaves the identity.
    Transform degenerate{vec3(), quat(0, 0, 0, 0)};
    VerletSim flat(degenerate, 1, rest);
    EXPECT_EQ(flat.InverseInitialRoot(), Matrix44::Identity());
}

// Gravity off unless a case wants it; particle 0 starts at rest.
struct IntegrationCase {
    const char* name;
    vec4 previous;  // particle 0's previous position; its position is 0
    // Multiplies gravity together with dt squared: at a dt of 0.5 and a scale of 0.25 the particle
    // falls 9.8 * 0.25 * 0.25 = 0.6125 in one step.
    float gravityScale;
    // B, taken out of the velocity before damping, then cleared by the step that used it.
    vec4 oneShot;
    // A, added undamped to both positions, so it shifts the particle without creating velocity.
    // Its w reaches the previous position but not the new one.
    vec4 carry;
    vec4 expectedPosition;
    vec4 expectedPrevious;
};

// Every row is one step from position 0, so the expected position is the damped velocity plus
// gravity and A. The fast-motion test compares squared speed: 0.4 gives 0.16, below 0.25, and
// moves 0.4 * 0.98 = 0.392; 0.5 gives exactly 0.25, counts as fast, and moves 0.5 * 0.98 * 0.2 =
// 0.098.
TEST(VerletSim, IntegrateMovesByGravityVelocityAndTheOffsets) {
    const float dt = 0.5f;
    const IntegrationCase cases[] = {
        // G = (0, -9.8, 0) * 0.25 * 0.25.
        {"gravity", vec4(), 0.25f, vec4(), vec4(), vec4(0, -0.6125f, 0, 0), vec4()},
        // v = 0.4 below the threshold 0.25 (squared 0.16): damping 0.98.
        {"slow", vec4(-0.4f, 0, 0, 0), 0.0f, vec4(), vec4(), vec4(0.392f, 0, 0, 0), vec4()},
        // v squared exactly at the threshold: damping * 0.2.
        {"at threshold", vec4(-0.5f, 0, 0, 0), 0.0f, vec4(), vec4(), vec4(0.098f, 0, 0, 0), vec4()},
        // B is subtracted from the velocity: v = 0 - (0 + B).
        {"one-shot", vec4(), 0.0f, vec4(0, 0, 0.1f, 0), vec4(), vec4(0, 0, -0.098f, 0), vec4()},
        // A moves the particle and its previous position; w ends at 0.
        {"carry", vec4(), 0.0f, vec4(), vec4(0.1f, 0, 0, 0.5f), vec4(0.1f, 0, 0, 0), vec4(0.1f, 0, 0, 0.5f)},
    };
    for (const IntegrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = MakeVerletLine(1);
        sim->Params().fastMotionThreshold = 0.25f;
        sim->Params().gravityScale = c.gravityScale;
        sim->Params().oneShot = c.oneShot;
        sim->Params().carry = c.carry;
        PlaceParticles(*sim, {vec4()});
        // Set after PlaceParticles, which leaves a particle at rest with its previous position
        // equal to its position. In the other order the velocity of the case would be lost.
        sim->PreviousPositions()[0] = c.previous;
        sim->Integrate(dt);
        ExpectNear(sim->Positions()[0], c.expectedPosition, 1e-6f);
        ExpectNear(sim->PreviousPositions()[0], c.expectedPrevious, 1e-6f);
        // B must be gone after the step while A is left untouched; replacing A is the job of the
        // root update, not of the integration.
        EXPECT_EQ(sim->Params().oneShot, vec4());
        EXPECT_EQ(sim->Params().carry, c.carry);
    }
}

TEST(VerletSim, OneShotActsOnOneIntegrationAndTheCarryStays) {
    auto sim = MakeVerletLine(1);
    sim->Params().gravityScale = 0.0f;
    // Without damping the velocity that B caused is carried over whole, so the second step moves
    // by the same -0.01 and a second use of B would show up as -0.03.
    sim->Params().damping = 1.0f;
    sim->Params().oneShot = vec4(0.01f, 0, 0, 0);
    sim->Params().carry = vec4(0, 0.02f, 0, 0);
    sim->Integrate(0.1f);
    sim->Integrate(0.1f);
    // First: x = (-0.01, 0.02), previous (0, 0.02). Second: v = (-0.01, 0),
    // x = (-0.02, 0.04): the velocity of B kept, B not applied again.
    ExpectNear(sim->Positions()[0], vec4(-0.02f, 0.04f, 0, 0), 1e-7f);
    ExpectNear(sim->Params().carry, vec4(0, 0.02f, 0, 0), 0.0f);
}

TEST(VerletSim, IntegrateBoxesTheNewPositionsFromParticleZerosOldOne) {
    auto sim = MakeVerletLine(3);
    sim->Params().gravityScale = 0.0f;
    // Keeps particle 0 out of the fast-motion case: its velocity of 1 is damped to 0.98 only,
    // which puts it at 5.98.
    sim->Params().fastMotionThreshold = 100.0f;
    PlaceParticles(*sim, {vec4(5, 5, 5, 0), vec4(-1, 2, 0, 0), vec4(0, -3, 4, 0)});
    sim->PreviousPositions()[0] = vec4(4, 5, 5, 0);  // moves on to x = 5.98
    sim->Integrate(0.1f);
    // Each bound comes from a different particle: x = -1 and z = 0 from particle 1, y = -3 from
    // particle 2, and the upper corner from particle 0. The w lanes keep the wide values -1e7 and
    // 1e7 instead of a particle's w of 0.
    ExpectNear(sim->Params().boxMin, vec4(-1, -3, 0, -1e7f), 1e-6f);
    ExpectNear(sim->Params().boxMax, vec4(5.98f, 5, 5, 1e7f), 1e-5f);
}

TEST(VerletSim, DirectionsFollowSegmentsKeepRestForShortOnesAndRepeatTheLast) {
    auto sim = MakeVerletLine(4);
    // Direction i points from particle i to i + 1. The segments are 2 along x, 0.005 along z and
    // 2.995 along z, so there is one normal, one too short and one last segment to repeat.
    PlaceParticles(*sim, {vec4(0, 0, 0, 0), vec4(2, 0, 0, 0), vec4(2, 0, 0.005f, 0), vec4(2, 0, 3, 0)});
    sim->UpdateDirections();
    ExpectNear(sim->Directions()[0], vec4(1, 0, 0, 0));
    // 0.005 is shorter than 0.01: the rest direction down -y stays.
    ExpectNear(sim->Directions()[1], vec4(0, -1, 0, 0));
    ExpectNear(sim->Directions()[2], vec4(0, 0, 1, 0));
    ExpectNear(sim->Directions()[3], vec4(0, 0, 1, 0));

    // A lone particle has no segment to take a direction from, so its directions stay zero, yet it
    // must still fall under gravity through a full step.
    auto single = MakeVerletLine(1);
    single->Step(1.0f / 30.0f);
    EXPECT_LT(single->Positions()[0].y, 0.0f);
    EXPECT_EQ(single->Directions()[0], vec4());
    EXPECT_EQ(single->RestDirections()[0], vec4());
}

TEST(VerletSim, ResetToRestPutsParticlesAndDirectionsBack) {
    auto sim = MakeVerletLine(3);
    // Both stored values feed later updates: SetInertia blends its new offset with the stored one,
    // so a leftover (1, 2, 3) would push the particles again right after a reset.
    sim->Params().storedInertiaOffset = vec3(1, 2, 3);
    sim->Params().storedCarry = vec3(1, 2, 3);
    for (int i = 0; i < 10; ++i)
        sim->Step(0.1f);
    PlaceParticles(*sim, {vec4(3, 3, 3, 0), vec4(4, 3, 3, 0)});
    sim->UpdateDirections();
    sim->ResetToRest();
    for (uint32_t i = 0; i < 3; ++i) {
        // Compared exactly, since a reset copies the rest arrays. The previous positions must
        // match as well, or the difference would act as velocity in the next step.
        EXPECT_EQ(sim->Positions()[i], sim->RestPositions()[i]);
        EXPECT_EQ(sim->PreviousPositions()[i], sim->RestPositions()[i]);
        EXPECT_EQ(sim->Directions()[i], sim->RestDirections()[i]);
    }
    EXPECT_EQ(sim->Params().storedInertiaOffset, vec3());
    EXPECT_EQ(sim->Params().storedCarry, vec3());
}

TEST(VerletSim, AddedRecordsKeepTheirStoringRules) {
    const vec3 rest[3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0.000001f}};
    // A quarter turn about Y makes the turn back visible: its conjugate takes x to z, so the rest
    // anchor's (1, 0.5, 0) is stored as about (0, 0.5, 1). The root's own height of 1 does not
    // enter.
    const quat yaw = quat::FromAxisAngle(kY, kHalfPi);
    VerletSim sim(Transform{vec3(0, 1, 0), yaw}, 3, rest);

    // Rest forms: offset + rest[p] - rest[0], turned back by the initial root.
    ASSERT_TRUE(sim.AddRestAnchor(vec3(0, 0.5f, 0), 1, 0.25f));
    const VerletAnchor& anchor = sim.Anchors()[0];
    ExpectNear(anchor.point, vec4(quat::Rotate(vec3(1, 0.5f, 0), yaw.Conjugate()), 0.0f), 1e-6f);
    EXPECT_EQ(anchor.frame, kVerletRootFrame);
    EXPECT_EQ(anchor.oneMinusStiffness, 0.75f);
    ASSERT_TRUE(sim.AddRestTether(vec3(), 1, 0.3f, 7.0f));
    ExpectNear(sim.Tethers()[0].point, vec4(quat::Rotate(vec3(1, 0, 0), yaw.Conjugate()), 0.0f), 1e-6f);
    EXPECT_EQ(sim.Tethers()[0].extra, 7.0f);
    // A world anchor starts with stiffness 0, and its stored complement has to agree with that.
    ASSERT_TRUE(sim.AddWorldAnchor(2));
    EXPECT_EQ(sim.WorldAnchors()[0].stiffness, 0.0f);
    EXPECT_EQ(sim.WorldAnchors()[0].oneMinusStiffness, 1.0f);

    // Margins never give radii below 0.01 or plane offsets below 0.
    sim.Params().colliderMargin = -1.0f;
    // The margin of -1 would make these radii and the plane offset 0.5 - 1 = -0.5, so the lower
    // limits take over.
    ASSERT_TRUE(sim.AddSphereCollider(vec3(), 0.5f, 0));
    ASSERT_TRUE(sim.AddCapsuleCollider(vec3(), vec3(0, 2, 0), 0.5f, 0));
    ASSERT_TRUE(sim.AddPlaneCollider(kY, 0.5f, 0));
    EXPECT_EQ(sim.SphereColliders()[0].radius, 0.01f);
    EXPECT_EQ(sim.CapsuleColliders()[0].radius, 0.01f);
    EXPECT_EQ(sim.CapsuleColliders()[0].length, 2.0f);
    // The reciprocal is of the squared length: 1 / (2 * 2) = 0.25.
    EXPECT_EQ(sim.CapsuleColliders()[0].inverseLengthSquared, 0.25f);
    EXPECT_EQ(sim.PlaneColliders()[0].offset, 0.0f);
    EXPECT_EQ(sim.PlaneColliders()[0].friction, 0);
    // The margin is applied when a record is added, so it must be set before the add. The new
    // records at index 1 get 0.5 + 0.25 = 0.75.
    sim.Params().colliderMargin = 0.25f;
    ASSERT_TRUE(sim.AddSphereCollider(vec3(), 0.5f, 0));
    ASSERT_TRUE(sim.AddPlaneCollider(kY, 0.5f, 0));
    EXPECT_EQ(sim.SphereColliders()[1].radius, 0.75f);
    EXPECT_EQ(sim.PlaneColliders()[1].offset, 0.75f);
    // A capsule whose ends coincide stores no infinite reciprocal.
    ASSERT_TRUE(sim.AddCapsuleCollider(vec3(1, 1, 1), vec3(1, 1, 1), 0.5f, 0));
    EXPECT_EQ(sim.CapsuleColliders()[1].inverseLengthSquared, 0.0f);

    // The ground plane is a single record in Params, apart from the added plane colliders, and has
    // friction 1 where those have 0. Here its offset is raised by 0.26 to -1.74, and its point is
    // the normal times that offset.
    sim.SetGroundPlane(kY, -2.0f);
    const VerletPlaneCollider& ground = sim.Params().groundPlane;
    EXPECT_EQ(sim.Params().groundPlaneActive, 1u);
    EXPECT_FLOAT_EQ(ground.offset, -2.0f + 0.26f);
    ExpectNear(ground.point, vec4(0, -1.74f, 0, 0), 1e-6f);
    EXPECT_EQ(ground.frameNormal, vec4(0, 1, 0, 0));
    EXPECT_EQ(ground.friction, 1);

    // The root cone: the first rest segment as its axis, cos 35 degrees.
    ASSERT_TRUE(sim.AddRootCone());
    const VerletCone& cone = sim.Cones()[0];
    // The axis stays (1, 0, 0) as in the rest positions; unlike the rest anchor's point it is not
    // turned back by the root's yaw. Its w repeats the cosine limit.
    ExpectNear(cone.axis, vec4(1, 0, 0, Cos(DegToRad(35.0f))), 1e-6f);
    EXPECT_EQ(cone.cosLimit, cone.axis.w);
    EXPECT_EQ(cone.particle, 0);
    EXPECT_EQ(cone.half, 0.5f);
    // Rest particles closer than 1e-5: the axis stays unnormalised.
    const vec3 close[2] = {{0, 0, 0}, {0, 0, 0.000001f}};
    // The segment is 1e-6 long, so its raw difference is what the axis must hold.
    VerletSim tiny(Transform{}, 2, close);
    ASSERT_TRUE(tiny.AddRootCone());
    ExpectNear(tiny.Cones()[0].axis.xyz(), vec3(0, 0, 0.000001f), 0.0f);
}

TEST(VerletSim, AddChainBuildsABlockAndPackChainsJoinsThem) {
    auto sim = MakeVerletLine(5);
    const float minimums[3] = {0.5f, 0.6f, 0.7f};
    const float maximums[3] = {1.0f, 1.1f, 1.2f};
    // Particles 1 to 4 have three segments between them, so three lengths are read. The angle is
    // given in degrees and stored as its cosine: 60 becomes 0.5.
    ASSERT_TRUE(sim->AddChain(1, 4, minimums, maximums, 60.0f, 0.25f, -3.0f, 0.5f));
    // With one particle there is no segment and no length to read, so null arrays are accepted.
    ASSERT_TRUE(sim->AddChain(0, 1, nullptr, nullptr, 0.0f, 0.5f, 2.0f, 0.5f));
    const VerletChainHeader& block = *sim->ChainBlocks()[0];
    EXPECT_EQ(block.first, 1);
    EXPECT_EQ(block.count, 4);
    EXPECT_EQ(block.straightenLength, 0.0f);  // negative stored as 0
    EXPECT_EQ(block.straightenStrength, 1.0f);
    EXPECT_NEAR(block.cosAngle, 0.5f, 1e-6f);
    EXPECT_EQ(block.massSplit, 0.25f);
    // Stored ready for use as the split minus one: 0.25 - 1 = -0.75.
    EXPECT_EQ(block.massSplitMinusOne, -0.75f);
    const VerletChainSegment* segments = reinterpret_cast<const VerletChainSegment*>(&block + 1);
    EXPECT_EQ(segments[2].minimum, 0.7f);
    EXPECT_EQ(segments[2].baseMaximum, 1.2f);
    EXPECT_EQ(segments[3].maximum, 0.0f);  // the closing record of zeros

    ASSERT_TRUE(sim->PackChains());
    // Sizes count 16-byte units: a header takes 3 and each particle one segment record, the
    // closing one included. That gives 3 + 4 = 7 for the first chain and 3 + 1 = 4 for the second.
    ASSERT_EQ(sim->PackedChainBytes(), (7u + 4u) * 16u);
    const uint8_t* packed = reinterpret_cast<const uint8_t*>(sim->PackedChains());
    EXPECT_EQ(std::memcmp(packed, &block, 7 * 16), 0);
    // Blocks follow each other without a gap in the order they were added, so the second header
    // starts at byte 112. A reader has to get from one header to the next by its particle count.
    EXPECT_EQ(reinterpret_cast<const VerletChainHeader*>(packed + 7 * 16)->straightenLength, 2.0f);
}

TEST(VerletSim, AddRefusesParticlesOutsideTheSimulationAndNonFiniteValues) {
    // With four particles, index 4 still lies inside the padded arrays, so the check has to use
    // the count and not the capacity.
    auto sim = MakeVerletLine(4);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float lengths[3] = {1, 1, 1};
    const float badLengths[3] = {1, nan, 1};
    // The adds run while this table is built, all on the same simulation. The empty lists checked
    // afterwards therefore show that no refused call left a partial record.
    const struct {
        const char* name;
        bool added;
    } refused[] = {
        {"anchor past the count", sim->AddAnchor(4, vec3(), 0, 1.0f)},
        {"anchor below 0", sim->AddAnchor(-1, vec3(), 0, 1.0f)},
        {"anchor point", sim->AddAnchor(1, vec3(nan, 0, 0), 0, 1.0f)},
        {"anchor stiffness", sim->AddAnchor(1, vec3(), 0, inf)},
        {"rest anchor", sim->AddRestAnchor(vec3(), 9, 1.0f)},
        {"world anchor", sim->AddWorldAnchor(4)},
        {"stick b", sim->AddStick(0, 4, 1.0f, 1.0f)},
        {"stick length", sim->AddStick(0, 1, nan, 1.0f)},
        {"tether", sim->AddTether(5, vec3(), 1.0f, 0.0f)},
        {"tether radius", sim->AddTether(1, vec3(), -inf, 0.0f)},
        {"rest tether", sim->AddRestTether(vec3(), -3, 1.0f, 0.0f)},
        {"plane constraint", sim->AddPlaneConstraint(4, kY, 0.0f, 1.0f)},
        {"plane constraint normal", sim->AddPlaneConstraint(0, vec3(0, inf, 0), 0.0f, 1.0f)},
        {"chain past the count", sim->AddChain(2, 3, lengths, lengths, 0.0f, 0.5f, 0.0f, 0.0f)},
        {"chain of no particles", sim->AddChain(0, 0, lengths, lengths, 0.0f, 0.5f, 0.0f, 0.0f)},
        {"chain length", sim->AddChain(0, 4, badLengths, lengths, 0.0f, 0.5f, 0.0f, 0.0f)},
        {"chain split", sim->AddChain(0, 4, lengths, lengths, 0.0f, nan, 0.0f, 0.0f)},
        {"sphere", sim->AddSphereCollider(vec3(), nan, 0)},
        {"capsule", sim->AddCapsuleCollider(vec3(inf, 0, 0), vec3(), 1.0f, 0)},
        {"plane collider", sim->AddPlaneCollider(kY, nan, 0)},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(r.added) << r.name;
    EXPECT_TRUE(sim->Anchors().IsEmpty());
    EXPECT_TRUE(sim->WorldAnchors().IsEmpty());
    EXPECT_TRUE(sim->Sticks().IsEmpty());
    EXPECT_TRUE(sim->Tethers().IsEmpty());
    EXPECT_TRUE(sim->PlaneConstraints().IsEmpty());
    EXPECT_TRUE(sim->ChainBlocks().IsEmpty());
    EXPECT_TRUE(sim->SphereColliders().IsEmpty());
    EXPECT_TRUE(sim->CapsuleColliders().IsEmpty());
    EXPECT_TRUE(sim->PlaneColliders().IsEmpty());
    // The cone takes its axis from the first rest segment, which needs two particles.
    EXPECT_FALSE(MakeVerletLine(1)->AddRootCone());
}

TEST(VerletSim, AddStickRefusesIndicesThatWouldWrapInSixteenBits) {
    // 40000 particles make 32768 and 39999 valid by count, so only the limit of a signed 16-bit
    // index, 32767, can refuse them. Stored anyway, 32768 would wrap to -32768 and 39999 to
    // -25537.
    auto sim = MakeVerletLine(40000, 0.001f);
    EXPECT_TRUE(sim->AddStick(32767, 0, 1.0f, 1.0f));
    EXPECT_FALSE(sim->AddStick(0, 32768, 1.0f, 1.0f));
    EXPECT_FALSE(sim->AddStick(39999, 1, 1.0f, 1.0f));
    ASSERT_EQ(sim->Sticks().Count(), 1u);
    EXPECT_EQ(sim->Sticks()[0].a, 32767);
}

TEST(VerletSim, ResetDropsRecordsWhoseFramesLieOutsideTheTable) {
    const Matrix44 table[2] = {Matrix44::Identity(), Matrix44::Translation(vec3(0, 0, 5))};
    const uint8_t joints[1] = {3};
    auto sim = MakeVerletLine(3);
    ASSERT_TRUE(sim->SetJointMatrices(table, 2, joints));
    // The table has entries 0 and 1, and -1 is also accepted although it is no table index. So -2,
    // 2 and 200 must go, leaving three records of each kind.
    for (int32_t frame : {-2, -1, 0, 1, 2, 200}) {
        ASSERT_TRUE(sim->AddAnchor(1, vec3(1, 0, 0), frame, 1.0f));
        ASSERT_TRUE(sim->AddSphereCollider(vec3(), 1.0f, frame));
        ASSERT_TRUE(sim->AddCapsuleCollider(vec3(), kX, 1.0f, frame));
        ASSERT_TRUE(sim->AddPlaneCollider(kY, 0.0f, frame));
    }
    // Ranges and bends are appended directly: their particles are checked.
    sim->Ranges().PushBack(VerletRange{0, 2, 0.0f, 1.0f, 1.0f});
    // Particle 3 is one past the last of three. In the same way a bend starting at 1 would need
    // particle 3, while one starting at 0 ends on particle 2.
    sim->Ranges().PushBack(VerletRange{0, 3, 0.0f, 1.0f, 1.0f});
    sim->Bends().PushBack(VerletBend{0, 0.5f, 1.0f, 0.0f});
    sim->Bends().PushBack(VerletBend{1, 0.5f, 1.0f, 0.0f});
    sim->Reset();
    ASSERT_EQ(sim->Anchors().Count(), 3u);
    // The survivors keep their order, -1, 0, 1, so index 2 below is the anchor on frame 1.
    EXPECT_EQ(sim->Anchors()[0].frame, -1);
    EXPECT_EQ(sim->Anchors()[2].frame, 1);
    EXPECT_EQ(sim->SphereColliders().Count(), 3u);
    EXPECT_EQ(sim->CapsuleColliders().Count(), 3u);
    EXPECT_EQ(sim->PlaneColliders().Count(), 3u);
    EXPECT_EQ(sim->Ranges().Count(), 1u);
    EXPECT_EQ(sim->Bends().Count(), 1u);
    // The kept frame-1 anchor reads the table's entry.
    sim->PrepareConstraints();
    // The anchor's point (1, 0, 0) moved by the frame's translation (0, 0, 5) gives the target.
    // Preparing comes after Reset, since a frame such as 200 would otherwise read far past the two
    // matrices.
    ExpectNear(sim->Anchors()[2].target, vec4(1, 0, 5, 0), 0.0f);

    // The count has to be refused before a matrix is read, because the table passed here holds
    // only two.
    EXPECT_FALSE(sim->SetJointMatrices(table, VerletSim::kMaxFrames + 1, nullptr));
}

}  // namespace
}  // namespace Yx
