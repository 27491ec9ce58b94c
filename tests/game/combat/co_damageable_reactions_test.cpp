// The reaction states: their registration and keys, choosing a reaction
// from a table, entering and leaving it, and the living kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "animation/animation_actions.h"
#include "animation/blend_stack.h"
#include "core/quat.h"
#include "core/random_generator.h"
#include "game/combat/test_combat_skeleton.h"
#include "game/combat/test_reaction_fixture.h"
#include "game/rules/rules_combat_seams.h"
#include "object/entity/action.h"
#include "object/entity/message.h"
#include "object/reflection/type_registry.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"

namespace Yx {
namespace {

using test::D;
using test::Pair;
using test::ServiceCalls;

using Base = CoDamageable::BaseState;

// Looks up each kind by name, checks its parent, then asks the state factory for an instance.
// BaseState and AnimResponse are the two kinds without a factory, so CreateByTypeName gives null
// for them while the concrete kinds give a new object.
TEST(CoDamageableStates, KindsRegisterUnderTheirFullNamesWithParentAndFactory) {
    struct Case {
        const char* name;
        const char* parent;
        bool factory;
    };
    const Case cases[] = {
        {"CoDamageable::BaseState", "State", false},
        {"CoDamageable::Temp", "CoDamageable::BaseState", true},
        {"CoDamageable::Idle", "CoDamageable::BaseState", true},
        {"CoDamageable::AnimResponse", "CoDamageable::BaseState", false},
        {"CoDamageable::Flinch", "CoDamageable::AnimResponse", true},
        {"CoDamageable::Stagger", "CoDamageable::AnimResponse", true},
        {"CoDamageable::Stun", "CoDamageable::AnimResponse", true},
        {"CoDamageable::Shock", "CoDamageable::AnimResponse", true},
        {"CoDamageable::LoseArmor", "CoDamageable::BaseState", true},
        {"CoDamageable::DeathAnim", "CoDamageable::BaseState", true},
        {"CoDamageable::Ragdoll", "CoDamageable::BaseState", true},
        {"CoDamageable::DeathExplosion", "CoDamageable::BaseState", true},
        {"CoDamageable::DeathIdle", "CoDamageable::BaseState", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RTTIType* type = TypeRegistry::FindByName(c.name);
        // A missing type or parent ends the test here, because the lines below read through both
        // pointers.
        ASSERT_NE(type, nullptr);
        ASSERT_NE(type->Parent(), nullptr);
        EXPECT_STREQ(type->Parent()->GetName().CStr(), c.parent);
        State* made = State::CreateByTypeName(Name::Intern(c.name));
        EXPECT_EQ(made != nullptr, c.factory);
        // The created state belongs to the caller. For the two kinds without a factory this
        // deletes null, which C++ allows.
        delete made;
    }
}

// Reads "{ Key = value; }" into a state's keys.
void ReadKeys(Base& state, const char* text) {
    // The length comes from strlen, so the terminating zero is not part of the stream.
    TextInputDataStream in(text, std::strlen(text));
    // The attribute list comes from the object's own type, not from Base, so keys that belong to a
    // derived kind, such as DefaultStunTime of a Stun, are found through the Base reference.
    ReadAttributes(in, &state, state.GetType().GetAttributeList());
}

// One state is used throughout: good keys are read first, then single bad ones, and after each bad
// read all four values are compared with what was held before. A refusal must therefore neither
// store the bad value nor reset the field to its default.
TEST(CoDamageableStates, KeysAreReadAndBadTimesAndSpeedSpreadsRefused) {
    CoDamageable::Stun stun;
    ReadKeys(stun, "{ Priority = 3; MaxJointsToDismember = -1; BlendInTime = 0.25; AnimSpeedRandomAmount = 0.5; "
                   "DefaultStunTime = 2; InteractionEnder = true; }");
    EXPECT_EQ(stun.priority, 3u);
    EXPECT_EQ(stun.maxJointsToDismember, -1);
    EXPECT_FLOAT_EQ(stun.blendInTime, 0.25f);
    EXPECT_FLOAT_EQ(stun.animSpeedRandomAmount, 0.5f);
    EXPECT_FLOAT_EQ(stun.defaultStunTime, 2.0f);
    EXPECT_TRUE(stun.EndsInteractions());

    // A spread of 1 or more would give speeds of 0 or below: refused, as are
    // negative and non-finite times; the values held stay.
    for (const char* bad : {"{ AnimSpeedRandomAmount = 1; }", "{ AnimSpeedRandomAmount = 1.5; }",
                            "{ AnimSpeedRandomAmount = -0.1; }", "{ AnimSpeedRandomAmount = nan; }",
                            "{ BlendInTime = -1; }", "{ BlendOutTime = inf; }", "{ DefaultStunTime = nan; }"}) {
        SCOPED_TRACE(bad);
        ReadKeys(stun, bad);
        EXPECT_FLOAT_EQ(stun.animSpeedRandomAmount, 0.5f);
        EXPECT_FLOAT_EQ(stun.blendInTime, 0.25f);
        // No good text above gives BlendOutTime, so 0.1 is the value the state was constructed
        // with, and the refused "inf" must leave it there.
        EXPECT_FLOAT_EQ(stun.blendOutTime, 0.1f);
        EXPECT_FLOAT_EQ(stun.defaultStunTime, 2.0f);
    }

    // A clone keeps the keys and carries its hit.
    ImpactResult hit(DamageInfo(nullptr, nullptr, 5.0f, kDAMAGE_Strong, vec3(), vec3(), vec3(), -1.0f, 0.5f, false));
    // Clone takes the hit as an argument and returns a new object that the caller owns. It must be
    // of the full derived kind, so that defaultStunTime survives as well as the fields of the
    // base.
    Base* clone = stun.Clone(hit);
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetType().CStr(), "CoDamageable::Stun");
    EXPECT_EQ(clone->priority, 3u);
    EXPECT_FLOAT_EQ(static_cast<CoDamageable::Stun*>(clone)->defaultStunTime, 2.0f);
    EXPECT_EQ(clone->hit.damageType, kDAMAGE_Strong);
    delete clone;
}

// The type names of the messages an entity is sent.
class MessageNames : public RTTIObject {
public:
    // Copies the name into a string, so the list stays usable after the message itself is gone.
    void HandleMessage(Message& message) override { names.push_back(message.GetType().CStr()); }
    std::vector<std::string> names;
};

// Helpers for the tests below: DrawsSince measures use of the random generator, Result builds a
// hit with known directions, Enter starts a reaction without a table, and RootChild finds the
// actions that the reaction started.
class Reactions : public test::ReactionFixture {
protected:
    // How many numbers the world's generator gave since probe was copied.
    uint32_t DrawsSince(RandomGenerator probe) {
        // Takes one more number from the world's generator and steps the copied probe until it
        // gives the same one. After two draws the world's next number is the third of the
        // sequence, so the probe matches at k = 2 and 2 is returned. The measuring itself advances
        // the world's generator by one, so a new probe is needed for each measurement.
        const uint32_t next = world.Random().Next();
        for (uint32_t k = 0; k < 64; ++k)
            if (probe.Next() == next)
                return k;
        // No match within 64 steps: a value that none of the expected counts can equal.
        return 99;
    }
    // By default the hit comes from the front with Left as its second direction. The reactions
    // play the list opposite to the hit, which is why many stances below fill just the Backward
    // entry.
    static ImpactResult Result(float applied, DamageTypes type = kDAMAGE_Normal, const vec3& impulse = vec3(),
                               Directions primary = kDIRECTION_Forward, Directions secondary = kDIRECTION_Left) {
        ImpactResult result(test::ReactionFixture::Hit(applied, type, impulse));
        result.damageApplied = applied;
        result.primaryDirection = primary;
        result.secondaryDirection = secondary;
        return result;
    }
    // Enters a clone of state for result on unit.
    static bool Enter(Entity* unit, const Base& state, ImpactResult result) {
        // Goes straight to DoImpactResponse and skips SelectDamageResponse, so callers need no
        // table or probability. The state passed in serves as a template and may live on the
        // test's stack, since the machine gets a clone of it.
        DamageReaction reaction;
        reaction.state = &state;
        return D(unit).DoImpactResponse(reaction, result);
    }
    Action* RootChild(Entity* unit, uint32_t index) {
        // Walks the sibling list from the first child of the machine's root action and gives null
        // when there are fewer children than asked for.
        Action* action = Machine(unit).GetRootAction().FirstChild();
        for (uint32_t i = 0; i < index && action != nullptr; ++i)
            action = action->NextSibling();
        return action;
    }
};

// Each case edits one condition of a pair that would otherwise pass. The number of draws is
// checked along with the choice because the generator is shared by the world: a pair refused for
// its damage, type or direction must use up a number just like one refused by its probability.
TEST_F(Reactions, ChoosingTestsEachPairInOrderAndDrawsOncePerPairExamined) {
    Entity* unit = Unit("Unit", StanceRef());
    CoDamageable& damageable = D(unit);
    // With health 50 the overdamage is -50, so a minimum of -50 is just met and one of -49 is
    // missed by one.
    damageable.currentHealth = 50.0f;
    CoDamageable::DeathIdle accepts;  // CanEnter always true
    CoDamageable::Temp refuses;       // CanEnter always false

    struct Case {
        const char* name;
        std::function<void(DamagePairView&)> edit;
        ImpactResult result;
        bool chosen;
    };
    const vec3 push(3.0f, 4.0f, 0.0f);  // length 5
    const std::vector<Case> cases = {
        {"passes", [](DamagePairView&) {}, Result(10.0f), true},
        {"blocking differs", [](DamagePairView& p) { p.blockingSet = true, p.blocking = true; }, Result(10.0f), false},
        {"blocking unset", [](DamagePairView& p) { p.blocking = true; }, Result(10.0f), true},
        {"no-interrupt differs", [](DamagePairView& p) { p.noInterruptSet = true, p.noInterrupt = true; },
         Result(10.0f), false},
        {"knocked down differs", [](DamagePairView& p) { p.knockedDownSet = true, p.knockedDown = true; },
         Result(10.0f), false},
        {"probability 0", [](DamagePairView& p) { p.probability = 0.0f; }, Result(10.0f), false},
        {"below the minimum damage", [](DamagePairView& p) { p.minDamage = 11.0f; }, Result(10.0f), false},
        {"at the minimum damage", [](DamagePairView& p) { p.minDamage = 10.0f; }, Result(10.0f), true},
        // Overdamage is minus the health: -50 here.
        {"overdamage -50 needed", [](DamagePairView& p) { p.minOverdamage = -50.0f; }, Result(10.0f), true},
        {"overdamage -49 needed", [](DamagePairView& p) { p.minOverdamage = -49.0f; }, Result(10.0f), false},
        {"impulse 5 of 5", [](DamagePairView& p) { p.minImpulseMag = 5.0f; }, Result(10.0f, kDAMAGE_Normal, push),
         true},
        {"impulse 5 of 5.1", [](DamagePairView& p) { p.minImpulseMag = 5.1f; },
         Result(10.0f, kDAMAGE_Normal, push), false},
        {"type listed", [](DamagePairView& p) { p.damageTypes.PushBack(kDAMAGE_Normal); }, Result(10.0f), true},
        {"type not listed", [](DamagePairView& p) { p.damageTypes.PushBack(kDAMAGE_Fire); }, Result(10.0f), false},
        {"direction listed", [](DamagePairView& p) { p.directions.PushBack(kDIRECTION_Forward); }, Result(10.0f),
         true},
        {"direction not listed", [](DamagePairView& p) { p.directions.PushBack(kDIRECTION_Left); }, Result(10.0f),
         false},
        {"state refuses", [&](DamagePairView& p) { p.response = &refuses; }, Result(10.0f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DamagePairView pair = Pair(&accepts);
        c.edit(pair);
        // The second pair has no state and cannot be chosen. It is there so that a refusal of the
        // first pair shows up as a second draw.
        gameplay.tables["Hit"] = {pair, Pair(nullptr)};
        // The copy must be taken before the selection, as DrawsSince counts from the point where
        // it was made.
        const RandomGenerator probe = world.Random();
        const DamageReaction reaction = damageable.SelectDamageResponse(c.result);
        EXPECT_EQ(reaction.state == &accepts, c.chosen);
        // One draw per pair examined: one when the first passes, two when
        // the empty second pair is examined too.
        EXPECT_EQ(DrawsSince(probe), c.chosen ? 1u : 2u);
    }

    // No table: none, and no draw.
    damageable.damageResponses = DamageResponseTableRef();
    const RandomGenerator probe = world.Random();
    EXPECT_EQ(damageable.SelectDamageResponse(Result(10.0f)).state, nullptr);
    EXPECT_EQ(DrawsSince(probe), 0u);
    // Not responding to damage: none while alive, the death table once dead.
    damageable.damageResponses.SetName("Hit");
    // The two calls below differ only in the dead flag: respondsToDamage holds back the "Hit"
    // table, but a dead unit still gets its answer from the "Death" table.
    damageable.respondsToDamage = false;
    gameplay.tables["Death"] = {Pair(&accepts)};
    EXPECT_EQ(damageable.SelectDamageResponse(Result(10.0f)).state, nullptr);
    damageable.dead = true;
    EXPECT_EQ(damageable.SelectDamageResponse(Result(10.0f)).state, &accepts);
}

// A running reaction of priority 3 refuses a 2 and yields to another 3, so equal priority is
// enough to interrupt. Once the unit is dead the priority of the running state no longer counts.
TEST_F(Reactions, ALowerPriorityIsRefusedWhileAliveAndAnyIsTakenOnceDead) {
    Entity* unit = Unit("Unit", StanceRef());
    CoDamageable::DeathIdle running;
    running.priority = 3;
    // Leaves a clone with priority 3 as the current state, which the selections below are measured
    // against.
    ASSERT_TRUE(Enter(unit, running, Result(10.0f)));
    CoDamageable::DeathIdle two;
    two.priority = 2;
    CoDamageable::DeathIdle three;
    three.priority = 3;
    gameplay.tables["Hit"] = {Pair(&two)};
    gameplay.tables["Death"] = {Pair(&two)};
    EXPECT_EQ(D(unit).SelectDamageResponse(Result(10.0f)).state, nullptr);
    // The refused pair does not end the search: the selection moves on to the second pair, whose
    // priority equals that of the running state.
    gameplay.tables["Hit"] = {Pair(&two), Pair(&three)};
    EXPECT_EQ(D(unit).SelectDamageResponse(Result(10.0f)).state, &three);
    D(unit).dead = true;
    EXPECT_EQ(D(unit).SelectDamageResponse(Result(10.0f)).state, &two);
}

TEST_F(Reactions, ProbabilityOneHalfTakesTheFirstOfTwoPairsAboutHalfTheTime) {
    Entity* unit = Unit("Unit", StanceRef());
    CoDamageable::DeathIdle first;
    CoDamageable::DeathIdle second;
    DamagePairView half = Pair(&first);
    half.probability = 0.5f;
    gameplay.tables["Hit"] = {half, Pair(&second)};
    // The fixed seed makes the count the same on every run. For 1000 even draws the standard
    // deviation is about 16, so the bounds of 450 and 550 lie roughly three deviations from the
    // expected 500.
    world.Random().Seed(1234);
    int taken = 0;
    for (int i = 0; i < 1000; ++i)
        taken += D(unit).SelectDamageResponse(Result(10.0f)).state == &first ? 1 : 0;
    EXPECT_GT(taken, 450);
    EXPECT_LT(taken, 550);
}

// The no-interrupt condition is not read directly. It is seen through a pair that requires it to
// be true, so a chosen state means that the condition held.
TEST_F(Reactions, NoInterruptFollowsTheIdleTimerAndTheTimesSinceIdle) {
    Entity* unit = Unit("Unit", StanceRef());
    CoDamageable& damageable = D(unit);
    CoDamageable::DeathIdle accepts;
    DamagePairView pair = Pair(&accepts);
    pair.noInterruptSet = true;
    pair.noInterrupt = true;
    gameplay.tables["Hit"] = {pair};
    // The selection only picks a reaction and does not enter it, so the unit stays in the same
    // state and the lambda can be called again after each change of the fields.
    const auto noInterrupt = [&] { return damageable.SelectDamageResponse(Result(10.0f)).state != nullptr; };

    EXPECT_FALSE(noInterrupt());
    damageable.idleTimerActive = true;
    EXPECT_TRUE(noInterrupt());
    damageable.idleTimerActive = false;

    // Longer than "MaxDamageResponseTime" since idle was left, and idle was
    // left after it was entered.
    world.Advance(90);  // 3 s
    // The clock stands at 3 s. Idle left at 1.0 is 2 s ago, more than the allowed 1 s, and lies
    // after the entry at 0.5, so the condition holds. Moving the leaving to 2.5 makes it 0.5 s ago
    // and the condition fails.
    damageable.maxDamageResponseTime = 1.0f;
    damageable.idleEntered = 0.5;
    damageable.idleLeft = 1.0;
    EXPECT_TRUE(noInterrupt());
    damageable.idleLeft = 2.5;  // only 0.5 s ago
    EXPECT_FALSE(noInterrupt());
    // Or idle was entered within "AutoNoInterruptDuration".
    damageable.idleLeft = 0.25;
    // Idle is now entered after it was last left, so the 2.75 s since leaving do not count. What
    // remains is the time since entry, 3 - 0.5 = 2.5 s, which a duration of 2.6 covers.
    damageable.idleEntered = 0.5;
    EXPECT_FALSE(noInterrupt());
    damageable.autoNoInterruptDuration = 2.6f;
    EXPECT_TRUE(noInterrupt());

    // Idle's tick counts the timer down and ends it below 0.
    damageable.idleTimerActive = true;
    // A tick is 1/30 s, about 0.033: the first leaves roughly 0.017 on the timer and the second
    // takes it below 0, which is why two ticks are run.
    damageable.idleTimer = 0.05f;
    // The countdown is done by the Idle state's tick, so the machine is put into that state first.
    Machine(unit).SwitchTo(Machine(unit).FindState(CoDamageable::Idle::StaticType()));
    Tick(unit, 2);
    EXPECT_FALSE(damageable.idleTimerActive);
}

// The zeroing needs three things together: one of the kinds Normal, Strong, Heavy or Massive, an
// impulse that is not zero, and a reaction that does not knock the unit down. The last four cases
// each lack one of them.
TEST_F(Reactions, EnteringZeroesAHeavyPushOnALivingCharacterAndTraces) {
    struct Case {
        DamageTypes type;
        vec3 impulse;
        bool knocksDown;
        bool zeroed;
    };
    const vec3 push(0.0f, 0.0f, 5.0f);
    const Case cases[] = {
        {kDAMAGE_Normal, push, false, true},        {kDAMAGE_Strong, push, false, true},
        {kDAMAGE_Heavy, push, false, true},         {kDAMAGE_Massive, push, false, true},
        {kDAMAGE_Weak, push, false, false},         {kDAMAGE_Explosion, push, false, false},
        {kDAMAGE_Normal, vec3(), false, false},     {kDAMAGE_Normal, push, true, false},
    };
    CoDamageable::DeathIdle plain;
    CoDamageable::Ragdoll knocking;
    knocking.fakeRagdollOnly = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        // Made anew for each case, so the line counts below belong to one entering.
        test::TraceLines trace;
        Entity* unit = Unit("Unit", StanceRef(), {}, true);
        auto* character = CoPhysicsCharacter::Of(unit);
        // The character starts in motion, so that a desired velocity of zero afterwards can only
        // come from the reaction.
        character->SetVelocity(vec3(1.0f, 0.0f, 0.0f));
        ASSERT_TRUE(
            Enter(unit, c.knocksDown ? static_cast<const Base&>(knocking) : plain, Result(10.0f, c.type, c.impulse)));
        // For the knocking reaction the velocity is left unchecked, and the missing trace line
        // below is what shows that this step was passed over.
        if (!c.knocksDown) {
            EXPECT_EQ(character->GetDesiredVelocity() == vec3(), c.zeroed);
        }
        EXPECT_EQ(trace.With("    Zeroing velocity").size(), c.zeroed ? 1u : 0u);
        EXPECT_EQ(trace.With("CoDamageable::DoImpactResponse").size(), 1u);
        unit->Destroy();
    }
}

// Floats are traced as their IEEE bit patterns, so the comparison is exact: 0x3F800000 is 1.0 and
// 0xBF800000 is -1.0, which makes the first vector of the first line the hit direction (-1, 0, 0).
TEST_F(Reactions, EnteringTracesTheStateAndTheHit) {
    test::TraceLines trace;
    Entity* attacker = Make("Attacker", nullptr);
    Entity* unit = Unit("Unit", StanceRef());
    CoDamageable::DeathIdle state;
    // A weak hit does not zero the velocity, so no "Zeroing velocity" line, which is indented too,
    // can join the two expected ones.
    ImpactResult result = Result(10.0f, kDAMAGE_Weak, vec3(1.0f, 0.0f, 0.0f), kDIRECTION_Right, kDIRECTION_Forward);
    result.attacker.Set(attacker);
    result.hitDirection = vec3(-1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(Enter(unit, state, result));
    EXPECT_EQ(trace.With("    "),
              (std::vector<std::string>{
                  "    Entering response state CoDamageable::DeathIdle < 0xBF800000 0x00000000 0x00000000 > "
                  "0x00000003 0x00000000 \n",
                  "    ... Attacker - < 0x00000000 0x00000000 0x00000000 > < 0x00000000 0x00000000 0x3F800000 > "
                  "< 0x3F800000 0x00000000 0x00000000 > \n"}));
}

// Two rules for a reaction entered over one of its own kind: a newer Stagger takes the place of
// the older, while a running Stun stays and just takes over the new time.
TEST_F(Reactions, ARepeatIsAbsorbedAndANewerCloneReplacesTheOlderOfItsKind) {
    const auto clip = Clip(1.0f);
    const StanceRef stance = MakeStance([&](Stance& s) {
        s.stunnedAnim = clip;
        s.staggerAnims[kDIRECTION_Backward].PushBack(clip);
    });
    Entity* unit = Unit("Unit", stance);
    StateMachine& machine = Machine(unit);
    CoDamageable::Stagger first;
    first.priority = 1;
    CoDamageable::Stagger second;
    second.priority = 2;
    ASSERT_TRUE(Enter(unit, first, Result(10.0f)));
    // Kept to show that the machine runs a clone and not the state passed in. It is not read after
    // the next Enter, which replaces that clone.
    State* older = machine.GetCurrentState();
    EXPECT_NE(older, &first);
    // While a reaction runs the machine does not choose states by itself, and its interval is 0.
    EXPECT_FALSE(machine.IsAutoSelect());
    EXPECT_FLOAT_EQ(machine.Interval(), 0.0f);
    ASSERT_TRUE(Enter(unit, second, Result(10.0f)));
    const auto* current = static_cast<Base*>(machine.GetCurrentState());
    EXPECT_EQ(current->priority, 2u);
    uint32_t staggers = 0;
    // Counts over all states the machine holds, not just the current one, so a replaced clone left
    // behind would show as a second Stagger.
    for (uint32_t i = 0; i < machine.StateCount(); ++i)
        staggers += machine.StateAt(i)->IsA(CoDamageable::Stagger::StaticType()) ? 1 : 0;
    EXPECT_EQ(staggers, 1u);

    // A stun absorbs a second stun: the state stays; once its animation runs
    // the new stun time becomes its play time.
    CoDamageable::Stun stun;
    ASSERT_TRUE(Enter(unit, stun, Result(10.0f)));
    State* stunned = machine.GetCurrentState();
    // The stun's play action is looked up after one tick, when the animation is running. A second
    // stun can set the play time only on a running animation.
    Tick(unit);
    // The play action may be the first or the second child of the root, so both places are tried.
    // The assertion below confirms the type before the pointer is used.
    auto* play = static_cast<PlayAnimAction*>(RootChild(unit, 0)->IsA(PlayAnimAction::StaticType())
                                                  ? RootChild(unit, 0)
                                                  : RootChild(unit, 1));
    ASSERT_TRUE(play->IsA(PlayAnimAction::StaticType()));
    EXPECT_FLOAT_EQ(play->PlayTime(), 3.0f);
    ImpactResult again = Result(10.0f);
    again.responseTime = 5.0f;
    ASSERT_TRUE(Enter(unit, stun, again));
    EXPECT_EQ(machine.GetCurrentState(), stunned);
    EXPECT_FLOAT_EQ(play->PlayTime(), 5.0f);
    // With this the stun has run 141 ticks, 4.7 s: past the first time of 3 s but short of the new
    // 5 s, so it must still be current. Twenty more ticks make about 5.4 s and it has ended.
    Tick(unit, 140);
    EXPECT_STREQ(Current(unit), "CoDamageable::Stun");
    Tick(unit, 20);
    EXPECT_STREQ(Current(unit), "CoDamageable::Idle");
}

// ReturnToIdle(true) goes to Temp and ReturnToIdle(false) to Idle. The message listener shows when
// the reflex is ended: not when the unit is idle already, and not when it is dead.
TEST_F(Reactions, LeavingAReactionAliveEndsTheReflexAndReleasesTheFacing) {
    Entity* unit = Unit("Unit", StanceRef());
    CoDamageable& damageable = D(unit);
    MessageNames messages;
    unit->AddMessageListener(&messages);
    damageable.ReturnToIdle(false);  // already idle: nothing to end
    EXPECT_TRUE(messages.names.empty());

    CoDamageable::DeathIdle state;
    ASSERT_TRUE(Enter(unit, state, Result(10.0f)));
    // Set by hand to stand for a facing slot in use; -1 is the value for none.
    damageable.reactionFacingSlot = 0;
    damageable.ReturnToIdle(true);
    EXPECT_STREQ(Current(unit), "CoDamageable::Temp");
    EXPECT_EQ(messages.names, std::vector<std::string>{"EndImpactReflexMessage"});
    EXPECT_EQ(damageable.reactionFacingSlot, -1);

    // Dead: the switch happens, no reflex ends.
    ASSERT_TRUE(Enter(unit, state, Result(10.0f)));
    damageable.dead = true;
    damageable.ReturnToIdle(false);
    EXPECT_STREQ(Current(unit), "CoDamageable::Idle");
    EXPECT_EQ(messages.names.size(), 2u);  // the entering above ended one
    // The listener lives on this test's stack while the unit belongs to the fixture's world, so it
    // is taken off before it goes out of scope.
    unit->RemoveMessageListener(&messages);
}

// The time is the response time, or 3 s when none is given, times the scale, times the multiplier
// if mission rules apply: 3 * 2 = 6, then 0.5 * 2 = 1, then 0.5 * 2 * 2 = 2.
TEST_F(Reactions, StunTimeUsesTheResponseTimeScaleAndTheRulesMultiplier) {
    test::RecordingMissionRules rules;
    CoDamageable::Stun stun;
    stun.stunTimeScale = 2.0f;
    ImpactResult result = Result(10.0f);
    rules.missionRules = false;
    EXPECT_FLOAT_EQ(stun.StunTime(result), 6.0f);  // default 3 s
    result.responseTime = 0.5f;
    EXPECT_FLOAT_EQ(stun.StunTime(result), 1.0f);
    rules.missionRules = true;
    rules.stunMultiplier = 2.0f;
    EXPECT_FLOAT_EQ(stun.StunTime(result), 2.0f);

    CoDamageable::Shock shock;
    shock.shockTimeScale = 4.0f;  // kept, not applied
    // The rules' multiplier of 2 is still in force here, yet the result is the plain response
    // time, so a shock uses neither that multiplier nor its own scale.
    EXPECT_FLOAT_EQ(shock.ShockTime(result), 0.5f);
    EXPECT_FLOAT_EQ(shock.ShockTime(Result(1.0f)), 3.0f);
}

TEST_F(Reactions, AFlinchWaitsForTheNoFlinchCountdown) {
    const StanceRef stance = MakeStance([&](Stance& s) { s.flinchAnims[kDIRECTION_Backward] = Clip(0.2f); });
    Entity* unit = Unit("Unit", stance, [](CoDamageable& d) { d.SetNoFlinchDuration(1.0f); });
    CoDamageable::Flinch flinch;
    EXPECT_TRUE(flinch.CanEnter(D(unit), Result(10.0f)));
    ASSERT_TRUE(Enter(unit, flinch, Result(10.0f)));
    // The duration of 1 s is held as 30 ticks and starts with the entering. After 29 ticks one is
    // left and a flinch is refused; the thirtieth frees it. The clip lasts just 6 ticks, so the
    // refusal comes from the countdown and not from a flinch still playing.
    EXPECT_EQ(D(unit).noFlinchCountdown, 30);
    Tick(unit, 29);
    EXPECT_FALSE(flinch.CanEnter(D(unit), Result(10.0f)));
    Tick(unit, 1);
    EXPECT_TRUE(flinch.CanEnter(D(unit), Result(10.0f)));
    // No stance animation or a ragdoll: no flinch.
    CoDamageable::Stagger stagger;
    EXPECT_FALSE(stagger.CanEnter(D(unit), Result(10.0f)));
}

// Two different clips are used so that the clip played tells which list was chosen. With the
// attacker at (5, 0, 5) the direction to it is (h, 0, h), where h is the square root of one half,
// about 0.707.
TEST_F(Reactions, AStaggerPlaysTheOppositeListAndFacesTheAttacker) {
    const auto back = Clip(1.0f);
    const auto left = Clip(1.0f);
    const StanceRef stance = MakeStance([&](Stance& s) {
        s.staggerAnims[kDIRECTION_Backward].PushBack(back);
        s.staggerAnims[kDIRECTION_Right].PushBack(left);
    });
    Entity* attacker = Make("Attacker", nullptr, vec3(5.0f, 0.0f, 5.0f));
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* name;
        DamageTypes type;
        Directions primary;
        Directions secondary;
        RsRef<AnimResource> played;
        vec3 facing;
    };
    // Unturned, the body looks along +z and its left is +x. In the second case it turns by 45
    // degrees to look along (-h, 0, h), which brings its left side to (h, 0, h), straight at the
    // attacker.
    const Case cases[] = {
        // From the front: the Backward list, turned toward the attacker.
        {"front", kDAMAGE_Normal, kDIRECTION_Forward, kDIRECTION_Left, back, vec3(h, 0.0f, h)},
        // Nothing from behind: the secondary Left uses the Right list, and
        // the body turns so that its left faces the attacker.
        {"secondary", kDAMAGE_Normal, kDIRECTION_Backward, kDIRECTION_Left, left, vec3(-h, 0.0f, h)},
        // An explosion never turns the body.
        {"explosion", kDAMAGE_Explosion, kDIRECTION_Forward, kDIRECTION_Left, back, vec3(0.0f, 0.0f, 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* unit = Unit("Unit", stance);
        CoDamageable::Stagger stagger;
        ImpactResult result = Result(10.0f, c.type, vec3(), c.primary, c.secondary);
        result.attacker.Set(attacker);
        ASSERT_TRUE(Enter(unit, stagger, result));
        // No tick has run yet: the entering itself has to add the play action as the second child
        // and turn the body.
        auto* play = static_cast<PlayAnimAction*>(RootChild(unit, 1));
        ASSERT_NE(play, nullptr);
        EXPECT_EQ(play->GetClip(), c.played);
        const vec3 forward = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), unit->GetCoTransform()->GetAbsOrientation());
        EXPECT_NEAR(forward.x, c.facing.x, 1e-5f);
        EXPECT_NEAR(forward.z, c.facing.z, 1e-5f);
        unit->Destroy();
    }
}

TEST_F(Reactions, TheResponseTimeSetsTheSpeedUnlessIgnoredAndTheDistanceScalesRootMotion) {
    struct Case {
        const char* name;
        float length;
        float responseTime;
        bool ignore;
        float speed;
        float seconds;  // ticks of play to the end
    };
    // Speed is clip length over response time: 1 / 0.5 = 2, so a clip of 1 s is over in 0.5 s. For
    // a clip of no length this would give 0, and speed 1 is used instead.
    const Case cases[] = {
        {"0.5 s for 1 s", 1.0f, 0.5f, false, 2.0f, 0.5f},
        {"ignored", 1.0f, 0.5f, true, 1.0f, 1.0f},
        {"not given", 1.0f, -1.0f, false, 1.0f, 1.0f},
        // A clip of no length at speed 0 would never end.
        {"no length", 0.0f, 0.5f, false, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StanceRef stance = MakeStance([&](Stance& s) {
            s.staggerAnims[kDIRECTION_Backward].PushBack(Clip(c.length, vec3(0.0f, 0.0f, 2.0f)));
        });
        Entity* unit = Unit("Unit", stance);
        CoDamageable::Stagger stagger;
        stagger.ignoreResponseTime = c.ignore;
        ImpactResult result = Result(10.0f);
        result.responseTime = c.responseTime;
        // Set in all four cases, so the ignored one also shows that ignoreResponseTime leaves the
        // scaling by distance in force: 1 / 2 = 0.5 along z, the one axis on which the clip
        // travels.
        result.responseDistance = 1.0f;
        ASSERT_TRUE(Enter(unit, stagger, result));
        auto* play = static_cast<PlayAnimAction*>(RootChild(unit, 1));
        EXPECT_FLOAT_EQ(play->Speed(), c.speed);
        // Root travel 2, response distance 1, "FlinchDistanceScale" 1.
        EXPECT_EQ(play->RootTranslationScale(), vec3(1.0f, 1.0f, 0.5f));
        // For example 0.5 s is 15 ticks. One tick more is run, after which the unit must be back
        // in idle.
        const uint32_t ticks = uint32_t(std::lround(c.seconds * 30.0f));
        Tick(unit, ticks + 1);
        EXPECT_STREQ(Current(unit), "CoDamageable::Idle");
        unit->Destroy();
    }
}

// The first stance has no lose-armour clip, so the clip can play only if the switch to the dropped
// stance comes first. The recorded service calls fix the rest of the order: stance, accessory,
// rearming, sound.
TEST_F(Reactions, LosingArmorDropsItSwitchesStanceTableMaterialAndRearms) {
    test::RecordingInventoryLink inventory;
    test::RecordingAudioManager audio;
    const auto loseArmor = Clip(1.0f);
    const StanceRef dropped = MakeStance([&](Stance& s) { s.loseArmorAnim = loseArmor; });
    Entity* unit = Unit(
        "Unit", MakeStance([](Stance&) {}),
        [&](CoDamageable& d) {
            d.usingArmorAccessory = true;
            // An armour health below 0 on a unit that uses armour is what lets the reaction begin.
            d.armorAccessoryHealth = -1.0f;
            d.armorDroppedStance = dropped;
            d.armorDroppedDamageResponse.SetName("NoArmor");
            d.armorDroppedSound.name = Name::Intern("ArmorOff");
        },
        true);
    test::CombatSkeletonDouble& skeleton = LastSkeleton();
    CoDamageable::LoseArmor lose;
    EXPECT_TRUE(lose.CanEnter(D(unit), Result(10.0f)));
    ASSERT_TRUE(Enter(unit, lose, Result(10.0f)));
    // The new stance's lose-armour clip plays on layer 7.
    BlendLayer* layer = skeleton.stack->GetLayer(7);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Entries().Count(), 1u);
    EXPECT_TRUE(D(unit).armorDropped);
    // The dropped flag makes this a reaction that happens once: the same hit is refused from now
    // on, though the armour health is unchanged.
    EXPECT_FALSE(lose.CanEnter(D(unit), Result(10.0f)));
    EXPECT_STREQ(D(unit).responseTableOverride.GetName().CStr(), "NoArmor");
    EXPECT_EQ(unit->GetComponent<CoLocomotionAnimation>()->GetCurrentStance(), dropped.Get());
    EXPECT_EQ(CoPhysicsCharacter::Of(unit)->GetPhysicalMaterial(), kPMT_Flesh);
    EXPECT_EQ(test::CallsStartingWith(ServiceCalls(),
                                      {"Inventory::", "CoLocomotionAnimation::", "AudioManager::PlaySound3D"}),
              (std::vector<std::string>{"CoLocomotionAnimation::SetStance 0.1", "Inventory::DropAccessory Unit Armor",
                                        "Inventory::RearmAfterArmorLoss Unit", "AudioManager::PlaySound3D ArmorOff"}));
    // Its think ends the reaction on the next tick.
    Tick(unit);
    // The clip lasts 1 s, but the reaction does not wait for it.
    EXPECT_STREQ(Current(unit), "CoDamageable::Idle");

    // The dropped stance also becomes the base the layer returns to.
    EXPECT_EQ(unit->GetComponent<CoLocomotionAnimation>()->GetBaseStance(), dropped);
}

}  // namespace
}  // namespace Yx
