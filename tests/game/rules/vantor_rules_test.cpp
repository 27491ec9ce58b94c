// The mission rules' phase machine, load scale and pausing, on rules of the
// current session without a level (PhaseTestRules logs every phase's enter
// and exit with the phase value it sees), with the recording doubles.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/rules/rules_application.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/vantor_rules.h"
#include "net/current_session.h"
#include "net/net_message_ids.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_test_support.h"
#include "ui/oxil_hud.h"

namespace Yx {

class PhaseTestRules : public VantorRules {
    YX_RTTI_DECLARE(PhaseTestRules)
public:
    bool StartGame(GameSession&) override { return true; }
    void EnterPreMission() override {
        Log("enter");
        VantorRules::EnterPreMission();
    }
    void ExitPreMission() override {
        Log("exit");
        VantorRules::ExitPreMission();
    }
    void EnterCombat() override {
        Log("enter");
        VantorRules::EnterCombat();
    }
    void ExitCombat() override {
        Log("exit");
        VantorRules::ExitCombat();
    }
    void EnterOutcome() override {
        Log("enter");
        VantorRules::EnterOutcome();
    }
    void ExitOutcome() override {
        Log("exit");
        VantorRules::ExitOutcome();
    }
    void EnterResults() override {
        Log("enter");
        VantorRules::EnterResults();
    }
    void ExitResults() override {
        Log("exit");
        VantorRules::ExitResults();
    }
    void EnterExit() override {
        Log("enter");
        VantorRules::EnterExit();
    }
    void ExitExit() override {
        Log("exit");
        VantorRules::ExitExit();
    }

private:
    void Log(const char* what) const { test::LogServiceCall("Phase %s at %d", what, GetPhase()); }
};

YX_RTTI_DEFINE(PhaseTestRules, VantorRules)

namespace {

constexpr float kDt = 1.0f / 30.0f;

SessionRules* MakePhaseTestRules(int32_t) { return new PhaseTestRules; }

std::vector<std::string> CallsStartingWith(const std::string& prefix) {
    std::vector<std::string> calls;
    for (const std::string& call : test::ServiceCalls())
        if (call.rfind(prefix, 0) == 0)
            calls.push_back(call);
    return calls;
}

class VantorRulesPhases : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        doubles = std::make_unique<test::ServiceDoubles>();
        m_previousFactory = SetRulesFactory(&MakePhaseTestRules);
    }
    void TearDown() override {
        Stop();
        SetRulesFactory(m_previousFactory);
        doubles.reset();
        test::RsFixture::TearDown();
    }

    // Rules of a session of players connected players, with or without a
    // local mission HUD.
    PhaseTestRules& Start(int32_t players, bool withHud) {
        Stop();
        session = std::make_unique<test::RecordingSession>(players);
        m_previousSession = SetCurrentGameSession(session.get());
        EXPECT_TRUE(session->CreateLevelRules(0));
        if (withHud) {
            hud.emplace();
            m_previousHud = Hud::SetLocal(&*hud);
        }
        test::ServiceCalls().clear();
        return *static_cast<PhaseTestRules*>(session->Rules());
    }
    void Stop() {
        if (!session)
            return;
        session->LeaveGame();
        if (hud) {
            Hud::SetLocal(m_previousHud);
            hud.reset();
        }
        SetCurrentGameSession(m_previousSession);
        session.reset();
    }
    // Ticks until the phase is phase (at most limit ticks); the ticks run.
    static uint32_t TickUntil(VantorRules& rules, int32_t phase, uint32_t limit) {
        uint32_t ticks = 0;
        while (rules.GetPhase() != phase && ticks < limit) {
            rules.OnTick(kDt);
            ++ticks;
        }
        return ticks;
    }

    std::unique_ptr<test::ServiceDoubles> doubles;
    std::unique_ptr<test::RecordingSession> session;
    test::RecordingMainMenu menu;
    std::optional<test::RecordingOxilHud> hud;

private:
    RulesFactory m_previousFactory = nullptr;
    GameSession* m_previousSession = nullptr;
    Hud* m_previousHud = nullptr;
};

// The session's factory makes mission rules for deterministic and mixed
// levels and the lobby rules for the others; the mission rules answer for
// the session.
TEST(VantorRulesFactory, DeterministicLevelsGetTheMissionRules) {
    test::RecordingSession session(1);
    GameSession* previous = SetCurrentGameSession(&session);
    for (const int32_t mode : {0, 1, 2}) {
        const bool mission = mode != 1;
        std::unique_ptr<SessionRules> rules(GetRulesFactory()(mode));
        ASSERT_NE(rules, nullptr);
        EXPECT_EQ(dynamic_cast<VantorRules*>(rules.get()) != nullptr, mission) << mode;
        auto* game = dynamic_cast<GameRules*>(rules.get());
        ASSERT_NE(game, nullptr);
        // The mission rules' pads: the heartbeat, the extended one and its
        // supplement.
        for (const int32_t type : {2, 10, 11, 12})
            EXPECT_EQ(game->IsHeartbeatInputType(type), type == 2 || (mission && type != 11)) << mode << " " << type;
    }
    EXPECT_EQ(GetVantorRules(), nullptr);
    SetCurrentGameSession(previous);
}

// Combat's questions to the mission rules are answered by the current ones,
// and as the base rules' without them.
TEST_F(VantorRulesPhases, CombatAsksTheCurrentMissionRules) {
    MissionRulesServices& services = GetMissionRulesServices();
    EXPECT_FALSE(services.IsMissionRules());
    EXPECT_EQ(services.Chatter(), nullptr);
    VantorRules& rules = Start(1, false);
    rules.enemyHealthScale = 1.5f;
    rules.stunDurationMultiplier = 0.5f;
    EXPECT_TRUE(services.IsMissionRules());
    EXPECT_EQ(services.EnemyHealthScale(), 1.5f);
    EXPECT_EQ(services.StunDurationMultiplier(), 0.5f);
    EXPECT_TRUE(services.AnnotationsEnabled());
    EXPECT_EQ(services.Chatter(), &rules.GetChatterManager());
}

// The whole road with and without a local mission HUD: the exit runs before
// the value changes and the enter after it; the current phase enters
// nothing; an outcome set before combat is acted on at the first combat
// tick; the outcome lasts its 3 s either way; the exit destroys and sends
// the match's exit once.
TEST_F(VantorRulesPhases, ThePhasesInOrderWithAndWithoutAHud) {
    std::vector<uint32_t> outcomeTicks;
    for (const bool withHud : {false, true}) {
        SCOPED_TRACE(withHud ? "with a HUD" : "without a HUD");
        PhaseTestRules& rules = Start(1, withHud);
        rules.SetPhase(VantorRules::kPhase_PreMission);
        EXPECT_EQ(CallsStartingWith("Phase"), (std::vector<std::string>{"Phase enter at 0"}));
        rules.SetPhase(VantorRules::kPhase_PreMission);
        EXPECT_EQ(CallsStartingWith("Phase").size(), 1u);
        rules.SetOutcome(VantorRules::kOutcome_Won);

        // "gameStartDelay" 0: the countdown ends on the phase's second tick.
        rules.OnTick(kDt);
        EXPECT_EQ(rules.GetPhase(), VantorRules::kPhase_PreMission);
        EXPECT_EQ(rules.IntroStep(), 0);
        rules.OnTick(kDt);
        EXPECT_EQ(rules.GetPhase(), VantorRules::kPhase_Combat);
        rules.OnTick(kDt);
        EXPECT_EQ(rules.GetPhase(), VantorRules::kPhase_Outcome);
        EXPECT_TRUE(rules.Won());

        outcomeTicks.push_back(TickUntil(rules, VantorRules::kPhase_Results, 200));
        // The results hold for their three seconds (the delay ran out).
        EXPECT_NEAR(float(TickUntil(rules, VantorRules::kPhase_Exit, 200)) * kDt, 3.0f, 2.0f * kDt);
        EXPECT_TRUE(rules.ResultsTimerExpired());
        EXPECT_LE(TickUntil(rules, VantorRules::kPhase_None, 60), 31u);
        for (int i = 0; i < 10; ++i)
            rules.OnTick(kDt);
        EXPECT_EQ(CallsStartingWith("Phase"),
                  (std::vector<std::string>{"Phase enter at 0", "Phase exit at 0", "Phase enter at 1", "Phase exit at 1",
                                            "Phase enter at 2", "Phase exit at 2", "Phase enter at 3", "Phase exit at 3",
                                            "Phase enter at 4", "Phase exit at 4"}));
        EXPECT_EQ(CallsStartingWith("GameSession::SendMessage"),
                  (std::vector<std::string>{"GameSession::SendMessage 41 1 -1"}));
        const auto hudCalls = CallsStartingWith("OxilHud::SetState");
        EXPECT_EQ(hudCalls.size(), withHud ? 2u : 0u);  // combat, then the results
        EXPECT_EQ(CallsStartingWith("Hud::ClearLineCodeSlots").size(), withHud ? 1u : 0u);
    }
    ASSERT_EQ(outcomeTicks.size(), 2u);
    EXPECT_EQ(outcomeTicks[0], outcomeTicks[1]);
    EXPECT_NEAR(float(outcomeTicks[0]) * kDt, VantorRules::kOutcomeSeconds, 2.0f * kDt);
}

// The host's exit ends the match for everybody; a joiner's exit sends
// nothing, the message being the host's alone.
TEST_F(VantorRulesPhases, OnlyTheHostSendsTheMatchsExit) {
    for (const int32_t local : {0, 1}) {
        SCOPED_TRACE(local);
        PhaseTestRules& rules = Start(2, false);
        session->localPlayer = local;
        rules.SetPhase(VantorRules::kPhase_Exit);
        EXPECT_LE(TickUntil(rules, VantorRules::kPhase_None, 60), 31u);
        EXPECT_EQ(CallsStartingWith("GameSession::SendMessage").size(), local == 0 ? 1u : 0u);
    }
}

// A quit request waits outside combat; in combat one player's game moves to
// the outcome (lost), a game of several players leaves through the session
// and stays in combat.
TEST_F(VantorRulesPhases, AQuitRequestWaitsForCombat) {
    for (const int32_t players : {1, 2}) {
        SCOPED_TRACE(players);
        PhaseTestRules& rules = Start(players, false);
        rules.SetPhase(VantorRules::kPhase_PreMission);
        rules.RequestQuitToMenu();
        rules.OnTick(kDt);
        EXPECT_TRUE(rules.IsQuitRequested());
        // The request is acted on in the tick combat began.
        rules.OnTick(kDt);
        EXPECT_FALSE(rules.IsQuitRequested());
        if (players == 1) {
            EXPECT_EQ(rules.GetPhase(), VantorRules::kPhase_Outcome);
            EXPECT_FALSE(rules.Won());
            EXPECT_FALSE(session->IsQuitting());
        } else {
            EXPECT_EQ(rules.GetPhase(), VantorRules::kPhase_Combat);
            EXPECT_TRUE(session->IsQuitting());
        }
    }
}

// The target: 2^32 - 1 players for an empty array clamps at 0.5; one player
// clamps at 1.2; more players and AI controllers lower it.
TEST(VantorRulesLoadScale, TheTargetByPlayersAndAIControllers) {
    struct Case {
        uint32_t players;
        uint32_t ai;
        float target;
    } const cases[] = {
        {0, 0, 0.5f}, {1, 0, 1.2f}, {4, 0, 1.0625f}, {4, 10, 0.9375f}, {4, 40, 0.5625f}, {4, 1000, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(VantorRules::ComputeLoadScaleTarget(c.players, c.ai), c.target) << c.players << " " << c.ai;
}

// The scene value moves by at most 0.1 per second towards the target.
TEST_F(VantorRulesPhases, TheSceneLoadScaleMovesSlowly) {
    VantorRules& rules = Start(1, false);
    SceneGraph* scene = SceneGraph::Get();
    ASSERT_NE(scene, nullptr);
    scene->SetLoadScale(1.0f);
    for (int tick = 1; tick <= 30; ++tick) {
        rules.OnTick(kDt);
        EXPECT_NEAR(scene->LoadScale(), 1.0f - 0.1f * kDt * float(tick), 1e-5f) << tick;
    }
    EXPECT_FLOAT_EQ(rules.LoadScaleTarget(), 0.5f);
}

// One connected player pauses through the session (nothing while the menu
// is on a screen). Several only show the menu and duck the seven categories
// in order; Unpause and TogglePause undo it and save the options shown on
// screen 5.
TEST_F(VantorRulesPhases, PausingWithOneAndWithSeveralPlayers) {
    {
        VantorRules& rules = Start(1, true);
        menu.screen = 3;
        rules.Pause();
        EXPECT_TRUE(CallsStartingWith("GameSession::RequestPause").empty());
        menu.screen = 0;
        rules.Pause();
        EXPECT_EQ(CallsStartingWith("GameSession::RequestPause").size(), 1u);
        EXPECT_FALSE(rules.IsMenuPaused());
    }
    VantorRules& rules = Start(2, true);
    rules.Pause();
    EXPECT_TRUE(rules.IsMenuPaused());
    EXPECT_TRUE(menu.shown);
    EXPECT_TRUE(CallsStartingWith("GameSession::RequestPause").empty());
    EXPECT_EQ(CallsStartingWith("  duck"),
              (std::vector<std::string>{"  duck music 0.1 -1", "  duck FX/Clean 0.1 -1", "  duck FX/Player 0.1 -1",
                                        "  duck FX/Enemy 0.1 -1", "  duck FX/Boss 0.1 -1", "  duck Voice 0.1 -1",
                                        "  duck FX/FX_Cutscenes 0.1 -1"}));
    const int32_t ducking = rules.DuckingId();
    EXPECT_NE(ducking, -1);

    test::RecordingGameProfile profile;
    menu.screen = MainMenu::kOptionsScreen;
    test::ServiceCalls().clear();
    rules.Unpause();
    EXPECT_FALSE(rules.IsMenuPaused());
    EXPECT_FALSE(menu.shown);
    EXPECT_EQ(rules.DuckingId(), -1);
    // The menu's Hide saves the open options itself: the rules save nothing
    // more, so they are saved once.
    EXPECT_EQ(test::ServiceCalls(),
              (std::vector<std::string>{"MainMenu::Hide", "AudioManager::StopDucking " + std::to_string(ducking)}));

    menu.screen = 0;
    rules.TogglePause();
    EXPECT_TRUE(rules.IsMenuPaused());
    test::ServiceCalls().clear();
    rules.TogglePause();
    EXPECT_FALSE(rules.IsMenuPaused());
    EXPECT_EQ(CallsStartingWith("GameProfile::SaveOptions").size(), 0u);
    EXPECT_EQ(CallsStartingWith("MainMenu::Hide").size(), 1u);
    // The pilot selection on the HUD blocks the toggle.
    hud->SetPilotSelection(true);
    rules.TogglePause();
    EXPECT_FALSE(rules.IsMenuPaused());
}

}  // namespace
}  // namespace Yx
