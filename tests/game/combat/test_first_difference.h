// FirstDifference: where two sync traces part, for determinism tests;
// ExpectRunsAlike: two runs of the runner traced and checksummed alike.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace Yx::test {

// The first line where two traces differ, with its number; empty when they
// are the same.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream first(a);
    std::istringstream second(b);
    std::string left;
    std::string right;
    for (int line = 1;; ++line) {
        const bool moreLeft = bool(std::getline(first, left));
        const bool moreRight = bool(std::getline(second, right));
        if (!moreLeft && !moreRight)
            return "";
        if (moreLeft != moreRight || left != right)
            return "line " + std::to_string(line) + ": " + left + " | " + right;
    }
}

// Both runs of a RunTwice: the same trace and the same checksum every tick.
template <class Runs>
void ExpectRunsAlike(const Runs& runs) {
    EXPECT_EQ(FirstDifference(runs.first.trace, runs.second.trace), "");
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;
}

}  // namespace Yx::test
