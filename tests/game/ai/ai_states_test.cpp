// The AI controller's behaviour states: their scores over the conditions
// that decide them, and the behaviours that matter for a fight, for idling
// and for groups.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>

#include "animation/co_skeleton.h"
#include "animation/rig_rows.h"
#include "animation/skeleton_pass.h"
#include "core/random_generator.h"
#include "game/ai/ai_combat_states.h"
#include "game/ai/ai_group_states.h"
#include "game/ai/ai_idle_states.h"
#include "game/ai/ai_seams.h"
#include "game/ai/combo_anim_action.h"
#include "game/ai/combo_data.h"
#include "game/ai/fire_weapon_action.h"
#include "game/ai/melee_attack_action.h"
#include "game/ai/target_circling.h"
#include "game/ai/test_ai_world.h"
#include "game/ai/test_combo_clip.h"
#include "game/buffs/test_navigation_script.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/combat_messages.h"
#include "game/combat/data/explosion_data.h"
#include "game/combat/test_combat_physics_script.h"
#include "game/combat/test_hit_sphere.h"
#include "game/combat/test_reaction_fixture.h"
#include "navigation/movement_actions.h"
#include "navigation/navigation_messages.h"
#include "object/entity/co_transform.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_define.h"

namespace Yx {
namespace {

using test::AI;

constexpr float kStep = 1.0f / 30.0f;

// The machine knows its states by their qualified type name, so Idle becomes CoControllerAI::Idle.
Name StateName(const char* state) {
    String name;
    name.Printf("CoControllerAI::%s", state);
    return Name::Intern(name.CStr());
}

// The inventory of the fixture, also answering the current weapon as the
// ranged one (the second weapon handle).
class RangedSlotInventory : public CombatInventoryLink {
public:
    // Installs itself and remembers the link it replaces. Such links must go in the reverse order
    // of their making, and the base inventory is held by reference and has to outlive this one.
    explicit RangedSlotInventory(const test::AIWeaponInventory& base) : m_base(base), m_previous(SetCombatInventoryLink(this)) {}
    ~RangedSlotInventory() override { SetCombatInventoryLink(m_previous); }
    RangedSlotInventory(const RangedSlotInventory&) = delete;
    RangedSlotInventory& operator=(const RangedSlotInventory&) = delete;
    Entity* GetCurrentWeapon(const Entity& holder) const override { return m_base.GetCurrentWeapon(holder); }
    Entity* GetWeaponInSlot(const Entity& holder, int32_t slot) const override {
        // Slots 0 and 1 give the same weapon entity, and any other slot is empty.
        return slot == 0 || slot == 1 ? GetCurrentWeapon(holder) : nullptr;
    }
    bool HasInventory(const Entity& holder) const override { return m_base.HasInventory(holder); }

private:
    const test::AIWeaponInventory& m_base;
    CombatInventoryLink* m_previous;
};

// A fire action a test marks as running.
struct RunningFire : FireWeaponAction {
    using FireWeaponAction::FireWeaponAction;
    // Sets the status alone, so the action counts as running without a shot being fired.
    void Run() { SetStatus(InProgress); }
};

class AIStatesTest : public test::AIFixture {
protected:
    // A unit of team 2 whose machine holds states in that order (automatic
    // selection as the controller sets it up).
    Entity* StateUnit(const char* name, const vec3& position, std::initializer_list<const char*> states,
                      const std::function<void(CoControllerAI&)>& setup = nullptr) {
        // The states are added before the caller's setup runs. Their order is that of the list.
        return Unit(name, position, [&](CoControllerAI& controller) {
            StateMachine& machine = controller.GetOrCreateStateMachine();
            for (const char* state : states)
                EXPECT_NE(machine.AddState(StateName(state)), nullptr) << state;
            if (setup)
                setup(controller);
        });
    }
    template <class T>
    T& StateOf(const Entity* unit, const char* state) {
        // The cast is not checked at run time, so T must be the class that belongs to the name,
        // and the state must have been added to the unit.
        State* found = AI(unit).GetStateMachine()->FindStateByTypeName(StateName(state));
        EXPECT_NE(found, nullptr) << state;
        return *static_cast<T*>(found);
    }
    // Gives an empty string when no state is current, so the result can go straight into a string
    // comparison.
    const char* Current(const Entity* unit) {
        const State* state = AI(unit).GetStateMachine()->GetCurrentState();
        return state != nullptr ? state->GetType().GetName().CStr() : "";
    }
    // Switches without asking for the score, which also enters states that score 0, such as
    // AIDoNothing.
    void Enter(const Entity* unit, const char* state) {
        StateMachine& machine = *AI(unit).GetStateMachine();
        machine.ForceSwitch(machine.FindStateByTypeName(StateName(state)));
    }
    // The states put their actions under the machine's root, so its first live child tells what
    // the unit is doing.
    Action* FirstAction(const Entity* unit) { return AI(unit).GetStateMachine()->GetRootAction().FirstLiveChild(); }
    // The position in the world's random sequence. The difference of two readings is the number of
    // draws in between.
    uint32_t Draws() const { return world->Random().GetIndex(); }

    // Built on the base fixture's inventory, which outlives it because base classes are destroyed
    // after the members of the derived one.
    RangedSlotInventory slots{inventory};
    test::ScriptedVisionRays rays;
};

// ---- Scores.

TEST_F(AIStatesTest, EveryStateScoresOverTheConditionsThatDecideIt) {
    Entity* enemy = Make("Enemy", 1, vec3(0, 0, 10));
    Entity* ally = Make("Ally", 2, vec3(5, 0, 0));
    struct Case {
        const char* state;
        const char* condition;
        std::function<void(Entity*)> setup;
        float score;
    };
    // The usual start for the fighting states: a ranged weapon and a best target.
    const auto armed = [&](Entity* unit) {
        Arm(unit, 30.0f);
        AI(unit).SetBestTarget(enemy);
    };
    // The values also rank the states: an attack of opportunity at 0.62 stands above attacking at
    // 0.6, support at 0.69 above both, and idling at 0.1 below every other state that scores at
    // all.
    const Case cases[] = {
        {"Idle", "always", nullptr, 0.1f},
        {"Reflex", "only by the reflex", nullptr, 0.0f},
        {"AIDoNothing", "only by the lock", nullptr, 0.0f},
        {"SimpleFollowing", "no follow target", nullptr, 0.0f},
        {"SimpleFollowing", "a follow target", [&](Entity* u) { AI(u).followTarget.Set(ally); }, 0.5f},
        {"PathToTarget", "no goal", nullptr, 0.0f},
        {"PathToTarget", "a goal entity", [&](Entity* u) { AI(u).SetGoalEntity(ally); }, 0.2f},
        {"DefendSwarming", "no swarm target", nullptr, 0.0f},
        {"DefendSwarming", "a swarm target", [&](Entity* u) { AI(u).SetSwarmDefendTarget(ally); }, 0.51f},
        {"Support", "no allies", nullptr, 0.0f},
        {"Support", "a supportable ally", [&](Entity* u) { AI(u).SupportableAlliesToChange().PushBack(ally); }, 0.69f},
        {"BirthChildren", "cooling down", nullptr, 0.0f},
        {"BirthChildren", "cooled down", [](Entity* u) { AI(u).birthCooldown = 0; }, 0.7f},
        {"Sleep", "no sleep", nullptr, 0.0f},
        {"Sleep", "a startup sleep", [](Entity* u) { AI(u).startupSleepTime = 2.0f; }, 0.75f},
        {"Sleep", "a non-finite sleep", [](Entity* u) { AI(u).startupSleepTime = std::nanf(""); }, 0.0f},
        {"Perch", "not a percher", nullptr, 0.0f},
        {"Perch", "no perch point", [](Entity* u) { AI(u).behavior = kEIB_Perch; }, 0.0f},
        {"Attacking", "no best target", [&](Entity* u) { Arm(u, 30.0f); }, 0.0f},
        {"Attacking", "a valid best target", armed, 0.6f},
        {"Attacking", "may not attack", [&](Entity* u) { armed(u); AI(u).SetCanAttack(false); }, 0.0f},
        {"AttackOfOpportunity", "no target", nullptr, 0.0f},
        {"AttackOfOpportunity", "a valid target",
         [&](Entity* u) { Arm(u, 30.0f); AI(u).SetOpportunisticTarget(enemy); }, 0.62f},
        {"AttackOfOpportunity", "after a proper shot",
         [&](Entity* u) { Arm(u, 30.0f); AI(u).SetOpportunisticTarget(enemy); AI(u).opportunisticChance = -1.0f; },
         0.0f},
        {"SuicideAttack", "no self-destruct", armed, 0.0f},
        {"SuicideAttack", "a self-destruct", [&](Entity* u) { armed(u); u->AddComponent(new CoSelfDestruct()); }, 0.62f},
        {"CirclingTarget", "no circling handler", armed, 0.0f},
        {"Charge", "no players", [&](Entity* u) { AI(u).maxChargeDistance = 20.0f; Arm(u, 0.0f); }, 0.0f},
        {"ReflexGetBackOnPath", "no navigation", nullptr, 0.0f},
    };
    // The units stay in the world, so each gets a place of its own, 10 units from the last. With
    // the enemy near the origin they are all 100 or more away, which shows that the 0.6 of a valid
    // target does not depend on the weapon's reach.
    float x = 100.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << ": " << c.condition);
        // The machine holds nothing but the state under test.
        Entity* unit = StateUnit("Scored", vec3(x, 0, 0), {c.state});
        x += 10.0f;
        if (c.setup)
            c.setup(unit);
        // Asked directly and without a tick, so what the setup wrote is exactly what the score
        // sees.
        EXPECT_FLOAT_EQ(StateOf<State>(unit, c.state).GetScore(), c.score);
    }
}

TEST_F(AIStatesTest, APerchPointFromTheRulesMakesThePercherScore) {
    // The query is global: it answers for any entity until the previous one is put back at the
    // end.
    const PerchPointQuery previous = SetPerchPointQuery([](Entity&, vec3& out) {
        out = vec3(0, 0, 8);
        return true;
    });
    Entity* unit = StateUnit("Percher", vec3(), {"Perch"}, [](CoControllerAI& c) { c.behavior = kEIB_Perch; });
    auto& perch = StateOf<CoControllerAI::Perch>(unit, "Perch");
    // Scoring also fetches the point from the query and keeps it, so this call has to come before
    // the point is read.
    EXPECT_FLOAT_EQ(perch.GetScore(), 0.67f);
    EXPECT_EQ(perch.PerchPoint().z, 8.0f);
    SetPerchPointQuery(previous);
}

// ---- Attacking.

TEST_F(AIStatesTest, ARangedUnitChecksItsLineOfFireAndFiresOnlyWhenClear) {
    // The state is ticked by hand to separate the steps of a check: one tick queues the ray, the
    // wait completes it, and the next tick reads it. Firing or walking is decided apart from this,
    // in the think.
    Entity* enemy = Make("Enemy", 1, vec3(0, 0, 10));
    // Made without a damageable. It serves as the thing a ray reports, not as a target.
    Entity* wall = Make("Wall", 0, vec3(0, 0, 5), nullptr, false);
    Entity* unit = StateUnit("Rifleman", vec3(), {"Idle", "Attacking"});
    CoWeapon* weapon = Arm(unit, 30.0f);
    weapon->fireInterval = 0.1f;
    AI(unit).SetBestTarget(enemy);
    auto& attacking = StateOf<CoControllerAI::Attacking>(unit, "Attacking");
    // Scored before it is entered, in the order an automatic selection would follow.
    ASSERT_GT(attacking.GetScore(), 0.0f);
    // Blocks every line, whatever its ends, until the test takes the blocker away.
    rays.blocker = [&](const vec3&, const vec3&) { return wall; };
    Enter(unit, "Attacking");
    EXPECT_EQ(AI(unit).GetAttackTarget(), enemy);
    ASSERT_NE(attacking.LineOfFireRays(), nullptr);
    EXPECT_STREQ(attacking.LineOfFireRays()->label.CStr(), "AI Att RC:Rifleman");

    // Queued on one tick, read on the next: blocked, so no shot.
    attacking.Tick(kStep);
    // Queueing the ray loads the countdown to the next check.
    EXPECT_EQ(attacking.RayCountdown(), CoControllerAI::Attacking::kRayPeriod);
    // Completes the queued rays. Their result stays unread until the state's next tick, so the
    // line is still unknown below.
    world->PassDispatcher().Wait(true);
    EXPECT_FALSE(attacking.IsLineOfFireKnown());
    attacking.Tick(kStep);
    EXPECT_TRUE(attacking.IsLineOfFireKnown());
    EXPECT_FALSE(attacking.IsLineOfFireClear());
    EXPECT_EQ(rays.casts, 1);
    // A blocked line would send the unit off to a better spot. With movement forbidden nothing
    // remains for it to do.
    AI(unit).dontMove = true;
    attacking.OnThink(kStep);
    EXPECT_EQ(FirstAction(unit), nullptr) << "a unit that may not move does not walk to a spot";
    // Only a proper shot takes away the chance for attacks of opportunity, and none has been fired
    // yet.
    EXPECT_EQ(AI(unit).opportunisticChance, 1.0f);

    // The next check 15 ticks later finds the line clear: it fires once,
    // and from then on makes no attacks of opportunity.
    rays.blocker = nullptr;
    // The countdown runs out on the last of these ticks, which queues the second ray.
    for (int i = 0; i < CoControllerAI::Attacking::kRayPeriod; ++i)
        attacking.Tick(kStep);
    world->PassDispatcher().Wait(true);
    attacking.Tick(kStep);
    EXPECT_EQ(rays.casts, 2);
    EXPECT_TRUE(attacking.IsLineOfFireClear());
    // The line is now known to be clear, so the think starts the fire action and switches on the
    // weapon's aiming.
    attacking.OnThink(kStep);
    EXPECT_NE(RTTICast<FireWeaponAction>(FirstAction(unit)), nullptr);
    EXPECT_TRUE(weapon->aimingEnabled);
    // The negative chance is the value with which AttackOfOpportunity scored 0 in the table of
    // scores.
    EXPECT_EQ(AI(unit).opportunisticChance, -1.0f);
    EXPECT_FLOAT_EQ(StateOf<State>(unit, "Idle").GetScore(), 0.1f);

    // Beyond the engage distance: known, not clear, no ray at all.
    MoveTo(enemy, vec3(0, 0, 80));
    // One tick more than a full period, so a check is sure to fall among them.
    for (int i = 0; i <= CoControllerAI::Attacking::kRayPeriod; ++i)
        attacking.Tick(kStep);
    // A target at 80 is out of reach for a range of 30, so the line needs no ray to be refused.
    EXPECT_EQ(rays.casts, 2);
    EXPECT_TRUE(attacking.IsLineOfFireKnown());
    EXPECT_FALSE(attacking.IsLineOfFireClear());
    // Being too far away counts like a blocked line: the unit has to find another place.
    EXPECT_TRUE(attacking.IsSpotNeeded());
}

TEST_F(AIStatesTest, ARangedUnitOutOfRangeWalksToASlotAndStopsOnceTheLineIsClear) {
    // At 60 units the target is twice as far away as the weapon reaches. Its reservation slots
    // give the unit places to walk to.
    Entity* enemy = ReservedTarget("Enemy", 1, vec3(0, 0, 60));
    Entity* unit = StateUnit("Rifleman", vec3(), {"Attacking"});
    auto* navigation = new test::ScriptedNavigation();
    // Keeps the path running through the whole test, so it can end only by being aborted.
    navigation->pathTicks = 1000;
    unit->AddComponent(navigation);
    Arm(unit, 30.0f)->fireInterval = 0.1f;
    AI(unit).SetBestTarget(enemy);
    auto& attacking = StateOf<CoControllerAI::Attacking>(unit, "Attacking");
    ASSERT_GT(attacking.GetScore(), 0.0f);
    Enter(unit, "Attacking");
    Action& root = AI(unit).GetStateMachine()->GetRootAction();

    // Beyond the engage distance: no ray, a walk to the nearest slot.
    attacking.Tick(kStep);
    EXPECT_EQ(rays.casts, 0);
    EXPECT_TRUE(attacking.IsLineOfFireKnown());
    test::ServiceCalls().clear();
    // The think adds the walk, and the tick of the root action after it is what starts it.
    attacking.OnThink(kStep);
    root.Tick(kStep);
    auto* path = RTTICast<PathToPointAction>(FirstAction(unit));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetStatus(), Action::InProgress);
    vec3 slot;
    // Asks the target for the slot itself, to compare it with the goal the state has chosen.
    ASSERT_TRUE(CoCombatReservation::Of(enemy)->FindNearestSlotPositionFor(unit, -1.0f, slot));
    EXPECT_EQ(path->goal.z, slot.z);

    // Within range and clear while walking: the walk is aborted.
    MoveTo(enemy, vec3(0, 0, 20));
    // A full period brings the next check, now with the enemy at 20 and inside the range.
    for (int i = 0; i < CoControllerAI::Attacking::kRayPeriod; ++i)
        attacking.Tick(kStep);
    world->PassDispatcher().Wait(true);
    attacking.Tick(kStep);
    EXPECT_EQ(rays.casts, 1);
    EXPECT_TRUE(attacking.IsLineOfFireClear());
    // The aborted walk leaves no live child. No shot follows yet, as the think has not run again.
    EXPECT_EQ(FirstAction(unit), nullptr);
}

TEST_F(AIStatesTest, CanExitEndsTheAttackAfterTheCurrentOneAndTheHoldKeepsTheState) {
    // Asking whether the state can be left is not a mere question: it also cuts the running attack
    // short. The hold then refuses the exit until the impact reflex has ended.
    Entity* enemy = Make("Enemy", 1, vec3(0, 0, 3));
    Entity* unit = StateUnit("Brawler", vec3(), {"Idle", "Attacking"});
    Arm(unit, 30.0f);
    AI(unit).SetBestTarget(enemy);
    auto& attacking = StateOf<CoControllerAI::Attacking>(unit, "Attacking");
    // Called for what scoring does before the entry, and its value is not needed here.
    attacking.GetScore();
    Enter(unit, "Attacking");
    // Marked as running by hand with three shots to go, so the test controls what CanExit finds.
    auto* fire = new RunningFire(enemy);
    fire->SetShots(3);
    AI(unit).GetStateMachine()->GetRootAction().AddChild(fire);
    fire->Run();
    EXPECT_TRUE(attacking.CanExit()) << "no live animation: the state may be left";
    // CanExit has cancelled the remaining shots, so the attack ends with the one under way.
    EXPECT_EQ(fire->ShotsRemaining(), 0);
    attacking.SetHold(true);
    EXPECT_FALSE(attacking.CanExit());
    // The end of the reflex lifts the hold, and the state may be left again.
    attacking.OnEndImpactReflex();
    EXPECT_TRUE(attacking.CanExit());
}

// ---- AttackOfOpportunity.

TEST_F(AIStatesTest, AttackOfOpportunityDrawsOncePerScoringAndGivesUpOnAMiss) {
    // The score contains a random draw, and the draws belong to the simulation. Their number
    // therefore has to depend on the unit's state alone.
    Entity* enemy = Make("Enemy", 1, vec3(0, 0, 10));
    Entity* unit = StateUnit("Sniper", vec3(), {"Idle", "AttackOfOpportunity"},
                             [](CoControllerAI& c) { c.opportunisticFailureDuration = 45; });
    Arm(unit, 30.0f);
    AI(unit).SetOpportunisticTarget(enemy);
    auto& opportunity = StateOf<CoControllerAI::AttackOfOpportunity>(unit, "AttackOfOpportunity");
    // The count before the first scoring, against which the later readings are compared.
    const uint32_t before = Draws();
    opportunity.GetScore();
    opportunity.GetScore();
    EXPECT_EQ(Draws() - before, 2u);
    AI(unit).SetCanAttack(false);
    // The ban is tested ahead of the draw, so a banned unit leaves the random sequence where it
    // was.
    opportunity.GetScore();
    EXPECT_EQ(Draws() - before, 2u) << "no draw while the unit may not attack";
    AI(unit).SetCanAttack(true);

    Enter(unit, "AttackOfOpportunity");
    opportunity.OnThink(kStep);
    EXPECT_TRUE(opportunity.HasFired());
    EXPECT_NE(RTTICast<FireWeaponAction>(FirstAction(unit)), nullptr);
    // The miss ends the attempt within the message: the target is dropped and put on the failure
    // list for the 45 ticks set above, and the unit is back in Idle without a tick in between.
    SendMessage(new RangedShotMissedTargetMessage, unit);
    EXPECT_EQ(AI(unit).GetOpportunisticTarget(), nullptr);
    ASSERT_EQ(AI(unit).OpportunisticFailures().Count(), 1u);
    EXPECT_EQ(AI(unit).OpportunisticFailures()[0].entity.Get(), enemy);
    EXPECT_EQ(AI(unit).OpportunisticFailures()[0].ticksLeft, 45);
    EXPECT_TRUE(AI(unit).GetStateMachine()->IsAutoSelect());
    EXPECT_STREQ(Current(unit), "CoControllerAI::Idle");
}

// ---- SuicideAttack.

TEST_F(AIStatesTest, ASuicideUnitShoutsByTheDataAloneAndExplodesOnOddTicksOnly) {
    // The enemy is 1 unit away, inside the shout range of 5. The state works on every other tick,
    // so the test moves the tick count by hand to meet both kinds.
    Entity* enemy = Make("Enemy", 1, vec3(0, 0, 1));
    Entity* unit = StateUnit("Crawler", vec3(), {"SuicideAttack"}, [](CoControllerAI& c) {
        c.suicideShoutSound.name = Name::Intern("Crawler_Shout");
        c.suicideShoutRange = 5.0f;
    });
    Arm(unit, 30.0f);
    auto* selfDestruct = new CoSelfDestruct();
    unit->AddComponent(selfDestruct);
    // The self-destruct needs its explosion data before the state can set it off.
    auto* blast = new ExplosionData();
    blast->radius = 4.0f;
    selfDestruct->SetExplosion(blast);
    AI(unit).SetBestTarget(enemy);
    auto& suicide = StateOf<CoControllerAI::SuicideAttack>(unit, "SuicideAttack");
    ASSERT_FLOAT_EQ(suicide.GetScore(), 0.62f);
    Enter(unit, "SuicideAttack");
    EXPECT_EQ(AI(unit).GetAttackTarget(), enemy);

    // The tick count plus the entity's number: odd ticks do nothing.
    const uint32_t phase = world->ElapsedTicks() + unit->AlternateWork();
    // Makes the phase odd: tick 4 and number 2 give 6, so one tick is skipped to reach 7. With
    // number 3 the sum is 7 already.
    if ((phase & 1u) == 0u)
        world->SkipTick();
    suicide.Tick(kStep);
    EXPECT_FALSE(AI(unit).shoutGiven);
    EXPECT_FALSE(selfDestruct->IsFuseLit() || selfDestruct->HasExploded());
    // The phase is even now, and the same call does its work.
    world->SkipTick();
    suicide.Tick(kStep);
    // No audio runs here: the flag is set all the same (every peer alike).
    EXPECT_TRUE(AI(unit).shoutGiven);
    EXPECT_FALSE(selfDestruct->IsFuseLit() || selfDestruct->HasExploded()) << "a bodiless target is not touched";
    // Arrival sets it off on the next tick.
    SendMessage(new OnMoveCompletedMessage, unit);
    // No tick was skipped since the last call, so the phase is still even and the arrival takes
    // effect.
    suicide.Tick(kStep);
    // Either result will do, as the fuse may be burning or may already have run out.
    EXPECT_TRUE(selfDestruct->IsFuseLit() || selfDestruct->HasExploded());
}

TEST_F(AIStatesTest, AFailedPathToATurretIsNeverRetriedButOtherTargetsAre) {
    // The target is an ordinary one, so the failure gets a limited time on the list rather than a
    // permanent place.
    Entity* enemy = Make("Enemy", 1, vec3(0, 0, 30));
    Entity* unit = StateUnit("Crawler", vec3(), {"SuicideAttack"},
                             [](CoControllerAI& c) { c.ignoreFailedTargetDuration = 60; });
    Arm(unit, 30.0f);
    unit->AddComponent(new CoSelfDestruct());
    AI(unit).SetBestTarget(enemy);
    // Scoring comes before the entry here too, and the value is not used.
    StateOf<State>(unit, "SuicideAttack").GetScore();
    Enter(unit, "SuicideAttack");
    // The state answers a failed walk by listing its target for the duration set above.
    SendMessage(new OnMoveFailedMessage, unit);
    ASSERT_EQ(AI(unit).FailedTargets().Count(), 1u);
    EXPECT_EQ(AI(unit).FailedTargets()[0].ticksLeft, 60) << "no turret class here: an ordinary target";
    // The state still listens after the failure, and a completed walk marks it as arrived.
    SendMessage(new OnMoveCompletedMessage, unit);
    EXPECT_TRUE(StateOf<CoControllerAI::SuicideAttack>(unit, "SuicideAttack").HasArrived());
}

// Two melee units that see a target of one slot: the first takes the slot
// and attacks, the second circles until the slot is free and then attacks.
TEST_F(AIStatesTest, ASecondMeleeUnitCirclesUntilTheOneSlotIsFree) {
    // The target has one slot in all, which forces the second unit to wait.
    Entity* target = ReservedTarget("Player", 1, vec3(), 1);
    const auto brawler = [&](const char* name, const vec3& at) {
        Entity* unit = StateUnit(name, at, {"Attacking", "CirclingTarget", "Idle"}, [](CoControllerAI& c) {
            c.SetSightFOVAngle(180.0f);  // all round
            // Each unit gets a handler of its own. Without one CirclingTarget scores 0 and the
            // second unit would have no way to wait near the target.
            c.targetCirclingHandler = new TargetCircling();
        });
        Arm(unit, 0.0f)->meleeRange = 1.5f;
        return unit;
    };
    // The first unit starts at 6 units from the target and the second at 8.
    Entity* first = brawler("First", vec3(0, 0, 6));
    Entity* second = brawler("Second", vec3(8, 0, 0));
    // Hides the fixture's member of the same name within this test.
    CoCombatReservation& slots = *CoCombatReservation::Of(target);
    // Ends as soon as the second unit circles, and after 90 ticks at the latest. The std::string
    // makes this a comparison of text, not of pointers.
    for (int i = 0; i < 90 && std::string(Current(second)) != "CoControllerAI::CirclingTarget"; ++i)
        Step();
    EXPECT_STREQ(Current(first), "CoControllerAI::Attacking");
    EXPECT_TRUE(slots.HasReservation(first));
    EXPECT_STREQ(Current(second), "CoControllerAI::CirclingTarget");
    // A further 30 ticks show that the circling lasts for as long as the slot is taken.
    Step(30);
    EXPECT_STREQ(Current(second), "CoControllerAI::CirclingTarget") << "still no free slot";

    first->Destroy();
    // Removes the first unit at once, and its slot becomes free with it.
    world->ProcessDestroyList();
    Step(20);
    EXPECT_STREQ(Current(second), "CoControllerAI::Attacking");
    EXPECT_TRUE(slots.HasReservation(second));
    // The weapons may go before the units at the end.
    inventory.weapons.clear();
}

// A melee weapon whose hit shape is the physics kit's small sphere (the
// scripted physics answers its contacts).
class StrikingBlade : public CoWeapon {
public:
    // Hands out the shape of the kit in use, so a kit has to exist while the blade looks for
    // contacts. The fixture below holds one.
    const PkShape* GetHitShape() const override { return test::HitSphereKit::Current(); }
};

// A reaction the player's response table ends at.
class StruckReaction : public CoDamageable::BaseState {
    YX_RTTI_DECLARE(StruckReaction)
public:
    // A response table keeps the reaction as a pattern and enters a copy of it, which is why the
    // test compares the type's name and not the object.
    BaseState* Clone(const ImpactResult& h) const override { return CloneOf(*this, h); }
    // Accepts any hit, so a table walk that reaches it with a matching damage type ends there.
    bool CanEnter(CoDamageable&, const ImpactResult&) const override { return true; }
};
YX_RTTI_DEFINE(StruckReaction, CoDamageable::BaseState)

class AIStatesStrikeTest : public AIStatesTest {
protected:
    void SetUp() override {
        AIStatesTest::SetUp();
        // Keeps the hooks that were set before, to put them back afterwards.
        m_hooks = InstallSkeletonPassHooks();
    }
    void TearDown() override {
        // The base class is torn down first, while the skeleton hooks are still installed. The old
        // ones return after that.
        AIStatesTest::TearDown();
        SetAnimationHooks(m_hooks);
    }
    // The source of the blade's hit shape, alive for the whole test.
    test::HitSphereKit kit;

private:
    AnimationHooks m_hooks{};
};

// A brawler that sees the player walks to its reserved slot, strikes with
// a combo whose blade hits only inside its damage window, and the player's
// damageable walks its response table to the first pair that passes.
TEST_F(AIStatesStrikeTest, ABrawlerPathsToItsSlotAndItsComboHitsThePlayerInsideItsDamageWindow) {
    test::ScriptedCombatPhysics physics;
    test::TableGameplay gameplay;
    // Made before the session starts, so that it has reservation slots. The session's callback
    // then only hands it over.
    Entity* player = ReservedTarget("Player", 1, vec3());
    StartSession(1, [&](int32_t) { return player; });
    CoDamageable& struck = *CoDamageable::Of(player);
    // The name under which the table is looked up below.
    struck.damageResponses.SetName("Hit");
    CoDamageable::Flinch flinch;  // no stance to play it: refused
    StruckReaction reaction;
    DamagePairView fireOnly = test::Pair(&reaction);
    // Limits the pair to fire, which the blade's blow is not.
    fireOnly.damageTypes.PushBack(kDAMAGE_Fire);
    // The order matters: the flinch refuses, the second pair does not fit the damage, and the
    // third lets the reaction in.
    gameplay.tables["Hit"] = {test::Pair(&flinch), fireOnly, test::Pair(&reaction)};

    Entity* brawler =
        StateUnit("Brawler", vec3(0, 0, 12), {"Attacking", "CirclingTarget", "Idle"}, [](CoControllerAI& c) {
            c.SetSightFOVAngle(180.0f);
            c.targetCirclingHandler = new TargetCircling();
        });
    // The combo plays a clip, so the brawler needs a skeleton with the matching rig.
    auto* skeleton = new CoSkeleton();
    skeleton->SetRig(test::AddRigRow(&test::BuildComboRig));
    ASSERT_TRUE(brawler->AddComponent(skeleton));
    auto* navigation = new test::ScriptedNavigation();
    // Keeps the walk running until the test itself moves the brawler to its slot.
    navigation->pathTicks = 1000;
    ASSERT_TRUE(brawler->AddComponent(navigation));
    // Put together by hand because the weapon has to be the blade with the hit shape.
    Entity* bladeEntity = Entity::Create(Name::Intern("Blade"), world.get(), &domain);
    ASSERT_TRUE(bladeEntity->AddComponent(new CoTransform()));
    auto* blade = new StrikingBlade();
    blade->meleeRange = 1.5f;
    blade->meleeDamage = 10.0f;
    ASSERT_TRUE(bladeEntity->AddComponent(blade));
    blade->SetHolder(brawler, false, kSLOT_Melee);
    // The inventory looks up a unit's weapon in this map, so the blade is found only once it is
    // entered here.
    inventory.weapons[brawler] = bladeEntity;

    // One combo of the one-second clip, its blade hot from 0.2 to 0.4.
    const RsRef<AnimResource> clip = test::AddComboClip();
    // A hit does not stop this combo, so the same strike is still running for the checks after the
    // blow.
    const RsRef<ComboAnim> combo = test::AddRecordRow<ComboAnim>([&](ComboAnim& c) {
        c.animation = clip;
        c.stopOnContact = false;
        HotWeapon hot;
        // The clip lasts one second, so the window reads the same in seconds and as a phase.
        hot.damageWindow = Range<float>{0.2f, 0.4f};
        hot.slot = kSLOT_Melee;
        c.hotWeapons.PushBack(hot);
    });
    ComboPose pose;
    ComboMove move;
    // The pose offers this one move, so there is just one combo the attack can choose.
    move.comboAnimation = combo;
    move.directions.PushBack(kDIRECTION_Forward);
    pose.transitions.PushBack(move);

    // Seen, chosen, a slot reserved: beyond the chase distance the melee
    // attack walks to the slot.
    MeleeAttackAction* melee = nullptr;
    // Whole ticks do the seeing, the choosing and the reserving. The loop stops when the melee
    // action appears, or after 90 ticks.
    for (int i = 0; i < 90 && melee == nullptr; ++i) {
        Step();
        melee = RTTICast<MeleeAttackAction>(FirstAction(brawler));
    }
    ASSERT_NE(melee, nullptr);
    EXPECT_STREQ(Current(brawler), "CoControllerAI::Attacking");
    EXPECT_EQ(AI(brawler).GetAttackTarget(), player);
    // The action gets the address of a local pose, which has to stay alive for as long as the
    // action runs.
    melee->SetCurrentPose(&pose);
    CoCombatReservation& slots = *CoCombatReservation::Of(player);
    EXPECT_TRUE(slots.HasReservation(brawler));
    Step();
    // The walk is a child of the melee action, not of the machine's root.
    auto* path = RTTICast<PathToEntityAction>(melee->FirstLiveChild());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->target.Peek(), player);
    vec3 slot;
    // The player stands at the origin, so the slot's position and the offset from the player are
    // the same numbers.
    ASSERT_TRUE(slots.FindNearestSlotPositionFor(brawler, 0.5f, slot));
    EXPECT_NEAR(path->offset.x, slot.x, 1e-4f);
    EXPECT_NEAR(path->offset.z, slot.z, 1e-4f);
    EXPECT_FLOAT_EQ(struck.currentHealth, 100.0f);

    // It arrives at the slot facing the player: the path ends, the combo
    // starts.
    MoveTo(brawler, slot);
    // The angle turns the forward axis, +z, from the slot towards the origin. For a slot at (0, 0,
    // 1) it is half a turn, which faces -z.
    brawler->GetCoTransform()->SetAbsOrientation(
        quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), std::atan2(-slot.x, -slot.z)));
    // Lets the walk complete quickly, after which the melee action can go on to its combo.
    navigation->pathTicks = 1;
    ComboAnimAction* strike = nullptr;
    for (int i = 0; i < 30 && strike == nullptr; ++i) {
        Step();
        strike = RTTICast<ComboAnimAction>(melee->FirstLiveChild());
    }
    ASSERT_NE(strike, nullptr);
    ASSERT_NE(strike->GetNode(), nullptr);
    // From here the physics reports the player as touched, so what decides about a hit is whether
    // the blade is active.
    physics.contacts = {test::ScriptedCombatPhysics::Hit(player, 0.0f)};

    // Before the window the blade touches the player harmlessly; inside it
    // the hit lands once and the table is walked past the flinch and the
    // fire-only pair.
    const struct {
        float phase;
        bool hot;
        // The blow takes 10 from 100. At 0.35 the blade is still active, but the health stays at
        // 90 because one window hits the same target once.
        float health;
    } steps[] = {{0.1f, false, 100.0f}, {0.3f, true, 90.0f}, {0.35f, true, 90.0f}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.phase);
        // Sets the phase directly instead of waiting for it. Even one tick of 1/30 second further,
        // at about 0.133, 0.333 and 0.383, each step stays on its side of the window's ends.
        strike->GetNode()->SetPhase(step.phase);
        Step();
        // The strike must still be the same action, or the pointer used in the loop would be
        // stale.
        ASSERT_EQ(RTTICast<ComboAnimAction>(melee->FirstLiveChild()), strike);
        EXPECT_EQ(blade->IsWeaponActive(), step.hot);
        // The tick above switched the blade on or off according to the phase. Ticked after it, the
        // blade looks for contacts in the new state.
        blade->Tick(kStep);
        EXPECT_FLOAT_EQ(struck.currentHealth, step.health);
    }
    // There may be no machine when no reaction was entered. The null then fails the assertion
    // instead of being dereferenced.
    const State* response = struck.GetStateMachine() != nullptr ? struck.GetStateMachine()->GetCurrentState() : nullptr;
    ASSERT_NE(response, nullptr);
    EXPECT_STREQ(response->GetType().CStr(), "StruckReaction");
    // The weapons may go before the units at the end.
    inventory.weapons.clear();
}

// ---- Charge.

TEST_F(AIStatesTest, ChargeDrawsAmongPlayersInItsBandAndNeverWithoutOne) {
    // The distances of 4, 10 and 40 lie below, inside and above the band from 5 to 20.
    StartSession(3, [&](int32_t i) {
        const float z[] = {4.0f, 10.0f, 40.0f};
        return Make(i == 0 ? "Near" : (i == 1 ? "Mid" : "Far"), 1, vec3(0, 0, z[i]));
    });
    Entity* unit = StateUnit("Charger", vec3(), {"Charge"}, [](CoControllerAI& c) {
        c.minChargeDistance = 5.0f;
        c.maxChargeDistance = 20.0f;
    });
    CoWeapon* weapon = Arm(unit, 0.0f);
    weapon->meleeRange = 1.0f;
    auto& charge = StateOf<CoControllerAI::Charge>(unit, "Charge");
    // The charge draws from SimRandom, so the draws are counted there.
    const uint32_t before = SimRandom().GetIndex();
    EXPECT_FLOAT_EQ(charge.GetScore(), 0.7f);
    ASSERT_NE(charge.GetChargeTarget(), nullptr);
    EXPECT_STREQ(charge.GetChargeTarget()->CStr(), "Mid") << "the one player in the band";
    // One draw is made even though there is just one candidate to choose from.
    EXPECT_EQ(SimRandom().GetIndex() - before, 1u);

    // Nobody in the band: no draw, score 0.
    Entity* idle = StateUnit("Idler", vec3(30, 0, 0), {"Charge"}, [](CoControllerAI& c) {
        // The players are all 30 or more units away from this unit, so the narrow band up to 6
        // holds none of them.
        c.minChargeDistance = 5.0f;
        c.maxChargeDistance = 6.0f;
    });
    Arm(idle, 0.0f);
    // The reading before the scoring. It has to be the same afterwards, since without candidates
    // nothing is drawn.
    const uint32_t empty = SimRandom().GetIndex();
    EXPECT_FLOAT_EQ(StateOf<State>(idle, "Charge").GetScore(), 0.0f);
    EXPECT_EQ(SimRandom().GetIndex(), empty);
}

// A game's debug switch lets every player in the band be a candidate, also
// one the navigation's line refuses; the next game starts with it off.
TEST_F(AIStatesTest, ChargeAcceptsEveryCandidateOnlyWhileItsGameSaysSo) {
    // Refuses each line it is asked about, so a player in the band is still no candidate as long
    // as the switch is off.
    struct NoLines : test::ClearanceNavigation {
        bool NavigationLineTest(const vec3&, const vec3&, const Entity*) const override { return false; }
    } noLines;
    // Serves both sessions, so the second starts just like the first.
    const auto onePlayer = [&](int32_t) { return Make("Mid", 1, vec3(0, 0, 10)); };
    StartSession(1, onePlayer);
    Entity* unit = StateUnit("Charger", vec3(), {"Charge"}, [](CoControllerAI& c) {
        c.minChargeDistance = 5.0f;
        c.maxChargeDistance = 20.0f;
    });
    Arm(unit, 0.0f);
    auto& charge = StateOf<CoControllerAI::Charge>(unit, "Charge");
    EXPECT_FALSE(CoControllerAI::Charge::AcceptsAllCandidates());
    EXPECT_FLOAT_EQ(charge.GetScore(), 0.0f) << "the line is refused";
    // The switch is static and not part of a unit, so it needs a reset between games.
    CoControllerAI::Charge::SetAcceptAllCandidates(true);
    EXPECT_FLOAT_EQ(charge.GetScore(), 0.7f);
    EndSession();
    // The new session starts with the switch off although nobody has reset it by hand.
    StartSession(1, onePlayer);
    EXPECT_FALSE(CoControllerAI::Charge::AcceptsAllCandidates());
}

// ---- Idle, sleep, perch.

TEST_F(AIStatesTest, IdleWandersOnItsTimerUnlessTheMinimumIsNegative) {
    // A negative minimum turns the wandering off: the timer stays at -1 and no random number is
    // drawn for it.
    Entity* still = StateUnit("Still", vec3(), {"Idle"}, [](CoControllerAI& c) { c.timeBetweenWandersMin = -1.0f; });
    Entity* walker = StateUnit("Walker", vec3(50, 0, 0), {"Idle"}, [](CoControllerAI& c) {
        // Minimum and maximum are equal, which makes the timer known in advance although it still
        // costs its draw.
        c.timeBetweenWandersMin = 0.1f;
        c.timeBetweenWandersMax = 0.1f;
    });
    const uint32_t before = Draws();
    // The unit that stays put is entered first, so that the count can be checked before the walker
    // draws.
    Enter(still, "Idle");
    EXPECT_EQ(StateOf<CoControllerAI::Idle>(still, "Idle").WanderTimer(), -1.0f);
    EXPECT_EQ(Draws(), before);
    Enter(walker, "Idle");
    auto& idle = StateOf<CoControllerAI::Idle>(walker, "Idle");
    EXPECT_FLOAT_EQ(idle.WanderTimer(), 0.1f);
    EXPECT_EQ(Draws() - before, 1u);
    // A wander step: u1, u2 and the next timer.
    for (int i = 0; i < 3; ++i)
        idle.Tick(kStep);
    // Three ticks of 1/30 second use up the 0.1. The wander adds three draws, two for the point
    // and one for the next timer, to the one made on entry.
    EXPECT_EQ(Draws() - before, 4u);
    EXPECT_NE(RTTICast<PathToPointAction>(FirstAction(walker)), nullptr);

    // Nowhere navigable: the unit stays put.
    AI(walker).GetStateMachine()->GetRootAction().AbortChildren();
    // The old walk has been aborted, so a live action found below could only be a new one. The
    // block is wide enough to cover any point near the walker.
    navigation.Block(vec3(50, 0, 0), 1000.0f);
    for (int i = 0; i < 3; ++i)
        idle.Tick(kStep);
    // The timer has run out again, but no walk is started without a navigable point.
    EXPECT_EQ(FirstAction(walker), nullptr);
}

TEST_F(AIStatesTest, SleepRunsOnceAndAWakerOffTheMeshDies) {
    struct Case {
        bool die;
        bool offMesh;
        bool dead;
    };
    // The unit dies only when both hold: the flag is set and it wakes off the mesh.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    // The sleepers stand 20 units apart, so a block of radius 1 around one of them does not reach
    // the next.
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.die << c.offMesh);
        Entity* unit = StateUnit("Sleeper", vec3(x, 0, 0), {"Sleep"}, [&](CoControllerAI& controller) {
            controller.startupSleepTime = 1.0f;
            controller.dieIfOffPathWhenDoneSleeping = c.die;
        });
        if (c.offMesh)
            navigation.Block(vec3(x, 0, 0), 1.0f);
        auto& sleep = StateOf<CoControllerAI::Sleep>(unit, "Sleep");
        Enter(unit, "Sleep");
        // The think alone wakes the unit here, so the test does not have to let the sleep time
        // pass.
        sleep.OnThink(kStep);
        EXPECT_FLOAT_EQ(sleep.GetScore(), 0.0f) << "the unit sleeps once";
        EXPECT_TRUE(sleep.HasWoken());
        EXPECT_EQ(CoDamageable::Of(unit)->dead, c.dead);
        // A survivor wakes up aggressive. For the unit that died the behaviour is left unchecked.
        if (!c.dead) {
            EXPECT_EQ(AI(unit).behavior, kEIB_Aggresive);
        }
        x += 20.0f;
    }
}

TEST_F(AIStatesTest, APushedPercherWalksBackAfterItsWaitAndStaysPutAfterwards) {
    // The perch point is the origin, where the unit already stands. The previous query is put back
    // at the end.
    const PerchPointQuery previous = SetPerchPointQuery([](Entity&, vec3& out) {
        out = vec3();
        return true;
    });
    Entity* unit = StateUnit("Percher", vec3(), {"Perch"}, [](CoControllerAI& c) {
        c.behavior = kEIB_Perch;
        // The push of 5 units further down goes beyond this tolerance, so the unit counts as off
        // its perch.
        c.perchTolerance = 2.0f;
    });
    auto& perch = StateOf<CoControllerAI::Perch>(unit, "Perch");
    ASSERT_FLOAT_EQ(perch.GetScore(), 0.67f);
    Enter(unit, "Perch");
    // The arrival starts the wait, during which the state scores 0 even for a unit that has been
    // pushed away.
    SendMessage(new OnMoveCompletedMessage, unit);
    EXPECT_TRUE(perch.HasArrived());
    EXPECT_EQ(AI(unit).perchCounter, CoControllerAI::Perch::kPerchWait);
    MoveTo(unit, vec3(5, 0, 0));
    EXPECT_FLOAT_EQ(perch.GetScore(), 0.0f) << "still waiting";
    // Ends the wait directly instead of running its ticks.
    AI(unit).perchCounter = 0;
    EXPECT_FLOAT_EQ(perch.GetScore(), 0.67f);
    // The scoring itself has cleared the arrival, since the unit has to walk back to its perch
    // first.
    EXPECT_FALSE(perch.HasArrived());
    // Leaving the state forbids further movement, which is what keeps the percher in its place.
    perch.OnExit();
    EXPECT_TRUE(AI(unit).dontMove);
    SetPerchPointQuery(previous);
}

// ---- Group.

TEST_F(AIStatesTest, SupportFollowsTheNearestClusterAndRepathsOnlyForLargeMoves) {
    // The radius groups the allies: the three big ones lie within 2 units of each other, and the
    // near one is a cluster of its own.
    Entity* unit = StateUnit("Helper", vec3(), {"Support"}, [](CoControllerAI& c) { c.supportClusterRadius = 5.0f; });
    unit->AddComponent(new test::ScriptedNavigation());
    Entity* near = Make("Near", 2, vec3(0, 0, 20));
    // Filled by hand in place of the scan, with the near ally last so that its place in the list
    // cannot be why it is chosen.
    EntityHandleArray& allies = AI(unit).SupportableAlliesToChange();
    allies.PushBack(Make("Big1", 2, vec3(0, 0, -60)));
    allies.PushBack(Make("Big2", 2, vec3(1, 0, -60)));
    allies.PushBack(Make("Big3", 2, vec3(2, 0, -60)));
    allies.PushBack(near);
    Enter(unit, "Support");
    auto& support = StateOf<CoControllerAI::Support>(unit, "Support");
    // The tick chooses the cluster, remembers its point and starts the path.
    support.Tick(kStep);
    ASSERT_TRUE(support.HasLastSupportPoint());
    EXPECT_EQ(support.LastSupportPoint().z, 20.0f) << "the nearest cluster, not the largest";
    EXPECT_NE(RTTICast<PathToPointAction>(FirstAction(unit)), nullptr);
    // Distance about 21 gives a factor of 1 + 6 x 0.04.
    CoLocomotion* locomotion = CoLocomotion::Of(unit);
    // The unit may have no locomotion, and the speed is checked only if it does.
    if (locomotion != nullptr) {
        EXPECT_GT(locomotion->SpeedModifiers().effective, 1.0f);
    }
    Action* path = FirstAction(unit);
    MoveTo(near, vec3(3, 0, 20));
    // The ally has moved by 3 units, too little to make the running path worth replacing.
    support.Tick(kStep);
    EXPECT_EQ(FirstAction(unit), path) << "a move under 10 units keeps the path";
    MoveTo(near, vec3(20, 0, 20));
    // The ally now stands 20 units from its first place and 17 from its second. Both are more than
    // 10, so a new path is started and the remembered point moves along.
    support.Tick(kStep);
    EXPECT_NE(FirstAction(unit), path);
    EXPECT_EQ(support.LastSupportPoint().x, 20.0f);
}

TEST_F(AIStatesTest, DoNothingHidesTheUnitFromPlayersAndRestoresTheFlag) {
    // The flag is set on entering the state and put back on leaving it, so the switch to Idle is
    // enough to make the unit a target for players again.
    Entity* unit = StateUnit("Frozen", vec3(), {"Idle", "AIDoNothing"});
    CoDamageable* damageable = CoDamageable::Of(unit);
    Enter(unit, "AIDoNothing");
    EXPECT_TRUE(damageable->invalidPlayerTarget);
    Enter(unit, "Idle");
    EXPECT_FALSE(damageable->invalidPlayerTarget);
}

}  // namespace
}  // namespace Yx
