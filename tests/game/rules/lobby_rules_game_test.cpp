// The lobby rules in a running game (the runner, its gateway stepping the
// ticks): one avatar per player from "LobbyPlayer" set up through the lobby
// controller double, its mech spawned with the set-up's loadout, leaving
// phase 0 forcing every controller to Moving, the lift lowered for a removed
// player, a player who comes later made at the next tick, and two runs of
// one arrival tracing alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/anim_resource.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "dialogue/co_voice.h"
#include "effects/co_effect.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/rules/lobby_rules.h"
#include "game/rules/rail_camera_seam.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "game/rules/test_service_doubles.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/languages.h"
#include "profile/extended_oxil_profile_data.h"
#include "render/device/material.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"
#include "resources/rs_instance_mgr.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

// Records every call of the rules, by the avatar's player name.
class RecordingLobbyController : public LobbyPlayerController {
public:
    void SpawnLobbyMech(const Loadout& loadout, Loadout& result) override {
        Log("SpawnLobbyMech " + std::to_string(loadout.chassisID));
        result = loadout;
        result.legsID = 77;
    }
    Entity* LobbyMech() const override { return nullptr; }
    void PlayReturnToShipFront() override { Log("PlayReturnToShipFront"); }
    void LowerLift() override { Log("LowerLift"); }
    void ForceMoving() override { Log("ForceMoving"); }
    bool IsInFreeRoam() const override { return freeRoam; }
    void SetArrival(uint32_t mission, uint32_t map, bool firstWin) override {
        Log("SetArrival " + std::to_string(map) + " " + std::to_string(mission) + " " + std::to_string(firstWin));
    }
    void SetMode(int32_t mode) override { Log("SetMode " + std::to_string(mode)); }
    void SetLift(Entity* lift) override { Log(lift != nullptr ? "SetLift some" : "SetLift none"); }
    void SetPostLoadCountdown(int32_t ticks) override { Log("SetPostLoadCountdown " + std::to_string(ticks)); }
    void SetPilotIntro(bool intro) override { Log("SetPilotIntro " + std::to_string(intro)); }
    void SetIgnoreNextPress() override { Log("SetIgnoreNextPress"); }
    void SetPlayerName(const WString& name) override {
        std::string text;
        for (uint32_t i = 0; i < name.Length(); ++i)
            text.push_back(char(name.CStr()[i]));
        m_name = text;
        Log("SetPlayerName");
    }
    void SetPrototypeName(const Name& prototype) override { Log("SetPrototypeName " + std::string(prototype.CStr())); }
    void DropLiftNodes() override { Log("DropLiftNodes"); }

    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }
    bool freeRoam = false;

private:
    void Log(const std::string& call) { Calls().push_back(m_name + ": " + call); }
    std::string m_name = "?";
};

std::map<const Entity*, std::unique_ptr<RecordingLobbyController>>& Controllers() {
    static std::map<const Entity*, std::unique_ptr<RecordingLobbyController>> controllers;
    return controllers;
}

// Every entity of the avatar's prototype has a controller.
LobbyPlayerController* LookUpController(Entity& entity) {
    if (std::string(entity.GetPrototypeName().CStr()) != "LobbyPlayer")
        return nullptr;
    std::unique_ptr<RecordingLobbyController>& controller = Controllers()[&entity];
    if (!controller)
        controller = std::make_unique<RecordingLobbyController>();
    return controller.get();
}

// The avatar's parts above the rules, recorded (the team is the set-up's
// team + 1, as the base rules give it).
class RecordingAvatarSeams : public RulesPlayerSeams {
public:
    void EnsureTeamComponent(Entity&, int32_t team) override {
        Log("EnsureTeamComponent " + std::to_string(team));
    }
    bool ApplyPilotOutfit(Entity&, DriverOutfit& outfit) override {
        Log("ApplyPilotOutfit " + std::to_string(outfit.headID));
        outfit.headID = 9;  // the pilot's own head: the chosen one did not fit
        return true;
    }
    bool AddCameraPlayer(Entity&, bool flag1, bool flag2, float factor1, float factor2, const Name& camera,
                         const Name& scriptCamera) override {
        Log("AddCameraPlayer " + std::string(camera.CStr()) + " " + scriptCamera.CStr() + " " +
            std::to_string(flag1 || flag2) + " " + std::to_string(factor1 == 1.0f && factor2 == 1.0f));
        return true;
    }
    void TagPlayerBody(Entity&) override { Log("TagPlayerBody"); }
    // The avatar stands in for its first camera.
    Entity* FirstSlotCamera(const Entity& player) const override { return const_cast<Entity*>(&player); }
    static bool FollowOnRail(Entity& camera, Entity* followed) {
        Log(std::string("RailFollow ") + (followed == &camera ? "avatar" : "other"));
        return true;
    }

private:
    static void Log(const std::string& call) { RecordingLobbyController::Calls().push_back("avatar: " + call); }
};

class LobbyRulesInGame : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            std::string(test::kRulesTestPrototypes) + "Prototype { Name = LobbyPlayer; Parent = BaseEntity; }\n";
        RegisterLanguagesEnum();
        m_previousLookup = SetLobbyControllerLookup(&LookUpController);
        m_previousSeams = SetRulesPlayerSeams(&m_seams);
        m_previousRail = SetRailCameraFollowHook(&RecordingAvatarSeams::FollowOnRail);
        Controllers().clear();
        RecordingLobbyController::Calls().clear();
        ASSERT_NE(
            AddFile(
                "lobby.pak",
                {{kLobbyRulesResource, &LobbyRulesAttributes::StaticRsDescriptor(),
                  test::MungedText("LobbyRulesAttributes { CommanderName = Commander; "
                                   "MissionDescriptionDialogSet = [[M1a, M1b, M1c, M1d, M1e], [M2a]]; "
                                   "PlayerPathNames = [Path0]; KlaxonLightNames = [Klaxon0, Missing]; "
                                   "MechLiftNames = [Lift0, Lift1, Lift2, Lift3, Lift4]; "
                                   "KlaxonAnimation = \"Anims/Klaxon.Anim\"; "
                                   "ActiveKlaxonMaterialMap = { \"Materials/Lamp\" = [<\"Materials/LampRed\", 1>]; }; "
                                   "MaterialRemaps = [LobbyMaterialRemap { EntityName = Poster; "
                                   "OriginalMaterial = \"Materials/Lamp\"; NewMaterialMap = { kLANG_enUS = "
                                   "\"Materials/LampRed\"; kLANG_deDE = \"Materials/LampRed\"; }; }]; }")},
                 {"Materials/Lamp", &Material::StaticRsDescriptor(), ""},
                 {"Materials/LampRed", &Material::StaticRsDescriptor(), ""}}),
            nullptr);
    }
    void TearDown() override {
        EndGame();
        Controllers().clear();
        SetLobbyControllerLookup(m_previousLookup);
        SetRulesPlayerSeams(m_previousSeams);
        SetRailCameraFollowHook(m_previousRail);
        GameWorldRunner::TearDown();
    }
    static test::RunnerSetup Setup(int32_t players) {
        test::RunnerSetup setup;
        setup.players = players;
        setup.rulesClass = "LobbyRules";
        return setup;
    }
    // A looping-ready clip of one second without tracks.
    AnimResourceRef AddClip() {
        AnimResource* clip = AnimResource::Create();
        clip->SetDuration(1.0f);
        const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&AnimResource::StaticRsDescriptor(), clip);
        EXPECT_GE(row, 0);
        return AnimResourceRef(RsRefFromRow(uint32_t(row)));
    }
    std::vector<std::string> CallsOf(const std::string& player) const {
        std::vector<std::string> calls;
        for (const std::string& call : RecordingLobbyController::Calls())
            if (call.rfind(player + ": ", 0) == 0)
                calls.push_back(call.substr(player.size() + 2));
        return calls;
    }

private:
    LobbyControllerLookup m_previousLookup = nullptr;
    RecordingAvatarSeams m_seams;
    RulesPlayerSeams* m_previousSeams = nullptr;
    RailCameraFollowHook m_previousRail = nullptr;
};

TEST_F(LobbyRulesInGame, EveryPlayerGetsAnAvatarAndAMech) {
    // Player 1's slot chose a loadout and an outfit; player 0's record
    // holds neither.
    test::RunnerSetup setup = Setup(2);
    setup.progress.resize(2);
    DriverOutfit chosen;
    chosen.headID = 3;
    setup.progress[1].outfits.PushBack(chosen);
    Loadout mech;
    mech.chassisID = 8;
    setup.progress[1].loadouts.PushBack(mech);
    ASSERT_TRUE(StartGame(setup));
    LobbyRules* rules = dynamic_cast<LobbyRules*>(Rules());
    ASSERT_NE(rules, nullptr);
    ASSERT_EQ(rules->PlayerCount(), 2u);
    for (int32_t player = 0; player < 2; ++player) {
        Entity* avatar = rules->GetPlayerEntity(player);
        ASSERT_NE(avatar, nullptr) << player;
        EXPECT_NE(FindLobbyController(avatar), nullptr);
    }
    EXPECT_EQ(CallsOf("Player1"),
              (std::vector<std::string>{"SetPlayerName", "SetPrototypeName LobbyPlayer", "SetPostLoadCountdown 5", "SetMode 0",
                                        "SetLift none", "SpawnLobbyMech 8", "SetArrival 0 0 0"}));
    // Per avatar: the pilot's outfit (only a slot that chose one) and the
    // team before the controller, the cameras (a rail camera in the first
    // slot follows the avatar) and the body after the mech.
    EXPECT_EQ(CallsOf("avatar"),
              (std::vector<std::string>{"EnsureTeamComponent 1", "AddCameraPlayer LobbyCamera LobbyScriptCamera 0 1",
                                        "RailFollow avatar", "TagPlayerBody", "ApplyPilotOutfit 3",
                                        "EnsureTeamComponent 1", "AddCameraPlayer LobbyCamera LobbyScriptCamera 0 1",
                                        "RailFollow avatar", "TagPlayerBody"}));
    // Player 1's record then holds exactly the outfit worn and what the mech
    // was made with; player 0's, whose mech was made with no real loadout,
    // still holds none.
    const ExtendedOxilProfileData* none = ExtendedOxilProfileData::Of(&LocalSession()->Setup().Players()[0]);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->loadouts.IsEmpty());
    EXPECT_TRUE(none->outfits.IsEmpty());
    const ExtendedOxilProfileData* made = ExtendedOxilProfileData::Of(&LocalSession()->Setup().Players()[1]);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->loadouts.Count(), 1u);
    EXPECT_EQ(made->loadouts[0].chassisID, 8);
    EXPECT_EQ(made->loadouts[0].legsID, 77);
    ASSERT_EQ(made->outfits.Count(), 1u);
    EXPECT_EQ(made->outfits[0].headID, 9);
    // Leaving phase 0 forces every avatar into Moving; phase 1 opens with
    // the local player's return to the ship.
    EXPECT_EQ(Tick(3), 3u);
    EXPECT_EQ(rules->GetPhase(), LobbyRules::kPhase_Running);
    const std::vector<std::string> local = CallsOf("Player0");
    EXPECT_NE(std::find(local.begin(), local.end(), "ForceMoving"), local.end());
    EXPECT_NE(std::find(local.begin(), local.end(), "PlayReturnToShipFront"), local.end());
    const std::vector<std::string> other = CallsOf("Player1");
    EXPECT_NE(std::find(other.begin(), other.end(), "ForceMoving"), other.end());
    EXPECT_EQ(std::find(other.begin(), other.end(), "PlayReturnToShipFront"), other.end());
    // A removed player's lift goes down; an index outside the array does
    // nothing.
    rules->RemovePlayer(1);
    rules->RemovePlayer(7);
    EXPECT_EQ(CallsOf("Player1").back(), "LowerLift");
    // The local avatar in free roam with two players broadcasts.
    EXPECT_FALSE(rules->ShouldSendRPCSimTick());
    for (auto& [entity, controller] : Controllers())
        controller->freeRoam = true;
    EXPECT_TRUE(rules->ShouldSendRPCSimTick());
    EXPECT_EQ(rules->IgnoreNextPress(), FindLobbyController(rules->GetPlayerEntity(0)));
}

// A human who reaches the set-up after the lobby world started (here a
// newcomer in a departed player's slot) gets an avatar and a bay mech from
// its record at the next tick, on every peer alike; a slot without a human
// gets none, and nobody's avatar is made twice.
TEST_F(LobbyRulesInGame, AHumanWhoComesLaterGetsAnAvatarAndABayMech) {
    test::RunnerSetup setup = Setup(3);
    setup.progress.resize(3);
    ASSERT_TRUE(StartGame(setup));
    auto* rules = dynamic_cast<LobbyRules*>(Rules());
    ASSERT_NE(rules, nullptr);
    Entity* departed = rules->GetPlayerEntity(2);
    ASSERT_NE(departed, nullptr);
    PlayerSetupData& slot = LocalSession()->Setup().Players()[2];
    rules->RemovePlayer(2);
    slot.kind = kST_Open;
    EXPECT_EQ(Tick(2), 2u);
    EXPECT_EQ(rules->GetPlayerEntity(2), departed);
    // The newcomer's slot carries its record: the bay mech is made with it.
    slot.kind = kST_Human;
    Loadout chosen;
    chosen.chassisID = 8;
    ExtendedOxilProfileData::Of(&slot)->SetSlotLoadout(chosen);
    RecordingLobbyController::Calls().clear();
    EXPECT_EQ(Tick(2), 2u);
    Entity* newcomer = rules->GetPlayerEntity(2);
    ASSERT_NE(newcomer, nullptr);
    EXPECT_NE(newcomer, departed);
    EXPECT_NE(FindLobbyController(newcomer), nullptr);
    const std::vector<std::string> calls = CallsOf("Player2");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SpawnLobbyMech 8"), 1) << calls.size();
    for (const char* other : {"Player0", "Player1"}) {
        const std::vector<std::string> made = CallsOf(other);
        EXPECT_EQ(std::count(made.begin(), made.end(), "SetPlayerName"), 0) << other;
    }
    // The session's own call for a player already made changes nothing.
    rules->AddPlayer(2);
    EXPECT_EQ(rules->GetPlayerEntity(2), newcomer);
}

// Records the sets it is asked to play.
class RecordingVoice : public CoVoice {
public:
    using CoVoice::PlayDialogSet;
    bool PlayDialogSet(DialogSetState* state, const Name& key, bool finish) override {
        played.push_back(key.CStr());
        return CoVoice::PlayDialogSet(state, key, finish);
    }
    std::vector<std::string> played;
};

// The commander speaks the set of a map's mission when his voice has it;
// a set it lacks comes from the mission descriptions' dialog sets, which
// this data lacks, so he says nothing. Other missions and map 0 choose no
// set.
TEST_F(LobbyRulesInGame, TheCommanderSpeaksAMissionsDescription) {
    ASSERT_TRUE(StartGame(Setup(1)));
    LobbyRules* rules = dynamic_cast<LobbyRules*>(Rules());
    ASSERT_NE(rules, nullptr);
    // Nobody to speak: nothing.
    rules->SpeakMissionDescription(1, 2);
    const Name name = Name::Intern("Commander");
    Entity* commander = Entity::Create(name, EntityWorld::Get(WORLD_Game), KnownDomainTable::Get(kKD_Player));
    ASSERT_NE(commander, nullptr);
    commander->SetName(name);
    auto* voice = new RecordingVoice();
    ASSERT_TRUE(commander->AddComponent(voice));
    const RsRef<DialogSets> sets = test::MakeDialogSets({"M1b", "M1e"});
    voice->AddDialogSet(Name::Intern("M1b"), sets);
    voice->AddDialogSet(Name::Intern("M1e"), sets);
    for (const auto& [map, mission] : {std::pair<uint32_t, uint32_t>{1, 5}, {0, 1}, {2, 2}, {3, 1}, {2, 1}})
        rules->SpeakMissionDescription(map, mission);
    EXPECT_TRUE(voice->played.empty());
    EXPECT_EQ(voice->DialogSetCount(), 2u);
    rules->SpeakMissionDescription(1, 2);
    rules->SpeakMissionDescription(1, 7);
    EXPECT_EQ(voice->played, (std::vector<std::string>{"M1b", "M1e"}));
    rules->StopCommanderSpeech();
}

// An entity named name in the Game world, with an effect and a render mesh.
Entity* MakeNamed(const char* text) {
    const Name name = Name::Intern(text);
    Entity* entity = Entity::Create(name, EntityWorld::Get(WORLD_Game), KnownDomainTable::Get(kKD_Player));
    if (entity == nullptr)
        return nullptr;
    entity->SetName(name);
    entity->AddComponent(new CoEffect());
    entity->AddComponent(new CoRenderMesh());
    return entity;
}

// A skeleton of the one-joint rig on entity.
CoSkeleton* AddSkeleton(Entity& entity) {
    static Rig* rig = [] {
        auto* made = new Rig();
        JointTransform local;
        local.SetIdentity();
        made->AddJoint(Name::Intern("Root"), -1, local);
        return made;
    }();
    auto* skeleton = new CoSkeleton();
    if (!entity.AddComponent(skeleton))
        return nullptr;
    skeleton->AdoptSkeleton(new Skeleton(rig));
    return skeleton;
}

// The looping clips on a layer of stack.
std::vector<uint32_t> LoopingClipsAt(BlendStack* stack, int32_t layer) {
    std::vector<uint32_t> rows;
    const BlendLayer* blend = stack != nullptr ? stack->GetLayer(layer) : nullptr;
    for (uint32_t i = 0; blend != nullptr && i < blend->Entries().Count(); ++i)
        if (const auto* node = static_cast<const BlendNode_Control*>(blend->Entries()[i].node))
            if (node->IsLooping())
                rows.push_back(node->GetClip().Row());
    return rows;
}

// Battle stations switch the local path's and the klaxons' effects and the
// klaxons' materials (a clip the data lacks plays nothing); the language
// remaps apply for every language but 0.
TEST_F(LobbyRulesInGame, TheKlaxonsAndTheLanguageRemaps) {
    ASSERT_TRUE(StartGame(Setup(1)));
    LobbyRules* rules = dynamic_cast<LobbyRules*>(Rules());
    ASSERT_NE(rules, nullptr);
    Entity* path = MakeNamed("Path0");
    Entity* klaxon = MakeNamed("Klaxon0");
    Entity* poster = MakeNamed("Poster");
    ASSERT_TRUE(path != nullptr && klaxon != nullptr && poster != nullptr);
    // The klaxon's light has a one-joint rig.
    CoSkeleton* skeleton = AddSkeleton(*klaxon);
    ASSERT_NE(skeleton, nullptr);
    path->GetComponent<CoEffect>()->SetEnabled(false);
    rules->SetBattleStationMode(true);
    // The named clip is not in the data: no node goes onto layer 7.
    EXPECT_EQ(skeleton->GetBlendStack()->GetLayer(7), nullptr);
    EXPECT_TRUE(path->GetComponent<CoEffect>()->IsEnabled());
    const Array<MaterialRemap>& remaps = CoRenderMesh::Of(klaxon)->GetMeshInstance().GetMaterialRemaps();
    ASSERT_EQ(remaps.Count(), 1u);
    EXPECT_STREQ(remaps[0].replacement.GetName(), "Materials/LampRed");
    rules->SetBattleStationMode(false);
    EXPECT_FALSE(path->GetComponent<CoEffect>()->IsEnabled());
    EXPECT_FALSE(klaxon->GetComponent<CoEffect>()->IsEnabled());

    const Array<MaterialRemap>& posterRemaps = CoRenderMesh::Of(poster)->GetMeshInstance().GetMaterialRemaps();
    const int32_t previous = SetCurrentLanguage(kLANG_enUS);
    rules->OnLevelLoaded(String());
    EXPECT_EQ(posterRemaps.Count(), 0u);
    SetCurrentLanguage(kLANG_deDE);
    rules->OnLevelLoaded(String());
    ASSERT_EQ(posterRemaps.Count(), 1u);
    EXPECT_STREQ(posterRemaps[0].replacement.GetName(), "Materials/LampRed");
    SetCurrentLanguage(previous);
}

// At the level's load the first four lifts that have a skeleton idle on the
// default clip at layer 1 (a lift steered by another skeleton on that one's
// stack); the fifth does not. Battle stations play the klaxons' clip on
// layer 7.
TEST_F(LobbyRulesInGame, TheLiftsIdleAndTheKlaxonsPlayTheirClips) {
    ASSERT_TRUE(StartGame(Setup(1)));
    LobbyRules* rules = dynamic_cast<LobbyRules*>(Rules());
    ASSERT_NE(rules, nullptr);
    auto* attributes = const_cast<LobbyRulesAttributes*>(rules->Attributes());
    ASSERT_NE(attributes, nullptr);
    const AnimResourceRef clips[2] = {AddClip(), AddClip()};
    attributes->liftDefaultAnim = clips[0];
    attributes->klaxonAnimation = clips[1];
    Entity* lifts[5] = {};
    CoSkeleton* skeletons[5] = {};
    for (int i = 0; i < 5; ++i) {
        lifts[i] = MakeNamed(("Lift" + std::to_string(i)).c_str());
        ASSERT_NE(lifts[i], nullptr);
        // Lift1 has no skeleton.
        if (i != 1)
            skeletons[i] = AddSkeleton(*lifts[i]);
    }
    // Lift3 is steered by Lift2's skeleton.
    skeletons[3]->SetSkeletonParent(lifts[2]);
    Entity* klaxon = MakeNamed("Klaxon0");
    ASSERT_NE(klaxon, nullptr);
    CoSkeleton* klaxonSkeleton = AddSkeleton(*klaxon);
    ASSERT_NE(klaxonSkeleton, nullptr);

    rules->OnLevelLoaded(String());
    const std::vector<uint32_t> idle = {clips[0].Row()};
    EXPECT_EQ(LoopingClipsAt(skeletons[0]->GetBlendStack(), 1), idle);
    EXPECT_EQ(LoopingClipsAt(skeletons[2]->GetBlendStack(), 1), (std::vector<uint32_t>{idle[0], idle[0]}));
    EXPECT_TRUE(LoopingClipsAt(skeletons[3]->GetBlendStack(), 1).empty());
    EXPECT_TRUE(LoopingClipsAt(skeletons[4]->GetBlendStack(), 1).empty());

    rules->SetBattleStationMode(true);
    EXPECT_EQ(LoopingClipsAt(klaxonSkeleton->GetBlendStack(), 7), (std::vector<uint32_t>{clips[1].Row()}));
    rules->SetBattleStationMode(false);
    attributes->liftDefaultAnim = AnimResourceRef();
    attributes->klaxonAnimation = AnimResourceRef();
}

// The lobby reads nothing of the lock-step gateway: with the gateway
// uninstalled after the start, the same ticks give the same avatars, phases
// and broadcast answers; with it, the local player sends it no heartbeat.
TEST_F(LobbyRulesInGame, TheLobbyRunsTheSameWithoutTheGateway) {
    std::vector<std::string> runs[2];
    for (int run = 0; run < 2; ++run) {
        const bool withGateway = run == 0;
        Controllers().clear();
        RecordingLobbyController::Calls().clear();
        ASSERT_TRUE(StartGame(Setup(2)));
        const int32_t queued = Gateway()->HumanInputs()->CountQueuedHeartbeats(LocalPlayer());
        LockstepGateway* installed = withGateway ? GetLockstepGateway() : SetLockstepGateway(nullptr);
        ASSERT_NE(installed, nullptr);
        std::vector<std::string>& states = runs[run];
        onTick = [&](uint32_t tick) {
            auto* rules = dynamic_cast<LobbyRules*>(Rules());
            if (tick == 4)
                for (auto& [entity, controller] : Controllers())
                    controller->freeRoam = true;
            states.push_back(std::to_string(tick) + " phase " + std::to_string(rules->GetPhase()) + " avatars " +
                             std::to_string(Controllers().size()) + " send " +
                             std::to_string(rules->ShouldSendRPCSimTick()));
        };
        EXPECT_EQ(Tick(8), 8u);
        onTick = nullptr;
        if (withGateway)
            EXPECT_EQ(Gateway()->HumanInputs()->CountQueuedHeartbeats(LocalPlayer()), queued);
        else
            SetLockstepGateway(installed);
        states.insert(states.end(), RecordingLobbyController::Calls().begin(), RecordingLobbyController::Calls().end());
        EndGame();
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(std::find(runs[0].begin(), runs[0].end(), "7 phase 1 avatars 2 send 1"), runs[0].end());
}

TEST_F(LobbyRulesInGame, TwoRunsOfOneArrivalTraceAlike) {
    const test::TwoRuns runs = RunTwice(Setup(1), {}, 30);
    ASSERT_TRUE(runs.first.levelLoaded);
    EXPECT_EQ(runs.first.ticksRun, 30u);
    EXPECT_TRUE(runs.first.trace == runs.second.trace);
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
    EXPECT_EQ(runs.first.calls, runs.second.calls);
}

}  // namespace
}  // namespace Yx
