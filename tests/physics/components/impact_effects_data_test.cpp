#include "physics/components/impact_effects_data.h"

#include <gtest/gtest.h>

#include "object/entity/entity_world.h"
#include "physics/components/impact_effects_test_services.h"

namespace Yx {
namespace {

// A world whose simulated time the test moves.
class ClockWorld : public EntityWorld {
public:
    explicit ClockWorld(uint32_t index) : EntityWorld(index) {}
    void Advance(float seconds) { AdvanceTime(seconds); }
};

TEST(ImpactEffectsData, PlaysOnlyPastTheIntervalAndAtTheMinimumSpeed) {
    test::ImpactServicesScope services;
    ClockWorld world(WORLD_Game);
    ImpactEffectsData data = test::MakeImpactEffects(2.0f, 0.1f);
    struct Step {
        float advance;       // seconds before the impact
        float squaredSpeed;  // of the body
        int effects;         // played so far
    } steps[] = {
        {1.0f, 4.0f, 1},     // exactly the minimum speed plays
        {0.05f, 100.0f, 1},  // 0.05 s later: within the interval
        {0.1f, 3.99f, 1},    // past it but too slow; the time is not taken
        {0.0f, 9.0f, 2},     // 0.15 s after the last play
    };
    for (const Step& step : steps) {
        world.Advance(step.advance);
        data.Play(world, vec3(1, 2, 3), vec3(0, 0, 1), step.squaredSpeed);
        EXPECT_EQ(test::Impacts().effects, step.effects) << world.ElapsedTime();
    }
    EXPECT_EQ(test::Impacts().sounds, 2);
    ASSERT_EQ(test::Impacts().speeds.size(), 2u);
    EXPECT_FLOAT_EQ(test::Impacts().speeds[0], 2.0f);
    EXPECT_FLOAT_EQ(test::Impacts().speeds[1], 3.0f);
    EXPECT_EQ(test::Impacts().lastWorld, uint32_t(WORLD_Game));
    EXPECT_EQ(test::Impacts().lastPosition, vec3(1, 2, 3));
    // The effect's z axis lies along the normal.
    const vec3 z = quat::Rotate(vec3(0, 0, 1), test::Impacts().lastRotation);
    EXPECT_NEAR(z.z, 1.0f, 1e-5f);
}

TEST(ImpactEffectsData, UnsetRecordsPlayNothingAndTheTimeIsKeptWithoutServices) {
    ClockWorld world(WORLD_Game);
    world.Advance(1.0f);
    ImpactEffectsData unset;
    {
        test::ImpactServicesScope services;
        unset.Play(world, vec3(), vec3(0, 1, 0), 100.0f);
        EXPECT_EQ(test::Impacts().effects + test::Impacts().sounds, 0);
    }
    EXPECT_EQ(unset.lastImpactTime, 0.0f);

    // Nothing resolves (no services): the impact still counts for the gate,
    // so a peer without audio decides the next one alike.
    ImpactEffectsData data = test::MakeImpactEffects(0.0f, 0.5f);
    data.Play(world, vec3(), vec3(0, 1, 0), 1.0f);
    EXPECT_FLOAT_EQ(data.lastImpactTime, 1.0f);
    // A dead sound gets no parameter.
    test::ImpactServicesScope services(false);
    world.Advance(1.0f);
    data.Play(world, vec3(), vec3(0, 1, 0), 1.0f);
    EXPECT_EQ(test::Impacts().sounds, 1);
    EXPECT_TRUE(test::Impacts().speeds.empty());
    EXPECT_FLOAT_EQ(data.lastImpactTime, 2.0f);
}

}  // namespace
}  // namespace Yx
