// The push field over the pickups' small world: strength by horizontal
// distance as a table, the velocity it clears, the centre without a
// direction, enemies left alone, and the spawn manager's range seam.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/components/co_push.h"
#include "game/components/test_pickup_world.h"
#include "game/rules/mission_gameplay_seams.h"
#include "physics/character/co_physics_character.h"

namespace Yx::test {
namespace {

// The simulated players are the ones listed.
class PushPlayerSeams : public ScrapPlayerSeams {
public:
    void CollectSimulatedPlayers(Array<Entity*>& out) const override {
        for (Entity* player : players)
            out.PushBack(player);
    }
    std::vector<Entity*> players;
};

class CoPushTest : public PickupWorld {
protected:
    CoPush* Pusher(float maxRange, float impulse) {
        auto* push = new CoPush;
        push->maxRange = maxRange;
        push->impulsePlayer = impulse;
        EXPECT_TRUE(Make("Fan", vec3(0.0f, 0.0f, 0.0f))->AddComponent(push));
        return push;
    }
    // A character at at moving at (3, -2, 4) that asks for (1, 1, 1); a player
    // unless enemy.
    CoPhysicsCharacter* Walker(const vec3& at, bool enemy = false) {
        auto* character = new CoPhysicsCharacter;
        Make(enemy ? "Enemy" : "Walker", at, character);
        character->PushVelocity(vec3(3.0f, -2.0f, 4.0f));
        character->SetVelocity(vec3(1.0f, 1.0f, 1.0f));
        if (!enemy)
            players.players.push_back(character->GetEntity());
        return character;
    }

    PushPlayerSeams players;
};

// MaxRange 10, ImpulsePlayer 30, one tick of 1/30 s: full strength is an
// impulse of length 1 pointing away from the centre.
TEST_F(CoPushTest, StrengthFallsOffTowardsTheEdge) {
    struct Case {
        const char* name;
        float maxRange;
        float impulse;
        vec3 at;
        float strength;  // impulse length; -1: untouched
    };
    const Case cases[] = {
        {"range 0 pushes nobody", 0.0f, 30.0f, vec3(0.5f, 0.0f, 0.0f), -1.0f},
        {"inner 30 percent: full", 10.0f, 30.0f, vec3(0.0f, 0.0f, 3.0f), 1.0f},
        {"at 65 percent: 0.35", 10.0f, 30.0f, vec3(-6.5f, 0.0f, 0.0f), 0.35f},
        {"far above, 65 percent", 10.0f, 30.0f, vec3(3.9f, 40.0f, 5.2f), 0.35f},
        {"at the edge: nothing", 10.0f, 30.0f, vec3(6.0f, 0.0f, 8.0f), -1.0f},
        {"beyond the edge", 10.0f, 30.0f, vec3(0.0f, 0.0f, 11.0f), -1.0f},
        {"no impulse still stops", 10.0f, 0.0f, vec3(5.0f, 0.0f, 0.0f), 0.0f},
        {"at the centre: stopped only", 10.0f, 30.0f, vec3(0.0f, 7.0f, 0.0f), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoPush* push = Pusher(c.maxRange, c.impulse);
        CoPhysicsCharacter* walker = Walker(c.at);
        push->Tick(kTick);
        const vec3 velocity = walker->GetDesiredVelocity();
        const vec3 impulse = walker->GetLinearImpulseSum();
        if (c.strength < 0.0f) {
            EXPECT_EQ(velocity, vec3(1.0f, 1.0f, 1.0f));
            EXPECT_EQ(impulse, vec3());
        } else {
            EXPECT_EQ(velocity, vec3(0.0f, -2.0f, 0.0f));
            EXPECT_TRUE(std::isfinite(impulse.x) && std::isfinite(impulse.z));
            EXPECT_EQ(impulse.y, 0.0f);
            EXPECT_NEAR(std::sqrt(impulse.x * impulse.x + impulse.z * impulse.z), c.strength, 1e-5f);
            // Away from the centre.
            EXPECT_GE(impulse.x * c.at.x + impulse.z * c.at.z, 0.0f);
        }
        players.players.clear();
    }
}

// Characters that are not simulated players stay as they are.
TEST_F(CoPushTest, EnemiesAreNeverPushed) {
    CoPush* push = Pusher(10.0f, 30.0f);
    CoPhysicsCharacter* enemy = Walker(vec3(1.0f, 0.0f, 0.0f), true);
    CoPhysicsCharacter* player = Walker(vec3(-1.0f, 0.0f, 0.0f));
    push->Tick(kTick);
    EXPECT_EQ(enemy->GetDesiredVelocity(), vec3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(enemy->GetLinearImpulseSum(), vec3());
    EXPECT_NEAR(player->GetLinearImpulseSum().x, -1.0f, 1e-5f);
}

// The spawn manager sets a closet's range through the mission seam; a
// non-finite range is not taken.
TEST_F(CoPushTest, TheMissionSeamSetsTheRange) {
    CoPush* push = Pusher(10.0f, 30.0f);
    const MissionGameplaySeams& seams = GetMissionGameplaySeams();
    EXPECT_TRUE(seams.SetPushMaxRange(*push->GetEntity(), 20.0f));
    EXPECT_EQ(push->maxRange, 20.0f);
    EXPECT_TRUE(seams.SetPushMaxRange(*push->GetEntity(), std::nanf("")));
    EXPECT_EQ(push->maxRange, 20.0f);
    EXPECT_FALSE(seams.SetPushMaxRange(*Make("Plain"), 5.0f));
    EXPECT_TRUE(seams.HasAIController(*Make("Plain")) == false);
}

}  // namespace
}  // namespace Yx::test
