/*
 * Checks the clocks, the system queries and the life of a reserved memory range. The counters are
 * compared with their own earlier readings, and local time only with the limits of each field. The
 * memory test takes one range through reserve, commit, decommit, a second commit and release, and
 * writes only to pages committed before.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/os/os_memory.h"
#include "platform/os/os_sync.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"

namespace Yx {
namespace {

TEST(OsTime, CountersAreMonotonicAndAdvance) {
    ASSERT_EQ(OsPerformanceFrequency(), 1000000000);
    const int64_t start = OsPerformanceCounter();
    const uint64_t startCycles = OsReadCycleCounter();
    int64_t last = start;
    uint64_t lastCycles = startCycles;
    for (int i = 0; i < 10000; ++i) {
        const int64_t now = OsPerformanceCounter();
        const uint64_t cycles = OsReadCycleCounter();
        ASSERT_GE(now, last);
        ASSERT_GE(cycles, lastCycles);
        last = now;
        lastCycles = cycles;
    }
    // A 20 ms time-out spans at least 20 ms of the counter.
    OsEvent never(true, false);
    // Nothing sets this event, so the wait lasts its whole time-out.
    EXPECT_FALSE(never.Wait(20));
    // The frequency is in ticks per second, so a fiftieth of it is 20 ms: 1000000000 / 50 =
    // 20000000 ticks.
    EXPECT_GE(OsPerformanceCounter() - start, OsPerformanceFrequency() / 50);
    EXPECT_GT(OsReadCycleCounter(), startCycles);
}

TEST(OsTime, LocalTimeFieldsAreInRange) {
    const OsDateTime now = OsLocalTime();
    EXPECT_GE(now.year, 2020);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.dayOfWeek >= 0 && now.dayOfWeek <= 6);
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
    EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
    EXPECT_TRUE(now.second >= 0 && now.second <= 59);
    EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
}

TEST(OsSystem, ProcessorCountAndPageSize) {
    EXPECT_GE(OsProcessorCount(), 1u);
    const size_t page = OsPageSize();
    EXPECT_GE(page, 4096u);
    // A power of two shares no bit with the number below it, as in 4096 & 4095 = 0.
    EXPECT_EQ(page & (page - 1), 0u);
}

TEST(OsMemory, ReserveCommitDecommitRelease) {
    const size_t page = OsPageSize();
    const size_t size = 4 * page + 1;  // rounds up to five pages
    auto* base = static_cast<unsigned char*>(OsReserve(size));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % page, 0u);

    // A commit covers every page its range touches: here pages 1 and 2.
    ASSERT_TRUE(OsCommit(base + page + 8, page));
    std::memset(base + page, 0xAB, 2 * page);
    ASSERT_TRUE(OsCommit(base + 4 * page, 1));  // the rounded-up last page
    // With 4096-byte pages this is byte 20479, beyond the 16385 requested but inside the
    // rounded-up range.
    base[5 * page - 1] = 1;

    OsDecommit(base + page, 2 * page);
    // Decommitted pages must be committed again before they are touched, and they come back
    // zeroed, without the 0xAB written above.
    ASSERT_TRUE(OsCommit(base + page, 2 * page));
    for (size_t i = 0; i < 2 * page; i += 512)
        ASSERT_EQ(base[page + i], 0) << i;
    EXPECT_EQ(base[5 * page - 1], 1);  // untouched by the decommit
    OsRelease(base, size);
}

TEST(OsMemory, RefusesEmptyRequests) {
    EXPECT_EQ(OsReserve(0), nullptr);
    // Rounding this size up to whole pages cannot fit in size_t, so it must be refused and not
    // wrap to a small reservation.
    EXPECT_EQ(OsReserve(SIZE_MAX), nullptr);
    EXPECT_FALSE(OsCommit(nullptr, 4096));
}

}  // namespace
}  // namespace Yx
