// Reads hostile input and checks that it is refused with a log line, that
// no block of more than a few KiB was asked for while reading, and that no
// network block was left behind.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>

#include "core/memory.h"
#include "support/test_support.h"

namespace Yx::test {

inline size_t g_largestBlock = 0;
inline void* RecordingAllocate(size_t bytes) {
    g_largestBlock = bytes > g_largestBlock ? bytes : g_largestBlock;
    return std::malloc(bytes);
}
inline void RecordingRelease(void* block) { std::free(block); }

// read answers whether the input was accepted; accepted expects it (a value
// clamped, say) and only checks the log and the memory.
template <class Read>
void ExpectRefused(const char* what, const char* log, Read&& read, bool accepted = false) {
    SCOPED_TRACE(what);
    static const SystemHeap recording{&RecordingAllocate, &RecordingRelease};
    constexpr size_t kLargestBlock = 4096;
    TraceCapture capture;
    const MemTagStats before = Memory::TagStats(kMEMTAG_Network);
    const SystemHeap* previous = Memory::SetSystemHeap(&recording);
    g_largestBlock = 0;
    const bool result = read();
    Memory::SetSystemHeap(previous);
    EXPECT_EQ(result, accepted);
    EXPECT_TRUE(capture.Contains(log));
    EXPECT_LT(g_largestBlock, kLargestBlock);
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Network).count, before.count);
}

}  // namespace Yx::test
