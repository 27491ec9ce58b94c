/*
 * Checks the two key sorts, the arena's placement of objects and a small colour pair. The sorts
 * work on lists of pointers and read each item's sortKey; the items themselves stay where they
 * are, and a tag records each one's place in the input so that the order of equal keys can be
 * seen. Both sorts run on the same input through one helper and are held to the same expected
 * order, first on fixed lists and then on random ones. SortRecordsByKey can also fail, and must
 * then leave its list alone.
 */
#include "render/scene/snapshot_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "render/scene/color_pair.h"
#include "render/scene/frame_arena.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A fixed block that commits in 64-byte steps up to its size.
class FixedArena : public FrameArena {
public:
    FixedArena() { m_base = m_storage; }
    bool Commit(size_t bytes) override {
        // Counted before the size check, so refused requests show up too; the test below relies on
        // that.
        ++commits;
        if (bytes > sizeof(m_storage))
            return false;
        // Rounds up to a multiple of 64: 56 becomes 64. A request that passed the check cannot
        // round past 256, which is itself a multiple of 64.
        m_committed = (bytes + 63) & ~size_t(63);
        return true;
    }
    void SetOffset(size_t offset) { m_offset = offset; }
    int commits = 0;

private:
    // Aligned to 16 so that an offset that is a multiple of 16 is also an address aligned to 16.
    alignas(16) uint8_t m_storage[256];
};

struct Placed {
    explicit Placed(int v) : value(v) {}
    int value;
    char pad[20];
};

TEST(FrameArena, PlacesOnSixteenByteBoundariesAndFailsCleanly) {
    FixedArena arena;
    // Offset 20 rounds up to 32. The 24-byte object then ends at 56, and the commit grows to 64.
    arena.SetOffset(20);
    Placed* first = ArenaNew<Placed>(arena, 7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(first) - arena.Base(), 32);
    EXPECT_EQ(first->value, 7);
    EXPECT_EQ(arena.Offset(), 32 + sizeof(Placed));
    EXPECT_EQ(arena.Committed(), 64u);  // grown through Commit
    // Later objects start at 64, 96, 128, 160, 192 and 224, the last ending at 248. The next would
    // run from 256 to 280, past the 256-byte block, and that ends the loop.
    while (ArenaNew<Placed>(arena, 1) != nullptr) {
    }
    const size_t full = arena.Offset();
    const int commits = arena.commits;
    EXPECT_EQ(ArenaNew<Placed>(arena, 2), nullptr);  // no room: null, offset unchanged
    EXPECT_EQ(arena.Offset(), full);
    // A failed placement still asks Commit for room, so a full arena is tried again on each call.
    EXPECT_GT(arena.commits, commits);
    arena.Rewind();
    EXPECT_EQ(ArenaNew<Placed>(arena, 3), static_cast<void*>(arena.Base()));
}

struct Item {
    int64_t sortKey;
    int tag;  // place in the input
};

std::vector<Item> Items(const std::vector<int64_t>& keys) {
    std::vector<Item> items;
    for (size_t i = 0; i < keys.size(); ++i)
        items.push_back({keys[i], int(i)});
    return items;
}

// The pointers go into the vector passed in, so it must outlive them and must not grow while they
// are used.
std::vector<Item*> Pointers(std::vector<Item>& items) {
    std::vector<Item*> out;
    for (Item& item : items)
        out.push_back(&item);
    return out;
}

// Sorts with both sorts; answers the input places in output order.
std::vector<int> SortBoth(std::vector<Item>& items, std::vector<int>* recordOrder) {
    std::vector<Item*> list = Pointers(items);
    // One entry more than needed, so the scratch pointer comes from a vector that is not empty
    // even for an empty list.
    std::vector<Item*> scratch(list.size() + 1);
    SortSnapshotsByKey(list.data(), uint32_t(list.size()), scratch.data());
    // Taken afresh from the items, as the first sort has already reordered its own list.
    std::vector<Item*> records = Pointers(items);
    EXPECT_TRUE(SortRecordsByKey(records.data(), uint32_t(records.size())));
    std::vector<int> order;
    for (Item* item : list)
        order.push_back(item->tag);
    recordOrder->clear();
    for (Item* item : records)
        recordOrder->push_back(item->tag);
    return order;
}

TEST(SortSnapshotsByKey, Cases) {
    // As a signed number this is -4294967296, so it comes before 0, while 0xFFFFFFFF is a positive
    // 4294967295 and comes last. Comparing the low parts as signed would wrongly put the latter
    // before 0.
    const int64_t minusOneHigh = int64_t(uint64_t(0xFFFFFFFFu) << 32);  // high part -1, low part 0
    const struct Case {
        const char* name;
        std::vector<int64_t> keys;
        std::vector<int> order;  // input places, snapshots and records alike
    } cases[] = {
        {"six keys", {5, 1, 1, 0, 9, 1}, {3, 1, 2, 5, 0, 4}},
        {"selection exchanges equal keys", {2, 2, 1}, {2, 1, 0}},
        {"high part -1 first", {0xFFFFFFFF, minusOneHigh, 0}, {1, 2, 0}},
        {"one", {42}, {0}},
        {"none", {}, {}},
    };
    // Short lists show the exchanges of a selection sort. For {2, 2, 1} the 1 trades places with
    // the first 2, which lands behind the second one: input places 2, 1, 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Item> items = Items(c.keys);
        std::vector<int> records;
        EXPECT_EQ(SortBoth(items, &records), c.order);
        EXPECT_EQ(records, c.order);
    }
}

// Random lists of 1 to 2,000 keys come out in key order. Where no key
// repeats within 7 places (so every run short enough for the selection sort
// holds distinct keys), equal keys also keep their input order.
TEST(SortSnapshotsByKey, OrdersRandomListsAndKeepsEqualKeysInRunOrder) {
    // A fixed seed gives the same lists on each run, so a failure can be repeated.
    std::mt19937 rng(114);
    std::vector<uint32_t> sizes;
    // Every length up to 80 is tried, since the choice between methods depends on the length;
    // longer lists are sampled.
    for (uint32_t n = 1; n <= 80; ++n)
        sizes.push_back(n);
    for (int i = 0; i < 40; ++i)
        sizes.push_back(81 + rng() % 1920);
    sizes.push_back(2000);
    for (uint32_t n : sizes) {
        SCOPED_TRACE(n);
        std::vector<int64_t> keys;
        std::vector<int64_t> spread;
        for (uint32_t i = 0; i < n; ++i) {
            // Sixteen values from -8 to 7, so long lists are full of equal keys and negative ones
            // are covered.
            keys.push_back(int64_t(rng() % 16) - 8);
            int64_t key;
            do {
                // Draws from the 24 values -12 to 11 until one differs from the last six. At most
                // six are barred, so a fit can always be found.
                key = int64_t(rng() % 24) - 12;
            } while (std::find(spread.end() - std::min<size_t>(spread.size(), 6), spread.end(), key) != spread.end());
            spread.push_back(key);
        }
        std::vector<Item> items = Items(keys);
        std::vector<int> records;
        const std::vector<int> order = SortBoth(items, &records);
        for (const std::vector<int>* o : {&order, static_cast<const std::vector<int>*>(&records)}) {
            // Only the key order is checked here, as equal keys may have been exchanged.
            for (size_t i = 1; i < o->size(); ++i)
                ASSERT_LE(keys[(*o)[i - 1]], keys[(*o)[i]]);
        }

        std::vector<Item> distinct = Items(spread);
        std::vector<Item> expected = distinct;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Item& a, const Item& b) { return a.sortKey < b.sortKey; });
        std::vector<int> stable;
        for (const Item& item : expected)
            stable.push_back(item.tag);
        EXPECT_EQ(SortBoth(distinct, &records), stable);
        // In a shorter list the selection sort may take the whole list at once, and equal keys 7
        // places apart could trade order, so the records are not compared there.
        if (n >= kRecordSelectionRun) {
            EXPECT_EQ(records, stable);
        }
    }
}

TEST(SortRecordsByKey, HeapScratchThatCannotBeHadLeavesTheList) {
    std::vector<int64_t> keys;
    for (int i = 0; i < 300; ++i)
        keys.push_back(300 - i);
    std::vector<Item> items = Items(keys);
    std::vector<Item*> list = Pointers(items);
    {
        // The ceiling holds just for this block; the same call succeeds once it has gone.
        test::HeapCeiling ceiling(64);  // the 2,400-byte scratch fails
        EXPECT_FALSE(SortRecordsByKey(list.data(), uint32_t(list.size())));
    }
    // Keys run from 300 down to 1, so a 300 in front means the failed sort did not move it.
    EXPECT_EQ(list.front()->sortKey, 300);
    EXPECT_TRUE(SortRecordsByKey(list.data(), uint32_t(list.size())));
    EXPECT_EQ(list.front()->sortKey, 1);
}

TEST(ColorPair, StoresLowHighAndDelta) {
    ColorPair pair;
    pair.Set({0.25f, 0.5f, 1.0f}, {1.0f, 0.5f, 0.0f});
    // The delta is high minus low per channel: 1 - 0.25 = 0.75, 0.5 - 0.5 = 0 and 0 - 1 = -1. A
    // negative step is kept.
    EXPECT_EQ(pair.delta, vec3(0.75f, 0.0f, -1.0f));
    EXPECT_EQ(pair.low, vec3(0.25f, 0.5f, 1.0f));
}

}  // namespace
}  // namespace Yx
