/*
 * Checks arrays kept in key order: inserting and searching entry by entry, ordering by a custom
 * comparison, and building a whole set at once and subtracting another from it. Keys flattens a
 * container so that its order can be compared with a literal list.
 */
#include "core/sorted_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace Yx {
namespace {

template <class A>
std::vector<uint32_t> Keys(const A& a) {
    std::vector<uint32_t> keys;
    for (const auto& e : a)
        keys.push_back(e.key);
    return keys;
}

TEST(SortedArray, InsertKeepsOrderAndReplacesEqualKeys) {
    SortedArray<uint32_t, int> a;
    for (uint32_t k : {50u, 10u, 30u, 20u, 40u})
        a.Insert(k, int(k));
    // Replacing returns the index of the existing entry: 30 is third in 10, 20, 30, 40, 50, so 2.
    EXPECT_EQ(a.Insert(30, -1), 2);
    EXPECT_EQ(Keys(a), (std::vector<uint32_t>{10, 20, 30, 40, 50}));
    EXPECT_EQ(*a.Find(30), -1);
    EXPECT_EQ(a.Find(35), nullptr);
    struct Case {
        // Lower is the first index whose key is not less, upper the first whose key is greater.
        // For 10 they are 0 and 1; for the absent 25 both are 2.
        uint32_t key, lower, upper;
    } cases[] = {{0, 0, 0}, {10, 0, 1}, {25, 2, 2}, {50, 4, 5}, {60, 5, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(a.LowerBound(c.key), c.lower) << c.key;
        EXPECT_EQ(a.UpperBound(c.key), c.upper) << c.key;
    }
    EXPECT_TRUE(a.Remove(10));
    EXPECT_FALSE(a.Remove(10));
    EXPECT_EQ(Keys(a), (std::vector<uint32_t>{20, 30, 40, 50}));
}

TEST(SortedArray, KeyedByPartOfTheKey) {
    // Resource handles keyed by their index (handle >> 4); the low bits are flags.
    struct ByIndex {
        bool operator()(uint32_t a, uint32_t b) const { return (a >> 4) < (b >> 4); }
    };
    SortedArray<uint32_t, int, ByIndex> a;
    a.Insert(0x31, 1);
    a.Insert(0x12, 2);
    a.Insert(0x3F, 3);  // same index as 0x31: replaces
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_EQ(*a.Find(0x30), 3);
    // 0x10 >> 4 equals 0x12 >> 4, so the bound lies just past that entry.
    EXPECT_EQ(a.UpperBound(0x10), 1u);
}

TEST(SortedPairs, BuildAndSubtract) {
    const Pair<uint32_t, int> raw[] = {{7, 1}, {3, 2}, {9, 3}, {3, 4}, {1, 5}};
    SortedPairs<int> set;
    ASSERT_TRUE(set.Build(5, raw));
    EXPECT_EQ(Keys(set), (std::vector<uint32_t>{1, 3, 7, 9}));
    EXPECT_EQ(*set.Find(3), 4);  // the last of equal keys stays

    // Subtraction goes by key: 9 leaves although the values differ (3 and 0), and 4, absent from
    // the set, changes nothing.
    const Pair<uint32_t, int> gone[] = {{9, 0}, {3, 0}, {4, 0}};
    SortedPairs<int> removed, result;
    removed.Build(3, gone);
    ASSERT_TRUE(SortedPairs<int>::Subtract(result, set, removed));
    EXPECT_EQ(Keys(result), (std::vector<uint32_t>{1, 7}));
    EXPECT_EQ(*result.Find(7), 1);
}

}  // namespace
}  // namespace Yx
