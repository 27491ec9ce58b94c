// Goal seeking (age floor, kill, pull, turn) and curl noise (frozen time,
// gains, extreme coordinates).
#include <gtest/gtest.h>

#include <cmath>

#include "core/random_generator.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_random.h"
#include "render/particles/particle_test_systems.h"

namespace Yx {
namespace {

// Fields without a parameter, such as the rotation, start at zero through the
// value-initialisation. The inverse lifetime is one over the life in seconds: 0.5 means two
// seconds, and age times it is the share of life already spent.
ParticleRecord GoalParticle(const vec3& position, const vec3& velocity, float age, float inverseLifetime) {
    ParticleRecord p{};
    p.position = position;
    p.velocity = velocity;
    p.age = age;
    p.inverseLifetime = inverseLifetime;
    return p;
}

TEST(ParticleGoal, TheAgeFloorRisesInsideTheKillBand) {
    ParticleSystemData system;
    const float radius = 1.0f;
    // The square of 1.5 R less a small margin, 2.24999 here. With band as one over the width down
    // to R squared, (outer2 - d2) * band runs from 0 at the outer edge to 1 at R; divided by the
    // inverse lifetime, it is the age floor.
    const float outer2 = 2.25f * radius * radius - 0.00001f;
    const float band = 1.0f / (outer2 - radius * radius);
    // 1.2 R away, lifetime 2 s: (2.25 - 1.44) / 1.25 * 2.
    ParticleRecord p = GoalParticle(vec3(1.2f, 0, 0), vec3(), 0.0f, 0.5f);
    ParticleEmitter::SeekGoalParticle(p, system, outer2, band, vec3());
    // The margin in outer2 moves the result to about 1.295994, which the tolerance absorbs.
    EXPECT_NEAR(p.age, 1.296f, 1e-4f);
    // Farther than 1.5 R: no floor.
    ParticleRecord far = GoalParticle(vec3(2.0f, 0, 0), vec3(), 0.25f, 0.5f);
    ParticleEmitter::SeekGoalParticle(far, system, outer2, band, vec3());
    // At this distance the formula would give a negative floor. The non-zero start age and the
    // exact comparison show that the age is neither reset nor clamped.
    EXPECT_EQ(far.age, 0.25f);
}

TEST(ParticleGoal, PullAndTurnFollowTheirStrengths) {
    struct Case {
        const char* name;
        float pull, turn;
        // A turn changes the direction and keeps the speed: half a turn from +X towards -Y stops
        // at 45 degrees, (1.414, -1.414), still of length 2. In the kept case the cosine is 2 /
        // sqrt(4.01), about 0.9988, above 0.98.
        vec3 velocity;
        vec3 position, expectedVelocity;
    };
    // Goal at the origin; the particle at (0, 4, 0), half its life gone.
    const Case cases[] = {
        {"no pull, full turn onto the goal", 0.0f, 1.0f, vec3(2, 0, 0), vec3(0, 4, 0), vec3(0, -2, 0)},
        {"pull, no turn", 1.0f, 0.0f, vec3(2, 0, 0), vec3(0, 3, 0), vec3(2, 0, 0)},
        {"within acos(0.98) of the goal: kept", 0.0f, 1.0f, vec3(0.1f, -2, 0), vec3(0, 4, 0), vec3(0.1f, -2, 0)},
        {"half a turn", 0.0f, 0.5f, vec3(2, 0, 0), vec3(0, 4, 0), vec3(std::sqrt(2.0f), -std::sqrt(2.0f), 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystemData system;
        test::SetConstant(system.goalSeekPos, c.pull);
        test::SetConstant(system.goalSeekOri, c.turn);
        // n = 0.5, inverse lifetime 0.5: the pull is 0.25 of the way.
        ParticleRecord p = GoalParticle(vec3(0, 4, 0), c.velocity, 1.0f, 0.5f);
        // An outer2 of 0 puts the particle, at squared distance 16, outside the kill band, so the
        // age floor plays no part in these cases.
        ParticleEmitter::SeekGoalParticle(p, system, 0.0f, 0.0f, vec3());
        // A quarter of the 4 units to the goal is taken off: 4 - 1 = 3.
        EXPECT_NEAR(p.position.y, c.position.y, 1e-5f);
        EXPECT_NEAR(p.velocity.x, c.expectedVelocity.x, 1e-4f);
        EXPECT_NEAR(p.velocity.y, c.expectedVelocity.y, 1e-4f);
        EXPECT_NEAR(p.velocity.z, c.expectedVelocity.z, 1e-4f);
    }
}

class ParticlePassTest : public ::testing::Test {
protected:
    ParticleEmitter* Started(ParticleSystemData& system) {
        ParticleEmitter* emitter =
            manager.Resolve(manager.CreateEmitter(&system, vec3(), quat::Identity(), 1.0f, 2));
        emitter->Start(quat::Identity(), vec3());
        return emitter;
    }
    // Declared before the manager, which takes it in its constructor: members are built in this
    // order and destroyed in reverse.
    RandomGenerator generator{3};
    ParticleManager manager{generator};
};

TEST_F(ParticlePassTest, AParticleAtItsEntityGoalDiesInTheSameUpdate) {
    auto system = test::MakeSystem(kDURATION_Infinite, 0.0f, 2.0f, 100.0f);
    system->goalKillRadius = 1.0f;
    ParticleEmitter* emitter = Started(*system);
    emitter->SetFlag(kEMITTERFLAG_GoalSeek | kEMITTERFLAG_GoalEntity, true);
    // The goal (relative) is the emitter's own position; one particle on
    // it, one far away.
    emitter->Particles()[0] = GoalParticle(vec3(), vec3(1, 0, 0), 0.0f, 0.5f);
    emitter->Particles()[1] = GoalParticle(vec3(50, 0, 0), vec3(), 0.0f, 0.5f);
    emitter->SetLiveCount(2);
    emitter->StepParticles(*system, 0.1f, manager.Noise());
    // The survivor has to move down into slot 0, so the next check reads the far particle there.
    // It has no velocity and lies well outside the kill band, hence still 50.
    ASSERT_EQ(emitter->LiveCount(), 1u);
    EXPECT_EQ(emitter->Particles()[0].position.x, 50.0f);
}

TEST_F(ParticlePassTest, CurlNoiseFrozenInTimeGainsAndExtremeCoordinates) {
    auto system = test::MakeSystem(kDURATION_Infinite, 0.0f, 10.0f, 100.0f);
    test::SetConstant(system->noiseMagnitude, 1.0f);
    system->noiseAccel = 1.0f;
    system->noiseRotation = 1.0f;
    system->noiseParam = vec3(0.0f, 0.0f, 0.0f);
    ParticleEmitter* emitter = Started(*system);
    // The test does not set this flag itself. It has to come from the system while Started runs,
    // which is why the noise fields are filled in first.
    ASSERT_TRUE(emitter->HasFlag(kEMITTERFLAG_CurlNoise));
    const ParticleRecord start = GoalParticle(vec3(0.3f, 1.7f, -2.2f), vec3(), 0.0f, 0.1f);
    auto moved = [&](float runningTime) {
        emitter->Particles()[0] = start;
        emitter->SetLiveCount(1);
        // The running time is only ever moved forward here, so calls have to pass rising times: 0,
        // 3.7, 5.2, 6. The noise step stays 0.1 whatever the time, which leaves the field's time
        // as the one difference between two calls.
        if (runningTime > emitter->RunningTime())
            emitter->Prepare(vec3(), runningTime - emitter->RunningTime());
        emitter->ApplyCurlNoise(*system, manager.Noise(), 0.1f);
        return emitter->Particles()[0];
    };
    // NoiseParam.x = 0: the field does not change with time.
    const ParticleRecord a = moved(0.0f);
    const ParticleRecord b = moved(3.7f);
    // Without this check a pass that did nothing would satisfy the two equalities below.
    EXPECT_NE(a.position, start.position);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.velocity, b.velocity);
    // With time it does.
    system->noiseParam.x = 1.0f;
    EXPECT_NE(moved(5.2f).position, a.position);

    // Gains 0: only the spin changes.
    system->noiseGain = vec3();
    const ParticleRecord spun = moved(6.0f);
    EXPECT_EQ(spun.position, start.position);
    EXPECT_EQ(spun.velocity, start.velocity);
    EXPECT_NE(spun.rotation, start.rotation);

    // Coordinates far beyond the integer range, infinite or NaN run without
    // undefined conversions (the sanitizers watch).
    system->noiseGain = vec3(1, 1, 1);
    for (float c : {1e12f, -1e12f, INFINITY, NAN}) {
        emitter->Particles()[0] = GoalParticle(vec3(c, c, c), vec3(), 0.0f, 0.1f);
        emitter->SetLiveCount(1);
        emitter->ApplyCurlNoise(*system, manager.Noise(), 0.1f);
    }
}

}  // namespace
}  // namespace Yx
