// The aggregator: how re-applied buffs combine, the tick's joining, aging
// and expiry, removal, the buffable switch, handles that go stale and the
// message announcing a new instance.
#include "game/buffs/co_buff_aggregator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/buffs/test_buff_world.h"
#include "game/buffs/test_recording_buff.h"
#include "game/combat/co_damageable.h"
#include "object/reflection/rtti_define.h"

namespace Yx {
namespace {

constexpr float kTick = 1.0f / 30.0f;

// Records the state of each announced instance when it is announced.
class BuffedLog : public Component {
    YX_RTTI_DECLARE(BuffedLog)
public:
    void HandleMessage(Message& message) override {
        if (const auto* buffed = RTTICast<EntityWasBuffedMessage>(&message))
            states.push_back(buffed->buff->state);
    }
    std::vector<int32_t> states;
};
YX_RTTI_DEFINE(BuffedLog, Component)

class CoBuffAggregatorTest : public test::BuffWorld {
protected:
    void SetUp() override {
        test::RecordingBuff::log = &log;
        target = Make("Target");
        damageable = new CoDamageable;
        ASSERT_TRUE(target->AddComponent(damageable));
        aggregator = AddBuffAggregator(*target);
        ASSERT_NE(aggregator, nullptr);
    }
    void TearDown() override {
        test::RecordingBuff::log = nullptr;
        test::BuffWorld::TearDown();
    }
    Buff::Handle Apply(const Buff& templ, bool persistent = false) {
        return Buff::ApplyToEntity(&templ, nullptr, target, nullptr, persistent, 1.0f, nullptr);
    }
    std::vector<std::string> Labels(const Array<Buff*>& list) const {
        std::vector<std::string> labels;
        for (const Buff* buff : list)
            labels.push_back(static_cast<const test::RecordingBuff*>(buff)->label);
        return labels;
    }
    int Count(const std::string& line) const { return int(std::count(log.begin(), log.end(), line)); }

    Entity* target = nullptr;
    CoDamageable* damageable = nullptr;
    CoBuffAggregator* aggregator = nullptr;
    std::vector<std::string> log;
};

// A re-applied buff meets the first active instance of its BuffID: a
// stackable one adds; an unstackable one is refused; a refill of equal
// priority refills (null handle), of lower priority is refused, of higher
// priority replaces. Held instances not applying are not seen; the empty
// BuffID is an identity too.
TEST_F(CoBuffAggregatorTest, AddBuffCombinesByStackType) {
    using test::RecordingBuff;
    const struct {
        const char* what;
        RecordingBuff existing;
        bool existingHeldOnly;
        RecordingBuff added;
        bool handle;
        std::vector<std::string> active;
        int refills;
        int removals;
    } cases[] = {
        {"stackable twice", {"A", 5, kBST_Stackable, "Haste"}, false, {"B", 5, kBST_Stackable, "Haste"}, true,
         {"A", "B"}, 0, 0},
        {"unstackable match", {"A", 5, kBST_Stackable, "Haste"}, false, {"B", 5, kBST_Unstackable, "Haste"}, false,
         {"A"}, 0, 0},
        {"unstackable, other id", {"A", 5, kBST_Stackable, "Haste"}, false, {"B", 5, kBST_Unstackable, "Slow"}, true,
         {"A", "B"}, 0, 0},
        {"unstackable, empty ids", {"A", 5}, false, {"B", 5, kBST_Unstackable}, false, {"A"}, 0, 0},
        {"unstackable, held only", {"A", 5, kBST_Stackable, "Haste"}, true, {"B", 5, kBST_Unstackable, "Haste"}, true,
         {"B"}, 0, 0},
        {"refill, equal priority", {"A", 5, kBST_Refill, "Heal", 2}, false, {"B", 5, kBST_Refill, "Heal", 2}, false,
         {"A"}, 1, 0},
        {"refill, lower priority", {"A", 5, kBST_Refill, "Heal", 2}, false, {"B", 5, kBST_Refill, "Heal", 1}, false,
         {"A"}, 0, 0},
        {"refill, higher priority", {"A", 5, kBST_Refill, "Heal", 2}, false, {"B", 5, kBST_Refill, "Heal", 3}, true,
         {"B"}, 0, 1},
        {"refill, held only", {"A", 5, kBST_Refill, "Heal", 2}, true, {"B", 5, kBST_Refill, "Heal", 2}, true, {"B"}, 0,
         0},
    };
    for (const auto& c : cases) {
        aggregator->RemoveAllBuffs();
        log.clear();
        const Buff::Handle first = Apply(c.existing, c.existingHeldOnly);
        ASSERT_NE(first.Get(), nullptr) << c.what;
        if (!c.existingHeldOnly)
            aggregator->Tick(kTick);
        const Buff::Handle second = Apply(c.added);
        EXPECT_EQ(second.Get() != nullptr, c.handle) << c.what;
        EXPECT_EQ(Labels(aggregator->ActiveBuffs()), c.active) << c.what;
        EXPECT_EQ(Count("A OnRefilled"), c.refills) << c.what;
        EXPECT_EQ(Count("A OnRemoved"), c.removals) << c.what;
        if (c.refills > 0) {
            EXPECT_EQ(first.Get()->elapsed, Buff::kTimeSlack) << c.what;
        }
    }
}

// Duration 1 at 30 ticks a second is ticked 31 times and leaves on the
// next tick (its handle then resolves to nothing); Duration 0 once.
TEST_F(CoBuffAggregatorTest, AnInstanceAgesTickByTick) {
    const test::RecordingBuff second("Second", 1.0f);
    const test::RecordingBuff instant("Instant", 0.0f);
    const Buff::Handle handle = Apply(second);
    Apply(instant);
    for (int i = 0; i < 31; ++i)
        aggregator->Tick(kTick);
    EXPECT_EQ(Count("Second Tick"), 31);
    EXPECT_EQ(Count("Instant Tick"), 1);
    EXPECT_EQ(Count("Instant OnRemoved"), 1);
    ASSERT_NE(handle.Get(), nullptr);
    aggregator->Tick(kTick);
    EXPECT_EQ(Count("Second Tick"), 31);
    EXPECT_EQ(Count("Second OnRemoved"), 1);
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_TRUE(aggregator->ActiveBuffs().IsEmpty());
}

// A dead target ends a passing instance at once (deleted) and a held one
// for a while: it stays held and applies again, with a new OnApplied,
// once the target passes again.
TEST_F(CoBuffAggregatorTest, DeathEndsPassingInstancesAndPausesHeldOnes) {
    const test::RecordingBuff passing("Passing", 10.0f);
    const test::RecordingBuff held("Held", 0.0f);
    const Buff::Handle passingHandle = Apply(passing);
    const Buff::Handle heldHandle = Apply(held, true);
    aggregator->Tick(kTick);
    EXPECT_EQ(Labels(aggregator->ActiveBuffs()), (std::vector<std::string>{"Passing", "Held"}));
    damageable->dead = true;
    aggregator->Tick(kTick);
    EXPECT_EQ(passingHandle.Get(), nullptr);
    ASSERT_NE(heldHandle.Get(), nullptr);
    EXPECT_EQ(heldHandle.Get()->state, kBUFF_Ended);
    EXPECT_TRUE(heldHandle.Get()->lastsForever);
    EXPECT_TRUE(aggregator->ActiveBuffs().IsEmpty());
    EXPECT_EQ(Labels(aggregator->PersistentBuffs()), std::vector<std::string>{"Held"});
    damageable->dead = false;
    aggregator->Tick(kTick);
    EXPECT_EQ(heldHandle.Get()->state, kBUFF_Active);
    EXPECT_EQ(Count("Held OnApplied"), 2);
    EXPECT_EQ(Count("Held OnRemoved"), 1);
}

// A held instance added before the aggregator ticks joins in that tick;
// ticks of length 0 never append it a second time.
TEST_F(CoBuffAggregatorTest, HeldInstancesJoinOnceEvenInTicksOfLengthZero) {
    const test::RecordingBuff held("Held", 0.0f);
    Apply(held, true);
    aggregator->Tick(kTick);
    EXPECT_EQ(Count("Held Tick"), 1);
    log.clear();
    for (int i = 0; i < 3; ++i)
        aggregator->Tick(0.0f);
    EXPECT_EQ(aggregator->ActiveBuffs().Count(), 1u);
    EXPECT_EQ(Count("Held Tick"), 3);
    EXPECT_EQ(Count("Held OnApplied"), 0);
}

// Removal: by handle only held instances (the handle is cleared anyway),
// everything on empty lists, and stale handles resolve to nothing.
TEST_F(CoBuffAggregatorTest, RemovalByHandleAndEverything) {
    aggregator->RemoveAllBuffs();
    const test::RecordingBuff passing("Passing", 10.0f);
    const test::RecordingBuff held("Held", 0.0f);
    Buff::Handle passingHandle = Apply(passing);
    Buff::Handle heldHandle = Apply(held, true);
    const Buff::Handle heldCopy = heldHandle;
    aggregator->Tick(kTick);
    const Buff::Handle passingCopy = passingHandle;
    Buff::RemoveFromEntity(target, passingHandle);
    EXPECT_TRUE(passingHandle.IsNull());
    EXPECT_NE(passingCopy.Get(), nullptr);
    Buff::RemoveFromEntity(target, heldHandle);
    EXPECT_TRUE(heldHandle.IsNull());
    EXPECT_EQ(heldCopy.Get(), nullptr);
    EXPECT_EQ(Count("Held OnRemoved"), 1);
    EXPECT_EQ(Labels(aggregator->ActiveBuffs()), std::vector<std::string>{"Passing"});
    aggregator->RemoveAllBuffs();
    EXPECT_EQ(passingCopy.Get(), nullptr);
    EXPECT_EQ(Count("Passing OnRemoved"), 1);
}

// Not buffable: everything goes and nothing is added until it is buffable
// again; an entity without an aggregator gets one, not buffable.
TEST_F(CoBuffAggregatorTest, TheBuffableSwitch) {
    const test::RecordingBuff buff("Buff", 10.0f);
    Apply(buff);
    SetEntityBuffable(*target, false);
    EXPECT_TRUE(aggregator->ActiveBuffs().IsEmpty());
    EXPECT_TRUE(Apply(buff).IsNull());
    SetEntityBuffable(*target, true);
    EXPECT_FALSE(Apply(buff).IsNull());

    Entity* other = Make("Other");
    other->AddComponent(new CoDamageable);
    SetEntityBuffable(*other, true);
    EXPECT_EQ(CoBuffAggregator::Of(other), nullptr);
    SetEntityBuffable(*other, false);
    ASSERT_NE(CoBuffAggregator::Of(other), nullptr);
    EXPECT_FALSE(CoBuffAggregator::Of(other)->IsBuffable());
}

// Each new instance is announced to the entity before it is active.
TEST_F(CoBuffAggregatorTest, NewInstancesAreAnnouncedPending) {
    auto* listener = new BuffedLog;
    ASSERT_TRUE(target->AddComponent(listener));
    const test::RecordingBuff buff("Buff", 10.0f);
    Apply(buff);
    Apply(buff, true);
    EXPECT_EQ(listener->states, (std::vector<int32_t>{kBUFF_Pending, kBUFF_Pending}));
}

}  // namespace
}  // namespace Yx
