// Cameras in lock-step games: a camera of the Game world, shaken and moved
// every tick, whose reference view a Game-world probe reads and traces,
// gives the same trace on every machine, whatever its display size and
// wherever its local camera looks.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/data/camera_shake_data.h"
#include "game/player/camera_view.h"
#include "game/player/co_camera.h"
#include "game/player/co_camera_controller.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/domain.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

// A controller of the Game world that takes shakes.
class LockstepShakeController : public CoCameraController {
    YX_RTTI_DECLARE(LockstepShakeController)
public:
    bool AllowsCameraShake() const override { return true; }
};

YX_RTTI_DEFINE(LockstepShakeController, CoCameraController)

// Moves its camera along a fixed path, shakes it every ten ticks and traces
// what Game-world code may read of it: the reference view and a frustum
// test.
class CameraViewProbe : public Component {
    YX_RTTI_DECLARE(CameraViewProbe)
public:
    void Tick(float) override {
        Entity* entity = GetEntity();
        auto* camera = entity->GetComponent<CoCamera>();
        auto* controller = entity->GetComponent<CoCameraController>();
        if (camera == nullptr || controller == nullptr)
            return;
        const float step = float(m_ticks++);
        camera->SetAbsPositionAndOrientation(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 0.01f * step),
                                             vec3(0.1f * step, 2.0f, 0.0f));
        if (m_ticks % 10 == 1) {
            CameraShakeData shake;
            shake.strength = 1.0f;
            shake.duration = 0.5f;
            controller->AddCameraShakeAt(shake, vec3(0.0f, 2.0f, 3.0f));
        }
        const CameraView view = camera->GetViewInfo();
        String line;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                AppendSyncTraceHex(line, std::bit_cast<uint32_t>(view.viewProjection.m[row][column]));
        AppendSyncTraceHex(line, std::bit_cast<uint32_t>(view.frustum.planes[0].distance));
        const Sphere sphere{vec3(3.0f, 2.0f, -20.0f), 1.0f};
        AppendSyncTraceHex(line, CameraView::IsSphereInFrustum(sphere, view) ? 1u : 0u);
        WriteSyncTraceLine(entity->GetWorld(), "CameraViewProbe", line.CStr());
        displayAspects.push_back(camera->GetAspect());
    }
    static inline std::vector<float> displayAspects;

private:
    uint32_t m_ticks = 0;
};

YX_RTTI_DEFINE(CameraViewProbe, Component)

// Rules that place one camera in the Game world when the game starts.
class CameraLockstepRules : public GameRules {
    YX_RTTI_DECLARE(CameraLockstepRules)
protected:
    void OnGameStarted() override {
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        RTTIPrototype* prototype = FindPrototypeByName("SlaveCamera");
        if (game != nullptr && prototype != nullptr)
            Prototype::CreateEntity(vec3(0.0f, 2.0f, 0.0f), prototype, Domain::GetDefault(),
                                    Prototype::kCreate_AddToWorld, quat(), game);
    }
};

YX_RTTI_DEFINE(CameraLockstepRules, GameRules)

namespace {

class CameraLockstepTest : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            "Prototype { Name = SlaveCamera; Parent = BaseEntity;"
            " Components = [CoCamera { FieldOfView = 60; }, LockstepShakeController { }, CameraViewProbe { }]; }";
        CameraViewProbe::displayAspects.clear();
    }
};

TEST_F(CameraLockstepTest, AGameWorldCameraTracesAlikeOnEveryDisplay) {
    test::RunnerSetup setup;
    setup.players = 2;
    setup.randomSeed = 5;
    setup.rulesClass = "CameraLockstepRules";
    test::LocalProfile other;
    other.localPlayer = 1;
    other.displayWidth = 640;
    other.displayHeight = 480;
    other.cameraPosition = vec3(-30.0f, 8.0f, 12.0f);
    other.cameraOrientation = quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), 0.5f);
    const test::TwoRuns runs = RunTwice(setup, {}, 60, other);
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.first.ticksRun, 60u);
    ASSERT_EQ(runs.second.ticksRun, 60u);
    // The displays differed ...
    ASSERT_EQ(CameraViewProbe::displayAspects.size(), 120u);
    EXPECT_FLOAT_EQ(CameraViewProbe::displayAspects.front(), 1280.0f / 720.0f);
    EXPECT_FLOAT_EQ(CameraViewProbe::displayAspects.back(), 640.0f / 480.0f);
    // ... and the Game world did not see it: the reference views agree,
    // and no camera drew from a lock-step generator.
    EXPECT_EQ(test::TraceLinesOf(runs.first.trace, "CameraViewProbe").size(), 60u);
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
    for (const std::string& line : test::TraceLinesOf(runs.first.trace, "Component::GetRNG"))
        EXPECT_EQ(line.find("Camera"), std::string::npos) << line;
}

}  // namespace
}  // namespace Yx
