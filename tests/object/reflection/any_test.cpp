/*
 * Checks the type rules and the shared storage of Any. One test asks which types a stored value
 * answers to, the next reads values out by exact type or through a reflected base class, and the
 * last follows the reference count of a shared holder until its memory is returned. The small
 * class family and the enum supply the cases where a value answers to more than its own type.
 */
#include "object/reflection/any.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/memory.h"
#include "core/name.h"
#include "core/string.h"
#include "object/reflection/rtti_define.h"

namespace Yx {
namespace {

// The fixed int32_t base matters: a stored enum answers to int32_t but not to uint32_t.
enum AnyColour : int32_t { kANY_Red = 0, kANY_Blue = 1 };

class AnyBase : public RTTIObject {
    YX_RTTI_DECLARE(AnyBase)
};
class AnyLeaf : public AnyBase {
    YX_RTTI_DECLARE(AnyLeaf)
};
YX_RTTI_DEFINE(AnyBase, RTTIObject)
YX_RTTI_DEFINE(AnyLeaf, AnyBase)

TEST(Any, IsTypeTable) {
    AnyLeaf leaf;
    // The query is a function because the type asked for is a template argument and cannot be
    // table data. The pointer rows show that the static type decides: an AnyBase* that points to a
    // leaf is still refused as AnyLeaf*.
    struct Case {
        const char* what;
        Any any;
        std::function<bool(const Any&)> query;
        bool expected;
    } cases[] = {
        {"empty as float", Any(), [](const Any& a) { return a.IsType<float>(); }, false},
        {"float as float", Any::MakeFloat(1.0f), [](const Any& a) { return a.IsType<float>(); }, true},
        {"float as double", Any::MakeFloat(1.0f), [](const Any& a) { return a.IsType<double>(); }, false},
        {"float as int", Any::MakeFloat(1.0f), [](const Any& a) { return a.IsType<int32_t>(); }, false},
        {"vec3 as vec3", Any::MakeVec3({1, 2, 3}), [](const Any& a) { return a.IsType<vec3>(); }, true},
        {"vec3 as vec4", Any::MakeVec3({1, 2, 3}), [](const Any& a) { return a.IsType<vec4>(); }, false},
        {"enum as enum", Any::Make(kANY_Blue), [](const Any& a) { return a.IsType<AnyColour>(); }, true},
        {"enum as its integer", Any::Make(kANY_Blue), [](const Any& a) { return a.IsType<int32_t>(); }, true},
        {"enum as unsigned", Any::Make(kANY_Blue), [](const Any& a) { return a.IsType<uint32_t>(); }, false},
        {"integer as enum", Any::Make(int32_t(1)), [](const Any& a) { return a.IsType<AnyColour>(); }, false},
        {"leaf* as leaf*", Any::Make(&leaf), [](const Any& a) { return a.IsType<AnyLeaf*>(); }, true},
        {"leaf* as base*", Any::Make(&leaf), [](const Any& a) { return a.IsType<AnyBase*>(); }, true},
        {"leaf* as RTTIObject*", Any::Make(&leaf), [](const Any& a) { return a.IsType<RTTIObject*>(); }, true},
        {"leaf* as base value", Any::Make(&leaf), [](const Any& a) { return a.IsType<AnyBase>(); }, false},
        {"base* as leaf*", Any::Make(static_cast<AnyBase*>(&leaf)), [](const Any& a) { return a.IsType<AnyLeaf*>(); },
         false},
        {"Name as Name", Any::Make(Name::Intern("x")), [](const Any& a) { return a.IsType<Name>(); }, true},
        {"String as Name", Any::Make(String("x")), [](const Any& a) { return a.IsType<Name>(); }, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.query(c.any), c.expected) << c.what;
}

TEST(Any, ReadsExactValuesAndReflectedBases) {
    AnyLeaf leaf;
    const Any pointer = Any::Make(&leaf);
    AnyBase* base = nullptr;
    // Read follows the reflected parent, so a stored AnyLeaf* fills an AnyBase*.
    EXPECT_TRUE(pointer.Read(base));
    EXPECT_EQ(base, &leaf);
    EXPECT_EQ(pointer.Get<AnyBase*>(), nullptr);  // Get answers the exact type only

    const Any colour = Any::Make(kANY_Blue);
    EXPECT_EQ(*colour.Get<int32_t>(), 1);
    float f = 0.0f;
    // Read does not convert between numbers: an enum held as an integer is refused as a float.
    EXPECT_FALSE(colour.Read(f));
    EXPECT_EQ(*Any::MakeVec2({1, 2}).Get<vec2>(), vec2(1, 2));
    EXPECT_EQ(*Any::MakeVec4({1, 2, 3, 4}).Get<vec4>(), vec4(1, 2, 3, 4));
    EXPECT_EQ(Any::Make(true).Get<bool>() != nullptr, true);
}

TEST(Any, CopiesShareOneHolderFreedWithTheLast) {
    // Counts are compared with this starting value, since other objects may already hold memory
    // under the tag.
    const MemTagStats before = Memory::TagStats(kMEMTAG_Object);
    {
        Any a = Any::Make(String("shared"));
        EXPECT_EQ(Memory::TagStats(kMEMTAG_Object).count, before.count + 1);
        Any b = a;
        Any c;
        c.Assign(b);
        EXPECT_TRUE(c.SharesHolderWith(a));
        EXPECT_EQ(a.RefCount(), 3);
        // Assigning a value to itself must neither drop nor add a reference.
        c.Assign(c);
        EXPECT_EQ(a.RefCount(), 3);
        b.Reset();
        EXPECT_EQ(a.RefCount(), 2);
        // Storing a new value in c gives up its share, which leaves a as the sole owner.
        c = Any::MakeFloat(2.0f);
        EXPECT_EQ(a.RefCount(), 1);
        EXPECT_EQ(*a.Get<String>(), "shared");
    }
    // The holder was freed when a left the scope.
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Object).count, before.count);
}

}  // namespace
}  // namespace Yx
