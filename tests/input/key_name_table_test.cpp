/*
 * Looks up key and mouse codes by number and compares the names found, including codes without a
 * name, negative ones and very large ones, for which the lookup gives null.
 */
#include "input/key_name_table.h"

#include <gtest/gtest.h>

#include <string>

namespace Yx {
namespace {

TEST(KeyName, KeyboardAndMouseCodesHaveNamesThePadsDoNot) {
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {
        {1, "KEY_ESC"},
        {2, "KEY_1"},
        {11, "KEY_0"},
        {28, "KEY_RETURN"},
        {57, "KEY_SPACE"},
        {200, "KEY_UP"},
        {239, "MOUSE_NO_BUTTON"},
        {241, "MOUSE_LEFT_BUTTON"},
        {0, nullptr},
        {84, nullptr},
        {259, nullptr},
        {-1, nullptr},
        {100000, nullptr},
    };
    for (const auto& c : cases) {
        const char* name = KeyName(c.code);
        // Null is turned into text first, because a std::string must not be built from a null
        // pointer.
        EXPECT_EQ(name == nullptr ? std::string("(none)") : std::string(name),
                  c.name == nullptr ? std::string("(none)") : std::string(c.name))
            << c.code;
    }
}

}  // namespace
}  // namespace Yx
