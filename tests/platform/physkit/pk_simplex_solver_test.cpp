/*
 * Checks the solver that slides a character along surface planes, and the step that turns a wished
 * velocity into one along the ground. Plane builds a constraint, Solve runs one solver step over a
 * list of them, and ExpectVec compares the results per axis. The first table gives the velocity
 * and displacement due after a step; the two differ when a plane is touched partway through. The
 * friction tests work on both sides of the value at which a slope starts to hold.
 */
#include "platform/physkit/pk_simplex_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/math_util.h"
#include "platform/physkit/pk_test_support.h"

namespace Yx::test {
namespace {

// The distance is what is left to travel against the normal before contact, and the normal may
// come in at another length.
PkSurfaceConstraint Plane(vec3 n, float distance = 0.0f, int priority = 2, vec3 velocity = vec3()) {
    n.Normalize();
    PkSurfaceConstraint c;
    c.plane = vec4(n.x, n.y, n.z, distance);
    c.velocity = velocity;
    c.priority = priority;
    return c;
}

struct Solved {
    PkSimplexOutput out;
    std::vector<PkSurfaceInteraction> interactions;
};

Solved Solve(const vec3& velocity, std::vector<PkSurfaceConstraint> planes, float dt = 1.0f,
             vec4 maxSurface = vec4(100, 100, 100, 100)) {
    Solved s;
    s.interactions.resize(planes.size());
    PkSimplexInput in;
    in.velocity = velocity;
    in.deltaTime = dt;
    in.minDeltaTime = 0.0f;
    in.maxSurfaceVelocity = maxSurface;
    in.constraints = planes.data();
    in.constraintCount = int(planes.size());
    // The output holds a bare pointer to one record per plane, so the vector is sized first.
    // Returning s keeps the vector's buffer and so the pointer; a copied Solved would still point
    // at the source's records.
    s.out.planeInteractions = s.interactions.data();
    PkSimplexSolve(in, s.out);
    return s;
}

void ExpectVec(const vec3& a, const vec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST(PkSimplexSolver, Table) {
    const vec3 up(0, 1, 0);
    struct Case {
        const char* name;
        vec3 velocity;
        std::vector<PkSurfaceConstraint> planes;
        vec3 velocityOut;
        vec3 displacement;
    };
    PkSurfaceConstraint lift = Plane(up, 0.0f, 1, vec3(0, 2, 0));
    const Case cases[] = {
        {"no plane", vec3(1, 2, 3), {}, vec3(1, 2, 3), vec3(1, 2, 3)},
        {"one floor", vec3(1, -1, 0), {Plane(up)}, vec3(1, 0, 0), vec3(1, 0, 0)},
        {"moving away", vec3(0, 3, 0), {Plane(up)}, vec3(0, 3, 0), vec3(0, 3, 0)},
        {"two walls: along the crease",
         vec3(-1, 0.5f, -1),
         {Plane(vec3(1, 0, 0)), Plane(vec3(0, 0, 1))},
         vec3(0, 0.5f, 0),
         vec3(0, 0.5f, 0)},
        {"three planes: stopped",
         vec3(-1, -1, -1),
         {Plane(up), Plane(vec3(1, 0, 0)), Plane(vec3(0, 0, 1))},
         vec3(),
         vec3()},
        {"rising platform carries", vec3(0, -1, 0), {lift}, vec3(0, 2, 0), vec3(0, 2, 0)},
        // Priority 4 holds; the lower floor pushing the other way is given up.
        {"steep plane over floor",
         vec3(0, 0, 0),
         {Plane(vec3(-1, 0, 0), 0.0f, 2, vec3(-1, 0, 0)), Plane(vec3(1, 0, 0), 0.0f, 4)},
         vec3(0, 0, 0),
         vec3()},
        // Touched halfway down: the rest of the step slides.
        {"touch mid-step", vec3(1, -1, 0), {Plane(up, 0.5f)}, vec3(1, 0, 0), vec3(1, -0.5f, 0)},
    };
    // The step is 1 long, so displacement equals the final velocity unless contact comes late. The
    // mid-step case falls at speed 1 for half the step and then slides, so y ends at -0.5 with no
    // y speed left.
    for (const Case& c : cases) {
        Solved s = Solve(c.velocity, c.planes);
        ExpectVec(s.out.velocity, c.velocityOut, c.name);
        ExpectVec(s.out.position, c.displacement, c.name);
        EXPECT_FLOAT_EQ(s.out.deltaTime, 1.0f) << c.name;
        for (const PkSurfaceInteraction& i : s.interactions)
            EXPECT_TRUE(i.touched) << c.name;
    }
    Solved mid = Solve(vec3(1, -1, 0), {Plane(up, 0.5f)});
    EXPECT_NEAR(mid.interactions[0].touchTime, 0.5f, 1e-6f);
    // At speed 1 a distance of 5 needs five such steps, so the plane is not reached.
    Solved far = Solve(vec3(1, -1, 0), {Plane(up, 5.0f)});
    EXPECT_FALSE(far.interactions[0].touched);
}

TEST(PkSimplexSolver, SurfaceVelocityIsCappedPerLane) {
    // A sticky belt carries the character at its speed, at most the cap.
    PkSurfaceConstraint belt = Plane(vec3(0, 1, 0), 0.0f, 1, vec3(5, 0, 0));
    // The character brings no x speed of its own, so the x in the result comes from the belt
    // through friction.
    belt.staticFriction = 10.0f;
    Solved slow = Solve(vec3(0, -1, 0), {belt});
    ExpectVec(slow.out.velocity, vec3(5, 0, 0), "uncapped");
    Solved capped = Solve(vec3(0, -1, 0), {belt}, 1.0f, vec4(3, 3, 3, 3));
    ExpectVec(capped.out.velocity, vec3(3, 0, 0), "capped");
}

TEST(PkSimplexSolver, StaticFrictionHoldsOnASlopeAboveTanOfItsAngle) {
    // A 30 degree slope; gravity pushes straight down.
    const float angle = kPi / 6.0f;
    // The slope rises towards +x. Of a unit push down, 0.866 presses into the plane and 0.5 runs
    // along it, so friction holds from 0.5 / 0.866 = 0.577 upwards.
    const vec3 n(-Sin(angle), Cos(angle), 0.0f);
    const float tan30 = Tan(angle);
    for (const float mu : {tan30 + 0.01f, tan30 - 0.01f}) {
        PkSurfaceConstraint slope = Plane(n);
        slope.staticFriction = mu;
        Solved s = Solve(vec3(0, -1, 0), {slope}, 0.1f);
        if (mu > tan30)
            ExpectVec(s.out.velocity, vec3(), "held");
        else
            EXPECT_GT(s.out.velocity.Length(), 0.1f) << "slides";
    }
    // The extra down friction counts when the slide goes down the slope.
    PkSurfaceConstraint slope = Plane(n);
    // 0.477 alone would slide; the extra 0.2 makes 0.677, above the 0.577 needed.
    slope.staticFriction = tan30 - 0.1f;
    slope.extraDownStaticFriction = 0.2f;
    ExpectVec(Solve(vec3(0, -1, 0), {slope}, 0.1f).out.velocity, vec3(), "extra down");
    // Dynamic friction slows the slide without stopping it.
    slope.extraDownStaticFriction = 0.0f;
    // Static friction stays at 0.477, too little to hold, so this is the sliding speed to compare
    // with.
    const float free = Solve(vec3(0, -1, 0), {slope}, 0.1f).out.velocity.Length();
    slope.dynamicFriction = 0.3f;
    const float damped = Solve(vec3(0, -1, 0), {slope}, 0.1f).out.velocity.Length();
    EXPECT_GT(damped, 0.0f);
    EXPECT_LT(damped, free);
}

TEST(PkCharacterMovement, Table) {
    struct Case {
        const char* name;
        PkMovementInput in;
        vec3 expected;
    };
    auto input = [](vec3 normal, vec3 surface, vec3 current, vec3 desiredWorld, float maxDelta = 10.0f) {
        PkMovementInput in;
        in.surfaceNormal = normal;
        in.surfaceVelocity = surface;
        in.currentVelocity = current;
        // The wish goes in along the movement's own axes, not the world's: world (1, 0, 2) becomes
        // (-2, 1, 0), and level ground must give (1, 0, 2) back.
        in.desiredVelocity = vec3(-desiredWorld.z, desiredWorld.x, desiredWorld.y);
        in.maxVelocityDelta = maxDelta;
        return in;
    };
    // This makes the slope's normal unit length, and the expected (0, 2s, 2s) has length 2, so
    // laying the wish along the slope keeps its speed.
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {"level ground", input(vec3(0, 1, 0), vec3(), vec3(), vec3(1, 0, 2)), vec3(1, 0, 2)},
        // Forward laid along a 45 degree slope rising in z.
        {"slope", input(vec3(0, s, -s), vec3(), vec3(), vec3(0, 0, 2)), vec3(0, 2 * s, 2 * s)},
        {"moving surface", input(vec3(0, 1, 0), vec3(3, 0, 0), vec3(3, 0, 0), vec3(0, 0, 1)), vec3(3, 0, 1)},
        {"change cut", input(vec3(0, 1, 0), vec3(), vec3(), vec3(0, 0, 10), 2.0f), vec3(0, 0, 2)},
        {"degenerate frame", input(vec3(0, 0, 1), vec3(), vec3(), vec3(1, 0, 0)), vec3(1, 0, 0)},
    };
    for (const Case& c : cases)
        ExpectVec(PkCharacterMovement(c.in), c.expected, c.name);
}

}  // namespace
}  // namespace Yx::test
