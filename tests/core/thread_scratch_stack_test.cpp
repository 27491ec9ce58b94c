#include "core/thread_scratch_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace Yx {
namespace {

TEST(ThreadScratchStack, BumpsWithinAChunkAndReleasesInReverse) {
    ThreadScratchStack stack;
    auto* a = static_cast<char*>(stack.Alloc(100));
    auto* b = static_cast<char*>(stack.Alloc(1));
    EXPECT_EQ(b - a, 112);  // 16-byte steps
    EXPECT_EQ(stack.ChunkCount(), 1u);

    // Too big for what is left: a chunk of its own.
    void* big = stack.Alloc(ThreadScratchStack::kChunkSize);
    EXPECT_EQ(stack.ChunkCount(), 2u);
    std::memset(big, 0xAB, ThreadScratchStack::kChunkSize);
    stack.Release(big);
    EXPECT_EQ(stack.ChunkCount(), 1u);

    // The top went back to where it was before the big block.
    EXPECT_EQ(stack.Alloc(16), b + 16);
    stack.Release(b + 16);
    stack.Release(b);
    EXPECT_EQ(stack.Alloc(32), b);
    stack.Release(b);
    stack.Release(a);
    EXPECT_EQ(stack.ChunkCount(), 0u);
}

TEST(ThreadScratchStack, ReusesItsLastChunkForTheNextFirstBlock) {
    ThreadScratchStack stack;
    void* first = stack.Alloc(64);
    stack.Release(first);
    EXPECT_EQ(stack.ChunkCount(), 0u);
    // The chunk was kept: the next first block lands where the last one did.
    void* again = stack.Alloc(64);
    EXPECT_EQ(again, first);
    EXPECT_EQ(stack.ChunkCount(), 1u);
    stack.Release(again);
    // A block larger than a chunk gets one of its own, freed when released.
    void* big = stack.Alloc(ThreadScratchStack::kChunkSize + 1);
    EXPECT_NE(big, first);
    stack.Release(big);
    EXPECT_EQ(stack.Alloc(16), first);
    stack.Release(first);
}

TEST(ThreadScratchStack, EachThreadHasItsOwn) {
    ThreadScratchStack* mine = &ThreadScratchStack::Get();
    ThreadScratchStack* other = nullptr;
    std::thread([&] {
        other = &ThreadScratchStack::Get();
        ScratchBlock block(64);
        EXPECT_NE(block.Get(), nullptr);
        EXPECT_EQ(other->ChunkCount(), 1u);
    }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(mine->ChunkCount(), 0u);
}

}  // namespace
}  // namespace Yx
