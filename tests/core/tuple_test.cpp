/*
 * Checks access, assignment and layout of a mixed-type tuple holding a counted name, then a
 * numeric range that includes both its ends.
 */
#include "core/tuple.h"

#include <gtest/gtest.h>

#include "core/name.h"
#include "core/range.h"

namespace Yx {
namespace {

TEST(Tuple, MembersInOrderAndNameAssignment) {
    Tuple<Name, int, int> t(Name::Intern("Lf_Arm_A"), 2, 3);
    EXPECT_STREQ(t.Get<0>().CStr(), "Lf_Arm_A");
    EXPECT_EQ(t.Get<2>(), 3);
    // Assigning a tuple whose Name is held only by the tuple itself.
    const uint32_t refs = t.Get<0>().RefCount();
    // Self-assignment must not drop the last reference before taking the new one.
    t.Assign(t);
    EXPECT_EQ(t.Get<0>().RefCount(), refs);
    EXPECT_STREQ(t.Get<0>().CStr(), "Lf_Arm_A");

    Tuple<Name, int, int> other;
    other.Assign(t);
    EXPECT_EQ(other, t);
    // The copy holds one reference of its own.
    EXPECT_EQ(t.Get<0>().RefCount(), refs + 1);

    Tuple<char, short, int, float, double> five('a', short(2), 3, 4.0f, 5.0);
    EXPECT_EQ(five.kCount, 5u);
    // Members lie in memory in the order of the type list.
    EXPECT_LT(static_cast<const void*>(&five.Get<0>()), static_cast<const void*>(&five.Get<4>()));
    Tuple<int> one(7);
    Tuple<int> copy(one);  // a one-member tuple still copies as a tuple
    EXPECT_EQ(copy.Get<0>(), 7);
}

TEST(Range, ContainsAndClamp) {
    const Range<int> r{2, 5};
    struct Case {
        int v, clamped;
        bool inside;
    } cases[] = {{1, 2, false}, {2, 2, true}, {5, 5, true}, {6, 5, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(r.Contains(c.v), c.inside) << c.v;
        EXPECT_EQ(r.Clamp(c.v), c.clamped) << c.v;
    }
    // A lower bound above the upper one makes the range empty.
    EXPECT_TRUE((Range<float>{1.0f, 0.0f}).IsEmpty());
}

}  // namespace
}  // namespace Yx
