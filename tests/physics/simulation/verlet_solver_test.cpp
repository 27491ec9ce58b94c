// The solver's kernels, each against hand-computed corrections, and the
// order of work of one solve.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/math_test_helpers.h"
#include "core/math_util.h"
#include "core/matrix44.h"
#include "core/quat.h"
#include "physics/simulation/verlet_sim.h"
#include "physics/simulation/verlet_test_support.h"

namespace Yx {
namespace {

using test::MakeVerletLine;
using test::PlaceParticles;

// Two or three particles placed, one record solved, positions compared.
struct PairCase {
    const char* name;
    vec4 a;
    vec4 b;
    float minimum;  // the stick's rest length, or the range's minimum
    // Read by the range cases alone; the stick cases leave it at 0 and build their record from
    // minimum.
    float maximum;
    // Scales the whole correction: 1 removes the length error in one solve, 0.5 removes half of
    // it.
    float stiffness;
    vec4 expectedA;
    vec4 expectedB;
};

// The two particles share the length error evenly, each moving half of it times the stiffness
// along the line between them. Length 2 against a rest length of 1 is 1 too long, so both move in
// by 0.5, or by 0.25 at stiffness 0.5. Length 0.5 is 0.5 too short, so both move out by 0.25.
// Coincident particles give no direction to push along and have to stay where they are.
TEST(VerletSimKernels, SolveSticks) {
    const PairCase cases[] = {
        {"stretched", vec4(0, 0, 0, 0), vec4(2, 0, 0, 0), 1, 0, 1, vec4(0.5f, 0, 0, 0), vec4(1.5f, 0, 0, 0)},
        {"half stiff", vec4(0, 0, 0, 0), vec4(2, 0, 0, 0), 1, 0, 0.5f, vec4(0.25f, 0, 0, 0), vec4(1.75f, 0, 0, 0)},
        {"compressed", vec4(0, 0, 0, 0), vec4(0, 0.5f, 0, 0), 1, 0, 1, vec4(0, -0.25f, 0, 0), vec4(0, 0.75f, 0, 0)},
        // The fourth lane carries no meaning: the kernel leaves it alone.
        {"w kept", vec4(0, 0, 0, 7), vec4(0, 0, 2, 3), 1, 0, 1, vec4(0, 0, 0.5f, 7), vec4(0, 0, 1.5f, 3)},
        {"coincident", vec4(1, 1, 1, 0), vec4(1, 1, 1, 0), 1, 0, 1, vec4(1, 1, 1, 0), vec4(1, 1, 1, 0)},
    };
    for (const PairCase& c : cases) {
        // Puts the case's name into failure messages, as the whole table shares the same
        // assertions.
        SCOPED_TRACE(c.name);
        auto sim = MakeVerletLine(2);
        PlaceParticles(*sim, {c.a, c.b});
        const VerletStick stick{0, 1, c.minimum, c.stiffness, 0.0f};
        sim->SolveSticks(1, &stick);
        // The bit-level square root estimates are good to about 5e-6.
        ExpectNear(sim->Positions()[0], c.expectedA, 1e-5f);
        ExpectNear(sim->Positions()[1], c.expectedB, 1e-5f);
    }
}

// A range acts like a stick whose rest length is whichever limit is broken, and does nothing
// between the limits or exactly on one. Length 3 against a maximum of 2 moves both particles in by
// 0.5; length 0.5 against a minimum of 1 moves both out by 0.25. With the limits crossed (minimum
// 2, maximum 1), length 1.5 breaks both and is pushed out to 2, 0.25 at each end.
TEST(VerletSimKernels, SolveRanges) {
    const PairCase cases[] = {
        {"above the maximum", vec4(), vec4(3, 0, 0, 0), 1, 2, 1, vec4(0.5f, 0, 0, 0), vec4(2.5f, 0, 0, 0)},
        {"below the minimum", vec4(), vec4(0.5f, 0, 0, 0), 1, 2, 1, vec4(-0.25f, 0, 0, 0), vec4(0.75f, 0, 0, 0)},
        {"inside", vec4(), vec4(1.5f, 0, 0, 0), 1, 2, 1, vec4(), vec4(1.5f, 0, 0, 0)},
        {"exactly at the maximum", vec4(), vec4(2, 0, 0, 0), 1, 2, 1, vec4(), vec4(2, 0, 0, 0)},
        {"half stiff", vec4(), vec4(0, 0, 3, 0), 1, 2, 0.5f, vec4(0, 0, 0.25f, 0), vec4(0, 0, 2.75f, 0)},
        // Crossed limits: the minimum wins.
        {"minimum above maximum", vec4(), vec4(1.5f, 0, 0, 0), 2, 1, 1, vec4(-0.25f, 0, 0, 0), vec4(1.75f, 0, 0, 0)},
        {"coincident", vec4(1, 2, 3, 0), vec4(1, 2, 3, 0), 1, 2, 1, vec4(1, 2, 3, 0), vec4(1, 2, 3, 0)},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = MakeVerletLine(2);
        PlaceParticles(*sim, {c.a, c.b});
        const VerletRange range{0, 1, c.minimum, c.maximum, c.stiffness};
        sim->SolveRanges(1, &range);
        ExpectNear(sim->Positions()[0], c.expectedA, 1e-5f);
        ExpectNear(sim->Positions()[1], c.expectedB, 1e-5f);
    }
}

// Shared by the bend and cone tests. The limit is a cosine, so a larger value is a tighter limit.
// The cone cases have two particles: they leave p2 and stiffness unused, and expected2 then holds
// the result for particle 1.
struct TripleCase {
    const char* name;
    vec4 p0, p1, p2;
    float limit;
    float stiffness;
    vec3 expected2;
};

// When the cosine between the segments e1 and e2 falls below the limit, e2 is tilted towards e1 by
// stiffness times the shortfall and scaled back to its old length. Only the last particle moves.
// For "bent", n = (0.5, 1, 0) has length sqrt(1.25), so particle 2 lands at about (1.447, 0.894,
// 0). The new cosine is 0.447, so a single solve approaches the limit of 0.5 without reaching it.
TEST(VerletSimKernels, SolveBends) {
    // Reciprocal lengths of the tilted segment: 1 + 0.5 * 0.5 = 1.25 at full stiffness, 1 + 0.25 *
    // 0.25 = 1.0625 at half.
    const float r125 = 1.0f / std::sqrt(1.25f);
    const float r10625 = 1.0f / std::sqrt(1.0625f);
    const TripleCase cases[] = {
        // A right angle (cos 0) against a limit of 0.5: n = e2 + 0.5 e1.
        {"bent", vec4(), vec4(1, 0, 0, 0), vec4(1, 1, 0, 0), 0.5f, 1, vec3(1 + 0.5f * r125, r125, 0)},
        {"half stiff", vec4(), vec4(1, 0, 0, 0), vec4(1, 1, 0, 0), 0.5f, 0.5f, vec3(1 + 0.25f * r10625, r10625, 0)},
        {"within the limit", vec4(), vec4(1, 0, 0, 0), vec4(1, 1, 0, 0), -0.5f, 1, vec3(1, 1, 0)},
        {"zero first segment", vec4(1, 0, 0, 0), vec4(1, 0, 0, 0), vec4(1, 1, 0, 0), 0.5f, 1, vec3(1, 1, 0)},
    };
    for (const TripleCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = MakeVerletLine(3);
        PlaceParticles(*sim, {c.p0, c.p1, c.p2});
        // The record names only its first particle, 0; the bend runs over 0, 1 and 2.
        const VerletBend bend{0, c.limit, c.stiffness, 0.0f};
        sim->SolveBends(1, &bend);
        ExpectNear(sim->Positions()[2].xyz(), c.expected2, 1e-6f);
        // The middle particle is the pivot and must not change by even a rounding error, hence the
        // zero tolerance.
        ExpectNear(sim->Positions()[1], c.p1, 0.0f);
    }
}

// The segment from particle 0 to particle 1 is held within 35 degrees of the axis, here straight
// down. The segment (2, 0, 0) has cosine 0, so c times the axis is added, giving (2, -c, 0), and
// the result is scaled back to length 2: about (1.851, -0.758, 0). As with bends, one solve moves
// towards the limit but stops short of it.
TEST(VerletSimKernels, SolveCones) {
    const float c = Cos(DegToRad(35.0f));
    const float r = 1.0f / std::sqrt(4.0f + c * c);
    const TripleCase cases[] = {
        // Perpendicular to the axis: n = e + c axis, kept at the length 2.
        {"outside", vec4(), vec4(2, 0, 0, 0), vec4(), c, 0, vec3(4 * r, -2 * c * r, 0)},
        {"inside", vec4(), vec4(0.1f, -2, 0, 0), vec4(), c, 0, vec3(0.1f, -2, 0)},
        {"zero segment", vec4(1, 1, 1, 0), vec4(1, 1, 1, 0), vec4(), c, 0, vec3(1, 1, 1)},
    };
    // Named k because c is already the cosine of the limit.
    for (const TripleCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto sim = MakeVerletLine(2);
        PlaceParticles(*sim, {k.p0, k.p1});
        VerletCone cone;
        // The limit goes into both axis.w and cosLimit, so the two copies agree whichever one is
        // read.
        cone.axis = vec4(0, -1, 0, k.limit);
        cone.cosLimit = k.limit;
        sim->SolveCones(1, &cone);
        ExpectNear(sim->Positions()[1].xyz(), k.expected2, 1e-6f);
        ExpectNear(sim->Positions()[0], k.p0, 0.0f);
    }
}

// A chain solves its segments in order, and split is the parent's share of each correction. Length
// 2 against a maximum of 1 is 1 too long: with split 0.25 the parent moves 0.25 forward and the
// child 0.75 back, to 1.25. A length below the minimum pushes the two apart, and as with ranges
// the minimum wins when the limits are crossed.
TEST(VerletSimKernels, SolveChainsSplitsEachCorrectionBetweenParentAndChild) {
    const struct {
        const char* name;
        float x1;  // particle 1 on +x from particle 0 at the origin
        float minimum;
        float maximum;
        float split;
        float expected0;
        float expected1;
    } cases[] = {
        {"child takes all", 2.0f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f},
        {"even split", 2.0f, 0.5f, 1.0f, 0.5f, 0.5f, 1.5f},
        {"parent takes a quarter", 2.0f, 0.5f, 1.0f, 0.25f, 0.25f, 1.25f},
        {"parent takes all", 2.0f, 0.5f, 1.0f, 1.0f, 1.0f, 2.0f},
        {"exactly at the maximum", 1.0f, 0.5f, 1.0f, 0.5f, 0.0f, 1.0f},
        {"below the minimum", 0.25f, 0.5f, 1.0f, 0.5f, -0.125f, 0.375f},
        {"minimum above maximum", 1.5f, 2.0f, 1.0f, 0.5f, -0.25f, 1.75f},
        {"coincident", 0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = MakeVerletLine(2);
        // Limits are given per segment, one fewer than the particles, so two particles need just
        // one value of each.
        ASSERT_TRUE(sim->AddChain(0, 2, &c.minimum, &c.maximum, 0.0f, c.split, 0.0f, 0.0f));
        // The kernel walks the packed form of the chains, so packing has to follow AddChain and
        // precede SolveChains.
        ASSERT_TRUE(sim->PackChains());
        PlaceParticles(*sim, {vec4(), vec4(c.x1, 0, 0, 0)});
        sim->SolveChains(sim->PackedChains(), sim->PackedChainBytes());
        EXPECT_FLOAT_EQ(sim->Positions()[0].x, c.expected0);
        EXPECT_FLOAT_EQ(sim->Positions()[1].x, c.expected1);
    }

    // Slightly above the maximum: back to it, parent b and child 1 - b.
    auto sim = MakeVerletLine(3);
    const float minimums[2] = {0.5f, 0.5f};
    const float maximums[2] = {1.0f, 1.0f};
    ASSERT_TRUE(sim->AddChain(0, 3, minimums, maximums, 0.0f, 0.25f, 0.0f, 0.0f));
    ASSERT_TRUE(sim->PackChains());
    PlaceParticles(*sim, {vec4(), vec4(0, 0, 1.001f, 0), vec4(0, 0, 2.001f, 0)});
    sim->SolveChains(sim->PackedChains(), sim->PackedChainBytes());
    EXPECT_NEAR(sim->Positions()[0].z, 0.25f * 0.001f, 1e-7f);
    // The corrected child (1.00025) carries on as the next segment's parent
    // and moves by a quarter of that segment's correction too.
    EXPECT_NEAR(sim->Positions()[1].z, 1.00025f + 0.25f * 0.00075f, 1e-6f);
    // The last particle moves back by 0.75 * 0.00075 to 2.0004375, exactly 1 from its parent at
    // 1.0004375. The parent's second move leaves the first segment slightly long again, which is
    // why only the last segment is checked against its limit.
    EXPECT_NEAR(sim->Positions()[2].z - sim->Positions()[1].z, 1.0f, 1e-6f);
}

TEST(VerletSimKernels, SolveTethersPullsBackTowardsTheRootCarriedPoint) {
    // The root at (0, 1, 0) turned a quarter about Y: the tether point
    // (1, 0, 0) of the root frame is (0, 1, -1) in the simulation frame.
    const Transform root{vec3(0, 1, 0), quat::FromAxisAngle(kY, kHalfPi)};
    // One simulation serves both cases, since placing the particles again undoes what the previous
    // case moved.
    auto sim = MakeVerletLine(2, 1.0f, root);
    const vec3 centre(0, 1, -1);
    const struct {
        const char* name;
        vec3 particle;
        vec3 expected;
    } cases[] = {
        {"outside", centre + vec3(3, 0, 0), centre + vec3(1, 0, 0)},
        {"inside", centre + vec3(0, 0.5f, 0), centre + vec3(0, 0.5f, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceParticles(*sim, {vec4(), vec4(c.particle, 0.0f)});
        // Point in the root frame, then particle index and radius. The particle 3 away is pulled
        // back onto the sphere of radius 1, while the one at 0.5 is left alone.
        const VerletTether tether{vec4(1, 0, 0, 0), 1, 1.0f, 0.0f, 0.0f};
        sim->SolveTethers(1, &tether);
        ExpectNear(sim->Positions()[1].xyz(), c.expected, 1e-6f);
    }
}

// Unlike a plane collider, the constraint pulls the particle onto the plane from either side. At y
// = 3 the signed distance is 3 - 1 = 2; stiffness 1 removes all of it and 0.5 leaves y = 2. From y
// = 0 the distance is -1 and the particle rises to y = 1.
TEST(VerletSimKernels, SolvePlaneConstraintsProjectsFromBothSides) {
    const struct {
        const char* name;
        vec3 particle;
        float stiffness;
        vec3 expected;
    } cases[] = {
        {"above", vec3(2, 3, 4), 1.0f, vec3(2, 1, 4)},
        {"half stiff", vec3(2, 3, 4), 0.5f, vec3(2, 2, 4)},
        {"below", vec3(0, 0, 0), 1.0f, vec3(0, 1, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = MakeVerletLine(1);
        PlaceParticles(*sim, {vec4(c.particle, 0.0f)});
        VerletPlaneConstraint plane;
        plane.normal = kY;
        // The plane is where dot(normal, p) + offset = 0, so the offset is the negated height.
        plane.offset = -1.0f;  // y = 1
        plane.stiffness = c.stiffness;
        sim->SolvePlaneConstraints(1, &plane);
        ExpectNear(sim->Positions()[0].xyz(), c.expected, 0.0f);
    }
}

TEST(VerletSimKernels, SolveAnchorsBlendsTowardsTheTarget) {
    auto sim = MakeVerletLine(1);
    PlaceParticles(*sim, {vec4(4, 0, 0, 0)});
    VerletAnchor anchor;
    anchor.target = vec4(0, 2, 4, 0);
    anchor.stiffness = 0.25f;
    // Stored separately from stiffness, so code that fills a record by hand must keep the two
    // summing to 1.
    anchor.oneMinusStiffness = 0.75f;
    sim->SolveAnchors(1, &anchor);
    ExpectNear(sim->Positions()[0], vec4(3, 0.5f, 1, 0), 0.0f);
}

TEST(VerletSimKernels, CollideSpheresPushesEveryParticleButTheFirst) {
    auto sim = MakeVerletLine(4);
    // Particles 0 and 1 start at the same point inside the sphere, so the only difference between
    // their results is the exemption of particle 0.
    PlaceParticles(*sim, {vec4(0.5f, 0, 0, 0), vec4(0.5f, 0, 0, 0), vec4(0, 2, 0, 0), vec4()});
    // Centre, then the radius repeated in all four lanes.
    const VerletSim::GatheredSphere sphere{vec4(), vec4(1, 1, 1, 1)};
    sim->CollideSpheres(1, &sphere);
    ExpectNear(sim->Positions()[0], vec4(0.5f, 0, 0, 0), 0.0f);
    ExpectNear(sim->Positions()[1], vec4(1, 0, 0, 0), 1e-6f);
    ExpectNear(sim->Positions()[2], vec4(0, 2, 0, 0), 0.0f);  // outside
    ExpectNear(sim->Positions()[3], vec4(), 0.0f);            // on the centre: no direction
}

// End b is tested first and its sphere wins where it overlaps the cylinder. The particle (1.9,
// 0.2, 0) is sqrt(0.05) from end b and is pushed radially from there to about (1.553, 0.894, 0);
// the cylinder would have sent it to (1.9, 1, 0). The "on the axis" particle is exactly one radius
// from both ends, so neither end pushes it, and the cylinder has no direction to push in.
TEST(VerletSimKernels, CollideCapsulesPrefersEndBThenEndAThenTheCylinder) {
    const float s = 1.0f / std::sqrt(0.05f);
    const struct {
        const char* name;
        vec3 a, b, particle, expected;
    } cases[] = {
        {"cylinder", vec3(), vec3(2, 0, 0), vec3(1, 0.5f, 0), vec3(1, 1, 0)},
        {"end a", vec3(), vec3(2, 0, 0), vec3(-0.5f, 0, 0), vec3(-1, 0, 0)},
        {"end b", vec3(), vec3(2, 0, 0), vec3(2.3f, 0.3f, 0), vec3(2 + 0.3f / std::sqrt(0.18f), 0.3f / std::sqrt(0.18f), 0)},
        {"end b over the cylinder", vec3(), vec3(2, 0, 0), vec3(1.9f, 0.2f, 0), vec3(2 - 0.1f * s, 0.2f * s, 0)},
        {"outside", vec3(), vec3(2, 0, 0), vec3(1, 1.5f, 0), vec3(1, 1.5f, 0)},
        {"on the axis", vec3(), vec3(2, 0, 0), vec3(1, 0, 0), vec3(1, 0, 0)},
        // Coinciding ends: a sphere at the ends.
        {"zero length", vec3(1, 1, 1), vec3(1, 1, 1), vec3(1.5f, 1, 1), vec3(2, 1, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = MakeVerletLine(2);
        PlaceParticles(*sim, {vec4(c.particle, 0.0f), vec4(c.particle, 0.0f)});
        // The third member is b - a, not normalised, so it is zero for the "zero length" case.
        const VerletSim::GatheredCapsule capsule{vec4(c.a, 0.0f), vec4(c.b, 0.0f), vec4(c.b - c.a, 0.0f),
                                                 vec4(1, 1, 1, 1)};
        sim->CollideCapsules(1, &capsule);
        ExpectNear(sim->Positions()[0].xyz(), c.particle, 0.0f);
        ExpectNear(sim->Positions()[1].xyz(), c.expected, 2e-6f);
    }
}

// The particle is first pushed onto the plane, and friction then draws it back towards its
// previous position. Static: from (0, 1, 0) the previous position is 0.005 away, so it goes back
// 0.0045 to y = 0.9955, slightly below the plane. Sliding: the movement in x is -1, of which 0.2 /
// 5 = 0.04 is given up. Without contact, friction does nothing.
TEST(VerletSimKernels, CollidePlanesPushesOutWithAndWithoutFriction) {
    const struct {
        const char* name;
        int32_t friction;
        vec3 particle;
        vec3 previous;
        vec3 expected;
    } cases[] = {
        {"below", 0, vec3(0, 0, 0), vec3(0, 0, 0), vec3(0, 1, 0)},
        {"above", 0, vec3(3, 2, 0), vec3(0, 0, 0), vec3(3, 2, 0)},
        // Pushed to within 0.0075 of the previous position: 90 % back.
        {"static friction", 1, vec3(0, 0.99f, 0), vec3(0, 0.995f, 0), vec3(0, 1 - 0.9f * 0.005f, 0)},
        // Otherwise 0.2 / iterations (5) of the movement is given up.
        {"sliding friction", 1, vec3(0, 0.5f, 0), vec3(1, 1, 0), vec3(0.04f, 1, 0)},
        {"friction without contact", 1, vec3(0, 2, 0), vec3(1, 1, 0), vec3(0, 2, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = MakeVerletLine(1);
        PlaceParticles(*sim, {vec4(c.particle, 0.0f)});
        // Has to follow PlaceParticles, which sets the previous position equal to the current one
        // and so would leave friction no movement to act on.
        sim->PreviousPositions()[0] = vec4(c.previous, 0.0f);
        VerletPlaneCollider plane;
        plane.point = vec4(0, 1, 0, 0);
        plane.frameNormal = vec4(0, 1, 0, 0);
        plane.friction = c.friction;
        sim->CollidePlanes(1, &plane);
        // Planes move particle 0 as well.
        ExpectNear(sim->Positions()[0].xyz(), c.expected, 1e-6f);
    }
}

// Inner particles move towards their foot on the line between the chain's ends by r times a factor
// that alternates between 1.03 and 0.97; the ends stay. At r = 1, particle 1 overshoots the line
// from y = 1 to -0.03, and particle 2 stops short of it, going from -1 to -0.03.
TEST(VerletSimKernels, StraightenChainsPullsInnerParticlesTowardsTheLineAlternately) {
    auto sim = MakeVerletLine(4);
    const float lengths[3] = {0.0f, 0.0f, 0.0f};
    // Wide enough that the segment limits play no part.
    const float maximums[3] = {9.0f, 9.0f, 9.0f};
    // Length 3, fraction 0.5: from 1.5 on; the span of 3 gives r = 1.
    ASSERT_TRUE(sim->AddChain(0, 4, lengths, maximums, 0.0f, 0.5f, 3.0f, 0.5f));
    ASSERT_TRUE(sim->PackChains());
    PlaceParticles(*sim, {vec4(), vec4(1, 1, 0, 0), vec4(2, -1, 0, 0), vec4(3, 0, 0, 0)});
    sim->StraightenChains(sim->PackedChains(), sim->PackedChainBytes());
    ExpectNear(sim->Positions()[1].xyz(), vec3(1, 1 - 1.03f, 0), 1e-6f);
    ExpectNear(sim->Positions()[2].xyz(), vec3(2, -1 + 0.97f, 0), 1e-6f);
    ExpectNear(sim->Positions()[3].xyz(), vec3(3, 0, 0), 0.0f);

    // A span of 2.25: excess 0.75 over the 1.5 it allows, r = 0.5.
    PlaceParticles(*sim, {vec4(), vec4(1, 1, 0, 0), vec4(2, -1, 0, 0), vec4(2.25f, 0, 0, 0)});
    sim->StraightenChains(sim->PackedChains(), sim->PackedChainBytes());
    // Half the pull of the first case: 0.5 * 1.03 = 0.515.
    ExpectNear(sim->Positions()[1].xyz(), vec3(1, 1 - 0.515f, 0), 1e-6f);

    // Short of the fraction, or a chain folded onto itself: nothing.
    for (const vec4 last : {vec4(1.4f, 0, 0, 0), vec4()}) {
        PlaceParticles(*sim, {vec4(), vec4(1, 1, 0, 0), vec4(2, -1, 0, 0), last});
        sim->StraightenChains(sim->PackedChains(), sim->PackedChainBytes());
        ExpectNear(sim->Positions()[1].xyz(), vec3(1, 1, 0), 0.0f);
    }
}

// The sign alone has to switch straightening off: -2 * 0.5 would put the threshold at -1, which
// the span of 2 exceeds. With a length of +2 the same chain would give r = 1 and move particle 1
// to y = -0.03.
TEST(VerletSimKernels, NegativeStraightenLengthSkipsStraightening) {
    auto sim = MakeVerletLine(3);
    const float lengths[2] = {0.0f, 0.0f};
    const float maximums[2] = {9.0f, 9.0f};
    ASSERT_TRUE(sim->AddChain(0, 3, lengths, maximums, 0.0f, 0.5f, -2.0f, 0.5f));
    ASSERT_TRUE(sim->PackChains());
    PlaceParticles(*sim, {vec4(), vec4(1, 1, 0, 0), vec4(2, 0, 0, 0)});
    sim->StraightenChains(sim->PackedChains(), sim->PackedChainBytes());
    ExpectNear(sim->Positions()[1].xyz(), vec3(1, 1, 0), 0.0f);
}

TEST(VerletSim, PrepareConstraintsCarriesPointsAndPlanesIntoTheSimulationFrame) {
    const Transform root{vec3(0, 2, 0), quat::Identity()};
    auto sim = MakeVerletLine(2, 1.0f, root);
    Matrix44 turned = Matrix44::RotationZ(90.0f);
    turned.SetTranslation(vec3(5, 0, 0));
    const Matrix44 table[2] = {Matrix44::Identity(), turned};
    ASSERT_TRUE(sim->SetJointMatrices(table, 2, nullptr));
    ASSERT_TRUE(sim->AddAnchor(1, vec3(1, 0, 0), kVerletRootFrame, 1.0f));
    ASSERT_TRUE(sim->AddAnchor(1, vec3(1, 0, 0), 1, 1.0f));
    ASSERT_TRUE(sim->AddWorldAnchor(0));
    // The point is expected back unchanged as the target, although the root is shifted by (0, 2,
    // 0): world anchors are not carried by the root. It has to be written before
    // PrepareConstraints, which derives the target from it.
    sim->WorldAnchors()[0].point = vec4(7, 7, 7, 0);
    ASSERT_TRUE(sim->AddPlaneCollider(kX, 2.0f, 1));
    sim->PrepareConstraints();
    ExpectNear(sim->Anchors()[0].target, vec4(1, 2, 0, 0), 0.0f);
    // Matrices act on row vectors, so row 0 is the image of the x axis. Expected values come from
    // the matrix itself, which keeps the test independent of the rounding in RotationZ.
    ExpectNear(sim->Anchors()[1].target, vec4(5 + turned.m[0][0], turned.m[0][1], 0, 0), 1e-6f);
    ExpectNear(sim->WorldAnchors()[0].target, vec4(7, 7, 7, 0), 0.0f);
    const VerletPlaneCollider& plane = sim->PlaneColliders()[0];
    ExpectNear(plane.frameNormal, vec4(turned.GetRow3(0), 0.0f), 0.0f);
    // The distance of 2 is measured along the turned normal from the joint's origin; the normal
    // itself is rotated but not translated.
    ExpectNear(plane.point, vec4(vec3(5, 0, 0) + turned.GetRow3(0) * 2.0f, 0.0f), 1e-6f);
}

TEST(VerletSim, GatherKeepsOnlyCollidersThatReachTheParticleBox) {
    auto sim = MakeVerletLine(2);
    // The fourth lane's bounds lie so far apart that x, y and z decide the overlap even if all
    // four lanes are compared.
    sim->Params().boxMin = vec4(0, 0, 0, -1e7f);
    sim->Params().boxMax = vec4(1, 1, 1, 1e7f);
    ASSERT_TRUE(sim->AddSphereCollider(vec3(1.5f, 0.5f, 0.5f), 0.6f, 0));  // reaches in
    ASSERT_TRUE(sim->AddSphereCollider(vec3(1.5f, 0.5f, 0.5f), 0.5f, 0));  // touches: strict test fails
    // Both ends lie well outside the box, so testing the end points alone would miss this one.
    ASSERT_TRUE(sim->AddCapsuleCollider(vec3(-3, 0.5f, 0.5f), vec3(3, 0.5f, 0.5f), 0.1f, 0));  // crosses
    // The segment runs at y = 3, 2 above the box's top, so a radius of 2.1 reaches it and 1.0 does
    // not.
    ASSERT_TRUE(sim->AddCapsuleCollider(vec3(0, 3, 0), vec3(1, 3, 1), 2.1f, 0));               // just reaches
    ASSERT_TRUE(sim->AddCapsuleCollider(vec3(0, 3, 0), vec3(1, 3, 1), 1.0f, 0));               // misses
    // Gathering writes through a bare pointer, so the buffers have room for every collider added,
    // not just those expected to pass.
    std::vector<VerletSim::GatheredSphere> spheres(2);
    std::vector<VerletSim::GatheredCapsule> capsules(3);
    ASSERT_EQ(sim->GatherSpheres(spheres.data()), 1u);
    EXPECT_EQ(spheres[0].radius, vec4(0.6f, 0.6f, 0.6f, 0.6f));
    ASSERT_EQ(sim->GatherCapsules(capsules.data()), 2u);
    ExpectNear(capsules[1].axis, vec4(1, 0, 1, 0), 0.0f);
}

// One solve, end to end.
class VerletSolveTest : public ::testing::Test {
protected:
    // Three particles down -y whose middle one is bent out to +x and sits
    // 3 from a tether point at the root.
    void SetUp() override {
        sim = MakeVerletLine(3);
        const float minimums[2] = {0.0f, 0.0f};
        const float maximums[2] = {5.0f, 5.0f};
        // Segments of 3 and about 3.6 lie within the limits of 0 and 5, so the chain solve moves
        // nothing. Straightening does act: the ends are 2 apart, which with length 2 and fraction
        // 0.5 gives r = 1.
        ASSERT_TRUE(sim->AddChain(0, 3, minimums, maximums, 0.0f, 0.0f, 2.0f, 0.5f));
        sim->Reset();
        // Placed last, so the solve starts from these positions.
        PlaceParticles(*sim, {vec4(), vec4(3, 0, 0, 0), vec4(0, -2, 0, 0)});
    }
    // Calling SetUp again replaces the simulation, dropping the constraints, colliders and
    // parameters set on the old one.
    std::unique_ptr<VerletSim> sim;
};

TEST_F(VerletSolveTest, ZeroIterationsStraightenOnceAndSolveNothing) {
    ASSERT_TRUE(sim->AddAnchor(1, vec3(9, 9, 9), kVerletModelFrame, 1.0f));
    sim->Params().iterations = 0;
    sim->SolveConstraints();
    // Zero iterations must give 0 here, not the infinity of a plain 1 / 0.
    EXPECT_EQ(sim->Params().inverseIterations, 0.0f);
    // Straightened (r = 1, factor 1.03) and no anchor acted.
    ExpectNear(sim->Positions()[1].xyz(), vec3(3 - 1.03f * 3, 0, 0), 1e-6f);
}

TEST_F(VerletSolveTest, TheGroundPlaneSwitchesOffTethersConesBendsAndPlaneConstraints) {
    ASSERT_TRUE(sim->AddTether(1, vec3(), 1.0f, 0.0f));
    ASSERT_TRUE(sim->AddPlaneConstraint(1, kX, 0.0f, 1.0f));
    ASSERT_TRUE(sim->AddRootCone());
    // The limit of 0.9 is far from met by the straightened chain, whose segments are almost
    // perpendicular, so an active bend would move particle 2.
    sim->Bends().PushBack(VerletBend{0, 0.9f, 1.0f, 0.0f});
    sim->Params().iterations = 1;
    // Far enough away not to push the particles itself; its presence alone is what matters.
    sim->SetGroundPlane(kY, -100.0f);
    const vec4 straightened = vec4(3 - 1.03f * 3, 0, 0, 0);
    sim->SolveConstraints();
    ExpectNear(sim->Positions()[1], straightened, 1e-6f);
    ExpectNear(sim->Positions()[2], vec4(0, -2, 0, 0), 0.0f);

    // Without it the same solve moves them.
    SetUp();
    // On the fresh simulation from SetUp. The radius is 0.01 because the straightened particle is
    // only 0.09 from the tether point and would already be inside a radius of 1.
    ASSERT_TRUE(sim->AddTether(1, vec3(), 0.01f, 0.0f));
    sim->Params().iterations = 1;
    sim->SolveConstraints();
    EXPECT_GT(FAbs(sim->Positions()[1].x - straightened.x), 1e-3f);
}

TEST_F(VerletSolveTest, SolveAppliesCollidersAnchorsAndChainsInOrder) {
    // The anchor holds particle 0 and a sphere about particle 2 pushes it
    // out; the chain, within its limits, leaves both.
    sim->Params().iterations = 1;
    ASSERT_TRUE(sim->AddSphereCollider(vec3(0, -2.5f, 0), 1.0f, 0));
    ASSERT_TRUE(sim->AddAnchor(0, vec3(0, 0.5f, 0), kVerletModelFrame, 1.0f));
    // Gathering drops colliders that do not reach this box, so it has to overlap the sphere about
    // (0, -2.5, 0).
    sim->Params().boxMin = vec4(-1, -3, -1, -1e7f);
    sim->Params().boxMax = vec4(3, 1, 1, 1e7f);
    sim->SolveConstraints();
    ExpectNear(sim->Positions()[0], vec4(0, 0.5f, 0, 0), 0.0f);
    // The particle starts 0.5 above the sphere's centre and is pushed straight up to the radius:
    // -2.5 + 1 = -1.5.
    ExpectNear(sim->Positions()[2].xyz(), vec3(0, -1.5f, 0), 1e-6f);
    EXPECT_FLOAT_EQ(sim->Params().inverseIterations, 1.0f);
}

}  // namespace
}  // namespace Yx
