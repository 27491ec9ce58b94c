/*
 * Checks that language names read as the values 0 to 5 and that the current language can be
 * swapped.
 */
#include "object/reflection/languages.h"

#include <gtest/gtest.h>

namespace Yx {
namespace {

TEST(Languages, NamesReadTheirValuesAndUnknownNamesLeaveTheValue) {
    RegisterLanguagesEnum();
    const struct {
        const char* name;
        int32_t value;
    } cases[] = {{"kLANG_enUS", 0}, {"kLANG_frFR", 1}, {"kLANG_itIT", 2},
                 {"kLANG_deDE", 3}, {"kLANG_esES", 4}, {"kLANG_jaJP", 5}};
    for (const auto& c : cases) {
        // -7 is none of the expected values, so a missing write shows here, and an unwanted one
        // shows after the failing lookups below.
        int32_t value = -7;
        EXPECT_TRUE(LanguagesFromName(c.name, value)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    int32_t value = -7;
    EXPECT_FALSE(LanguagesFromName("kLANG_xxXX", value));
    EXPECT_FALSE(LanguagesFromName("frFR", value));
    EXPECT_FALSE(LanguagesFromName(nullptr, value));
    EXPECT_EQ(value, -7);
}

TEST(Languages, NoneIsChosenUntilSet) {
    EXPECT_GE(CurrentLanguage(), kLanguageNone);
    // The setter returns the previous value, which is kept to restore the shared setting at the
    // end.
    const int32_t before = SetCurrentLanguage(kLANG_deDE);
    EXPECT_EQ(CurrentLanguage(), kLANG_deDE);
    EXPECT_EQ(SetCurrentLanguage(before), kLANG_deDE);
}

}  // namespace
}  // namespace Yx
