// The slot rays cast on the world's workers: with 0 and 2 workers a target
// with attackers traces the same lines and reaches the same state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ai/co_combat_reservation.h"
#include "game/ai/test_reservation_fixture.h"
#include "object/entity/entity_handle.h"
#include "object/entity/sync_state.h"

namespace Yx {
namespace {

// Compares two whole runs of one scripted fight, so a difference in thread count is the sole thing
// that may separate them.
class CombatReservationConcurrency : public test::ReservationFixture {
protected:
    struct Run {
        std::vector<std::string> lines;
        std::vector<uint32_t> states;
    };

    // The old world goes before the handle table is reset and a new one made, and seed and
    // navigation start alike. State left over from the first run would otherwise show up as a
    // difference in the second.
    Run RunWith(int workers) {
        const int previous = SimWorld::SetWorkerCount(workers);
        world.reset();
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Game));
        world = std::make_unique<test::ReservationWorld>();
        world->Random().Seed(seed);
        navigation.blocked.clear();
        Run run;
        {
            // The capture lives in this inner scope and its lines are copied out at the end, so
            // traces from tearing the world down stay out of the comparison.
            test::TraceLines trace;
            CoCombatReservation* r = MakeCircle(6);
            Entity* victim = MakeAttacker("Victim", vec3(40, 0, 0));
            physics.batchHits = {{vec3(9, 2, 0), test::ScriptedCombatPhysics::Hit(victim, 0.5f)},
                                 {vec3(9, 2, 0), test::ScriptedCombatPhysics::Hit(nullptr, 0.5f)}};
            std::vector<Entity*> attackers;
            for (int i = 0; i < 4; ++i)
                attackers.push_back(MakeAttacker(("A" + std::to_string(i)).c_str(), vec3(float(i), 0, 5)));
            for (int tick = 0; tick < 60; ++tick) {
                for (Entity* attacker : attackers)
                    if (r->Reserve(attacker) && !r->HasSlot(attacker))
                        r->AssignSlot(attacker);
                // Blocking slot 0 halfway makes the second half of the run cover changed
                // navigation as well.
                if (tick == 30)
                    navigation.Block(r->SlotPoint(0, 0.0f, true), 0.5f);
                world->TickPasses();
                // One hash per tick gives 60 states, so the first unequal index names the tick
                // where the runs part.
                SyncStateHash hash;
                r->HashSyncState(hash);
                run.states.push_back(hash.Value());
            }
            run.lines = trace.lines;
        }
        world.reset();
        SimWorld::SetWorkerCount(previous);
        world = std::make_unique<test::ReservationWorld>();
        return run;
    }
};

TEST_F(CombatReservationConcurrency, SlotRaysTraceAlikeWithAndWithoutWorkers) {
    const Run inline_ = RunWith(0);
    const Run pooled = RunWith(2);
    // Two traces without a single dynamic hit would also be equal and prove nothing, hence the
    // count of lines starting with this prefix.
    size_t hits = 0;
    for (const std::string& line : inline_.lines)
        hits += line.rfind("Dynamic valid distance hit: ", 0) == 0 ? 1 : 0;
    EXPECT_GT(hits, 0u);
    EXPECT_EQ(inline_.lines, pooled.lines);
    EXPECT_EQ(inline_.states, pooled.states);
}

}  // namespace
}  // namespace Yx
