// FirstDifference: where two sync traces part, for determinism tests.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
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

}  // namespace Yx::test
