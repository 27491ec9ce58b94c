/*
 * Drives UnlockProgress with event values and checks which rewards each value newly unlocks, then
 * checks the text forms of the progress and of the reward table. The fixture adds a small table to
 * the resource manager as a row and hands out a reference to it, which a progress needs from
 * SetRewardTable before values can unlock anything. SetEventProgress stores the value and returns
 * the arts it has just unlocked. Unlocked arts are shared across events, so the order of calls
 * decides which event earns an art that two of them list.
 */
#include "world/progress/data/game_unlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// Event A must equal kULE_Num: the text test stores progress under that name and expects event A's
// rewards from it.
constexpr UnlockableEventType kEventA = UnlockableEventType(1);
constexpr UnlockableEventType kEventB = UnlockableEventType(2);
constexpr UnlockableEventType kEventEmpty = UnlockableEventType(3);

UnlockableReward Reward(int32_t art, float threshold) {
    UnlockableReward reward;
    reward.artId = UnlockableRewardType(art);
    reward.threshold = threshold;
    return reward;
}

// Plain integers in list order, so a comparison checks the order of the unlocks as well as their
// set.
std::vector<int32_t> Listed(const Array<UnlockableRewardType>& list) {
    std::vector<int32_t> out;
    for (UnlockableRewardType art : list)
        out.push_back(int32_t(art));
    return out;
}

class UnlockProgressTest : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        // The text tests write and read enum values by name, such as kULE_Num.
        RegisterUnlockableEnums();
    }
    // A reward table in a row of its own: event A earns 10, 11, 12 at
    // 1, 3, 3; event B earns 11 at 2; an empty entry for a third event.
    GameUnlocksRef Table() {
        Rs_Descriptor& type = GameUnlocks::StaticRsDescriptor();
        auto* table = static_cast<GameUnlocks*>(type.manager->CreateObject(type));
        auto* a = new UnlockableEvent;
        a->rewards.PushBack(Reward(10, 1));
        a->rewards.PushBack(Reward(11, 3));
        a->rewards.PushBack(Reward(12, 3));
        // The event is filled first and then handed over to the table's pointer; nothing here
        // deletes it.
        table->events.Set(kEventA, UnlockableEventPtr(a));
        auto* b = new UnlockableEvent;
        b->rewards.PushBack(Reward(11, 2));
        table->events.Set(kEventB, UnlockableEventPtr(b));
        // A key with a null event, which is a different case from a key the table lacks.
        table->events.Set(kEventEmpty, UnlockableEventPtr());
        const int32_t row = manager->AddInstance(&type, table);
        EXPECT_GE(row, 0);
        GameUnlocksRef ref(RsRefFromRow(uint32_t(row)));
        ref.AddRef();
        return ref;
    }
};

TEST_F(UnlockProgressTest, ThresholdsUnlockEachRewardOnceInAuthoredOrder) {
    UnlockProgress progress;
    progress.SetRewardTable(Table());
    // The steps share one progress and depend on their order. Value 1 meets threshold 1 exactly
    // and unlocks 10; value 3 meets both thresholds of 3 and lists 11 before 12, as authored.
    // Event B at 5 passes its threshold of 2 but lists nothing, because event A has already
    // unlocked 11.
    struct Step {
        const char* name;
        UnlockableEventType event;
        float value;
        std::vector<int32_t> listed;
    } steps[] = {
        {"first threshold, equal", kEventA, 1, {10}},
        {"below the next", kEventA, 2, {}},
        {"two at once", kEventA, 3, {11, 12}},
        {"lower later", kEventA, 0, {}},
        {"shared art already unlocked", kEventB, 5, {}},
        {"empty entry", kEventEmpty, 9, {}},
        {"unlisted event", UnlockableEventType(7), 9, {}},
        {"NaN", kEventA, std::numeric_limits<float>::quiet_NaN(), {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(Listed(progress.SetEventProgress(step.event, step.value)), step.listed);
    }
    // Still unlocked after event A was given 0 and then NaN: a lower value takes nothing back.
    EXPECT_TRUE(progress.IsUnlocked(UnlockableRewardType(12)));
    // The value is stored even though it unlocked nothing new.
    EXPECT_EQ(progress.GetEventProgress(kEventB), 5.0f);

    // The shared art goes to whichever event reaches it first.
    UnlockProgress other;
    other.SetRewardTable(progress.GetRewardTable());
    EXPECT_EQ(Listed(other.SetEventProgress(kEventB, 2)), std::vector<int32_t>{11});
    // Value 3 reaches all three of event A's rewards, but 11 went to event B in the call before,
    // leaving 10 and 12.
    EXPECT_EQ(Listed(other.SetEventProgress(kEventA, 3)), (std::vector<int32_t>{10, 12}));
}

TEST_F(UnlockProgressTest, WithoutATableValuesAreOnlyStored) {
    UnlockProgress progress;
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(progress.SetEventProgress(kEventA, float(i)).IsEmpty());
    EXPECT_EQ(progress.GetEventProgress(kEventA), 3.0f);
    EXPECT_TRUE(progress.artUnlocked.IsEmpty());
    // Event A holds 3 by now, yet with no table there are no thresholds to compare it with.
    progress.ReevaluateAll();
    EXPECT_TRUE(progress.artUnlocked.IsEmpty());
}

// Text round trip; read-back progress above thresholds unlocks through
// ReevaluateAll; an unknown name makes the record unreadable and empty.
TEST_F(UnlockProgressTest, TextFormsRoundTripAndUnknownNamesReadAsNothing) {
    UnlockProgress progress;
    progress.eventProgress.Set(kULE_Num, 4.0f);
    progress.artUnlocked.Set(kULR_UnlockedByDefault, true);
    TextOutputDataStream out;
    ASSERT_TRUE(progress.Write(out));
    const std::string text = out.Text().CStr();
    EXPECT_NE(text.find("kULE_Num"), std::string::npos) << text;

    UnlockProgress back;
    back.SetRewardTable(Table());  // kULE_Num is event A: 10, 11 and 12 unlock
    back.eventProgress.Set(kEventB, 1.0f);  // emptied by the read
    TextInputDataStream in(text.c_str(), text.size());
    ASSERT_TRUE(back.Read(in)) << text;
    EXPECT_EQ(back.GetEventProgress(kULE_Num), 4.0f);
    EXPECT_EQ(back.eventProgress.Count(), 1u);
    // Value 4 passes event A's thresholds of 1, 3 and 3. Art 0 is no reward in the table, so no
    // threshold accounts for it.
    for (int32_t art : {0, 10, 11, 12})
        EXPECT_TRUE(back.IsUnlocked(UnlockableRewardType(art))) << art;

    const char bogus[] = "UnlockProgress { EventProgress = { kULE_Num = 2; kULE_Bogus = 3; }; }";
    TextInputDataStream bad(bogus, sizeof bogus - 1);
    // The valid kULE_Num entry comes before the unknown name, so the empty maps below show that a
    // failed read keeps neither the entries it had already parsed nor the earlier contents.
    EXPECT_FALSE(back.Read(bad));
    EXPECT_TRUE(back.eventProgress.IsEmpty());
    EXPECT_TRUE(back.artUnlocked.IsEmpty());
}

// A later entry for the same event replaces the earlier, which is freed
// (the leak checker sees it otherwise); an empty entry reads as null.
TEST_F(UnlockProgressTest, GameUnlocksTextReplacesRepeatedEventsAndRoundTrips) {
    const char text[] = R"({ Events = {
        kULE_Num = UnlockableEvent { Rewards = [UnlockableReward { ArtID = kULR_Num; Threshold = 1; }]; };
        kULE_Num = UnlockableEvent { Rewards = [UnlockableReward { Threshold = 3; }, UnlockableReward { Threshold = 4; }]; };
        kULE_None = @;
    }; })";
    GameUnlocks table;
    TextInputDataStream in(text, sizeof text - 1);
    ASSERT_TRUE(TextValue<GameUnlocks>::Read(in, table)) << in.FirstError().CStr();
    const UnlockableEvent* event = table.FindEvent(kULE_Num);
    ASSERT_NE(event, nullptr);
    // Two rewards, the last at threshold 4, mean the second entry replaced the first; merging them
    // would give three.
    ASSERT_EQ(event->rewards.Count(), 2u);
    EXPECT_EQ(event->rewards[1].threshold, 4.0f);
    EXPECT_EQ(table.FindEvent(kULE_None), nullptr);
    // FindEvent gives null for an empty entry, so only the map itself shows that the key was kept.
    EXPECT_NE(table.events.Find(kULE_None), nullptr);

    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<GameUnlocks>::Write(out, table));
    GameUnlocks back;
    TextInputDataStream again(out.Text().CStr(), out.Text().Length());
    ASSERT_TRUE(TextValue<GameUnlocks>::Read(again, back)) << out.Text().CStr();
    ASSERT_NE(back.FindEvent(kULE_Num), nullptr);
    EXPECT_EQ(back.FindEvent(kULE_Num)->rewards.Count(), 2u);
}

}  // namespace
}  // namespace Yx
