// The camera functions of the game namespace on the game's script state,
// over a registry with a local player ("Local", LocalGame world) and a
// simulated one ("Mech" with its "Slave" camera).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "effects/data/camera_shake_data.h"
#include "game/player/co_fixed_camera_controller.h"
#include "object/script/lua_api.h"
#include "object/script/script_object_values.h"
#include "game/player/test_camera_registry.h"
#include "game/rules/test_game_script_fixture.h"

namespace Yx {
namespace {

using Strings = std::vector<std::string>;

class CameraScriptFunctions : public test::GameScriptFixtureOn<test::CameraRegistryFixture> {
protected:
    void SetUp() override {
        test::GameScriptFixtureOn<test::CameraRegistryFixture>::SetUp();
        local = AddLocalPlayer();
        registry->SetLocalController(local);
        mech = AddSlavePlayer("Mech", "Slave");
        // Named: the entities as names, other values as they are.
        ASSERT_EQ(Run("local names = {}\n"
                      "function Name(e, n) if e ~= nil then names[e] = n end end\n"
                      "function Named(...)\n"
                      "  if select('#', ...) == 0 then return end\n"
                      "  local v = ...\n"
                      "  if type(v) == 'userdata' then return names[v] or 'entity' end\n"
                      "  return ...\n"
                      "end"),
                  "");
    }
    // Names the camera entities the script can see so far.
    void NameCameras() {
        Run("Name(game.GetChaseCamera(), 'GameCamera') Name(game.GetScriptCamera(), 'ScriptCamera')");
        if (Entity* override = registry->GetOverrideCamera()) {
            lua_State* L = m_state.L();
            lua_getglobal(L, "Name");
            LuaPushObject(L, override);
            lua_pushstring(L, "OverrideCamera");
            lua_call(L, 2, 0);
        }
    }
    // function as a script function whose entity results read as names.
    static std::string AsNamed(const char* function) {
        return std::string("(function(...) return Named(") + function + "(...)) end)";
    }
    // The recorded calls of the chase camera of player.
    std::vector<std::string>& ChaseCalls(Entity* player) {
        return test::RecorderOf(registry->GetChaseCamera(player))->calls;
    }

    Entity* local = nullptr;
    Entity* mech = nullptr;
};

// Each function with 0 to its largest count + 1 arguments: a count outside
// its range answers nothing and does nothing.
TEST_F(CameraScriptFunctions, ArgumentCountsOfEveryFunction) {
    const std::string nothing;
    struct Case {
        const char* function;
        Strings arguments;
        Strings results;
    } const cases[] = {
        {"game.GetCamera", {"-1"}, {"GameCamera", "GameCamera", ""}},
        {"game.GetChaseCamera", {"5"}, {"GameCamera", "", ""}},
        {"game.GetScriptCamera", {"nil"}, {"ScriptCamera", "ScriptCamera", ""}},
        {"game.CameraHintToPosition", {"1", "2", "3", "'Local'", "true", "40"}, {"", "", "", "", "", "", "", ""}},
        {"game.CameraHintFromPosition", {"1", "2", "3", "'Local'", "false", "0"}, {"", "", "", "", "", "", "", ""}},
        {"game.CameraHintFromPositionToPosition",
         {"1", "2", "3", "4", "5", "6", "'Local'", "true", "10"},
         {"", "", "", "", "", "", "", "", "", "", ""}},
        {"game.CameraHintFromSourceCamera", {"'Slave'", "'Local'", "true", "2"}, {"", "", "", "", "", ""}},
        {"game.CameraHintSecondary", {"'Mech'", "'Local'", "true"}, {"", "", "", "", ""}},
        {"game.CameraHintClear", {"'Local'"}, {"", "", ""}},
        {"game.CameraSnapToIdeal", {"'Local'"}, {"", "", ""}},
        {"game.IsEntityVisible", {"'Mech'", "'Mech'", "true"}, {"", "", "false", "false", ""}},
        {"game.GetInteractor", {"'Local'"}, {"", "nil", ""}},
        {"game.SetCamRotationSensitivity", {"2"}, {"", "", ""}},
        {"game.SetCamMoveSensitivity", {"2"}, {"", "", ""}},
        {"game.RemoveCustomCamera", {"false"}, {"", "", ""}},
        {"game.SetCustomCamera", {"'Slave'", "nil", "1", "0", "0", "0", "0"}, {"", "", "", "", "", "", "", ""}},
    };
    NameCameras();
    for (const Case& c : cases) {
        Strings arguments = c.arguments;
        arguments.push_back("0");
        EXPECT_EQ(CallWithArgumentCounts(AsNamed(c.function), c.results.size() - 1, arguments), c.results)
            << c.function;
    }
    // Only the calls with a count in range reached the chase camera: two
    // hints of each kind and source (counts 4..6 → 3, 7..9 → 3, ...).
    const Strings& calls = ChaseCalls(local);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Hint none (1 2 3) (0 0 0) 0 0 0 0"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Hint none (1 2 3) (0 0 0) 0 0 40 1"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Hint Local (0 0 0) (1 2 3) 0 1 0 0"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Hint none (4 5 6) (1 2 3) 1 1 10 1"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Source Slave 1 2.000000"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Source Slave 0 1.000000"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Hint Mech (0 0 0) (0 0 0) 0 0 0 1"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Clear"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Snap"), 2);  // AddPlayer's and the script's
}

TEST_F(CameraScriptFunctions, EntityArgumentsByObjectNameOrUnknownName) {
    lua_State* L = m_state.L();
    LuaPushObject(L, local);
    lua_setglobal(L, "LocalPlayer");
    for (const char* player : {"LocalPlayer", "'Local'", "'Nobody'"}) {
        ChaseCalls(local).clear();
        Run(std::string("game.CameraHintClear(") + player + ")");
        EXPECT_EQ(ChaseCalls(local).size(), std::string(player) == "'Nobody'" ? 0u : 1u) << player;
    }
    ChaseCalls(local).clear();
    Run("game.CameraSnapToIdeal(game.GetCamera())");  // a camera is no player
    EXPECT_TRUE(ChaseCalls(local).empty());
    EXPECT_EQ(Run("return game.GetChaseCamera() == game.GetCamera(-3)"), "true");
}

TEST_F(CameraScriptFunctions, GetCameraFollowsTheOverride) {
    registry->SetOverrideOn(true);
    EXPECT_EQ(Run("return game.GetCamera()"), "nil");
    ASSERT_TRUE(registry->CreateOverrideCamera(Name::Intern("OverrideCamera")));
    NameCameras();
    EXPECT_EQ(Run("return Named(game.GetCamera()), Named(game.GetChaseCamera())"), "OverrideCamera, GameCamera");
}

// Without an index (or with a negative one) the console's current player
// comes first: here one of no rules, so no camera; without a console
// player, the local view's.
TEST_F(CameraScriptFunctions, GetCameraDefaultsToTheConsolePlayerThenTheLocalView) {
    NameCameras();
    struct Case {
        CameraRegistry::PlayerIndexSource console;
        const char* call;
        const char* camera;
    } const cases[] = {
        {nullptr, "game.GetCamera()", "GameCamera"},
        {[]() -> int32_t { return -1; }, "game.GetCamera()", "GameCamera"},
        {[]() -> int32_t { return 0; }, "game.GetCamera()", "nil"},
        {[]() -> int32_t { return 0; }, "game.GetCamera(-2)", "nil"},
        {[]() -> int32_t { return 0; }, "game.GetChaseCamera()", "GameCamera"},
    };
    for (const Case& c : cases) {
        registry->SetConsolePlayerSource(c.console);
        EXPECT_EQ(Run(std::string("return Named(") + c.call + ")"), c.camera) << c.call;
    }
    registry->SetConsolePlayerSource(nullptr);
}

TEST_F(CameraScriptFunctions, GlobalShakeBuildsTheRecordFromItsNumbers) {
    Run("game.DoGlobalCameraShake(2, 10, 0.5, 0/0, 0.25, 1, 2, 3, 4, 5, 'six')");
    auto* chase = test::RecorderOf(registry->GetChaseCamera(local));
    ASSERT_EQ(chase->Shakes().Count(), 1u);
    CameraShakeData expected(2.0f, 10.0f, 0.5f, 0.0f, 0.25f, vec3(1, 2, 3), vec3(4, 5, 2), RumbleData());
    EXPECT_TRUE(chase->Shakes()[0]->data == expected);
    // The other local cameras are not in effect; the Game world's never.
    EXPECT_EQ(test::RecorderOf(registry->GetCameraInSlot(local, 2))->Shakes().Count(), 0u);
    EXPECT_EQ(test::RecorderOf(registry->GetChaseCamera(mech))->Shakes().Count(), 0u);
    // No strength: no shake.
    Run("game.DoGlobalCameraShake()");
    EXPECT_EQ(chase->Shakes().Count(), 1u);
}

TEST_F(CameraScriptFunctions, SensitivitySettersSteerTheApplicationCamera) {
    static Entity* s_camera = nullptr;
    s_camera = registry->GetChaseCamera(mech);
    registry->SetApplicationCameraSource([]() { return s_camera; });
    auto* controller = test::RecorderOf(s_camera);
    struct Case {
        const char* call;
        float rotation;
        float movement;
    } const cases[] = {
        {"game.SetCamRotationSensitivity(2.5)", 2.5f, 1.0f},
        {"game.SetCamMoveSensitivity(0.5)", 2.5f, 0.5f},
        {"game.SetCamMoveSensitivity(0/0)", 2.5f, 0.5f},
        {"game.SetCamRotationSensitivity(1/0)", 2.5f, 0.5f},
        {"game.SetCamRotationSensitivity('3')", 2.5f, 0.5f},
        {"game.SetCamRotationSensitivity()", 2.5f, 0.5f},
    };
    for (const Case& c : cases) {
        Run(c.call);
        EXPECT_EQ(controller->rotationSensitivity, c.rotation) << c.call;
        EXPECT_EQ(controller->movementSensitivity, c.movement) << c.call;
    }
    s_camera = nullptr;
    EXPECT_EQ(Run("return game.SetCamRotationSensitivity(9)"), "");
}

}  // namespace
}  // namespace Yx
