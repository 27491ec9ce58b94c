// The notification kinds against the recording mission "M": what arms each,
// what fires it and the values its callback hands over, with doubles for
// the controllers, cameras, damageables, buffs and trigger volumes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cutscene/cutscene_manager.h"
#include "cutscene/support/bare_cutscene_manager.h"
#include "dialogue/co_voice.h"
#include "game/rules/notification_kinds.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/test_notifications.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/vantor_rules.h"
#include "navigation/hlg_cost_modifier.h"
#include "navigation/path_request_manager.h"
#include "net/current_session.h"
#include "object/reflection/rtti_define.h"
#include "object/entity/co_transform.h"
#include "object/entity/messages.h"
#include "object/script/script_object_values.h"
#include "render/scene/co_render_mesh.h"
#include "world/climate/climate_manager.h"

namespace Yx::test {

// Mission rules that start no game: the spawn manager alone.
class WaveNotificationRules : public VantorRules {
    YX_RTTI_DECLARE(WaveNotificationRules)
public:
    // Reports success without calling the base class, so no game begins: the wave test gets a
    // rules object with its spawn manager and sets wave, state and timer by hand.
    bool StartGame(GameSession&) override { return true; }
};

YX_RTTI_DEFINE(WaveNotificationRules, VantorRules)

namespace {

// Keyed by entity address and shared by the whole file, so TearDown has to empty it: a later
// test's entity could otherwise land on an old address and inherit its team.
std::map<const Entity*, int32_t> s_notificationTeams;

// Looks up with find rather than the index operator, so asking about an unlisted entity adds no
// entry. Such an entity reads as -1, which the base destruction test uses as "no team".
int32_t NotificationTeamOf(const Entity& entity) {
    auto it = s_notificationTeams.find(&entity);
    return it != s_notificationTeams.end() ? it->second : -1;
}

// Wraps the shared notification fixture with a team lookup the tests can fill per entity. Entities
// left out of s_notificationTeams have no team, whatever team list of the rules they stand in.
class NotificationKinds : public NotificationFixture {
protected:
    void SetUp() override {
        NotificationFixture::SetUp();
        // Static storage keeps the table alive after SetUp returns, while the relations stay
        // installed for the test. It holds one zero entry for every ordered pair of teams.
        static const uint8_t relations[Entity::kTeamCount * Entity::kTeamCount] = {};
        // The lookup and table that were installed before are kept here, since TearDown has to put
        // back that same pair.
        m_previousTeams = Entity::SetTeamRelations(&NotificationTeamOf, relations);
    }
    void TearDown() override {
        // The earlier relations return before the map is cleared and the base fixture goes down,
        // so the base teardown no longer runs with this file's lookup installed.
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
        s_notificationTeams.clear();
        NotificationFixture::TearDown();
    }
    // An entity with a transform at position.
    Entity* Placed(const char* type, const char* name, const vec3& position) {
        Entity* entity = Make(type, name);
        entity->AddTransform()->SetAbsPosition(position);
        return entity;
    }

private:
    Entity::TeamRelations m_previousTeams;
};

TEST_F(NotificationKinds, KilledFiresOnAKillOrATeamChange) {
    Entity* a = Make("Thing", "A");
    Entity* b = Make("Thing", "B");
    Run("Note('a', game.NotifyOnKilled('A', M)) Note('b', game.NotifyOnKilled('B', M))");
    EXPECT_EQ(a->MessageListenerCount(), 1u);
    SendMessage(new HideMessage, a);
    // Calls() answers the callbacks logged since it was last asked, joined by "|", and starts
    // afresh. An empty answer therefore means that nothing fired since the previous check, not
    // since the test began.
    EXPECT_EQ(Calls(), "");
    // B goes first, so the log order shows that calls follow the messages and not the order of
    // creation. The second kill of A adds no entry because the first one retired its notification
    // and took the listener off.
    SendMessage(new TeamChangedMessage, b);
    SendMessage(new KilledMessage, a);
    SendMessage(new KilledMessage, a);
    EXPECT_EQ(Calls(), "b OnKilled B|a OnKilled A");
    EXPECT_EQ(a->MessageListenerCount(), 0u);
}

TEST_F(NotificationKinds, BaseDestructionWatchesTheBasesOfEveryTeam) {
    Entity* first = Make("Megastage", "Base1");
    Entity* second = Make("Megastage", "Base2");
    Entity* other = Make("Tower", "Tower");
    rules->AddToTeam(*first, 1);
    rules->AddToTeam(*second, 3);
    rules->AddToTeam(*other, 3);
    // Only the second base gets an entry, so the first has no team for the lookup although the
    // rules list it under team 1. What is watched comes from the rules' team lists, the number
    // handed to the script from the victim.
    s_notificationTeams[second] = 3;
    Run("Note('base', game.NotifyOnBaseDestruction(M))");
    // The tower stands in team 3 beside a base but is not watched: being in a team's list is not
    // enough, the entity must also count as a base.
    EXPECT_EQ(other->MessageListenerCount(), 0u);
    // A victim without a team only stops being watched.
    auto* teamless = new KilledMessage;
    teamless->victim.Set(first);
    SendMessage(teamless, first);
    // Only this base's listener is gone. The notification itself lives on, as the second base's
    // death still reaches the script below.
    EXPECT_EQ(first->MessageListenerCount(), 0u);
    auto* killed = new KilledMessage;
    killed->victim.Set(second);
    SendMessage(killed, second);
    EXPECT_EQ(Calls(), "base OnBaseDestruction #3");
    EXPECT_EQ(second->MessageListenerCount(), 0u);
}

// Buttons fire on their pressed or released edge (10, 11, 16 and 17
// included), sticks when they leave the 0.5 circle; other indices never.
TEST_F(NotificationKinds, InputFiresOnEdgesOfTheLockStepPad) {
    Entity* player = Make("Mech", "P");
    ListeningController& controller = players.Controller(*player);
    Run("Note('b10', game.NotifyOnButtonInput(10, M, 'P')) Note('b11up', game.NotifyOnButtonInput(11, M, 'P', false)) "
        "Note('b16', game.NotifyOnButtonInput(16, M, 'P')) Note('b17', game.NotifyOnButtonInput(17, M, 'P', nil)) "
        "Note('b18', game.NotifyOnButtonInput(18, M, 'P')) Note('s0', game.NotifyOnStickInput(0, M, 'P')) "
        "Note('s1', game.NotifyOnStickInput(1, M, 'P')) Note('s2', game.NotifyOnStickInput(2, M, 'P'))");
    // All eight register, button 18 and stick 2 included: an index that can't fire is not refused
    // when the notification is made, it just waits.
    EXPECT_EQ(controller.inputs.size(), 8u);
    // Both states carry the wrong edge for their notification: 11 waits for a release and gets a
    // press, 10 waits for a press and gets a release.
    controller.Input(ButtonState(11, true));
    controller.Input(ButtonState(10, false));
    EXPECT_EQ(Calls(), "");
    controller.Input(ButtonState(10, true));
    controller.Input(ButtonState(11, false));
    controller.Input(ButtonState(16, true));
    // The edge argument of b17 was nil, which counts as left out: it waits for the press like b10
    // and b16.
    controller.Input(ButtonState(17, true));
    EXPECT_EQ(Calls(), "b10 OnButtonInput #10 true|b11up OnButtonInput #11 false|b16 OnButtonInput #16 true|"
                       "b17 OnButtonInput #17 true");
    // Neither leaves the circle: (0.5, 0) has length 0.5 exactly, and the limit itself doesn't
    // count, while (0.3, 0.3) has length of about 0.42.
    controller.Input(StickState(0, 0.5f, 0.0f));
    controller.Input(StickState(1, 0.3f, 0.3f));
    EXPECT_EQ(Calls(), "");
    // Each axis stays below 0.5, but the length is about 0.57, so it fires. A test per axis would
    // miss this diagonal push.
    controller.Input(StickState(0, 0.4f, 0.4f));
    controller.Input(StickState(1, 0.0f, -0.6f));
    EXPECT_EQ(Calls(), "s0 OnStickInput #0|s1 OnStickInput #1");
    EXPECT_EQ(controller.inputs.size(), 2u);  // button 18 and stick 2 wait
    // Every button gets both edges at once, so b18 would have to fire here if any pad state could
    // make it.
    ControllerState everything;
    for (int button = 0; button < kButtonCount; ++button)
        everything.pressed[button] = everything.released[button] = 1;
    controller.Input(everything);
    EXPECT_EQ(Calls(), "");
}

// The message's own class, not a parent; the message reaches the script
// as a value that names it only during the callback.
TEST_F(NotificationKinds, MessageReceivedMatchesTheOwnClass) {
    Entity* player = Make("Mech", "P");
    ListeningController& controller = players.Controller(*player);
    Run("Note('m', game.NotifyOnMessageReceived('P', 'KilledMessage', M)) "
        "Note('base', game.NotifyOnMessageReceived('P', 'Message', M)) "
        "on.OnMessageReceived = function(m, note, type, detail, entity, message) kept = message "
        "during = rtti.GetClassName(message) end");
    // Message notifications listen at the player's controller too, under this name. That second
    // registration is how they learn of a new player entity.
    EXPECT_EQ(controller.abilityNames, (std::vector<std::string>{"OnMessageReceivedNotification",
                                                                  "OnMessageReceivedNotification"}));
    SendMessage(new TeamChangedMessage, player);
    SendMessage(new KilledMessage, player);
    // The two spaces enclose the detail argument, which is empty here. The last value shows the
    // message itself, readable by its class name while the callback runs.
    EXPECT_EQ(Calls(), "m OnMessageReceived KilledMessage  P KilledMessage");
    // The script kept the message past its callback. Asking for its class now has to fail as a Lua
    // error, which pcall turns into false, rather than reach a message that is gone.
    EXPECT_EQ(Run("return during, (pcall(rtti.GetClassName, kept))"), "KilledMessage, false");
    // The notification for 'Message' is the one left: a KilledMessage did not satisfy it.
    EXPECT_EQ(controller.abilities.size(), 1u);
}

// A player's new entity: the message and trigger kinds move their message
// registrations to it and follow it.
TEST_F(NotificationKinds, PlayerEntityChangesRepointTheListeners) {
    ListVolume* volume = MakeTrigger("T");
    Entity* before = Make("Mech", "Old");
    Entity* after = Make("Mech", "New");
    ListeningController& controller = players.Controller(*before);
    Run("Note('m', game.NotifyOnMessageReceived('Old', 'KilledMessage', M)) "
        "Note('t', game.NotifyOnTriggerEntered('T', M, 'Old'))");
    ASSERT_EQ(controller.abilities.size(), 2u);
    // The loop walks a copy of the list, so a listener that registers or leaves while it is told
    // of the change can't upset the iteration.
    for (AbilityListener* listener : std::vector<AbilityListener*>(controller.abilities))
        listener->OnPlayerEntityChanged(after);
    // Both notifications had one message registration each on the old entity. The counts 0 and 2
    // show that each was moved, not added a second time.
    EXPECT_EQ(before->MessageListenerCount(), 0u);
    EXPECT_EQ(after->MessageListenerCount(), 2u);
    SendMessage(new KilledMessage, before);
    volume->Enter(*before);
    EXPECT_EQ(Calls(), "");
    SendMessage(new KilledMessage, after);
    volume->Enter(*after);
    EXPECT_EQ(Calls(), "m OnMessageReceived KilledMessage  New KilledMessage|t OnTriggerEntered T New");
}

TEST_F(NotificationKinds, PlayerActionFiresOnExactlyTheAction) {
    Entity* player = Make("Mech", "P");
    ListeningController& controller = players.Controller(*player);
    Run("Note('zoom', game.NotifyOnPlayerAction(4, M, 'P')) Note('none', game.NotifyOnPlayerAction(0, M, 'P'))");
    EXPECT_EQ(controller.abilityNames, (std::vector<std::string>{"PlayerActionNotification", "PlayerActionNotification"}));
    // The mask 5 contains action 4 but is not equal to it, so 'zoom' stays quiet: the whole value
    // is compared, not single bits.
    controller.Ability(4 | 1);
    EXPECT_EQ(Calls(), "");
    controller.Ability(4);
    // Action 0 retires without a callback.
    controller.Ability(0);
    EXPECT_EQ(Calls(), "zoom OnPlayerAction #4");
    // 'none' has gone as well, so a notification can retire without the script hearing of it.
    EXPECT_EQ(mission->ActiveNotificationCount(), 0u);
    EXPECT_TRUE(controller.abilities.empty());
}

// The trigger kinds' arming and firing, case by case.
TEST_F(NotificationKinds, TriggerEntriesAndExits) {
    ListVolume* volume = MakeTrigger("T");
    Entity* a = Make("Grunt", "A");
    Entity* b = Make("Grunt", "B");
    Entity* c = Make("Tank", "C");
    volume->Enter(*a);
    // Drops anything logged so far, so that the next check sees just the calls made while the
    // notifications are created.
    Calls();
    // Already inside / outside: at once, inside the creating call (before
    // Note labels the value).
    Run("Note('inA', game.NotifyOnTriggerEntered('T', M, 'A')) Note('outB', game.NotifyOnTriggerExited('T', M, 'B')) "
        "Note('anyIn', game.NotifyOnTriggerEntered('T', M)) Note('tankOut', game.NotifyOnEntOfTypeExitedTrigger('T', M, "
        "'Tank')) Note('gruntIn', game.NotifyOnEntOfTypeEnteredTrigger('T', M, 'Grunt'))");
    // The last value is the entity that decided the matter, or nil where none did. 'anyIn' names
    // no entity and gets nil although A is inside, 'tankOut' gets nil because no tank is there,
    // and 'gruntIn' finds A.
    EXPECT_EQ(Calls(), "TriggerNotification OnTriggerEntered T A|TriggerNotification OnTriggerExited T B|"
                       "TriggerNotification OnTriggerEntered T nil|TriggerNotification OnTriggerExited T nil|"
                       "TriggerNotification OnTriggerEntered T A");
    // Waiting ones.
    Run("Note('inC', game.NotifyOnTriggerEntered('T', M, 'C')) Note('anyOut', game.NotifyOnTriggerExited('T', M)) "
        "Note('tankIn', game.NotifyOnEntOfTypeEnteredTrigger('T', M, 'Tank')) "
        "Note('gruntOut', game.NotifyOnEntOfTypeExitedTrigger('T', M, 'Grunt'))");
    // Each still lacks something: C is outside, no tank is inside, and A keeps both the volume and
    // the set of grunts from being empty.
    EXPECT_EQ(Calls(), "");
    volume->Enter(*b);
    volume->Enter(*c);
    EXPECT_EQ(Calls(), "inC OnTriggerEntered T C|tankIn OnTriggerEntered T C");
    // Leaving without entity or type waits until the volume is empty.
    volume->Leave(*a);
    volume->Leave(*c);
    EXPECT_EQ(Calls(), "");
    volume->Leave(*b);
    EXPECT_EQ(Calls(), "gruntOut OnTriggerExited T B|anyOut OnTriggerExited T nil");
    EXPECT_EQ(volume->ListenerCount(), 0u);
    // A trigger without a volume registers nowhere and never fires.
    Make("Plain", "NoVolume");
    Run("game.NotifyOnTriggerEntered('NoVolume', M) game.NotifyOnTriggerExited('Nowhere', M, 'A')");
    volume->Enter(*a);
    EXPECT_EQ(Calls(), "");
}

TEST_F(NotificationKinds, AllPlayersInsideFiresAfterTheLastEntry) {
    Entity* first = Make("Mech", "P0");
    Entity* second = Make("Mech", "P1");
    rules->AddPlayers({first, second});
    ListVolume* volume = MakeTrigger("T");
    Run("Note('none', game.NotifyOnAllPlayersInsideTrigger('Nowhere', M)) "
        "Note('all', game.NotifyOnAllPlayersInsideTrigger('T', M))");
    // A trigger name that finds nothing counts as fulfilled at once, unlike the single entry and
    // exit kinds, which then stay silent. It fires inside the creating call, so the log shows the
    // class name instead of 'none'.
    EXPECT_EQ(Calls(), "AllPlayersInsideTriggerNotification OnAllPlayersInsideTrigger Nowhere");
    volume->Enter(*first);
    EXPECT_EQ(Calls(), "");
    volume->Enter(*second);
    EXPECT_EQ(Calls(), "all OnAllPlayersInsideTrigger T");
    EXPECT_EQ(volume->ListenerCount(), 0u);
}

TEST_F(NotificationKinds, DialogSetDoneHearsItsSetOnly) {
    Entity* speaker = Make("Speaker", "S");
    auto* voice = new CoVoice;
    speaker->AddComponent(voice);
    ASSERT_NE(voice->AddDialogSet(Name::Intern("Intro"), test::MakeDialogSets({"Intro"})), nullptr);
    // An entity without a voice component: making a dialog notification for it must do no harm and
    // leave nothing that fires.
    Make("Mute", "Mute");
    Run("Note('intro', game.NotifyOnDialogSetDone('Intro', 'S', M)) Note('x', game.NotifyOnDialogSetDone('Unknown', 'S', "
        "M)) game.NotifyOnDialogSetDone('Intro', 'Mute', M)");
    // Waiting for an unknown set must not create one in the voice component as a side effect.
    EXPECT_EQ(voice->FindDialogSet(Name::Intern("Unknown")), nullptr);
    voice->FindDialogSet(Name::Intern("Intro"))->NotifyDone();
    EXPECT_EQ(Calls(), "intro OnDialogSetDone Intro");
    EXPECT_EQ(voice->FindDialogSet(Name::Intern("Intro"))->DoneListenerCount(), 0u);
}

// Polled: a render mesh in the viewer's camera view, within the x-z range.
TEST_F(NotificationKinds, EntityOnScreenNeedsAMeshInViewWithinRange) {
    // The height of 100 must not count. In the x-z plane the target is 30 away, so a range of 20
    // is too short and 31 is enough; measured in full, the distance would be about 104 and neither
    // would fire.
    Entity* target = Placed("Thing", "Target", vec3(30.0f, 100.0f, 0.0f));
    Placed("Mech", "Viewer", vec3(0.0f, 0.0f, 0.0f));
    // Stands at the viewer's own position and is marked as in view, so the missing mesh is the one
    // thing that keeps it from firing.
    Entity* bare = Placed("Thing", "Bare", vec3(0.0f, 0.0f, 0.0f));
    players.onScreen[target] = 1;
    players.onScreen[bare] = 1;
    Run("Note('near', game.NotifyOnEntityOnScreen('Target', M, 'Viewer', 20)) "
        "Note('far', game.NotifyOnEntityOnScreen('Target', M, 'Viewer', 31)) "
        "Note('bare', game.NotifyOnEntityOnScreen('Bare', M, 'Viewer'))");
    Tick();
    EXPECT_EQ(Calls(), "");
    // The mesh arrives after the notifications were made. It is found because the poll looks at
    // the entity afresh on each tick.
    target->AddComponent(new CoRenderMesh);
    Tick();
    EXPECT_EQ(Calls(), "far OnEntityOnScreen Target");
}

TEST_F(NotificationKinds, HurtByEntityFiresOnTheAttackersDamage) {
    Entity* victim = Make("Thing", "V");
    Entity* attacker = Make("Thing", "X");
    Entity* stranger = Make("Thing", "Y");
    // The index operator creates a default record, and that entry is what makes the victim a
    // damageable for the double.
    damageables.records[victim];
    Run("Note('hurt', game.NotifyOnEntityHurtByEntity('V', 'X', M)) "
        "Note('any', game.NotifyOnEntityHurtByEntity('V', 'X', M, true))");
    damageables.Hit(*victim, stranger, 10.0f, 2);
    EXPECT_EQ(Calls(), "");
    // A hit without damage tells the two apart: the extra true lets 'any' accept it, while 'hurt'
    // goes on waiting. The last number of the hit, 5, reaches the script.
    damageables.Hit(*victim, attacker, 0.0f, 5);
    EXPECT_EQ(Calls(), "any OnEntityHurtByEntity V X #5");
    damageables.Hit(*victim, attacker, 3.0f, 2);
    EXPECT_EQ(Calls(), "hurt OnEntityHurtByEntity V X #2");
    EXPECT_TRUE(damageables.records[victim].listeners.empty());
}

TEST_F(NotificationKinds, HealthLevelFiresBelowTheLevelOrWithoutADamageable) {
    Entity* unit = Make("Thing", "U");
    Make("Thing", "Bare");
    damageables.records[unit].health = 60.0f;
    Run("Note('half', game.NotifyOnEntityHealthLevelReached('U', 0.5, M)) "
        "Note('bare', game.NotifyOnEntityHealthLevelReached('Bare', 0.5, M))");
    Tick();
    EXPECT_EQ(Calls(), "bare OnEntityHealthLevelReached Bare 0.5");
    // Exactly half is not enough. At level 0.5 a health of 50 stays quiet and 49 fires, so the
    // comparison is strict.
    damageables.records[unit].health = 50.0f;
    Tick();
    EXPECT_EQ(Calls(), "");
    damageables.records[unit].health = 49.0f;
    Tick();
    EXPECT_EQ(Calls(), "half OnEntityHealthLevelReached U 0.5");
}

// The look stick of the lock-step pad fires on every peer in the same
// tick; the inversion changes only where the chase camera exists.
TEST_F(NotificationKinds, CameraCalibrationFiresAlikeAndInvertsWhereTheCameraIs) {
    Entity* owner = Make("Mech", "Owner");
    Entity* remote = Make("Mech", "Remote");
    // Only the owner has an entry, which stands for a chase camera on this machine. The pair holds
    // two inversion flags, and the pushes below set the second through the y axis and the first
    // through the x axis.
    players.chaseCameras[owner] = {false, false};
    for (Entity* player : {owner, remote})
        players.Controller(*player);
    Run("Note('owner', game.TaskNotifyOnCameraCalibration(true, true, M, 'Owner')) "
        "Note('remote', game.TaskNotifyOnCameraCalibration(true, true, M, 'Remote')) "
        "Note('x', game.TaskNotifyOnCameraCalibration(false, false, M, 'Owner'))");
    players.Controller(*owner).Input(StickState(1, 0.0f, 0.0f));
    EXPECT_EQ(Calls(), "");
    ControllerState down = StickState(1, 0.0f, -0.7f);
    // A push along y fires the two notifications made with true as first argument. 'x' was made
    // with false and waits for the other axis.
    players.Controller(*owner).Input(down);
    players.Controller(*remote).Input(down);
    EXPECT_EQ(Calls(), "owner OnCameraCalibrated true|remote OnCameraCalibrated true");
    EXPECT_EQ(players.chaseCameras[owner], std::make_pair(false, true));
    // Uses count, since the index operator would create the very entry whose absence is being
    // checked.
    EXPECT_EQ(players.chaseCameras.count(remote), 0u);
    // A push of exactly 0.5 is enough here, whereas the stick notification needs more than 0.5.
    players.Controller(*owner).Input(StickState(1, 0.5f, 0.0f));
    EXPECT_EQ(Calls(), "x OnCameraCalibrated false");
    EXPECT_EQ(players.chaseCameras[owner], std::make_pair(true, true));
}

TEST_F(NotificationKinds, EntityWasBuffedByIdOrClass) {
    Entity* unit = Make("Thing", "U");
    // Haste is also set as a Lua global. Its value 'fast' comes back as the last callback value,
    // while 'shield' gets nil because no global exists for that buff.
    Run("Haste = 'fast' Note('haste', game.NotifyOnEntityWasBuffed('U', 'Haste', M)) "
        "Note('shield', game.NotifyOnEntityWasBuffed('U', 'ShieldBuff', M))");
    auto* other = new TestBuffMessage;
    other->buffId = Name::Intern("Slow");
    // Neither the id nor the class is one of the names waited for, so this buff must pass both
    // notifications by.
    other->className = Name::Intern("SpeedBuff");
    SendMessage(other, unit);
    SendMessage(new KilledMessage, unit);
    EXPECT_EQ(Calls(), "");
    auto* byClass = new TestBuffMessage;
    byClass->buffId = Name::Intern("Bubble");
    byClass->className = Name::Intern("ShieldBuff");
    SendMessage(byClass, unit);
    auto* byId = new TestBuffMessage;
    byId->buffId = Name::Intern("Haste");
    SendMessage(byId, unit);
    EXPECT_EQ(Calls(), "shield OnEntityWasBuffed U nil|haste OnEntityWasBuffed U fast");
}

// Without the buffs' reader no message is a buff: nothing fires.
TEST_F(NotificationKinds, EntityWasBuffedWithoutTheBuffsNeverFires) {
    Entity* unit = Make("Thing", "U");
    SetMissionGameplaySeams(nullptr);
    Run("game.NotifyOnEntityWasBuffed('U', 'Haste', M)");
    auto* byId = new TestBuffMessage;
    byId->buffId = Name::Intern("Haste");
    SendMessage(byId, unit);
    EXPECT_EQ(Calls(), "");
    // Puts the fixture's buff double back before teardown. The check above is an EXPECT, so a
    // failure there still reaches this line.
    SetMissionGameplaySeams(&buffs);
}

TEST_F(NotificationKinds, CutsceneDoneWhenFinishedTellingListeners) {
    // The test's cutscenes are no resources: the manager makes them bare.
    const CutsceneManagerFactory previous = SetCutsceneManagerFactory(&test::BareCutsceneManager::Make);
    CreateCutsceneManager();
    CutsceneManager* manager = CutsceneManager::Get();
    ASSERT_NE(manager, nullptr);
    CutsceneRef* told = manager->CreateCutsceneRef(RsRefBase());
    CutsceneRef* quiet = manager->CreateCutsceneRef(RsRefBase());
    lua_State* state = L;
    LuaPushObject(state, told);
    lua_setglobal(state, "told");
    LuaPushObject(state, quiet);
    lua_setglobal(state, "quiet");
    Run("Note('told', game.NotifyOnCutsceneDone(told, 'Intro', M)) "
        "Note('quiet', game.NotifyOnCutsceneDone(quiet, 'Outro', M))");
    // The second argument decides whether listeners hear of the stop. With false the cutscene ends
    // unheard, so the notification of 'quiet' is the one still active below.
    manager->StopCutsceneNow(quiet, false);
    manager->StopCutsceneNow(told, true);
    EXPECT_EQ(Calls(), "told OnCutsceneDone Intro");
    EXPECT_EQ(mission->ActiveNotificationCount(), 1u);
    DestroyCutsceneManager();
    SetCutsceneManagerFactory(previous);
}

TEST_F(NotificationKinds, PrototypeNearPrototypeTakesTheFirstLiveOfEachTeam) {
    Entity* dead = Placed("Scout", "Dead", vec3(0.0f, 0.0f, 0.0f));
    Entity* scout = Placed("Scout", "Scout", vec3(0.0f, 0.0f, 0.0f));
    Entity* base = Placed("Base", "Base", vec3(0.0f, 0.0f, 12.0f));
    for (Entity* entity : {dead, scout, base})
        damageables.records[entity];
    damageables.records[dead].dead = true;
    rules->AddToTeam(*dead, 2);
    rules->AddToTeam(*scout, 2);
    rules->AddToTeam(*base, 5);
    // 'near' differs from the others in what it can meet: 'hover' has its flag set, and 'team' and
    // 'neg' ask for teams 13 and -1. These three have a generous range of 100 and still don't fire
    // at any point of the test.
    Run("Note('near', game.NotifyOnPrototypeNearPrototype(2, 'Scout', 5, 'Base', 10, false, M)) "
        "Note('hover', game.NotifyOnPrototypeNearPrototype(2, 'Scout', 5, 'Base', 100, true, M)) "
        "Note('team', game.NotifyOnPrototypeNearPrototype(13, 'Scout', 5, 'Base', 100, false, M)) "
        "Note('neg', game.NotifyOnPrototypeNearPrototype(-1, 'Scout', 5, 'Base', 100, false, M))");
    Tick();
    // The dead scout comes first in the list: it stops the search.
    EXPECT_EQ(Calls(), "");
    // With the dead scout out of the list the live one is found, but the base is 12 away and
    // 'near' allows 10.
    rules->RemoveFromTeam(*dead, 2);
    Tick();
    EXPECT_EQ(Calls(), "");
    // Now 6 away in the x-z plane and about 8.5 in full, so within 10 by either measure.
    base->GetCoTransform()->SetAbsPosition(vec3(0.0f, 6.0f, 6.0f));
    Tick();
    EXPECT_EQ(Calls(), "near OnPrototypeNearPrototype Scout Base");
}

// The climate clock: 18:00 for 06:00 fires the next morning; 06:00:00 in
// the first poll; 06:00:30 waits for the next day.
TEST_F(NotificationKinds, TimeOfDayFiresWhenTheClockReachesTheTarget) {
    ClimateManager climate;
    ASSERT_EQ(ClimateManager::Get(), &climate);
    climate.SetTimeOfDay(TimeOfDay::Make(18, 0, 0.0f));
    // Times beyond the day carry over: 29 hours and 61 minutes make 30:01, which is 06:01 on the
    // next day, so 'wrap' reports hour 6. The negative time of 'neg' must be accepted and doesn't
    // show up in any later check.
    Run("Note('evening', game.NotifyOnTimeOfDay(6, 0, M)) Note('wrap', game.NotifyOnTimeOfDay(29, 61, M)) "
        "Note('neg', game.NotifyOnTimeOfDay(-1, -1e20, M))");
    Tick();
    // The clock is polled just before midnight and just before six, so a jump back to a smaller
    // time of day is not by itself taken for reaching the target.
    climate.SetTimeOfDay(TimeOfDay::Make(23, 59, 59.0f));
    Tick();
    climate.SetTimeOfDay(TimeOfDay::Make(5, 59, 59.0f));
    Tick();
    EXPECT_EQ(Calls(), "");
    climate.SetTimeOfDay(TimeOfDay::Make(6, 0, 0.0f));
    Tick();
    climate.SetTimeOfDay(TimeOfDay::Make(6, 1, 0.0f));
    Tick();
    EXPECT_EQ(Calls(), "evening OnTimeOfDay 6|wrap OnTimeOfDay 6");
    Run("Note('now', game.NotifyOnTimeOfDay(6, 1, M))");
    // The clock moves on between the two creations and before any poll. 'now' was made at 06:01:00
    // and counts as reached, while 'passed' was made 30 seconds later and has to wait a day.
    climate.SetTimeOfDay(TimeOfDay::Make(6, 1, 30.0f));
    Run("Note('passed', game.NotifyOnTimeOfDay(6, 1, M))");
    Tick();
    EXPECT_EQ(Calls(), "now OnTimeOfDay 6");
    // Noon and then 03:00 take the clock over midnight without touching 06:01. Only after that may
    // 'passed' fire.
    climate.SetTimeOfDay(TimeOfDay::Make(12, 0, 0.0f));
    Tick();
    climate.SetTimeOfDay(TimeOfDay::Make(3, 0, 0.0f));
    Tick();
    EXPECT_EQ(Calls(), "");
    climate.SetTimeOfDay(TimeOfDay::Make(6, 1, 0.0f));
    Tick();
    EXPECT_EQ(Calls(), "passed OnTimeOfDay 6");
    // 'neg' is still waiting, so it is retired while the local climate manager exists.
    mission->RetireAllNotifications();
}

// The path request: a failed result while paths are disabled fires the
// next poll unreachable; a request refused by a full queue never fires.
TEST_F(NotificationKinds, PathableToPointFiresWithThePathResult) {
    PathRequestManager::PrepareLevel(true);
    Placed("Mover", "Mover", vec3(0.0f, 0.0f, 0.0f));
    struct Listener : PathResultListener {
    } filler;
    // Starts at 1 to leave exactly one free place in the queue: 'last' takes it and 'refused'
    // finds the queue full. A negative answer would mean that a filler request was itself refused.
    for (uint32_t i = 1; i < PathRequestManager::kMaxHLGRequests; ++i)
        ASSERT_GE(PathRequestManager::RequestHighLevelPath(new HLGCostModifier(false, 0.0f, -1.0f), &filler, vec3(),
                                                           vec3()),
                  0);
    Run("Note('last', game.NotifyOnEntityPathableToPoint('Mover', 1, 2, 3, M)) "
        "Note('refused', game.NotifyOnEntityPathableToPoint('Mover', 1, 2, 3, M))");
    // Removes the filler's requests first, so the dispatch has just the request of 'last' to
    // answer.
    PathRequestManager::AbortPaths(&filler);
    PathRequestManager::DispatchHLGResults();
    Tick();
    // A second poll shows that the result is reported once.
    Tick();
    EXPECT_EQ(Calls(), "last OnEntityPathableToPoint Mover false");
    EXPECT_EQ(mission->ActiveNotificationCount(), 1u);
    // 'refused' would wait forever, so it is retired and one more tick run before the path manager
    // gives up its level.
    mission->RetireAllNotifications();
    Tick();
    PathRequestManager::ReleaseLevel();
}

// Without mission rules the wave kinds fire in their first poll.
TEST_F(NotificationKinds, WaveKindsWithoutMissionRules) {
    // With no current wave to report, the callbacks hand back the numbers given, even the -1.
    Run("Note('done', game.NotifyOnWaveComplete(3, M)) Note('begin', game.NotifyOnWaveBeginning(-1, M))");
    Tick();
    EXPECT_EQ(Calls(), "done OnWaveComplete 3|begin OnWaveBeginning -1");
}

// With the mission rules: complete once the current wave passes the given
// one; beginning at the start of the given wave, or of every wave once
// without retiring, and not for a completed mission.
TEST_F(NotificationKinds, WaveKindsFollowTheSpawnManager) {
    // Declared first and so destroyed last, after the session double that is declared below it.
    ServiceDoubles doubles;
    // Must be set before CreateLevelRules, which gets its rules from this factory.
    const RulesFactory previousFactory =
        SetRulesFactory([](int32_t) -> SessionRules* { return new WaveNotificationRules; });
    SessionDouble waves{1};
    GameSession* previousSession = SetCurrentGameSession(&waves);
    ASSERT_TRUE(waves.CreateLevelRules(0));
    ASSERT_NE(GetVantorRules(), nullptr);
    SpawnManager& spawns = GetVantorRules()->GetSpawnManager();
    // Wave 3 is still the current one, so 'three' is not complete yet, and the calm state is no
    // wave start for the other two.
    spawns.currentWave = 3;
    spawns.state = SpawnManager::kState_Calm;
    Run("Note('three', game.NotifyOnWaveComplete(3, M)) Note('four', game.NotifyOnWaveBeginning(4, M)) "
        "Note('every', game.NotifyOnWaveBeginning(-1, M))");
    Tick();
    EXPECT_EQ(Calls(), "");
    spawns.currentWave = 4;
    spawns.state = SpawnManager::kState_WaveStart;
    spawns.stateTimer = 0.5f;
    Tick();
    // The state is unchanged in this second poll. 'every' stays registered after firing and must
    // remember that wave 4 was already reported.
    Tick();
    EXPECT_EQ(Calls(), "three OnWaveComplete 3|four OnWaveBeginning 4|every OnWaveBeginning 4");
    spawns.currentWave = 5;
    // The timer runs from 1 to 0 within the start of wave 5, and the two polls still give one
    // call. It carries the current wave, 5, not the -1 the notification was made with.
    spawns.stateTimer = 1.0f;
    Tick();
    spawns.stateTimer = 0.0f;
    Tick();
    EXPECT_EQ(Calls(), "every OnWaveBeginning 5");
    // Completed, before its teardown retires the notification: silent.
    spawns.currentWave = 6;
    mission->Complete();
    mission->End(false);
    Calls();
    Tick();
    EXPECT_EQ(Calls(), "");
    // The notification is still registered, which proves that the silence comes from the mission
    // being completed and not from its retirement.
    EXPECT_EQ(mission->ActiveNotificationCount(), 1u);
    // Undone in reverse: the game is left while its session is still the current one, then the
    // earlier session and factory return.
    waves.LeaveGame();
    SetCurrentGameSession(previousSession);
    SetRulesFactory(previousFactory);
}

// The camera path plays on the owner's machine only; it hands the view
// back when the path ends and never calls the script.
TEST_F(NotificationKinds, CameraPathTaskEndsSilently) {
    Entity* owner = Make("Mech", "Owner");
    Entity* remote = Make("Mech", "Remote");
    // Only the owner has a script camera entry, which marks the machine that plays the path. The
    // test reads 0 as no path, 1 as playing and 2 as ended.
    players.scriptCameras[owner] = 0;
    // Constructing the notification is enough to register it with the mission, as HasNotification
    // confirms below.
    auto* local = new CameraPathTaskNotification(mission, *owner, RsRefBase(1));
    auto* elsewhere = new CameraPathTaskNotification(mission, *remote, RsRefBase(1));
    EXPECT_EQ(players.scriptCameras[owner], 1);
    Tick();
    EXPECT_TRUE(mission->HasNotification(local));
    players.scriptCameras[owner] = 2;
    Tick();
    // The poll has retired it, so the pointer serves for this lookup alone and must not be
    // followed any more.
    EXPECT_FALSE(mission->HasNotification(local));
    EXPECT_EQ(players.scriptCameras[owner], 0);
    EXPECT_TRUE(mission->HasNotification(elsewhere));
    EXPECT_EQ(Calls(), "");
    // Without a camera entry there is no path whose end could retire this one, so the test does it
    // by hand.
    mission->RetireNotification(elsewhere);
}

}  // namespace
}  // namespace Yx::test
