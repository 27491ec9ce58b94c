#include "core/slot_array.h"

#include <gtest/gtest.h>

namespace Yx {
namespace {

TEST(SlotArray, StaleHandleIsRejectedAfterReuse) {
    int a = 1, b = 2, c = 3;
    SlotArray<int> slots;
    const PoolHandle<int> ha = slots.Add(&a);
    const PoolHandle<int> hb = slots.Add(&b);
    EXPECT_EQ(ha.index, 0u);
    EXPECT_EQ(ha.generation, 0u);
    EXPECT_EQ(ha.Get(), &a);

    EXPECT_EQ(slots.Free(ha), &a);
    EXPECT_EQ(ha.Get(), nullptr);        // freed
    EXPECT_EQ(slots.Free(ha), nullptr);  // twice: refused
    EXPECT_EQ(slots.UsedCount(), 1u);

    const PoolHandle<int> hc = slots.Add(&c);  // reuses slot 0, next generation
    EXPECT_EQ(hc.index, 0u);
    EXPECT_EQ(hc.generation, 1u);
    EXPECT_EQ(ha.Get(), nullptr);  // stale after reuse
    EXPECT_EQ(hc.Get(), &c);
    EXPECT_EQ(hb.Get(), &b);
    EXPECT_EQ(slots.SlotCount(), 2u);
}

TEST(SlotArray, InvalidHandlesResolveToNull) {
    int a = 1;
    SlotArray<int> slots;
    const PoolHandle<int> h = slots.Add(&a);
    const PoolHandle<int> cases[] = {
        PoolHandle<int>(),         // the null handle
        {&slots, 5, 0},            // index past the count
        {&slots, 0xFFFFFFFFu, 0},  // -1 compared unsigned
        {&slots, 0, 1},            // a later generation
        {&slots, 0, 0x80000000u},  // free bit in the handle
    };
    for (const PoolHandle<int>& bad : cases)
        EXPECT_EQ(bad.Get(), nullptr) << bad.index << " " << bad.generation;
    slots.Free(h);
    // The freed slot's generation word is 1 | free bit; asking for exactly
    // that must not hand out the free-list link as a pointer.
    EXPECT_EQ(slots.Get(0, 0x80000001u), nullptr);
    EXPECT_EQ(slots.Get(0, 1), nullptr);
}

TEST(SlotArray, FreeListIsLastInFirstOutAndNextUsedSkipsFreeSlots) {
    int v[5] = {};
    SlotArray<int> slots;
    PoolHandle<int> h[5];
    for (int i = 0; i < 5; ++i)
        h[i] = slots.Add(&v[i]);
    slots.Free(h[1]);
    slots.Free(h[3]);
    std::vector<int32_t> used;
    for (int32_t i = slots.NextUsed(-1); i >= 0; i = slots.NextUsed(i))
        used.push_back(i);
    EXPECT_EQ(used, (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(slots.Add(&v[0]).index, 3u);
    EXPECT_EQ(slots.Add(&v[0]).index, 1u);
    EXPECT_EQ(slots.Add(&v[0]).index, 5u);
}

}  // namespace
}  // namespace Yx
