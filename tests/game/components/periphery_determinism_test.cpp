// The presentation pieces and the lobby's commander never reach the Game
// world: a game with a pulsing light, a damage-flash screen, a sound filter
// zone and a rail camera (in the LocalGame world, following the local
// player) traces and checksums alike with another local player and without
// audio; a mission after a lobby game whose commander drew from its world's
// generator traces as one without. The sample prototypes are the ones
// placed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "game/combat/combat_messages.h"
#include "game/combat/test_first_difference.h"
#include "game/components/co_commander.h"
#include "game/components/co_rail_camera_controller.h"
#include "game/components/test_gameplay_probes.h"
#include "game/rules/rail_camera_seam.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "sim/world_type.h"
#include "ui/lobby_hud.h"

namespace Yx::test {

// Players stand 10 units apart; the rules place what the set-up names at
// their first tick.
class PeripheryRulesBase : public GameRules {
public:
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        outEntity = Place("Camera_RailLocator", WORLD_Game, vec3(float(playerIndex) * 10.0f, 0.0f, 5.0f), nullptr);
    }

protected:
    static Entity* Place(const char* prototype, uint32_t world, const vec3& at, const char* name) {
        RTTIPrototype* found = FindPrototypeByName(prototype);
        EntityWorld* target = EntityWorld::Get(world);
        Entity* entity = found != nullptr && target != nullptr
                             ? Prototype::CreateEntity(at, found, Domain::GetDefault(), Prototype::kCreate_AddToWorld,
                                                       quat(), target)
                             : nullptr;
        EXPECT_NE(entity, nullptr) << prototype;
        if (entity != nullptr && name != nullptr)
            entity->SetName(Name::Intern(name));
        return entity;
    }
    uint32_t m_ticks = 0;
};

// The lock-step probe and the presentation pieces; the screen is hit every
// seventh tick.
class PeripheryRules : public PeripheryRulesBase {
    YX_RTTI_DECLARE(PeripheryRules)
public:
    void OnTick(float dt) override {
        if (m_ticks++ == 0) {
            Place("LockstepProbe", WORLD_Game, vec3(0, 0, 0), nullptr);
            Place("Light_Pulse", WORLD_Game, vec3(4, 3, 0), nullptr);
            m_screen = Place("Screen_Video", WORLD_Game, vec3(-4, 2, 0), nullptr);
            Place("Zone_Muffle", WORLD_Game, vec3(3, 0, 3), nullptr);
            Place("Camera_RailLocator", WORLD_LocalGame, vec3(-20, 5, -10), "RailLocator1");
            Place("Camera_RailLocator", WORLD_LocalGame, vec3(20, 5, -10), "RailLocator2");
            m_camera = Place("Camera_Rail", WORLD_LocalGame, vec3(0, 5, -10), "RailCamera");
            if (m_camera != nullptr)
                SetRailCameraFollowedEntity(*m_camera, GetLocalPlayerEntity());
        }
        if (CoTransform* transform = m_camera != nullptr ? m_camera->GetCoTransform() : nullptr)
            cameraPosition = transform->GetAbsPosition();
        if (m_screen != nullptr && m_ticks % 7 == 0) {
            DamageMessage damage;
            m_screen->HandleMessage(damage);
        }
        GameRules::OnTick(dt);
    }
    // Where the rail camera stood at the last tick.
    static inline vec3 cameraPosition;

private:
    Entity* m_screen = nullptr;
    Entity* m_camera = nullptr;
};

// The lobby's commander, "Commander1", whose flag the local station
// changes every twenty ticks.
class CommanderLobbyRules : public PeripheryRulesBase {
    YX_RTTI_DECLARE(CommanderLobbyRules)
public:
    void OnTick(float dt) override {
        if (m_ticks++ == 0)
            Place("Commander_Test", WORLD_Game, vec3(0, 0, 8), "Commander1");
        if (m_ticks % 20 == 0)
            LobbyHud::SetCommanderInteracting((m_ticks / 20) % 2 == 1);
        GameRules::OnTick(dt);
    }
};

YX_RTTI_DEFINE(PeripheryRules, GameRules)
YX_RTTI_DEFINE(CommanderLobbyRules, GameRules)

namespace {

class PeripheryDeterminism : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = kProbePrototypes;
        std::ifstream in(YX_SAMPLE_DATA_DIR "/Data/Prototypes/Periphery.proto");
        std::ostringstream text;
        text << in.rdbuf();
        prototypeFiles["Data/Prototypes/Periphery.proto"] = text.str();
    }
    static RunnerSetup Setup(const char* rules, int32_t players) {
        RunnerSetup setup;
        setup.randomSeed = 23;
        setup.players = players;
        setup.rulesClass = rules;
        ProbeRules::probePrototype = "LockstepProbe";
        return setup;
    }
};

// Another local player (whose position the rail camera and the sound filter
// read) and no audio manager change nothing the Game world traces.
TEST_F(PeripheryDeterminism, PresentationPiecesTraceAlikeUnderAnotherLocalProfile) {
    LocalProfile second;
    second.localPlayer = 1;
    second.audio = false;
    const RunnerSetup setup = Setup("PeripheryRules", 2);
    const TwoRuns runs = RunTwice(setup, {}, 60, second);
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.second.ticksRun, 60u);
    EXPECT_GE(TraceLinesOf(runs.first.trace, "LockstepProbe").size(), 50u);
    // Beyond the world's own lines of each component's tick, nothing of
    // theirs is traced; the LocalGame camera not at all.
    for (const std::string& line : TraceLinesOf(runs.first.trace, ""))
        if (line.find("CoOxilVideoMaterial") != std::string::npos || line.find("CoSoundFilter") != std::string::npos) {
            EXPECT_EQ(line.rfind("Component ", 0), 0u) << line;
        }
    EXPECT_EQ(runs.first.trace.find("RailCamera"), std::string::npos);
    ExpectRunsAlike(runs);
    // The second game's camera followed player 1 to its end of the rail.
    EXPECT_NEAR(PeripheryRules::cameraPosition.x, 10.0f, 1e-3f);
}

// A lobby game whose commander drew from its world's generator leaves
// nothing that a following mission traces.
TEST_F(PeripheryDeterminism, AMissionAfterALobbyWithACommanderTracesAsWithout) {
    const RunResult alone = Run(Setup("ProbeRules", 1), {}, 40);
    ASSERT_TRUE(alone.levelLoaded);
    const RunResult lobby = Run(Setup("CommanderLobbyRules", 1), {}, 90);
    ASSERT_TRUE(lobby.levelLoaded);
    EXPECT_GE(TraceLinesOf(lobby.trace, "Component::GetRNG CoCommander").size(), 3u);
    const RunResult after = Run(Setup("ProbeRules", 1), {}, 40);
    EXPECT_EQ(FirstDifference(alone.trace, after.trace), "");
    ASSERT_EQ(alone.ticks.size(), after.ticks.size());
    for (size_t i = 0; i < alone.ticks.size(); ++i)
        ASSERT_EQ(alone.ticks[i].checksum, after.ticks[i].checksum) << "tick " << i;
}

}  // namespace
}  // namespace Yx::test
