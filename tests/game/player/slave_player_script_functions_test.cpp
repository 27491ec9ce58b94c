// The players' script functions on the headless runner's game script state:
// argument counts, effects, and the refusals of numbers and enum values
// that would corrupt the controller's state.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/combat/co_damageable.h"
#include "game/player/co_controller_slave_player.h"
#include "game/player/test_mech_seams.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/vantor_rules.h"
#include "object/script/lua_api.h"
#include "object/script/script_object_values.h"
#include "object/script/script_state.h"
#include "object/script/script_test_support.h"
#include "profile/game_profile.h"
#include "render/scene/co_light.h"
#include "sim/game_enums.h"
#include "support/script_names.h"

namespace Yx {
namespace {

// Keeps each update as a pair of achievement and amount in call order, so a test can compare both
// how often progress was reported and how much each report carried.
class ScriptScrapAchievements : public OxilAchievementTracker {
public:
    bool UpdateProgress(int32_t achievement, float value) override {
        updates.push_back({achievement, value});
        return true;
    }
    std::vector<std::pair<int32_t, float>> updates;
};

class ScriptDriverSeams : public test::RecordingMechSeams {
public:
    bool HasMech(const Entity& mech) const override { return CoControllerSlavePlayer::Of(&mech) != nullptr; }
};

class SlavePlayerScriptFunctions : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        // ThrowMech names ThrowBeacon as its beacon prototype, and the beacon carries a
        // CoProjectedLight because the DisableAbility checks read that light.
        prototypeFiles["Data/All.proto"] =
            "Prototype { Name = ThrowBeacon; Parent = BaseEntity; Components = [CoTransform { }, CoProjectedLight { }];"
            " }"
            "Prototype { Name = ThrowMech; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { },"
            " CoControllerSlavePlayer { EmplacementBeaconProto = ThrowBeacon; }]; }";
        m_previousTracker = OxilAchievementTracker::Set(&achievements);
    }
    // The game ends before the old tracker returns. Without the second step the process would keep
    // a pointer to a member that dies with the fixture.
    void TearDown() override {
        GameWorldRunner::TearDown();
        OxilAchievementTracker::Set(m_previousTracker);
    }
    // Two players (P0 local, P1) as script globals.
    void Start() {
        test::RunnerSetup setup;
        setup.players = 2;
        setup.rulesClass = "ThrowMechRules";
        ASSERT_TRUE(StartGame(setup));
        Tick(1);
        lua_State* L = GameScriptState()->L();
        for (int32_t i = 0; i < 2; ++i) {
            LuaPushObject(L, Rules()->GetPlayerEntity(i));
            lua_setglobal(L, i == 0 ? "P0" : "P1");
        }
    }
    // Runs the text in the game's own script state and answers its result as text: 7 as "7", a
    // boolean as "true" or "false", no result as an empty string. Needs a started game.
    std::string Lua(const std::string& code) { return test::RunScriptText(GameScriptState()->L(), code.c_str()); }
    CoControllerSlavePlayer& C(int32_t player) const {
        return *CoControllerSlavePlayer::Of(Rules()->GetPlayerEntity(player));
    }
    CoDamageable& D(int32_t player) const { return *CoDamageable::Of(Rules()->GetPlayerEntity(player)); }

    ScriptScrapAchievements achievements;
    ScriptDriverSeams seams;

private:
    OxilAchievementTracker* m_previousTracker = nullptr;
};

TEST(ScriptNamesOfOwner, GamePlayerRegistersEveryNameNotPending) { test::ExpectScriptNamesOfOwner("game/player"); }

// Every function with one argument too few and one too many does nothing
// and answers nothing; with its count it answers its result.
TEST_F(SlavePlayerScriptFunctions, WrongArgumentCountsDoNothing) {
    Start();
    C(0).scrap = 5.0f;
    // The rows run from top to bottom on one game and depend on each other: AddScrap lifts player
    // 0's 5 to 805, SetScrap then makes it 7, and the two getters after it expect that 7.
    const struct {
        const char* function;
        const char* arguments;  // the right count
        const char* fewer;
        const char* more;
        const char* result;
    } cases[] = {
        {"game.AddScrap", "P0", "", "P0, 1", ""},
        {"game.SetScrap", "P0, 7", "P0", "P0, 7, 1", ""},
        {"game.GetScrap", "P0", "", "P0, 1", "7"},
        {"game.GetPlayerScrap", "P0", "", "P0, 1", "7"},
        {"game.MakeInvulnerable", "P0, false", "P0", "P0, true, 1", ""},
        {"game.IsInvulnerable", "P0", "", "P0, 1", "false"},
        {"game.SetCanBeKilled", "P0, true", "P0", "P0, false, 1", ""},
        {"game.EnableAbility", "0, P0", "0", "0, P0, 1", ""},
        {"game.DisableAbility", "0, P0", "0", "0, P0, 1", ""},
        {"game.SetPlayerAlwaysDoNoMiniGameDowned", "P1", "", "P1, 1", ""},
        {"game.ForcePlayerLookDirection", "P0, false", "P0", "P0, false, 1, 2, 3, 4", ""},
        {"game.InitYAxisConfigPreference", "P1", "", "P1, 1", ""},
        {"game.InitializeEmplacementsForTutorial", "P0, -1, 1", "P0, -1", "P0, -1, 1, 1", ""},
        {"game.CancelPlayerEmplacementThrowState", "P1", "", "P1, 1", ""},
        {"debug.PlayAnimOnDriver", "P0, 1", "P0", "P0, 1, 1", ""},
        {"game.InitPlayerForIntro", "false", "", "false, 1", ""},
        {"game.GetPlayerPathWaypoints", "0", "", "0, 1", ""},
    };
    for (const auto& c : cases) {
        // The wrong counts go first, and even the getters must answer them with an empty string.
        // The right count comes last, so its effect is what the checks after the loop find.
        EXPECT_EQ(Lua(std::string("return ") + c.function + "(" + c.fewer + ")"), "") << c.function;
        EXPECT_EQ(Lua(std::string("return ") + c.function + "(" + c.more + ")"), "") << c.function;
        EXPECT_EQ(Lua(std::string("return ") + c.function + "(" + c.arguments + ")"), c.result) << c.function;
    }
    // Only the calls with the right count acted.
    EXPECT_EQ(C(0).scrap, 7.0f);
    // Scrap alone can't show how often AddScrap acted, because SetScrap overwrote the sum. One
    // update for three calls shows that just one of them got through.
    EXPECT_EQ(achievements.updates.size(), 1u);
    EXPECT_TRUE(C(1).alwaysMultiplayerDowned);
    EXPECT_TRUE(C(1).awaitYAxisPreference);
    EXPECT_EQ(C(1).throwState, CoControllerSlavePlayer::kThrow_Cancelled);
    EXPECT_EQ(seams.calls, (std::vector<std::string>{"Anim " + std::string(Rules()->GetPlayerEntity(0)->CStr()) +
                                                     " 1 1 0"}));
    // An entity that does not resolve answers nothing.
    EXPECT_EQ(Lua("game.SetScrap('Nobody', 1) return game.GetScrap('Nobody')"), "");
    // The answer is empty and not "false", so a script can tell a missing entity from a vulnerable
    // mech.
    EXPECT_EQ(Lua("return game.IsInvulnerable(nil)"), "");
    EXPECT_EQ(C(0).scrap, 7.0f);
}

TEST_F(SlavePlayerScriptFunctions, ScrapInvulnerabilityAndAbilities) {
    Start();
    // Three calls add 2400; only the local mech advances the achievement.
    C(0).scrap = 0.0f;
    C(1).scrap = 0.0f;
    // Each AddScrap is worth 800. The tracker is told the amount of each call and not the running
    // total, hence three equal updates rather than 800, 1600 and 2400.
    Lua("for i = 1, 3 do game.AddScrap(P0) game.AddScrap(P1) end");
    EXPECT_EQ(C(0).scrap, 2400.0f);
    EXPECT_EQ(C(1).scrap, 2400.0f);
    EXPECT_EQ(achievements.updates,
              (std::vector<std::pair<int32_t, float>>(3, {CoControllerSlavePlayer::kScrapAchievement, 800.0f})));
    // A kill's reward share, a fraction too, is the local mech's progress.
    achievements.updates.clear();
    C(0).AddRewardShare(2.5f);
    C(1).AddRewardShare(2.5f);
    EXPECT_EQ(C(0).scrap, 2402.5f);
    EXPECT_EQ(achievements.updates,
              (std::vector<std::pair<int32_t, float>>{{CoControllerSlavePlayer::kScrapAchievement, 2.5f}}));
    // Negative scrap stands; non-finite scrap is refused.
    Lua("game.SetScrap(P0, -10)");
    EXPECT_EQ(C(0).scrap, -10.0f);
    // In Lua 0/0 is NaN and 1/0 is infinity, and neither raises an error. Both calls must leave
    // the -10 from before, since a stored NaN would turn later sums into NaN too.
    Lua("game.SetScrap(P0, 0/0) game.SetScrap(P0, 1/0)");
    EXPECT_EQ(Lua("return game.GetPlayerScrap(P0)"), "-10");

    // The count: two on and one off stay invulnerable; it never goes below 0.
    Lua("game.MakeInvulnerable(P0, true) game.MakeInvulnerable(P0, true) game.MakeInvulnerable(P0, false)");
    EXPECT_EQ(Lua("return game.IsInvulnerable(P0)"), "true");
    // The count stands at 1 here. The first call takes it to 0 and the second must leave it there:
    // from -1, a later single switch-on would only reach 0 and the mech would stay vulnerable.
    Lua("game.MakeInvulnerable(P0, false) game.MakeInvulnerable(P0, false)");
    EXPECT_EQ(D(0).invulnerableCount, 0);
    EXPECT_EQ(Lua("return game.IsInvulnerable(P0)"), "false");

    Lua("game.SetCanBeKilled(P0, false)");
    EXPECT_FALSE(C(0).canBeDowned);
    // Cleared first, so that equality afterwards shows that exactly the bits of the mask were set.
    C(0).abilities = 0;
    Lua("game.EnableAbility(" + std::to_string(kPA_Emplacements | kPA_Zoom) + ", P0)");
    EXPECT_EQ(C(0).abilities, int32_t(kPA_Emplacements | kPA_Zoom));
    // An emplacement mask turns the beacon off and idles the throw; the
    // whole mask leaves both.
    for (const int32_t mask : {int32_t(kPA_Emplacements), int32_t(kPA_All)}) {
        // Each pass sets abilities, throw and light afresh, since the pass before changed them.
        // With kPA_All the abilities become 0, yet the light stays on and the throw stays in
        // aiming.
        C(0).abilities = kPA_All;
        C(0).throwState = CoControllerSlavePlayer::kThrow_Aiming;
        CoProjectedLight* beacon = C(0).beaconEntity.Get()->GetComponent<CoProjectedLight>();
        beacon->enabled = true;
        Lua("game.DisableAbility(" + std::to_string(mask) + ", P0)");
        EXPECT_EQ(C(0).abilities, int32_t(kPA_All & ~mask));
        EXPECT_EQ(beacon->enabled, mask == kPA_All);
        EXPECT_EQ(C(0).throwState,
                  mask == kPA_All ? CoControllerSlavePlayer::kThrow_Aiming : CoControllerSlavePlayer::kThrow_Idle);
    }
}

TEST_F(SlavePlayerScriptFunctions, LookSlotsAnimationsAndDownedState) {
    Start();
    // Two arguments force a zero direction; five use it as given.
    Lua("game.ForcePlayerLookDirection(P0, true)");
    EXPECT_TRUE(C(0).forcedLook && C(0).forcedLookFromScript);
    EXPECT_EQ(C(0).forcedLookDirection, vec3(0, 0, 0));
    Lua("game.ForcePlayerLookDirection(P0, true, 3, 0, 4)");
    EXPECT_EQ(C(0).forcedLookDirection, vec3(3, 0, 4));
    // One NaN component is enough to refuse the whole call, so the direction of the call before
    // remains.
    Lua("game.ForcePlayerLookDirection(P0, true, 1, 0/0, 0)");
    EXPECT_EQ(C(0).forcedLookDirection, vec3(3, 0, 4));

    // Slots: allowed -1 to 3, selected 0 to 3; anything else is refused.
    const struct {
        const char* arguments;
        int32_t allowed;
        int32_t selected;
    } slots[] = {{"-1, 2", -1, 2}, {"3, 0", 3, 0}, {"-2, 1", 3, 0}, {"0, 4", 3, 0}, {"0, -1", 3, 0},
                 {"1e12, 1", 3, 0}};
    // The arguments are the allowed slot, then the selected one. The last four rows are refused
    // and expect the 3 and 0 that the second row left, which ties them to this order. In "0, 4"
    // the first value is fine, yet it isn't stored either: a call is taken whole or not at all.
    // 1e12 doesn't fit an int32_t.
    for (const auto& s : slots) {
        Lua(std::string("game.InitializeEmplacementsForTutorial(P0, ") + s.arguments + ")");
        EXPECT_EQ(C(0).allowedEmplacementSlot, s.allowed) << s.arguments;
        EXPECT_EQ(C(0).selectedEmplacementSlot, s.selected) << s.arguments;
    }

    // Animations outside the pilot's enumeration are refused.
    Lua("debug.PlayAnimOnDriver(P1, 17) debug.PlayAnimOnDriver(P1, 18) debug.PlayAnimOnDriver(P1, -1)");
    // 17 is the highest number accepted, while 18 and -1 lie just outside on either side, so one
    // of the three calls is recorded.
    EXPECT_EQ(seams.calls, (std::vector<std::string>{"Anim " + std::string(Rules()->GetPlayerEntity(1)->CStr()) +
                                                     " 17 1 0"}));

    // Nothing outside players 0-3 (and no path search kept yet).
    EXPECT_EQ(Lua("return game.GetPlayerPathWaypoints(4)"), "");
    EXPECT_EQ(Lua("return game.InitPlayerForIntro(true)"), "");
    EXPECT_EQ(Lua("return game.InitPlayerForIntro(false)"), "");

    // The state machine gets a tick after each switch before IsDowned is read, on the way down as
    // on the way up.
    Lua("game.PutPlayerInDebugDownedState(P1, true)");
    Tick(1);
    EXPECT_TRUE(C(1).IsDowned());
    Lua("game.PutPlayerInDebugDownedState(P1, false)");
    Tick(1);
    EXPECT_FALSE(C(1).IsDowned());
}

}  // namespace
}  // namespace Yx
