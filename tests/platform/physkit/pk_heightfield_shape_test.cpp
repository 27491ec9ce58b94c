/*
 * Checks a sampled height field against heights and normals worked out independently from the same
 * samples. The fixture places the field in a world, Expected gives the reference plane for a point
 * in a cell, and CastDown sends a ray through the world at that same point. Other tests skip the
 * world and query the field in its own space, where the placement plays no part. Heights stay
 * unscaled until a test multiplies them by the vertical scale.
 */
#include "platform/physkit/pk_heightfield_shape.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_object.h"
#include "platform/physkit/pk_world_ray_caster.h"

namespace Yx::test {
namespace {

// A 5 x 5 grid of uneven heights, placed away from the origin with a scale
// that differs on every axis.
class PkSampledHeightFieldShapeTest : public PkKitTest {
protected:
    void SetUp() override {
        PkKitTest::SetUp();
        PkSampledHeightFieldShape::Settings settings;
        // Five samples a side make four cells a side, which is why the loops and the box below use
        // 4.
        settings.xResolution = settings.zResolution = 5;
        settings.scale = scale;
        settings.minHeight = 0.0f;
        settings.maxHeight = 100.0f;
        field = new TestHeightField(settings);
        ASSERT_TRUE(field->IsValid());
        // The remainder makes heights jump between neighbours, so many cells are bent along their
        // diagonal: cell (0, 1) has corners 2, 9.25, 4 and 0.25. No height exceeds 11, well inside
        // the declared range, so the setup itself clamps nothing.
        for (int z = 0; z < 5; ++z) {
            for (int x = 0; x < 5; ++x)
                field->SetHeight(x, z, static_cast<float>((x * 7 + z * 13) % 11) + 0.25f * x);
        }
        PkWorld::Settings worldSettings;
        worldSettings.broadPhaseBox = Box3(vec3(-500, -500, -500), vec3(500, 500, 500));
        world = PkWorld::Create(worldSettings);
        object = PkWorldObject::Create(PkBroadPhaseType::Entity, field, {place, quat()}, 0);
        ASSERT_TRUE(world->AddObject(object));
    }
    void TearDown() override {
        PkRelease(object);
        PkRelease(world);
        PkRelease(field);
        PkKitTest::TearDown();
    }

    // The height under (x + fx, z + fz) of cell (x, z), split the way the
    // terrain splits it: beyond the diagonal (fx + fz > 1) the plane through
    // (x + 1, z), (x, z + 1), (x + 1, z + 1), else through (x, z), (x + 1, z),
    // (x, z + 1). Also the slopes a (along x) and b (along z).
    float Expected(int x, int z, float fx, float fz, float* a, float* b) const {
        const float h00 = field->HeightAtSample(x, z);
        const float h10 = field->HeightAtSample(x + 1, z);
        const float h01 = field->HeightAtSample(x, z + 1);
        const float h11 = field->HeightAtSample(x + 1, z + 1);
        // A point exactly on the diagonal goes to the lower triangle. In cell (0, 1), the point
        // (0.3, 0.2) uses slopes 7.25 and 2 and gives 2 + 2.175 + 0.4 = 4.575.
        if (fx + fz > 1.0f) {
            *a = h11 - h01;
            *b = h11 - h10;
            // The upper triangle does not contain the corner (x, z), so the plane is anchored at
            // (x + 1, z) and fx counts back from there. In cell (0, 1), the point (0.7, 0.8) gives
            // 9.25 + 1.125 - 7.2 = 3.175.
            return h10 + (fx - 1.0f) * *a + fz * *b;
        }
        *a = h10 - h00;
        *b = h01 - h00;
        return h00 + fx * *a + fz * *b;
    }

    // A ray from 200 above the grid point (gx, gz) down 300.
    PkRayOutput CastDown(float gx, float gz) {
        // The start is 200 above the field's placement, so fraction * 300 is the drop to the
        // surface and 200 minus that drop is the scaled height.
        const vec3 top = place + vec3(gx * scale.x, 200.0f, gz * scale.z);
        PkRayOutput hit;
        PkWorldRayCaster().CastRayClosest(*world, {top, top - vec3(0, 300, 0)}, hit);
        return hit;
    }

    const vec3 scale{2.0f, 0.5f, 1.5f};
    const vec3 place{10.0f, -3.0f, -5.0f};
    TestHeightField* field = nullptr;
    PkWorld* world = nullptr;
    PkWorldObject* object = nullptr;
};

TEST_F(PkSampledHeightFieldShapeTest, RaysFollowTheFixedDiagonalInEveryCell) {
    // Two points on either side of the diagonal: the coordinate sums are 0.5, 1.5, 0.95 and 1.05.
    // The last two lie close to it, where choosing the wrong triangle is easiest.
    const float points[][2] = {{0.3f, 0.2f}, {0.7f, 0.8f}, {0.45f, 0.5f}, {0.55f, 0.5f}};
    for (int z = 0; z < 4; ++z) {
        for (int x = 0; x < 4; ++x) {
            for (const auto& p : points) {
                SCOPED_TRACE(testing::Message() << "cell " << x << "," << z << " at " << p[0] << "," << p[1]);
                const PkRayOutput hit = CastDown(x + p[0], z + p[1]);
                ASSERT_TRUE(hit.HasHit());
                float a;
                float b;
                const float height = Expected(x, z, p[0], p[1], &a, &b);
                EXPECT_NEAR(hit.fraction * 300.0f, 200.0f - height * scale.y, 2e-3f);
                // The slopes are per grid step, so they are turned into world units before forming
                // the normal: a slope of 7.25 becomes 7.25 * 0.5 / 2 = 1.8125. Leaving out the
                // uneven scale would tilt the normal.
                vec3 normal(-a * scale.y / scale.x, 1.0f, -b * scale.y / scale.z);
                normal.Normalize();
                EXPECT_NEAR(hit.normal.x, normal.x, 1e-4f);
                EXPECT_NEAR(hit.normal.y, normal.y, 1e-4f);
                EXPECT_NEAR(hit.normal.z, normal.z, 1e-4f);
                const int upper = p[0] + p[1] > 1.0f ? 1 : 0;
                EXPECT_EQ(hit.keys[0], field->KeyOf(x, z, upper));
                // Cells are numbered row by row with two keys each, so the upper triangle of cell
                // (3, 3) has key 2 * 15 + 1 = 31. This spells out the formula to pin the values
                // KeyOf returns.
                EXPECT_EQ(hit.keys[0], static_cast<PkShapeKey>(2 * (z * 4 + x) + upper));
                EXPECT_EQ(hit.keys[1], kPkKeyEnd);
            }
        }
    }
}

TEST_F(PkSampledHeightFieldShapeTest, ChangedBorderSampleIsSeenByTheNextRay) {
    float a;
    float b;
    const float before = Expected(3, 2, 0.9f, 0.5f, &a, &b);
    // Sample (4, 2) lies in the last column and is a corner of the upper triangle under the ray.
    // Raising it from 11 to 90 lifts the expected height from 6.875 to 46.375. Nothing is rebuilt
    // in between, so the ray must read the current samples.
    field->SetHeight(4, 2, 90.0f);
    const float after = Expected(3, 2, 0.9f, 0.5f, &a, &b);
    ASSERT_GT(after, before + 10.0f);
    const PkRayOutput hit = CastDown(3.9f, 2.5f);
    ASSERT_TRUE(hit.HasHit());
    EXPECT_NEAR(200.0f - hit.fraction * 300.0f, after * scale.y, 2e-3f);
    EXPECT_EQ(reports->Count(kPkReportHeightOutOfRange), 0);
}

TEST_F(PkSampledHeightFieldShapeTest, HeightsOutsideTheRangeAreClampedAndReportedOnce) {
    field->SetHeight(0, 0, 150.0f);
    field->SetHeight(1, 0, -5.0f);
    EXPECT_EQ(field->ClampedHeight(0, 0), 100.0f);
    EXPECT_EQ(field->ClampedHeight(1, 0), 0.0f);
    // This cell has both bad samples as corners, so the ray meets them again; the count must still
    // stay at one report for the whole field.
    EXPECT_TRUE(CastDown(0.1f, 0.1f).HasHit());
    EXPECT_EQ(reports->Count(kPkReportHeightOutOfRange), 1);
}

TEST_F(PkSampledHeightFieldShapeTest, SphereQueryGivesTheTrianglePlane) {
    float a;
    float b;
    const float height = Expected(1, 2, 0.25f, 0.25f, &a, &b);
    const vec4 spheres[] = {{1.25f * scale.x, height * scale.y + 3.0f, 2.25f * scale.z, 1.0f},
                            {-1.0f, 0.0f, 0.0f, 1.0f}};
    vec4 out[2];
    field->CollideSpheres(spheres, 2, out);
    vec3 normal(-a * scale.y / scale.x, 1.0f, -b * scale.y / scale.z);
    normal.Normalize();
    EXPECT_NEAR(out[0].x, normal.x, 1e-5f);
    EXPECT_NEAR(out[0].y, normal.y, 1e-5f);
    // The sphere's centre is 3 above the surface measured vertically. The distance at right angles
    // to the plane is 3 * normal.y, and the radius of 1 comes off that: about 1.379 - 1 = 0.379
    // here.
    EXPECT_NEAR(out[0].w, 3.0f * normal.y - 1.0f, 1e-4f);
    // The second centre lies off the grid at x -1. Although its radius reaches the edge, it gets
    // the largest float as its distance, meaning no plane.
    EXPECT_EQ(out[1].w, FLT_MAX);
    EXPECT_EQ(field->SizeQuery(0), -1);
    EXPECT_GT(field->SizeQuery(4096), 0);
}

TEST_F(PkSampledHeightFieldShapeTest, BoxCoversTheDeclaredRangeFromTheGridCorner) {
    const Box3 box = field->GetBox(Transform(), 0.0f);
    EXPECT_NEAR(box.min.x, 0.0f, 1e-4f);
    EXPECT_NEAR(box.min.z, 0.0f, 1e-4f);
    EXPECT_NEAR(box.max.x, 4 * scale.x, 1e-4f);
    EXPECT_NEAR(box.max.z, 4 * scale.z, 1e-4f);
    EXPECT_NEAR(box.min.y, 0.0f, 1e-4f);
    // The top comes from the declared maximum, 100 * 0.5 = 50, not from the samples, which reach
    // 11 at most. The box therefore stays valid while heights change within the range.
    EXPECT_NEAR(box.max.y, 100.0f * scale.y, 1e-3f);
}

}  // namespace
}  // namespace Yx::test
