/*
 * Plays rumble data for an entity and checks what arrives at the pad. Play goes through the input
 * records, which tie the entity to player 0, ask the stream for that player's pad slot and call
 * the rumble hook. The hooks are process-wide, so the test puts the previous ones back at the end.
 */
#include "physics/terrain/rumble_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "sim/lockstep/input_records.h"
#include "sim/lockstep/input_stream.h"

namespace Yx {
namespace {

// Player 0 is local, on pad slot 2.
class LocalPlayerStream : public EmptyInputStream {
public:
    bool GetLocalPad(int32_t& slot, int32_t player) override {
        slot = 2;
        return player == 0;
    }
};

struct Rumble {
    int32_t slot;
    float low, high, duration, priority;
};
// The hook lambda captures nothing, so it records its calls in a global.
std::vector<Rumble> g_rumbles;

TEST(RumbleData, OnlyALastingShakeReachesThePad) {
    InputRecordHooks hooks = {};
    hooks.inputManagerGamepadMode = [] { return true; };
    hooks.setRumble = [](int32_t slot, float low, float high, float duration, float priority) {
        g_rumbles.push_back({slot, low, high, duration, priority});
    };
    const InputRecordHooks previous = SetInputRecordHooks(hooks);
    EntityWorld world(WORLD_Game);
    Domain domain(Name::Intern("RumbleDomain"));
    Entity* player = Entity::Create(Name::Intern("RumblePlayer"), &world, &domain);
    InputRecords records;
    records.SetStream(WORLD_Game, new LocalPlayerStream());
    records.gamepadMode = true;
    records.rumbleEnabled = true;
    ASSERT_TRUE(records.SetEntityForVG(*player, 0));

    // After the leading braces come duration, low, high and priority. The first entry has no
    // duration, the second has no strength in either motor.
    const RumbleData silent[] = {{{}, 0.0f, 1.0f, 1.0f, 1.0f}, {{}, 1.0f, 0.0f, 0.0f, 1.0f}};
    for (const RumbleData& rumble : silent)
        rumble.Play(player, records);
    EXPECT_TRUE(g_rumbles.empty());

    // One motor is enough: high is 0 and the shake still plays.
    const RumbleData shake{{}, 0.5f, 0.25f, 0.0f, 3.0f};
    shake.Play(player, records);
    ASSERT_EQ(g_rumbles.size(), 1u);
    EXPECT_EQ(g_rumbles[0].slot, 2);
    EXPECT_EQ(g_rumbles[0].low, 0.25f);
    EXPECT_EQ(g_rumbles[0].high, 0.0f);
    EXPECT_EQ(g_rumbles[0].duration, 0.5f);
    EXPECT_EQ(g_rumbles[0].priority, 3.0f);

    // The records refer to the entity, so they are cleared before it is destroyed.
    records.ClearInputRecords();
    SetInputRecordHooks(previous);
    domain.DestroyEntities();
    world.ProcessDestroyList();
}

}  // namespace
}  // namespace Yx
