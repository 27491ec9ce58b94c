// The steam geyser's rhythm: build-up and burst counted in ticks, the
// generator switched with the burst, a start during a burst, and the
// effects without a generator.
#include "game/components/co_steam_geyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/buffs/test_buff_world.h"
#include "game/components/co_buff_generator.h"
#include "game/rules/test_service_doubles.h"

namespace Yx {
namespace {

constexpr float kGeyserTick = 1.0f / 30.0f;

class SteamGeyserTest : public test::BuffWorld {
protected:
    CoSteamGeyser* Geyser(float buildUp, float burst, bool withGenerator = true) {
        Entity* entity = Make("Geyser");
        if (withGenerator) {
            generator = new CoBuffGenerator;
            entity->AddComponent(generator);
        }
        auto* geyser = new CoSteamGeyser;
        geyser->buildUpDuration = buildUp;
        geyser->burstDuration = burst;
        entity->AddComponent(geyser);
        geyser->OnEntityCreated();
        test::ServiceCalls().clear();
        return geyser;
    }
    // Ticks until the generator (or, without one, the bursting flag)
    // changes; the ticks taken.
    static int TicksUntilBurstIs(CoSteamGeyser* geyser, bool bursting) {
        int ticks = 0;
        while (geyser->IsBursting() != bursting && ticks < 200) {
            geyser->Tick(kGeyserTick);
            ++ticks;
        }
        return ticks;
    }
    static int Count(const char* prefix) {
        return int(std::count_if(test::ServiceCalls().begin(), test::ServiceCalls().end(),
                                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }

    test::RecordingEffectManager effects;
    CoBuffGenerator* generator = nullptr;
};

// Defaults: the burst comes 31 ticks after the start and lasts 31; a
// build-up of 0 bursts on the first tick; a burst of 0.5 s ends on the 16th
// tick after the one that started it. The generator follows the burst.
TEST_F(SteamGeyserTest, BuildUpAndBurstInTicks) {
    const struct {
        float buildUp;
        float burst;
        int toBurst;
        int toRest;
    } cases[] = {{1.0f, 1.0f, 31, 31}, {0.0f, 1.0f, 1, 31}, {1.0f, 0.5f, 31, 16}};
    for (const auto& c : cases) {
        CoSteamGeyser* geyser = Geyser(c.buildUp, c.burst);
        geyser->Tick(kGeyserTick);
        EXPECT_FALSE(geyser->IsActive());
        geyser->Start();
        EXPECT_FALSE(generator->IsActive());
        EXPECT_EQ(TicksUntilBurstIs(geyser, true), c.toBurst) << c.buildUp;
        EXPECT_TRUE(generator->IsActive());
        EXPECT_EQ(TicksUntilBurstIs(geyser, false), c.toRest) << c.burst;
        EXPECT_FALSE(generator->IsActive());
        EXPECT_FALSE(geyser->IsActive());
    }
}

// A start during a burst kills the burst effect, switches the generator
// off and builds up anew.
TEST_F(SteamGeyserTest, StartDuringABurstBuildsUpAgain) {
    CoSteamGeyser* geyser = Geyser(0.1f, 1.0f);
    geyser->Start();
    TicksUntilBurstIs(geyser, true);
    ASSERT_TRUE(generator->IsActive());
    geyser->Start();
    EXPECT_FALSE(geyser->IsBursting());
    EXPECT_FALSE(generator->IsActive());
    EXPECT_EQ(TicksUntilBurstIs(geyser, true), 4);
}

// Without a generator the effects keep the same rhythm: one effect at the
// start, one at the burst.
TEST_F(SteamGeyserTest, EffectsWithoutAGenerator) {
    CoSteamGeyser* geyser = Geyser(1.0f, 1.0f, false);
    geyser->Start();
    EXPECT_EQ(Count("EffectManager::CreateEffect"), 1);
    EXPECT_EQ(TicksUntilBurstIs(geyser, true), 31);
    EXPECT_EQ(Count("EffectManager::CreateEffect"), 2);
    EXPECT_EQ(TicksUntilBurstIs(geyser, false), 31);
    EXPECT_EQ(Count("EffectManager::CreateEffect"), 2);
}

}  // namespace
}  // namespace Yx
