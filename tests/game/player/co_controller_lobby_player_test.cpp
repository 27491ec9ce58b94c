// The lobby avatar's controller: the arrival modes driven by a clip-node
// double and the cutscene manager, the remote state and the movement
// update, the network handlers' checks, the input lock, salutes, the
// listeners' lifetimes, the HUD and its icons, and the control transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "animation/co_skeleton.h"
#include "cutscene/cutscene_manager.h"
#include "cutscene/support/bare_cutscene_manager.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/data/loadout.h"
#include "game/player/camera_registry.h"
#include "game/player/chase_camera_link.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/player/lobby_player_messages.h"
#include "game/player/test_camera_registry.h"
#include "game/player/test_lobby_clip_node.h"
#include "game/rules/mech_controller_seams.h"
#include "game/rules/player_mech_seams.h"
#include "input/input_state.h"
#include "navigation/co_locomotion.h"
#include "object/entity/co_transform.h"
#include "object/entity/debug_entity_registry.h"
#include "object/entity/state_machine.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "support/fixtures/mem_rs_file.h"
#include "ui/hud.h"
#include "ui/lobby_hud.h"

namespace Yx {
namespace {

using LobbyTestNode = test::LobbyClipNode;

// The chase camera's slots as its controller would keep them.
class RecordingChase : public Component, public ChaseCameraLink {
public:
    void HandleChaseInput(const ControllerState&) override { ++inputs; }
    int32_t SetSettingsSlot(const CameraSettings*, int32_t priority, Entity* owner, int32_t mode) override {
        slotOwner = owner;
        slotMode = mode;
        return priority + 100;
    }
    void ReleaseSettingsSlot(int32_t mode, int32_t& handle) override {
        if (handle != -1)
            released.push_back(handle);
        handle = -1;
    }
    void StartFovBlend(float) override {}
    void SnapChaseToIdeal() override { ++snaps; }
    void SetChaseSlotTarget(int32_t handle, Entity* target) override {
        targetHandle = handle;
        slotTarget = target;
    }
    void AddPreTickListener(ICameraPreTickListener*) override {}
    void RemovePreTickListener(ICameraPreTickListener*) override {}
    ChaseCameraAssist& Assist() override { return assist; }
    ChaseCameraAssist assist;
    Entity* slotOwner = nullptr;
    Entity* slotTarget = nullptr;
    int32_t targetHandle = -1;
    int32_t slotMode = -1;
    int32_t snaps = 0;
    int32_t inputs = 0;
    std::vector<int32_t> released;
};

std::string Narrow(const WString& text) {
    std::string narrow;
    for (uint32_t i = 0; i < text.Length(); ++i)
        narrow.push_back(char(text.CStr()[i]));
    return narrow;
}

// The lobby HUD as the controller drives it: its prompts, its icons (as
// "entity icon state info y extra") and its visibility refreshes.
class PromptHud : public Hud, public LobbyHud {
public:
    explicit PromptHud(Entity* owner = nullptr) : Hud(owner) {}
    int32_t GetItemSlotSize(int32_t) const override { return 0; }
    bool IsSlotValid(int32_t) const override { return false; }
    int32_t GetKeySlot(int32_t) const override { return 0; }
    void SetCurrentSlot(int32_t, bool) override {}
    void SetSignPrompt(int32_t sign, Entity*, bool inView) override {
        prompts.push_back(sign * 10 + (inView ? 1 : 0));
    }
    void ClearInteractionPrompt() override { prompts.push_back(-1); }
    void AddIcon(Entity* entity, const char* icon, const char* state, const WString& info, const vec3& offset,
                 const char* extra) override {
        char y[16];
        std::snprintf(y, sizeof y, "%g", double(offset.y));
        icons.push_back(std::string(entity->GetName().CStr()) + " " + icon + " " + state + " " + Narrow(info) + " " +
                        y + " " + extra);
    }
    void AddSpecialIcon(Entity* entity, const char* icon, const char* state, const WString& info,
                        const vec3& offset) override {
        AddIcon(entity, icon, state, info, offset, "special");
    }
    bool HasRadioRoomNews() const override { return news; }
    void UpdateVisibility() override { ++visibilityUpdates; }
    void OpenTextChat() override { actions.push_back("chat"); }
    void PromptConfirm() override { actions.push_back("confirm"); }
    void SendReadyToDeploy() override { actions.push_back("ready"); }
    void SetLobbyStation(int32_t station) override { actions.push_back("station " + std::to_string(station)); }
    void QueueRadioRoomTutorial() override { actions.push_back("card"); }
    void SetShown(bool shown) override {
        LobbyHud::SetShown(shown);
        actions.push_back(shown ? "shown" : "hidden");
    }
    std::vector<int32_t> prompts;
    std::vector<std::string> icons;
    std::vector<std::string> actions;
    bool news = false;
    int32_t visibilityUpdates = 0;
};

class LobbyLocomotion : public CoLocomotion {
public:
    float GetMaxSpeed(float scale) const override { return top * scale; }
    float top = 5.0f;
};

// The mech's loadout: a loadout with a chassis is valid; the mech's own
// has chassis 1.
class LoadoutSeams : public PlayerMechSeams {
public:
    bool IsLoadoutValid(const Loadout& loadout) const override { return loadout.chassisID >= 0; }
    void SetMechLoadout(Entity&, const Loadout& loadout) override { applied = loadout.chassisID; }
    bool GetMechLoadout(const Entity&, Loadout& out) const override {
        out.chassisID = 1;
        return true;
    }
    int32_t applied = -1;
};

// The stacks and the session as the tests set them. The double owns the
// nodes it made; End deletes one as a stack would, asking its listener.
class TestLobbyServices : public LobbyPlayerServices {
public:
    struct Added {
        LobbyTestNode* node;
        Entity* entity;
        int32_t layer;
        bool looping;
        uint32_t clipRow;
    };
    ~TestLobbyServices() override {
        for (Added& entry : added)
            delete entry.node;
    }
    BlendNode* CreateClipNode(const RsRef<AnimResource>& clip, bool looping, const Name&, float start,
                              float speed) override {
        if (!clip.IsValid())
            return nullptr;
        lastLooping = looping;
        lastClip = RsRefRow(clip.Value());
        return new LobbyTestNode(start, speed);
    }
    float ClipRate(const RsRef<AnimResource>&) override { return 2.0f; }
    bool AddNode(Entity& entity, BlendNode* node, int32_t layer, float, float) override {
        added.push_back({static_cast<LobbyTestNode*>(node), &entity, layer, lastLooping, lastClip});
        return true;
    }
    void StopNode(Entity&, BlendNode* node) override { stopped.push_back(node); }
    // Deletes node as its stack would.
    void End(BlendNode* node) {
        auto it = std::find_if(added.begin(), added.end(), [&](const Added& a) { return a.node == node; });
        ASSERT_NE(it, added.end());
        if (BlendNode::DeleteListener* listener = node->GetDeleteListener())
            listener->OnNodeDelete(node);
        delete it->node;
        added.erase(it);
    }
    const Added* OnLayer(Entity* entity, int32_t layer) const {
        for (const Added& entry : added)
            if (entry.entity == entity && entry.layer == layer)
                return &entry;
        return nullptr;
    }
    int32_t LocalPlayerIndex() override { return local; }
    Entity* PlayerEntity(int32_t index) override {
        return index >= 0 && index < int32_t(players.size()) ? players[size_t(index)] : nullptr;
    }
    int32_t PlayerCount() override { return int32_t(players.size()); }
    float DisplayAspect() override { return aspect; }
    void SendEndIntro(int32_t player) override { endIntros.push_back(player); }
    int32_t PilotHeadType(Entity&) override { return head; }
    int64_t GameTick() override { return 0; }
    bool IsGamepadMode() override { return gamepad; }
    bool IsLocalPlayerReady() override { return localReady; }
    RsRef<AnimResource> StanceSaluteClip(Entity&, int32_t channel) override {
        return channel == 0 && stanceRow != 0 ? RsRef<AnimResource>(RsRefFromRow(stanceRow)) : RsRef<AnimResource>();
    }
    void SetRunOverrides(Entity&, float multiplier) override { runOverrides.push_back(multiplier); }
    void SetVoiceTransmit(bool record, bool speaking) override {
        voiceRecord = record;
        voiceSpeaking = speaking;
    }
    bool PushToTalkOption() override { return pushToTalk; }
    bool IsPlayerTalking(int32_t player) override { return player == talking; }
    // The line code's name stands for its text.
    WString LineText(const char* code) override {
        WString text;
        text.AppendUtf8(code);
        return text;
    }
    void PlayEffect(const RsRef<Effect>&, const vec3& position, const quat&, int32_t world) override {
        effects.push_back({position, world});
    }
    void ReplacePlayerEntity(Entity& oldEntity, Entity& newEntity) override {
        std::replace(players.begin(), players.end(), &oldEntity, &newEntity);
    }

    std::vector<Added> added;
    std::vector<BlendNode*> stopped;
    std::vector<int32_t> endIntros;
    std::vector<Entity*> players;
    std::vector<std::pair<vec3, int32_t>> effects;
    std::vector<float> runOverrides;
    bool localReady = false;
    int32_t local = 0;
    int32_t talking = -1;
    int32_t head = 0;
    float aspect = 16.0f / 9.0f;
    bool lastLooping = false;
    uint32_t lastClip = 0;
    uint32_t stanceRow = 0;
    bool gamepad = true;
    bool pushToTalk = false;
    bool voiceRecord = false;
    bool voiceSpeaking = false;
};

// Cutscene rows by attribute.
enum : uint32_t {
    kDriverEntrance = 1,
    kReturnToShip,
    kReturnToShipFront,
    kPilotIntroStart,
    kPilotIntro1,
    kPilotIntro2,
    kPilotIntro3,
    kPilotIntro4,
    kPilotIntroEnd,
    kFlak,
    kMortar,
    kMagnet,
    kHeal,
    kMachineGun,
    kSniper,
};
CutsceneResRef Row(uint32_t row) { return CutsceneResRef(RsRefFromRow(row)); }

class CoControllerLobbyPlayerTest : public test::CameraRegistryFixture {
protected:
    void SetUp() override {
        CameraRegistryFixture::SetUp();
        AddPrototype("LobbyMech", "CoTransform { }, CoMech { }");
        m_previous = SetLobbyPlayerServices(&services);
        m_previousCutscenes = SetCutsceneManagerFactory(&test::BareCutsceneManager::Make);
        CreateCutsceneManager();
    }
    void TearDown() override {
        DestroyCutsceneManager();
        SetCutsceneManagerFactory(m_previousCutscenes);
        Flush();
        SetLobbyPlayerServices(m_previous);
        CameraRegistryFixture::TearDown();
    }

    // The avatar of the players' slot index (the local one at 0 unless
    // the test moves it), its lift and its data.
    CoControllerLobbyPlayer* MakeAvatar(const char* name, size_t slot = 0) {
        Entity* avatar = Make(name);
        auto* controller = new CoControllerLobbyPlayer();
        controller->driverEntrance = Row(kDriverEntrance);
        controller->returnToShip = Row(kReturnToShip);
        controller->returnToShipFront = Row(kReturnToShipFront);
        controller->pilotIntroStart = Row(kPilotIntroStart);
        controller->pilotIntro1 = Row(kPilotIntro1);
        controller->pilotIntro2 = Row(kPilotIntro2);
        controller->pilotIntro3 = Row(kPilotIntro3);
        controller->pilotIntro4 = Row(kPilotIntro4);
        controller->pilotIntroEnd = Row(kPilotIntroEnd);
        controller->flakTutorial = Row(kFlak);
        controller->mortarTutorial = Row(kMortar);
        controller->magnetMineLayerTutorial = Row(kMagnet);
        controller->healTutorial = Row(kHeal);
        controller->machineGunTutorial = Row(kMachineGun);
        controller->sniperTutorial = Row(kSniper);
        controller->liftUpAnim = RsRef<AnimResource>(RsRefFromRow(1));
        controller->liftDownAnim = RsRef<AnimResource>(RsRefFromRow(2));
        controller->liftBreatheAnim = RsRef<AnimResource>(RsRefFromRow(3));
        controller->emptySaluteAnim = RsRef<AnimResource>(RsRefFromRow(4));
        controller->emptyAltSaluteAnim = RsRef<AnimResource>(RsRefFromRow(5));
        EXPECT_TRUE(avatar->AddComponent(controller));
        if (services.players.size() <= slot)
            services.players.resize(slot + 1, nullptr);
        services.players[slot] = avatar;
        lift = Make((std::string(name) + "Lift").c_str());
        controller->SetLift(lift);
        return controller;
    }
    // The avatar's lobby mech from "LobbyMech".
    static Entity* SpawnMech(CoControllerLobbyPlayer& controller) {
        Loadout result;
        controller.SpawnLobbyMech(Loadout(), result);
        return controller.GetMechEntity();
    }
    // The rows of the cutscenes the manager holds, oldest first.
    static std::vector<uint32_t> Held() {
        std::vector<uint32_t> rows;
        CutsceneManager* cutscenes = CutsceneManager::Get();
        for (uint32_t i = 0; i < cutscenes->CutsceneCount(); ++i)
            rows.push_back(RsRefRow(cutscenes->CutsceneAt(i)->Resource().Value()));
        return rows;
    }
    static uint32_t WatchedRow(const CoControllerLobbyPlayer& controller) {
        return controller.watched != nullptr ? RsRefRow(controller.watched->Resource().Value()) : 0;
    }
    // Ends the cutscene the controller waits for, telling it.
    static void EndWatched(CoControllerLobbyPlayer& controller) {
        ASSERT_NE(controller.watched, nullptr);
        CutsceneManager::Get()->StopCutsceneNow(controller.watched, true);
    }

    TestLobbyServices services;
    Entity* lift = nullptr;

private:
    LobbyPlayerServices* m_previous = nullptr;
    CutsceneManagerFactory m_previousCutscenes = nullptr;
};

TEST_F(CoControllerLobbyPlayerTest, RegistersItsTypesAndKeysInOrder) {
    EXPECT_EQ(CoControllerLobbyPlayer::StaticType().GetName(), Name::Intern("CoControllerLobbyPlayer"));
    EXPECT_EQ(CoControllerLobbyPlayer::BaseState::StaticType().GetName(),
              Name::Intern("CoControllerLobbyPlayer::BaseState"));
    EXPECT_EQ(CoControllerLobbyPlayer::DoNothing::StaticType().GetName(),
              Name::Intern("CoControllerLobbyPlayer::DoNothing"));
    EXPECT_EQ(CoControllerLobbyPlayer::Moving::StaticType().GetName(),
              Name::Intern("CoControllerLobbyPlayer::Moving"));
    const AttributeList& list = CoControllerLobbyPlayer::GetAttributeList();
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < list.Count(); ++i)
        keys.push_back(list[i]->GetName().CStr());
    const auto at = [&](const char* key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
    EXPECT_LT(at("ExplorationCamSettings"), at("RunSpeedMultiplier"));
    EXPECT_EQ(at("PilotIntroStart") + 1, at(CoControllerLobbyPlayer::PilotIntroKey(1)));
    EXPECT_EQ(at("PilotIntroStart") + 4, at(CoControllerLobbyPlayer::PilotIntroKey(4)));
    EXPECT_EQ(at(CoControllerLobbyPlayer::PilotIntroKey(4)) + 1, at("PilotIntroEnd"));
    EXPECT_EQ(keys.back(), "SniperTutorial");
}

TEST_F(CoControllerLobbyPlayerTest, AttachForcesDoNothingAndSetsTheViewAngleByAspect) {
    for (const auto& [aspect, angle] : std::vector<std::pair<float, float>>{{1.4f, 40.0f}, {1.3999f, 25.0f},
                                                                           {16.0f / 9.0f, 40.0f}}) {
        services.aspect = aspect;
        CoControllerLobbyPlayer* controller = MakeAvatar("Avatar");
        EXPECT_EQ(controller->interactionViewAngle, angle) << aspect;
        StateMachine* machine = controller->GetStateMachine();
        ASSERT_NE(machine, nullptr);
        EXPECT_FALSE(machine->IsAutoSelect());
        EXPECT_TRUE(machine->GetCurrentState()->IsA(CoControllerLobbyPlayer::DoNothing::StaticType()));
        controller->ForceMoving();
        EXPECT_TRUE(machine->GetCurrentState()->IsA(CoControllerLobbyPlayer::Moving::StaticType()));
    }
}

// 0 -> 1 -> 2 -> 3 -> 4 -> 9 for the local avatar without a first win.
TEST_F(CoControllerLobbyPlayerTest, PlainArrivalRidesTheLiftThenPlaysTheEntrance) {
    CoControllerLobbyPlayer* controller = MakeAvatar("Avatar");
    Make("PlayerStart1")->GetCoTransform()->SetAbsPosition(vec3{5.0f, 0.0f, 0.0f});
    controller->PlayReturnToShipFront();
    EXPECT_EQ(Held(), std::vector<uint32_t>{kReturnToShipFront});
    ASSERT_TRUE(ApplyLobbyPlayIntro(0, 0));
    EXPECT_EQ(controller->GetMode(), 1);
    controller->Tick(0.1f);
    EXPECT_EQ(controller->GetMode(), 2);
    EXPECT_TRUE(controller->LabelsOn());
    // The opening stops; ReturnToShip plays at the local player's start.
    EXPECT_EQ(Held(), std::vector<uint32_t>{kReturnToShip});
    EXPECT_EQ(CutsceneManager::Get()->CutsceneAt(0)->Origin().GetTranslation().x, 5.0f);
    EXPECT_EQ(controller->watched, nullptr);  // ReturnToShip is not listened to
    ASSERT_NE(services.OnLayer(lift, 7), nullptr);
    ASSERT_NE(services.OnLayer(lift, 1), nullptr);
    EXPECT_TRUE(services.OnLayer(lift, 1)->looping);
    EXPECT_FALSE(services.OnLayer(lift, 7)->looping);

    services.End(controller->LiftUpNode());
    EXPECT_EQ(controller->GetMode(), 3);
    EXPECT_EQ(controller->EntranceCountdown(), 0);
    controller->Tick(0.1f);
    EXPECT_EQ(controller->GetMode(), 4);
    EXPECT_EQ(WatchedRow(*controller), kDriverEntrance);
    EXPECT_TRUE(controller->watched->Instance().canNeverBeSkipped);

    EndWatched(*controller);
    EXPECT_EQ(controller->GetMode(), 9);
    EXPECT_EQ(services.endIntros, std::vector<int32_t>{0});
}

// The tutorial by map and mission; a first win of another mission plays
// none. The flag is cleared either way.
TEST_F(CoControllerLobbyPlayerTest, FirstWinChoosesTheTutorialByMapAndMission) {
    struct Case {
        uint32_t map, mission, tutorial;
    };
    const Case cases[] = {{1, 1, kFlak},       {1, 2, kMortar}, {1, 3, kMagnet}, {1, 4, kHeal},
                          {1, 7, kMachineGun}, {2, 1, kSniper}, {1, 5, 0},       {2, 2, 0},
                          {3, 1, 0}};
    for (const Case& c : cases) {
        CoControllerLobbyPlayer* controller = MakeAvatar("Avatar");
        controller->SetArrival(c.mission, c.map, true);
        controller->SetMode(1);
        controller->Tick(0.1f);
        EXPECT_FALSE(controller->IsFirstWin());
        if (c.tutorial != 0) {
            EXPECT_EQ(controller->GetMode(), 5) << c.map << " " << c.mission;
            EXPECT_EQ(WatchedRow(*controller), c.tutorial) << c.map << " " << c.mission;
        } else {
            EXPECT_EQ(controller->GetMode(), 2) << c.map << " " << c.mission;
            EXPECT_EQ(controller->watched, nullptr);
        }
        CutsceneManager::Get()->StopAllCutscenes(false);
        controller->GetEntity()->Destroy();
    }
}

TEST_F(CoControllerLobbyPlayerTest, TutorialHoldsModeFiveThenCountsDownOneHundredFifty) {
    CoControllerLobbyPlayer* controller = MakeAvatar("Avatar");
    controller->SetArrival(1, 1, true);
    controller->SetMode(1);
    controller->Tick(0.1f);
    ASSERT_EQ(controller->GetMode(), 5);
    services.End(controller->LiftUpNode());
    EXPECT_EQ(controller->GetMode(), 5);
    EndWatched(*controller);
    EXPECT_EQ(controller->GetMode(), 3);
    EXPECT_EQ(controller->EntranceCountdown(), 150);
    EXPECT_EQ(Held(), std::vector<uint32_t>{kReturnToShip});
    for (int tick = 0; tick < 150; ++tick)
        controller->Tick(0.1f);
    EXPECT_EQ(controller->GetMode(), 3);
    controller->Tick(0.1f);
    EXPECT_EQ(controller->GetMode(), 4);
}

// 1 -> 6 -> 7 -> 8 -> 9 with the introduction of the pilot's head type;
// a missing specific introduction still advances.
TEST_F(CoControllerLobbyPlayerTest, PilotIntroductionFollowsTheHeadType) {
    for (const auto& [head, row] : std::vector<std::pair<int32_t, uint32_t>>{
             {1, kPilotIntro1}, {2, kPilotIntro2}, {3, kPilotIntro3}, {4, kPilotIntro4}, {7, kPilotIntro1}}) {
        services.head = head;
        CoControllerLobbyPlayer* controller = MakeAvatar("Avatar");
        controller->SetPilotIntro(true);
        controller->SetMode(1);
        controller->Tick(0.1f);
        EXPECT_EQ(controller->GetMode(), 6);
        EXPECT_EQ(WatchedRow(*controller), kPilotIntroStart);
        EndWatched(*controller);
        EXPECT_EQ(controller->GetMode(), 7);
        EXPECT_EQ(WatchedRow(*controller), row) << head;
        EndWatched(*controller);
        EXPECT_EQ(controller->GetMode(), 8);
        EXPECT_EQ(WatchedRow(*controller), kPilotIntroEnd);
        EndWatched(*controller);
        EXPECT_EQ(controller->GetMode(), 9);
        controller->GetEntity()->Destroy();
    }
    CoControllerLobbyPlayer* controller = MakeAvatar("Unset");
    controller->pilotIntro2 = CutsceneResRef();
    services.head = 2;
    controller->SetPilotIntro(true);
    controller->SetMode(1);
    controller->Tick(0.1f);
    EndWatched(*controller);
    EXPECT_EQ(controller->GetMode(), 7);
    EXPECT_EQ(controller->watched, nullptr);
}

// A remote avatar's entrance ends without free roam (its own peer sends
// the end); the end message or a first state puts any mode in free roam.
TEST_F(CoControllerLobbyPlayerTest, RemoteAvatarsRoamOnTheirEndOrFirstState) {
    MakeAvatar("Local", 0);
    CoControllerLobbyPlayer* remote = MakeAvatar("Remote", 1);
    remote->SetMode(4);
    remote->driverEntrance = Row(kDriverEntrance);
    remote->SetMode(3);
    remote->Tick(0.1f);
    ASSERT_EQ(remote->GetMode(), 4);
    EndWatched(*remote);
    EXPECT_EQ(remote->GetMode(), 4);
    EXPECT_TRUE(services.endIntros.empty());
    ASSERT_TRUE(ApplyLobbyEndIntro(1, 1));
    EXPECT_EQ(remote->GetMode(), 9);

    CoControllerLobbyPlayer* third = MakeAvatar("Third", 2);
    third->SetMode(2);
    ASSERT_TRUE(ApplyLobbySimTick(2, 0, vec3{3.0f, 0.0f, 4.0f}, vec3{}, FLT_MAX, 0.0f, 0.0f));
    EXPECT_EQ(third->GetMode(), 9);
    EXPECT_EQ(third->GetEntity()->GetCoTransform()->GetAbsPosition().x, 3.0f);
}

TEST_F(CoControllerLobbyPlayerTest, LiftDownDeletionEndsTheAvatarNextTick) {
    CoControllerLobbyPlayer* controller = MakeAvatar("Avatar");
    ASSERT_TRUE(lift->AddComponent(new CoSkeleton()));
    controller->SetMode(1);
    controller->Tick(0.1f);
    BlendNode* up = controller->LiftUpNode();
    ASSERT_NE(up, nullptr);
    up->SetPhase(0.25f);
    controller->LowerLift(false);
    ASSERT_NE(controller->LiftDownNode(), nullptr);
    EXPECT_FLOAT_EQ(controller->LiftDownNode()->GetPhase(), 0.75f);
    EXPECT_EQ(services.stopped, (std::vector<BlendNode*>{up, controller->LiftIdleNode()}));
    services.End(up);
    EXPECT_EQ(controller->GetMode(), 2);  // a lift going down starts no entrance
    services.End(controller->LiftDownNode());
    EXPECT_TRUE(controller->IsDestroyRequested());
    Entity* avatar = controller->GetEntity();
    controller->Tick(0.1f);
    EXPECT_TRUE(avatar->IsDestroyed());

    // The drop-only form only stops the rising and idle nodes.
    services.stopped.clear();
    CoControllerLobbyPlayer* other = MakeAvatar("Other");
    ASSERT_TRUE(lift->AddComponent(new CoSkeleton()));
    other->SetMode(1);
    other->Tick(0.1f);
    other->DropLiftNodes();
    EXPECT_EQ(other->LiftDownNode(), nullptr);
    EXPECT_EQ(services.stopped.size(), 2u);
}

// Destroying the avatar while a lift node and a cutscene are pending: the
// later deletion and cutscene end reach nothing (AddressSanitizer).
TEST_F(CoControllerLobbyPlayerTest, ListenersGoWithTheController) {
    CoControllerLobbyPlayer* controller = MakeAvatar("Avatar");
    controller->SetMode(1);
    controller->Tick(0.1f);
    services.End(controller->LiftUpNode());
    controller->Tick(0.1f);
    ASSERT_EQ(controller->GetMode(), 4);
    CutsceneRef* pending = controller->watched;
    ASSERT_NE(pending, nullptr);
    ASSERT_EQ(services.added.size(), 1u);  // the idle node
    BlendNode* idle = services.added[0].node;
    ASSERT_EQ(idle->GetDeleteListener(), controller);
    controller->GetEntity()->Destroy();
    Flush();
    EXPECT_EQ(idle->GetDeleteListener(), nullptr);
    EXPECT_EQ(CutsceneManager::Get()->ListenerCount(), 0u);
    services.End(idle);
    CutsceneManager::Get()->StopCutsceneNow(pending, true);
}

// Messages act on their sender's own avatar only, with finite values.
TEST_F(CoControllerLobbyPlayerTest, MessagesActOnlyOnTheSendersAvatar) {
    CoControllerLobbyPlayer* local = MakeAvatar("Local", 0);
    CoControllerLobbyPlayer* remote = MakeAvatar("Remote", 1);
    const vec3 at{1.0f, 0.0f, 2.0f};
    const float nan = std::nanf("");
    const float inf = INFINITY;
    EXPECT_FALSE(ApplyLobbyForcePosition(1, 0, at, 0.0f));  // another player's avatar
    EXPECT_FALSE(ApplyLobbyForcePosition(5, 5, at, 0.0f));  // no such player
    EXPECT_FALSE(ApplyLobbyForcePosition(-1, -1, at, 0.0f));
    EXPECT_FALSE(ApplyLobbyForcePosition(0, 0, vec3{nan, 0.0f, 0.0f}, 0.0f));
    EXPECT_FALSE(ApplyLobbyForcePosition(0, 0, at, inf));
    EXPECT_FALSE(ApplyLobbyPlayIntro(1, 0));
    EXPECT_FALSE(ApplyLobbyEndIntro(0, 1));
    EXPECT_FALSE(ApplyLobbySimTick(0, 0, at, vec3{}, 0.0f, 0.0f, 0.0f));  // the local index
    EXPECT_FALSE(ApplyLobbySimTick(1, 0, at, vec3{0.0f, inf, 0.0f}, 0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(ApplyLobbySimTick(1, 0, at, vec3{}, 0.0f, nan, 0.0f));
    EXPECT_FALSE(ApplyLobbySimTick(7, 0, at, vec3{}, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(local->GetMode(), 0);
    EXPECT_EQ(remote->GetMode(), 0);

    ASSERT_TRUE(ApplyLobbySimTick(1, 0, at, vec3{}, FLT_MAX, 3.0f, -2.0f));
    EXPECT_EQ(remote->TargetFacing(), FLT_MAX);
    EXPECT_EQ(remote->Salute(0).target, 1.0f);
    EXPECT_EQ(remote->Salute(1).target, 0.0f);
    ASSERT_TRUE(ApplyLobbyForcePosition(0, 0, at, 90.0f));
    EXPECT_TRUE(local->IsForced());
    EXPECT_EQ(local->TargetFacing(), 90.0f);
}

// The three bands of the movement update and its facing request; a full
// speed of 0 from data puts the avatar at the prediction.
TEST_F(CoControllerLobbyPlayerTest, MovementUpdateSnapsSteersOrStopsAndFaces) {
    MakeAvatar("Local", 0);
    CoControllerLobbyPlayer* remote = MakeAvatar("Remote", 1);
    auto* locomotion = new LobbyLocomotion();
    ASSERT_TRUE(remote->GetEntity()->AddComponent(locomotion));
    CoTransform* transform = remote->GetEntity()->GetCoTransform();
    // First state: free roam and placed at once.
    ASSERT_TRUE(ApplyLobbySimTick(1, 0, vec3{0.0f, 0.0f, 0.0f}, vec3{}, FLT_MAX, 0.0f, 0.0f));

    // Second state 2 units away (0.4 s at 5/s): only stored, then steered.
    ASSERT_TRUE(ApplyLobbySimTick(1, 0, vec3{2.0f, 0.0f, 0.0f}, vec3{}, FLT_MAX, 0.0f, 0.0f));
    EXPECT_EQ(transform->GetAbsPosition().x, 0.0f);
    UpdateRemoteLobbyAvatars(0);
    EXPECT_EQ(transform->GetAbsPosition().x, 0.0f);
    EXPECT_NEAR(locomotion->GetThrottle().x, 1.0f, 1e-4f);  // clamp(0.4 x 3) = 1
    // 0.5 units (0.1 s): throttle 0.3 x ... clamp(0.3, 0.3, 1).
    ASSERT_TRUE(ApplyLobbySimTick(1, 0, vec3{0.5f, 0.0f, 0.0f}, vec3{}, FLT_MAX, 0.0f, 0.0f));
    UpdateRemoteLobbyAvatars(0);
    EXPECT_FLOAT_EQ(locomotion->GetThrottle().x, 0.3f);
    // 10 units with a heading throttle: beyond 1 s of travel, snapped to
    // the prediction (+ 0.5 x 5 x 0.1 ahead).
    ASSERT_TRUE(ApplyLobbySimTick(1, 0, vec3{10.0f, 0.0f, 0.0f}, vec3{0.5f, 0.0f, 0.0f}, FLT_MAX, 0.0f, 0.0f));
    UpdateRemoteLobbyAvatars(0);
    EXPECT_FLOAT_EQ(transform->GetAbsPosition().x, 10.25f);

    // Near enough: stopped, and turned toward a facing 90 degrees off.
    ASSERT_TRUE(ApplyLobbySimTick(1, 0, vec3{10.25f, 0.0f, 0.0f}, vec3{}, 90.0f, 0.0f, 0.0f));
    UpdateRemoteLobbyAvatars(0);
    EXPECT_EQ(locomotion->GetThrottle().Length(), 0.0f);
    const int32_t request = locomotion->WinningRequest(CoLocomotion::kKind_Body);
    ASSERT_GE(request, 0);
    EXPECT_NEAR(locomotion->LookRequests()[uint32_t(request)].vector.x, 1.0f, 1e-5f);
    // Within a degree: no request is kept.
    ASSERT_TRUE(ApplyLobbySimTick(1, 0, vec3{10.25f, 0.0f, 0.0f}, vec3{}, 0.5f, 0.0f, 0.0f));
    UpdateRemoteLobbyAvatars(0);
    EXPECT_EQ(locomotion->WinningRequest(CoLocomotion::kKind_Body), -1);

    // A full speed of 0: straight to the prediction, no division.
    locomotion->top = 0.0f;
    ASSERT_TRUE(ApplyLobbySimTick(1, 0, vec3{11.0f, 0.0f, 0.0f}, vec3{}, FLT_MAX, 0.0f, 0.0f));
    UpdateRemoteLobbyAvatars(0);
    EXPECT_EQ(transform->GetAbsPosition().x, 11.0f);
}

// The local avatar walks a forced move under the movement update; the
// record after it is skipped; the lock stops movement and the first press
// after unlocking is swallowed.
TEST_F(CoControllerLobbyPlayerTest, InputLockSkipAndTalkLatch) {
    CoControllerLobbyPlayer* controller = MakeAvatar("Local", 0);
    auto* locomotion = new LobbyLocomotion();
    ASSERT_TRUE(controller->GetEntity()->AddComponent(locomotion));
    controller->ForceMoving();
    auto* state = static_cast<CoControllerLobbyPlayer::BaseState*>(controller->GetStateMachine()->GetCurrentState());
    ControllerState input;
    input.pressed[kButton_Back] = 1;
    input.held[kButton_Back] = 1;
    // Another player's avatar takes no pad: this machine's voice stays off.
    CoControllerLobbyPlayer* remote = MakeAvatar("Remote", 1);
    remote->ForceMoving();
    remote->HandleInput(*static_cast<CoControllerLobbyPlayer::BaseState*>(
                            remote->GetStateMachine()->GetCurrentState()),
                        input);
    EXPECT_FALSE(remote->TalkLatch());
    EXPECT_FALSE(services.voiceRecord);
    controller->HandleInput(*state, input);
    EXPECT_TRUE(controller->TalkLatch());
    EXPECT_TRUE(services.voiceRecord);
    ControllerState idle;
    services.gamepad = false;
    services.pushToTalk = true;
    controller->HandleInput(*state, idle);
    EXPECT_FALSE(controller->TalkLatch());
    EXPECT_FALSE(services.voiceRecord);
    EXPECT_FALSE(services.voiceSpeaking);

    ASSERT_TRUE(ApplyLobbyForcePosition(0, 0, vec3{}, FLT_MAX));  // the first enters free roam
    ASSERT_TRUE(ApplyLobbyForcePosition(0, 0, vec3{4.0f, 0.0f, 0.0f}, FLT_MAX));
    controller->Tick(0.1f);
    EXPECT_NEAR(locomotion->GetThrottle().x, 1.0f, 1e-4f);
    ControllerState triggers;
    triggers.analog[kButton_RightTrigger] = 0.5f;
    controller->HandleInput(*state, triggers);  // after a movement update: skipped
    EXPECT_EQ(controller->Salute(0).target, 0.0f);
    controller->HandleInput(*state, triggers);
    EXPECT_EQ(controller->Salute(0).target, 0.5f);
    EXPECT_FALSE(controller->IsForced());  // moving by hand ends the forced move

    controller->SetInputLock(true);
    locomotion->SetThrottle(vec3{1.0f, 0.0f, 0.0f});
    controller->SetInputLock(true);  // no change when equal
    EXPECT_NEAR(locomotion->GetThrottle().x, 1.0f, 1e-4f);
    controller->SetInputLock(false);
    controller->SetInputLock(true);
    EXPECT_EQ(locomotion->GetThrottle().Length(), 0.0f);
    triggers.analog[kButton_RightTrigger] = 0.9f;
    controller->HandleInput(*state, triggers);
    EXPECT_EQ(controller->Salute(0).target, 0.5f);  // locked: nothing moves
    controller->SetInputLock(false);
    EXPECT_TRUE(controller->IgnoresNextPress());
    controller->HandleInput(*state, idle);
    EXPECT_FALSE(controller->IgnoresNextPress());
}

// The HUD's block (a screen has the focus) stops the avatar and its input;
// unblocking, like the chat's closing, makes the next input frame only
// re-read the pad, so the press that closed the screen confirms nothing.
TEST_F(CoControllerLobbyPlayerTest, TheHudsInputBlockAndResync) {
    CoControllerLobbyPlayer* controller = MakeAvatar("Local", 0);
    auto* locomotion = new LobbyLocomotion();
    ASSERT_TRUE(controller->GetEntity()->AddComponent(locomotion));
    controller->ForceMoving();
    auto* state = static_cast<CoControllerLobbyPlayer::BaseState*>(controller->GetStateMachine()->GetCurrentState());
    locomotion->SetThrottle(vec3{1.0f, 0.0f, 0.0f});
    controller->SetInputBlocked(true);
    EXPECT_EQ(controller->LobbyState(), 1);
    EXPECT_EQ(locomotion->GetThrottle().Length(), 0.0f);
    ControllerState triggers;
    triggers.analog[kButton_RightTrigger] = 0.7f;
    controller->HandleInput(*state, triggers);
    EXPECT_EQ(controller->Salute(0).target, 0.0f);
    EXPECT_FALSE(controller->InputResync());
    controller->SetInputBlocked(false);
    EXPECT_EQ(controller->LobbyState(), 0);
    EXPECT_TRUE(controller->InputResync());
    controller->HandleInput(*state, triggers);
    EXPECT_FALSE(controller->InputResync());
    EXPECT_FALSE(controller->IgnoresNextPress());  // the resync frame swallowed its presses
    EXPECT_EQ(controller->Salute(0).target, 0.7f);
    controller->SetInputBlocked(false);  // no change when equal
    EXPECT_FALSE(controller->InputResync());
}

// The salute node: the fallback clip, paused on layer 5 or 6, the weight
// moving by rate x dt with the time held below 0.99, removed at 0; a
// deleted node zeroes its channel.
TEST_F(CoControllerLobbyPlayerTest, SaluteChannelsFollowTheirTargets) {
    CoControllerLobbyPlayer* controller = MakeAvatar("Local", 0);
    Entity* avatar = controller->GetEntity();
    ASSERT_TRUE(ApplyLobbyForcePosition(0, 0, vec3{}, FLT_MAX));
    controller->ClearForceFlag();
    controller->ApplyRemoteState(vec3{}, vec3{}, FLT_MAX, 1.0f, 0.25f, false);
    controller->Tick(0.1f);
    const auto* right = services.OnLayer(avatar, 5);
    const auto* left = services.OnLayer(avatar, 6);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(right->node->speed, 0.0f);
    EXPECT_FLOAT_EQ(controller->Salute(0).current, 0.2f);  // rate 2 x 0.1
    EXPECT_FLOAT_EQ(right->node->phase, 0.2f);
    for (int tick = 0; tick < 10; ++tick)
        controller->Tick(0.1f);
    EXPECT_EQ(controller->Salute(0).current, 1.0f);
    EXPECT_FLOAT_EQ(right->node->phase, 0.99f);
    EXPECT_EQ(controller->Salute(1).current, 0.25f);

    controller->ApplyRemoteState(vec3{}, vec3{}, FLT_MAX, 1.0f, 0.0f, false);
    for (int tick = 0; tick < 3; ++tick)
        controller->Tick(0.1f);
    EXPECT_EQ(controller->Salute(1).current, 0.0f);
    EXPECT_EQ(controller->Salute(1).node, nullptr);
    EXPECT_EQ(services.stopped.size(), 1u);

    services.End(controller->Salute(0).node);
    EXPECT_EQ(controller->Salute(0).target, 0.0f);
    EXPECT_EQ(controller->Salute(0).current, 0.0f);
}

// Slot 0's chase camera takes the exploration settings (mode 2, owned by
// the avatar) and snaps; its removal releases them; the Moving state keeps
// the assist off and the input reaches the camera.
TEST_F(CoControllerLobbyPlayerTest, ChaseCameraHoldsTheExplorationSlot) {
    CoControllerLobbyPlayer* controller = MakeAvatar("Local", 0);
    Entity* camera = Make("Chase");
    auto* chase = new RecordingChase();
    ASSERT_TRUE(camera->AddComponent(chase));
    controller->OnCameraAdded(camera, 1);
    EXPECT_EQ(controller->CameraSettingsHandle(), -1);
    controller->OnCameraAdded(camera, 0);
    EXPECT_EQ(controller->CameraSettingsHandle(), 100);
    EXPECT_EQ(chase->slotOwner, controller->GetEntity());
    EXPECT_EQ(chase->slotMode, 2);
    EXPECT_EQ(chase->snaps, 1);
    controller->ForceMoving();
    chase->assist.strength = 0.7f;
    controller->GetStateMachine()->GetCurrentState()->Tick(0.1f);
    EXPECT_EQ(chase->assist.strength, 0.0f);
    auto* state = static_cast<CoControllerLobbyPlayer::BaseState*>(controller->GetStateMachine()->GetCurrentState());
    controller->HandleInput(*state, ControllerState());
    EXPECT_EQ(chase->inputs, 1);
    controller->OnCameraRemoved(camera, 0);
    EXPECT_EQ(chase->released, std::vector<int32_t>{100});
    EXPECT_EQ(controller->CameraSettingsHandle(), -1);
}

// The prompt: signs in list order, strictly inside the distance, in view
// by the angle from the camera; a mech sign only for a roaming player.
TEST_F(CoControllerLobbyPlayerTest, InteractionPromptTakesTheFirstSignInReach) {
    Entity* mechSign = Make("Mech2_Sign");  // player slot 1: no player
    mechSign->GetCoTransform()->SetAbsPosition(vec3{0.0f, 0.0f, -5.0f});
    Entity* commander = Make("Commander_Sign");
    commander->GetCoTransform()->SetAbsPosition(vec3{0.0f, 0.0f, -15.0f});
    Entity* radio = Make("RadioRoom_Sign");
    radio->GetCoTransform()->SetAbsPosition(vec3{0.0f, 0.0f, 10.0f});
    PromptHud hud;
    LobbyHud* previous = LobbyHud::SetLocal(&hud);
    CoControllerLobbyPlayer* controller = MakeAvatar("Local", 0);
    EXPECT_EQ(controller->SignListCount(), 3);
    EXPECT_EQ(controller->SignEntity(4), commander);
    Entity* camera = Make("Eye");  // looking down -z from the avatar
    controller->OnCameraAdded(camera, 0);
    ASSERT_TRUE(ApplyLobbyForcePosition(0, 0, vec3{}, FLT_MAX));
    controller->ClearForceFlag();
    controller->Tick(0.1f);
    // The mech sign has no player; the commander lies exactly at 15: the
    // radio room (behind the camera) is the first in reach.
    EXPECT_EQ(hud.prompts, std::vector<int32_t>{50});
    controller->interactionMaxDistance = 15.5f;
    hud.prompts.clear();
    controller->Tick(0.1f);
    EXPECT_EQ(hud.prompts, std::vector<int32_t>{41});
    // A roaming player in slot 1 makes its mech sign count.
    CoControllerLobbyPlayer* second = MakeAvatar("Second", 1);
    ASSERT_TRUE(ApplyLobbyEndIntro(1, 1));
    ASSERT_TRUE(second->IsInFreeRoam());
    hud.prompts.clear();
    controller->Tick(0.1f);
    EXPECT_EQ(hud.prompts, std::vector<int32_t>{11});
    controller->interactionMaxDistance = 1.0f;
    hud.prompts.clear();
    controller->Tick(0.1f);
    EXPECT_EQ(hud.prompts, std::vector<int32_t>{-1});
    LobbyHud::SetLocal(previous);
}

// Only the local avatar gets a HUD, made by the installed maker, roaming
// when its mode is; the controller keeps it (the rules are given none) and
// the rules' seams see the controller as the avatar's player controller.
TEST_F(CoControllerLobbyPlayerTest, OnlyTheLocalAvatarMakesALobbyHud) {
    const LobbyHud::Maker previous = LobbyHud::SetMaker([](Entity* owner) -> Hud* { return new PromptHud(owner); });
    CoControllerLobbyPlayer* local = MakeAvatar("Local", 0);
    CoControllerLobbyPlayer* remote = MakeAvatar("Remote", 1);
    EXPECT_EQ(GetRulesPlayerSeams().GetPlayerController(*local->GetEntity()), local);
    EXPECT_EQ(remote->CreateHud(), nullptr);
    EXPECT_EQ(remote->GetHUD(), nullptr);
    EXPECT_EQ(local->CreateHud(), nullptr);
    auto* hud = dynamic_cast<PromptHud*>(local->GetHUD());
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(local->HeldHud(), hud);
    EXPECT_EQ(hud->Owner(), local->GetEntity());
    EXPECT_FALSE(hud->freeRoam);
    EXPECT_EQ(hud->visibilityUpdates, 1);
    // The intro's end puts the HUD in free roam; a HUD made afterwards
    // starts there.
    ASSERT_TRUE(ApplyLobbyEndIntro(0, 0));
    EXPECT_TRUE(hud->freeRoam);
    EXPECT_EQ(hud->visibilityUpdates, 2);
    local->SetHUD(local->CreateHUD());
    hud = dynamic_cast<PromptHud*>(local->GetHUD());
    ASSERT_NE(hud, nullptr);
    EXPECT_TRUE(hud->freeRoam);
    LobbyHud::SetMaker(nullptr);
    EXPECT_EQ(local->CreateHUD(), nullptr);
    LobbyHud::SetMaker(previous);
}

// Four roaming players: each remote avatar is labelled with its name and
// its icon "P2".."P4" (never cut short), each mech with its player's icon
// and line text ("warning" for the local one); the local avatar adds the
// commander's and, with news, the radio room's icons. The talk icon stays
// 0.5 s after the player was last heard.
TEST_F(CoControllerLobbyPlayerTest, LabelsNameEveryPlayerAndStation) {
    Make("Commander_Sign");
    Make("RadioRoom_Sign");
    PromptHud hud;
    LobbyHud* previous = LobbyHud::SetLocal(&hud);
    std::vector<CoControllerLobbyPlayer*> avatars;
    for (int32_t player = 0; player < 4; ++player) {
        const std::string name = "Avatar" + std::to_string(player + 1);
        avatars.push_back(MakeAvatar(name.c_str(), size_t(player)));
        WString wide;
        wide.AppendUtf8(("Pilot " + std::to_string(player + 1)).c_str());
        avatars.back()->SetPlayerName(wide);
        SpawnMech(*avatars.back())->SetName(Name::Intern((name + "Mech").c_str()));
        ASSERT_TRUE(ApplyLobbyEndIntro(player, player));
    }
    const auto tickAll = [&] {
        hud.icons.clear();
        for (CoControllerLobbyPlayer* avatar : avatars)
            avatar->Tick(0.2f);
        return hud.icons;
    };
    EXPECT_EQ(tickAll(), (std::vector<std::string>{
                             "Avatar1Mech P1 warning BOAT090TEXT -5 ",
                             "Commander_Sign HQ_green default BOAT073TEXT 0 ",
                             "Avatar2 P2 default Pilot 2 0.7 ",
                             "Avatar2Mech P2 default BOAT091TEXT -5 ",
                             "Avatar3 P3 default Pilot 3 0.7 ",
                             "Avatar3Mech P3 default BOAT091TEXT -5 ",
                             "Avatar4 P4 default Pilot 4 0.7 ",
                             "Avatar4Mech P4 default BOAT091TEXT -5 ",
                         }));
    hud.news = true;
    services.talking = 2;
    const std::vector<std::string> icons = tickAll();
    EXPECT_EQ(std::count(icons.begin(), icons.end(), "RadioRoom_Sign Miniboss default BOAT077TEXT 0 special"), 1);
    EXPECT_EQ(std::count(icons.begin(), icons.end(), "Avatar3 player_comm default   0.7 Talk"), 1);
    services.talking = -1;
    int32_t talkTicks = 0;
    for (int tick = 0; tick < 4; ++tick) {
        const std::vector<std::string> later = tickAll();
        talkTicks += int32_t(std::count(later.begin(), later.end(), "Avatar3 player_comm default   0.7 Talk"));
    }
    EXPECT_EQ(talkTicks, 2);  // 0.5 s: heard, then 0.3 and 0.1 left
    // An avatar the rules do not list gets no player icons.
    services.players[3] = nullptr;
    hud.icons.clear();
    avatars[3]->Tick(0.2f);
    EXPECT_TRUE(hud.icons.empty());
    LobbyHud::SetLocal(previous);
}

// The local avatar's intro end plays its mech's lobby effect where the mech
// stands; a remote avatar's plays nothing.
TEST_F(CoControllerLobbyPlayerTest, IntroEndPlaysTheMechsLobbyEffect) {
    CoControllerLobbyPlayer* local = MakeAvatar("Local", 0);
    CoControllerLobbyPlayer* remote = MakeAvatar("Remote", 1);
    for (CoControllerLobbyPlayer* controller : {local, remote}) {
        Entity* mech = SpawnMech(*controller);
        ASSERT_NE(mech, nullptr);
        CoMech* coMech = mech->GetComponent<CoMech>();
        ASSERT_NE(coMech, nullptr);
        coMech->lobbyEffect = RsRef<Effect>(RsRefFromRow(9));
        mech->GetCoTransform()->SetAbsPosition(vec3{7.0f, 0.0f, 1.0f});
        controller->SetMode(3);
        controller->Tick(0.1f);
        ASSERT_EQ(controller->GetMode(), 4);
        EndWatched(*controller);
    }
    ASSERT_EQ(services.effects.size(), 1u);
    EXPECT_EQ(services.effects[0].first.x, 7.0f);
    EXPECT_EQ(services.effects[0].second, int32_t(WORLD_Game));
    EXPECT_EQ(services.endIntros, std::vector<int32_t>{0});
}

// The control transfer: the component, its HUD, mech, cameras and rules
// entry move to the new body; a lobby controller already there goes; the
// machine is Moving and unlocked; the lift stays listened to, the salute
// node stays behind.
TEST_F(CoControllerLobbyPlayerTest, ControlTransferMovesEverythingToTheNewBody) {
    const LobbyHud::Maker previous = LobbyHud::SetMaker([](Entity* owner) -> Hud* { return new PromptHud(owner); });
    CoControllerLobbyPlayer* controller = MakeAvatar("Old", 0);
    Entity* oldBody = controller->GetEntity();
    Entity* mech = SpawnMech(*controller);
    EntityRef mechRef(mech);
    controller->CreateHud();
    Entity* camera = Make("Chase");
    auto* chase = new RecordingChase();
    ASSERT_TRUE(camera->AddComponent(chase));
    CameraRegistryEntry* entry = registry->RegisterPlayer(oldBody);
    ASSERT_NE(entry, nullptr);
    registry->InitCameraViewport(*entry, camera);
    ASSERT_EQ(controller->CameraSettingsHandle(), 100);
    controller->SetMode(1);
    controller->Tick(0.1f);
    controller->ApplyRemoteState(vec3{}, vec3{}, FLT_MAX, 1.0f, 0.0f, false);
    controller->Tick(0.1f);
    BlendNode* salute = controller->Salute(0).node;
    ASSERT_NE(salute, nullptr);
    controller->GetStateMachine()->SetLocked(true);

    Entity* newBody = Make("New");
    auto* stale = new CoControllerLobbyPlayer();
    ASSERT_TRUE(newBody->AddComponent(stale));
    controller->OnEntityRespawned(oldBody, *newBody, 1, false);

    EXPECT_EQ(CoControllerLobbyPlayer::Of(newBody), controller);
    EXPECT_EQ(CoControllerLobbyPlayer::Of(oldBody), nullptr);
    EXPECT_EQ(controller->GetEntity(), newBody);
    StateMachine* machine = controller->GetStateMachine();
    EXPECT_TRUE(machine->GetCurrentState()->IsA(CoControllerLobbyPlayer::Moving::StaticType()));
    EXPECT_FALSE(machine->IsLocked());
    EXPECT_EQ(services.players[0], newBody);
    EXPECT_EQ(registry->FindEntry(newBody), entry);
    EXPECT_EQ(controller->GetHUD()->Owner(), newBody);
    EXPECT_TRUE(DebugEntityRegistry::IsRegistered(newBody));
    EXPECT_EQ(chase->released, std::vector<int32_t>{100});
    EXPECT_EQ(chase->slotOwner, newBody);
    EXPECT_EQ(chase->slotTarget, newBody);
    EXPECT_EQ(chase->targetHandle, 100);
    EXPECT_EQ(chase->snaps, 3);  // attached, re-attached, transferred
    EXPECT_EQ(controller->Salute(0).node, nullptr);
    EXPECT_EQ(std::count(services.stopped.begin(), services.stopped.end(), salute), 1);
    Flush();
    EXPECT_EQ(mechRef.Get(), mech);
    EXPECT_EQ(controller->GetMechEntity(), mech);
    EXPECT_EQ(mech->GetComponent<CoMech>()->GetLobbyOwner(), newBody);
    // The lift still reports to the controller.
    services.End(controller->LiftUpNode());
    EXPECT_EQ(controller->GetMode(), 3);
    // Removing the new body takes the mech with it.
    newBody->Destroy();
    Flush();
    EXPECT_EQ(mechRef.Get(), nullptr);
    DebugEntityRegistry::Clear();
    LobbyHud::SetMaker(previous);
}

// One press a record, in the order chat, confirm, ready; ready only with a
// ready HUD, two players and the local player not yet ready; the swallowed
// press takes none. Running sets the overrides once while A is held.
TEST_F(CoControllerLobbyPlayerTest, PressesAndRunning) {
    CoControllerLobbyPlayer* controller = MakeAvatar("Local", 0);
    MakeAvatar("Other", 1);
    controller->ForceMoving();
    auto* state = static_cast<CoControllerLobbyPlayer::BaseState*>(controller->GetStateMachine()->GetCurrentState());
    PromptHud hud;
    LobbyHud* previous = LobbyHud::SetLocal(&hud);
    const auto press = [&](std::initializer_list<int32_t> buttons, bool mouse = false) {
        ControllerState input;
        for (int32_t button : buttons)
            input.pressed[button] = 1;
        input.mouseButtonPressed[kMouse_Left] = mouse ? 1 : 0;
        hud.actions.clear();
        controller->HandleInput(*state, input);
        return hud.actions;
    };
    using Actions = std::vector<std::string>;
    EXPECT_EQ(press({kButton_Extra17, kButton_A, kButton_X}), Actions{"chat"});
    EXPECT_EQ(press({kButton_A, kButton_X}), Actions{"confirm"});
    EXPECT_EQ(press({}, true), Actions{"confirm"});
    EXPECT_EQ(press({kButton_X}), Actions{});  // the HUD offers no readiness
    hud.ready = true;
    EXPECT_EQ(press({kButton_X}), Actions{"ready"});
    services.localReady = true;
    EXPECT_EQ(press({kButton_X}), Actions{});
    services.localReady = false;
    controller->SetIgnoreNextPress();
    EXPECT_EQ(press({kButton_A}), Actions{});
    EXPECT_FALSE(controller->IgnoresNextPress());

    ControllerState running;
    running.held[kButton_A] = 1;
    controller->HandleInput(*state, running);
    controller->HandleInput(*state, running);
    controller->HandleInput(*state, ControllerState());
    EXPECT_EQ(services.runOverrides, (std::vector<float>{2.0f, -1.0f}));
    LobbyHud::SetLocal(previous);
}

// A valid loadout goes onto the lobby mech; an invalid one is replaced by
// the mech's own. The mech records its avatar, and FaceMech turns the
// avatar toward it on the ground plane.
TEST_F(CoControllerLobbyPlayerTest, LobbyMechTakesTheLoadoutAndIsFaced) {
    LoadoutSeams seams;
    PlayerMechSeams* previous = SetPlayerMechSeams(&seams);
    CoControllerLobbyPlayer* controller = MakeAvatar("Local", 0);
    Loadout valid;
    valid.chassisID = 7;
    Loadout result;
    controller->SpawnLobbyMech(valid, result);
    EXPECT_EQ(seams.applied, 7);
    EXPECT_EQ(result.chassisID, 7);
    Entity* mech = controller->GetMechEntity();
    ASSERT_NE(mech, nullptr);
    EXPECT_EQ(mech->GetComponent<CoMech>()->GetLobbyOwner(), controller->GetEntity());
    seams.applied = -1;
    controller->SpawnLobbyMech(Loadout(), result);
    EXPECT_EQ(seams.applied, -1);
    EXPECT_EQ(result.chassisID, 1);
    EXPECT_NE(controller->GetMechEntity(), mech);  // the earlier mech went
    SetPlayerMechSeams(previous);

    controller->GetMechEntity()->GetCoTransform()->SetAbsPosition(vec3{3.0f, 5.0f, 3.0f});
    controller->FaceMech();
    const vec3 forward = controller->GetEntity()->GetCoTransform()->GetAbsZAxis();
    EXPECT_NEAR(forward.x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(forward.y, 0.0f, 1e-5f);
    EXPECT_NEAR(forward.z, std::sqrt(0.5f), 1e-5f);
}

// The salute clip: the stance's when it has one, else the fallback; the
// choice is kept until the clips are refreshed (the hat changed).
TEST_F(CoControllerLobbyPlayerTest, SaluteClipsComeFromTheStanceOrTheFallback) {
    CoControllerLobbyPlayer* controller = MakeAvatar("Local", 0);
    Entity* avatar = controller->GetEntity();
    services.stanceRow = 8;
    controller->ApplyRemoteState(vec3{}, vec3{}, FLT_MAX, 1.0f, 1.0f, false);
    controller->Tick(0.1f);
    ASSERT_NE(services.OnLayer(avatar, 5), nullptr);
    ASSERT_NE(services.OnLayer(avatar, 6), nullptr);
    EXPECT_EQ(services.OnLayer(avatar, 5)->clipRow, 8u);
    EXPECT_EQ(services.OnLayer(avatar, 6)->clipRow, 5u);  // EmptyAltSaluteAnim
    // A new stance clip is not taken while the choice is cached...
    services.stanceRow = 0;
    services.End(controller->Salute(0).node);
    controller->ApplyRemoteState(vec3{}, vec3{}, FLT_MAX, 1.0f, 1.0f, false);
    controller->Tick(0.1f);
    EXPECT_EQ(services.OnLayer(avatar, 5)->clipRow, 8u);
    // ...until the clips are refreshed: now the fallback.
    controller->RefreshSaluteClips();
    services.End(controller->Salute(0).node);
    controller->ApplyRemoteState(vec3{}, vec3{}, FLT_MAX, 1.0f, 1.0f, false);
    controller->Tick(0.1f);
    EXPECT_EQ(services.OnLayer(avatar, 5)->clipRow, 4u);  // EmptySaluteAnim
}

// A hat put on the pilot hands its two salutes to the avatar through the
// mech's seam; a bare head gives the choice back to the stance and the
// fallback.
TEST_F(CoControllerLobbyPlayerTest, AHatsSalutesBecomeTheAvatarsSaluteClips) {
    CoControllerLobbyPlayer* controller = MakeAvatar("Local", 0);
    Entity* avatar = controller->GetEntity();
    MechControllerSeams& seams = GetMechControllerSeams();
    ASSERT_TRUE(seams.HasLobbyController(*avatar));
    // The hat names its clips: the names of a mounted file.
    struct NamedClips {
        NamedClips() {
            EXPECT_TRUE(Rs_Init());
            EXPECT_NE(test::AddMemRsFile(files, "salutes.pack",
                                         {{"Anims/Salute", &AnimResource::StaticRsDescriptor(), ""},
                                          {"Anims/Wave", &AnimResource::StaticRsDescriptor(), ""}}),
                      nullptr);
        }
        ~NamedClips() {
            Rs_ClearMountedFiles();
            Rs_Shutdown();
            for (RsFile* file : files)
                delete file;
        }
        std::vector<RsFile*> files;
    } clips;
    seams.SetSaluteAnims(*avatar, String("Anims/Salute"), String("Anims/Wave"));
    const RsRef<AnimResource> salute = RsRef<AnimResource>::Resolve("Anims/Salute");
    ASSERT_TRUE(salute.IsValid());
    EXPECT_EQ(controller->Salute(0).clip, salute);
    EXPECT_EQ(controller->Salute(1).clip, RsRef<AnimResource>::Resolve("Anims/Wave"));
    controller->ApplyRemoteState(vec3{}, vec3{}, FLT_MAX, 1.0f, 0.0f, false);
    controller->Tick(0.1f);
    ASSERT_NE(services.OnLayer(avatar, 5), nullptr);
    EXPECT_EQ(services.OnLayer(avatar, 5)->clipRow, RsRefRow(salute.Value()));
    services.End(controller->Salute(0).node);

    seams.SetSaluteAnims(*avatar, String(), String());
    controller->ApplyRemoteState(vec3{}, vec3{}, FLT_MAX, 1.0f, 0.0f, false);
    controller->Tick(0.1f);
    ASSERT_NE(services.OnLayer(avatar, 5), nullptr);
    EXPECT_EQ(services.OnLayer(avatar, 5)->clipRow, 4u);  // EmptySaluteAnim
}

// The local intro's end shows the HUD; a lone player arriving from map 5
// is taken to the commander; a mission of map 1 queues the radio room's
// card.
TEST_F(CoControllerLobbyPlayerTest, IntroEndShowsTheHudByArrival) {
    struct Case {
        uint32_t map, mission;
        size_t players;
        std::vector<std::string> actions;
    };
    const Case cases[] = {
        {1, 2, 2, {"shown", "card"}},
        {1, 0, 2, {"shown"}},
        {5, 1, 1, {"station 5", "shown"}},
        {5, 1, 2, {"shown"}},
        {3, 1, 1, {"shown"}},
    };
    PromptHud hud;
    LobbyHud* previous = LobbyHud::SetLocal(&hud);
    for (const Case& c : cases) {
        services.players.clear();
        CoControllerLobbyPlayer* controller = MakeAvatar("Local", 0);
        if (c.players > 1)
            MakeAvatar("Other", 1);
        controller->SetArrival(c.mission, c.map, false);
        controller->SetMode(3);
        controller->Tick(0.1f);
        hud.actions.clear();
        EndWatched(*controller);
        EXPECT_EQ(hud.actions, c.actions) << c.map << " " << c.mission << " " << c.players;
        EXPECT_EQ(controller->GetMode(), 9);
    }
    LobbyHud::SetLocal(previous);
}

}  // namespace
}  // namespace Yx
