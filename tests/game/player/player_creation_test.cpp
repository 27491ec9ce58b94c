// The mission rules' player creation with the player library's seams in a
// headless game: the trace lines, the loadout and outfit with the local
// profile, the team list, the slave camera's registry entry, the local
// player's entities in the LocalGame world, and the player starts chosen
// from the mission's entry in the level list. The mech's parts, the
// profile and the session's records are doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/combat/test_first_difference.h"
#include "game/player/camera_registry.h"
#include "game/player/co_controller_local_player.h"
#include "game/player/co_controller_slave_player.h"
#include "game/player/test_flat_spawn_world.h"
#include "game/player/test_mech_seams.h"
#include "game/player/test_trace_ticks.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/rules_application.h"
#include "game/rules/stat_list.h"
#include "game/rules/team_entity_list.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/vantor_rules.h"
#include "navigation/co_locomotion.h"
#include "navigation/object_data.h"
#include "net/current_session.h"
#include "net/rules_level_list.h"
#include "net/session_double.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "object/script/script_object_values.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "profile/extended_oxil_profile_data.h"
#include "profile/game_profile.h"
#include "render/scene/screen_view.h"
#include "sim/game_enums.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_records.h"
#include "sim/lockstep/input_stream.h"
#include "sim/lockstep/lockstep_gateway.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"
#include "ui/hud.h"
#include "ui/ui_services.h"

namespace Yx {

class CreationTestLocomotion : public CoLocomotion {
    YX_RTTI_DECLARE(CreationTestLocomotion)
public:
    float GetMaxSpeed(float) const override { return 0.0f; }
};
YX_RTTI_DEFINE(CreationTestLocomotion, CoLocomotion)

namespace {

constexpr const char* kCreationPrototypes =
    "Prototype { Name = SlavePlayer; Parent = BaseEntity;"
    " Components = [CoTransform { }, CoControllerSlavePlayer { }, CreationTestLocomotion { }]; }\n"
    "Prototype { Name = SlaveCamera; Parent = BaseEntity; Components = [CoCamera { }]; }\n"
    "Prototype { Name = LocalPlayer; Parent = BaseEntity;"
    " Components = [CoTransform { }, CoControllerLocalPlayer { }]; }\n"
    "Prototype { Name = GameCamera; Parent = BaseEntity; Components = [CoCamera { }, CoCameraController { }]; }\n"
    "Prototype { Name = ScriptCamera; Parent = BaseEntity; Components = [CoCamera { }, CoCameraController { }]; }\n"
    "Prototype { Name = PlayerStart; Parent = BaseEntity; Components = [CoPlayerStart { Type = 0; Set = 0; }]; }\n"
    "Prototype { Name = HardStart; Parent = PlayerStart; Components = [CoPlayerStart { Type = kPST_Hard; }]; }\n"
    "Prototype { Name = SetTwoStart; Parent = PlayerStart; Components = [CoPlayerStart { Set = 2; }]; }\n"
    "Prototype { Name = NumberStart; Parent = BaseEntity; Components = [CoPlayerStart { Type = 1; Set = 0; }]; }\n"
    "Prototype { Name = Marker; Parent = BaseEntity; }\n";

// Loadouts are valid when their chassis is kChosen or more, outfits when
// their head is; every mech is its own pilot and its prototype built
// chassis and head kBuilt (valid too).
constexpr int32_t kChosen = 100;
constexpr int32_t kBuilt = 200;
constexpr int32_t kBad = 5;

class CreationMechSeams : public test::RecordingMechSeams {
public:
    bool HasMech(const Entity& mech) const override { return CoControllerSlavePlayer::Of(&mech) != nullptr; }
    bool HasInventory(const Entity& mech) const override { return HasMech(mech); }
    bool IsLoadoutValid(const Loadout& loadout) const override { return loadout.chassisID >= kChosen; }
    void SetMechLoadout(Entity& mech, const Loadout& loadout) override { Log("SetLoadout %d", loadout.chassisID); }
    bool GetMechLoadout(const Entity&, Loadout& out) const override {
        out.chassisID = kBuilt;
        return true;
    }
    bool HasMechDriver(const Entity& driver) const override { return HasMech(driver); }
    bool IsOutfitValid(const DriverOutfit& outfit) const override { return outfit.headID >= kChosen; }
    void SetDriverOutfit(Entity&, const DriverOutfit& outfit) override { Log("SetOutfit %d", outfit.headID); }
    bool GetDriverOutfit(const Entity&, DriverOutfit& out) const override {
        out.headID = kBuilt;
        return true;
    }
    void OnPlayerCreationComplete(Entity&) override { Log("CreationComplete"); }
    void RefreshMech(Entity&) override { Log("Refresh"); }
};

// The same mechs with one weapon, the mech itself in the first right
// shoulder mount, whose local twin is the local player entity: the twin's
// begin-fire sends the lock-step weapon operation, as a twin does, and the
// Game world's weapon traces what every peer then runs.
class FiringMechSeams : public CreationMechSeams {
public:
    FiringMechSeams() { traceCalls = true; }
    Entity* SlotEntity(const Entity& mech, int32_t slot) const override {
        return slot == kSLOT_RightShoulder1 && HasMech(mech) ? const_cast<Entity*>(&mech) : nullptr;
    }
    Entity* LocalTwin(Entity& weapon) const override {
        CoControllerSlavePlayer* slave = CoControllerSlavePlayer::Of(&weapon);
        return slave != nullptr ? slave->GetLocalPlayerEntity() : nullptr;
    }
    bool IsReadyToFire(const Entity&) const override { return true; }
    void BeginFire(Entity& weapon, int32_t mode) override {
        if (weapon.GetWorld() != EntityWorld::Get(WORLD_LocalGame)) {
            RecordingMechSeams::BeginFire(weapon, mode);
            return;
        }
        ++twinShots;
        auto* operation = new InputMessage_WeaponOperation();
        operation->slot = uint8_t(kSLOT_RightShoulder1);
        operation->operation = uint8_t(kWO_BeginFire);
        if (LockstepGateway* gateway = GetLockstepGateway())
            gateway->SendInputMessage(operation);
        else
            delete operation;
    }
    // The twin's other calls stay on this machine.
    void EndFire(Entity& weapon) override {
        if (weapon.GetWorld() != EntityWorld::Get(WORLD_LocalGame))
            RecordingMechSeams::EndFire(weapon);
    }
    int twinShots = 0;
};

class SelfDriver : public MissionGameplaySeams {
public:
    SelfDriver() : m_previous(SetMissionGameplaySeams(this)) {}
    ~SelfDriver() override { SetMissionGameplaySeams(m_previous); }
    Entity* MechDriver(Entity& player) const override { return &player; }

private:
    MissionGameplaySeams* m_previous;
};

class ProfileLog : public GameProfile {
public:
    void SetCurrentLoadout(const Loadout& loadout) override {
        stored.push_back("chassis " + std::to_string(loadout.chassisID));
    }
    void SetCurrentOutfit(const DriverOutfit& outfit) override {
        stored.push_back("head " + std::to_string(outfit.headID));
    }
    std::vector<std::string> stored;
};

class CreationTrace : public SyncTraceSink {
public:
    CreationTrace() : m_previous(SetSyncTraceSink(this)) {}
    ~CreationTrace() override { SetSyncTraceSink(m_previous); }
    void Append(const char* text, uint32_t length) override {
        const std::string line(text, length);
        if (line.find("_CreatePlayer()") != std::string::npos)
            lines.push_back(line);
    }
    std::vector<std::string> lines;

private:
    SyncTraceSink* m_previous;
};

// Levels by id, each with its missions.
class StartLevels : public RulesLevelList {
public:
    bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const override {
        level.levelId = levelId;
        return levelId == 3 || levelId == 5;
    }
    bool FindMission(uint32_t levelId, uint32_t missionId, RulesMissionInfo& mission) const override {
        const auto found = missions.find({levelId, missionId});
        if (found == missions.end())
            return false;
        mission = found->second;
        return true;
    }
    std::map<std::pair<uint32_t, uint32_t>, RulesMissionInfo> missions;
};

// The runner with the players' prototypes and the camera registry.
class PlayerGameRunner : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        RegisterPlayerStartTypeEnum();
        prototypeFiles["Data/All.proto"] = kCreationPrototypes;
        ASSERT_NE(CameraRegistry::Create(), nullptr);
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        CameraRegistry::Destroy();
    }
};

class PlayerCreationTest : public PlayerGameRunner {
protected:
    void SetUp() override {
        PlayerGameRunner::SetUp();
        m_previousProfile = GameProfile::SetLocal(&profile);
    }
    void TearDown() override {
        PlayerGameRunner::TearDown();
        GameProfile::SetLocal(m_previousProfile);
    }
    static test::RunnerSetup Setup(int32_t players, int32_t local = 0) {
        test::RunnerSetup setup;
        setup.players = players;
        setup.rulesClass = "VantorRules";
        setup.profile.localPlayer = local;
        return setup;
    }
    VantorRules* Mission() const { return dynamic_cast<VantorRules*>(Rules()); }
    // Player 7 (not in the game) made again through the rules, with the
    // session's records logged.
    Entity* Create(bool isLocal, int32_t chassis, int32_t head) {
        PlayerSetupData setup;
        setup.name.AppendUtf8("Pilot");
        auto record = std::make_unique<ExtendedOxilProfileData>();
        Loadout loadout;
        loadout.chassisID = chassis;
        record->SetSlotLoadout(loadout);
        DriverOutfit outfit;
        outfit.headID = head;
        record->SetSlotOutfit(outfit);
        setup.extended = std::move(record);
        test::RecordingSession session(2);
        GameSession* previous = SetCurrentGameSession(&session);
        test::ServiceCalls().clear();
        Entity* made = nullptr;
        Mission()->_CreatePlayer(2, vec3(0, 0, 0), quat(), setup, 0, nullptr, 2, 7, 0, isLocal, made);
        SetCurrentGameSession(previous);
        return made;
    }
    size_t ExtendedRecordsSent() const {
        size_t sent = 0;
        for (const std::string& call : test::ServiceCalls())
            sent += call == "GameSession::SendPlayerMessages 8";
        return sent;
    }

    CreationMechSeams mech;
    SelfDriver drivers;
    ProfileLog profile;

private:
    GameProfile* m_previousProfile = nullptr;
};

TEST_F(PlayerCreationTest, TenTraceLinesInOrderForALocalAndARemotePlayer) {
    ASSERT_TRUE(StartGame(Setup(1)));
    const std::vector<std::string> all = {
        "Start VantorRules::_CreatePlayer() \n",
        "  VantorRules::_CreatePlayer() SlavePlayer created \n",
        "  VantorRules::_CreatePlayer() Calling BuildMechFromLoadout \n",
        "  VantorRules::_CreatePlayer() Called BuildMechFromLoadout \n",
        "  VantorRules::_CreatePlayer() Configuring player \n",
        "  VantorRules::_CreatePlayer() Setting up cameras \n",
        "  VantorRules::_CreatePlayer() Cameras done \n",
        "  VantorRules::_CreatePlayer() About to conditionally create local player \n",
        "  VantorRules::_CreatePlayer() Local player done (or not created) \n",
        "  VantorRules::_CreatePlayer() done \n",
    };
    for (const bool isLocal : {true, false}) {
        CreationTrace trace;
        ASSERT_NE(Create(isLocal, kChosen, kChosen), nullptr);
        EXPECT_EQ(trace.lines, all) << isLocal;
    }
    // Without a valid loadout the two lines of building the mech are left out.
    CreationTrace trace;
    ASSERT_NE(Create(false, kBad, kChosen), nullptr);
    ASSERT_EQ(trace.lines.size(), 8u);
    EXPECT_EQ(trace.lines[2], all[4]);
}

TEST_F(PlayerCreationTest, DefaultedRecordsAreStoredForTheLocalPlayerOnlyAndSentOnce) {
    ASSERT_TRUE(StartGame(Setup(1)));
    struct Case {
        bool isLocal;
        int32_t chassis;
        int32_t head;
        std::vector<std::string> stored;
        size_t sent;
        int32_t statChassis;
    } cases[] = {
        {true, kChosen, kChosen, {}, 0, kChosen},
        {true, kBad, kChosen, {"chassis 200"}, 1, kBuilt},
        {true, kBad, kBad, {"chassis 200", "head 200"}, 1, kBuilt},
        {false, kBad, kBad, {}, 0, kBuilt},
        {false, kChosen, kChosen, {}, 0, kChosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chassis) + " " + std::to_string(c.head) + (c.isLocal ? " local" : " remote"));
        profile.stored.clear();
        mech.calls.clear();
        ASSERT_NE(Create(c.isLocal, c.chassis, c.head), nullptr);
        EXPECT_EQ(profile.stored, c.stored);
        EXPECT_EQ(ExtendedRecordsSent(), c.sent);
        Loadout stat;
        ASSERT_TRUE(PlayerStats(7)->Get(Name::Intern("MechLoadout"), stat));
        EXPECT_EQ(stat.chassisID, c.statChassis);
        DriverOutfit worn;
        ASSERT_TRUE(PlayerStats(7)->Get(Name::Intern("DriverData"), worn));
        EXPECT_EQ(worn.headID, c.head == kBad ? kBuilt : kChosen);
        const bool validOutfit = c.head != kBad;
        EXPECT_EQ(std::count(mech.calls.begin(), mech.calls.end(), std::string("SetOutfit 100")), validOutfit);
        EXPECT_EQ(mech.calls.back(), "Refresh");
    }
}

// The player's camera entry holds its Game-world "SlaveCamera"; the local
// player's entity and its cameras live in the LocalGame world, paired with
// the mech's controller and bound to the player's input key.
TEST_F(PlayerCreationTest, TheSlaveCameraAndTheLocalPlayerWithItsCamerasAndTeam) {
    ASSERT_TRUE(StartGame(Setup(2, 1)));
    VantorRules* rules = Mission();
    CameraRegistry* registry = CameraRegistry::Get();
    for (int32_t player = 0; player < 2; ++player) {
        Entity* entity = rules->GetPlayerEntity(player);
        ASSERT_NE(entity, nullptr);
        Entity* camera = registry->GetChaseCamera(entity);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->GetWorld(), EntityWorld::Get(WORLD_Game));
        EXPECT_STREQ(camera->GetPrototypeName().CStr(), "SlaveCamera");
    }
    ASSERT_NE(rules->GetTeamList(1), nullptr);
    EXPECT_TRUE(rules->GetTeamList(1)->IsPlayerTeam());
    CoControllerLocalPlayer* local = FindLocalPlayerController();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->GetEntity()->GetWorld(), EntityWorld::Get(WORLD_LocalGame));
    EXPECT_EQ(local->GetMech(), rules->GetPlayerEntity(1));
    EXPECT_EQ(CoControllerSlavePlayer::Of(rules->GetPlayerEntity(1))->GetLocalPlayerEntity(), local->GetEntity());
    EXPECT_EQ(CoControllerSlavePlayer::Of(rules->GetPlayerEntity(0))->GetLocalPlayerEntity(), nullptr);
    EXPECT_EQ(local->PlayerName(), CoControllerSlavePlayer::Of(rules->GetPlayerEntity(1))->PlayerName());
    Entity* chase = registry->GetChaseCamera(local->GetEntity());
    ASSERT_NE(chase, nullptr);
    EXPECT_EQ(chase->GetWorld(), EntityWorld::Get(WORLD_LocalGame));
    EXPECT_EQ(InputRecords::Get().GetVGForEntity(*local->GetEntity()), 1);
    EXPECT_EQ(registry->GetLocalPlayer(), local->GetEntity());
    // Made again (as a restore does), the earlier local player goes.
    Entity* again = Create(true, kChosen, kChosen);
    ASSERT_NE(again, nullptr);
    Tick(1);
    SimWorld* localWorld = SimWorldAt(WORLD_LocalGame);
    const int32_t list = localWorld->FindComponentListIndex(CoControllerLocalPlayer::StaticType());
    ASSERT_GE(list, 0);
    ASSERT_EQ(localWorld->TypeList(uint32_t(list)).Count(), 1u);
    EXPECT_EQ(FindLocalPlayerController()->GetMech(), again);
}

// The players' script functions read the game's players: by index, this
// machine's, the command player's and how many; a player stands stuck once
// it is below the ground.
TEST_F(PlayerCreationTest, ThePlayerScriptFunctionsAnswerTheGamesPlayers) {
    ASSERT_TRUE(StartGame(Setup(2, 1)));
    VantorRules* rules = Mission();
    lua_State* L = GameScriptState()->L();
    for (int32_t player = 0; player < 2; ++player) {
        LuaPushObject(L, rules->GetPlayerEntity(player));
        lua_setglobal(L, player == 0 ? "P0" : "P1");
    }
    test::FlatSpawnWorld ground;
    SpawnSearchWorld* previous = SetSpawnSearchWorld(&ground);
    rules->GetPlayerEntity(1)->GetCoTransform()->SetAbsPosition(vec3(0.0f, 2.5f, 0.0f));
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return game.GetNumPlayers()", "2"},
        {"return game.GetPlayer(0) == P0, game.GetPlayer(1) == P1, game.GetPlayer(2), game.GetPlayer(-1)",
         "true, true, nil, nil"},
        {"return game.GetLocalPlayerIndex(), game.GetLocalPlayer() == P1", "1, true"},
        {"return game.GetCommandPlayerIndex(), debug.GetPlayer() == P0", "0, true"},
        {"return debug.IsPlayerStuck(1), debug.IsPlayerStuck(7)", "false, false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::RunScriptText(L, c.script), c.result) << c.script;
    ground.groundHeight = 4.0f;
    EXPECT_EQ(test::RunScriptText(L, "return debug.IsPlayerStuck(1)"), "true");
    SetSpawnSearchWorld(previous);
}

// The interface reaches the local player through its controllers: the
// local HUD is the one the local mech's controller holds, whatever HUD was
// registered last, and the world markers are placed through the local
// player's active camera, which looks down its -Z axis.
TEST_F(PlayerCreationTest, TheInterfacesHudAndCameraAreTheLocalPlayers) {
    ASSERT_TRUE(StartGame(Setup(2, 1)));
    VantorRules* rules = Mission();
    Hud* own = CoControllerSlavePlayer::Of(rules->GetPlayerEntity(1))->HudRecord();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(CoControllerSlavePlayer::Of(rules->GetPlayerEntity(0))->HudRecord(), nullptr);
    Hud other;
    Hud* previous = Hud::SetLocal(&other);
    EXPECT_EQ(Hud::GetLocal(), own);
    Hud::SetLocal(previous);

    Entity* camera = CameraRegistry::Get()->GetActiveCamera();
    ASSERT_NE(camera, nullptr);
    camera->GetCoTransform()->SetAbsPositionAndOrientation(quat::FromAxisAngle(vec3(0, 1, 0), 0.5f), vec3(3, 4, 5));
    ScreenView view;
    ASSERT_TRUE(UiActiveCameraView(view));
    EXPECT_EQ(view.position, vec3(3, 4, 5));
    const vec3 ahead = view.position + view.forward * 10.0f;
    const vec3 inCamera = view.view.TransformPoint(ahead);
    EXPECT_NEAR(inCamera.x, 0.0f, 1e-4f);
    EXPECT_NEAR(inCamera.z, -10.0f, 1e-4f);
    const vec3 projected = Matrix44::TransformProject(view.viewProjection, ahead);
    EXPECT_NEAR(projected.x, 0.0f, 1e-4f);
    EXPECT_NEAR(projected.y, 0.0f, 1e-4f);
}

// Who is local changes nothing of the Game world: the handle table's
// use and the trace (but the input lines, see below) are alike.
TEST_F(PlayerCreationTest, TheLocalPlayerLeavesTheGameWorldAlike) {
    uint32_t used[2] = {};
    std::string traces[2];
    for (int32_t local = 0; local < 2; ++local) {
        ASSERT_TRUE(StartGame(Setup(2, local)));
        EXPECT_NE(FindLocalPlayerController(), nullptr);
        used[local] = EntityHandleTable::UsedCount(WORLD_Game);
        Tick(30);
        // The runner's other peers send plain heartbeats where this
        // process's stream sends extended ones: the input lines differ by
        // which peer runs here, everything else must not.
        std::istringstream in(EndGame().trace);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Input Message", 0) != 0 && line.find("Heartbeat Message") == std::string::npos &&
                line.find("Supplement") == std::string::npos)
                traces[local] += line + "\n";
    }
    EXPECT_EQ(used[0], used[1]);
    EXPECT_FALSE(test::TraceLinesOf(traces[0], "Start VantorRules::_CreatePlayer()").empty());
    EXPECT_TRUE(traces[0] == traces[1]) << test::FirstDifference(traces[0], traces[1]);
}

class FiringGameTest : public PlayerGameRunner {
protected:
    FiringMechSeams mech;
    SelfDriver drivers;
};

// Two players fire through the local twin for 300 ticks: two plays of the
// game trace alike, and the operations the twin sent reach the Game world.
TEST_F(FiringGameTest, FiringThroughTheTwinTracesAlikeOnTwoPlays) {
    test::RunnerSetup setup;
    setup.players = 2;
    setup.rulesClass = "VantorRules";
    test::InputScript inputs;
    for (uint32_t tick = 10; tick < 290; tick += 40)
        for (int32_t player = 0; player < 2; ++player) {
            test::ScriptedInput press;
            press.tick = tick;
            press.player = player;
            press.pressed = press.held = test::ButtonBit(kButton_RightShoulder);
            inputs.push_back(press);
            test::ScriptedInput release;
            release.tick = tick + 15;
            release.player = player;
            release.released = test::ButtonBit(kButton_RightShoulder);
            inputs.push_back(release);
        }
    const test::TwoRuns runs = RunTwice(setup, inputs, 300);
    ASSERT_EQ(runs.first.ticksRun, 300u);
    EXPECT_GT(mech.twinShots, 0);
    EXPECT_FALSE(test::TraceLinesOf(runs.first.trace, "MechSeam BeginFire").empty());
    EXPECT_TRUE(runs.first.trace == runs.second.trace) << test::FirstDifference(runs.first.trace, runs.second.trace);
}

class SwitchOn : public test::RecordingRulesApplication {
public:
    bool HiddenTestSwitch() const override { return true; }
};

// The hidden test combination on player 0's machine asks through its pad
// supplement; the mode switches in the tick that applies the supplement,
// after the press, where the session allows remote debug commands only.
TEST_F(FiringGameTest, TheHiddenCombinationSwitchesRandomDamageThroughTheSupplement) {
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        test::RunnerSetup setup;
        setup.players = 2;
        setup.rulesClass = "VantorRules";
        test::ScriptedInput combination;
        combination.tick = 20;
        combination.held = test::ButtonBit(kButton_Extra16);
        combination.pressed = test::ButtonBit(kButton_X);
        ASSERT_TRUE(StartGame(setup, {combination}));
        LocalSession()->SetAllowsRemoteDebugCommands(allowed);
        SwitchOn application;
        RulesApplication* previous = SetRulesApplication(&application);
        Tick(40);
        SetRulesApplication(previous);
        const std::string trace = EndGame().trace;
        const int64_t tick = test::TickOfLine(trace, "MechSeam RandomDamage 1");
        if (allowed)
            EXPECT_GE(tick, 20);
        else
            EXPECT_EQ(tick, -1);
        EXPECT_EQ(test::TraceLinesOf(trace, "MechSeam RandomDamage").size(), allowed ? 1u : 0u);
    }
}

class PlayerStartTest : public PlayerCreationTest {
protected:
    static ObjectPrototypeRecord Record(const char* prototype, const char* name, float x) {
        ObjectPrototypeRecord record;
        record.prototype.Set(FindPrototypeByName(prototype));
        record.name = Name::Intern(name);
        record.placement.values[0] = x;
        return record;
    }
    // The start found for the records in a session of that level and
    // mission, after the rules chose the set.
    float Find(int32_t levelId, int32_t missionId, std::initializer_list<ObjectPrototypeRecord> records) {
        test::SessionDouble session(1);
        session.Setup().Game().mapID = levelId;
        session.Setup().Game().missionID = missionId;
        GameSession* previous = SetCurrentGameSession(&session);
        const RulesLevelList* previousLevels = SetRulesLevelList(&levels);
        Mission()->ChoosePlayerStartSet();
        ObjectData data;
        for (const ObjectPrototypeRecord& record : records)
            data.prototypes.PushBack(record);
        const float x = Mission()->FindPlayerStartObject(&data).x;
        SetRulesLevelList(previousLevels);
        SetCurrentGameSession(previous);
        return x;
    }

    StartLevels levels;
};

TEST_F(PlayerStartTest, StartsOfTheMissionsTypeAndSetInTheirFourQualifyingForms) {
    ASSERT_TRUE(StartGame(Setup(1)));
    RulesMissionInfo hard;
    hard.playerStart = kPST_Hard;
    hard.storySet = 0;
    levels.missions[{3, 1}] = hard;
    RulesMissionInfo medium;
    medium.playerStart = kPST_Medium;
    medium.storySet = 0;
    levels.missions[{3, 2}] = medium;
    RulesMissionInfo easyTwo;
    easyTwo.playerStart = kPST_Easy;
    easyTwo.storySet = 2;
    levels.missions[{3, 3}] = easyTwo;

    // "Type" as an enumeration name (HardStart) and as a number (NumberStart).
    EXPECT_EQ(Find(3, 1, {Record("Marker", "A", 1), Record("PlayerStart", "B", 2), Record("HardStart", "C", 3)}), 3);
    EXPECT_EQ(Find(3, 2, {Record("HardStart", "C", 3), Record("NumberStart", "D", 4)}), 0);  // not qualifying
    EXPECT_EQ(Find(3, 2, {Record("HardStart", "C", 3), Record("NumberStart", "PlayerStart", 4)}), 4);
    // The parent named "PlayerStart", the prototype itself.
    EXPECT_EQ(Find(3, 3, {Record("PlayerStart", "B", 2), Record("SetTwoStart", "E", 5)}), 5);
    // The set differs although the type matches: skipped.
    EXPECT_EQ(Find(3, 1, {Record("SetTwoStart", "E", 5)}), 0);
    EXPECT_EQ(Mission()->GetPlayerStartType(), -1);  // outside a mission's session
}

TEST_F(PlayerStartTest, LevelFiveWithoutItsMissionEntryStillFindsStartsOfTypeZero) {
    ASSERT_TRUE(StartGame(Setup(1)));
    EXPECT_EQ(Find(5, 9, {Record("HardStart", "C", 3), Record("PlayerStart", "B", 2)}), 2);
    EXPECT_EQ(Find(3, 9, {Record("PlayerStart", "B", 2)}), 0);
    EXPECT_EQ(Mission()->PlayerStartSet(), 0);
}

}  // namespace
}  // namespace Yx
