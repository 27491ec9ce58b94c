// The mission rules in the headless runner: the Game world's stream, the
// radio speakers, pausing through the gateway, player removal, the talk
// timers, and the whole match traced alike on two plays, with and without a
// local mission HUD.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dialogue/co_voice.h"
#include "object/entity/domain.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "game/rules/vantor_rules.h"
#include "net/setup_data.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "sim/lockstep/input_records.h"
#include "sim/lockstep/input_stream.h"
#include "ui/oxil_hud.h"

namespace Yx::test {
namespace {

constexpr const char* kSlavePlayerPrototypes =
    "Prototype { Name = SlavePlayer; Parent = BaseEntity; Components = [CoTransform { }, RulesTestMover { }]; }\n";

// A mech driver per player entity, made on demand in the Game world.
class DriverSeams : public MissionGameplaySeams {
public:
    DriverSeams() : m_previous(SetMissionGameplaySeams(this)) {}
    ~DriverSeams() override { SetMissionGameplaySeams(m_previous); }
    Entity* MechDriver(Entity& player) const override { return driver.Get(); }
    mutable EntityRef driver;

private:
    MissionGameplaySeams* m_previous;
};

// The first line where two traces differ, with its number ("" when alike).
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream first(a);
    std::istringstream second(b);
    std::string left;
    std::string right;
    for (int line = 1;; ++line) {
        const bool moreLeft = bool(std::getline(first, left));
        const bool moreRight = bool(std::getline(second, right));
        if (!moreLeft && !moreRight)
            return "";
        if (moreLeft != moreRight || left != right)
            return "line " + std::to_string(line) + ": '" + left + "' against '" + right + "'";
    }
}

class VantorRulesGame : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = kSlavePlayerPrototypes;
    }
    static RunnerSetup Setup(int32_t players) {
        RunnerSetup setup;
        setup.players = players;
        setup.rulesClass = "VantorRules";
        return setup;
    }
    VantorRules* Mission() const { return dynamic_cast<VantorRules*>(Rules()); }
};

TEST_F(VantorRulesGame, TheGameWorldRunsOnASlaveStreamWithTwoRadioSpeakers) {
    ASSERT_TRUE(StartGame(Setup(1)));
    VantorRules* rules = Mission();
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->GetPhase(), VantorRules::kPhase_PreMission);
    EXPECT_NE(dynamic_cast<SlaveInputStream*>(InputRecords::Get().Stream(WORLD_Game)), nullptr);
    EXPECT_EQ(GetVantorRules(), rules);

    Entity* commander = rules->Commander();
    Entity* companion = rules->Companion();
    ASSERT_NE(commander, nullptr);
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(commander->GetName(), Name::Intern(VantorRules::kCommanderName));
    EXPECT_EQ(companion->GetName(), Name::Intern(VantorRules::kCompanionName));
    for (Entity* speaker : {commander, companion}) {
        EXPECT_NE(speaker->GetCoTransform(), nullptr);
        const CoVoice* voice = speaker->GetComponent<CoVoice>();
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->companion, speaker == companion);
        EXPECT_EQ(speaker->GetDomain(), KnownDomainTable::Get(kKD_GameMission));
    }
    // A speaker that has gone is made again at the next game start.
    commander->Destroy();
    Tick(1);
    EXPECT_EQ(rules->Commander(), nullptr);
    rules->OnGameStarted();
    ASSERT_NE(rules->Commander(), nullptr);
    EXPECT_EQ(rules->Companion(), companion);
    EXPECT_EQ(rules->GetPhase(), VantorRules::kPhase_PreMission);
}

// One connected player: the pause is the gateway's and stops the
// lock-step; the toggle releases it.
TEST_F(VantorRulesGame, OnePlayersPauseIsTheGateways) {
    ASSERT_TRUE(StartGame(Setup(1)));
    // Past the start countdown: a pause asked before it waits for it.
    Tick(40);
    VantorRules* rules = Mission();
    rules->Pause();
    EXPECT_EQ(Gateway()->PauseCount(), 1u);
    EXPECT_FALSE(rules->IsMenuPaused());
    Tick(5);
    EXPECT_TRUE(Gateway()->IsPaused());
    rules->TogglePause();
    EXPECT_EQ(Gateway()->PauseCount(), 0u);
    EXPECT_EQ(Tick(5), 5u);
    EXPECT_FALSE(Gateway()->IsPaused());
    // Nothing is paused: Unpause has nothing to release.
    rules->Unpause();
    EXPECT_EQ(Gateway()->PauseCount(), 0u);
    EXPECT_FALSE(rules->IsMenuPaused());
    // A pause still waiting for its tick is one hold: asked again it is not
    // held twice, toggled it is released, so that one key press undoes it.
    Tick(40);
    EXPECT_EQ(rules->TogglePause(), VantorRules::kPauseToggle_Paused);
    rules->Pause();
    EXPECT_EQ(Gateway()->PauseCount(), 1u);
    EXPECT_EQ(rules->TogglePause(), VantorRules::kPauseToggle_Released);
    EXPECT_EQ(Gateway()->PauseCount(), 0u);
    EXPECT_EQ(Tick(5), 5u);
    EXPECT_FALSE(Gateway()->IsPaused());
}

// The player's driver and entity go, the entity marked removed; indices
// outside the players array do nothing.
TEST_F(VantorRulesGame, RemovingAPlayerDestroysItsDriverAndItsEntity) {
    ASSERT_TRUE(StartGame(Setup(2)));
    VantorRules* rules = Mission();
    ASSERT_EQ(rules->PlayerCount(), 2u);
    DriverSeams seams;
    Entity* driver = Entity::Create(Name::Intern("Driver"), EntityWorld::Get(WORLD_Game), nullptr);
    ASSERT_NE(driver, nullptr);
    seams.driver.Set(driver);
    for (const int32_t outside : {-1, 2, 1000})
        rules->RemovePlayer(outside);
    EXPECT_FALSE(driver->IsDestroyed());
    Entity* player = rules->GetPlayerEntity(1);
    ASSERT_NE(player, nullptr);
    rules->RemovePlayer(1);
    EXPECT_TRUE(driver->IsDestroyed());
    EXPECT_TRUE(player->IsDestroyed());
    EXPECT_TRUE(player->removed);
    EXPECT_FALSE(rules->GetPlayerEntity(0)->IsDestroyed());
    Tick(1);
    EXPECT_EQ(rules->GetPlayerEntity(1), nullptr);
}

// One talk timer per player index: a slot past the others grows the list to
// it, and a second creation of a player (a restore's) adds none.
TEST_F(VantorRulesGame, OneTalkTimerPerPlayerIndex) {
    ASSERT_TRUE(StartGame(Setup(3)));
    VantorRules* rules = Mission();
    ASSERT_EQ(rules->PlayerCount(), 3u);
    EXPECT_EQ(rules->TalkTimers().Count(), 3u);
    PlayerSetupData player;
    Entity* made = nullptr;
    rules->_CreatePlayer(1, vec3(0, 0, 0), quat(), player, 0, nullptr, 3, 1, 0, false, made);
    EXPECT_EQ(rules->TalkTimers().Count(), 3u);
    ASSERT_NE(made, nullptr);
    made->Destroy();
    rules->_CreatePlayer(1, vec3(0, 0, 0), quat(), player, 0, nullptr, 3, 5, 0, false, made);
    EXPECT_EQ(rules->TalkTimers().Count(), 6u);
    ASSERT_NE(made, nullptr);
    // Registered for respawn under its own index.
    EXPECT_TRUE(rules->IsRegisteredForRespawn(*made));
    EXPECT_EQ(rules->RespawnEntries().Back().playerIndex, 5);
    made->Destroy();
}

// The tutorial's arrows are shown in combat even with the teammate
// annotations off.
TEST_F(VantorRulesGame, TutorialArrowsShowWithAnnotationsOff) {
    RecordingOxilHud hud;
    Hud* previous = Hud::SetLocal(&hud);
    ASSERT_TRUE(StartGame(Setup(1)));
    VantorRules* rules = Mission();
    for (int i = 0; i < 300 && rules->GetPhase() != VantorRules::kPhase_Combat; ++i)
        Tick(1);
    ASSERT_EQ(rules->GetPhase(), VantorRules::kPhase_Combat);
    rules->annotationsEnabled = false;
    rules->AddTutorialArrow(rules->GetPlayerEntity(0), vec3(0, 2, 0));
    hud.Icons().Clear();
    Tick(1);
    int arrows = 0;
    for (const HudIcon& icon : hud.Icons().Icons())
        arrows += icon.type == String("tutorial_arrow") ? 1 : 0;
    EXPECT_EQ(arrows, 1);
    Hud::SetLocal(previous);
}

// Two players, the outcome set at tick 300: phases 0 to 4 and back to -1,
// where the exit's message ends the match at tick 514, traced alike on two
// plays, and alike again when only the first play has a local mission HUD.
TEST_F(VantorRulesGame, TheMatchTracesAlikeWithAndWithoutAHud) {
    std::vector<int32_t> phases;
    onTick = [&](uint32_t tick) {
        VantorRules* rules = Mission();
        ASSERT_NE(rules, nullptr);
        if (tick == 300)
            rules->SetOutcome(VantorRules::kOutcome_Won);
        if (phases.empty() || phases.back() != rules->GetPhase())
            phases.push_back(rules->GetPhase());
    };
    const TwoRuns runs = RunTwice(Setup(2), {}, 600);
    ASSERT_EQ(runs.first.ticksRun, 514u);
    ASSERT_EQ(runs.second.ticksRun, 514u);
    EXPECT_EQ(phases, (std::vector<int32_t>{0, 1, 2, 3, 4, -1, 0, 1, 2, 3, 4, -1}));
    EXPECT_FALSE(TraceLinesOf(runs.first.trace, "VantorRules::OnTick begin").empty());
    EXPECT_EQ(FirstDifference(runs.first.trace, runs.second.trace), "");

    // The HUD shows its icons every frame and lets them go.
    RecordingOxilHud hud;
    const auto tickPhases = onTick;
    onTick = [&](uint32_t tick) {
        tickPhases(tick);
        hud.Icons().Clear();
    };
    Hud* previous = Hud::SetLocal(&hud);
    const RunResult withHud = Run(Setup(2), {}, 600);
    Hud::SetLocal(previous);
    const RunResult without = Run(Setup(2), {}, 600);
    EXPECT_EQ(withHud.ticksRun, 514u);
    EXPECT_EQ(without.ticksRun, 514u);
    EXPECT_EQ(FirstDifference(withHud.trace, without.trace), "");
    ASSERT_EQ(withHud.ticks.size(), without.ticks.size());
    for (size_t i = 0; i < withHud.ticks.size(); ++i)
        ASSERT_EQ(withHud.ticks[i].checksum, without.ticks[i].checksum) << "tick " << i;
}

}  // namespace
}  // namespace Yx::test
