/*
 * Checks the seam registry through three seams registered at static initialisation, each backed by
 * a bool of this test. One test flips those bools and takes the census again to see the answers
 * follow. The summary lines are checked on a hand-built census, and registration under contention
 * by threads that add seams at run time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/seam_registry.h"

namespace Yx {
namespace {

bool g_zetaFilled = false;
bool g_alphaFilled = false;
bool g_optionFilled = false;

// Registered out of name order on purpose.
YX_SEAM("TestSeams.zeta", "tests/core", g_zetaFilled);
YX_SEAM("TestSeams.alpha", "tests/core", g_alphaFilled);
YX_OPTIONAL_SEAM("TestSeams.option", "tests/core", g_optionFilled);

// Narrows the census to this test's own seams, as it can hold others of the program too. The 10 is
// the length of "TestSeams.".
std::vector<SeamCensusEntry> TestEntries() {
    std::vector<SeamCensusEntry> entries;
    for (const SeamCensusEntry& entry : TakeSeamCensus())
        if (std::strncmp(entry.name, "TestSeams.", 10) == 0)
            entries.push_back(entry);
    return entries;
}

TEST(SeamRegistry, TheCensusReadsEachSlotNowAndAnswersInNameOrder) {
    g_zetaFilled = true;
    std::vector<SeamCensusEntry> entries = TestEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_STREQ(entries[0].name, "TestSeams.alpha");
    EXPECT_STREQ(entries[1].name, "TestSeams.option");
    EXPECT_STREQ(entries[2].name, "TestSeams.zeta");
    EXPECT_STREQ(entries[0].owner, "tests/core");
    EXPECT_FALSE(entries[0].filled);
    EXPECT_TRUE(entries[2].filled);
    EXPECT_TRUE(entries[1].optional);

    g_zetaFilled = false;
    g_alphaFilled = true;
    entries = TestEntries();
    EXPECT_TRUE(entries[0].filled);
    EXPECT_FALSE(entries[2].filled);
    // Both flags end false, so a repeated run in the same process passes the first checks again.
    g_alphaFilled = false;

    // The whole census is in name order, whatever the link order.
    const std::vector<SeamCensusEntry> census = TakeSeamCensus();
    EXPECT_TRUE(std::is_sorted(census.begin(), census.end(), [](const SeamCensusEntry& a, const SeamCensusEntry& b) {
        return std::strcmp(a.name, b.name) < 0;
    }));
}

TEST(SeamRegistry, TheLineNamesTheUnfilledButNeverAnOptionalSeam) {
    // The two bools are filled, then optional. C is unfilled but optional, so it counts among the
    // 4 seams and not among the 2 unfilled.
    const std::vector<SeamCensusEntry> census = {
        {"A", "x", false, false}, {"B", "x", true, false}, {"C", "x", false, true}, {"D", "x", false, false}};
    EXPECT_EQ(SeamCensusLine(census), "Seam census: 4 seams, 2 unfilled: A D");
    EXPECT_EQ(SeamCensusNamesLine(census), "Seam census names: A B C D");
}

// Static initialisers of several libraries may run on several threads (a
// library loaded on a worker): every registration arrives.
TEST(SeamRegistry, RegistrationsFromSeveralThreadsAllArrive) {
    // Static because the registry hands out pointers to registrations, which must stay valid after
    // the test returns. Each thread fills its own row.
    static std::optional<SeamRegistration> registrations[4][32];
    static const std::string names[4] = {"TestThreads.a", "TestThreads.b", "TestThreads.c", "TestThreads.d"};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (auto& registration : registrations[t])
                registration.emplace(names[t].c_str(), "tests/core", [] { return true; });
        });
    for (std::thread& thread : threads)
        thread.join();
    size_t seen = 0;
    for (const SeamRegistration* seam : RegisteredSeams())
        seen += std::strncmp(seam->name, "TestThreads.", 12) == 0 ? 1 : 0;
    // The 32 registrations of a row share one name, and equal names must not be merged: 4 * 32 =
    // 128.
    EXPECT_EQ(seen, 4u * 32u);
}

}  // namespace
}  // namespace Yx
