// Environment volumes in a lock-step game: player 0 walks into and out of
// an environment volume that pushes a climate; the climate's layers and the
// pushed layer's weight are traced every tick, and a run under another
// local profile (another camera, no effects) traces and checks alike.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "core/string.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "object/entity/domain.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"
#include "world/climate/climate_manager.h"
#include "world/triggers/co_environment_trigger.h"

namespace Yx {

// Player rules that place an environment volume pushing "Cover" at x = 20
// (16 wide, edge width 4) when the game starts, and trace the climate.
class EnvironmentGameplayRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(EnvironmentGameplayRules)
public:
    void OnGameStarted() override {
        test::PlayerTestRules::OnGameStarted();
        Entity* entity = Prototype::CreateEntity(vec3(20, 0, 0), FindPrototypeByName("EnvironmentTriggerVolume"),
                                                 Domain::GetDefault(), Prototype::kCreate_AddToWorld, quat(),
                                                 EntityWorld::Get(WORLD_Game));
        m_volume = entity != nullptr ? entity->GetComponent<CoEnvironmentTrigger>() : nullptr;
        if (m_volume == nullptr)
            return;
        m_volume->SetAABB(Box3(vec3(-8, -8, -8), vec3(8, 8, 8)));
        m_volume->SetEdgeWidth(4.0f);
        m_volume->Overrides().climate = ClimateRef::Resolve("Cover");
    }
    void OnTick(float dt) override {
        test::PlayerTestRules::OnTick(dt);
        ClimateManager* climate = ClimateManager::Get();
        if (m_volume == nullptr || climate == nullptr)
            return;
        const ClimateLayer* pushed = climate->Resolve(m_volume->Overrides().climateLayer);
        String line;
        AppendSyncTraceHex(line, climate->LayerCount());
        AppendSyncTraceHex(line, std::bit_cast<uint32_t>(pushed != nullptr ? pushed->weight : -1.0f));
        WriteSyncTraceLine(EntityWorld::Get(WORLD_Game), "Environment", line.CStr());
    }
    void OnGameEnding() override {
        test::PlayerTestRules::OnGameEnding();
        m_volume = nullptr;
    }

private:
    CoEnvironmentTrigger* m_volume = nullptr;
};

YX_RTTI_DEFINE(EnvironmentGameplayRules, test::PlayerTestRules)

namespace {

using test::PlayerTestRules;
using test::RunnerSetup;
using test::TraceLinesOf;

class EnvironmentGameplay : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            std::string(test::kRulesTestPrototypes) +
            "Prototype { Name = EnvironmentTriggerVolume; Parent = BaseEntity; Components = [CoEnvironmentTrigger "
            "{ }]; }\n";
        ASSERT_NE(AddFile("cover.pak",
                          {{"Cover", &Climate::StaticRsDescriptor(),
                            test::MungedText("Climate { TimesOfDay = [TimePeriod { PossibleWeather = [\"Overcast\"]; "
                                       "WeatherChances = [1]; StartTime = \"0\"; EndTime = \"0\"; }]; }")},
                           {"Overcast", &Weather::StaticRsDescriptor(), test::MungedText("Weather { SunIntensity = 0.5; }")}}),
                  nullptr);
        PlayerTestRules::config = PlayerTestRules::Config();
        PlayerTestRules::config.starts = {{-1, 1, vec3(0, 0, 0)}};
        PlayerTestRules::created.clear();
    }

    test::TestPlayerSeams seams;
};

// Out along x at one unit a tick from tick 5, 10 deep into the volume, then
// back: the pushed layer's weight rises to 1 and the layer goes on leaving.
TEST_F(EnvironmentGameplay, TheVolumesClimateFollowsPlayerZeroAlikeUnderAnotherProfile) {
    const test::InputScript inputs = {{5, 0, 0, 0, 0, {{127, 0}, {0, 0}}}, {27, 0, 0, 0, 0, {{-127, 0}, {0, 0}}}};
    test::LocalProfile other;
    other.effects = false;
    other.workers = 0;
    other.cameraPosition = vec3(40, 30, 10);
    RunnerSetup setup;
    setup.randomSeed = 200;
    setup.rulesClass = "EnvironmentGameplayRules";
    const test::TwoRuns runs = RunTwice(setup, inputs, 70, other);
    ASSERT_TRUE(runs.first.levelLoaded);

    const std::vector<std::string> lines = TraceLinesOf(runs.first.trace, "Environment");
    ASSERT_GE(lines.size(), 60u);
    bool pushed = false, full = false;
    for (const std::string& line : lines) {
        pushed = pushed || line.find("Environment 0x00000002 ") == 0;
        full = full || line == "Environment 0x00000002 0x3F800000  ";
    }
    EXPECT_TRUE(pushed);
    EXPECT_TRUE(full);
    EXPECT_EQ(lines.back(), "Environment 0x00000001 0xBF800000  ");
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
}

}  // namespace
}  // namespace Yx
