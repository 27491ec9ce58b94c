/*
 * Checks the hash table's sizing, chaining, copying and storage through its public calls. Hash
 * functors defined here force chosen keys into the same slot, so the collision paths run on
 * purpose and not by luck. Where contents matter, a std::map takes the same operations and
 * ExpectSameAs compares the two. Where placement matters, KeysInSlotOrder compares iteration
 * order, and a value type that counts its live objects shows when entries are built and destroyed.
 */
#include "core/hash_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "core/string.h"

namespace Yx {
namespace {

// Every key in one chain.
struct ConstantHash {
    uint32_t operator()(uint32_t) const { return 0; }
};
// Main slot = key modulo the slot count, so tests choose collisions.
struct IdentityHash {
    uint32_t operator()(uint32_t k) const { return k; }
};

// Keeps the order that iteration gives, so two tables with equal contents but different placement
// yield different vectors.
template <class Table>
std::vector<uint32_t> KeysInSlotOrder(const Table& t) {
    std::vector<uint32_t> keys;
    for (const auto& e : t)
        keys.push_back(e.key);
    return keys;
}

// Checks lookup and iteration separately, since an entry cut out of its chain could still be
// iterated although Find no longer reaches it.
template <class Table>
void ExpectSameAs(const Table& t, const std::map<uint32_t, int>& ref) {
    ASSERT_EQ(t.Count(), ref.size());
    for (const auto& [k, v] : ref) {
        const int* found = t.Find(k);
        // The ASSERT must come before the dereference below. It returns from this helper only, so
        // the calling test carries on.
        ASSERT_NE(found, nullptr) << "key " << k;
        EXPECT_EQ(*found, v) << "key " << k;
    }
    std::map<uint32_t, int> seen;
    for (const auto& e : t)
        seen[e.key] = e.value;
    EXPECT_EQ(seen, ref);
}

TEST(HashTable, GrowsExactlyAtSevenEighths) {
    // An insertion that finds s * 7 / 8 entries doubles the table first.
    struct Case {
        uint32_t inserts, slots;
    } cases[] = {{0, 0},   {1, 8},   {7, 8},   {8, 16},   {14, 16},    {15, 32},
                 {28, 32}, {29, 64}, {56, 64}, {57, 128}, {896, 1024}, {897, 2048}};
    for (const Case& c : cases) {
        // A fresh table per case starts with no slots. With 8 insertions, the last one finds 7
        // entries in 8 slots, and 8 * 7 / 8 = 7, so the table doubles to 16.
        HashTable<uint32_t, int> t;
        for (uint32_t k = 0; k < c.inserts; ++k)
            EXPECT_TRUE(t.Set(k * 7919, int(k)));
        EXPECT_EQ(t.SlotCount(), c.slots) << c.inserts << " entries";
    }
}

TEST(HashTable, KnownCountSizing) {
    // The smallest power of two not below count * 8 / 7 + 1, at least 8.
    struct Case {
        uint32_t count, slots;
    } cases[] = {{0, 8},   {1, 8},    {6, 8},     {7, 16},    {8, 16},     {14, 32},
                 {28, 64}, {56, 128}, {111, 128}, {112, 256}, {1000, 2048}};
    for (const Case& c : cases) {
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // template's comma. For 6 the rule gives 48 / 7 + 1 = 7, hence 8 slots; for 7 it gives 9,
        // hence 16.
        EXPECT_EQ((HashTable<uint32_t, int>::SlotsFor(c.count)), c.slots) << c.count;
        if (c.count == 0)
            continue;  // reserving nothing allocates nothing
        HashTable<uint32_t, int> t;
        ASSERT_TRUE(t.Reserve(c.count));
        EXPECT_EQ(t.SlotCount(), c.slots);
        for (uint32_t k = 0; k < c.count; ++k)
            t.Set(k, 0);
        EXPECT_EQ(t.SlotCount(), c.slots) << "no growth while filling " << c.count;
    }
    // A table whose slots would hold the count still grows to the rule's size.
    HashTable<uint32_t, int> t;
    t.Set(1, 0);
    ASSERT_EQ(t.SlotCount(), 8u);
    ASSERT_TRUE(t.Reserve(7));
    EXPECT_EQ(t.SlotCount(), 16u);
    // The entry set before Reserve has to survive the move to the larger slot array.
    EXPECT_NE(t.Find(1), nullptr);
}

TEST(HashTable, RemovalInsideCollisionChain) {
    // Seven keys in one chain of eight slots; remove the head, a middle
    // entry, the tail and everything, in several orders.
    const std::vector<std::vector<uint32_t>> orders = {
        {1}, {3}, {7}, {1, 2}, {7, 6, 5}, {3, 1, 7, 2, 6, 5, 4}, {1, 2, 3, 4, 5, 6, 7}};
    for (const auto& order : orders) {
        HashTable<uint32_t, int, ConstantHash> t;
        std::map<uint32_t, int> ref;
        // Seven is the most that eight slots take before growing, so the chain is as long as it
        // can get here.
        for (uint32_t k = 1; k <= 7; ++k) {
            t.Set(k, int(k) * 10);
            ref[k] = int(k) * 10;
        }
        for (uint32_t k : order) {
            EXPECT_TRUE(t.Remove(k));
            // A second removal of the same key must report that nothing was there.
            EXPECT_FALSE(t.Remove(k));
            ref.erase(k);
            ExpectSameAs(t, ref);
        }
        // The freed slots take new keys without growing.
        for (uint32_t k : order)
            t.Set(k + 100, 1), ref[k + 100] = 1;
        ExpectSameAs(t, ref);
        EXPECT_EQ(t.SlotCount(), 8u);
    }
}

// Key 8 belongs to the chain of slot 0 but sits in slot 7 when key 7 arrives. Moving it means
// relinking the chain from 0, or Find(8) would lose it. Key 16 then lengthens the same chain.
TEST(HashTable, OccupantOfAnotherChainIsMovedAside) {
    HashTable<uint32_t, int, IdentityHash> t;
    t.Set(0, 0);
    t.Set(8, 8);  // collides at slot 0; parked in the top free slot, 7
    t.Set(7, 7);  // its main slot holds 8, which must move
    t.Set(16, 16);
    EXPECT_EQ(t.SlotCount(), 8u);
    ExpectSameAs(t, {{0, 0}, {7, 7}, {8, 8}, {16, 16}});
    // Removes the head of a chain that still holds 8 and 16; both must stay reachable from slot 0.
    EXPECT_TRUE(t.Remove(0));
    ExpectSameAs(t, {{7, 7}, {8, 8}, {16, 16}});
}

TEST(HashTable, MatchesReferenceUnderRandomOperations) {
    struct ModHash {
        // 200 possible keys over 13 hash values put up to 16 keys in one chain.
        uint32_t operator()(uint32_t k) const { return k % 13; }
    };
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    HashTable<uint32_t, int, ModHash> t;
    std::map<uint32_t, int> ref;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t k = rng() % 200;
        switch (rng() % 3) {
            case 0:
            case 1:
                // Set returns true for a new key and false for an overwrite. The reference is
                // asked before the next line adds the key to it.
                EXPECT_EQ(t.Set(k, step), ref.count(k) == 0);
                ref[k] = step;
                break;
            case 2:
                EXPECT_EQ(t.Remove(k), ref.erase(k) == 1);
                break;
        }
        if (step % 97 == 0)
            ExpectSameAs(t, ref);
    }
    // The last periodic check falls on step 19982, so this one covers the steps after it.
    ExpectSameAs(t, ref);
}

TEST(HashTable, SlotOrderSurvivesCopyAndAssign) {
    HashTable<uint32_t, int> t;
    for (uint32_t k = 0; k < 40; ++k)
        t.Set(k * 31, int(k));
    // Leaves 26 of 40 entries in 64 slots, with gaps. The ten insertions further down reach 36,
    // below the growth limit of 56, so no rehash hides a difference in placement.
    for (uint32_t k = 0; k < 40; k += 3)
        t.Remove(k * 31);
    const auto order = KeysInSlotOrder(t);

    HashTable<uint32_t, int> copy(t);
    HashTable<uint32_t, int> assigned;
    // Gives the target contents of its own, which the assignment must replace.
    assigned.Set(5, 5);
    assigned = t;
    EXPECT_EQ(KeysInSlotOrder(copy), order);
    EXPECT_EQ(KeysInSlotOrder(assigned), order);
    // The free-slot cursor is copied too: the same insertions land alike.
    for (uint32_t k = 1000; k < 1010; ++k)
        t.Set(k, 0), copy.Set(k, 0);
    EXPECT_EQ(KeysInSlotOrder(copy), KeysInSlotOrder(t));
}

// Constructors add one and the destructor takes one away, so live is the number of existing
// objects. Assignment leaves it alone because both sides already exist, and a move still counts
// because the moved-from object is destroyed later.
struct Counted {
    static inline int live = 0;
    int v = 0;
    Counted(int x = 0) : v(x) { ++live; }
    Counted(const Counted& o) : v(o.v) { ++live; }
    Counted(Counted&& o) noexcept : v(o.v) { ++live; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --live; }
};

TEST(HashTable, ClearReleasesEntriesAndKeepsSlots) {
    {
        HashTable<uint32_t, Counted> t;
        for (uint32_t k = 0; k < 20; ++k)
            t.Set(k, Counted(int(k)));
        HashTable<uint32_t, Counted> copy = t;
        // Two tables of 20 entries each. Both have 32 slots, so a count of 40 also shows that
        // empty slots hold no live value.
        EXPECT_EQ(Counted::live, 40);
        const uint32_t slots = t.SlotCount();
        t.Clear();
        EXPECT_EQ(Counted::live, 20);
        EXPECT_EQ(t.Count(), 0u);
        EXPECT_EQ(t.SlotCount(), slots);
        EXPECT_EQ(t.Find(3), nullptr);
        EXPECT_EQ(copy.Find(3)->v, 3);
        copy.Free();
        EXPECT_EQ(copy.SlotCount(), 0u);
    }
    // Both tables are gone after the inner scope, one freed by hand and one cleared, and neither
    // may destroy a value twice or leave one behind.
    EXPECT_EQ(Counted::live, 0);
}

TEST(HashTable, FindOrInsertAndNestedValues) {
    HashTable<uint32_t, std::vector<int>> t;
    // The first call inserts an empty vector and the second finds it again, so key 4 ends with {1,
    // 2}.
    t.FindOrInsert(4)->push_back(1);
    t.FindOrInsert(4)->push_back(2);
    t.FindOrInsert(9, {7});
    HashTable<uint32_t, std::vector<int>> deep = t;
    t.Find(4)->clear();
    EXPECT_EQ(*deep.Find(4), (std::vector<int>{1, 2}));
    EXPECT_EQ(*deep.Find(9), (std::vector<int>{7}));
}

TEST(HashTable, PointerKeysCompareWholeAddress) {
    // Both fold to the same 32-bit value before the mix.
    auto* a = reinterpret_cast<int*>(uintptr_t(0x10));
    // The low half is 0 and the high half is 0x10, the mirror of the first pointer. Neither is
    // dereferenced; they serve as keys only.
    auto* b = reinterpret_cast<int*>(uintptr_t(1) << 36);
    ASSERT_EQ(HashPointer(a), HashPointer(b));
    HashTable<int*, int> t;
    t.Set(a, 1);
    t.Set(b, 2);
    EXPECT_EQ(t.Count(), 2u);
    EXPECT_EQ(*t.Find(a), 1);
    EXPECT_EQ(*t.Find(b), 2);
}

TEST(HashTable, PairAndTextKeys) {
    HashTable<Pair<int32_t>, int> pairs;
    pairs.Set({-3, 4}, 1);
    pairs.Set({4, -3}, 2);
    EXPECT_EQ(*pairs.Find({-3, 4}), 1);
    EXPECT_EQ(*pairs.Find({4, -3}), 2);

    HashTable<const char*, int, TextHash, TextEqual> texts;
    char buffer[] = "alias";
    texts.Set("alias", 1);
    // TextHash and TextEqual go by the characters, so this overwrites the value stored under the
    // literal.
    EXPECT_FALSE(texts.Set(buffer, 2));  // same text, another pointer
    EXPECT_EQ(*texts.Find("alias"), 2);

    HashTable<String, int> strings;
    strings.Set(String("glyph"), 1);
    EXPECT_EQ(*strings.Find(String("glyph")), 1);
    EXPECT_EQ(strings.Find(String("glyp")), nullptr);
    EXPECT_EQ(HashKey(String("glyph")), HashString("glyph"));
}

TEST(HashTable, CallerBufferIsNeverFreed) {
    // Declared before the table so that it outlives it. It has room for exactly 8 slots, so the
    // first 7 entries stay inside.
    alignas(16) unsigned char buffer[HashTable<uint32_t, int>::SlotBytes() * 8];
    HashTable<uint32_t, int> t;
    ASSERT_EQ(t.UseBuffer(buffer, sizeof(buffer)), 8u);
    EXPECT_FALSE(t.OwnsStorage());
    for (uint32_t k = 0; k < 7; ++k)
        t.Set(k, int(k));
    EXPECT_FALSE(t.OwnsStorage());
    t.Set(7, 7);  // grows into its own storage
    EXPECT_TRUE(t.OwnsStorage());
    EXPECT_EQ(*t.Find(2), 2);
    HashTable<uint32_t, int> small;
    // Eight bytes cannot hold the smallest table of 8 slots, so the buffer is refused with 0.
    EXPECT_EQ(small.UseBuffer(buffer, 8), 0u);
}

}  // namespace
}  // namespace Yx
