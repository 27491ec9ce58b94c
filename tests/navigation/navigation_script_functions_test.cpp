/*
 * Calls the navigation functions of the script tables game and test through Lua and compares their
 * returned text and their effect on the C++ side. The fixture publishes three entities as Lua
 * globals. Movement calls end in a recording navigation, whose call strings are compared with the
 * expected ones, while flags and speed sums are read back from the unit's components. In several
 * tests state carries over from one script to the next, so the order of rows matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/quat.h"
#include "navigation/co_navigation_states.h"
#include "navigation/movement_fixtures.h"
#include "navigation/navigation_script_seams.h"
#include "navigation/path_request_manager.h"
#include "navigation/recording_navigation.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/script/script_object_values.h"
#include "object/script/script_test_support.h"
#include "support/script_names.h"

namespace Yx {
namespace {

using Calls = std::vector<std::string>;

TEST(ScriptNamesOfOwner, NavigationRegistersEveryNameNotPending) { test::ExpectScriptNamesOfOwner("navigation"); }

// A unit (a recording navigation, a locomotion, at the origin facing +z), a
// leader and a plain entity with a transform only, as script globals.
class NavigationScripts : public test::ScriptFixture {
protected:
    // The base fixture goes first since Make pushes entities onto its L, and the world is
    // registered before the first entity is created in it.
    void SetUp() override {
        test::ScriptFixture::SetUp();
        EntityWorld::Register(&world);
        unit = Make("Unit");
        ASSERT_TRUE(unit->AddComponent(locomotion));
        ASSERT_TRUE(unit->AddComponent(navigation));
        Make("Leader");
        Make("Plain");
        navigation->calls.clear();
    }
    // Entities are destroyed, and the world's destroy list processed, while the world is still
    // registered.
    void TearDown() override {
        domain.DestroyEntities();
        world.ProcessDestroyList();
        EntityWorld::Unregister(&world);
    }
    Entity* Make(const char* name) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        entity->SetName(Name::Intern(name));  // found by name
        test::MovementWorld::Place(entity, vec3());
        std::string global(name);
        // Lowers the first letter, which must be A to Z: "Unit" becomes the global unit. Scripts
        // can pass either the object unit or the string 'Unit'.
        global[0] = char(global[0] - 'A' + 'a');
        LuaPushObject(L, entity);
        lua_setglobal(L, global.c_str());
        return entity;
    }

    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("NavigationScripts")};
    Entity* unit = nullptr;
    // SetUp hands both components to the unit; the fixture keeps the pointers to inspect them and
    // does not delete them.
    test::SpeedLocomotion* locomotion = new test::SpeedLocomotion();
    test::RecordingNavigation* navigation = new test::RecordingNavigation();
};

TEST_F(NavigationScripts, MovementFunctionsReadTheirArgumentsWithDefaults) {
    struct Row {
        const char* script;
        Calls calls;
    };
    // An argument left out or nil takes its default, -1 for the two numbers after the target and 1
    // for the first flag. In the second row nil gives -1, 0.5 is kept, and false, true, true
    // become 0 1 1. A coordinate that is no number, such as 'x', reads as 0 and the call still
    // goes through.
    const Row rows[] = {
        {"game.MoveToPosition(unit, 1, 2, 3)", {"MoveToPoint <1 2 3> -1 -1 1 0 0"}},
        {"game.MoveToPosition('Unit', 1, 2, 3, nil, 0.5, false, true, true)", {"MoveToPoint <1 2 3> -1 0.5 0 1 1"}},
        {"game.MoveToPosition(unit, 'x', 2, 3, 4)", {"MoveToPoint <0 2 3> 4 -1 1 0 0"}},
        {"game.PathToPosition(unit, 1, 2, 3, 2, 1, nil)", {"PathToPoint <1 2 3> 2 1 1"}},
        {"game.MoveToEntity(unit, leader)", {"MoveToEntity Leader <0 0 0> -1 -1 1 0 0"}},
        {"game.MoveToEntity(unit, 'Leader', 1, 2, 3, true, 4, 2, false, true)",
         {"MoveToEntity Leader <1 2 3> 4 2 0 1 1"}},
        {"game.PathToEntity(unit, leader, 1, 0, 0, 1)", {"PathToEntity Leader <1 0 0> -1 -1 1 1"}},
        // The leader first, then the follower.
        {"game.FollowEntity(leader, unit)", {"Follow Leader <0 0 0> -1 -1 1 0 0"}},
        {"game.FollowEntity(leader, unit, 0, 0, -5, true, 3, 1, true)", {"Follow Leader <0 0 -5> 3 1 1 1 1"}},
        {"game.FollowEntity(unit, leader)", {}},  // the leader has no navigation
        // Counts outside the range, entities that resolve to none or lack
        // the navigation: nothing.
        {"game.MoveToPosition(unit, 1, 2)", {}},
        {"game.MoveToPosition(unit, 1, 2, 3, 1, 1, 1, 1, 1, 1)", {}},
        {"game.PathToPosition(unit, 1, 2, 3, 1, 1, 1, 1)", {}},
        {"game.MoveToEntity(unit)", {}},
        {"game.PathToEntity(unit, leader, 1, 2, 3, 1, 1, 1, 1, 1)", {}},
        {"game.FollowEntity(leader)", {}},
        {"game.MoveToPosition('Nobody', 1, 2, 3)", {}},
        {"game.MoveToPosition(plain, 1, 2, 3)", {}},
        {"game.PathToEntity(unit, 'Nobody')", {}},
    };
    for (const Row& row : rows) {
        // Cleared for each row, so an empty expectation proves that this very call did not reach
        // the navigation.
        navigation->calls.clear();
        EXPECT_EQ(Run((std::string("return ") + row.script).c_str()), "") << row.script;
        EXPECT_EQ(navigation->calls, row.calls) << row.script;
    }
}

TEST_F(NavigationScripts, IgnoringPathsMovingAndTheSpeedScaler) {
    ExpectResults({
        {"return game.SetIgnorePathfinding(unit, true, 1)", ""},
    });
    EXPECT_TRUE(navigation->GetIgnorePath());
    EXPECT_TRUE(navigation->IgnoresPathUntilNavigable());
    ExpectResults({
        {"return game.SetIgnorePathfinding(unit, nil)", ""},
        {"return game.SetIgnorePathfinding(unit)", ""},
        {"return game.SetIgnorePathfinding(plain, true)", ""},
    });
    EXPECT_FALSE(navigation->GetIgnorePath());

    // An entity without the component still answers, with false or 0, while a wrong argument count
    // returns nothing.
    ExpectResults({
        {"return game.IsNavigationMoving(unit)", "false"},
        {"return game.IsNavigationMoving(plain)", "false"},
        {"return game.IsNavigationMoving()", ""},
        {"return game.GetLocomotionSpeedScaler(unit)", "1"},
        {"return game.GetLocomotionSpeedScaler(plain)", "0"},
        {"return game.GetLocomotionSpeedScaler(unit, 1)", ""},
        // The sum keeps every delta, the scaler stays within its limits.
        {"game.AdjustLocomotionSpeedScaler(unit, 1) game.AdjustLocomotionSpeedScaler(unit, 1) "
         "return game.GetLocomotionSpeedScaler(unit)",
         "1.5"},
        {"game.AdjustLocomotionSpeedScaler(unit, 0/0) return game.GetLocomotionSpeedScaler(unit)", "1.5"},
    });
    // The sum starts at 1 and takes both deltas, 1 + 1 + 1 = 3, while the scaler reads 1.5, its
    // upper limit. The NaN from 0/0 has left the sum alone.
    EXPECT_FLOAT_EQ(locomotion->SpeedModifiers().sum, 3.0f);
    // The delta goes onto the unlimited sum: 3 - 1 = 2, still above 1.5. Had the limited value
    // been stored, this would read 0.5.
    EXPECT_EQ(Run("game.AdjustLocomotionSpeedScaler(unit, -1) return game.GetLocomotionSpeedScaler(unit)"), "1.5");
    EXPECT_FLOAT_EQ(locomotion->SpeedModifiers().sum, 2.0f);
    EXPECT_EQ(Run("return game.AdjustLocomotionSpeedScaler(unit)"), "");
    EXPECT_FLOAT_EQ(locomotion->SpeedModifiers().sum, 2.0f);
}

TEST_F(NavigationScripts, GraphQueriesOffTheGraph) {
    ExpectResults({
        {"return game.IsOnPath(1, 2, 3)", "0"},  // no patch: the number 0
        {"return game.IsOnPath(1, 2, 3, 1)", "0"},
        {"return game.IsOnPath(1, 2)", ""},
        {"return game.GetPathHeightAt(1, 2, 3)", ""},
        {"return game.GetNearestInvalid(1, 2, 3)", "-1"},
        {"return game.GetNearestInvalid(1, 2)", ""},
        {"return game.CheckDirectPath(unit, 0, 0, 0, 5, 0, 5)", "false, 0"},
        {"return game.CheckDirectPath('Nobody', 0, 0, 0, 5, 0, 5)", ""},
        {"return game.CheckDirectPath(unit, 0, 0, 0, 5, 0)", ""},
        {"return game.UpdatePathRegion(1, 2)", ""},
        {"return game.UpdatePathRegionsUnder(plain)", ""},
    });
    // While the level disables path finding every straight line is walkable.
    PathRequestManager::PrepareLevel(true);
    EXPECT_EQ(Run("return game.CheckDirectPath(unit, 0, 0, 0, 5, 0, 5)"), "true, 0");
    // The level setting is static and outlives the fixture, so it is released here before other
    // tests run.
    PathRequestManager::ReleaseLevel();
}

TEST_F(NavigationScripts, TheInputBotFlag) {
    // An extra argument makes the setter do nothing: SetQuibotRunning(false, 1) leaves the true of
    // the row before. The last row clears the flag again with nil.
    ExpectResults({
        {"return test.IsQuibotRunning()", "false"},
        {"test.SetQuibotRunning(1) return test.IsQuibotRunning()", "true"},
        {"test.SetQuibotRunning(false, 1) return test.IsQuibotRunning(1)", "true"},
        {"test.SetQuibotRunning(nil) return test.IsQuibotRunning()", "false"},
    });
    EXPECT_FALSE(IsInputBotRunning());
}

// The camera looks along +z turned by its yaw.
float g_cameraYaw = 0.0f;
bool YawedCamera(const Entity&, quat& out) {
    // A quaternion holds half the turn, in radians. Yaw 90 gives about 0.785 and the rotation (0,
    // 0.707, 0, 0.707), which turns +z to +x.
    const float half = g_cameraYaw * 0.5f * 0.017453292f;
    out = quat(0.0f, std::sin(half), 0.0f, std::cos(half));
    return true;
}

TEST_F(NavigationScripts, InputDirectionsAsTheActiveCameraSeesThem) {
    EXPECT_EQ(Run("return test.GetInputDirection(unit, 0, 0, 10)"), "");  // no camera
    const ActiveCameraRotationHook previous = SetActiveCameraRotationHook(YawedCamera);
    struct Row {
        float yaw;
        const char* script;
        const char* expected;
    };
    // Rounded to thousandths.
    Run("function r(x, y) if x then return math.floor(x * 1000 + 0.5) / 1000, math.floor(y * 1000 + 0.5) / 1000 end end");
    // The offset to the target is divided by its larger component: (4, 0, 2) gives 4 / 4 and 2 /
    // 4, and +x comes out negative, hence -1, 0.5. At yaw 90 the camera looks along +x, so (10, 0,
    // 0) is straight ahead.
    const Row rows[] = {
        {0.0f, "return test.GetInputDirection(unit, 0, 0, 10)", "0, 1"},  // straight ahead
        {0.0f, "return r(test.GetInputDirection(unit, 0, 0, -10))", "0, -1"},
        {0.0f, "return r(test.GetInputDirection(unit, 4, 0, 2))", "-1, 0.5"},  // the larger axis at full
        {90.0f, "return r(test.GetInputDirection(unit, 10, 0, 0))", "0, 1"},
        {0.0f, "return r(test.GetInputDirection(plain, 0, 0, 10))", "0, 1"},
        {0.0f, "return test.GetInputDirection(unit, 0, 0)", ""},
        {0.0f, "return test.GetInputDirection('Nobody', 0, 0, 10)", ""},
    };
    for (const Row& row : rows) {
        g_cameraYaw = row.yaw;
        EXPECT_EQ(Run(row.script), row.expected) << row.script;
    }
    // The hook is global, so the previous one is put back for later tests.
    SetActiveCameraRotationHook(previous);
}

}  // namespace
}  // namespace Yx
