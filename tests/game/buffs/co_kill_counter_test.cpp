// The kill counter as the damageable's kill bookkeeping reaches it: through
// combat's gameplay seam, which the buffs fill at start-up.
#include "game/buffs/co_kill_counter.h"

#include <gtest/gtest.h>

#include "game/buffs/co_team.h"
#include "game/buffs/test_buff_world.h"
#include "game/combat/combat_gameplay.h"

namespace Yx {
namespace {

class CoKillCounterTest : public test::BuffWorld {
protected:
    Entity* MakeOnTeam(const char* name, int32_t team) {
        Entity* entity = Make(name);
        static_cast<CoTeam*>(entity->AddCoTeam())->SetTeam(team, true);
        return entity;
    }
};

// Counting only while switched on; the count survives both switches, and
// a kill of the killer's own team is never registered.
TEST_F(CoKillCounterTest, CountsOnlyConvertedKillsOfAnotherTeam) {
    Entity* killer = MakeOnTeam("Turned", 3);
    auto* counter = new CoKillCounter;
    ASSERT_TRUE(killer->AddComponent(counter));
    Entity* foe = MakeOnTeam("Foe", 10);
    Entity* friendOfKiller = MakeOnTeam("Friend", 3);
    CombatGameplay& gameplay = GetCombatGameplay();

    const struct {
        bool counting;
        Entity* victim;
        bool registered;
        int32_t count;
    } steps[] = {
        {false, foe, true, 0},             // before the conversion
        {true, foe, true, 1},              // converted
        {true, friendOfKiller, false, 1},  // own team
        {true, foe, true, 2},
        {false, foe, true, 2},  // turned back
    };
    for (const auto& s : steps) {
        counter->counting = s.counting;
        EXPECT_EQ(gameplay.NotifyKill(*killer, *s.victim), s.registered);
        EXPECT_EQ(counter->count, s.count);
    }
    // No counter, or a killer without a team: nothing registered.
    EXPECT_FALSE(gameplay.NotifyKill(*foe, *killer));
    Entity* teamless = Make("Teamless");
    teamless->AddComponent(new CoKillCounter);
    EXPECT_FALSE(gameplay.NotifyKill(*teamless, *foe));
}

}  // namespace
}  // namespace Yx
