// The local player controller on scripted controller states: the camera
// filtering, the twins' firing and reload, chat and voice, the tick's
// assist and aim, the chase camera's settings slots, and what the slave
// input stream reads of it for the heartbeat and its pad supplement. The
// twins, the chase camera, the HUD and the options are doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/math_util.h"
#include "game/combat/co_damageable.h"
#include "game/player/chase_camera_link.h"
#include "game/player/co_controller_local_player.h"
#include "game/player/co_controller_slave_player.h"
#include "game/player/test_camera_registry.h"
#include "game/player/test_mech_seams.h"
#include "game/rules/player_listeners.h"
#include "game/rules/rules_application.h"
#include "navigation/co_locomotion.h"
#include "net/text_chat.h"
#include "audio/voice_chat.h"
#include "profile/data/game_options.h"
#include "sim/game_enums.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_stream.h"
#include "sim/lockstep/lockstep_gateway.h"
#include "ui/flash/local_game_options.h"

namespace Yx {

// A chase camera that records what the local controller asks of it. It
// takes any settings (null too), so that the slots show without resources.
class RecordingChaseCamera : public CoCameraController, public ChaseCameraLink {
    // The tick test finds this double through RTTICast from the CoCameraController component, so
    // the type needs its own RTTI entry beside the link interface.
    YX_RTTI_DECLARE(RecordingChaseCamera)
public:
    void HandleChaseInput(const ControllerState& input) override { inputs.push_back(input); }
    // Hands the priority back as the handle, so a test can read from a stored handle which slot
    // was taken: 0 for the chassis, 11 for the zoom, 8 for a downed camera. Two slots set with the
    // same priority therefore share a handle value here.
    int32_t SetSettingsSlot(const CameraSettings*, int32_t priority, Entity*, int32_t mode) override {
        calls.push_back("Set " + std::to_string(priority) + " " + std::to_string(mode));
        return priority;
    }
    // A handle of -1 means nothing is held: such a release leaves no record. Otherwise the
    // caller's variable is reset through the reference, after the old value has been logged, which
    // is how the controller's slot fields get back to -1.
    void ReleaseSettingsSlot(int32_t mode, int32_t& handle) override {
        if (handle == -1)
            return;
        calls.push_back("Release " + std::to_string(handle) + " " + std::to_string(mode));
        handle = -1;
    }
    // std::to_string prints a float with six decimals, hence expected strings such as "Blend
    // 8.500000".
    void StartFovBlend(float speed) override { calls.push_back("Blend " + std::to_string(speed)); }
    void SnapChaseToIdeal() override { calls.push_back("Snap"); }
    void AddPreTickListener(ICameraPreTickListener* listener) override { listeners.push_back(listener); }
    void RemovePreTickListener(ICameraPreTickListener* listener) override {
        std::erase(listeners, listener);
        calls.push_back("Unlisten");
    }
    ChaseCameraAssist& Assist() override { return assist; }

    std::vector<ControllerState> inputs;
    std::vector<std::string> calls;
    std::vector<ICameraPreTickListener*> listeners;
    ChaseCameraAssist assist;
};
YX_RTTI_DEFINE(RecordingChaseCamera, CoCameraController)

namespace {

class LocalTestLocomotion : public CoLocomotion {
public:
    float GetMaxSpeed(float) const override { return 0.0f; }
};

// The mech seam with local twins: weapon "W<slot>" has twin "T<slot>".
class TwinSeams : public test::RecordingMechSeams {
public:
    // A weapon without an entry has no twin and yields null; the fixture's SetUp enters a twin for
    // each weapon it makes.
    Entity* LocalTwin(Entity& weapon) const override {
        const auto found = twins.find(&weapon);
        return found != twins.end() ? found->second : nullptr;
    }
    // The three state sets are keyed by the twin, not by the weapon it stands for: the tests
    // insert twins[slot].
    bool IsReloading(const Entity& weapon) const override { return reloading.count(&weapon) != 0; }
    bool IsEmptyWithoutAutoReload(const Entity& weapon) const override { return empty.count(&weapon) != 0; }
    // This set is inverted: it lists the twins that are not ready, so with the sets left empty
    // each twin can fire at once.
    bool IsReadyToFire(const Entity& weapon) const override { return notReady.count(&weapon) == 0; }
    std::map<const Entity*, Entity*> twins;
    std::set<const Entity*> reloading, empty, notReady;
};

// Stands in for the rules application so that the supplement test can turn the switch on between
// two inputs.
class SwitchApplication : public RulesApplication {
public:
    bool HiddenTestSwitch() const override { return on; }
    bool on = false;
};

GameOptions g_localOptions;
// Hands out the address of the one global, so a test that edits g_localOptions changes what the
// controller reads on its next input without installing the source again.
const GameOptions* TestOptions() { return &g_localOptions; }
bool g_gamepad = false;
bool TestGamepadMode() { return g_gamepad; }

// Teams by name: "Mech" 0, "Enemy" 1 (hostile to 0), "Friend" 0.
int32_t TeamByName(const Entity& entity) {
    // A prefix match, so "EnemyRight" and "EnemyNear" are on team 1 as well, while the mech, the
    // weapons and "Friend" fall to team 0.
    const std::string name = entity.GetName().CStr();
    return name.rfind("Enemy", 0) == 0 ? 1 : 0;
}
// Indexed as row times kTeamCount plus column. It starts all zero and SetUp fills in one entry,
// with the same value for each test, so it needs no reset.
uint8_t g_relations[Entity::kTeamCount * Entity::kTeamCount] = {};

class LocalGateway : public LockstepGateway {
public:
    // Installs itself for its own lifetime and puts the former gateway back on destruction, so a
    // test needs just a local variable.
    LocalGateway() : m_previous(SetLockstepGateway(this)) {}
    ~LocalGateway() override {
        SetLockstepGateway(m_previous);
        for (InputMessage* message : sent)
            delete message;
    }
    bool IsTickReady() override { return true; }
    // Keeps the pointer and takes ownership: the messages stay readable until the gateway is
    // destroyed, which deletes them.
    void SendInputMessage(InputMessage* message) override { sent.push_back(message); }
    void TakeTickInputs(Array<InputMessage*>&) override {}
    void AdjustInputDelay() override {}
    int32_t LocalPlayerIndex() const override { return 0; }
    std::vector<InputMessage*> sent;

private:
    LockstepGateway* m_previous;
};

}  // namespace

class CoControllerLocalPlayerTest : public test::CameraRegistryFixture {
protected:
    // Swaps in the doubles and keeps the former hooks for TearDown, then builds a moving mech with
    // twelve weapons and their twins, and last the local entity whose controller is pointed at
    // that mech.
    void SetUp() override {
        test::CameraRegistryFixture::SetUp();
        m_previousApplication = SetRulesApplication(&application);
        m_previousOptions = SetLocalGameOptionsSource(&TestOptions);
        m_previousGamepad = CoControllerLocalPlayer::SetGamepadModeQuery(&TestGamepadMode);
        g_localOptions = GameOptions();
        g_gamepad = false;
        // Row 1, column 0: how team 1 stands to team 0. The opposite entry stays 0.
        g_relations[1 * Entity::kTeamCount + 0] = 2;
        m_previousTeams = Entity::SetTeamRelations(&TeamByName, g_relations);
        VoiceChat::Reset();

        mechEntity = Make("Mech");
        ASSERT_TRUE(mechEntity->AddComponent(new CoControllerSlavePlayer()));
        ASSERT_TRUE(mechEntity->AddComponent(new LocalTestLocomotion()));
        seams.mechs.insert(mechEntity);
        Slave().SwitchToState("CoControllerSlavePlayer::Moving");
        // Off by default so that tests about input and slots see no aiming; the tick test switches
        // it back on.
        Slave().aimEnabled = false;
        // Slots 2 to 13 give the twelve mounts. The seam finds a weapon by mech and slot and then
        // the twin by weapon, while the fixture's own map goes straight from slot to twin for the
        // tests.
        for (int32_t slot = 2; slot <= 13; ++slot) {
            Entity* weapon = Make(("W" + std::to_string(slot)).c_str());
            Entity* twin = Make(("T" + std::to_string(slot)).c_str(), WORLD_LocalGame);
            seams.weapons[{mechEntity, slot}] = weapon;
            seams.twins[weapon] = twin;
            twins[slot] = twin;
        }
        local = Make("Local", WORLD_LocalGame);
        controller = new CoControllerLocalPlayer();
        ASSERT_TRUE(local->AddComponent(controller));
        // Comes last, when the mech already has its slave controller, its locomotion and its
        // weapons.
        controller->SetMech(mechEntity);
    }
    // The hooks point at this fixture's members, such as the application, which die with it, so
    // they must be put back here. The base fixture goes last, as it was set up first.
    void TearDown() override {
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
        CoControllerLocalPlayer::SetGamepadModeQuery(m_previousGamepad);
        SetLocalGameOptionsSource(m_previousOptions);
        SetRulesApplication(m_previousApplication);
        TextChat::Free();
        VoiceChat::Reset();
        test::CameraRegistryFixture::TearDown();
    }

    // Looked up on each call and dereferenced unchecked, which relies on SetUp having added the
    // component to the mech.
    CoControllerSlavePlayer& Slave() { return *CoControllerSlavePlayer::Of(mechEntity); }
    // The chase camera in slot 0 of the local entity's entry (announced to
    // the controller), at the origin looking along -Z.
    RecordingChaseCamera* AttachChase() {
        Entity* camera = Entity::Create(Name::Intern("Chase"), manager.World(WORLD_LocalGame), Domain::GetDefault());
        camera->AddComponent(new CoCamera());
        auto* chase = new RecordingChaseCamera();
        camera->AddComponent(chase);
        CameraRegistryEntry* entry = registry->RegisterPlayer(local);
        // The viewport comes after both components are on the camera entity, because the
        // controller is told of the camera here and at once applies its chassis slot to the chase
        // camera, snaps it and registers as a listener.
        registry->InitCameraViewport(*entry, camera);
        chaseEntity = camera;
        return chase;
    }
    // Without pressed the buttons look held since an earlier tick; with it, this is the tick they
    // went down. No release is ever set, so tests of a release fill in the state by hand.
    static ControllerState Held(std::initializer_list<int> buttons, bool pressed = false) {
        ControllerState state;
        for (int b : buttons) {
            state.held[b] = 1;
            state.pressed[b] = pressed ? 1 : 0;
        }
        return state;
    }
    // Empties the seam's log as it reads it, so the next check sees just the calls made since this
    // one.
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> calls;
        calls.swap(seams.calls);
        return calls;
    }

    TwinSeams seams;
    SwitchApplication application;
    Entity* mechEntity = nullptr;
    Entity* local = nullptr;
    Entity* chaseEntity = nullptr;
    CoControllerLocalPlayer* controller = nullptr;
    std::map<int32_t, Entity*> twins;

private:
    RulesApplication* m_previousApplication = nullptr;
    LocalGameOptionsSource m_previousOptions = nullptr;
    CoControllerLocalPlayer::GamepadModeQuery m_previousGamepad = nullptr;
    Entity::TeamRelations m_previousTeams;
};

TEST_F(CoControllerLocalPlayerTest, AttributesFollowTheParentsWithTheirDefaults) {
    EXPECT_EQ(CoControllerLocalPlayer::StaticType().Parent(), &CoControllerPlayer::StaticType());
    const AttributeList& list = CoControllerLocalPlayer::StaticType().GetAttributeList();
    const uint32_t parent = CoControllerPlayer::StaticType().GetAttributeList().Count();
    // The inherited attributes come first in the list, so this type's own six begin at index
    // parent.
    ASSERT_EQ(list.Count(), parent + 6);
    const char* names[] = {"ExplorationCamSettings", "MultiplayerDownedCamSettings", "StickyCamXPullScale",
                           "StickyCamYPullScale",    "StickyCamMaxPullAngle",        "StickyCamMaxDistance"};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(list[parent + i]->CStr(), names[i]);
    CoControllerLocalPlayer fresh;
    // Starts at parent + 2 to pass over the two camera settings attributes and check the four
    // sticky camera numbers.
    for (uint32_t i = parent + 2; i < list.Count(); ++i)
        EXPECT_TRUE(list[i]->IsDefault(&fresh)) << list[i]->CStr();
    EXPECT_EQ(fresh.stickyCamMaxPullAngle, 3.5f);
    EXPECT_EQ(fresh.chassisCamSlot, -1);
    EXPECT_EQ(fresh.aimDirection, vec3(0.0f, 0.0f, 1.0f));
}

// What reaches the chase camera for each pair of the two camera abilities;
// no ability notice comes from this controller.
TEST_F(CoControllerLocalPlayerTest, CameraInputIsFilteredByTheCameraAbilities) {
    RecordingChaseCamera* chase = AttachChase();
    struct Case {
        int32_t abilities;
        bool keepX, keepY;
    } cases[] = {
        {kPA_Camera, true, true},
        {kPA_CameraLeftRight, true, false},
        {kPA_CameraUpDown, false, true},
        {kPA_None, false, false},
    };
    class Notices : public AbilityListener {
    public:
        void OnAbilityUsed(int) override { ++count; }
        void OnPlayerEntityChanged(Entity*) override {}
        int count = 0;
    } notices;
    Slave().AddAbilityListener(&notices, "test");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abilities);
        Slave().abilities = c.abilities;
        ControllerState state;
        state.stick[0][0] = 0.5f;
        state.stick[0][1] = -0.5f;
        state.stick[1][0] = 0.75f;
        state.stick[1][1] = -0.25f;
        state.mouseDelta[0] = 4.0f;
        state.mouseDelta[1] = -3.0f;
        controller->HandleInput(state);
        // Input is forwarded even with no camera ability at all; it then arrives with its axes
        // zeroed rather than being held back.
        ASSERT_FALSE(chase->inputs.empty());
        const ControllerState& sent = chase->inputs.back();
        // The filter works by axis, not by device. With kPA_CameraLeftRight, for example, the X
        // values 0.5, 0.75 and 4 of both sticks and the mouse pass, and their Y values become 0.
        EXPECT_EQ(sent.stick[0][0], c.keepX ? 0.5f : 0.0f);
        EXPECT_EQ(sent.stick[1][0], c.keepX ? 0.75f : 0.0f);
        EXPECT_EQ(sent.mouseDelta[0], c.keepX ? 4.0f : 0.0f);
        EXPECT_EQ(sent.stick[0][1], c.keepY ? -0.5f : 0.0f);
        EXPECT_EQ(sent.stick[1][1], c.keepY ? -0.25f : 0.0f);
        EXPECT_EQ(sent.mouseDelta[1], c.keepY ? -3.0f : 0.0f);
    }
    EXPECT_EQ(notices.count, 0);
    // The listener is a local of this test while the mech outlives it, so it must be taken off
    // before the test returns.
    Slave().RemoveAbilityListener(&notices);
}

// Button 7 drives slots 8 to 10. Either side's weapon ability is enough for it, and the countdown
// entry of button 10 blocks it although button 10 itself is up.
TEST_F(CoControllerLocalPlayerTest, WeaponsFireOnlyWithTheAbilityTheStateAndNoIgnoreEntry) {
    struct Case {
        const char* name;
        int32_t abilities;
        const char* state;
        bool ignoreEntry;
        bool fires;
    } cases[] = {
        {"allowed", kPA_All, "Moving", false, true},
        {"left weapons only", kPA_WeaponsLeft, "Moving", false, true},
        {"no weapons ability", kPA_All & ~kPA_Weapons, "Moving", false, false},
        {"state cannot fire", kPA_All, "DoNothing", false, false},
        {"ignored button 10", kPA_All, "Moving", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Slave().abilities = c.abilities;
        Slave().SwitchToState((std::string("CoControllerSlavePlayer::") + c.state).c_str());
        // Clears what the case before may have left, so that the entry exists just where the case
        // asks for it.
        Slave().RemoveCountdown(10);
        if (c.ignoreEntry)
            Slave().SetCountdown(10, 3);
        TakeCalls();
        controller->HandleInput(Held({7}, true));
        const std::vector<std::string> calls = TakeCalls();
        const std::vector<std::string> firing = {"BeginFire T8 1", "BeginFire T9 1", "BeginFire T10 1"};
        const std::vector<std::string> ending = {"EndFire T8", "EndFire T9", "EndFire T10"};
        // A blocked trigger is not silent: with the button still held, the three twins are told to
        // end firing, so a burst cannot go on after the permission is lost.
        EXPECT_EQ(calls, c.fires ? firing : ending);
    }
}

// The ignore entry of button 10 blocks until it has run out with the
// button up; the simulated controller's table is left as it is.
TEST_F(CoControllerLocalPlayerTest, TheLeftArmIgnoreEntryIsForgottenOnceRunOutWithTheButtonUp) {
    // Zero means the entry has already run out, so from here on just the state of button 10
    // decides. The three inputs below trace it: held keeps the block, up drops it but still blocks
    // that tick, and the next one fires.
    Slave().SetCountdown(10, 0);
    controller->HandleInput(Held({7, 10}));
    EXPECT_EQ(TakeCalls().front().rfind("EndFire", 0), 0u);  // held 10: still blocked
    controller->HandleInput(Held({7}));
    EXPECT_EQ(TakeCalls().front().rfind("EndFire", 0), 0u);  // the tick it is dropped
    controller->HandleInput(Held({7}));
    EXPECT_EQ(TakeCalls().front(), "BeginFire T8 1");
    // The controller forgets the entry in its own bookkeeping only. The slave's table belongs to
    // the simulation, and the local side must not alter it.
    EXPECT_TRUE(Slave().HasCountdown(10));
    // A fresh ignore message blocks again.
    Slave().SetCountdown(10, 5);
    controller->HandleInput(Held({7}));
    EXPECT_EQ(TakeCalls().front().rfind("EndFire", 0), 0u);
}

// Each mount of the group takes its own path on the press: reloading and empty twins dry fire,
// while one that is merely not ready gets no call at all, neither a dry fire nor a begin.
TEST_F(CoControllerLocalPlayerTest, TwinsDryFireOnThePressOnlyAndEndFiringOnReleaseOrLostAbility) {
    seams.reloading.insert(twins[5]);  // the left-arm group: slots 5 to 7
    seams.empty.insert(twins[6]);
    seams.notReady.insert(twins[7]);
    controller->HandleInput(Held({10}, true));
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"DryFire T5", "DryFire T6"}));
    controller->HandleInput(Held({10}));
    EXPECT_TRUE(TakeCalls().empty());
    // Released: all three mounts of the group end firing in that tick.
    ControllerState released;
    // A release ends fire on the whole group without regard to which twins ever began, so none of
    // these three is skipped.
    released.released[10] = 1;
    controller->HandleInput(released);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"EndFire T5", "EndFire T6", "EndFire T7"}));
    // Held while the ability goes.
    controller->HandleInput(Held({11}));
    EXPECT_EQ(TakeCalls().size(), 3u);
    // Button 11 stays held across this change, so the end of fire must come from the ability check
    // and not from a release.
    Slave().abilities = kPA_All & ~kPA_Weapons;
    controller->HandleInput(Held({11}));
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"EndFire T11", "EndFire T12", "EndFire T13"}));
}

// A held button 4 is enough, no fresh press is needed, and the twins are called in slot order.
// Without kPA_Reload nothing is sent, not even an end call.
TEST_F(CoControllerLocalPlayerTest, ReloadGoesToAllTwelveTwinsWhenAllowed) {
    controller->HandleInput(Held({4}));
    std::vector<std::string> expected;
    for (int32_t slot = 2; slot <= 13; ++slot)
        expected.push_back("Reload T" + std::to_string(slot));
    EXPECT_EQ(TakeCalls(), expected);
    Slave().abilities = kPA_All & ~kPA_Reload;
    controller->HandleInput(Held({4}));
    EXPECT_TRUE(TakeCalls().empty());
}

// Without a chase camera the weapons, the chat and the voice still work.
TEST_F(CoControllerLocalPlayerTest, ChatOpensOnItsButtonAndNothingNeedsTheChaseCamera) {
    controller->HandleInput(Held({17}, true));  // no chat record: nothing to open
    TextChat* chat = TextChat::Create();
    // The entry opens on the press alone: a button held from before the record existed leaves it
    // closed.
    controller->HandleInput(Held({17}));
    EXPECT_FALSE(chat->IsEntryActive());
    // Three buttons in one input show that the parts do not shut each other out: 17 opens the
    // chat, 6 reaches its three twins and 16 talks.
    controller->HandleInput(Held({17, 6, 16}, true));
    EXPECT_TRUE(chat->IsEntryActive());
    EXPECT_EQ(TakeCalls().size(), 3u);
    EXPECT_TRUE(VoiceChat::IsTransmitting());
}

// In these rows speaking needs push to talk with a talk button, 16 or 9. Transmitting needs the
// voice option, and with push to talk on also a talk button; with push to talk off the line is
// open without one.
TEST_F(CoControllerLocalPlayerTest, PushToTalkFollowsTheOptionsTheButtonsAndTheDevice) {
    struct Case {
        bool voice, pushToTalk;
        std::vector<int> held;
        bool pressed;
        bool transmit, speaking;
    } cases[] = {
        {false, false, {16}, false, false, false},
        {false, true, {16}, false, false, true},  // speaking, but nothing transmitted
        {true, false, {}, false, true, false},
        {true, true, {}, false, false, false},
        {true, true, {16}, false, true, true},
        {true, true, {9}, false, true, true},
        {true, true, {9}, true, true, true},
    };
    for (const Case& c : cases) {
        g_localOptions.voiceEnabled = c.voice;
        g_localOptions.pushToTalkEnabled = c.pushToTalk;
        // A press of button 9 latches, so a latch left from an earlier row would make the next one
        // talk with no button held.
        controller->talkLatch = false;
        ControllerState state;
        for (int b : c.held) {
            state.held[b] = 1;
            state.pressed[b] = c.pressed ? 1 : 0;
        }
        controller->HandleInput(state);
        EXPECT_EQ(VoiceChat::IsTransmitting(), c.transmit) << c.voice << c.pushToTalk << c.held.size() << c.pressed;
        EXPECT_EQ(VoiceChat::IsSpeaking(), c.speaking) << c.voice << c.pushToTalk << c.held.size() << c.pressed;
    }
    // The latch of button 9 survives on a gamepad only.
    g_localOptions.voiceEnabled = g_localOptions.pushToTalkEnabled = true;
    // Both rounds set the latch with a press and then send an empty state. The second input
    // decides: on a gamepad the latch lasts and transmission goes on, otherwise both end with the
    // button.
    for (const bool gamepad : {true, false}) {
        g_gamepad = gamepad;
        controller->talkLatch = false;
        controller->HandleInput(Held({9}, true));
        EXPECT_TRUE(controller->talkLatch);
        controller->HandleInput(ControllerState());
        EXPECT_EQ(controller->talkLatch, gamepad);
        EXPECT_EQ(VoiceChat::IsTransmitting(), gamepad);
    }
}

// ---- The tick.

TEST_F(CoControllerLocalPlayerTest, ForcedLookSteersTowardTheDirection) {
    AttachChase();
    CoCamera* lens = chaseEntity->GetComponent<CoCamera>();
    ASSERT_NE(lens, nullptr);
    struct Case {
        vec3 direction;
        float yaw, pitch;
    } cases[] = {
        // The camera's +Z is (0, 0, 1); its +Y up; AimDeviation 0.
        {vec3(0, 0, 1), 0.0f, 0.0f},
        {vec3(1, 0, 0), 0.5f, 0.0f},
        {vec3(0, 0, -1), 0.5f, 0.0f},
        {vec3(0, 1, 1), 0.0f, -1.5f},
        {vec3(0, -2, 0), 0.5f, 0.75f},  // straight down: no heading, 90 degrees
    };
    // The directions need not be unit length: (0, 1, 1) and (0, -2, 0) go in as they are. Turns of
    // 90 and of 180 degrees both give a yaw of 0.5, so the yaw does not grow past that with the
    // angle.
    for (const Case& c : cases) {
        ChaseCameraAssist assist;
        controller->aimDeviation = 0.0f;
        controller->ForcedLook(assist, c.direction);
        EXPECT_EQ(assist.strength, 1.0f);
        EXPECT_NEAR(assist.yaw, c.yaw, 1e-4f);
        // The table keeps the raw upward value, and the floor is applied here: -1.5 for (0, 1, 1)
        // becomes an expected -0.75, the mirror of the 0.75 reached straight down.
        EXPECT_NEAR(assist.pitch, std::max(-0.75f, c.pitch), 1e-4f);
    }
}

// Puts the aim along -Z and one stick off centre, so that StickyAim can run on its own without a
// tick or an input before it.
class StickyAimTest : public CoControllerLocalPlayerTest {
protected:
    void SetUp() override {
        CoControllerLocalPlayerTest::SetUp();
        AttachChase();
        controller->aimDirection = vec3(0.0f, 0.0f, -1.0f);
        controller->input.stick[1][0] = 0.5f;  // the look stick deflected
    }
    // The entity owns the component; the returned pointer lets a test change the target's flags
    // between runs.
    CoDamageable* Target(const char* name, const vec3& at) {
        Entity* entity = Make(name);
        entity->GetCoTransform()->SetAbsPosition(at);
        auto* damageable = new CoDamageable();
        EXPECT_TRUE(entity->AddComponent(damageable));
        return damageable;
    }
    ChaseCameraAssist Run() {
        ChaseCameraAssist assist;
        // A marker value: if it is still 7 after the run, StickyAim left the yaw alone.
        assist.yaw = 7.0f;
        controller->StickyAim(assist);
        return assist;
    }
};

TEST_F(StickyAimTest, ATargetUnderTheReticlePullsOnlyWithAStickDeflected) {
    Target("Enemy", vec3(0.0f, 0.0f, -10.0f));
    // Dead ahead the angle is 0, so nothing is taken off the full pull of 0.65.
    EXPECT_NEAR(Run().strength, 0.65f, 1e-5f);
    controller->input.stick[1][0] = 0.0f;
    const ChaseCameraAssist still = Run();
    EXPECT_EQ(still.strength, 0.0f);
    EXPECT_EQ(still.yaw, 7.0f);  // kept
    // The movement stick counts as deflection as well as the look stick, and the next check but
    // one shows its value passed on in the assist's move.
    controller->input.stick[0][1] = 0.5f;
    EXPECT_GT(Run().strength, 0.0f);
    EXPECT_EQ(Run().move.y, 0.5f);
}

// Each condition is toggled alone on the one target, with the others left passing, so a change of
// strength can be laid to that flag or limit.
TEST_F(StickyAimTest, CandidatesAreHostileLiveValidAndStrictlyInsideTheLimits) {
    CoDamageable* target = Target("Enemy", vec3(1.0f, 0.0f, -10.0f));
    vec3 toTarget = target->GetHeartPosition();
    const float distance = toTarget.Length();
    toTarget.Normalize();
    // Measured from the heart position with the same math helpers, so that setting a limit to this
    // very number tests the boundary itself: a target at the limit is out.
    const float angle = AcosClamped(vec3::Dot(controller->aimDirection, toTarget));
    controller->stickyCamMaxPullAngle = angle;
    EXPECT_EQ(Run().strength, 0.0f);  // exactly at the angle
    controller->stickyCamMaxPullAngle = angle + 1.0f;
    EXPECT_GT(Run().strength, 0.0f);
    controller->stickyCamMaxDistance = distance;
    EXPECT_EQ(Run().strength, 0.0f);  // exactly at the distance
    controller->stickyCamMaxDistance = distance + 0.01f;
    EXPECT_GT(Run().strength, 0.0f);
    target->invalidPlayerTarget = true;
    EXPECT_EQ(Run().strength, 0.0f);
    // The always-valid flag beats the invalid one, but the next step shows that it does not bring
    // a dead target back.
    target->alwaysValidPlayerTarget = true;  // both flags: a candidate
    EXPECT_GT(Run().strength, 0.0f);
    target->dead = true;
    EXPECT_EQ(Run().strength, 0.0f);
    target->dead = false;
    Target("Friend", vec3(0.0f, 0.0f, -5.0f));  // nearer, not hostile
    const ChaseCameraAssist assist = Run();
    // The pull falls off linearly with the angle. With an angle of 4 and a limit of 5, say, it is
    // (1 - 0.8) * 0.65 = 0.13. Had the friend straight ahead been chosen, it would be 0.65.
    EXPECT_NEAR(assist.strength, (1.0f - angle / controller->stickyCamMaxPullAngle) * 0.65f, 1e-5f);
}

// Right and left mirror each other, so their scores tie and the one made first, on the right,
// should win. The sign check at the end covers this too: had the left one won, both yaws would
// have the same sign.
TEST_F(StickyAimTest, TheLowestScoreWinsAndTheEarlierOnATie) {
    Target("EnemyRight", vec3(0.5f, 0.0f, -10.0f));
    Target("EnemyLeft", vec3(-0.5f, 0.0f, -10.0f));
    const float first = Run().yaw;
    EXPECT_NE(first, 0.0f);
    // At 0.25 aside in 5 it lies at the same angle as the left one at 0.5 in 10, so distance alone
    // sets the two apart.
    Target("EnemyNear", vec3(-0.25f, 0.0f, -5.0f));
    const float nearer = Run().yaw;
    EXPECT_LT(nearer * first, 0.0f);  // the nearer one on the other side wins
}

// One input serves three ticks: the controller keeps the state from HandleInput, and between the
// ticks just the seam's and the slave's settings change.
TEST_F(CoControllerLocalPlayerTest, TheTickAimsTheTwinsSetsTheChassisAndTheDeviation) {
    AttachChase();
    seams.chassis.insert(mechEntity);
    seams.pitchOverride = true;
    Slave().aimEnabled = true;
    ControllerState state;
    // The movement stick (0.6, 0.8) has length 1, which is the first chassis value expected below.
    state.stick[0][0] = 0.6f;
    state.stick[0][1] = 0.8f;
    state.stick[1][0] = 0.25f;
    state.mouseDelta[0] = 6.0f;
    controller->HandleInput(state);
    // Drops whatever the input handling logged, so the counts below are the tick's alone.
    TakeCalls();
    controller->Tick(1.0f / 30.0f);
    EXPECT_TRUE(RTTICast<RecordingChaseCamera>(chaseEntity->GetComponent<CoCameraController>())->assist.driven);
    // The reticle at the centre aims along the camera's view.
    EXPECT_NEAR(controller->aimDeviation, 0.0f, 0.5f);
    const std::vector<std::string> calls = TakeCalls();
    // Twelve twins with an aim and a pitch call each make 24, and the one chassis call comes last.
    ASSERT_EQ(calls.size(), 25u);
    EXPECT_EQ(calls[0], "Aim T2");
    EXPECT_EQ(calls[1].rfind("Pitch T2", 0), 0u);
    EXPECT_EQ(calls[24], "Chassis Mech 1.00 0.35 0.00");
    seams.pitchOverride = false;
    // Without these abilities the movement and turn values of the chassis are zero, but the call
    // is still made. With the pitch override off as well, 12 aim calls and the chassis call leave
    // 13.
    Slave().abilities = kPA_All & ~kPA_Movement & ~kPA_CameraLeftRight;
    controller->Tick(1.0f / 30.0f);
    const std::vector<std::string> again = TakeCalls();
    ASSERT_EQ(again.size(), 13u);
    EXPECT_EQ(again[12], "Chassis Mech 0.00 0.00 0.00");
    // Stops the calls to the twins altogether, which leaves the chassis call.
    Slave().weaponsFollowAim = false;
    controller->Tick(1.0f / 30.0f);
    EXPECT_EQ(TakeCalls().size(), 1u);
}

// ---- The chase camera's slots.

TEST_F(CoControllerLocalPlayerTest, AttachingTheChaseCameraAppliesTheChassisSlotSnapsAndListens) {
    RecordingChaseCamera* chase = AttachChase();
    EXPECT_EQ(controller->GetGameCamera(), chase);
    EXPECT_EQ(chase->calls, (std::vector<std::string>{"Set 0 2", "Snap"}));
    EXPECT_EQ(chase->listeners, (std::vector<ICameraPreTickListener*>{controller}));
    // Zero is a held handle, not an empty one; the empty value is -1.
    EXPECT_EQ(controller->chassisCamSlot, 0);
    // The pre-tick brings this entity to the mech.
    mechEntity->GetCoTransform()->SetAbsPosition(vec3(3.0f, 0.0f, 4.0f));
    controller->OnCameraPreTick();
    EXPECT_EQ(local->GetCoTransform()->GetAbsPosition(), vec3(3.0f, 0.0f, 4.0f));
    chase->calls.clear();
    controller->UpdateChassisCamera();
    // Applying the slot again gives the old one back first, so repeated updates do not pile up
    // slots on the camera.
    EXPECT_EQ(chase->calls, (std::vector<std::string>{"Release 0 0", "Set 0 2"}));
}

TEST_F(CoControllerLocalPlayerTest, DownedSlotsReleaseTheZoomAndTheZoomTogglesBack) {
    RecordingChaseCamera* chase = AttachChase();
    chase->calls.clear();
    // The result tells whether the zoom was on before the call: false as it is switched on, true
    // as it is switched off.
    EXPECT_FALSE(controller->ToggleZoomCamera());
    EXPECT_TRUE(controller->ToggleZoomCamera());
    EXPECT_EQ(chase->calls, (std::vector<std::string>{"Set 11 1", "Blend 8.500000", "Release 11 1",
                                                      "Blend -8.500000"}));
    chase->calls.clear();
    controller->EndZoomCamera();  // nothing held
    controller->ToggleZoomCamera();
    // Entering a downed camera drops the zoom first, with release mode 2 instead of the toggle's 1
    // and without the blend back of -8.5.
    controller->ApplyChassisDownedCamera();
    controller->ToggleZoomCamera();
    controller->ApplyMultiplayerDownedCamera();
    EXPECT_EQ(chase->calls,
              (std::vector<std::string>{"Set 11 1", "Blend 8.500000", "Release 11 2", "Set 8 0", "Set 11 1",
                                        "Blend 8.500000", "Release 11 2", "Set 8 0"}));
    EXPECT_EQ(controller->zoomCamSlot, -1);
    // Both are held at once: the log has no release of 8, so the second downed camera does not
    // replace the first. The equal numbers come from the double, which returns the priority.
    EXPECT_EQ(controller->chassisDownedCamSlot, 8);
    EXPECT_EQ(controller->multiplayerDownedCamSlot, 8);
}

TEST_F(CoControllerLocalPlayerTest, DetachAndDestructionLeaveTheListeners) {
    RecordingChaseCamera* chase = AttachChase();
    controller->OnCameraRemoved(chaseEntity, 0);
    EXPECT_TRUE(chase->listeners.empty());
    EXPECT_EQ(controller->GetGameCamera(), nullptr);
    // The handle belongs to the camera that went away, so it must not be carried over to the next
    // one.
    EXPECT_EQ(controller->chassisCamSlot, -1);
    controller->OnCameraAdded(chaseEntity, 0);
    ASSERT_EQ(chase->listeners.size(), 1u);
    // Removal hands the component back to the test instead of destroying it, which is why it can
    // be attached again and then deleted below.
    ASSERT_TRUE(local->RemoveComponent(controller));
    EXPECT_TRUE(chase->listeners.empty());
    // Off its entity, destruction leaves them too.
    controller->OnCameraAdded(chaseEntity, 0);
    ASSERT_EQ(chase->listeners.size(), 1u);
    delete controller;
    // The fixture's pointer would otherwise dangle.
    controller = nullptr;
    EXPECT_TRUE(chase->listeners.empty());
}

// ---- The heartbeat and its pad supplement.

TEST_F(CoControllerLocalPlayerTest, TheSupplementCarriesThePadAndEachRequestOnce) {
    AttachChase();
    LocalGateway gateway;
    // With a delay change pending the first Update sends two messages; the second Update sends
    // one, which makes the total of three below.
    gateway.pendingDelayChange = 1;
    ControllerState state;
    // The supplement takes the pad's current data, set apart here from the held and pressed flags
    // that the controller's own logic goes by.
    state.current.stick[1][0] = 40;
    state.current.buttons[kButton_Extra16] = 0xFF;
    state.current.axis1 = 2.5f;
    state.held[16] = 1;
    // With the switch on, this press asks for random damage; with it off, the same input asks for
    // nothing.
    state.pressed[4] = 1;
    controller->HandleInput(state);
    EXPECT_FALSE(controller->randomDamageRequested);  // the switch is off
    application.on = true;
    controller->HandleInput(state);
    EXPECT_TRUE(controller->randomDamageRequested);
    controller->cameraLimitReached = true;
    SlaveInputStream stream;
    stream.Update();
    ASSERT_EQ(gateway.sent.size(), 2u);  // the heartbeat and its clone
    for (InputMessage* sent : gateway.sent) {
        const auto* supplement = static_cast<const InputMessage_PadSupplement*>(sent->Supplement());
        ASSERT_NE(supplement, nullptr);
        // The packed byte is read as signed, since a stick value can be negative.
        EXPECT_EQ(int8_t(supplement->Packed()[0]), 40);
        EXPECT_EQ(supplement->Flags(), InputMessage_PadSupplement::kFlag_Button16 |
                                           InputMessage_PadSupplement::kFlag_CameraLimit |
                                           InputMessage_PadSupplement::kFlag_RandomDamage);
    }
    // Sending uses up the request, yet both messages of that Update carry it: the flags are
    // cleared once for the pair, not between them.
    EXPECT_FALSE(controller->cameraLimitReached);
    stream.Update();
    ASSERT_EQ(gateway.sent.size(), 3u);
    // Button 16 is a state and is reported again from the kept input, while the two requests went
    // out once and are gone.
    EXPECT_EQ(static_cast<const InputMessage_PadSupplement*>(gateway.sent[2]->Supplement())->Flags(),
              InputMessage_PadSupplement::kFlag_Button16);
}

}  // namespace Yx
