/*
 * Rolls loot tables and checks which items come out, in what order, and how many numbers the roll
 * takes from the local generator. Most tests build a table in memory, seed the generator, roll
 * into an array and compare the item names. The generators are shared state, so a test that
 * expects a certain draw must seed first. The last two tests go through record text instead, to
 * check the reader and the lookup by map and mission.
 */
#include "game/rules/data/loot_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "game/rules/data/test_record_files.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The record text further down spells some of these names out again, so a change here has to be
// made there too.
constexpr const char* kLootItemA = "Items/A.MItem";
constexpr const char* kLootItemB = "Items/B.MItem";
constexpr const char* kLootItemC = "Items/C.MItem";
constexpr const char* kLootItemD = "Items/D.MItem";

class LootTableTest : public test::RecordFiles {
protected:
    void SetUp() override {
        test::RecordFiles::SetUp();
        // The names must be registered before Item() resolves them. The entries hold no data,
        // which is why results are compared by name.
        AddNames({{kLootItemA, &MechItem::StaticRsDescriptor()},
                  {kLootItemB, &MechItem::StaticRsDescriptor()},
                  {kLootItemC, &MechItem::StaticRsDescriptor()},
                  {kLootItemD, &MechItem::StaticRsDescriptor()}});
    }

    static MechItemRef Item(const char* name) { return MechItemRef::Resolve(name); }

    // Builds the table without the record reader, so a case can pass in a frequency such as NaN or
    // -5 that the reader would already have turned into 0.
    static LootTable Table(std::vector<const char*> firstWin, std::vector<std::pair<const char*, float>> drops) {
        LootTable table;
        for (const char* name : firstWin)
            table.firstWinItems.PushBack(Item(name));
        for (const auto& [name, frequency] : drops)
            table.randomItems.PushBack(LootDrop(Item(name), frequency));
        return table;
    }

    // Keeps the order, because the expected lists are compared by position. A null name becomes an
    // empty string, since a std::string must not be built from null.
    static std::vector<std::string> NamesOf(const Array<MechItemRef>& items) {
        std::vector<std::string> names;
        for (const MechItemRef& item : items)
            names.push_back(item.GetName() != nullptr ? item.GetName() : "");
        return names;
    }
};

using ItemNames = std::vector<std::string>;

TEST_F(LootTableTest, RollFollowsTheFirstWinItemsAndThePool) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Draws come to the smaller of the places left after the first-win items and the size of the
    // remaining pool. In the case listed twice, the count of 3 leaves 2 places after the first A,
    // and the pool is B at 0 and A at 1: two numbers are taken, but they yield just one more A.
    const struct {
        const char* label;
        LootTable table;
        // The upper limit for first-win and random items together, not a promised size.
        uint32_t count;
        bool firstWin;
        ItemNames expected;
        // LocalRandom draws the roll takes.
        uint32_t draws;
    } cases[] = {
        {"frequencies of 0 are never drawn", Table({}, {{kLootItemA, 0.0f}, {kLootItemB, 0.0f}}), 2, false, {}, 2},
        {"fewer than the first-win items: no draw", Table({kLootItemA, kLootItemB, kLootItemC}, {{kLootItemD, 1.0f}}),
         2, true, ItemNames{kLootItemA, kLootItemB}, 0},
        {"without the flag the first-win items are not given", Table({kLootItemA}, {}), 3, false, {}, 0},
        {"a first-win item is not drawn again", Table({kLootItemA}, {{kLootItemA, 1.0f}, {kLootItemB, 1.0f}}), 2, true,
         ItemNames{kLootItemA, kLootItemB}, 1},
        // Only the first pool entry of the item leaves the pool.
        {"a first-win item listed twice stays once",
         Table({kLootItemA}, {{kLootItemA, 1.0f}, {kLootItemB, 0.0f}, {kLootItemA, 1.0f}}), 3, true,
         ItemNames{kLootItemA, kLootItemA}, 2},
        {"a count above the pool gives the pool once", Table({}, {{kLootItemA, 1.0f}}), 4, false, ItemNames{kLootItemA},
         1},
        {"no count, nothing", Table({kLootItemA}, {{kLootItemB, 1.0f}}), 0, true, {}, 0},
        // Counted as 0, so the total stays a number and the others draw.
        {"a frequency that is no number counts as 0",
         Table({}, {{kLootItemA, nan}, {kLootItemB, 1.0f}, {kLootItemC, -5.0f}}), 1, false, ItemNames{kLootItemB}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LocalRandom().Seed(7);
        // A second generator with the same seed is stepped by the expected number of draws. Equal
        // Peek() values at the end then show that the roll took exactly that many numbers, even
        // where a draw gave no item.
        RandomGenerator expected(7);
        for (uint32_t i = 0; i < c.draws; ++i)
            expected.Next();
        Array<MechItemRef> items;
        items.PushBack(Item(kLootItemD));  // replaced
        c.table.Roll(items, c.count, c.firstWin);
        EXPECT_EQ(NamesOf(items), c.expected);
        EXPECT_EQ(LocalRandom().Peek(), expected.Peek());
    }
}

// x = T * r / 2^32 over the whole pool: the heavy entry wins nearly always,
// and a larger count takes each item once, in the order drawn.
TEST_F(LootTableTest, RollDrawsByFrequency) {
    // The total is 1001, so A wins about one roll in 1001. The seeds are fixed, so the 20 results
    // are the same on each run.
    const LootTable table = Table({}, {{kLootItemA, 1.0f}, {kLootItemB, 1000.0f}});
    Array<MechItemRef> items;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        LocalRandom().Seed(seed);
        table.Roll(items, 1, false);
        EXPECT_EQ(NamesOf(items), (ItemNames{kLootItemB})) << seed;
    }
    const LootTable three = Table({kLootItemD}, {{kLootItemA, 1.0f}, {kLootItemB, 1.0f}, {kLootItemC, 1.0f}});
    LocalRandom().Seed(3);
    // The count of 9 is more than the table holds, so the roll ends with four items: D first, then
    // the whole pool.
    three.Roll(items, 9, true);
    const ItemNames first = NamesOf(items);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], kLootItemD);
    // The order of the pool items depends on the seed, so they are sorted before the comparison;
    // D's place at the front is checked on its own.
    ItemNames drawn(first.begin() + 1, first.end());
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (ItemNames{kLootItemA, kLootItemB, kLootItemC}));
    // Seeding again must repeat the unsorted order as well, so this compares with the first result
    // as it was drawn.
    LocalRandom().Seed(3);
    three.Roll(items, 9, true);
    EXPECT_EQ(NamesOf(items), first);
}

// Loot is granted to the local profile: the lock-step generator is left
// alone.
TEST_F(LootTableTest, RollLeavesTheSimulationGeneratorAlone) {
    const LootTable table = Table({kLootItemA}, {{kLootItemB, 1.0f}, {kLootItemC, 2.0f}});
    const uint32_t sim = SimRandom().Peek();
    const uint32_t local = LocalRandom().Peek();
    Array<MechItemRef> items;
    table.Roll(items, 3, true);
    // One first-win item and two from the pool: the roll did draw, so an unchanged simulation
    // generator means something.
    EXPECT_EQ(items.Count(), 3u);
    EXPECT_EQ(SimRandom().Peek(), sim);
    EXPECT_NE(LocalRandom().Peek(), local);
}

TEST_F(LootTableTest, FrequenciesThatAreNoNumberReadAsZeroWithAReport) {
    // The capture must exist before Load() runs, because the reports are made while the text is
    // read.
    test::TraceCapture trace;
    const auto* table = static_cast<const LootTable*>(
        Load(LootTable::StaticRsDescriptor(),
             R"(LootTable { RandomItems = [<"Items/A.MItem", nan>, <"Items/B.MItem", -1>, <"Items/C.MItem", 2>]; })"));
    ASSERT_NE(table, nullptr);
    // Entries with a bad frequency stay in the list at 0 and are not dropped, so the later ones
    // keep their index.
    ASSERT_EQ(table->randomItems.Count(), 3u);
    EXPECT_EQ(table->randomItems[0].Get<1>(), 0.0f);
    EXPECT_EQ(table->randomItems[1].Get<1>(), 0.0f);
    EXPECT_EQ(table->randomItems[2].Get<1>(), 2.0f);
    // One report each for nan and -1; the valid 2 adds none.
    EXPECT_EQ(trace.ErrorCount(), 2);
    EXPECT_TRUE(trace.Contains("the frequency -1 of 'Items/B.MItem' counts as 0"));
}

// The game's table is found by its resource name; a missing resource, map
// or mission gives the unset reference.
TEST_F(LootTableTest, GetLootTableFindsTheMapAndMission) {
    // This miss must not stick: the same function has to find a table once the resource is added
    // below.
    EXPECT_FALSE(LootTableInfo::GetLootTable(1, 1).IsValid());  // no resource
    // Loaded under the name that the mission entry below refers to, so that the reference has
    // something to resolve to.
    ASSERT_NE(Load(LootTable::StaticRsDescriptor(), "LootTable { Cash = 7; }", "Gameplay/Loot/M1"), nullptr);
    ASSERT_NE(Load(LootTableInfo::StaticRsDescriptor(),
                   R"(LootTableInfo { LootTables = { 1 = MapLoot { MissionLoot = { 2 = "Gameplay/Loot/M1"; }; }; }; })",
                   kLootTablesResource),
              nullptr);
    const struct {
        uint32_t map;
        uint32_t mission;
        bool found;
    } cases[] = {{1, 2, true}, {1, 1, false}, {2, 2, false}};
    // Map 1 has no mission 1, and map 2 is not listed at all, so each level of the lookup is
    // missed once.
    for (const auto& c : cases) {
        const LootTableRef table = LootTableInfo::GetLootTable(c.map, c.mission);
        EXPECT_EQ(table.IsValid(), c.found) << c.map << " " << c.mission;
        if (c.found) {
            // The cash of 7 shows that the reference leads to the record loaded above.
            EXPECT_EQ(table.Get()->cash, 7u);
        }
    }
}

}  // namespace
}  // namespace Yx
