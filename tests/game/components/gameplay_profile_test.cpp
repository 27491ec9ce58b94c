// The runner's local profile as the gameplay libraries use it: a probe that
// draws from its generator and reads only lock-step state traces alike
// whether effects make instances or not, whether its resource was loaded
// before the game, and with 0 or 2 workers; a probe that keeps in the Game
// world whether its effect made an instance is caught.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/effect.h"
#include "game/combat/test_combat_physics_script.h"
#include "game/combat/test_first_difference.h"
#include "game/components/test_gameplay_probes.h"
#include "game/rules/test_game_world_runner.h"

namespace Yx {
namespace {

using test::LocalProfile;
using test::RunnerSetup;
using test::TraceLinesOf;

using test::FirstDifference;

class GameWorldRunnerProfile : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = test::kProbePrototypes;
        ASSERT_NE(AddFile("probe.pak", {{test::kProbeEffect, &Effect::StaticRsDescriptor(),
                                         test::Munged("{ Timeline = [ProbeEvent { }]; }")}}),
                  nullptr);
        preloads.push_back([] { RsRef<Effect>::Resolve(test::kProbeEffect).Get(); });
        // Two hits on the first ray, one on the second.
        physics.batchHits = {{vec3(10, 0, 0), test::ScriptedCombatPhysics::Hit(nullptr, 0.75f)},
                             {vec3(10, 0, 0), test::ScriptedCombatPhysics::Hit(nullptr, 0.25f)},
                             {vec3(0, 0, 10), test::ScriptedCombatPhysics::Hit(nullptr, 0.5f)}};
        test::ProbeRules::probePrototype.clear();
    }

    static RunnerSetup Setup(const char* probe) {
        test::ProbeRules::probePrototype = probe;
        RunnerSetup setup;
        setup.randomSeed = 41;
        setup.rulesClass = "ProbeRules";
        return setup;
    }

    test::ScriptedCombatPhysics physics;
};

TEST_F(GameWorldRunnerProfile, ALockstepProbeTracesAlikeUnderEveryProfileEntry) {
    struct Case {
        const char* entry;
        LocalProfile first;
        LocalProfile second;
    };
    // The preloads first: in the first game of the test the probe's effect
    // is loaded on first use, in the second before the game.
    Case cases[3];
    cases[0].entry = "preloads";
    cases[0].second.preloads = true;
    cases[1].entry = "effects";
    cases[1].second.effects = false;
    cases[2].entry = "workers";
    cases[2].first.workers = 0;
    cases[2].second.workers = 2;
    for (const Case& c : cases) {
        RunnerSetup setup = Setup("LockstepProbe");
        setup.profile = c.first;
        const test::TwoRuns runs = RunTwice(setup, {}, 40, c.second);
        ASSERT_TRUE(runs.first.levelLoaded) << c.entry;
        EXPECT_EQ(runs.second.ticksRun, 40u) << c.entry;
        const std::vector<std::string> probe = TraceLinesOf(runs.first.trace, "LockstepProbe");
        ASSERT_GE(probe.size(), 30u) << c.entry;
        // The batch's hits by fraction: 0.25, then 0.75, then the second ray's.
        EXPECT_NE(probe.back().find("0x3E800000 0xFFFFFFFF 0x3F400000 0xFFFFFFFF 0x3F000000 0xFFFFFFFF"),
                  std::string::npos)
            << probe.back();
        EXPECT_EQ(FirstDifference(runs.first.trace, runs.second.trace), "") << c.entry;
        ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size()) << c.entry;
        for (size_t i = 0; i < runs.first.ticks.size(); ++i)
            ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << c.entry << " tick " << i;
    }
}

// Keeping whether an effect made an instance lets a local setting steer the
// Game world: the two runs' traces part, which is what the check is for.
TEST_F(GameWorldRunnerProfile, AProbeThatKeepsWhetherItsEffectPlayedIsCaught) {
    LocalProfile withoutEffects;
    withoutEffects.effects = false;
    const test::TwoRuns runs = RunTwice(Setup("EffectMemoProbe"), {}, 20, withoutEffects);
    ASSERT_TRUE(runs.first.levelLoaded);
    const std::vector<std::string> first = TraceLinesOf(runs.first.trace, "EffectMemoProbe");
    const std::vector<std::string> second = TraceLinesOf(runs.second.trace, "EffectMemoProbe");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "EffectMemoProbe 0x00000001 ");
    EXPECT_EQ(second.front(), "EffectMemoProbe 0x00000000 ");
    EXPECT_FALSE(runs.first.trace == runs.second.trace);
}

}  // namespace
}  // namespace Yx
