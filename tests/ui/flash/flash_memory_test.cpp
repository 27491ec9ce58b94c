/*
 * Exercises the two allocators handed to the kit, the plain one and the debug one that also takes
 * a file and line. Ownership is checked by reading the engine's tag from each block, and balance
 * by comparing the Flash tag's block count before and after. A failed request must return null and
 * reach the engine's out-of-memory callback.
 */
#include "ui/flash/flash_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/memory.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Counts across the process, because the engine's callback is a plain function pointer and can
// carry no state.
int g_outOfMemory = 0;
void CountOutOfMemory() { ++g_outOfMemory; }

// The kit's blocks are the engine's, under the Flash tag.
TEST(FlashMemoryAllocator, ServesTheKitFromTheEngineAllocator) {
    FlashMemoryAllocator& allocator = TheFlashKitAllocators().main;
    void* block = allocator.Allocate(40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory::BlockTag(block), uint32_t(kMEMTAG_Flash));
    block = allocator.Reallocate(block, 4000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory::BlockTag(block), uint32_t(kMEMTAG_Flash));
    // Size 0 gives null back, so block must not be used or freed after this.
    EXPECT_EQ(allocator.Reallocate(block, 0), nullptr);
    void* fresh = allocator.Reallocate(nullptr, 8);
    EXPECT_EQ(Memory::BlockTag(fresh), uint32_t(kMEMTAG_Flash));
    allocator.Free(fresh);
    allocator.Free(nullptr);

    // The previous callback is kept and put back, since it is engine-wide and would otherwise stay
    // in force for later tests.
    const OutOfMemoryFn previous = Memory::SetOutOfMemoryCallback(&CountOutOfMemory);
    {
        test::TraceCapture quiet;
        // One byte over the largest block size, so the request is refused whatever memory is free.
        EXPECT_EQ(TheFlashKitAllocators().debug.Allocate(Memory::kMaxBlockSize + 1, __FILE__, __LINE__, 0), nullptr);
    }
    Memory::SetOutOfMemoryCallback(previous);
    EXPECT_EQ(g_outOfMemory, 1);
}

// Every power-of-two alignment and extra: result + extra lands on the
// alignment, the bytes are usable, and the free goes through the raw block
// stored before the result; other alignments are refused.
TEST(FlashMemoryAllocator, PlacesAlignedBlocksForAnyPowerOfTwo) {
    FlashMemoryAllocator& allocator = TheFlashKitAllocators().main;
    // A baseline, because the tag may already hold blocks from elsewhere.
    const MemTagStats before = Memory::TagStats(kMEMTAG_Flash);
    for (size_t alignment : {1, 2, 4, 8, 16, 32}) {
        for (size_t extra = 0; extra <= 13; ++extra) {
            auto* result = static_cast<uint8_t*>(allocator.AllocateAligned(24, alignment, extra));
            ASSERT_NE(result, nullptr) << alignment << " " << extra;
            // With alignment 16 and extra 5, result sits 11 bytes past a multiple of 16.
            EXPECT_EQ((reinterpret_cast<uintptr_t>(result) + extra) % alignment, 0u) << alignment << " " << extra;
            std::memset(result, 0xAB, 24 + extra);
            void* raw;
            // Copied bytewise because an odd extra leaves the stored pointer itself unaligned.
            std::memcpy(&raw, result - sizeof(void*), sizeof raw);
            EXPECT_EQ(Memory::BlockTag(raw), uint32_t(kMEMTAG_Flash));
            // The stored pointer must fit between the raw block's start and result.
            EXPECT_LE(static_cast<uint8_t*>(raw) + sizeof(void*), result);
            allocator.FreeAligned(result);
        }
    }
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Flash).count, before.count);
    for (size_t alignment : {0, 3, 12, 24})
        EXPECT_EQ(allocator.AllocateAligned(8, alignment, 0), nullptr) << alignment;
    allocator.FreeAligned(nullptr);
    void* debug = TheFlashKitAllocators().debug.AllocateAligned(8, 16, 4, __FILE__, __LINE__, 0);
    EXPECT_EQ((reinterpret_cast<uintptr_t>(debug) + 4) % 16, 0u);
    TheFlashKitAllocators().debug.FreeAligned(debug, __FILE__, __LINE__);
}

}  // namespace
}  // namespace Yx
