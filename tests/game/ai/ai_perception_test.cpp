// The AI controller's perception: the vision pass and its rays, the memory
// and the allies, the target refresh and its scores, the target test and
// the attack target.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/co_controller_ai.h"
#include "game/ai/test_ai_world.h"
#include "game/combat/combat_messages.h"
#include "game/rules/game_rules.h"
#include "navigation/pair_result_cache.h"
#include "physics/character/co_physics_character.h"

namespace Yx {
namespace {

using test::AI;

// A physics component whose body counts as static (terrain, a fixed body).
class StaticBody : public test::BodilessPhysics {
public:
    // Overrides the bodiless base so that a ray blocked by this body counts as blocked for good,
    // which lets the result go into the pair cache.
    bool IsStatic() const override { return true; }
};

// The tests drive real world ticks and read the controller's state afterwards. The helpers keep
// them independent of the tick on which a unit's pass happens to fall.
class PerceptionTest : public test::AIFixture {
protected:
    // Runs whole ticks until the unit's next vision pass has run (its
    // countdown reloaded).
    void StepThroughPass(const Entity* unit) {
        // The tick after the countdown has run out is the one that runs the pass, hence the one
        // more: with a countdown of 3, four ticks are stepped.
        const int32_t ticks = AI(unit).VisionCountdown() + 1;
        Step(uint32_t(ticks));
        // A reloaded countdown shows that the last tick stepped was the pass itself. A failure
        // here returns from the helper alone, and the calling test goes on.
        ASSERT_EQ(AI(unit).VisionCountdown(), CoControllerAI::kVisionPeriod);
    }
    bool Remembers(const Entity* unit, const Entity* other) { return AI(unit).IsRemembered(*other); }
};

// Each row builds its own unit and enemy, lets a pass run and asks the memory. The vision rays are
// skipped, so distance, angle and prototype alone decide the result.
TEST_F(PerceptionTest, VisionSeesByDistanceFieldOfViewAndPrototype) {
    struct Case {
        const char* name;
        // Measured to each side of the facing direction: 180 takes in an enemy straight behind,
        // while 90 covers the front half, where the enemy at (3, 0, 5) lies about 31 degrees off.
        float fov;
        float sight;
        vec3 enemyAt;
        const char* enemyName;
        // The enemy's own limit. The rows with -1 leave the matter to the unit's sight, while at a
        // distance of 10 a limit of 5 hides the enemy and one of 15 does not.
        float visibleDistance;
        bool seen;
    };
    const Case cases[] = {
        {"all round sees behind", 180.0f, 20.0f, vec3(0, 0, -5), "Enemy", -1.0f, true},
        {"front half sees ahead", 90.0f, 20.0f, vec3(3, 0, 5), "Enemy", -1.0f, true},
        {"front half misses behind", 90.0f, 20.0f, vec3(0, 0, -5), "Enemy", -1.0f, false},
        {"never visible prototype", 180.0f, 20.0f, vec3(0, 0, 5), "Ghost", -1.0f, false},
        {"short VisibleDistance", 180.0f, 20.0f, vec3(0, 0, 10), "Enemy", 5.0f, false},
        {"long VisibleDistance", 180.0f, 20.0f, vec3(0, 0, 10), "Enemy", 15.0f, true},
        {"beyond the sight", 180.0f, 20.0f, vec3(0, 0, 30), "Enemy", -1.0f, false},
        {"no sight at all", 180.0f, 0.0f, vec3(0, 0, 5), "Enemy", -1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* unit = Unit("Grunt", vec3(), [&](CoControllerAI& ai) {
            ai.SetSightFOVAngle(c.fov);
            ai.sightDistance = c.sight;
            ai.skipVisionRaycast = true;
            // Set for every row, though it matters just for the row whose enemy carries this
            // prototype name.
            ai.neverVisibleProtoNames.PushBack(Name::Intern("Ghost"));
        });
        Entity* enemy = Make(c.enemyName, 1, c.enemyAt);
        // Set before the first tick, so that no pass sees the enemy with its default limit.
        CoDamageable::Of(enemy)->visibleDistance = c.visibleDistance;
        // Enough ticks for a pass to come round. Without rays no further tick has to be waited for
        // a result.
        Step(40);
        EXPECT_EQ(Remembers(unit, enemy), c.seen);
        unit->Destroy();
        enemy->Destroy();
        // A tick between the rows lets the destroyed pair leave the world before the next unit is
        // put on the same spot.
        Step();
    }
}

// A sight of 0 switches off even the aggressive unit's knowledge of the players, although this one
// stands 3 units away. Being hurt goes another way into the memory and needs no sight.
TEST_F(PerceptionTest, NoSightStillRemembersWhatHurtsAndKnowsNoPlayers) {
    Entity* player = nullptr;
    // The callback makes the session's player, and the assignment inside the return keeps the same
    // entity for the test.
    StartSession(1, [&](int32_t) { return player = Make("Player", 1, vec3(0, 0, 3)); });
    Entity* unit = Unit("Grunt", vec3(), [](CoControllerAI& ai) {
        ai.sightDistance = 0.0f;
        ai.behavior = kEIB_Aggresive;
    });
    Step(40);
    EXPECT_EQ(AI(unit).Memory().Count(), 0u);
    // The first argument is the one who deals the damage and the one remembered. The check follows
    // without a tick, since the message is handled within the send.
    SendMessage(new DamageMessage(player, unit, unit, 4.0f, kDAMAGE_Ranged, vec3(0, 1, 0), nullptr), unit);
    EXPECT_TRUE(Remembers(unit, player));
}

// The player stands 60 units straight behind the unit and is remembered as soon as the pass has
// run, with no extra tick for a ray result.
TEST_F(PerceptionTest, AnAggressiveUnitTakesThePlayersWithoutTests) {
    Entity* player = nullptr;
    StartSession(1, [&](int32_t) { return player = Make("Player", 1, vec3(0, 0, -60)); });
    // Collects from its construction on, so it has to exist before the pass writes its lines.
    test::TraceLines trace;
    Entity* unit = Unit("Grunt", vec3(), [](CoControllerAI& ai) { ai.behavior = kEIB_Aggresive; });
    StepThroughPass(unit);
    EXPECT_TRUE(Remembers(unit, player));
    // Comparing the whole list also proves that the first pass reported one sighting and no more.
    EXPECT_EQ(trace.With("Entity seen"), (std::vector<std::string>{"Entity seen (seer/seey) Grunt Player (new) \n"}));
    StepThroughPass(unit);
    // The second pass finds the player in the memory already, which the line shows as existing
    // instead of new.
    EXPECT_EQ(trace.With("Entity seen").back(), "Entity seen (seer/seey) Grunt Player (existing) \n");
}

// Three enemies stand for the three outcomes of a ray: clear, stopped by something that moves, and
// stopped by something static. The later passes then show which of these results saves a ray.
TEST_F(PerceptionTest, RaysCacheAndMemoryDecideWhatIsSeen) {
    StartSession(1, [&](int32_t) { return Make("Player", 1, vec3(0, 0, -60)); });
    // The cache belongs to the rules of the running session, so the session has to be started
    // before it is fetched.
    PairResultCache& cache = GameRules::Current()->PairCache();
    test::ScriptedVisionRays rays;
    // Still null when the blocker below is set up. The lambda captures it by reference and reads
    // it when a ray is cast, so it is enough that the wall exists before the first pass.
    Entity* wall = nullptr;
    Entity* passer = Make("Passer", 3, vec3(40, 0, 40));
    // Tells the three lines apart by the x of their end point: Open ends at 0, BehindPasser at 4
    // and BehindWall at -4.
    rays.blocker = [&](const vec3&, const vec3& to) -> Entity* {
        if (to.x > 1.0f)
            return passer;  // a moving unit in the way
        // The bounds of 1 and -1 leave room around x = 0 for the lines that are to be clear.
        if (to.x < -1.0f)
            return wall;  // a static body
        return nullptr;
    };
    Entity* unit = Unit("Grunt", vec3());
    Entity* open = Make("Open", 1, vec3(0, 0, 6));
    Entity* behindPasser = Make("BehindPasser", 1, vec3(4, 0, 6));
    Entity* behindWall = Make("BehindWall", 1, vec3(-4, 0, 6));
    // Created by hand with nothing but a static body, so that it can block a line without being a
    // further enemy to look at.
    wall = Entity::Create(Name::Intern("Wall"), world.get(), &domain);
    wall->AddComponent(new StaticBody());

    // The pass queues one ray per new sighting; the results come on the
    // next tick.
    StepThroughPass(unit);
    // One ray for each of the three enemies close by. The passer, about 57 units away, and the
    // player, 60 units behind, cost none.
    EXPECT_EQ(rays.casts, 3);
    EXPECT_EQ(AI(unit).RayTargets().Count(), 3u);
    EXPECT_FALSE(Remembers(unit, open));
    // The pass has left the three targets waiting, and this tick reads their rays and fills the
    // memory.
    Step();
    EXPECT_TRUE(Remembers(unit, open));
    EXPECT_FALSE(Remembers(unit, behindPasser));
    EXPECT_FALSE(Remembers(unit, behindWall));
    // The open line is stored clear, the wall's blocked; the line past a
    // moving unit is not stored at all.
    const vec3 eye = AI(unit).EyePosition();
    // The lookup has three answers: 1 for a clear line, 0 for a blocked one and -1 for no entry.
    EXPECT_EQ(cache.Lookup(CoDamageable::Of(open)->GetHeartPosition(), eye), 1);
    EXPECT_EQ(cache.Lookup(CoDamageable::Of(behindWall)->GetHeartPosition(), eye), 0);
    // The passer may have moved on by the next pass, so its block must not be kept. A stored 0
    // would hide this enemy after the way is free.
    EXPECT_EQ(cache.Lookup(CoDamageable::Of(behindPasser)->GetHeartPosition(), eye), -1);

    // The next pass: the remembered one is re-seen without a ray, the
    // walled one is blocked by the cache, only the other costs a ray again.
    rays.casts = 0;
    // From here no ray is blocked any more. If BehindWall stays unseen all the same, that can come
    // only from the stored result.
    rays.blocker = nullptr;
    StepThroughPass(unit);
    // The single ray goes to BehindPasser, the one enemy that is neither remembered nor in the
    // cache.
    EXPECT_EQ(rays.casts, 1);
    Step();
    EXPECT_TRUE(Remembers(unit, behindPasser));
    EXPECT_FALSE(Remembers(unit, behindWall));

    // A cache hit for a newcomer costs no ray.
    Entity* late = Make("Late", 1, vec3(0, 0, -8));
    // The low bit of an entry holds the result, so setting it stores the line as clear. The unit
    // has not moved, which keeps the eye position read above good for the key.
    cache.Store(PairResultCache::MakeKey(CoDamageable::Of(late)->GetHeartPosition(), eye) | 1u);
    rays.casts = 0;
    StepThroughPass(unit);
    EXPECT_EQ(rays.casts, 0);
    // A line answered by the cache is taken within the pass itself, so no further tick is stepped
    // before the check.
    EXPECT_TRUE(Remembers(unit, late));
}

// At 100000 units from the origin the cache is left out: the sighting works by its ray as usual,
// but the clear result leaves no entry behind.
TEST_F(PerceptionTest, FarPointsReachNoCacheEntry) {
    StartSession(1, [&](int32_t) { return Make("Player", 1, vec3(0, 0, -60)); });
    const vec3 far(100000.0f, 0.0f, 0.0f);
    // The fixture's partition is replaced by one at the far point before the unit and its enemy
    // are made there.
    partition = world->GetOrCreateEntityPartition(far, 8, 16.0f);
    test::ScriptedVisionRays rays;
    Entity* unit = Unit("Grunt", far);
    Entity* enemy = Make("Enemy", 1, far + vec3(0, 0, 5));
    StepThroughPass(unit);
    Step();
    // Without a usable cache entry the line costs its ray, and the result still reaches the memory
    // on the following tick.
    EXPECT_EQ(rays.casts, 1);
    EXPECT_TRUE(Remembers(unit, enemy));
    EXPECT_EQ(GameRules::Current()->PairCache().Count(), 0u);
}

TEST_F(PerceptionTest, MemoryLastsMemoryTicksAndIsKeyedByEntity) {
    Entity* unit = Unit("Grunt", vec3(), [](CoControllerAI& ai) {
        // With no sight nothing refreshes the memories, so their age runs from the two calls
        // below.
        ai.sightDistance = 0.0f;
        ai.SetMemoryTicks(20);
    });
    // Two entities of one prototype (one name) are two memories.
    Entity* first = Make("Twin", 1, vec3(0, 0, 5));
    Entity* second = Make("Twin", 1, vec3(0, 0, -5));
    AI(unit).Remember(*first, 0.0f);
    AI(unit).Remember(*second, 0.0f);
    // A table keyed by name would hold one entry here.
    EXPECT_EQ(AI(unit).Memory().Count(), 2u);
    Step();
    // Both twins are equally far away and got the same attention, so either may be chosen. The
    // test goes on with whichever it was.
    Entity* best = AI(unit).GetBestTarget();
    ASSERT_TRUE(best == first || best == second);
    Entity* other = best == first ? second : first;
    // A dead target is no longer valid, and the next refresh has to move on to the other twin.
    CoDamageable::Of(best)->dead = true;
    // The target is refreshed at intervals and not on each tick. Six ticks are enough for the next
    // refresh to come round.
    Step(6);
    EXPECT_EQ(AI(unit).GetBestTarget(), other);
    // Remembered behind anything for MemoryTicks ticks, then forgotten.
    const uint32_t seenAt = AI(unit).Memory().Find(other->Handle())->lastSeen;
    // The bound is inclusive: last seen at tick 1, the twin is still remembered after the step
    // that reaches tick 21.
    while (world->ElapsedTicks() < seenAt + 20) {
        Step();
        EXPECT_TRUE(Remembers(unit, other));
    }
    // The exact tick of forgetting is left open: seven ticks on, at an age of 27, the entry has to
    // be gone.
    Step(7);
    EXPECT_FALSE(Remembers(unit, other));
    EXPECT_EQ(AI(unit).GetBestTarget(), nullptr);
    // The dead twin's entry has run out as well, so nothing is left in the table.
    EXPECT_EQ(AI(unit).Memory().Count(), 0u);
}

// One ally with no sight of its own goes through three ways of learning about others: a sighting
// passed on by the seer, the scan for a swarm to defend and the scan for allies to support.
TEST_F(PerceptionTest, AlliesHearOfSightingsAndScanForSwarmsAndSupport) {
    Entity* seer = Unit("Seer", vec3(), [](CoControllerAI& ai) { ai.skipVisionRaycast = true; });
    // Blind, so whatever it remembers must have come from the seer, 4 units away.
    Entity* ally = Unit("Ally", vec3(4, 0, 0), [](CoControllerAI& ai) { ai.sightDistance = 0.0f; });
    Step(20);
    Entity* enemy = Make("Enemy", 1, vec3(0, 0, 6));
    StepThroughPass(seer);
    EXPECT_TRUE(Remembers(ally, enemy));
    // A passed-on sighting enters the ally's memory without any attention.
    EXPECT_EQ(AI(ally).Memory().Find(enemy->Handle())->attention, 0.0f);

    // Defend-swarm: 400 for a swarm count of 1 to 5, less the squared
    // ground distance; the best is defended.
    Entity* near = Unit("NearSwarm", vec3(1, 0, 1), [](CoControllerAI& ai) { ai.isDefenseSwarmable = true; });
    // Seen from the ally at (4, 0, 0), this unit is 6 away and scores 400 - 36 = 364. The near one
    // leaves its swarm count at the default and the crowded one has 6, so neither gets the 400,
    // and the farthest of the three wins.
    Entity* busy = Unit("BusySwarm", vec3(10, 0, 0), [](CoControllerAI& ai) {
        ai.isDefenseSwarmable = true;
        ai.swarmCount = 3;
    });
    Entity* crowded = Unit("CrowdedSwarm", vec3(2, 0, 0), [](CoControllerAI& ai) {
        ai.isDefenseSwarmable = true;
        ai.swarmCount = 6;
    });
    AI(ally).behavior = kEIB_DefendSwarm;
    // The ally was blind until here. A sight of 30 takes in all the units above, the farthest of
    // which is 6 away.
    AI(ally).sightDistance = 30.0f;
    // The scan runs at intervals, and 17 ticks cover the next one after the change of behaviour.
    Step(17);
    EXPECT_EQ(AI(ally).GetSwarmDefendTarget(), busy);
    (void)near;
    (void)crowded;

    // Support: the supportable allies of the scan.
    AI(near).isSupportable = false;
    // The scan follows the behaviour: the same ally now gathers supportable units instead of a
    // swarm to defend.
    AI(ally).behavior = kEIB_Support;
    Step(17);
    std::vector<std::string> supportable;
    for (uint32_t i = 0; i < AI(ally).SupportableAllies().Count(); ++i)
        supportable.push_back(AI(ally).SupportableAllies().Peek(i)->CStr());
    // The order in which the scan finds the allies is not part of what is tested.
    std::sort(supportable.begin(), supportable.end());
    EXPECT_EQ(supportable, (std::vector<std::string>{"BusySwarm", "CrowdedSwarm", "Seer"}));
    // Leaving both behaviours clears the results of both scans within one tick, so no state can
    // act on an old list.
    AI(ally).behavior = kEIB_Idle;
    Step();
    EXPECT_EQ(AI(ally).SupportableAllies().Count(), 0u);
    EXPECT_EQ(AI(ally).GetSwarmDefendTarget(), nullptr);
}

// Two candidates at the same distance and with the same attention differ in their random bonus
// alone. The random numbers are part of the simulation, so their count must not depend on the
// bias.
TEST_F(PerceptionTest, RefreshScoresDrawOncePerCandidateAndBreaksTiesInTableOrder) {
    for (float bias : {0.0f, 0.05f}) {
        SCOPED_TRACE(bias);
        Entity* unit = Unit("Grunt", vec3(), [&](CoControllerAI& ai) {
            ai.sightDistance = 0.0f;
            ai.targetBiasRandom = bias;
        });
        Entity* left = Make("Left", 1, vec3(-5, 0, 0));
        Entity* right = Make("Right", 1, vec3(5, 0, 0));
        // Equal attention: equal scores but for the draws.
        AI(unit).Remember(*left, 10.0f);
        AI(unit).Remember(*right, 10.0f);
        // A copy taken before the refresh replays the same draws later without moving the world's
        // generator.
        RandomGenerator expected = world->Random();
        // Called directly, so that no other work of a tick can draw in between.
        AI(unit).UpdateTarget();
        // One draw per candidate whatever the bias.
        const uint32_t first = expected.Next();
        const uint32_t second = expected.Next();
        // Equal next values show that the refresh drew exactly two numbers, also with a bias of 0
        // where they change nothing.
        EXPECT_EQ(world->Random().Peek(), expected.Peek());
        Entity* firstInTable = nullptr;
        // The table's own order decides a tie, and it need not be the order of the calls above, so
        // it is read from the table.
        for (const auto& slot : AI(unit).Memory())
            if (firstInTable == nullptr)
                firstInTable = slot.value.entity.Peek();
        if (bias == 0.0f) {
            // Equal scores do not replace the best one found so far, hence the first in the table
            // stays.
            EXPECT_EQ(AI(unit).GetBestTarget(), firstInTable);
        } else {
            const float a = bias * RandomGenerator::UnitFloatFromDraw(first);
            const float b = bias * RandomGenerator::UnitFloatFromDraw(second);
            Entity* secondInTable = firstInTable == left ? right : left;
            // With draws of 0.2 and 0.6 the bonuses are 0.01 and 0.03, and the second candidate
            // wins. A second bonus that is merely equal would keep the first.
            EXPECT_EQ(AI(unit).GetBestTarget(), b > a ? secondInTable : firstInTable);
        }
        unit->Destroy();
        left->Destroy();
        right->Destroy();
        Step();
    }
}

// The suggestion is scored against the remembered candidate, whose score is held at exactly 1 by
// taking out the random and the player bias.
TEST_F(PerceptionTest, TheSuggestedTargetWinsTiesUnlessOffLimits) {
    Entity* unit = Unit("Grunt", vec3(), [](CoControllerAI& ai) {
        ai.sightDistance = 0.0f;
        ai.targetBiasRandom = 0.0f;
        ai.targetBiasPlayer = 0.0f;
    });
    Entity* candidate = Make("Candidate", 1, vec3(0, 0, 5));
    Entity* suggested = Make("Suggested", 1, vec3(0, 0, 9));
    AI(unit).Remember(*candidate, 0.0f);
    // The lone candidate scores TargetBiasCurrent, 1.
    AI(unit).SetAttackTarget(candidate, false, true);
    // A score of 0 loses against the candidate's 1, but the suggestion becomes the goal at once.
    // From the vector (1, 2, 3) come the distances 1.5 and 2.5, the midpoints between its
    // neighbouring components.
    AI(unit).SuggestAttackTarget(suggested, 0.0f, vec3(1, 2, 3));
    EXPECT_EQ(AI(unit).GetGoalEntity(), suggested);
    EXPECT_EQ(AI(unit).GoalMinDistance(), 1.5f);
    EXPECT_EQ(AI(unit).GoalMaxDistance(), 2.5f);
    Step();
    EXPECT_EQ(AI(unit).GetBestTarget(), candidate);
    // The same score as the candidate's: the tie goes to the suggestion.
    AI(unit).SuggestAttackTarget(suggested, 1.0f, vec3());
    Step(6);
    EXPECT_EQ(AI(unit).GetBestTarget(), suggested);
    // Going off limits removes the suggestion itself, not just its win, so the candidate is the
    // best target again.
    CoDamageable::Of(suggested)->offLimits = true;
    Step(6);
    EXPECT_EQ(AI(unit).GetSuggestedTarget(), nullptr);
    EXPECT_EQ(AI(unit).GetBestTarget(), candidate);
}

// The first pass over the candidates demands a free slot from a melee unit. When it finds nobody,
// a relaxed pass drops that demand, so the unit still has someone to go for.
TEST_F(PerceptionTest, AMeleeUnitWithoutASlotRetriesRelaxed) {
    Entity* unit = Unit("Grunt", vec3(), [](CoControllerAI& ai) { ai.sightDistance = 0.0f; });
    // A range of 0 makes the weapon a melee one.
    Arm(unit, 0.0f);
    Entity* target = ReservedTarget("Target", 1, vec3(0, 0, 8), 1);
    Entity* holder = Unit("Holder", vec3(0, 0, 10), [](CoControllerAI& ai) { ai.sightDistance = 0.0f; }, 3);
    // The target has a single slot, and the holder takes it before the unit looks for a target.
    ASSERT_TRUE(CoCombatReservation::Of(target)->Reserve(holder));
    AI(unit).Remember(*target, 0.0f);
    Step(7);
    EXPECT_TRUE(AI(unit).IsRelaxedPass());
    EXPECT_EQ(AI(unit).GetBestTarget(), target);
    // With the slot free the strict pass finds the target by itself and the relaxed flag goes off
    // again.
    CoCombatReservation::Of(target)->ReleaseReservation(CoCombatReservation::Of(target)->FindReservation(holder));
    Step(7);
    EXPECT_FALSE(AI(unit).IsRelaxedPass());
    EXPECT_EQ(AI(unit).GetBestTarget(), target);
}

// The distance is handed in with each candidate, so the rows vary it while the entities stay where
// they are.
TEST_F(PerceptionTest, OpportunisticScoreNeedsARangedWeaponInRangeAndABias) {
    Entity* unit = Unit("Grunt", vec3(), [](CoControllerAI& ai) {
        ai.opportunisticPlayerBias = 2.0f;
    });
    Entity* player = Make("Player", 1, vec3(0, 0, 10));
    // The bias for players applies through this component. The plain entity stands on the same
    // spot without it and scores 0.
    player->AddComponent(new CoControllerPlayer());
    Entity* plain = Make("Plain", 1, vec3(0, 0, 10));
    CoWeapon* weapon = Arm(unit, 20.0f);
    // The lower end of the allowed band, itself excluded, while the upper end at 20 still counts.
    weapon->minRange = 5.0f;
    struct Case {
        const char* name;
        Entity* entity;
        float distance;
        float expected;
    };
    const Case cases[] = {
        {"player in range", player, 10.0f, 2.5f},   // 2 + (1 - 10/20)
        {"at the range", player, 20.0f, 2.0f},      // d = Range counts
        {"at the minimum", player, 5.0f, 0.0f},     // d = MinRange does not
        {"beyond", player, 21.0f, 0.0f},
        {"no bias", plain, 10.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the reciprocal of the weapon's range, so the distance part is 1 -
        // 10 * 0.05 = 0.5 in the first row.
        EXPECT_FLOAT_EQ(AI(unit).ScoreOpportunisticTarget({c.entity, c.distance, 1.0f}, 1.0f / 20.0f), c.expected);
    }
    // While an entity is on the failure list it scores 0, even at the distance that gave 2.5
    // above.
    AI(unit).OpportunisticFailures().PushBack({EntityRef(player), 10});
    EXPECT_EQ(AI(unit).ScoreOpportunisticTarget({player, 10.0f, 1.0f}, 1.0f / 20.0f), 0.0f);
    weapon->range = 1.0f;  // melee
    AI(unit).OpportunisticFailures().Clear();
    EXPECT_EQ(AI(unit).ScoreOpportunisticTarget({player, 0.5f, 1.0f}, 1.0f), 0.0f);
}

// The rows run through the tests on the target alone, with an unarmed unit. Regions and weapons
// follow step by step on one unit, since each check builds on the state left by the one before.
TEST_F(PerceptionTest, ValidTargets) {
    Entity* unit = Unit("Grunt", vec3());
    struct Case {
        const char* name;
        // A factory rather than an entity, so each target comes into being only when its row is
        // run.
        std::function<Entity*()> make;
        bool valid;
    };
    int made = 0;
    // The running number gives each target a name of its own. Team 1 is hostile to the unit's team
    // 2, and team 4 is neutral to it.
    const auto enemy = [&](int32_t team = 1) {
        return Make(("Target" + std::to_string(made++)).c_str(), team, vec3(0, 0, 5));
    };
    const Case cases[] = {
        {"hostile", [&] { return enemy(); }, true},
        {"friendly", [&] { return enemy(2); }, false},
        {"neutral", [&] { return enemy(4); }, false},
        {"no team", [&] {
             Entity* e = enemy();
             Component* team = CoTeam::Of(e);
             e->RemoveComponent(team);
             // Removing a component hands it back to the caller, who has to delete it.
             delete team;
             return e;
         }, false},
        {"dead", [&] { Entity* e = enemy(); CoDamageable::Of(e)->dead = true; return e; }, false},
        {"off limits", [&] { Entity* e = enemy(); CoDamageable::Of(e)->offLimits = true; return e; }, false},
        {"no damageable", [&] { return Make("Bare", 1, vec3(), nullptr, false); }, false},
        {"failed before", [&] {
             Entity* e = enemy();
             // The failure list belongs to the unit: the entity itself has nothing wrong with it.
             AI(unit).FailedTargets().PushBack({EntityRef(e), 5});
             return e;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AI(unit).IsValidTarget(c.make()), c.valid);
    }
    EXPECT_FALSE(AI(unit).IsValidTarget(nullptr));

    // Regions: both with reservations must share the mask.
    Entity* target = ReservedTarget("Reserved", 1, vec3(0, 0, 9));
    // Regions are compared when both sides have a reservation component, so the unit needs one of
    // its own.
    auto* own = new CoCombatReservation();
    unit->AddComponent(own);
    EXPECT_TRUE(AI(unit).IsValidTarget(target));
    // The target's mask no longer matches the unit's default one, until the unit is given the same
    // mask below.
    CoCombatReservation::Of(target)->SetRegionMask(2);
    EXPECT_FALSE(AI(unit).IsValidTarget(target));
    own->SetRegionMask(2);
    EXPECT_TRUE(AI(unit).IsValidTarget(target));

    // Weapons: immunity, and melee needs a reservation on the target.
    Entity* plain = enemy();
    // The unit is armed this late because a weapon brings in further conditions that would have
    // decided the rows above.
    CoWeapon* weapon = Arm(unit, 0.0f);
    EXPECT_FALSE(AI(unit).IsValidTarget(plain));
    EXPECT_TRUE(AI(unit).IsValidTarget(target));
    // The immunity goes by the prototype name of the weapon entity, which is the name the
    // fixture's weapon has.
    CoDamageable::Of(target)->imperviousToProto.PushBack(Name::Intern("Weapon"));
    EXPECT_FALSE(AI(unit).IsValidTarget(target));
    // The same weapon turned into a ranged one lifts the need for a reservation component on the
    // target.
    weapon->range = 30.0f;
    EXPECT_TRUE(AI(unit).IsValidTarget(plain));
}

// Changing the target first gives up the old slot and then tries to get one on the new target. A
// failure therefore leaves the unit with neither.
TEST_F(PerceptionTest, SetAttackTargetReleasesTheOldReservationAndDropsAnUnreservable) {
    Entity* unit = Unit("Grunt", vec3());
    Entity* first = ReservedTarget("First", 1, vec3(0, 0, 6));
    Entity* full = ReservedTarget("Full", 1, vec3(0, 0, -6), 1);
    Entity* holder = Unit("Holder", vec3(0, 0, -9), [](CoControllerAI&) {}, 3);
    // The holder takes the one slot, so the unit cannot reserve on this target.
    ASSERT_TRUE(CoCombatReservation::Of(full)->Reserve(holder));
    Arm(unit, 0.0f);
    ASSERT_TRUE(CoCombatReservation::Of(first)->Reserve(unit));
    AI(unit).SetAttackTarget(first, false, false);
    EXPECT_EQ(AI(unit).GetAttackTarget(), first);
    // There is no way back to the first target: its slot is already given up when the reservation
    // on the full one fails.
    AI(unit).SetAttackTarget(full, false, false);
    EXPECT_FALSE(CoCombatReservation::Of(first)->HasReservation(unit));
    EXPECT_EQ(AI(unit).GetAttackTarget(), nullptr);
    // The last argument accepts the target without a slot.
    AI(unit).SetAttackTarget(full, false, true);
    EXPECT_EQ(AI(unit).GetAttackTarget(), full);
}

// One weapon is switched between ranged and melee, and the two targets differ in whether a slot is
// free.
TEST_F(PerceptionTest, AttackScores) {
    Entity* unit = Unit("Grunt", vec3());
    Entity* open = ReservedTarget("Open", 1, vec3(0, 0, 6));
    Entity* full = ReservedTarget("Full", 1, vec3(0, 0, -6), 1);
    Entity* holder = Unit("Holder", vec3(0, 0, -9), [](CoControllerAI&) {}, 3);
    ASSERT_TRUE(CoCombatReservation::Of(full)->Reserve(holder));
    EXPECT_EQ(AI(unit).ScoreAttackTarget(open), 0.0f);  // no inventory
    // With a range of 30 the occupied slot does not matter.
    CoWeapon* weapon = Arm(unit, 30.0f);
    EXPECT_FLOAT_EQ(AI(unit).ScoreAttackTarget(full), 0.6f);  // ranged
    weapon->range = 0.0f;
    EXPECT_FLOAT_EQ(AI(unit).ScoreAttackTarget(open), 0.6f);  // a free slot
    EXPECT_EQ(AI(unit).ScoreAttackTarget(full), 0.0f);        // none
    // The full target is 6 units away, well within the radius of 50, and inside it the attack
    // needs no slot.
    weapon->unboundMeleeRadius = 50.0f;
    EXPECT_FLOAT_EQ(AI(unit).ScoreAttackTarget(full), 0.6f);  // in reach
}

}  // namespace
}  // namespace Yx
