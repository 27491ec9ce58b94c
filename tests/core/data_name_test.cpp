/*
 * Runs ResolveDataName over a table of names and checks the fault and the resolved text. Both
 * slashes count as separators, and a name that climbs above the root fails even if it comes back
 * down.
 */
#include "core/data_name.h"

#include <gtest/gtest.h>

#include <string>

namespace Yx {
namespace {

TEST(ResolveDataName, NamesFromDataStayUnderTheRoot) {
    using F = DataNameFault;
    // In "a/../../b" the first ".." returns to the root and the second leaves it. The name with a
    // NUL needs its explicit length of 32, or std::string would stop at the NUL.
    const struct {
        std::string name;
        F fault;
        const char* resolved;  // when kNone
    } cases[] = {
        {"Data/Config/boot.lua", F::kNone, "Data/Config/boot.lua"},
        {"Data\\Scripts\\Mixed/Case.LUA", F::kNone, "Data\\Scripts\\Mixed/Case.LUA"},
        {"Data/Scripts/../Config/boot.lua", F::kNone, "Data/Config/boot.lua"},
        {"./Data/./x.lua", F::kNone, "Data/x.lua"},
        {"a/b/../../c", F::kNone, "c"},
        {"a//b/./", F::kNone, "a/b"},
        {"...x/.hidden", F::kNone, "...x/.hidden"},
        {"a/..", F::kEmpty, nullptr},
        {"", F::kEmpty, nullptr},
        {"/etc/passwd", F::kAbsolute, nullptr},
        {"\\Windows\\win.ini", F::kAbsolute, nullptr},
        {"C:\\Windows\\win.ini", F::kDrive, nullptr},
        {"c:evil.lua", F::kDrive, nullptr},
        {"..", F::kOutsideRoot, nullptr},
        {"../../../../etc/shadow", F::kOutsideRoot, nullptr},
        {"a/../../b", F::kOutsideRoot, nullptr},
        {"Data\\..\\..\\x", F::kOutsideRoot, nullptr},
        {"a/./../..", F::kOutsideRoot, nullptr},
        {std::string("Data/ok.lua\0/../../../etc/passwd", 32), F::kNul, nullptr},
        {std::string(130, 'a') + "/" + std::string(130, 'b') + "/.", F::kTooLong, nullptr},
        {std::string(300, 'a'), F::kNone, nullptr},  // nothing to resolve: passed on as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char out[kDataNameBytes];
        const char* resolved = nullptr;
        EXPECT_EQ(ResolveDataName(c.name.data(), c.name.size(), out, resolved), c.fault);
        // The 300-character name has no text to compare, so only its fault is checked.
        if (c.fault == F::kNone && c.resolved != nullptr) {
            EXPECT_STREQ(resolved, c.resolved);
        } else if (c.fault != F::kNone) {
            // After a fault the caller gets its own pointer back, not a half-written buffer.
            EXPECT_EQ(resolved, c.name.data());
        }
        EXPECT_EQ(DataNameFaultText(c.fault)[0] == 0, c.fault == F::kNone);
    }
}

}  // namespace
}  // namespace Yx
