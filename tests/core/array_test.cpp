/*
 * Checks the contract of Array: how capacity grows and shrinks, who owns the storage, which memory
 * tag it carries and when items are constructed or destroyed. Items may lie in owned heap storage,
 * in a caller's writable buffer or in a constant view. Outgrowing a buffer or changing a view
 * moves them to owned storage, which the tests see by comparing Data() with the original pointer.
 * GrowthRule pins ArrayGrowCapacity to literal numbers, and several later tests use that function
 * for the capacity they expect.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/array.h"
#include "core/memory.h"
#include "support/test_support.h"

namespace Yx {
namespace {

std::vector<int> Items(const Array<int>& a) { return std::vector<int>(a.begin(), a.end()); }

// A memory tag in braces must not become a number array's only element;
// arrays of pointers and records still take a tag in braces.
template <typename A>
concept TakesBracedTag = requires { A{kMEMTAG_Level}; };
// Braces prefer a constructor that takes a list of items, and a tag converts to a number, so
// without this rule the tag's value would silently become item 0.
static_assert(!TakesBracedTag<Array<uint32_t>> && !TakesBracedTag<Array<char>> && !TakesBracedTag<Array<float>>);
// A tag converts neither to int* nor, as vector's size constructor is explicit, to
// std::vector<int>, so the braces can only mean the tag constructor.
static_assert(TakesBracedTag<Array<int*>> && TakesBracedTag<Array<std::vector<int>>>);

// Counts live instances, as a reference-holding element (names, handles)
// would count references.
struct Tracked {
    // Shared by the tests that use Tracked, so an item leaked in one would also upset the counts
    // of a later one.
    static inline int live = 0;
    int value;
    Tracked(int v = 0) : value(v) { ++live; }
    // Declaring this suppresses the implicit move constructor, so moved items come through here
    // and are counted too.
    Tracked(const Tracked& o) : value(o.value) { ++live; }
    // Assignment overwrites an instance that is already live, so the count must not change.
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
    bool operator==(const Tracked& o) const { return value == o.value; }
};

// Up to 31 the result is the next power of two above n, at least 4, so 4 gives 8 and not 4. From
// 32 on growth is gentler (32 gives 60), and at the limit the result stays at the limit.
TEST(Array, GrowthRule) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 4},   {3, 4},   {4, 8},   {5, 8},     {8, 16},
        {16, 32}, {31, 32}, {32, 60}, {100, 153}, {kArrayMaxCount, kArrayMaxCount},
    };
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(ArrayGrowCapacity(n), expected) << n;
}

TEST(Array, PushBackAnswersTheOldCountAndGrowsByTheRule) {
    Array<int> a(kMEMTAG_Gameplay);
    for (int i = 0; i < 200; ++i) {
        const uint32_t capacity = a.Capacity();
        EXPECT_EQ(a.PushBack(i), i);
        // The array is full when its capacity equals the old count. The rule is then applied to
        // the count needed, not the old one: at i = 4 it is grow(5) = 8.
        if (capacity == uint32_t(i))
            EXPECT_EQ(a.Capacity(), ArrayGrowCapacity(uint32_t(i) + 1)) << i;
        else
            EXPECT_EQ(a.Capacity(), capacity);
    }
    EXPECT_EQ(a.Count(), 200u);
    EXPECT_EQ(a.Tag(), uint32_t(kMEMTAG_Gameplay));
    EXPECT_EQ(Memory::BlockTag(a.Data()), uint32_t(kMEMTAG_Gameplay));
    EXPECT_EQ(a[199], 199);
}

// The argument refers to storage that the growth replaces, so the value must be read or the old
// block kept until the copy is done. Four items 10 to 13 fill the capacity; the push makes five,
// and appending those five to themselves needs ten, past the capacity of 8.
TEST(Array, PushBackOfItsOwnElementWhileGrowing) {
    Array<Tracked> a;
    for (int i = 0; i < 4; ++i)
        a.PushBack(Tracked(i + 10));
    ASSERT_EQ(a.Count(), a.Capacity());
    a.PushBack(a[0]);
    a.Append(a.Data(), a.Count());
    ASSERT_EQ(a.Count(), 10u);
    EXPECT_EQ(a[4].value, 10);
    EXPECT_EQ(a[9].value, 10);
    EXPECT_EQ(a[8].value, 13);
}

// Storage shrinks to the exact count only when the capacity is above twice what growth would give
// for that count. The slack stops an array that hovers around one size from reallocating again and
// again.
TEST(Array, ShrinkRule) {
    struct Case {
        uint32_t count;
        uint32_t capacity;
        uint32_t after;
    };
    const Case cases[] = {
        {0, 16, 0},                     // empty: storage freed
        {5, 16, 16},                    // 16 is not above 2 * grow(5) = 16
        {5, 17, 5},    {40, 142, 142},  // 2 * grow(40) = 142
        {40, 143, 40},
    };
    for (const Case& c : cases) {
        Array<int> a;
        a.SetCapacity(c.capacity, true);
        a.Resize(c.count);
        a.ShrinkToFit();
        EXPECT_EQ(a.Capacity(), c.after) << c.count << "/" << c.capacity;
        EXPECT_EQ(a.Count(), c.count);

        a.SetCapacity(c.capacity, true);
        // With the flag set even the empty case keeps its 16 slots, which ShrinkToFit freed a
        // moment ago.
        a.SetKeepCapacity(true);
        a.ShrinkToFit();
        EXPECT_EQ(a.Capacity(), c.capacity) << "kept";
    }
    int buffer[64];
    Array<int> borrowed(buffer, 64);
    // One item in 64 slots is far above 2 * grow(1) = 8, so owned storage would shrink here; a
    // borrowed buffer must stay.
    borrowed.PushBack(1);
    borrowed.ShrinkToFit();
    EXPECT_EQ(borrowed.Data(), buffer);
    EXPECT_EQ(borrowed.Capacity(), 64u);
}

TEST(Array, OrderedRemoveVersusRemoveSwap) {
    Array<int> ordered{0, 1, 2, 3, 4, 5};
    Array<int> swapped = ordered;
    ordered.RemoveAt(1);
    // The last item, 5, fills the gap at index 1, so nothing else moves but the order is lost.
    swapped.RemoveAtSwap(1);
    EXPECT_EQ(Items(ordered), (std::vector<int>{0, 2, 3, 4, 5}));
    EXPECT_EQ(Items(swapped), (std::vector<int>{0, 5, 2, 3, 4}));
    swapped.RemoveAtSwap(4);  // the last one
    EXPECT_EQ(Items(swapped), (std::vector<int>{0, 5, 2, 3}));

    // Removing in order trims the storage; removing by swap keeps it.
    Array<int> big;
    big.Resize(60);
    Array<int> big2 = big;
    // Sets the capacity to exactly 60, so the later check can tell that RemoveAtSwap left it
    // alone.
    big2.SetCapacity(60, true);
    while (big.Count() > 10) {
        big.RemoveAt(0);
        big2.RemoveAtSwap(0);
    }
    EXPECT_LE(big.Capacity(), 2 * ArrayGrowCapacity(10));
    EXPECT_EQ(big2.Capacity(), 60u);
    while (!big.IsEmpty())
        big.RemoveAt(big.Count() - 1);
    EXPECT_EQ(big.Capacity(), 0u);
    EXPECT_EQ(big.Data(), nullptr);

    test::AssertCapture asserts;
    // An index out of range asserts where asserts are enabled, and in either build leaves the
    // items untouched.
    ordered.RemoveAt(99);
    ordered.RemoveAtSwap(99);
    EXPECT_EQ(ordered.Count(), 5u);
    EXPECT_EQ(asserts.Count(), YX_ASSERTS_ENABLED ? 2 : 0);
}

TEST(Array, RemoveTakesTheFirstEqualValue) {
    Array<int> a{7, 3, 7, 9};
    EXPECT_TRUE(a.Remove(7));
    EXPECT_EQ(Items(a), (std::vector<int>{3, 7, 9}));
    EXPECT_FALSE(a.Remove(42));
    EXPECT_EQ(a.Find(9), 2);
    EXPECT_EQ(a.Find(42), -1);
    int x = 0, y = 0;
    Array<void*> pointers{&x, &y, &x};
    EXPECT_TRUE(pointers.Remove(&x));
    EXPECT_EQ(pointers[0], &y);
    EXPECT_EQ(pointers.Count(), 2u);
}

TEST(Array, SetCapacityOnABorrowedBuffer) {
    int buffer[8];
    Array<int> a(buffer, 8, kMEMTAG_Terrain);
    for (int i = 0; i < 5; ++i)
        a.PushBack(i);
    EXPECT_EQ(a.Data(), buffer);
    EXPECT_FALSE(a.OwnsStorage());

    // A large enough buffer is kept; an exact 0 only empties the array.
    EXPECT_TRUE(a.SetCapacity(6, true));
    EXPECT_EQ(a.Data(), buffer);
    EXPECT_EQ(a.Capacity(), 8u);
    EXPECT_EQ(a.Count(), 5u);
    // A capacity below the count drops the items at the end, though the buffer itself stays.
    EXPECT_TRUE(a.SetCapacity(3, true));
    EXPECT_EQ(a.Count(), 3u);
    EXPECT_EQ(a.Data(), buffer);
    EXPECT_TRUE(a.SetCapacity(0, true));
    EXPECT_EQ(a.Data(), buffer);
    EXPECT_EQ(a.Count(), 0u);

    // Outgrowing it moves to owned storage under the array's tag.
    for (int i = 0; i < 9; ++i)
        a.PushBack(i);
    EXPECT_NE(a.Data(), buffer);
    EXPECT_TRUE(a.OwnsStorage());
    EXPECT_EQ(a.Capacity(), ArrayGrowCapacity(9));
    EXPECT_EQ(Memory::BlockTag(a.Data()), uint32_t(kMEMTAG_Terrain));
    EXPECT_EQ(Items(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    // Owned: exact 0 frees and keeps the tag; already 0 does nothing.
    EXPECT_TRUE(a.SetCapacity(0, true));
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(a.Capacity(), 0u);
    EXPECT_EQ(a.Tag(), uint32_t(kMEMTAG_Terrain));
    EXPECT_TRUE(a.SetCapacity(0, true));
    // Without the exact flag the request goes through the growth rule, so 5 becomes 8.
    EXPECT_TRUE(a.SetCapacity(5, false));
    EXPECT_EQ(a.Capacity(), 8u);

    // A later attach starts on another borrowed buffer.
    int other[2];
    a.AttachBuffer(other, 2);
    a.PushBack(1);
    EXPECT_EQ(a.Data(), other);
}

TEST(Array, CopyAndAssignAreExact) {
    Array<int> source(kMEMTAG_Level);
    for (int i = 0; i < 5; ++i)
        source.PushBack(i);
    ASSERT_EQ(source.Capacity(), 8u);

    Array<int> copy(source);  // the source's tag
    EXPECT_EQ(copy.Capacity(), 5u);
    EXPECT_EQ(copy.Tag(), uint32_t(kMEMTAG_Level));
    EXPECT_EQ(Items(copy), Items(source));

    Array<int> assigned(kMEMTAG_Stats);  // keeps its own tag
    assigned.Resize(40);
    // The 40 slots are not reused: assignment leaves storage of exactly the source's count.
    assigned = source;
    EXPECT_EQ(assigned.Capacity(), 5u);
    EXPECT_EQ(assigned.Tag(), uint32_t(kMEMTAG_Stats));
    EXPECT_EQ(Memory::BlockTag(assigned.Data()), uint32_t(kMEMTAG_Stats));
    EXPECT_EQ(Items(assigned), Items(source));
    // Self-assignment must not free the storage it is about to read.
    assigned = assigned;
    EXPECT_EQ(assigned.Count(), 5u);
    assigned = Array<int>();
    EXPECT_EQ(assigned.Data(), nullptr);

    Array<int> moved(static_cast<Array<int>&&>(copy));
    EXPECT_EQ(Items(moved), Items(source));
    EXPECT_TRUE(copy.IsEmpty());

    // Moving from a borrowed buffer copies: the buffer stays with its owner.
    int buffer[4];
    Array<int> borrowed(buffer, 4);
    borrowed.PushBack(7);
    Array<int> taken(static_cast<Array<int>&&>(borrowed));
    EXPECT_NE(taken.Data(), buffer);
    EXPECT_EQ(taken[0], 7);
    EXPECT_TRUE(borrowed.IsEmpty());
}

TEST(Array, ResizeClearsNewItemsAndChecksTheLimit) {
    Array<int> a;
    a.Resize(4);
    for (int& v : a)
        v = 99;
    a.Resize(2);
    // Slots 2 and 3 held 99 before the array was cut to two items, so they show that regrown items
    // are cleared and old contents do not return.
    a.Resize(6);
    EXPECT_EQ(Items(a), (std::vector<int>{99, 99, 0, 0, 0, 0}));
    // Resize takes exactly what is asked for, where pushing would have rounded up.
    EXPECT_EQ(a.Capacity(), 6u);

    test::TraceCapture trace;
    // TryResize and SetCapacity report a count over the limit by their result and a trace error,
    // while Resize, which returns no result here, asserts. None of them changes the count.
    EXPECT_FALSE(a.TryResize(kArrayMaxCount + 1));
    EXPECT_FALSE(a.SetCapacity(kArrayMaxCount + 1, false));
    EXPECT_EQ(a.Count(), 6u);
    EXPECT_EQ(trace.ErrorCount(), 2);
    {
        test::AssertCapture asserts;
        a.Resize(0xFFFFFFFFu);
        EXPECT_EQ(asserts.Count(), YX_ASSERTS_ENABLED ? 1 : 0);
        EXPECT_EQ(a.Count(), 6u);
    }
}

TEST(Array, ElementsAreConstructedAndDestroyedOnce) {
    {
        Array<Tracked> a;
        for (int i = 0; i < 50; ++i)
            a.PushBack(Tracked(i));
        EXPECT_EQ(Tracked::live, 50);
        a.RemoveAt(3);
        a.RemoveAtSwap(0);
        // The temporary is destroyed at the end of this statement, so it is gone before the count
        // is read: 50 less three removals is 47.
        a.Remove(Tracked(10));
        EXPECT_EQ(Tracked::live, 47);
        a.Resize(60);
        a.Resize(20);
        EXPECT_EQ(Tracked::live, 20);
        Array<Tracked> b;
        b = a;
        Array<Tracked> c(a);
        EXPECT_EQ(Tracked::live, 60);
        b.Clear();
        c.ClearKeepStorage();
        // The copy was made with exactly 20 slots, and clearing destroyed its items without giving
        // them up.
        EXPECT_EQ(c.Capacity(), 20u);
        EXPECT_EQ(Tracked::live, 20);
        a.SetCapacity(5, true);
        EXPECT_EQ(Tracked::live, 5);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Array, ConstantViewCopiesOnFirstChange) {
    static const int kData[] = {1, 2, 3};
    Array<int> a;
    a.AttachConst(kData, 3);
    EXPECT_TRUE(a.IsConstView());
    EXPECT_EQ(static_cast<const Array<int>&>(a)[2], 3);
    EXPECT_EQ(a.Find(2), 1);
    a.PushBack(4);
    EXPECT_FALSE(a.IsConstView());
    EXPECT_NE(static_cast<const Array<int>&>(a).Data(), kData);
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2, 3, 4}));

    Array<int> b;
    b.AttachConst(kData, 3);
    // Done in place, this would shift 2 into kData[0]; the last check of the test would then fail.
    b.RemoveAt(0);
    EXPECT_EQ(Items(b), (std::vector<int>{2, 3}));
    b.AttachConst(kData, 3);
    b.Clear();
    EXPECT_EQ(b.Count(), 0u);
    EXPECT_EQ(kData[0], 1);
}

// Runs its tests with a system heap that refuses every request. TearDown puts the previous heap
// back even after a failed assertion, so later tests can allocate again.
class ArrayFailingHeapTest : public testing::Test {
protected:
    void SetUp() override { m_previous = Memory::SetSystemHeap(&kFailing); }
    void TearDown() override { Memory::SetSystemHeap(m_previous); }
    static constexpr SystemHeap kFailing{[](size_t) -> void* { return nullptr; },
                                         [](void* block) { std::free(block); }};
    test::TraceCapture m_trace;
    const SystemHeap* m_previous = nullptr;
};

TEST_F(ArrayFailingHeapTest, FailedGrowthLeavesTheArrayAsItWas) {
    // A borrowed buffer gives the array two items without the heap, so the third push is the first
    // to need an allocation.
    int buffer[2];
    Array<int> a(buffer, 2);
    EXPECT_EQ(a.PushBack(1), 0);
    EXPECT_EQ(a.PushBack(2), 1);
    EXPECT_EQ(a.PushBack(3), -1);
    int more[] = {4, 5};
    // Append and PushBack answer an index on success, so -1 marks failure.
    EXPECT_EQ(a.Append(more, 2), -1);
    EXPECT_FALSE(a.TryResize(10));
    EXPECT_FALSE(a.Reserve(10));
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2}));
    EXPECT_EQ(a.Data(), buffer);
}

}  // namespace
}  // namespace Yx
