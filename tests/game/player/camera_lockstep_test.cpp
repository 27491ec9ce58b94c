// Cameras in lock-step games: a camera of the Game world, shaken and moved
// every tick, whose reference view a Game-world probe reads and traces,
// gives the same trace on every machine, whatever its display size and
// wherever its local camera looks. The same holds for the registry's
// cameras that Game-world scripts see through the players: each mech's
// "SlaveCamera" and the override camera following a camera path.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "effects/data/camera_shake_data.h"
#include "game/player/camera_path.h"
#include "game/player/camera_registry.h"
#include "game/player/camera_view.h"
#include "game/player/co_camera.h"
#include "game/player/co_camera_controller.h"
#include "game/player/co_script_camera_controller.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/domain.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_state.h"
#include "platform/physkit/pk_sampled_animation.h"
#include "render/device/graphics_manager.h"
#include "resources/rs_instance_mgr.h"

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

// Game-world code of the mechs' cameras: every tick it turns each mech's
// "SlaveCamera", switches the override on for 20 ticks of every 40, and
// runs the test script that asks game.IsEntityVisible of every target
// through each mech (by name and by object), tracing the answers.
class RegistryVisibilityDirector : public Component {
    YX_RTTI_DECLARE(RegistryVisibilityDirector)
public:
    static constexpr int kMechs = 2;
    static constexpr const char* kScript =
        "function RegistryVisibility(mech, byName)\n"
        "  local line = ''\n"
        "  for i = 1, 8 do\n"
        "    local target = 'RegistryTarget' .. i\n"
        "    local seen = game.IsEntityVisible(target, byName and mech or rtti.GetEntityNamed(mech))\n"
        "    line = line .. (seen and '1' or (seen == false and '0' or '?'))\n"
        "  end\n"
        "  return line\n"
        "end\n";

    void Tick(float) override {
        CameraRegistry* registry = CameraRegistry::Get();
        ScriptState* state = GameScriptState();
        if (registry == nullptr || state == nullptr)
            return;
        const float step = float(m_ticks);
        registry->SetOverrideOn(m_ticks % 40 >= 20);
        ++m_ticks;
        String line;
        for (int i = 0; i < kMechs; ++i) {
            const std::string mech = "RegistryMech" + std::to_string(i + 1);
            Entity* camera = registry->GetCameraInSlot(FindEntityByName(mech), CameraRegistryEntry::kChaseSlot);
            if (camera != nullptr)
                camera->GetComponent<CoCamera>()->SetAbsPositionAndOrientation(
                    quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 0.05f * step + 3.0f * float(i)),
                    vec3(float(i) * 4.0f, 2.0f, 0.0f));
            lua_State* L = state->L();
            lua_getglobal(L, "RegistryVisibility");
            lua_pushstring(L, mech.c_str());
            lua_pushboolean(L, i == 0 ? 1 : 0);
            const char* answer = state->PCall(2, 1) == 0 ? lua_tostring(L, -1) : nullptr;
            line.AppendString(String::Format("%s %s ", mech.c_str(), answer != nullptr ? answer : "error"));
            state->ResetStack();
        }
        if (Entity* overrideCamera = registry->GetOverrideCamera())
            AppendSyncTraceHex(line, std::bit_cast<uint32_t>(overrideCamera->GetCoTransform()->GetAbsPosition().x));
        WriteSyncTraceLine(GetEntity()->GetWorld(), "RegistryVisibility", line.CStr());
    }

    static Entity* FindEntityByName(const std::string& name) { return EntityWorld::FindNamed(Name::Intern(name.c_str())); }

    // The path the override camera follows (bound by the test).
    static inline uint32_t pathRef = kRsNullRef;

private:
    uint32_t m_ticks = 0;
};

YX_RTTI_DEFINE(RegistryVisibilityDirector, Component)

// Rules that do at the game's start what the player creation does on every
// peer: each player's mech registered with its "SlaveCamera"; the override
// camera set on a path; targets around the mechs, and the director that
// runs the test script.
class RegistryLockstepRules : public GameRules {
    YX_RTTI_DECLARE(RegistryLockstepRules)
protected:
    void OnGameStarted() override {
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        CameraRegistry* registry = CameraRegistry::Get();
        ScriptState* state = GameScriptState();
        if (game == nullptr || registry == nullptr || state == nullptr)
            return;
        // The application sizes the registry to this machine's display.
        registry->SetViewportSize(GraphicsManager::GetBackBufferWidth(), GraphicsManager::GetBackBufferHeight());
        if (state->LoadBuffer(RegistryVisibilityDirector::kScript, std::strlen(RegistryVisibilityDirector::kScript),
                              "RegistryVisibility") != 0 ||
            state->PCall(0, 0) != 0)
            return;
        state->ResetStack();
        // Through the rules' seams, as the player creation will.
        RulesPlayerSeams& seams = GetRulesPlayerSeams();
        for (int i = 0; i < RegistryVisibilityDirector::kMechs; ++i) {
            Entity* mech = Make("RegistryMech", i + 1, vec3(float(i) * 4.0f, 0.0f, 0.0f));
            Entity* camera = Make("SlaveCamera", 0, vec3(float(i) * 4.0f, 2.0f, 0.0f));
            if (mech != nullptr && camera != nullptr && seams.AddCameraEntry(*mech))
                seams.InitCameraViewport(*mech, *camera);
        }
        for (int i = 0; i < 8; ++i) {
            const float angle = float(i) * 0.785398f;
            Make("RegistryTarget", i + 1, vec3(12.0f * std::sin(angle), 1.0f, 12.0f * std::cos(angle)));
        }
        // The override camera the rules made when the level loaded.
        if (Entity* overrideCamera = registry->GetOverrideCamera())
            if (auto* path = overrideCamera->GetComponent<CoScriptCameraController>()) {
                path->StartCameraPath(Matrix44::Identity(), RsRef<CameraPath>(RegistryVisibilityDirector::pathRef),
                                      false);
                path->SetLoop(true);
                path->Play();
            }
        Make("RegistryDirector", 0, vec3());
    }

private:
    // An entity of the prototype, named prototype + number (no number: 0).
    static Entity* Make(const char* prototype, int number, const vec3& position) {
        RTTIPrototype* type = FindPrototypeByName(prototype);
        Entity* entity = type != nullptr ? Prototype::CreateEntity(position, type, Domain::GetDefault(),
                                                                   Prototype::kCreate_AddToWorld, quat(),
                                                                   EntityWorld::Get(WORLD_Game))
                                         : nullptr;
        if (entity != nullptr && number > 0)
            entity->SetName(Name::Intern((std::string(prototype) + std::to_string(number)).c_str()));
        return entity;
    }
};

YX_RTTI_DEFINE(RegistryLockstepRules, GameRules)

namespace {

// Two players, with rules of class rules.
test::RunnerSetup TwoPlayers(const char* rules, uint32_t seed) {
    test::RunnerSetup setup;
    setup.players = 2;
    setup.randomSeed = seed;
    setup.rulesClass = rules;
    return setup;
}

// Player 1's machine, with a 640 x 480 display and its local camera at the
// pose.
test::LocalProfile OtherMachine(const vec3& position, const quat& orientation) {
    test::LocalProfile other;
    other.localPlayer = 1;
    other.displayWidth = 640;
    other.displayHeight = 480;
    other.cameraPosition = position;
    other.cameraOrientation = orientation;
    return other;
}

// Identical traces and state checksums.
void ExpectSameGame(const test::TwoRuns& runs) {
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
}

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
    const test::TwoRuns runs =
        RunTwice(TwoPlayers("CameraLockstepRules", 5), {}, 60,
                 OtherMachine(vec3(-30.0f, 8.0f, 12.0f), quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), 0.5f)));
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
    ExpectSameGame(runs);
    for (const std::string& line : test::TraceLinesOf(runs.first.trace, "Component::GetRNG"))
        EXPECT_EQ(line.find("Camera"), std::string::npos) << line;
}

class CameraRegistryLockstepTest : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            "Prototype { Name = RegistryMech; Parent = BaseEntity; }"
            "Prototype { Name = RegistryTarget; Parent = BaseEntity; }"
            "Prototype { Name = RegistryDirector; Parent = BaseEntity; Components = [RegistryVisibilityDirector { }]; }"
            "Prototype { Name = SlaveCamera; Parent = BaseEntity;"
            " Components = [CoCamera { FieldOfView = 60; }, LockstepShakeController { }]; }"
            "Prototype { Name = ScriptCamera; Parent = BaseEntity;"
            " Components = [CoCamera { FieldOfView = 50; }, CoScriptCameraController { }]; }";
        // A 61-frame path circling the targets, 2 s long.
        std::vector<PkAnimationFrame> frames(61);
        for (size_t i = 0; i < frames.size(); ++i) {
            const float angle = float(i) * 0.1f;
            frames[i].translation = vec3(20.0f * std::sin(angle), 3.0f, 20.0f * std::cos(angle));
            frames[i].rotation = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), angle + 3.14159265f);
            frames[i].scale = vec3(100.0f, 1.0f, 1.0f);
        }
        CameraPath* path = CameraPath::CreateRecord();
        path->m_pAnimation = PkSampledAnimation::Create(frames.data(), int(frames.size()), 2.0f, 0);
        path->m_nNumFrames = uint32_t(frames.size());
        RegistryVisibilityDirector::pathRef = kRsNullRef;
        test::RsFixture::manager->BindRuntimeInstance(RegistryVisibilityDirector::pathRef,
                                                      &CameraPath::StaticRsDescriptor(), path);
        ASSERT_NE(CameraRegistry::Create(), nullptr);
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        CameraRegistry::Destroy();
    }
};

// Two players whose mechs see the targets through their "SlaveCamera"s,
// and the override camera on a path for 20 ticks of every 40: the Game
// world's scripts get the same answers on a machine of another local
// player, display size and local camera pose.
TEST_F(CameraRegistryLockstepTest, IsEntityVisibleThroughEachMechTracesAlikeOnEveryMachine) {
    std::vector<uint32_t> viewports;
    onTick = [&](uint32_t tick) {
        if (tick == 0)
            viewports.push_back(CameraRegistry::Get()->GetOverrideCamera() != nullptr
                                    ? CameraRegistry::Get()->ViewportWidth()
                                    : 0u);
    };
    const test::TwoRuns runs =
        RunTwice(TwoPlayers("RegistryLockstepRules", 9), {}, 80,
                 OtherMachine(vec3(25.0f, 6.0f, -4.0f), quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 2.0f)));
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.first.ticksRun, 80u);
    ASSERT_EQ(runs.second.ticksRun, 80u);
    // The machines differed ...
    EXPECT_EQ(viewports, (std::vector<uint32_t>{1280u, 640u}));
    // ... the script saw the targets through each mech, some and not
    // others, with the override on and off ...
    const std::vector<std::string> lines = test::TraceLinesOf(runs.first.trace, "RegistryVisibility");
    ASSERT_EQ(lines.size(), 80u);
    std::set<std::string> distinct(lines.begin(), lines.end());
    EXPECT_GT(distinct.size(), 10u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find('?'), std::string::npos) << line;
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
    }
    EXPECT_NE(lines[5].find('1'), std::string::npos) << lines[5];
    EXPECT_NE(lines[5].find('0'), std::string::npos) << lines[5];
    // ... and the Game world did not see it.
    ExpectSameGame(runs);
}

}  // namespace
}  // namespace Yx
