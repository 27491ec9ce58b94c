// The simulated player controller in lock-step games on the headless
// runner: the mechs the rules make, the local player's own HUD and scrap
// achievement, the playable box, the ignored-button message, and two runs
// of a two-player game that must trace alike on every machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/box3.h"
#include "core/random_generator.h"
#include "game/combat/co_damageable.h"
#include "game/player/camera_registry.h"
#include "game/player/co_controller_slave_player.h"
#include "game/player/test_camera_world.h"
#include "game/player/test_mech_seams.h"
#include "game/player/test_trace_ticks.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/test_game_world_runner.h"
#include "navigation/co_locomotion.h"
#include "object/entity/domain.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"
#include "profile/game_profile.h"
#include "sim/game_enums.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_records.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "ui/oxil_hud.h"
#include "world/level/tile_manager.h"

namespace Yx {

// What a game start clears of the test's doubles (their per-entity state
// would otherwise reach the next game through reused addresses).
void (*g_slaveGameStarted)() = nullptr;

// Rules that give each player a mech with the simulated controller and
// its slave camera, through the rules' seams as the mission rules do.
class SlaveMechRules : public GameRules {
    YX_RTTI_DECLARE(SlaveMechRules)
public:
    // The mission rules' heartbeat kinds, the pad supplement among them.
    bool IsHeartbeatInputType(int32_t type) const override {
        return type == kInputMsg_Heartbeat || type == kInputMsg_HeartbeatExtended || type == kInputMsg_PadSupplement;
    }

protected:
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        RTTIPrototype* mech = FindPrototypeByName("SlaveMech");
        RTTIPrototype* camera = FindPrototypeByName("SlaveCamera");
        outEntity = nullptr;
        if (game == nullptr || mech == nullptr || camera == nullptr)
            return;
        const vec3 at(float(playerIndex) * 6.0f, 0.0f, 0.0f);
        outEntity = Prototype::CreateEntity(at, mech, Domain::GetDefault(), Prototype::kCreate_AddToWorld, quat(), game);
        Entity* lens = Prototype::CreateEntity(at + vec3(0.0f, 3.0f, -6.0f), camera, Domain::GetDefault(),
                                               Prototype::kCreate_AddToWorld, quat(), game);
        RulesPlayerSeams& seams = GetRulesPlayerSeams();
        if (outEntity != nullptr && lens != nullptr && seams.AddCameraEntry(*outEntity))
            seams.InitCameraViewport(*outEntity, *lens);
    }
    // As the mission rules do: every simulated player starts restored.
    void OnGameStarted() override {
        if (g_slaveGameStarted != nullptr)
            g_slaveGameStarted();
        for (int32_t player = 0; player < int32_t(PlayerCount()); ++player)
            if (Entity* entity = GetPlayerEntity(player))
                if (RulesPlayerController* controller = GetRulesPlayerSeams().GetPlayerController(*entity))
                    controller->Restore();
    }
};

YX_RTTI_DEFINE(SlaveMechRules, GameRules)

// The mech's locomotion; its speed plays no part in these games.
class SlaveMechLocomotion : public CoLocomotion {
    YX_RTTI_DECLARE(SlaveMechLocomotion)
public:
    float GetMaxSpeed(float) const override { return 0.0f; }
};

YX_RTTI_DEFINE(SlaveMechLocomotion, CoLocomotion)

namespace {

using test::ButtonBit;
using test::TraceLinesOf;

// Every mech has an inventory with weapons in slots 5 and 11 (the mech
// itself stands in), emplacements in slots 1-3 and an attraction radius;
// the calls go to the Game trace.
class LockstepMechSeams : public test::RecordingMechSeams {
public:
    LockstepMechSeams() { traceCalls = true; }
    bool HasInventory(const Entity& mech) const override { return CoControllerSlavePlayer::Of(&mech) != nullptr; }
    bool HasMech(const Entity& mech) const override { return HasInventory(mech); }
    Entity* SlotEntity(const Entity& mech, int32_t slot) const override {
        return slot == kSLOT_LeftArm1 || slot == kSLOT_RightArm1 ? const_cast<Entity*>(&mech) : nullptr;
    }
    bool EmplacementSlotFilled(const Entity& mech, int32_t slot) const override { return slot != 0; }
    void ComputeAimTarget(Entity&, const vec3&, const vec3&) override {}
    bool GetSuck(const Entity& mech, float& radius, float& multiplier) const override {
        if (!RecordingMechSeams::GetSuck(mech, radius, multiplier))
            radius = 3.0f;
        return true;
    }
    void SetSuck(Entity& mech, float radius, float multiplier) override {
        RecordingMechSeams::SetSuck(mech, radius, multiplier);
        Log("Suck %s %.3f", mech.CStr(), double(radius));
    }
};

class AchievementLog : public OxilAchievementTracker {
public:
    bool UpdateProgress(int32_t achievement, float value) override {
        updates.push_back({achievement, value});
        return true;
    }
    std::vector<std::pair<int32_t, float>> updates;
};

// The mission rules' player lookup, which these rules do not install.
Entity* RulesPlayer(int32_t index) {
    GameRules* rules = GameRules::Current();
    return rules != nullptr ? rules->GetPlayerEntity(index) : nullptr;
}

class SlavePlayerLockstepTest : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            "Prototype { Name = SlaveMech; Parent = BaseEntity;"
            " Components = [CoTransform { }, CoControllerSlavePlayer { }, SlaveMechLocomotion { }]; }"
            "Prototype { Name = SlaveCamera; Parent = BaseEntity; Components = [CoCamera { FieldOfView = 60; }]; }"
            "Prototype { Name = SlaveBody; Parent = BaseEntity; Components = [CoTransform { }]; }";
        ASSERT_NE(CameraRegistry::Create(), nullptr);
        s_seams = &mech;
        g_slaveGameStarted = [] { s_seams->sucks.clear(); };
        InputMessageHooks hooks = GetInputMessageHooks();
        m_previousHooks = hooks;
        hooks.missionPlayer = &RulesPlayer;
        SetInputMessageHooks(hooks);
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        g_slaveGameStarted = nullptr;
        s_seams = nullptr;
        SetInputMessageHooks(m_previousHooks);
        CameraRegistry::Destroy();
    }

    static test::RunnerSetup TwoPlayers(uint32_t seed) {
        test::RunnerSetup setup;
        setup.players = 2;
        setup.randomSeed = seed;
        setup.rulesClass = "SlaveMechRules";
        return setup;
    }
    CoControllerSlavePlayer* Controller(int32_t player) const {
        GameRules* rules = Rules();
        return rules != nullptr ? CoControllerSlavePlayer::Of(rules->GetPlayerEntity(player)) : nullptr;
    }

    LockstepMechSeams mech;
    static inline LockstepMechSeams* s_seams = nullptr;

private:
    InputMessageHooks m_previousHooks{};
};

// The rest of the pad a player's machine sends right after its heartbeat:
// the look stick, the triggers, button 16, the mouse axes and flags.
InputMessage* PadSupplement(uint32_t tick, uint8_t flags) {
    InputState pad;
    pad.stick[1][0] = int8_t(int32_t(tick % 200) - 100);
    pad.stick[1][1] = int8_t(tick % 3 == 0 ? -128 : 60);
    pad.buttons[kButton_LeftTrigger] = uint8_t(tick % 256);
    pad.buttons[kButton_Extra16] = tick % 4 == 0 ? 1 : 0;
    pad.axis1 = float(tick % 17) * 0.25f;
    pad.axis2 = -float(tick % 11) * 0.5f;
    auto* supplement = new InputMessage_PadSupplement();
    supplement->Pack(pad, flags);
    return supplement;
}

using test::TickOfLine;

// Both players move, look, zoom, attract and select emplacements; player 0
// also fires, reloads and dry-fires through lock-step weapon operations.
test::InputScript Scenario() {
    test::InputScript inputs;
    for (uint32_t tick = 10; tick < 600; tick += 40) {
        const int32_t player = int32_t(tick / 40 % 2);
        const int8_t x = int8_t(int32_t(tick % 127) - 60);
        inputs.push_back({tick, player, ButtonBit(kButton_RightStick), ButtonBit(kButton_DPadRight), 0,
                          {{x, 90}, {int8_t(-x), 40}}});
        inputs.push_back({tick + 12, player, 0, ButtonBit(kButton_RightShoulder),
                          ButtonBit(kButton_DPadRight) | ButtonBit(kButton_RightStick), {{0, 0}, {0, -70}}});
        inputs.push_back({tick + 25, player, 0, ButtonBit(kButton_DPadDown), ButtonBit(kButton_RightShoulder),
                          {{-30, -90}, {10, 0}}});
    }
    return inputs;
}

TEST_F(SlavePlayerLockstepTest, SixHundredTicksOfTwoMechsTraceAlikeOnEveryMachine) {
    std::vector<uint32_t> sim, world;
    const auto record = [&](uint32_t tick) {
        if (tick == 599) {
            sim.push_back(SimRandom().Peek());
            world.push_back(GameWorld()->Random().Peek());
        }
    };
    // Player 0's machine sends the weapon operations, whichever is local;
    // every few ticks a player's machine follows its heartbeat with the rest
    // of the pad (look stick, triggers, mouse axes, the camera-limit flag).
    uint32_t supplements = 0;
    onTick = [&](uint32_t tick) {
        record(tick);
        if (tick % 7 == 3) {
            const uint8_t flags = tick % 21 == 3 ? InputMessage_PadSupplement::kFlag_CameraLimit : 0;
            PeerGateway(int32_t(tick / 7 % 2))->SendInputMessage(PadSupplement(tick, flags));
            supplements += tick + InputLead() < 600 ? 1 : 0;
        }
        if (tick % 50 != 5)
            return;
        auto* operation = new InputMessage_WeaponOperation();
        operation->slot = uint8_t(tick % 100 == 5 ? kSLOT_LeftArm1 : kSLOT_RightArm1);
        operation->operation = uint8_t(tick / 50 % 4);
        PeerGateway(0)->SendInputMessage(operation);
    };
    const test::TwoRuns runs = RunTwice(TwoPlayers(21), Scenario(), 600);
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.first.ticksRun, 600u);
    ASSERT_EQ(runs.second.ticksRun, 600u);
    // The controllers ran: aim rays, weapon operations, attraction.
    EXPECT_GE(TraceLinesOf(runs.first.trace, "CalcAimIntersectionPoint").size(), 1000u);
    EXPECT_FALSE(TraceLinesOf(runs.first.trace, "MechSeam BeginFire").empty());
    EXPECT_FALSE(TraceLinesOf(runs.first.trace, "MechSeam Reload").empty());
    EXPECT_FALSE(TraceLinesOf(runs.first.trace, "MechSeam Suck").empty());
    // Every supplement reached the Game world inside its heartbeat's slot.
    EXPECT_EQ(TraceLinesOf(runs.first.trace, "Pad Supplement").size(), supplements / 2);
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
    EXPECT_EQ(sim[0], sim[1]);
    EXPECT_EQ(world[0], world[1]);

    // Player 1's machine, audio off: the same game.
    test::LocalProfile other;
    other.localPlayer = 1;
    other.audio = false;
    other.displayWidth = 640;
    other.displayHeight = 480;
    sim.clear();
    world.clear();
    const test::TwoRuns machines = RunTwice(TwoPlayers(21), Scenario(), 600, other);
    ASSERT_EQ(machines.second.ticksRun, 600u);
    EXPECT_TRUE(machines.first.trace == machines.second.trace);
    EXPECT_TRUE(machines.second.trace == runs.second.trace);
    EXPECT_EQ(sim[0], sim[1]);
    EXPECT_EQ(world[0], world[1]);
}

// A machine that made and dropped entities of the Game world's index before
// the game (an earlier game, a tool, the camera tests) hands out the same
// handles in it, and so traces the same game, as one that just started.
TEST_F(SlavePlayerLockstepTest, AGameTracesAlikeAfterEntitiesOfItsWorldIndexCameAndWent) {
    const test::RunResult fresh = Run(TwoPlayers(9), Scenario(), 60);
    {
        test::CameraTestWorld before(WORLD_Game);
        for (const char* name : {"EarlierA", "EarlierB", "EarlierC"})
            ASSERT_NE(before.Make(name), nullptr);
    }
    const test::RunResult after = Run(TwoPlayers(9), Scenario(), 60);
    ASSERT_EQ(after.ticksRun, 60u);
    EXPECT_FALSE(TraceLinesOf(after.trace, "Entity::Create SlaveMech 0x00000000").empty());
    EXPECT_TRUE(fresh.trace == after.trace);
    ASSERT_EQ(fresh.ticks.size(), after.ticks.size());
    for (size_t i = 0; i < fresh.ticks.size(); ++i)
        ASSERT_EQ(fresh.ticks[i].checksum, after.ticks[i].checksum) << "tick " << i;
}

// Player 1's machine asks for random damage in one supplement. A session
// that allows remote debug commands switches it on in the same tick on
// every machine, the sender's own included; one that does not refuses it on
// every machine alike.
TEST_F(SlavePlayerLockstepTest, ARandomDamageRequestSwitchesEveryMachineInOneTickOnlyWhereAllowed) {
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        onTick = [&](uint32_t tick) {
            if (tick == 0)
                LocalSession()->SetAllowsRemoteDebugCommands(allowed);
            if (tick == 20)
                PeerGateway(1)->SendInputMessage(PadSupplement(tick, InputMessage_PadSupplement::kFlag_RandomDamage));
        };
        test::LocalProfile sender;
        sender.localPlayer = 1;
        const test::TwoRuns runs = RunTwice(TwoPlayers(5), {}, 40, sender);
        ASSERT_EQ(runs.second.ticksRun, 40u);
        EXPECT_TRUE(runs.first.trace == runs.second.trace);
        const int64_t first = TickOfLine(runs.first.trace, "MechSeam RandomDamage 1");
        EXPECT_EQ(first, TickOfLine(runs.second.trace, "MechSeam RandomDamage 1"));
        if (allowed)
            EXPECT_EQ(first, 20 + int64_t(InputLead()));
        else
            EXPECT_EQ(first, -1);
        EXPECT_EQ(TraceLinesOf(runs.first.trace, "Pad Supplement").size(), 1u);
    }
}

TEST_F(SlavePlayerLockstepTest, OnlyTheLocalMechHasAHudAndCountsScrapForTheAchievement) {
    AchievementLog achievements;
    OxilAchievementTracker* previous = OxilAchievementTracker::Set(&achievements);
    ASSERT_TRUE(StartGame(TwoPlayers(3)));
    ASSERT_EQ(Tick(2), 2u);
    CoControllerSlavePlayer* local = Controller(0);
    CoControllerSlavePlayer* remote = Controller(1);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(remote, nullptr);
    EXPECT_NE(dynamic_cast<OxilHud*>(local->HeldHud()), nullptr);
    EXPECT_EQ(remote->HeldHud(), nullptr);
    // Restored at the start: 100 each.
    EXPECT_EQ(local->scrap, 100.0f);
    local->AddScrap(12.0f);
    local->AddScrap(-5.0f);
    remote->AddScrap(7.0f);
    EXPECT_EQ(local->scrap, 107.0f);
    EXPECT_EQ(remote->scrap, 107.0f);
    EXPECT_EQ(achievements.updates, (std::vector<std::pair<int32_t, float>>{{9, 12.0f}}));
    // The rules reach the controllers through their seams.
    RulesPlayerController* seen = GetRulesPlayerSeams().GetPlayerController(*remote->GetEntity());
    EXPECT_EQ(seen, static_cast<RulesPlayerController*>(remote));
    EndGame();
    OxilAchievementTracker::Set(previous);
}

TEST_F(SlavePlayerLockstepTest, LeavingThePlayableBoxWarnsTheLocalPlayerThenPutsTheMechBack) {
    ASSERT_TRUE(StartGame(TwoPlayers(3)));
    ASSERT_EQ(Tick(1), 1u);
    Box3 bubble;
    ASSERT_TRUE(GetSimBubbleBounds(bubble));
    const vec3 centre = bubble.Centre();
    const vec3 half = bubble.HalfExtents();
    for (int32_t player : {0, 1}) {
        CoControllerSlavePlayer* controller = Controller(player);
        ASSERT_NE(controller, nullptr);
        CoTransform* transform = controller->GetEntity()->GetCoTransform();
        controller->freshStartPosition = centre;
        transform->SetAbsPosition(vec3(centre.x + half.x * 0.94f, centre.y, centre.z));
        controller->Tick(0.0f);
        EXPECT_NE(transform->GetAbsPosition(), centre);
        transform->SetAbsPosition(vec3(centre.x, centre.y, centre.z - half.z * 0.97f));
        controller->Tick(0.0f);
        EXPECT_EQ(transform->GetAbsPosition(), centre) << player;
    }
    auto* hud = dynamic_cast<OxilHud*>(Controller(0)->HeldHud());
    ASSERT_NE(hud, nullptr);
    EXPECT_FALSE(hud->Slot(kLCP_High).lines.IsEmpty());
    EndGame();
}

// A respawn through the rules moves the controller with the player's entry,
// its pad binding, cameras and HUD to the new body.
TEST_F(SlavePlayerLockstepTest, ARespawnMovesTheControllerWithTheRulesEntryAndBindings) {
    ASSERT_TRUE(StartGame(TwoPlayers(3)));
    ASSERT_EQ(Tick(2), 2u);
    GameRules* rules = Rules();
    for (int32_t player : {0, 1}) {
        Entity* old = rules->GetPlayerEntity(player);
        CoControllerSlavePlayer* controller = Controller(player);
        Entity* body = Prototype::CreateEntity(vec3(0.0f, 0.0f, 20.0f), FindPrototypeByName("SlaveBody"),
                                               Domain::GetDefault(), Prototype::kCreate_AddToWorld, quat(),
                                               EntityWorld::Get(WORLD_Game));
        ASSERT_NE(body, nullptr);
        rules->OnEntityRespawned(old, *body, 1, false);
        EXPECT_EQ(rules->GetPlayerEntity(player), body);
        EXPECT_EQ(CoControllerSlavePlayer::Of(body), controller);
        EXPECT_EQ(InputRecords::Get().GetVGForEntity(*body), player);
        EXPECT_NE(CameraRegistry::Get()->FindEntry(body), nullptr);
        EXPECT_TRUE(old->discardMark);
        EXPECT_TRUE(controller->IsInState("CoControllerSlavePlayer::Moving"));
        if (Hud* hud = controller->HeldHud()) {
            EXPECT_EQ(hud->Owner(), body);
        }
    }
    EXPECT_EQ(Tick(3), 3u);
    EndGame();
}

// The health notice plays on its counter's period below 30% health; it
// changes nothing of the Game world, so a machine without audio counts the
// same.
TEST_F(SlavePlayerLockstepTest, TheHealthSoundPlaysOnItsPeriodBelowThirtyPercent) {
    ASSERT_TRUE(StartGame(TwoPlayers(3)));
    ASSERT_EQ(Tick(1), 1u);
    CoControllerSlavePlayer* controller = Controller(1);
    auto* damageable = new CoDamageable();
    ASSERT_TRUE(controller->GetEntity()->AddComponent(damageable));
    controller->healthNotificationSound.name = Name::Intern("LowHealthCue");
    controller->healthNotificationDuration = 3;
    controller->healthSoundCounter = 0;
    const auto plays = [] {
        int count = 0;
        for (const std::string& call : test::ServiceCalls())
            count += call == "AudioManager::PlaySound3D LowHealthCue" ? 1 : 0;
        return count;
    };
    struct Case {
        float fraction;
        int ticks;
        int plays;
    } const cases[] = {{0.5f, 8, 0}, {0.29f, 3, 0}, {0.29f, 1, 1}, {0.29f, 4, 2}};
    for (const Case& t : cases) {
        damageable->currentHealth = damageable->GetMaxHealth() * t.fraction;
        for (int i = 0; i < t.ticks; ++i)
            controller->Tick(0.0f);
        EXPECT_EQ(plays(), t.plays) << t.fraction << " " << t.ticks;
    }
    EndGame();
}

TEST_F(SlavePlayerLockstepTest, IgnoredButtonsFromTheGatewayOnlyForPadButtons) {
    ASSERT_TRUE(StartGame(TwoPlayers(3)));
    ASSERT_EQ(Tick(1), 1u);
    const GatewayHooks& hooks = GetGatewayHooks();
    ASSERT_NE(hooks.ignoreButton, nullptr);
    CoControllerSlavePlayer* controller = Controller(1);
    for (int32_t button : {-1, 18, 0x7FFFFFFF, 2, 17})
        hooks.ignoreButton(1, button);
    EXPECT_EQ(controller->CountdownCount(), 2u);
    EXPECT_EQ(controller->GetCountdown(2), CoControllerSlavePlayer::kIgnoredButtonTicks);
    EXPECT_TRUE(controller->HasCountdown(17));
    EndGame();
}

}  // namespace
}  // namespace Yx
