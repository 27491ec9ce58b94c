#include "core/arc_length_spline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Yx {
namespace {

// Points at x = 0, 1, 3 joined by straight Hermite segments (tangents the
// chords), so a distance d lies at x = d.
ArcLengthSpline Straight() {
    ArcLengthSpline spline;
    const float xs[3] = {0.0f, 1.0f, 3.0f};
    for (float x : xs) {
        ArcLengthSpline::Point point;
        point.position = vec3(x, 0, 0);
        point.distance = x;
        spline.Points().PushBack(point);
    }
    for (int i = 0; i < 2; ++i) {
        const vec3 a(xs[i], 0, 0), b(xs[i + 1], 0, 0);
        spline.Segments().PushBack(HermiteSegment{a, b, b - a, b - a});
    }
    spline.SetTotalLength(3.0f);
    return spline;
}

TEST(ArcLengthSpline, EvaluateByDistanceWithItsEnds) {
    const ArcLengthSpline spline = Straight();
    const struct {
        float distance;
        float x;
    } cases[] = {{0.5f, 0.5f}, {2.0f, 2.0f}, {3.0f, 3.0f}, {7.0f, 3.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_NEAR(spline.Evaluate(c.distance).x, c.x, 1e-5f);
    }
    // The search never points past the segments: at the length, the last.
    float local = -1.0f;
    EXPECT_EQ(spline.FindSegment(3.0f, &local), 1);
    EXPECT_FLOAT_EQ(local, 2.0f);
    EXPECT_EQ(spline.FindSegment(0.2f, &local), 0);
    EXPECT_EQ(spline.FindSegment(NAN, &local), -1);
    EXPECT_EQ(spline.FindSegment(3.5f, &local), -1);

    // A zero length and an empty spline.
    ArcLengthSpline flat = Straight();
    flat.SetTotalLength(0.0f);
    EXPECT_EQ(flat.Evaluate(0.0f), vec3());
    EXPECT_EQ(flat.FindSegment(0.0f, &local), 0);
    EXPECT_EQ(ArcLengthSpline().Evaluate(1.0f), vec3());
}

TEST(TcbSegment, ZeroParametersGiveCatmullRomTangents) {
    HermiteSegment segment;
    TcbSegment::Build(vec3(0, 0, 0), vec3(1, 0, 0), vec3(2, 1, 0), vec3(3, 3, 0), segment, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(segment.startTangent, vec3(1.0f, 0.5f, 0.0f));  // (p2 - p0) / 2
    EXPECT_EQ(segment.endTangent, vec3(1.0f, 1.5f, 0.0f));    // (p3 - p1) / 2
    EXPECT_EQ(HermiteSegment::Evaluate(segment, 0.0f), vec3(1, 0, 0));
    EXPECT_EQ(HermiteSegment::Evaluate(segment, 1.0f), vec3(2, 1, 0));
}

}  // namespace
}  // namespace Yx
