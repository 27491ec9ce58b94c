// The AI controller: attach, its messages, head tracking, auto-die, the
// do-nothing lock and the impact reflex, and its script functions.
#include "game/ai/co_controller_ai.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random_generator.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/combat_reservation_messages.h"
#include "game/ai/test_ai_world.h"
#include "game/combat/combat_messages.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_game_script_fixture.h"
#include "navigation/co_locomotion.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "physics/character/co_physics_character.h"
#include "profile/game_profile.h"

namespace Yx {
namespace {

using test::AI;
using test::ServiceCalls;

const Name kDoNothing = Name::Intern("CoControllerAI::AIDoNothing");
const Name kReflex = Name::Intern("CoControllerAI::Reflex");

// A controller set up with the two states this library registers, in
// prototype order (Reflex first).
void WithStates(CoControllerAI& controller) {
    // The order decides ties: the machine takes the first state when the scores are equal, so
    // adding kDoNothing first would change the state several tests expect.
    StateMachine& machine = controller.GetOrCreateStateMachine();
    machine.AddState(kReflex);
    machine.AddState(kDoNothing);
}

const Name& CurrentStateName(const Entity* entity) {
    // The function returns a reference, so the empty name has to outlive the call. The entity
    // needs a state machine, but that machine may have no current state.
    static const Name none;
    const State* state = AI(entity).GetStateMachine()->GetCurrentState();
    return state != nullptr ? state->GetType().GetName() : none;
}

// Unit creates an entity with an AI controller and lets a callback configure it before it is
// attached, while Make gives one without that controller. Tests of timing across systems advance
// the world with Step; tests of a single counter call the controller's update directly, so that no
// other tick counts.
class ControllerAITest : public test::AIFixture {};

TEST_F(ControllerAITest, AttachDrawsBothCountdownsAndAppliesTheDefaultState) {
    RandomGenerator expected;
    Entity* unit = Unit("Grunt", vec3(), [&](CoControllerAI& c) {
        // The generator is copied inside the callback, just before attach makes its draws. A copy
        // taken after Unit returned would already be past them.
        expected = world->Random();
        WithStates(c);
    });
    // The vision countdown is drawn first, modulo 30, and the ally scan after it, modulo 10.
    // Swapping the two in the controller would change both values.
    const uint32_t vision = expected.Next() % 30;
    EXPECT_EQ(AI(unit).VisionCountdown(), int32_t(vision));
    EXPECT_EQ(AI(unit).AllyScanCountdown(), int32_t(expected.Next() % 10));
    EXPECT_EQ(AI(unit).VisionRays()->label, String("AI Vis RC:Grunt"));
    EXPECT_FALSE(AI(unit).HasOpportunityState());
    const StateMachine& machine = *AI(unit).GetStateMachine();
    EXPECT_EQ(machine.Interval(), 0.5f);
    EXPECT_TRUE(machine.IsAutoSelect());

    struct Case {
        const char* defaultState;
        const char* stateAfterTicks;
        bool locked;
    };
    // Without a default the machine selects: every state scores 0, the
    // first wins. A named state stays (the timer stays 0); AIDoNothing locks.
    const Case cases[] = {
        {"", "CoControllerAI::Reflex", false},
        {"CoControllerAI::AIDoNothing", "CoControllerAI::AIDoNothing", true},
        {"CoControllerAI::Reflex", "CoControllerAI::Reflex", false},
        {"CoControllerAI::NoSuchState", "CoControllerAI::Reflex", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultState);
        Entity* other = Unit("Other", vec3(50, 0, 0), [&](CoControllerAI& ai) {
            ai.defaultState = Name::Intern(c.defaultState);
            WithStates(ai);
        });
        // Twenty steps last longer than the machine's interval of 0.5 s, so automatic selection
        // had its chance to replace the named default.
        Step(20);
        EXPECT_EQ(CurrentStateName(other), Name::Intern(c.stateAfterTicks));
        // An unknown default name is treated like an empty one: the machine selects for itself and
        // stays unlocked.
        EXPECT_EQ(AI(other).GetStateMachine()->IsLocked(), c.locked);
        // One more step lets the world finish the removal before the next row creates another unit
        // at the same place.
        other->Destroy();
        Step();
    }
}

TEST_F(ControllerAITest, MessagesAreHandledInOrder) {
    test::RecordingVoice* voice = nullptr;
    Entity* unit = Unit("Grunt", vec3(), [](CoControllerAI&) {}, 1);
    voice = new test::RecordingVoice();
    // Just this unit gets a voice, so the ally's reaction to the shared news adds nothing to the
    // recorded calls.
    unit->AddComponent(voice);
    Entity* ally = Unit("Ally", vec3(3, 0, 0), [](CoControllerAI&) {}, 1);
    Entity* enemy = Make("Enemy", 2, vec3(0, 0, 5));
    Step(20);  // the ally scans have run
    ASSERT_EQ(AI(unit).NearbyAllies().Count(), 1u);

    // Damage: the attacker is remembered, the allies told at half
    // attention, the time kept.
    SendMessage(new DamageMessage(enemy, unit, unit, 10.0f, kDAMAGE_Ranged, vec3(0, 1, 0), nullptr), unit);
    ASSERT_NE(AI(unit).Memory().Find(enemy->Handle()), nullptr);
    // The attention equals the damage of 10, and the ally is told with 10 / 2 = 5. The ally learns
    // of the enemy only because the earlier scan put it on the unit's list.
    EXPECT_EQ(AI(unit).Memory().Find(enemy->Handle())->attention, 10.0f);
    EXPECT_EQ(AI(ally).Memory().Find(enemy->Handle())->attention, 5.0f);
    EXPECT_EQ(AI(unit).LastDamagedTime(), world->ElapsedTime());
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"CoVoiceBase::PlayDialogType DT_SeesEnemy"}));

    // Killed: team 1 counts a unit lost; team 3 keeps nothing.
    StatStore::ClearAll();
    SendMessage(new KilledMessage, unit);
    SendMessage(new KilledMessage, unit);
    uint32_t lost = 0;
    ASSERT_NE(TeamStats(1), nullptr);
    EXPECT_TRUE(TeamStats(1)->Get(Name::Intern("UnitsLost"), lost));
    // Each message adds one, with no check for a unit that already died, so two messages count as
    // two losses.
    EXPECT_EQ(lost, 2u);
    CoTeam::Of(unit)->SetTeam(3, false);
    SendMessage(new KilledMessage, unit);
    // Looking up the statistics of team 3 gives null, so the message did not create a store for it
    // either.
    EXPECT_EQ(TeamStats(3), nullptr);

    // The team change recomputed both filter words.
    EXPECT_EQ(AI(unit).VisionFilter(), PartitionQuery::MakeFilterWord(27, 2, 3));
    EXPECT_EQ(AI(unit).AllyFilter(), PartitionQuery::MakeFilterWord(23, 1, 3));
    // The unit returns to team 1, because the death messages below are judged by comparing teams.
    CoTeam::Of(unit)->SetTeam(1, false);

    // A revoked reservation clears the attack target.
    AI(unit).SetAttackTarget(enemy, false, true);
    ASSERT_EQ(AI(unit).GetAttackTarget(), enemy);
    SendMessage(new CombatReservationRevokedMessage, unit);
    EXPECT_EQ(AI(unit).GetAttackTarget(), nullptr);

    // A unit that died: friendly, a friendly player (its leader), an enemy.
    ServiceCalls().clear();
    Entity* leader = Make("Leader", 1, vec3(9, 0, 0));
    // The player controller is what tells the leader apart from the ally; both are on team 1.
    leader->AddComponent(new CoControllerPlayer());
    for (Entity* dead : {ally, leader, enemy}) {
        auto* died = new UnitDied;
        died->SetEntity(dead);
        SendMessage(died, unit);
    }
    // A message without an entity is ignored, so the list still holds three calls.
    SendMessage(new UnitDied, unit);  // names nobody
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"CoVoiceBase::PlayDialogType DT_SeeFriendlyDie",
                                                         "CoVoiceBase::PlayDialogType DT_SeeLeaderDie",
                                                         "CoVoiceBase::PlayDialogType DT_SeeEnemyDie"}));
}

TEST_F(ControllerAITest, FallingSetsTheAirborneFlagAndLandingSpeaks) {
    Entity* unit = Entity::Create(Name::Intern("Flyer"), world.get(), &domain);
    auto* character = new CoPhysicsCharacter();
    ASSERT_TRUE(unit->AddComponent(character));
    ASSERT_TRUE(unit->AddComponent(new test::RecordingVoice()));
    ASSERT_TRUE(unit->AddComponent(new CoControllerAI()));
    // The character is put on the ground first, and the recorder emptied after that, so the
    // landing below is the only source of a call.
    character->SwitchToState(CoPhysicsCharacter::kPhysOnGround);
    ServiceCalls().clear();
    character->SwitchToState(CoPhysicsCharacter::kPhysFalling);
    EXPECT_TRUE(AI(unit).IsAirborne());
    // Going from falling to in the air is not a landing: the flag stays and nothing is spoken.
    character->SwitchToState(CoPhysicsCharacter::kPhysInAir);
    EXPECT_TRUE(AI(unit).IsAirborne());
    EXPECT_TRUE(ServiceCalls().empty());
    // Reaching the ground both clears the flag and plays the line.
    character->SwitchToState(CoPhysicsCharacter::kPhysOnGround);
    EXPECT_FALSE(AI(unit).IsAirborne());
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"CoVoiceBase::PlayDialogType DT_Collision"}));
}

// Achievement progress recorded.
class RecordingTracker : public OxilAchievementTracker {
public:
    // Set installs this tracker and returns the one before it, which the destructor puts back.
    // Trackers therefore have to be destroyed in the reverse order of their creation, as local
    // variables are.
    RecordingTracker() : m_previous(Set(this)) {}
    ~RecordingTracker() override { Set(m_previous); }
    bool UpdateProgress(int32_t achievement, float value) override {
        // The value is cut to a whole number, so an entry reads as achievement and count, for
        // instance 5=2.
        updates.push_back(std::to_string(achievement) + "=" + std::to_string(int32_t(value)));
        return true;
    }
    std::vector<std::string> updates;

private:
    OxilAchievementTracker* m_previous;
};

TEST_F(ControllerAITest, KillingBlowsCountOnlyForTheLocalPlayersTeamWithAnAchievement) {
    // The session makes the entity on team 1 the local player, and its team is what the units are
    // compared with.
    StartSession(1, [this](int32_t) { return Make("Player", 1, vec3(100, 0, 0)); });
    RecordingTracker tracker;
    Entity* friendly = Unit("Friendly", vec3(), [](CoControllerAI& c) { c.achievementID = AchievementIDTypes(5); }, 1);
    Entity* hostile = Unit("Hostile", vec3(5, 0, 0), [](CoControllerAI& c) { c.achievementID = AchievementIDTypes(5); });
    Entity* plain = Unit("Plain", vec3(9, 0, 0), [](CoControllerAI&) {}, 1);
    // The friendly unit comes twice to show that the value sent is its running count, 1 and then
    // 2, not a step of 1.
    for (Entity* unit : {friendly, hostile, plain, friendly})
        SendMessage(new KillingBlowMessage(unit, -1, -1), unit);
    EXPECT_EQ(tracker.updates, (std::vector<std::string>{"5=1", "5=2"}));
    // The hostile unit has an achievement but the wrong team, and the plain one has the team but
    // no achievement. Both are turned away before the count goes up.
    EXPECT_EQ(AI(hostile).AchievementKills(), 0u);
    EXPECT_EQ(AI(plain).AchievementKills(), 0u);
}

TEST_F(ControllerAITest, HeadTrackingFollowsTheAttentionLevel) {
    Entity* player = nullptr;
    // The callback keeps the player in a local variable as well, because the rows below change its
    // velocity.
    StartSession(1, [&](int32_t) { return player = Make("Player", 1, vec3(0, 0, 10)); });
    ASSERT_NE(player, nullptr);
    struct Case {
        float span;
        float playerZ;
        bool moving;
        int ticks;
        bool tracked;
    };
    const float dt = SimWorld::kBaseStep;
    // A moving player within range is watched once L - 2 > 0; a standing
    // one while L > 0; beyond AutoHeadTrackingDistance never.
    const Case cases[] = {
        {2.0f, 10.0f, true, 1, true},    // L = 2 + dt
        {0.5f, 10.0f, true, 1, false},   // L = 0.5 + dt
        {0.5f, 10.0f, true, 50, true},   // after 1.5 s of movement
        {2.0f, 10.0f, false, 1, false},  // standing from L 0
        {2.0f, 30.0f, true, 5, false},   // out of range
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        const std::string name = "Watcher" + std::to_string(index++);
        // The player stays at z = 10 and the unit is placed at 10 - playerZ, so playerZ is their
        // distance: 30 puts the unit at z = -20.
        Entity* unit = Unit(name.c_str(), vec3(0, 0, 10.0f - c.playerZ), [&](CoControllerAI& ai) {
            ai.attentionSpan = c.span;
        });
        auto* locomotion = new test::RecordingLocomotion();
        unit->AddComponent(locomotion);
        // Movement is read from the transform's velocity. The player is not displaced, so the
        // distance holds for the whole row.
        static_cast<test::BodilessPhysics*>(player->GetCoTransform())->velocity =
            c.moving ? vec3(1, 0, 0) : vec3(0, 0, 0);
        // Direct calls give an exact number of updates. That matters for the rows which sit one dt
        // away from the limit of 2.
        for (int t = 0; t < c.ticks; ++t)
            AI(unit).UpdateHeadTracking(dt);
        const int32_t slot = AI(unit).GetLookRequest(0);
        // GetLookRequest gives an index into the locomotion's list, and it must be valid before it
        // is used below.
        ASSERT_GE(slot, 0);
        const CoLocomotion::FacingRequest& request = locomotion->LookRequests()[uint32_t(slot)];
        EXPECT_EQ(request.entity.Peek() == player, c.tracked);
        // When nobody is watched the request remains in the list with its mode set to none, so
        // priority and kind are checked in both cases.
        EXPECT_EQ(request.mode, c.tracked ? CoLocomotion::kFacing_Entity : CoLocomotion::kFacing_None);
        EXPECT_EQ(request.priority, 3);
        EXPECT_EQ(request.kindMask, 1);
        if (c.tracked) {
            EXPECT_EQ(request.vector, vec3(0, 2, 0));
        }
        unit->Destroy();
        Step();
    }

    // The attack target wins over the player; after the player stops the
    // level falls by dt a tick and the player stays watched until 0.
    Entity* unit = Unit("Fighter", vec3(0, 0, 5));
    auto* locomotion = new test::RecordingLocomotion();
    unit->AddComponent(locomotion);
    Entity* enemy = Make("Enemy", 1, vec3(4, 0, 5));
    AI(unit).SetAttackTarget(enemy, false, true);
    AI(unit).UpdateHeadTracking(dt);
    // The player is only 5 away here, but the attack target is taken first.
    EXPECT_EQ(locomotion->LookRequests()[uint32_t(AI(unit).GetLookRequest(0))].entity.Peek(), enemy);
    AI(unit).SetAttackTarget(nullptr, false, true);
    static_cast<test::BodilessPhysics*>(player->GetCoTransform())->velocity = vec3(0, 0, 0);
    AI(unit).UpdateHeadTracking(dt);
    EXPECT_FLOAT_EQ(AI(unit).HeadTrackingLevel(), 0.0f);
    // At a level of 0 a standing player is no longer watched, so the request loses its entity.
    EXPECT_EQ(locomotion->LookRequests()[uint32_t(AI(unit).GetLookRequest(0))].entity.Peek(), nullptr);
    AI(unit).SetHeadTracking(false);
    EXPECT_FALSE(AI(unit).IsHeadTracking());
}

TEST_F(ControllerAITest, AutoDieKillsAStuckUnitAndMovingResetsIt) {
    Entity* stuck = Unit("Stuck", vec3(), [](CoControllerAI& c) {
        c.autoDieEnabled = true;
        c.autoDieKillDuration = 10;
        WithStates(c);
    });
    Entity* walker = Unit("Walker", vec3(50, 0, 0), [](CoControllerAI& c) {
        c.autoDieEnabled = true;
        c.autoDieKillDuration = 10;
    });
    // A duration of 10 means ten full ticks alive: the unit is checked after each of them, and the
    // eleventh step below kills it.
    for (int tick = 1; tick <= 10; ++tick) {
        Step();
        EXPECT_FALSE(CoDamageable::Of(stuck)->dead) << tick;
        if (tick == 6)
            MoveTo(walker, vec3(66, 0, 0));
    }
    Step();
    EXPECT_TRUE(CoDamageable::Of(stuck)->dead);
    // Dying also puts the unit into the do-nothing state, which this unit has because WithStates
    // added it.
    EXPECT_EQ(CurrentStateName(stuck), kDoNothing);
    // The walker's counter started again on the tick after it moved 16
    // units.
    EXPECT_EQ(AI(walker).AutoDieCounter(), 4);
    EXPECT_FALSE(CoDamageable::Of(walker)->dead);
}

TEST_F(ControllerAITest, DoNothingLocksAndReleasesAndTheReflexHoldsTheMachine) {
    Entity* unit = Unit("Grunt", vec3(), WithStates);
    Step();
    StateMachine& machine = *AI(unit).GetStateMachine();
    ASSERT_EQ(CurrentStateName(unit), kReflex);
    // Off while not frozen changes nothing.
    AI(unit).SetDoNothing(false);
    EXPECT_EQ(CurrentStateName(unit), kReflex);
    AI(unit).SetDoNothing(true);
    EXPECT_EQ(CurrentStateName(unit), kDoNothing);
    EXPECT_TRUE(machine.IsLocked());
    // Forty steps cover more than one selection interval, so the lock is what keeps the state in
    // place.
    Step(40);
    EXPECT_EQ(CurrentStateName(unit), kDoNothing);
    AI(unit).SetDoNothing(false);
    EXPECT_FALSE(machine.IsLocked());
    EXPECT_TRUE(machine.IsAutoSelect());
    EXPECT_EQ(machine.Interval(), 0.5f);
    // Releasing selects a state at once; no step is needed before the unit is back in Reflex.
    EXPECT_EQ(CurrentStateName(unit), kReflex);

    // The reflex: switched to Reflex, held while it lasts, the reservation
    // on the attack target given up when asked.
    machine.ForceSwitch(machine.FindStateByTypeName(kDoNothing));
    Entity* target = ReservedTarget("Target", 1, vec3(0, 0, 3));
    CoCombatReservation* reservation = CoCombatReservation::Of(target);
    // The reservation is made before the reflex starts, so that its loss below can be put down to
    // the message.
    ASSERT_TRUE(reservation->Reserve(unit));
    AI(unit).SetAttackTarget(target, false, true);
    auto* begin = new BeginImpactReflexMessage;
    begin->duration = 1.0f;
    // With this flag set, the start of the reflex also gives up the unit's reservation on its
    // attack target.
    begin->firstFlag = true;
    SendMessage(begin, unit);
    EXPECT_TRUE(AI(unit).IsInImpactReflex());
    EXPECT_TRUE(AI(unit).IsInReflex());
    EXPECT_FALSE(reservation->HasReservation(unit));
    // While the reflex lasts the state refuses to be left, which is how it holds the machine
    // without locking it.
    EXPECT_FALSE(machine.FindStateByTypeName(kReflex)->CanExit());
    SendMessage(new EndImpactReflexMessage, unit);
    EXPECT_FALSE(AI(unit).IsInImpactReflex());
    EXPECT_TRUE(machine.FindStateByTypeName(kReflex)->CanExit());

    // A machine without an AIDoNothing state ignores the lock.
    Entity* plain = Unit("Plain", vec3(40, 0, 0), [](CoControllerAI& c) {
        c.GetOrCreateStateMachine().AddState(kReflex);
    });
    Step();
    AI(plain).SetDoNothing(true);
    // With no state to hold, a lock would freeze the unit in whatever it was doing, so the request
    // has no effect at all.
    EXPECT_FALSE(AI(plain).GetStateMachine()->IsLocked());
    EXPECT_EQ(CurrentStateName(plain), kReflex);
}

TEST_F(ControllerAITest, AnExpiringWeaponIsPutAwayAfterItsActiveDuration) {
    Entity* unit = Unit("Grunt", vec3());
    const float dt = SimWorld::kBaseStep;
    AI(unit).UpdateWeaponActiveTime(dt);  // no weapon
    EXPECT_EQ(AI(unit).weaponActiveTime, 0.0f);
    CoWeapon* weapon = Arm(unit, 20.0f);
    weapon->SetActive(true);
    AI(unit).UpdateWeaponActiveTime(dt);  // it does not expire
    // Time is counted just for a weapon that expires; an active one without that setting leaves
    // the counter at 0.
    EXPECT_EQ(AI(unit).weaponActiveTime, 0.0f);
    weapon->expiring = true;
    weapon->activeDuration = 0.11f;
    // Three steps add up to more than 0.09 s but stay below 0.11 s, so the weapon is still out.
    // The fourth passes the duration.
    for (int i = 0; i < 3; ++i)
        AI(unit).UpdateWeaponActiveTime(dt);
    EXPECT_TRUE(weapon->IsActive());
    EXPECT_GT(AI(unit).weaponActiveTime, 0.09f);
    AI(unit).UpdateWeaponActiveTime(dt);
    EXPECT_FALSE(weapon->IsActive());
    // The counter returns to 0 with the weapon put away, so the next weapon drawn gets its full
    // duration.
    EXPECT_EQ(AI(unit).weaponActiveTime, 0.0f);
}

TEST(ControllerAIWeapons, RangedAndMeleeByRangeLessBuffer) {
    CoWeapon weapon;
    const struct {
        float range, buffer;
        bool ranged;
    } cases[] = {{20, 2, true}, {2, 2, false}, {1, 2, false}, {2.5f, 2, true}};
    // A weapon is ranged when its range exceeds the buffer: 2.5 against 2 is ranged, while 2
    // against 2 is melee. Each weapon falls into exactly one of the two kinds.
    for (const auto& c : cases) {
        weapon.range = c.range;
        weapon.attackRangeBuffer = c.buffer;
        EXPECT_EQ(CoControllerAI::IsRangedWeapon(weapon), c.ranged) << c.range;
        EXPECT_EQ(CoControllerAI::IsMeleeWeapon(weapon), !c.ranged) << c.range;
    }
}

TEST(ControllerAIKeys, DeclaredInOrderWithTheirDefaults) {
    CoControllerAI controller;
    const RTTIType& type = CoControllerAI::StaticType();
    EXPECT_EQ(type.Parent(), &CoControllerAgent::StaticType());
    for (const char* key : {"SkipZTargetingRaycast", "PostCutsceneState", "SightDistance", "OpporunisticChance",
                            "TargetCirclingHandler", "NeverVisibleProtoNames", "AutoDieKillDuration"})
        EXPECT_NE(type.FindAttribute(Name::Intern(key)), nullptr) << key;
    // These are the values of a controller that was constructed but not attached, so no entity or
    // setup has changed them.
    EXPECT_EQ(controller.GetSightFOVAngle(), 180.0f);
    EXPECT_EQ(controller.GetMemoryTicks(), 300);
    EXPECT_EQ(controller.GetPostCutsceneState(), Name::Intern("CoControllerAI::Idle"));
    controller.postCutsceneState = Name::Intern("CoControllerAI::Sleep");
    EXPECT_EQ(controller.GetPostCutsceneState(), Name::Intern("CoControllerAI::Sleep"));
    // Keys that would break the arithmetic are made safe.
    controller.SetSightFOVAngle(NAN);
    // NaN does not get through to the field of view, where comparisons against it would all come
    // out false.
    EXPECT_EQ(controller.GetSightFOVAngle(), 180.0f);
    controller.SetMemoryTicks(-5);
    // A negative number becomes 0, not the default of 300.
    EXPECT_EQ(controller.GetMemoryTicks(), 0);
}

class ControllerAIScripts : public test::GameScriptFixtureOn<test::AIFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn::SetUp();
        EntityWorld::Register(world.get());
        unit = Unit("Grunt", vec3(), WithStates);
        unit->SetName(Name::Intern("Grunt"));
        // One step lets the machine choose its first state, so that the scripts start from Reflex.
        Step();
    }
    void TearDown() override {
        EntityWorld::Unregister(world.get());
        GameScriptFixtureOn::TearDown();
    }
    // The unit is owned by the world; this pointer is set again for each test.
    Entity* unit = nullptr;
};

TEST_F(ControllerAIScripts, EveryArgumentCountIsChecked) {
    const std::vector<std::string> names = {"'Grunt'", "true", "false"};
    // The four results stand for calls with zero to three arguments. The last call passes true and
    // then false, and the unit is still frozen after it, so the third argument does not count.
    EXPECT_EQ(CallWithArgumentCounts("game.AIDoNothing", 3, names), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(CurrentStateName(unit), kDoNothing);
    EXPECT_EQ(CallWithArgumentCounts("game.SetCanAttack", 3, {"'Grunt'", "false", "true"}),
              (std::vector<std::string>{"", "", "", ""}));
    EXPECT_FALSE(AI(unit).CanAttack());
    // Without arguments the function counts the one AI unit present. With arguments that do not
    // fit, it gives nothing rather than 0.
    EXPECT_EQ(CallWithArgumentCounts("game.GetAICount", 3), (std::vector<std::string>{"1", "", "", ""}));
    EXPECT_EQ(CallWithArgumentCounts("game.GetAttackTarget", 3, names), (std::vector<std::string>{"", "", "", ""}));
    Entity* enemy = Make("Enemy", 1, vec3(0, 0, 4));
    enemy->SetName(Name::Intern("Enemy"));
    AI(unit).SetAttackTarget(enemy, false, true);
    EXPECT_EQ(Run("return game.GetAttackTarget('Grunt') ~= nil"), "true");
    // The enemy was created without an AI controller. It can be someone's target, yet it cannot be
    // asked for a target of its own in the call after this one.
    EXPECT_EQ(Run("return game.GetAICount(game.GetAttackTarget('Grunt'))"), "");
    EXPECT_EQ(Run("return game.GetAttackTarget('Enemy')"), "");
    // An explicit nil counts as false and releases the unit, unlike a call that leaves the
    // argument out.
    EXPECT_EQ(Run("game.AIDoNothing('Grunt', nil)"), "");
    EXPECT_NE(CurrentStateName(unit), kDoNothing);
}

}  // namespace
}  // namespace Yx
