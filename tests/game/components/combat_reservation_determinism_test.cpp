// The combat reservation in whole games: a target with a reservation, eight
// attackers reserving, moving and being revoked (a slot blocked half way, a
// region moved across them, one attacker gone), the active slots shuffled;
// two games in a row, the second with another worker count, trace alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ai/co_combat_reservation.h"
#include "game/ai/test_reservation_fixture.h"
#include "game/combat/test_first_difference.h"
#include "game/components/co_combat_region.h"
#include "game/rules/game_rules.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/domain.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

// Rules that stage the scene at their first tick and drive the attackers
// every tick from Game-world state only.
class ReservationSceneRules : public GameRules {
    YX_RTTI_DECLARE(ReservationSceneRules)
public:
    static inline test::ClearanceNavigation* navigation = nullptr;
    static constexpr int kAttackers = 8;
    void OnTick(float dt) override;
    // The level's entities go: no handle of them may outlive the game.
    void OnLevelUnloading() override {
        m_target.Reset();
        for (EntityRef& attacker : m_attackers)
            attacker.Reset();
        m_region = nullptr;
        GameRules::OnLevelUnloading();
    }

private:
    Entity* Make(const char* name, const vec3& at, float radius);
    void Stage();
    void Drive();

    uint32_t m_tick = 0;
    EntityRef m_target;
    EntityRef m_attackers[kAttackers];
    CoCombatRegion* m_region = nullptr;
};

YX_RTTI_DEFINE(ReservationSceneRules, GameRules)

Entity* ReservationSceneRules::Make(const char* name, const vec3& at, float radius) {
    Entity* entity = Entity::Create(Name::Intern(name), EntityWorld::Get(WORLD_Game), Domain::GetDefault());
    entity->SetCreating(true);
    auto* body = new test::BodilessPhysics();
    body->SetCollisionRadius(radius);
    entity->AddComponent(body);
    body->SetAbsPosition(at);
    return entity;
}

void ReservationSceneRules::Stage() {
    navigation->blocked.clear();
    Entity* target = Make("Target", vec3(), 1.0f);
    auto* reservation = new CoCombatReservation();
    reservation->numSlots = 6;
    reservation->meleeSlotCircleRadius = 2.0f;
    reservation->activeSlotUpdatePeriod = 10;
    reservation->SetActiveSlots(3);
    target->AddComponent(reservation);
    target->SetCreating(false);
    m_target.Set(target);
    for (int i = 0; i < kAttackers; ++i) {
        const std::string name = "Attacker" + std::to_string(i);
        Entity* attacker = Make(name.c_str(), vec3(float(i) * 2.0f - 7.0f, 0, 6.0f + float(i % 3)), 0.5f);
        attacker->AddComponent(new test::TestAIController());
        // Half of them have a reservation of their own, so regions restrict
        // them.
        if (i % 2 == 1) {
            auto* own = new CoCombatReservation();
            own->numSlots = 2;
            attacker->AddComponent(own);
        }
        attacker->SetCreating(false);
        m_attackers[i].Set(attacker);
    }
    Entity* region = Entity::Create(Name::Intern("Region"), EntityWorld::Get(WORLD_Game), Domain::GetDefault());
    m_region = new CoCombatRegion();
    region->AddComponent(m_region);
}

void ReservationSceneRules::Drive() {
    CoCombatReservation* reservation = CoCombatReservation::Of(m_target.Peek());
    if (reservation == nullptr)
        return;
    // The region, 6 units wide, sweeps along x across the attackers.
    const float x0 = -14.0f + float(m_tick) * 0.05f;
    Array<CoCombatRegion::Triangle> triangles;
    triangles.PushBack({x0, -20, x0 + 6, -20, x0 + 6, 20});
    triangles.PushBack({x0, -20, x0 + 6, 20, x0, 20});
    m_region->SetArea(triangles, Box3(vec3(x0, -5, -20), vec3(x0 + 6, 5, 20)));
    if (m_tick == 300)
        navigation->Block(reservation->SlotPoint(0, 0.0f, true), 0.5f);
    if (m_tick == 400)
        if (Entity* gone = m_attackers[2].Peek())
            gone->Destroy();
    String line;
    for (int i = 0; i < kAttackers; ++i) {
        Entity* attacker = m_attackers[i].Peek();
        if (attacker == nullptr)
            continue;
        if (!reservation->HasReservation(attacker)) {
            if (reservation->Reserve(attacker))
                reservation->AssignSlot(attacker);
        } else if (!reservation->HasSlot(attacker)) {
            reservation->AssignSlot(attacker);
        }
        CoTransform* transform = attacker->GetCoTransform();
        const vec3 at = transform->GetAbsPosition();
        if (reservation->HasSlot(attacker)) {
            transform->SetAbsPosition(at + (reservation->GetSlotPosition(attacker, 0.5f, true) - at) * 0.2f);
            if (m_tick % 50 == uint32_t(i))
                reservation->RequestReassignment(attacker);
            AppendSyncTraceHex(line, uint32_t(reservation->FindReservation(attacker)));
        } else {
            // Waiting ones drift round the target.
            transform->SetAbsPosition(vec3(at.x * 0.999f - at.z * 0.02f, 0.0f, at.z * 0.999f + at.x * 0.02f));
        }
    }
    for (int32_t slot : reservation->ActiveSlotList())
        AppendSyncTraceHex(line, uint32_t(slot));
    WriteGameSyncTraceLine("ReservationScene", line.CStr());
}

void ReservationSceneRules::OnTick(float dt) {
    if (++m_tick == 1)
        Stage();
    else
        Drive();
    GameRules::OnTick(dt);
}

namespace {

class CombatReservationGames : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        ReservationSceneRules::navigation = &navigation;
        // Slot 0's ray meets something without an entity.
        physics.batchHits = {{vec3(9, 2, 0), test::ScriptedCombatPhysics::Hit(nullptr, 0.5f)}};
    }
    void TearDown() override {
        ReservationSceneRules::navigation = nullptr;
        GameWorldRunner::TearDown();
    }
    static test::RunnerSetup Setup(uint32_t seed) {
        test::RunnerSetup setup;
        setup.randomSeed = seed;
        setup.rulesClass = "ReservationSceneRules";
        setup.profile.workers = 0;
        return setup;
    }
    test::ClearanceNavigation navigation;
    test::ScriptedCombatPhysics physics;
};

TEST_F(CombatReservationGames, TwoGamesWithZeroAndTwoWorkersTraceAlike) {
    test::LocalProfile pooled;
    pooled.workers = 2;
    const test::TwoRuns runs = RunTwice(Setup(3), {}, 600, pooled);
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.second.ticksRun, 600u);
    const std::vector<std::string> scene = test::TraceLinesOf(runs.first.trace, "ReservationScene");
    ASSERT_GE(scene.size(), 590u);
    // The scene did what it is for: reservations revoked, slots changed,
    // regions changed and rays traced.
    for (const char* label : {"Message CombatReservationRevokedMessage", "Message NewCombatSlotMessage"})
        EXPECT_FALSE(test::CallsStartingWith(runs.first.calls, {label}).empty()) << label;
    EXPECT_FALSE(test::TraceLinesOf(runs.first.trace, "Dynamic valid distance hit: ").empty());
    EXPECT_EQ(test::FirstDifference(runs.first.trace, runs.second.trace), "");
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;

    const test::RunResult other = Run(Setup(4), {}, 100);
    EXPECT_NE(test::TraceLinesOf(other.trace, "ReservationScene"),
              std::vector<std::string>(scene.begin(), scene.begin() + 100));
}

}  // namespace
}  // namespace Yx
