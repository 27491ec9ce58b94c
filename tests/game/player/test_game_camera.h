// A chase camera in a LocalGame world of its own, following an owner entity
// at the origin, with scripted physics queries and the local options. The
// settings of Calm() move nothing by themselves, so that each test switches
// on only the behaviour it looks at.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "game/combat/test_combat_physics_script.h"
#include "game/player/co_camera.h"
#include "game/player/co_game_camera_controller.h"
#include "game/player/test_camera_world.h"
#include "object/entity/co_transform.h"
#include "object/entity/state_machine.h"
#include "profile/data/game_options.h"
#include "ui/flash/local_game_options.h"

namespace Yx::test {

class GameCameraFixture : public ::testing::Test {
protected:
    void SetUp() override {
        s_options = GameOptions();
        m_previousOptions = SetLocalGameOptionsSource(&Options);
        owner = world.Make("LocalPlayer");
        ASSERT_NE(owner, nullptr);
        ASSERT_TRUE(owner->AddComponent(new CoTransform()));
        controller = new CoGameCameraController();
        cameraEntity = world.MakeCamera("GameCamera", controller);
        ASSERT_NE(cameraEntity, nullptr);
        lens = cameraEntity->GetComponent<CoCamera>();
    }
    void TearDown() override { SetLocalGameOptionsSource(m_previousOptions); }

    // Nothing moves unless asked: no ideals, no ground pitch, no collision,
    // no target spring, no radius adjustment.
    static CameraSettings Calm() {
        CameraSettings s;
        s.enableHeavyMetalDisc = false;
        s.enableCollision = false;
        s.enableAltitudeRadiusAdjustment = false;
        s.enableTargetSpring = false;
        s.enableTargetChase = false;
        s.accuracyAdjustment = 1;
        s.minAltitude = -60.0f;
        s.maxAltitude = 40.0f;
        for (IdealSpherical& ideal : s.naturalIdealSettings)
            ideal.enabled = false;
        s.naturalIdealSettings[kCAMAXIS_Radius].ideal = 5.0f;
        return s;
    }

    // One world tick: the component, then its state machine.
    void Tick(float dt = 1.0f / 30.0f, int count = 1) {
        for (int i = 0; i < count; ++i) {
            controller->Tick(dt);
            controller->GetStateMachine()->Tick(dt);
        }
    }
    void MoveOwner(const vec3& position) { owner->GetCoTransform()->SetAbsPosition(position); }
    vec3 CameraPosition() { return lens->GetAbsPosition(); }
    static const GameOptions* Options() { return &s_options; }

    inline static GameOptions s_options;
    CameraTestWorld world{WORLD_LocalGame};
    ScriptedCombatPhysics physics;
    Entity* owner = nullptr;
    Entity* cameraEntity = nullptr;
    CoCamera* lens = nullptr;
    CoGameCameraController* controller = nullptr;

private:
    LocalGameOptionsSource m_previousOptions = nullptr;
};

}  // namespace Yx::test
