// The spline's curve data: one and two points, tangents inside and at the
// ends, rewriting and reading back the points through the prototype key,
// and relative points moved by each transform that arrives.
#include <gtest/gtest.h>

#include "game/combat/test_damageable_fixture.h"
#include "game/combat/test_prototype_text.h"
#include "game/components/co_spline.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"

namespace Yx {
namespace {

Array<vec3> Points(std::initializer_list<vec3> list) {
    Array<vec3> points(kMEMTAG_Spline);
    for (const vec3& p : list)
        points.PushBack(p);
    return points;
}

void ExpectNear(const vec3& a, const vec3& b, const char* label) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << label;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << label;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << label;
}

TEST(CoSpline, OneAndTwoPoints) {
    CoSpline spline;
    spline.SetControlPoints(Points({vec3(1, 2, 3)}));
    EXPECT_EQ(spline.Points().Count(), 1u);
    EXPECT_EQ(spline.Segments().Count(), 0u);
    EXPECT_EQ(spline.TotalLength(), 0.0f);

    spline.SetControlPoints(Points({vec3(0, 0, 0), vec3(4, 0, 3)}));
    ASSERT_EQ(spline.Segments().Count(), 1u);
    EXPECT_FLOAT_EQ(spline.TotalLength(), 5.0f);
    EXPECT_FLOAT_EQ(spline.Points()[1].distance, 5.0f);
    ExpectNear(spline.Segments()[0].startTangent, vec3(2, 0, 1.5f), "start");
    ExpectNear(spline.Segments()[0].endTangent, vec3(2, 0, 1.5f), "end");
}

// Inner tangents are half the difference of the neighbours, shared by the
// segments that meet; at the ends the end point stands in.
TEST(CoSpline, CatmullRomTangents) {
    CoSpline spline;
    const vec3 p[4] = {vec3(0, 0, 0), vec3(2, 0, 0), vec3(2, 0, 2), vec3(2, 2, 2)};
    spline.SetControlPoints(Points({p[0], p[1], p[2], p[3]}));
    ASSERT_EQ(spline.Segments().Count(), 3u);
    const auto& s = spline.Segments();
    ExpectNear(s[0].startTangent, (p[1] - p[0]) * 0.5f, "first start");
    ExpectNear(s[0].endTangent, (p[2] - p[0]) * 0.5f, "first end");
    ExpectNear(s[1].startTangent, s[0].endTangent, "shared at point 1");
    ExpectNear(s[1].endTangent, (p[3] - p[1]) * 0.5f, "second end");
    ExpectNear(s[2].startTangent, s[1].endTangent, "shared at point 2");
    ExpectNear(s[2].endTangent, (p[3] - p[2]) * 0.5f, "last end");
    EXPECT_FLOAT_EQ(spline.TotalLength(), 6.0f);
    EXPECT_FLOAT_EQ(spline.Points()[3].distance, 6.0f);
    for (const CoSpline::Point& point : spline.Points())
        EXPECT_EQ(point.tangent, vec3());
}

class CoSplineWorld : public test::DamageableFixture {};

// The prototype key writes and reads the points; writing again replaces
// the curve; relative points move with each transform added; a
// non-finite point keeps the curve.
TEST_F(CoSplineWorld, PointsThroughTheKeyAndRelativeMoves) {
    test::OneFilePrototypes prototypes(
        "Prototype { Name = Path; Parent = BaseEntity; Components = [CoSpline { ControlPoints = [<0, 0, 0>, "
        "<1, 0, 0>, <1, 0, 1>]; PointsAreRelative = true; }]; }\n");
    ASSERT_TRUE(prototypes.Install());
    Entity* path = Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("Path")), &domain,
                                           Prototype::kCreate_AddToWorld, quat::Identity(), &world);
    ASSERT_NE(path, nullptr);
    CoSpline* spline = CoSpline::Of(path);
    ASSERT_NE(spline, nullptr);
    ASSERT_EQ(spline->GetControlPoints().Count(), 3u);
    EXPECT_EQ(spline->GetControlPoints()[2], vec3(1, 0, 1));

    auto* transform = new CoTransform;
    transform->SetAbsPosition(vec3(10, 0, 0));
    ASSERT_TRUE(path->AddComponent(transform));
    EXPECT_EQ(spline->GetControlPoints()[0], vec3(10, 0, 0));
    EXPECT_EQ(spline->GetControlPoints()[2], vec3(11, 0, 1));
    EXPECT_FLOAT_EQ(spline->TotalLength(), 2.0f);
    // A second transform moves the points again.
    ASSERT_TRUE(path->RemoveComponent(transform));
    ASSERT_TRUE(path->AddComponent(transform));
    EXPECT_EQ(spline->GetControlPoints()[0], vec3(20, 0, 0));
    ExpectNear(spline->Segments()[1].end, vec3(21, 0, 1), "moved segment");

    spline->SetControlPoints(Points({vec3(5, 5, 5), vec3(5, 5, 6)}));
    ASSERT_EQ(spline->GetControlPoints().Count(), 2u);
    EXPECT_EQ(spline->GetControlPoints()[1], vec3(5, 5, 6));
    spline->SetControlPoints(Points({vec3(0, 0, 0), vec3(std::nanf(""), 0, 0)}));
    EXPECT_EQ(spline->GetControlPoints()[1], vec3(5, 5, 6));
    world.DestroyAllEntities();
    prototypes.Uninstall();
}

}  // namespace
}  // namespace Yx
