#include "ui/flash/flash_memory.h"

#include <gtest/gtest.h>

#include "core/memory.h"
#include "support/test_support.h"

namespace Yx {
namespace {

int g_outOfMemory = 0;
void CountOutOfMemory() { ++g_outOfMemory; }

// The kit's blocks are the engine's, under the Flash tag; aligned requests
// the engine's own alignment covers are served, others refused.
TEST(FlashMemoryAllocator, ServesTheKitFromTheEngineAllocator) {
    FlashMemoryAllocator& allocator = TheFlashKitAllocators().main;
    void* block = allocator.Allocate(40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory::BlockTag(block), uint32_t(kMEMTAG_Flash));
    block = allocator.Reallocate(block, 4000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory::BlockTag(block), uint32_t(kMEMTAG_Flash));
    EXPECT_EQ(allocator.Reallocate(block, 0), nullptr);
    void* fresh = allocator.Reallocate(nullptr, 8);
    EXPECT_EQ(Memory::BlockTag(fresh), uint32_t(kMEMTAG_Flash));
    allocator.Free(fresh);

    const struct {
        size_t alignment;
        size_t extra;
        bool served;
    } cases[] = {{1, 0, true}, {8, 0, true}, {16, 0, true}, {32, 0, false}, {16, 4, false}, {12, 0, false}};
    for (const auto& c : cases) {
        void* aligned = allocator.AllocateAligned(24, c.alignment, c.extra);
        EXPECT_EQ(aligned != nullptr, c.served) << c.alignment << " " << c.extra;
        if (aligned != nullptr) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % c.alignment, 0u);
        }
        allocator.FreeAligned(aligned);
    }

    const OutOfMemoryFn previous = Memory::SetOutOfMemoryCallback(&CountOutOfMemory);
    {
        test::TraceCapture quiet;
        EXPECT_EQ(TheFlashKitAllocators().debug.Allocate(Memory::kMaxBlockSize + 1, __FILE__, __LINE__, 0), nullptr);
    }
    Memory::SetOutOfMemoryCallback(previous);
    EXPECT_EQ(g_outOfMemory, 1);
}

}  // namespace
}  // namespace Yx
