/*
 * Exercises the operations on a player's chest: adding, removing, buying, crediting, copying from
 * a resource, and mending a stored chest. Tests change a PlayerWarChest through WarChest's static
 * functions and compare a one-line summary of its credits and entries. Purchases and credits are
 * also announced through hooks, which the fixture points at an event list shared by its tests and
 * emptied in SetUp. Two rules recur: a count of -1 means unlimited and stays so, and sums stop at
 * the type's maximum instead of wrapping.
 */
#include "game/mechs/data/war_chest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "game/mechs/data/mech_data_fixture.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Items 1 (price 100, sells for 40) and 2 (price 0).
class WarChestTest : public test::MechDataFixture {
protected:
    // Installs the recording hooks after the records are loaded and keeps the previous pair. The
    // event list is static and outlives each test, so it has to be emptied here or events would
    // leak into the next one.
    void SetUp() override {
        test::MechDataFixture::SetUp();
        AddRecords({{"Items/Gun.MItem", "LoadoutItem { LootID = 1; BuyPrice = 100; SellPrice = 40; }"},
                    {"Items/Free.MItem", "Chassis { LootID = 2; }"},
                    {"Items/Unlisted.MItem", "Legs { LootID = 3; }"}});
        Ids().erase(3);  // loaded, but the loot lookup does not list it
        g_events.clear();
        m_previous = SetWarChestHooks({&OnPurchase, &OnCredits});
    }
    // Puts the earlier hooks back before the base fixture is torn down, so later suites do not
    // record into this list.
    void TearDown() override {
        SetWarChestHooks(m_previous);
        test::MechDataFixture::TearDown();
    }

    // Builds an entry directly, which lets a test place counts such as 0 or -1 that adding units
    // one at a time would not produce.
    static PlayerWarchestItem Entry(int32_t id, int32_t count, bool unread = false) {
        PlayerWarchestItem entry;
        entry.item = id;
        entry.count = count;
        entry.unread = unread;
        return entry;
    }
    // Writes the credits, a colon, then id, x and count per entry in stored order, with a star for
    // unread. "150: 1x-1 2x1*" is 150 credits, unlimited units of item 1, and one unread unit of
    // item 2.
    static std::string Describe(const PlayerWarChest& chest) {
        std::string out = std::to_string(chest.credits) + ":";
        for (const PlayerWarchestItem& entry : chest.items)
            out += " " + std::to_string(entry.item) + "x" + std::to_string(entry.count) + (entry.unread ? "*" : "");
        return out;
    }

    // Static because the hooks are plain functions that carry no object; hence the event list is
    // static too.
    static void OnPurchase() { g_events.push_back("purchase"); }
    static void OnCredits(float amount) { g_events.push_back("credits " + std::to_string(amount)); }

    static std::vector<std::string> g_events;
    WarChestHooks m_previous;
};

std::vector<std::string> WarChestTest::g_events;

TEST_F(WarChestTest, AddingAndRemovingUnits) {
    PlayerWarChest chest;
    // The result is the entry's index, not its count. Item 5 stays at index 0 while its count goes
    // from 1 to 3. Its id has no record, as adding by id does not look the item up.
    EXPECT_EQ(WarChest::AddItem(chest, 5, false), 0);
    EXPECT_EQ(WarChest::AddItem(chest, 5, true), 0);
    EXPECT_EQ(WarChest::AddItem(chest, 5, false), 0);  // false never clears unread
    chest.items.PushBack(Entry(6, -1));
    EXPECT_EQ(WarChest::AddItem(chest, 6, true), 1);  // unlimited stays unlimited
    chest.items.PushBack(Entry(7, std::numeric_limits<int32_t>::max()));
    EXPECT_EQ(WarChest::AddItem(chest, 7, false), 2);  // does not wrap into unlimited
    EXPECT_EQ(Describe(chest), "0: 5x3* 6x-1* 7x2147483647");

    EXPECT_TRUE(WarChest::RemoveItem(chest, 5));
    EXPECT_TRUE(WarChest::RemoveItem(chest, 6));   // unlimited: true, unchanged
    EXPECT_FALSE(WarChest::RemoveItem(chest, 8));  // absent
    EXPECT_EQ(Describe(chest), "0: 5x2* 6x-1* 7x2147483647");
    EXPECT_TRUE(WarChest::RemoveItem(chest, 5));
    // The count goes 3, 2, 1 and then the entry itself is erased, so the entries behind it move up
    // and indexes held from before no longer fit.
    EXPECT_TRUE(WarChest::RemoveItem(chest, 5));  // the last unit takes the entry
    EXPECT_EQ(Describe(chest), "0: 6x-1* 7x2147483647");

    // An entry at 0 holds nothing: removed, and nothing to credit.
    chest.items.PushBack(Entry(9, 0));
    // False tells the caller that no unit was taken, yet the empty entry is erased all the same.
    EXPECT_FALSE(WarChest::RemoveItem(chest, 9));
    EXPECT_EQ(Describe(chest), "0: 6x-1* 7x2147483647");

    WarChest::ClearUnreadFlag(chest, 6);
    // An id that is not in the chest is ignored.
    WarChest::ClearUnreadFlag(chest, 99);
    EXPECT_EQ(Describe(chest), "0: 6x-1 7x2147483647");
}

TEST_F(WarChestTest, BuyingTakesThePriceAndTellsTheProfileOnce) {
    PlayerWarChest chest;
    chest.credits = 99;
    EXPECT_FALSE(WarChest::BuyItem(chest, ResolveLootId(1)));  // too poor: no change
    EXPECT_EQ(Describe(chest), "99:");
    chest.credits = 100;
    // 100 - 100 leaves 0, so the price may use up the last credit. The refused attempt above must
    // leave no event, which is why the list holds a single purchase.
    EXPECT_TRUE(WarChest::BuyItem(chest, ResolveLootId(1)));  // exactly the price
    EXPECT_EQ(Describe(chest), "0: 1x1");
    EXPECT_EQ(g_events, std::vector<std::string>{"purchase"});

    chest.items[0].count = -1;
    chest.credits = 250;
    // 250 - 100 = 150: owning unlimited units does not make another purchase free.
    EXPECT_TRUE(WarChest::AddItemById(1, chest));  // unlimited stays so, the price is taken
    EXPECT_EQ(Describe(chest), "150: 1x-1");
    EXPECT_FALSE(WarChest::AddItemById(42, chest));  // not in the lookup
    EXPECT_FALSE(WarChest::BuyItem(chest, MechItemRef()));
    EXPECT_EQ(Describe(chest), "150: 1x-1");
    // Two successful purchases, two events; the unknown id and the empty reference add none.
    EXPECT_EQ(g_events.size(), 2u);

    EXPECT_EQ(WarChest::IndexOfItem(ResolveLootId(1), chest), 0);
    EXPECT_EQ(WarChest::IndexOfItem(ResolveLootId(2), chest), -1);
    EXPECT_EQ(WarChest::IndexOfItem(MechItemRef(), chest), -1);
    // Adds without buying: the credits stay at 150. The new entry lands at index 1, and an empty
    // reference gives -1 and adds nothing.
    EXPECT_EQ(WarChest::AddItemRef(chest, ResolveLootId(2), true), 1);
    EXPECT_EQ(WarChest::AddItemRef(chest, MechItemRef(), true), -1);
    EXPECT_EQ(Describe(chest), "150: 1x-1 2x1*");
}

TEST_F(WarChestTest, CreditsSaturateAndFeedTheCashHook) {
    PlayerWarChest chest;
    WarChest::AddCredits(chest, 500);
    EXPECT_EQ(chest.credits, 500u);
    // One below the maximum, so adding 5 would wrap around to 3 if the sum were not capped.
    chest.credits = std::numeric_limits<uint32_t>::max() - 1;
    WarChest::AddCredits(chest, 5);
    EXPECT_EQ(chest.credits, std::numeric_limits<uint32_t>::max());
    WarChest::AddSaleCredits(chest, 40);  // the shop's sale: no hook
    EXPECT_EQ(chest.credits, std::numeric_limits<uint32_t>::max());
    // The hook is told the amount asked for, 5, although just 1 fitted. The sale leaves no event,
    // and to_string prints floats with six decimals.
    EXPECT_EQ(g_events, (std::vector<std::string>{"credits 500.000000", "credits 5.000000"}));
}

TEST_F(WarChestTest, CopyFromAResourceSkipsWhatDoesNotResolve) {
    AddRecords({{"Gameplay/DefaultWarChest",
                 "WarChest { Items = [WarchestItem { Item = \"Items/Gun.MItem\"; Count = 2; RequiredRank = 3; }, "
                 "WarchestItem { Item = \"Items/Missing.MItem\"; }, WarchestItem { Item = \"Items/Free.MItem\"; "
                 "Unread = true; }, WarchestItem { }]; Credits = 700; }"}},
               WarChest::StaticRsDescriptor());
    const WarChest* source = RsRef<WarChest>::Resolve(kDefaultWarChestName).Get();
    ASSERT_NE(source, nullptr);
    // All four entries survive loading, including the one naming a missing item and the one naming
    // none. They are left out later, when the chest is copied.
    ASSERT_EQ(source->items.Count(), 4u);
    PlayerWarChest chest;
    // An entry that must be gone afterwards: the copy replaces the player's items instead of
    // adding to them.
    chest.items.PushBack(Entry(9, 1));
    WarChest::CopyFrom(chest, *source);
    // An entry read without Count is unlimited.
    EXPECT_EQ(Describe(chest), "700: 1x2 2x-1*");
    EXPECT_EQ(chest.items[0].requiredRank, 3u);
}

TEST_F(WarChestTest, TheCheckOfAStoredChestMendsZeroesAndDuplicates) {
    PlayerWarChest chest;
    // Three below the maximum: the check must leave the credits alone, and the 10 added at the end
    // must stop at the maximum.
    chest.credits = std::numeric_limits<uint32_t>::max() - 3;
    for (const PlayerWarchestItem& entry :
         {Entry(1, 2), Entry(2, 0), Entry(1, 3, true), Entry(3, std::numeric_limits<int32_t>::max()), Entry(4, 1),
          Entry(3, 5), Entry(4, -1), Entry(1, 0)})
        chest.items.PushBack(entry);
    test::TraceCapture trace;
    // The zero entries of 2 and 1 are dropped. Merging gives item 1 a count of 2 + 3 = 5 and the
    // unread flag of its second entry, holds item 3 at the maximum despite 5 more, and makes item
    // 4 unlimited because one of its entries is. Merged entries keep the place of the first, and
    // all five repairs share one log line.
    EXPECT_EQ(WarChest::CheckPlayerChest(chest, "save"), 5u);  // two dropped, three merged
    EXPECT_EQ(Describe(chest), "4294967292: 1x5* 3x2147483647 4x-1");
    EXPECT_EQ(trace.Lines().size(), 1u);
    EXPECT_TRUE(trace.Contains("save"));
    // A sound chest is left alone, silently.
    EXPECT_EQ(WarChest::CheckPlayerChest(chest, "save"), 0u);
    EXPECT_EQ(trace.Lines().size(), 1u);
    WarChest::AddCredits(chest, 10);
    EXPECT_EQ(chest.credits, std::numeric_limits<uint32_t>::max());
}

// The lookup built once answers as the per-item search does: an id
// repeated in an unchecked chest answers its first entry's flag.
TEST_F(WarChestTest, TheUnreadLookupAnswersTheFirstEntryOfAnId) {
    PlayerWarChest chest;
    // An empty chest is valid input and answers false.
    EXPECT_FALSE(UnreadItems(chest).Contains(1));
    for (const PlayerWarchestItem& entry :
         {Entry(9, 1, true), Entry(5, 1), Entry(5, 2, true), Entry(7, 1, true), Entry(7, 1), Entry(9, 3)})
        chest.items.PushBack(entry);
    // Built after the entries are in place. Item 5 answers false although its second entry is
    // unread, and item 7 answers true although its second is not. The two entries of 9 lie apart,
    // so repeats need not be neighbours.
    const UnreadItems unread(chest);
    struct Case {
        int32_t id;
        bool unread;
    } const cases[] = {{9, true}, {5, false}, {7, true}, {4, false}, {-1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(unread.Contains(c.id), c.unread) << c.id;
}

}  // namespace
}  // namespace Yx
