/*
 * Checks the enum registry, which maps names to values and values back to names under the
 * type_info of each enum. RegisterWeather fills the table of ErWeather, and each test that reads
 * that table calls it first, so tests can run alone or in any order. The registry outlives a
 * single test, so whatever a test registers must leave those five names, their values and their
 * order unchanged.
 */
#include "object/reflection/enum_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/reflection/attribute_modifier.h"
#include "object/reflection/type_registry.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// kERW_None equals the -1 that FindValuesByName gives for an unknown name, so that result alone
// cannot tell the two apart. The bool from FindValue can.
enum ErWeather : int32_t { kERW_Clear = 0, kERW_Rain = 1, kERW_Storm = 2, kERW_None = -1 };
enum ErUnregistered : int32_t { kERU_Zero = 0 };

// The local static makes the first call register and later calls do nothing. Order matters:
// kERW_Rain comes before its alias, and the name registered first is the one written for the value
// 1.
void RegisterWeather() {
    static const bool once = [] {
        EnumRegistry::Register("kERW_Clear", kERW_Clear);
        EnumRegistry::Register("kERW_Rain", kERW_Rain);
        EnumRegistry::Register("kERW_Storm", kERW_Storm);
        EnumRegistry::Register("kERW_None", kERW_None);
        EnumRegistry::Register("kERW_Drizzle", kERW_Rain);  // an alias: reads, never written
        return true;
    }();
    (void)once;
}

TEST(EnumRegistry, TablesBothWays) {
    RegisterWeather();
    struct Case {
        const char* name;
        int32_t value;
        const char* written;
    } cases[] = {
        {"kERW_Clear", 0, "kERW_Clear"}, {"kERW_Rain", 1, "kERW_Rain"},    {"kERW_Storm", 2, "kERW_Storm"},
        {"kERW_None", -1, "kERW_None"},  {"kERW_Drizzle", 1, "kERW_Rain"},
    };
    const EnumRegistry::ValueToName* names = EnumRegistry::FindNamesByValue(typeid(ErWeather));
    ASSERT_NE(names, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(ErWeather), c.name), c.value);
        EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(ErWeather), Name::Intern(c.name)), c.value);
        // 99 is not a registered value, so a lookup that returned true without writing would be
        // noticed.
        int32_t value = 99;
        EXPECT_TRUE(EnumRegistry::FindValue(typeid(ErWeather), c.name, value));
        EXPECT_EQ(value, c.value);
        const Name* name = names->Find(c.value);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name->CStr(), c.written);
    }
    int32_t untouched = 99;
    EXPECT_FALSE(EnumRegistry::FindValue(typeid(ErWeather), "kERW_Hail", untouched));
    EXPECT_EQ(untouched, 99);
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(ErWeather), "kERW_Hail"), -1);
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(ErUnregistered), "kERU_Zero"), -1);
    EXPECT_EQ(EnumRegistry::FindNamesByValue(typeid(ErUnregistered)), nullptr);
    EXPECT_EQ(EnumRegistry::FindName(typeid(ErWeather), 7), nullptr);
    // Names are counted, not distinct values: the alias makes five names for four values.
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(ErWeather)), 5u);
}

TEST(EnumRegistry, ConflictingNameKeepsItsFirstValue) {
    RegisterWeather();
    // The capture is in place before both calls. Only the first is an error, because kERW_Storm
    // already stands for 2 and 0 conflicts with it.
    test::TraceCapture trace;
    EnumRegistry::Register("kERW_Storm", kERW_Clear);
    EnumRegistry::Register("kERW_Storm", kERW_Storm);  // the same pair again: nothing to report
    EXPECT_EQ(trace.ErrorCount(), 1);
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(ErWeather), "kERW_Storm"), 2);
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(ErWeather)), 5u);
}

// The script host sets every value as a global: in registration order.
TEST(EnumRegistry, ForEachValueInRegistrationOrder) {
    RegisterWeather();
    std::vector<std::string> seen;
    // The callback captures nothing and reaches the vector through the context pointer. Values of
    // other enums are visited too, hence the test on the type.
    EnumRegistry::ForEachValue(
        [](void* context, const std::type_info& type, const Name& name, int32_t) {
            if (type == typeid(ErWeather))
                static_cast<std::vector<std::string>*>(context)->push_back(name.CStr());
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"kERW_Clear", "kERW_Rain", "kERW_Storm", "kERW_None", "kERW_Drizzle"}));
    // Registered by the object library's own initialisers; registering the
    // core types again changes nothing.
    RegisterCoreTypes();
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(AttributeAnimationMode), "kAAM_Loop"), kAAM_Loop);
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(AttributeModifierMode)), 3u);
}

}  // namespace
}  // namespace Yx
