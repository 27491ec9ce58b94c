// The simulated player controller on its own: reflection, attach and
// restore, listeners, the shared input handling over the states, weapon
// operations, the damage reaction, the aim, the tick's steps and the move
// to another entity. The mech's parts are the recording seam.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/math_util.h"
#include "core/matrix44.h"
#include "game/player/camera_view.h"
#include "dialogue/chatter_manager.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_messages.h"
#include "game/combat/combat_physics.h"
#include "game/player/co_controller_slave_player.h"
#include "game/player/test_camera_registry.h"
#include "game/player/test_mech_seams.h"
#include "game/rules/player_listeners.h"
#include "game/rules/rules_combat_seams.h"
#include "input/input_state.h"
#include "navigation/co_locomotion.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/entity/debug_entity_registry.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/attribute.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "physics/character/co_physics_character.h"
#include "support/test_support.h"
#include "physics/world/kit_physics_world.h"
#include "profile/game_profile.h"
#include "sim/game_enums.h"
#include "sim/lockstep/input_message.h"

namespace Yx {
namespace test {

// The team component of the gameplay library above, as far as the move to
// another entity looks at it.
class CoTeam : public Component {
    YX_RTTI_DECLARE(CoTeam)
};
YX_RTTI_DEFINE(CoTeam, Component)

}  // namespace test

namespace {

// The controller reads the mech's locomotion; its speed plays no part here.
class StandingLocomotion : public CoLocomotion {
public:
    float GetMaxSpeed(float) const override { return 0.0f; }
};

// Logs each notice and can take itself off the controller's list in the middle of a notification,
// to test a list that changes while it is walked.
class AbilityLog : public AbilityListener {
public:
    void OnAbilityUsed(int abilities) override {
        // Logged before the removal, so the call that removes the listener is still counted.
        used.push_back(abilities);
        if (removeSelfFrom != nullptr)
            removeSelfFrom->RemoveAbilityListener(this);
    }
    void OnPlayerEntityChanged(Entity*) override {}
    std::vector<int> used;
    // Null keeps the listener registered; a controller set here makes the next notice the last
    // one.
    CoControllerSlavePlayer* removeSelfFrom = nullptr;
};

// The counterpart of AbilityLog for input: counts calls and can remove itself from within one.
class InputLog : public PlayerInputListener {
public:
    void OnPlayerInput(const ControllerState&) override {
        ++calls;
        if (removeSelfFrom != nullptr)
            removeSelfFrom->RemoveListener(this);
    }
    void OnPlayerEntityChanged(Entity*) override {}
    int calls = 0;
    CoControllerSlavePlayer* removeSelfFrom = nullptr;
};

// Every queued event is taken and logged.
class ChatterLog : public ChatterManager {
public:
    bool QueuePairEvent(int32_t type, Entity*, Entity*, int32_t) override {
        events.push_back(type);
        return true;
    }
    std::vector<int32_t> events;
};

// Lends out its own chatter log, so the events a controller queues can be read back from the
// fixture.
class ChatterServices : public MissionRulesServices {
public:
    ChatterManager* Chatter() override { return &chatter; }
    ChatterLog chatter;
};

// Keeps the written values in order instead of applying them, so a test sees both whether the
// profile was written and with what.
class InvertProfile : public GameProfile {
public:
    void SetInvertVerticalLook(bool invert) override { writes.push_back(invert); }
    std::vector<bool> writes;
};

// A wall 10 units ahead (+Z) of every ray.
class WallAhead : public CombatPhysics {
public:
    int32_t CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t query,
                    const Entity*) const override {
        queries.push_back(query);
        // A ray has to reach more than 10 units further along +Z than its start. Shorter rays, and
        // rays that go sideways or backwards, miss, and the test also keeps the divisor below
        // above 10.
        if (!wall || to.z <= from.z + 10.0f)
            return 0;
        // The wall is measured from the start of the ray and is not a fixed place. A ray from z 0
        // to z 1000 gives t = 0.01 and a hit at z 10.
        const float t = 10.0f / (to.z - from.z);
        hits[0].fraction = t;
        hits[0].position = from + (to - from) * t;
        return 1;
    }
    bool wall = true;
    mutable std::vector<uint32_t> queries;
};

class TeamLog : public CombatGameplay {
public:
    void SetTeam(Entity& entity, int32_t team, bool) override { teams.push_back(team); }
    std::vector<int32_t> teams;
};

class AimTraceLines : public SyncTraceSink {
public:
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    std::vector<std::string> lines;
};

// Value initialisation zeroes the whole state: no button pressed or held, sticks centred, no mouse
// movement. Tests then set just the inputs they are about.
ControllerState Pad() {
    ControllerState input{};
    return input;
}

class CoControllerSlavePlayerTest : public test::CameraRegistryFixture {
protected:
    // The global services are replaced after the base fixture is up, and the former ones are kept
    // for TearDown.
    void SetUp() override {
        test::CameraRegistryFixture::SetUp();
        m_previousServices = SetMissionRulesServices(&services);
        m_previousPhysics = SetCombatPhysics(&physics);
        m_previousGameplay = SetCombatGameplay(&gameplay);
        // The controller alone: the installed state behaviour stays out.
        m_previousHooks = SetSlavePlayerHooks(SlavePlayerHooks{});
    }
    // Restores in reverse order. The doubles are members, so no global may still point at them
    // once the fixture is gone.
    void TearDown() override {
        SetSlavePlayerHooks(m_previousHooks);
        SetCombatGameplay(m_previousGameplay);
        SetCombatPhysics(m_previousPhysics);
        SetMissionRulesServices(m_previousServices);
        test::CameraRegistryFixture::TearDown();
    }

    // A mech with its controller and a locomotion, inventory and pilot.
    Entity* MakeMech(const char* name, const vec3& position = vec3(0, 0, 0)) {
        Entity* entity = Make(name);
        entity->GetCoTransform()->SetAbsPosition(position);
        EXPECT_TRUE(entity->AddComponent(new CoControllerSlavePlayer()));
        EXPECT_TRUE(entity->AddComponent(new StandingLocomotion()));
        // Being in this set is what gives the entity a pilot in the recording seam; the damage
        // test clears it to take the pilot away.
        mech.mechs.insert(entity);
        return entity;
    }
    // Dereferences the lookup without a check, so the entity must already carry the controller.
    static CoControllerSlavePlayer& C(Entity* entity) { return *CoControllerSlavePlayer::Of(entity); }
    // Cuts the class prefix off the type name by its length, so CoControllerSlavePlayer::Moving
    // reads as Moving. The state's type name has to start with that prefix.
    static std::string StateOf(Entity* entity) {
        return C(entity).CurrentState()->GetType().GetName().CStr() + std::strlen("CoControllerSlavePlayer::");
    }
    // Hands the input straight to the current state, past the tick and the messages, so countdowns
    // and other tick steps do not move on between two inputs.
    static void Input(Entity* entity, const ControllerState& input) {
        C(entity).GetStateMachine()->GetCurrentState()->ProcessInput(input);
    }
    // Takes the short name that StateOf returns and puts the prefix back. The tests rely on the
    // switch having taken effect when the next call is made.
    static void To(Entity* entity, const char* state) {
        C(entity).SwitchToState((std::string("CoControllerSlavePlayer::") + state).c_str());
    }

    test::RecordingMechSeams mech;
    ChatterServices services;
    WallAhead physics;
    TeamLog gameplay;

private:
    MissionRulesServices* m_previousServices = nullptr;
    CombatPhysics* m_previousPhysics = nullptr;
    CombatGameplay* m_previousGameplay = nullptr;
    SlavePlayerHooks m_previousHooks{};
};

TEST_F(CoControllerSlavePlayerTest, AttributesFollowTheParentsWithTheirDefaultsAndRoundTrip) {
    EXPECT_EQ(CoControllerSlavePlayer::StaticType().GetName(), Name::Intern("CoControllerSlavePlayer"));
    EXPECT_EQ(CoControllerSlavePlayer::StaticType().Parent(), &CoControllerPlayer::StaticType());
    const AttributeList& list = CoControllerSlavePlayer::StaticType().GetAttributeList();
    const uint32_t parent = CoControllerPlayer::StaticType().GetAttributeList().Count();
    // The parent's attributes come first in the list, then the 50 of this class. The indices below
    // count from the parent's number, so an attribute added to the parent does not shift them.
    ASSERT_EQ(list.Count(), parent + 50);
    EXPECT_STREQ(list[parent]->CStr(), "EmplacementAnimFireTime");
    EXPECT_STREQ(list[parent + 21]->CStr(), "Scrap");
    EXPECT_STREQ(list[parent + 49]->CStr(), "ReticleLocation");
    EXPECT_STREQ(list[parent + 17]->Description().CStr(), "Distance [or closer] required to assist a teammate.");

    CoControllerSlavePlayer fresh;
    // A declared default that is not empty must equal what the constructor leaves in the field. If
    // the two drift apart, an attribute could be taken for a default and come back with another
    // value.
    for (uint32_t i = parent; i < list.Count(); ++i)
        EXPECT_TRUE(list[i]->Default().IsEmpty() || list[i]->IsDefault(&fresh)) << list[i]->CStr();
    TextOutputDataStream defaults;
    ASSERT_TRUE(WriteAttributes(defaults, &fresh, list));

    CoControllerSlavePlayer changed;
    // The four changed fields have different kinds of value, a float, an unsigned count, a vector
    // and a name, so each takes its own way through the text.
    changed.assistTeammateViewAngle = 45.0f;
    changed.healthNotificationDuration = 90;
    changed.reticleLocation = vec2(0.6f, 0.4f);
    changed.dashSoundKeyOffName = Name::Intern("KeyOff");
    TextOutputDataStream out;
    ASSERT_TRUE(WriteAttributes(out, &changed, list));
    // The writer puts out the bare attributes while the reader wants them as a block, hence the
    // braces added here.
    const std::string text = std::string("{ ") + out.Text().CStr() + " }";
    CoControllerSlavePlayer back;
    TextInputDataStream in(text.c_str(), text.size());
    ASSERT_TRUE(ReadAttributes(in, &back, list)) << text;
    EXPECT_EQ(back.assistTeammateViewAngle, 45.0f);
    EXPECT_EQ(back.healthNotificationDuration, 90u);
    EXPECT_EQ(back.reticleLocation.x, 0.6f);
    EXPECT_EQ(back.dashSoundKeyOffName, Name::Intern("KeyOff"));
    // This field was not changed and must still hold its default of 3 after the reading.
    EXPECT_EQ(back.minSuckRadius, 3.0f);
    // And the defaults come back as defaults.
    const std::string defaultText = std::string("{ ") + defaults.Text().CStr() + " }";
    CoControllerSlavePlayer reread;
    TextInputDataStream defaultIn(defaultText.c_str(), defaultText.size());
    ASSERT_TRUE(ReadAttributes(defaultIn, &reread, list)) << defaultText;
    for (uint32_t i = parent; i < list.Count(); ++i)
        EXPECT_TRUE(list[i]->Default().IsEmpty() || list[i]->IsDefault(&reread)) << list[i]->CStr();
    // Looks at the references directly, since the loop passes over attributes whose default is
    // empty: three of them stay empty while the stomp explosion is set.
    EXPECT_TRUE(reread.upgradeLightProto.Get() == nullptr && reread.dashSound.IsEmpty() &&
                reread.victoryCutscenes.IsEmpty() && reread.buttStompExplosion != nullptr);
}

TEST_F(CoControllerSlavePlayerTest, AttachAddsTheStatesOnceInTableOrderAndStartsDoingNothing) {
    for (const char* name : CoControllerSlavePlayer::kStateNames) {
        State* state = State::CreateByTypeName(Name::Intern(name));
        EXPECT_NE(state, nullptr) << name;
        // A state made by name and not given to a machine belongs to the caller.
        delete state;
    }
    // The base of the states is abstract: nothing makes it by name.
    test::TraceCapture quiet;
    EXPECT_EQ(State::CreateByTypeName(Name::Intern("CoControllerSlavePlayer::BaseState")), nullptr);

    Entity* entity = MakeMech("Mech");
    StateMachine* machine = C(entity).GetStateMachine();
    ASSERT_EQ(machine->StateCount(), CoControllerSlavePlayer::kStateCount);
    // The machine's order has to match the name table, so that one index means the same state in
    // both.
    for (uint32_t i = 0; i < CoControllerSlavePlayer::kStateCount; ++i)
        EXPECT_EQ(machine->StateAt(i)->GetType().GetName(), Name::Intern(CoControllerSlavePlayer::kStateNames[i]));
    EXPECT_EQ(StateOf(entity), "DoNothing");
    EXPECT_EQ(entity->GetInputController(), &C(entity));
    // A second attach finds the states already there and adds none.
    C(entity).OnAttached();
    EXPECT_EQ(machine->StateCount(), CoControllerSlavePlayer::kStateCount);
}

TEST_F(CoControllerSlavePlayerTest, StartingScrapByOccupiedSlotsIsSetOnce) {
    // Indexed by the number of players less one: a lone player starts with 100, two to four with
    // 50, and five are back at 100.
    const float expected[] = {100, 50, 50, 50, 100};
    for (int32_t players = 1; players <= 5; ++players) {
        test::SessionDouble session(players);
        for (int32_t i = 0; i < players; ++i) {
            PlayerSetupData player;
            player.kind = kST_Human;
            session.Setup().AppendPlayer(player);
        }
        // The session must be current before the mech is made, because the attach inside MakeMech
        // is what reads the occupied slots.
        GameSession* previous = SetCurrentGameSession(&session);
        Entity* entity = MakeMech(("Mech" + std::to_string(players)).c_str());
        EXPECT_EQ(C(entity).scrap, expected[players - 1]) << players << " players";
        // An odd value that no player count gives: if the second attach set the starting scrap
        // again, it would be lost.
        C(entity).scrap = 7.0f;
        C(entity).OnAttached();
        EXPECT_EQ(C(entity).scrap, 7.0f);
        // The session double ends with this round, so the former session goes back first.
        SetCurrentGameSession(previous);
    }
}

TEST_F(CoControllerSlavePlayerTest, RestoreGivesScrapAFullHealAndMoving) {
    Entity* entity = MakeMech("Mech");
    auto* damageable = new CoDamageable();
    ASSERT_TRUE(entity->AddComponent(damageable));
    damageable->currentHealth = 10.0f;
    C(entity).scrap = 3.0f;
    C(entity).Restore();
    // Scrap is set and not added, so the 3 becomes 100 and not 103.
    EXPECT_EQ(C(entity).scrap, 100.0f);
    EXPECT_EQ(damageable->currentHealth, damageable->GetMaxHealth());
    EXPECT_EQ(StateOf(entity), "Moving");
}

TEST_F(CoControllerSlavePlayerTest, ListenersAreKeptOnceAndRemovedBySwap) {
    Entity* entity = MakeMech("Mech");
    CoControllerSlavePlayer& c = C(entity);
    AbilityLog a, b, d;
    // Five calls leave three listeners: the second entry of the same listener is ignored and null
    // is refused.
    c.AddAbilityListener(&a, "a");
    c.AddAbilityListener(&a, "again");
    c.AddAbilityListener(nullptr, "null");
    c.AddAbilityListener(&b, "b");
    c.AddAbilityListener(&d, "d");
    ASSERT_EQ(c.AbilityListenerCount(), 3u);
    // The last entry moves into the freed place, so a, b, d becomes d, b. The order of the
    // listeners is therefore not kept after a removal.
    c.RemoveAbilityListener(&a);
    ASSERT_EQ(c.AbilityListenerCount(), 2u);
    EXPECT_STREQ(c.AbilityListenerName(0), "d");
    EXPECT_STREQ(c.AbilityListenerName(1), "b");
    // A listener that removes itself during the call: the others still hear.
    d.removeSelfFrom = &c;
    // In the first call d, at index 0, removes itself and b moves into its place. A walk that
    // simply went on to index 1 would skip b, which must hear both calls.
    c.NotifyCameraUpDown();
    c.NotifyCameraUpDown();
    EXPECT_EQ(d.used, std::vector<int>{kPA_CameraUpDown});
    EXPECT_EQ(b.used, (std::vector<int>{kPA_CameraUpDown, kPA_CameraUpDown}));

    InputLog first, second;
    c.AddListener(&first);
    c.AddListener(&first);
    c.AddListener(&second);
    EXPECT_EQ(c.InputListenerCount(), 2u);
    first.removeSelfFrom = &c;
    // DoNothing, the state after the attach, does not run the shared handling, so the input would
    // reach no listener there.
    To(entity, "Moving");
    Input(entity, Pad());
    Input(entity, Pad());
    // The first listener leaves during its own call, and the second still hears that input as well
    // as the next.
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 2);
}

TEST_F(CoControllerSlavePlayerTest, InputListenersHearOnlyStatesThatRunTheSharedHandling) {
    Entity* entity = MakeMech("Mech");
    InputLog log;
    C(entity).AddListener(&log);
    C(entity).abilities = kPA_None;  // no state switches away
    for (const char* name : CoControllerSlavePlayer::kStateNames) {
        const std::string state = name + std::strlen("CoControllerSlavePlayer::");
        // Silent are DoNothing and the states whose name starts with DownedMiniGame; the rest must
        // notify exactly once for each input.
        const bool silent = state == "DoNothing" || state.rfind("DownedMiniGame", 0) == 0;
        To(entity, state.c_str());
        // Cleared after the switch, so that only the one input below is counted.
        log.calls = 0;
        Input(entity, Pad());
        EXPECT_EQ(log.calls, silent ? 0 : 1) << state;
    }
}

TEST_F(CoControllerSlavePlayerTest, SpecialAbilityButtonAgainstTheIgnoredTableAndLockdownToggle) {
    Entity* entity = MakeMech("Mech");
    CoControllerSlavePlayer& c = C(entity);
    c.legsSpecialAbility = 3;  // lockdown
    To(entity, "Moving");
    ControllerState press = Pad();
    press.pressed[kButton_A] = press.held[kButton_A] = 1;
    // Ignored: nothing, and the entry stays while the button is down or
    // its count runs.
    c.SetCountdown(kButton_A, 2);
    Input(entity, press);
    EXPECT_EQ(StateOf(entity), "Moving");
    Input(entity, Pad());
    EXPECT_TRUE(c.HasCountdown(kButton_A));
    // Two ticks bring the count to 0, but the entry is still there. The next press is ignored
    // because the entry goes only when the button is up and the count is 0 together.
    c.Tick(0.0f);
    c.Tick(0.0f);
    Input(entity, press);
    EXPECT_EQ(StateOf(entity), "Moving");
    // Released with the count at 0, the entry is erased. HasCountdown thus tells whether an entry
    // exists, not whether its count is above zero.
    Input(entity, Pad());
    EXPECT_FALSE(c.HasCountdown(kButton_A));
    // The same button enters and leaves the lockdown.
    Input(entity, press);
    EXPECT_EQ(StateOf(entity), "LockdownEntry");
    // Goes directly to the running lockdown, so the test does not have to play through the entry
    // state.
    To(entity, "Lockdown");
    Input(entity, press);
    EXPECT_EQ(StateOf(entity), "LockdownExit");
    // A cooldown or no legs' ability: nothing.
    To(entity, "Moving");
    // One remaining tick of cooldown is enough to block the button. The next step clears it again,
    // so that the missing ability alone is what blocks there.
    c.specialCooldownTicks = 1;
    Input(entity, press);
    EXPECT_EQ(StateOf(entity), "Moving");
    c.specialCooldownTicks = 0;
    c.legsSpecialAbility = 0;
    Input(entity, press);
    EXPECT_EQ(StateOf(entity), "Moving");
}

TEST_F(CoControllerSlavePlayerTest, ZoomNeedsAnIdleOrCancelledThrowAndNoSwitch) {
    Entity* entity = MakeMech("Mech");
    CoControllerSlavePlayer& c = C(entity);
    AbilityLog log;
    c.AddAbilityListener(&log, "log");
    ControllerState zoom = Pad();
    zoom.pressed[kButton_RightStick] = 1;
    // Of the four throw states, 0 and 2 let the zoom through while 1 and 3 hold it back.
    for (int32_t throwState : {0, 1, 2, 3}) {
        To(entity, "Moving");
        c.throwState = throwState;
        log.used.clear();
        Input(entity, zoom);
        EXPECT_EQ(log.used == std::vector<int>{kPA_Zoom}, throwState == 0 || throwState == 2) << throwState;
    }
    // A stomp switched this tick: no zoom.
    c.throwState = 0;
    c.legsSpecialAbility = 1;
    // Both buttons come in the same input. The special ability is handled first and switches the
    // state, and the zoom then sees the switch and sends no notice.
    zoom.pressed[kButton_A] = 1;
    To(entity, "Moving");
    log.used.clear();
    Input(entity, zoom);
    EXPECT_EQ(StateOf(entity), "ButtStomp");
    EXPECT_TRUE(log.used.empty());
}

TEST_F(CoControllerSlavePlayerTest, AttractionAndTheFirstHeldDPadButton) {
    Entity* entity = MakeMech("Mech");
    CoControllerSlavePlayer& c = C(entity);
    AbilityLog log;
    c.AddAbilityListener(&log, "log");
    ControllerState attract = Pad();
    // Held without pressed is enough: the attraction depends on the button being down, not on the
    // tick in which it goes down.
    attract.held[kButton_RightShoulder] = 1;
    To(entity, "Moving");
    Input(entity, attract);
    EXPECT_EQ(StateOf(entity), "AttractingResources");
    EXPECT_EQ(log.used, std::vector<int>{kPA_ResourceAttraction});

    // Fills slots 3 and 1 and leaves 0 and 2 empty, so the cases can aim at filled and at empty
    // slots.
    mech.emplacements = {{entity, 3}, {entity, 1}};
    struct Case {
        std::vector<int32_t> held;
        int32_t allowed;
        int32_t selected;
    } const cases[] = {
        {{kButton_DPadRight, kButton_DPadDown}, -1, 3},  // right before down
        {{kButton_DPadUp, kButton_DPadDown}, -1, 1},     // up (slot 0) is empty: nothing
        {{kButton_DPadDown}, -1, 1},
        {{kButton_DPadLeft}, -1, 1},  // slot 2 empty
        {{kButton_DPadRight}, 1, 1},  // only slot 1 allowed
    };
    for (const Case& t : cases) {
        To(entity, "Moving");
        // Each case starts from slot 1, so a result of 1 means the selection was left alone or
        // chosen again, and 3 that it moved. An allowed slot of -1 sets no limit.
        c.selectedEmplacementSlot = 1;
        c.allowedEmplacementSlot = t.allowed;
        ControllerState input = Pad();
        for (int32_t button : t.held)
            input.held[button] = 1;
        Input(entity, input);
        EXPECT_EQ(c.selectedEmplacementSlot, t.selected) << t.held[0] << " allowed " << t.allowed;
    }
    // The same button as in the last case, now without the limit. That it selects slot 3 shows the
    // limit was what held it back before.
    c.selectedEmplacementSlot = 1;
    c.allowedEmplacementSlot = -1;
    ControllerState right = Pad();
    right.held[kButton_DPadRight] = 1;
    To(entity, "Moving");
    Input(entity, right);
    EXPECT_EQ(c.selectedEmplacementSlot, 3);
}

TEST_F(CoControllerSlavePlayerTest, CameraNoticesFollowTheCameraAbilities) {
    Entity* entity = MakeMech("Mech");
    CoControllerSlavePlayer& c = C(entity);
    AbilityLog log;
    c.AddAbilityListener(&log, "log");
    // Moves the view on both stick axes and vertically with the mouse as well, so the allowed
    // abilities alone decide which notices go out.
    ControllerState look = Pad();
    look.stick[kStick_Right][0] = 0.5f;
    look.stick[kStick_Right][1] = -0.25f;
    look.mouseDelta[1] = 3.0f;
    // With the full camera ability one notice covers the whole look. With only the vertical part
    // allowed two are sent, as the input has two vertical sources, the stick and the mouse.
    struct Case {
        int32_t abilities;
        std::vector<int> notices;
    } const cases[] = {
        {kPA_Camera, {kPA_Camera}},
        {kPA_CameraLeftRight, {kPA_CameraLeftRight}},
        {kPA_CameraUpDown, {kPA_CameraUpDown, kPA_CameraUpDown}},
        {kPA_None, {}},
    };
    To(entity, "Moving");
    for (const Case& t : cases) {
        c.abilities = t.abilities;
        log.used.clear();
        Input(entity, look);
        EXPECT_EQ(log.used, t.notices) << t.abilities;
    }
    // The vertical look decides the inversion once: the flag clears on
    // every peer, the profile is written only where the local controller
    // resolves.
    InvertProfile profile;
    GameProfile* previous = GameProfile::SetLocal(&profile);
    c.abilities = kPA_CameraUpDown;
    c.awaitYAxisPreference = true;
    // No local player is linked yet, so the flag clears but the profile stays untouched.
    c.NotifyAbilityUsed(-1.0f, kPA_CameraUpDown);
    EXPECT_FALSE(c.awaitYAxisPreference);
    EXPECT_TRUE(profile.writes.empty());
    Entity* local = AddLocalPlayer("Local");
    c.localPlayerEntity.Set(local);
    c.awaitYAxisPreference = true;
    // A notice for the whole camera does not settle the preference; it takes the vertical one
    // below.
    c.NotifyAbilityUsed(0.5f, kPA_Camera);
    EXPECT_TRUE(c.awaitYAxisPreference);
    // The sign of the value makes the choice: -1 writes true, that is, inverted look.
    c.NotifyAbilityUsed(-1.0f, kPA_CameraUpDown);
    EXPECT_FALSE(c.awaitYAxisPreference);
    EXPECT_EQ(profile.writes, std::vector<bool>{true});
    GameProfile::SetLocal(previous);
}

TEST_F(CoControllerSlavePlayerTest, AbilityNoticesRefreshTheActiveTickExceptPassiveOnes) {
    Entity* entity = MakeMech("Mech");
    CoControllerSlavePlayer& c = C(entity);
    const int32_t passive[] = {kPA_Movement, kPA_CameraUpDown, kPA_CameraLeftRight, kPA_Reload,
                               kPA_UpgradeEmplacementHover};
    const int32_t active[] = {kPA_WeaponsLeft, kPA_WeaponsRight, kPA_EmplacementSelection, kPA_EmplacementThrowing,
                              kPA_ResourceAttraction, kPA_SpecialAbility, kPA_UpgradeEmplacement,
                              kPA_AssistTeammate, kPA_Zoom};
    // The mark of -7 is no tick the world can report, so an unchanged value proves that the notice
    // did not refresh it.
    for (int32_t bit : passive) {
        c.lastActiveTick = -7;
        c.NotifyAbilityUsed(0.0f, bit);
        EXPECT_EQ(c.lastActiveTick, -7) << bit;
    }
    for (int32_t bit : active) {
        // Set back for each bit, as otherwise the refresh by the bit before would hide one that is
        // missing.
        c.lastActiveTick = -7;
        c.NotifyAbilityUsed(0.0f, bit);
        EXPECT_EQ(c.lastActiveTick, int32_t(entity->GetWorld()->ElapsedTicks())) << bit;
    }
}

TEST_F(CoControllerSlavePlayerTest, WeaponOperationsBySlotAndOperation) {
    Entity* entity = MakeMech("Mech");
    AbilityLog log;
    C(entity).AddAbilityListener(&log, "log");
    Entity* left = Make("Left");
    Entity* right = Make("Right");
    // The recording seam looks weapons up by entity and slot together. A pair that is not entered
    // counts as an empty slot.
    mech.weapons[{entity, kSLOT_LeftArm3}] = left;
    mech.weapons[{entity, kSLOT_RightShoulder1}] = right;
    // Beginning to fire notifies the side of the slot, left or right, while ending it notifies the
    // common weapons ability whichever side it was. Reload and dry fire send no notice. An unknown
    // operation or an empty slot does nothing at all.
    struct Case {
        int32_t slot;
        int32_t operation;
        std::vector<std::string> calls;
        std::vector<int> notices;
    } const cases[] = {
        {kSLOT_LeftArm3, kWO_BeginFire, {"BeginFire Left 1", "Anim Mech 9 1 1"}, {kPA_WeaponsLeft}},
        {kSLOT_RightShoulder1, kWO_BeginFire, {"BeginFire Right 1", "Anim Mech 9 1 1"}, {kPA_WeaponsRight}},
        {kSLOT_RightShoulder1, kWO_EndFire, {"EndFire Right", "Idle Mech 0"}, {kPA_Weapons}},
        {kSLOT_LeftArm3, kWO_Reload, {"Reload Left", "Anim Mech 12 1 0"}, {}},
        {kSLOT_LeftArm3, kWO_DryFire, {"DryFire Left"}, {}},
        {kSLOT_LeftArm3, 7, {}, {}},
        {kSLOT_LeftArm1, kWO_BeginFire, {}, {}},  // empty slot
        {kSLOT_Ranged, kWO_BeginFire, {}, {}},
    };
    for (const Case& t : cases) {
        mech.calls.clear();
        log.used.clear();
        C(entity).ExecuteWeaponOperation(t.slot, t.operation);
        EXPECT_EQ(mech.calls, t.calls) << t.slot << " " << t.operation;
        EXPECT_EQ(log.used, t.notices) << t.slot << " " << t.operation;
    }
    // From the lock-step message: slots outside 2-13 and operations past
    // dry fire are refused before the controller.
    mech.weapons[{entity, 14}] = left;
    const InputMessageHooks& hooks = GetInputMessageHooks();
    ASSERT_NE(hooks.runWeaponOperation, nullptr);
    mech.calls.clear();
    hooks.runWeaponOperation(*entity, 14, kWO_BeginFire);
    hooks.runWeaponOperation(*entity, 15, kWO_BeginFire);
    hooks.runWeaponOperation(*entity, kSLOT_LeftArm3, 4);
    EXPECT_TRUE(mech.calls.empty());
    // A valid pair through the same hook, so the silence above is not simply a hook that passes
    // nothing on.
    hooks.runWeaponOperation(*entity, kSLOT_LeftArm3, kWO_DryFire);
    EXPECT_EQ(mech.calls, std::vector<std::string>{"DryFire Left"});
}

TEST_F(CoControllerSlavePlayerTest, ExplosionsStaggerByTheirAngleToTheAim) {
    Entity* entity = MakeMech("Mech");
    // The aim is the axis the angles are measured from; at() turns away from it towards +X.
    C(entity).aimDirection = vec3(0, 0, 1);
    const auto at = [](float degrees) {
        return vec3(std::sin(DegToRad(degrees)), 0.0f, std::cos(DegToRad(degrees)));
    };
    // Up to and including 90 degrees from the aim animation 16 plays, beyond it 15. Exactly 90 is
    // written as (1, 0, 0), because the float cosine of 90 degrees is not exactly 0 and could fall
    // on the wrong side. Damage of another type plays nothing, whatever its angle.
    struct Case {
        vec3 direction;
        DamageTypes type;
        std::vector<std::string> calls;
    } const cases[] = {
        {at(89.0f), kDAMAGE_Explosion, {"Anim Mech 16 1 0"}},
        {vec3(1, 0, 0), kDAMAGE_Explosion, {"Anim Mech 16 1 0"}},
        {at(91.0f), kDAMAGE_Explosion, {"Anim Mech 15 1 0"}},
        {at(180.0f), kDAMAGE_None, {}},
    };
    for (const Case& t : cases) {
        mech.calls.clear();
        DamageMessage damage;
        damage.damageType = t.type;
        damage.direction = t.direction;
        C(entity).HandleMessage(damage);
        EXPECT_EQ(mech.calls, t.calls) << t.direction.x << " " << t.direction.z;
    }
    // Without a pilot nothing plays.
    mech.mechs.clear();
    mech.calls.clear();
    DamageMessage damage;
    damage.damageType = kDAMAGE_Explosion;
    C(entity).HandleMessage(damage);
    EXPECT_TRUE(mech.calls.empty());
}

TEST_F(CoControllerSlavePlayerTest, AimThroughTheReferenceMatricesOrAlongTheMech) {
    Entity* entity = MakeMech("Mech", vec3(1, 2, 3));
    vec3 point, direction;
    EntityRef hit;
    float pitch = 0.0f;
    // Without a camera: +Z of the mech, 100 ahead, level.
    CoControllerSlavePlayer::CalcAimIntersectionPoint(entity, point, direction, hit, pitch, 0.6f, 0.5f);
    EXPECT_EQ(direction, vec3(0, 0, 1));
    // The mech stands at z 3, so 100 ahead is 103, at its own height of 2.
    EXPECT_EQ(point, vec3(1, 2, 103));
    EXPECT_EQ(pitch, 0.0f);

    // With its slave camera: a reticle off the centre aims the same at any
    // display aspect; the wall 10 ahead is hit and both lines are traced.
    CameraRegistryEntry* entry = registry->RegisterPlayer(entity);
    Entity* camera = MakeCamera("SlaveCam");
    registry->InitCameraViewport(*entry, camera);
    // An unturned camera looks along -Z. Half a turn about Y points it along +Z, the only
    // direction in which WallAhead gives a hit.
    camera->GetCoTransform()->SetAbsPositionAndOrientation(quat::FromAxisAngle(vec3(0, 1, 0), 3.1415927f),
                                                           vec3(0, 5, 0));
    AimTraceLines trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    std::vector<vec3> aims;
    std::vector<float> displayX;
    CoCamera* lens = camera->GetComponent<CoCamera>();
    // Only the shape of the display changes between the two rounds. The aim must not follow it, or
    // machines with different windows would compute different aims from the same input.
    for (uint32_t width : {1280u, 960u}) {
        lens->SetViewport(width, 720);
        CoControllerSlavePlayer::CalcAimIntersectionPoint(entity, point, direction, hit, pitch, 0.6f, 0.5f);
        aims.push_back(direction);
        // Through this machine's display set the same reticle would differ.
        const CameraView display = lens->GetProjectionInfo();
        // The reticle's 0.6 across becomes 2 * 0.6 - 1 = 0.2 in the range from -1 to 1, and 0.5
        // down becomes 0.
        displayX.push_back(Matrix44::TransformProject(display.inverseViewProjection, vec3(0.2f, 0.0f, -1.0f)).x);
    }
    SetSyncTraceSink(previous);
    // Proves that the two displays really give different results, without which the equal aims
    // below would say nothing.
    EXPECT_NE(displayX[0], displayX[1]);
    // Compared exactly and without a tolerance, since lock-step peers need the same bits.
    EXPECT_EQ(aims[0], aims[1]);
    EXPECT_GT(aims[0].z, 0.9f);
    EXPECT_NE(aims[0].x, 0.0f);
    // The ray starts at the camera, at z 0, and the wall is 10 ahead of that start.
    EXPECT_NEAR(point.z, 10.0f, 1e-3f);
    // Two rays for the two rounds. The first call, without a camera, cast none.
    EXPECT_EQ(physics.queries, (std::vector<uint32_t>{29, 29}));
    // Two lines for each of the two calls, the aim first and then the hit.
    ASSERT_EQ(trace.lines.size(), 4u);
    EXPECT_EQ(trace.lines[0].rfind("CalcAimIntersectionPoint < 0x", 0), 0u) << trace.lines[0];
    EXPECT_EQ(trace.lines[1].rfind("TargetGroundHit < 0x", 0), 0u) << trace.lines[1];
    // Aiming up gives a negative pitch.
    camera->GetCoTransform()->SetAbsOrientation(quat::Multiply(quat::FromAxisAngle(vec3(0, 1, 0), 3.1415927f),
                                                               quat::FromAxisAngle(vec3(1, 0, 0), 0.5f)));
    CoControllerSlavePlayer::CalcAimIntersectionPoint(entity, point, direction, hit, pitch, 0.5f, 0.5f);
    // The camera is tilted by half a radian, about 28.6 degrees. A pitch in radians would be near
    // -0.5 and fail here, so the value is in degrees.
    EXPECT_LT(pitch, -1.0f);
    EXPECT_GT(direction.y, 0.0f);
}

TEST_F(CoControllerSlavePlayerTest, AssistTargetIsTheNearestDownedTeammateInView) {
    Entity* self = MakeMech("Self");
    C(self).aimDirection = vec3(0, 0, 1);
    // Places a mech at a distance and an angle from +Z, which is the aim, seen from the origin
    // where Self stands.
    const auto place = [](float distance, float degrees) {
        return vec3(distance * std::sin(DegToRad(degrees)), 0.0f, distance * std::cos(DegToRad(degrees)));
    };
    // Both are equally far away and differ only in angle, 29 and 31 degrees, one on each side of
    // the view limit.
    Entity* at29 = MakeMech("At29", place(4.9f, 29.0f));
    Entity* at31 = MakeMech("At31", place(4.9f, 31.0f));
    for (Entity* other : {at29, at31})
        To(other, "DownedSleep");
    C(self).Tick(0.0f);
    EXPECT_EQ(C(self).assistTarget.Get(), at29);
    // Nearer wins; on a tie the earlier one.
    Entity* near = MakeMech("Near", place(3.0f, -10.0f));
    Entity* tie = MakeMech("Tie", place(3.0f, 10.0f));
    To(near, "DownedMultiplayer");
    To(tie, "DownedMultiplayer");
    C(self).Tick(0.0f);
    EXPECT_EQ(C(self).assistTarget.Get(), near);
    // A standing teammate or a downed self finds none; assisting keeps it.
    To(near, "Moving");
    To(tie, "Moving");
    // At31 stays down but is outside the view, so the search now has no one left and must clear
    // the old target.
    To(at29, "Moving");
    C(self).Tick(0.0f);
    EXPECT_EQ(C(self).assistTarget.Get(), nullptr);
    // A target the search would not pick. If the tick searched while assisting, it would be lost,
    // so its survival shows that the state keeps it.
    C(self).assistTarget.Set(at31);
    To(self, "AssistingDownedTeammate");
    C(self).Tick(0.0f);
    EXPECT_EQ(C(self).assistTarget.Get(), at31);
}

TEST_F(CoControllerSlavePlayerTest, GoingDownAtFiveHealthUnlessItCannot) {
    Entity* entity = MakeMech("Mech");
    auto* damageable = new CoDamageable();
    ASSERT_TRUE(entity->AddComponent(damageable));
    // The limit of 5 belongs to going down: 5.01 stays up and 5 does not. With canBeDowned off
    // even 1 health keeps the mech on its feet.
    struct Case {
        float health;
        bool canBeDowned;
        bool down;
    } const cases[] = {{5.01f, true, false}, {5.0f, true, true}, {1.0f, false, false}, {0.0f, true, true}};
    for (const Case& t : cases) {
        // Brings the mech back up after a round that downed it, as a mech already down is not
        // downed again.
        To(entity, "Moving");
        damageable->currentHealth = t.health;
        C(entity).canBeDowned = t.canBeDowned;
        C(entity).Tick(0.0f);
        EXPECT_EQ(C(entity).IsDowned(), t.down) << t.health << " " << t.canBeDowned;
        EXPECT_EQ(StateOf(entity), t.down ? "DownedEntrance" : "Moving");
    }
    // Already down: no second downing.
    To(entity, "DownedSleep");
    // Health is still 0 and canBeDowned still set from the last case, so nothing but the downed
    // state itself prevents another downing.
    const int32_t times = C(entity).timesDowned;
    C(entity).Tick(0.0f);
    EXPECT_EQ(StateOf(entity), "DownedSleep");
    EXPECT_EQ(C(entity).timesDowned, times);
}

TEST_F(CoControllerSlavePlayerTest, AttractionRadiusGrowsWhileAttractingAndShrinksOtherwise) {
    Entity* entity = MakeMech("Mech");
    mech.sucks[entity] = test::RecordingMechSeams::Suck{3.0f, 1.0f};
    To(entity, "AttractingResources");
    C(entity).Tick(0.5f);
    // The radius grows by 10 a second: 3 + 0.5 * 10 = 8.
    EXPECT_FLOAT_EQ(mech.sucks[entity].radius, 8.0f);
    C(entity).Tick(0.5f);
    // The multiplier comes from the radius before this tick's growth: 8 lies (8 - 3) / (30 - 3) =
    // 5/27 of the way from smallest to largest, and the factor runs from 1 to 3 over that range.
    // It is therefore one tick behind the radius, which is 13 by now.
    EXPECT_FLOAT_EQ(mech.sucks[entity].multiplier, 2.0f * (5.0f / 27.0f) + 1.0f);
    // Ten seconds would take the radius from 13 to 113, so it has to stop at the largest, 30.
    for (int i = 0; i < 10; ++i)
        C(entity).Tick(1.0f);
    EXPECT_FLOAT_EQ(mech.sucks[entity].radius, 30.0f);
    To(entity, "Moving");
    C(entity).Tick(0.5f);
    // It shrinks by 30 a second, three times as fast as it grows: 30 - 0.5 * 30 = 15.
    EXPECT_FLOAT_EQ(mech.sucks[entity].radius, 15.0f);
    C(entity).Tick(1.0f);
    // 15 - 30 would be negative, and the radius stops at the smallest, 3.
    EXPECT_FLOAT_EQ(mech.sucks[entity].radius, 3.0f);
}

TEST_F(CoControllerSlavePlayerTest, IdleAndTheChatterCounters) {
    Entity* entity = MakeMech("Mech");
    CoControllerSlavePlayer& c = C(entity);
    auto* damageable = new CoDamageable();
    ASSERT_TRUE(entity->AddComponent(damageable));
    const int32_t now = int32_t(entity->GetWorld()->ElapsedTicks());
    // 450 ticks without movement: nothing; 451: the idle chatter.
    c.lastActiveTick = now - 450;
    c.Tick(0.0f);
    EXPECT_TRUE(services.chatter.events.empty());
    c.lastActiveTick = now - 451;
    c.Tick(0.0f);
    EXPECT_EQ(services.chatter.events, std::vector<int32_t>{kCET_Idle});
    // The chatter itself counts as activity, so the wait starts again instead of the event
    // repeating in each tick.
    EXPECT_EQ(c.lastActiveTick, now);
    // Movement beyond the idle distance holds it off.
    c.lastActiveTick = now - 451;
    entity->GetCoTransform()->SetAbsPosition(vec3(1.5f, 0, 0));
    services.chatter.events.clear();
    c.Tick(0.0f);
    EXPECT_TRUE(services.chatter.events.empty());

    // Low health and too much scrap queue on their counters' periods.
    damageable->currentHealth = damageable->GetMaxHealth() * 0.2f;
    c.scrap = 331.0f;
    // Both counters are set to where the next tick makes them queue. Health is at a fifth of the
    // maximum and scrap at 331, so both conditions hold.
    c.lowHealthChatterCounter = 300;
    c.scrapChatterCounter = 210;
    c.Tick(0.0f);
    // Low health is queued before scrap, and each counter starts again from 0 once its event is
    // taken.
    EXPECT_EQ(services.chatter.events, (std::vector<int32_t>{kCET_LowHealth, kCET_TooMuchScrap}));
    EXPECT_EQ(c.lowHealthChatterCounter, 0);
    EXPECT_EQ(c.scrapChatterCounter, 0);
    // Downed: no counters run.
    To(entity, "DownedSleep");
    c.Tick(0.0f);
    // Health is still low, so the counter would have moved on if the mech were standing.
    EXPECT_EQ(c.lowHealthChatterCounter, 0);
}

TEST_F(CoControllerSlavePlayerTest, TransferMovesTheControllerTeamCamerasAndMarks) {
    Entity* old = MakeMech("Old");
    // The old mech gets a team so that the transfer has one to carry over; it shows as exactly one
    // entry in the team log.
    ASSERT_NE(old->AddCoTeam(), nullptr);
    registry->RegisterPlayer(old);
    // The physics character is the new body's transform.
    Entity* next = Entity::Create(Name::Intern("Next"), manager.World(WORLD_Game), Domain::GetDefault());
    auto* damageable = new CoDamageable();
    ASSERT_TRUE(next->AddComponent(damageable));
    auto* character = new CoPhysicsCharacter();
    ASSERT_TRUE(next->AddComponent(character));
    // The new body already has a controller of its own. The transfer must replace it, so the
    // lookup below has to find the moved controller and not this one.
    auto* stale = new CoControllerSlavePlayer();
    ASSERT_TRUE(next->AddComponent(stale));
    CoControllerSlavePlayer* controller = &C(old);
    // A request left over from the old body, which the transfer must set back to -1.
    controller->SetLookRequest(0, 4);
    // Marked before the transfer, while the old entity is not. Afterwards it is the other way
    // round, so the body left behind is the one to be discarded.
    next->discardMark = true;

    controller->TransferToEntity(old, next, 1, false);
    EXPECT_EQ(CoControllerSlavePlayer::Of(next), controller);
    EXPECT_EQ(CoControllerSlavePlayer::Of(old), nullptr);
    EXPECT_EQ(controller->GetEntity(), next);
    // The controller came in DoNothing and leaves the transfer in Moving. The switch is already
    // carried out, which the check for a pending one below confirms.
    EXPECT_EQ(StateOf(next), "Moving");
    EXPECT_EQ(controller->GetLookRequest(0), -1);
    EXPECT_EQ(gameplay.teams.size(), 1u);
    EXPECT_NE(registry->FindEntry(next), nullptr);
    EXPECT_EQ(registry->FindEntry(old), nullptr);
    EXPECT_FALSE(damageable->enableDerez);
    EXPECT_TRUE(old->discardMark);
    EXPECT_FALSE(next->discardMark);
    // The new body is told of the respawn through this property with the value 1, and it starts
    // out falling.
    EXPECT_EQ(character->KitPropertyKey(), CoPhysicsCharacter::kPropertyRespawned);
    EXPECT_EQ(character->KitPropertyValue(), 1);
    EXPECT_EQ(character->GetStateMachine()->GetCurrentState()->GetType().GetName(),
              CoPhysicsCharacter::PhysFalling::StaticType().GetName());
    EXPECT_FALSE(controller->GetStateMachine()->IsPending());
    EXPECT_TRUE(DebugEntityRegistry::IsRegistered(next));
    // Leaving the entity lets go of its debug display.
    next->RemoveComponent(controller);
    EXPECT_FALSE(DebugEntityRegistry::IsRegistered(next));
    // Once detached, the controller is no longer held by an entity and the test deletes it.
    delete controller;
}

TEST_F(CoControllerSlavePlayerTest, DisablingEmplacementsResetsTheThrow) {
    Entity* entity = MakeMech("Mech");
    CoControllerSlavePlayer& c = C(entity);
    // The throw is reset when the mask holds nothing but emplacement bits, one or both. With the
    // zoom added the throw state stays, even though both emplacement bits are in the mask.
    struct Case {
        int32_t mask;
        bool resets;
    } const cases[] = {{kPA_EmplacementSelection, true}, {kPA_EmplacementThrowing, true},
                       {kPA_Emplacements, true},         {kPA_Emplacements | kPA_Zoom, false},
                       {kPA_Zoom, false}};
    for (const Case& t : cases) {
        // Both fields are set anew for each mask, so no case starts from what the one before has
        // switched off.
        c.abilities = kPA_All;
        c.throwState = 1;
        c.DisableAbilities(t.mask);
        EXPECT_EQ(c.abilities, ~t.mask);
        EXPECT_EQ(c.throwState, t.resets ? 0 : 1) << t.mask;
    }
    c.EnableAbilities(kPA_All);
    EXPECT_EQ(c.abilities, kPA_All);
}

// The supplement's two requests: the camera-limit notice reaches this
// player's listeners; the random-damage switch only where the session takes
// remote debug commands, from any sender alike.
TEST_F(CoControllerSlavePlayerTest, PadSupplementRequestsReachTheBoundMech) {
    Entity* entity = MakeMech("Mech");
    AbilityLog log;
    C(entity).AddAbilityListener(&log, "log");
    InputState pad;
    InputMessage_PadSupplement supplement;
    supplement.SetPlayerIndex(1);
    supplement.Pack(pad, InputMessage_PadSupplement::kFlag_CameraLimit);
    ControllerState state;
    // Unpacking does more than fill the state: it carries out the request on the entity given
    // here, the bound mech.
    supplement.UnpackTo(state, entity);
    EXPECT_EQ(log.used, std::vector<int>{kPA_CameraUpDown});

    supplement.Pack(pad, InputMessage_PadSupplement::kFlag_RandomDamage);
    for (bool allowed : {false, true}) {
        test::SessionDouble session(2);
        session.SetAllowsRemoteDebugCommands(allowed);
        GameSession* previous = SetCurrentGameSession(&session);
        mech.randomDamage = false;
        // Two requests, one from each sender, must end with the switch on. A request that toggled
        // it would be back at off after the second.
        for (int32_t sender : {0, 1}) {
            supplement.SetPlayerIndex(sender);
            supplement.UnpackTo(state, entity);
        }
        EXPECT_EQ(mech.randomDamage, allowed);
        // The session lives only for this round, so the former one is put back before it ends.
        SetCurrentGameSession(previous);
    }
}

}  // namespace
}  // namespace Yx
