// The fixed camera controller and the custom-camera script functions.
#include <gtest/gtest.h>

#include <string>

#include "core/euler.h"
#include "core/quat.h"
#include "game/player/co_fixed_camera_controller.h"
#include "game/player/test_camera_registry.h"
#include "game/rules/test_game_script_fixture.h"
#include "object/prototype/prototype.h"

namespace Yx {
namespace {

// Runs script calls that switch the view to a placed camera, then checks which camera is active,
// how its lens and aim were set and how fast the worlds run. SetUp prepares a local player with a
// chase camera, a fixed camera named "Fixed" and a target entity. A test passes these names to
// game.SetCustomCamera through Run, then reads the registry, the controller and the world time
// scales. The chase camera is the baseline: it is active again after removal and stays active when
// a call is refused.
class CoFixedCameraControllerTest : public test::GameScriptFixtureOn<test::CameraRegistryFixture> {
protected:
    // The base SetUp has to come first, as the registry and the local player used below depend on
    // it. The chase lens gets distinctive values so that a test can tell a copied setting from one
    // the fixed camera has itself.
    void SetUp() override {
        test::GameScriptFixtureOn<test::CameraRegistryFixture>::SetUp();
        local = AddLocalPlayer();
        registry->SetLocalController(local);
        CoCamera* chase = registry->GetChaseCamera(local)->GetComponent<CoCamera>();
        chase->SetFieldOfView(70.0f);
        chase->SetViewport(640, 480);
        chase->SetNearClip(0.3f);
        chase->SetFarClip(1000.0f);
        fixed = Prototype::CreateEntity(Name::Intern("FixedCamera"), vec3(0, 0, 0));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use fixed
        // without checking it again.
        ASSERT_NE(fixed, nullptr);
        fixed->SetName(Name::Intern("Fixed"));
        target = Make("Target");
        target->GetCoTransform()->SetAbsPosition(vec3(0, 0, 10));
    }
    // Reads entry 0, the same entry that the time scale test sets on the debug world.
    float Scale(uint32_t world) { return manager.World(world)->TimeScale(0); }

    Entity* local = nullptr;
    Entity* fixed = nullptr;
    Entity* target = nullptr;
};

TEST_F(CoFixedCameraControllerTest, CameraAloneTurnsHalfATurnCopiesTheChaseLensAndKeepsTime) {
    fixed->GetCoTransform()->SetAbsOrientation(quat::FromEuler(Euler(0, 30, 0)));
    EXPECT_EQ(Run("game.SetCustomCamera('Fixed')"), "");
    EXPECT_EQ(registry->GetActiveCamera(), fixed);
    // With no target, the half turn is added to the placed yaw: 30 - 180 = -150.
    EXPECT_NEAR(quat::ToEuler(fixed->GetCoTransform()->GetAbsOrientation()).y, -150.0f, 1e-3f);
    const CoCamera* lens = fixed->GetComponent<CoCamera>();
    EXPECT_EQ(lens->GetFieldOfView(), 70.0f);
    EXPECT_EQ(lens->GetViewportWidth(), 640u);
    // The clip planes are not taken from the chase camera, which has 0.3 and 1000; only the field
    // of view and viewport are.
    EXPECT_EQ(lens->GetNearClip(), 0.25f);
    EXPECT_EQ(lens->GetFarClip(), 1024.0f);
    EXPECT_EQ(Scale(WORLD_Game), 1.0f);
}

TEST_F(CoFixedCameraControllerTest, TimeScaleSlowsTheSimulatedWorldsButNotTheDebugWorld) {
    // A value other than 1 and 0.25 shows both that the call leaves this world alone and that
    // removal does not reset it to 1.
    manager.World(WORLD_Debug)->SetTimeScale(0, 0.75f);
    Run("game.SetCustomCamera('Fixed', 'Target', 0.25)");
    for (uint32_t world : {0u, 1u, 3u, 4u})
        EXPECT_EQ(Scale(world), 0.25f) << world;
    EXPECT_EQ(Scale(WORLD_Debug), 0.75f);
    // Looking at the target at once, and after it moves.
    auto* controller = fixed->GetComponent<CoFixedCameraController>();
    EXPECT_EQ(controller->GetLookTarget(), target);
    target->GetCoTransform()->SetAbsPosition(vec3(10, 0, 0));
    controller->Tick(0.1f);
    // The camera stands at the origin and the target is now on +x, so the rotated -z axis should
    // be (1, 0, 0). The tick is what re-aims it after the move.
    const vec3 forward = quat::Rotate(vec3(0, 0, -1), fixed->GetCoTransform()->GetAbsOrientation());
    EXPECT_NEAR(forward.x, 1.0f, 1e-4f);
    Run("game.RemoveCustomCamera()");
    for (uint32_t world : {0u, 1u, 3u, 4u})
        EXPECT_EQ(Scale(world), 1.0f) << world;
    EXPECT_EQ(Scale(WORLD_Debug), 0.75f);
    EXPECT_EQ(registry->GetActiveCamera(), registry->GetChaseCamera(local));
    EXPECT_FALSE(fixed->IsDestroyed());
    // Removal without an argument kept the entity, so it can be set again here; passing true
    // destroys it.
    Run("game.SetCustomCamera('Fixed') game.RemoveCustomCamera(true)");
    EXPECT_TRUE(fixed->IsDestroyed());
}

TEST_F(CoFixedCameraControllerTest, OffsetIsReadOnlyWithItsFirstNumber) {
    auto* controller = fixed->GetComponent<CoFixedCameraController>();
    // One number fills x and leaves y and z at 0. With no number the offset becomes zero instead
    // of keeping its old value.
    struct Case {
        const char* call;
        vec3 offset;
    } const cases[] = {
        {"game.SetCustomCamera('Fixed', 'Target', 1, 4)", vec3(4, 0, 0)},
        {"game.SetCustomCamera('Fixed', 'Target', 1, 4, 5, 6)", vec3(4, 5, 6)},
        {"game.SetCustomCamera('Fixed', 'Target', 1)", vec3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        // Starts from a value no row expects, so a call that failed to write the offset would
        // show.
        controller->lookTargetOffset = vec3(9, 9, 9);
        Run(c.call);
        EXPECT_EQ(controller->lookTargetOffset, c.offset) << c.call;
    }
}

// Hostile numbers from a mission script never reach the time scale.
TEST_F(CoFixedCameraControllerTest, NonFiniteOrNegativeValuesAreRefused) {
    // A refused call changes nothing at all. In the rows with a time scale of 1 the scale check
    // would pass either way, so there the active camera is what proves the refusal. The last row
    // names an entity that was not made as a fixed camera.
    for (const char* call : {"game.SetCustomCamera('Fixed', nil, 0/0)", "game.SetCustomCamera('Fixed', nil, 1/0)",
                             "game.SetCustomCamera('Fixed', nil, -0.5)",
                             "game.SetCustomCamera('Fixed', nil, 1, 0/0)",
                             "game.SetCustomCamera('Fixed', nil, 1, 0, -1/0, 0)", "game.SetCustomCamera('Target')"}) {
        Run(call);
        EXPECT_EQ(Scale(WORLD_Game), 1.0f) << call;
        EXPECT_EQ(registry->GetActiveCamera(), registry->GetChaseCamera(local)) << call;
    }
    // Outside the Game world's scripts the functions do nothing.
    m_state.SetLockStep(false);
    // 0.5 is an acceptable scale and "Fixed" a usable camera, so the changed lock-step setting is
    // the only reason for this call to have no effect.
    Run("game.SetCustomCamera('Fixed', nil, 0.5)");
    EXPECT_EQ(Scale(WORLD_Game), 1.0f);
    EXPECT_EQ(registry->GetActiveCamera(), registry->GetChaseCamera(local));
}

}  // namespace
}  // namespace Yx
