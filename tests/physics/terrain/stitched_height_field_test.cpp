/*
 * Checks tiles of 16-bit height samples whose extra border column and row let them join their
 * neighbours without a gap. MakeTile builds a tile from a function of the sample position, and the
 * tests then read heights, normals and slopes, cast rays and spheres, or write the shape out and
 * read it back. The border is part of the shape's own data: setting a neighbour copies that
 * neighbour's first column, row or corner into it, and later lookups need just the one shape.
 */
#include "physics/terrain/stitched_height_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/terrain/sampled_height_field.h"
#include "platform/physkit/pk_loaded_data.h"
#include "platform/physkit/pk_resource_format.h"
#include "platform/physkit/pk_shape_registry.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_object.h"
#include "platform/physkit/pk_world_ray_caster.h"

namespace Yx::test {
namespace {

using Shape = YxStitchedSampledHeightFieldShape;

// A bordered tile of w x h samples, value(x, z) per sample.
template <typename F>
Shape* MakeTile(uint32_t w, uint32_t h, F value, float spacing = 1.0f, float range = 65535.0f) {
    // Samples are stored row by row along x, and the cast wraps values above 65535. The default
    // range of 65535 gives a height scale of 1, so heights equal the samples.
    std::vector<uint16_t> samples(size_t(w) * h);
    for (uint32_t z = 0; z < h; ++z)
        for (uint32_t x = 0; x < w; ++x)
            samples[z * w + x] = uint16_t(value(x, z));
    Shape::Desc desc;
    // The resolution counts grid points with the border, so a tile 4 samples wide has resolution 5
    // and its border column is x = 4.
    desc.settings.xResolution = int(w) + 1;
    desc.settings.zResolution = int(h) + 1;
    desc.settings.scale = vec3(spacing, 1.0f, spacing);
    desc.heightRange = range;
    desc.bordered = true;
    return Shape::Create(desc, samples.data());
}

using YxStitchedSampledHeightFieldShapeTest = PkKitTest;

// In this 4 x 3 tile the border is column 4 and row 3. Until a neighbour is set they repeat the
// tile's own column 0 and row 0, and the corner repeats sample (0, 0).
TEST_F(YxStitchedSampledHeightFieldShapeTest, BorderRepeatsTheTileUntilNeighboursAreSet) {
    Ref<Shape> tile(MakeTile(4, 3, [](uint32_t x, uint32_t z) { return 100 * x + 10 * z + 1; }));
    Ref<Shape> east(MakeTile(4, 3, [](uint32_t x, uint32_t z) { return 5000 + 7 * x + 3 * z; }));
    Ref<Shape> north(MakeTile(4, 3, [](uint32_t x, uint32_t z) { return 9000 + 11 * x + z; }));
    Ref<Shape> corner(MakeTile(4, 3, [](uint32_t, uint32_t) { return 40000; }));
    ASSERT_TRUE(tile.get() && east.get() && north.get() && corner.get());
    for (int z = 0; z < 3; ++z)
        EXPECT_EQ(tile->HeightAtSample(4, z), tile->HeightAtSample(0, z)) << z;
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(tile->HeightAtSample(x, 3), tile->HeightAtSample(x, 0)) << x;
    EXPECT_EQ(tile->HeightAtSample(4, 3), tile->HeightAtSample(0, 0));

    tile->SetNeighbourX(east.get());
    tile->SetNeighbourZ(north.get());
    tile->SetNeighbourXZ(corner.get());
    for (int z = 0; z < 3; ++z)
        EXPECT_EQ(tile->HeightAtSample(4, z), east->HeightAtSample(0, z)) << z;
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(tile->HeightAtSample(x, 3), north->HeightAtSample(x, 0)) << x;
    // The corner comes from the diagonal neighbour. 40000 is above the signed 16-bit range, so
    // samples must be read as unsigned.
    EXPECT_EQ(tile->SampleValue(4, 3), 40000u);
    // Interior samples are untouched.
    EXPECT_EQ(tile->SampleValue(3, 2), 321u);

    // Clearing a neighbour keeps its border; setting the same one again does
    // nothing even after the shape's samples moved on.
    tile->SetNeighbourX(nullptr);
    // The border still holds the 5003 copied from the east tile although the neighbour itself is
    // gone.
    EXPECT_EQ(tile->SampleValue(4, 1), east->SampleValue(0, 1));
    EXPECT_EQ(tile->NeighbourX(), nullptr);
    tile->SetNeighbourZ(north.get());
    EXPECT_EQ(tile->SampleValue(2, 3), north->SampleValue(2, 0));
}

// The centre height is the sum of the four corner samples shifted right by two, then scaled. For
// the flat tile 4000 >> 2 is 1000, which gives 500. Four samples of 65535 add up to 262140, which
// needs more than 16 bits.
TEST_F(YxStitchedSampledHeightFieldShapeTest, CellValuesUseIntegerSumsWithoutOverflow) {
    const float range = 65535.0f * 0.5f;  // heightScale 0.5
    Ref<Shape> flat(MakeTile(
        3, 3, [](uint32_t, uint32_t) { return 1000; }, 1.0f, range));
    Ref<Shape> high(MakeTile(
        3, 3, [](uint32_t, uint32_t) { return 65535; }, 1.0f, range));
    Ref<Shape> cliff(MakeTile(
        3, 3, [](uint32_t x, uint32_t) { return x == 0 ? 0 : 65535; }, 1.0f, range));
    Ref<Shape> odd(MakeTile(
        3, 3, [](uint32_t x, uint32_t z) { return x + z == 0 ? 3 : 0; }, 1.0f, range));
    ASSERT_TRUE(flat.get() && high.get() && cliff.get() && odd.get());
    EXPECT_EQ(flat->CellCentreHeight(1, 1), 500.0f);
    EXPECT_EQ(high->CellCentreHeight(0, 0), 65535.0f * 0.5f);
    EXPECT_EQ(odd->CellCentreHeight(0, 0), 0.0f);  // 3 >> 2, not 0.75
    EXPECT_EQ(flat->CellSlopeCosine(0, 0), 1.0f);
    // Steps of 65535 squared and summed overflow 32 bits: both triangles of
    // cell (0, 0) rise 65535 along x.
    const double step = 65535.0 * 0.5;
    // The surface rises 32767.5 over one unit of x, so its normal is (-32767.5, 1, 0) before
    // normalizing, and the cosine is that 1 divided by its length.
    EXPECT_FLOAT_EQ(cliff->CellSlopeCosine(0, 0), float(1.0 / std::sqrt(step * step + 1.0)));
}

TEST_F(YxStitchedSampledHeightFieldShapeTest, HeightAndNormalFollowTheSampleSpacing) {
    // Rises 2 per sample along x and 1 per sample along z.
    for (const float spacing : {1.0f, 2.0f}) {
        SCOPED_TRACE(spacing);
        Ref<Shape> tile(MakeTile(
            4, 4, [](uint32_t x, uint32_t z) { return 2 * x + z; }, spacing));
        ASSERT_TRUE(tile.get());
        // The surface is one plane and the two points lie on opposite sides of the line fx + fz =
        // 1, so the answers must fit the same plane at both.
        for (const auto& f : {vec3(0.25f, 0, 0.25f), vec3(0.75f, 0, 0.75f)}) {
            vec3 normal;
            const float height = tile->HeightAndNormalAt(1, 1, f.x, f.z, &normal);
            // Sample (1, 1) is 3, so the first point gives 3 + 0.5 + 0.25 = 3.75. The spacing does
            // not enter, because fx and fz are fractions of a cell.
            EXPECT_FLOAT_EQ(height, 3.0f + 2.0f * f.x + f.z);
            // The slope does depend on the spacing: at 2 the normal is (-1, 1, -0.5) before
            // normalizing, with length 1.5.
            vec3 expected(-2.0f / spacing, 1.0f, -1.0f / spacing);
            expected.Normalize();
            EXPECT_NEAR(normal.x, expected.x, 1e-6f);
            EXPECT_NEAR(normal.y, expected.y, 1e-6f);
            EXPECT_NEAR(normal.z, expected.z, 1e-6f);
        }
    }
}

TEST_F(YxStitchedSampledHeightFieldShapeTest, RaysAndSpheresAgreeWithTheSamplesAcrossAStitchedSeam) {
    // One sample step is 0.01 units of height here.
    const float range = 65535.0f * 0.01f;
    Ref<Shape> west(MakeTile(
        4, 4, [](uint32_t x, uint32_t z) { return 100 * x + 40 * z; }, 2.0f, range));
    Ref<Shape> east(MakeTile(
        4, 4, [](uint32_t x, uint32_t z) { return 900 + 250 * x + 30 * z; }, 2.0f, range));
    ASSERT_TRUE(west.get() && east.get());
    // Without this the west tile's last cell would run back to its own column 0, and its surface
    // would not meet the east tile.
    west->SetNeighbourX(east.get());
    // The border lookups reach the border column: a cell's plane from the
    // shape's own samples.
    auto expected = [](const Shape& s, int x, int z, float fx, float fz) {
        vec3 unused;
        return s.HeightAndNormalAt(x, z, fx, fz, &unused);
    };
    PkWorld::Settings settings;
    settings.broadPhaseBox = Box3(vec3(-100, -100, -100), vec3(100, 100, 100));
    Ref<PkWorld> world(PkWorld::Create(settings));
    Ref<PkWorldObject> a(PkWorldObject::Create(PkBroadPhaseType::Entity, west.get(), {vec3(0, 0, 0), quat()}, 0));
    // Four cells of spacing 2 make a tile 8 units wide, so the east tile starts where the west
    // tile's border column lies.
    Ref<PkWorldObject> b(PkWorldObject::Create(PkBroadPhaseType::Entity, east.get(), {vec3(8, 0, 0), quat()}, 0));
    ASSERT_TRUE(world->AddObject(a.get()) && world->AddObject(b.get()));
    // Just west of the seam (the west tile's last cell) and just east of it.
    const struct {
        float worldX;
        const Shape* shape;
        int cellX;
        float fx;
    } points[] = {{7.8f, west.get(), 3, 0.9f}, {8.2f, east.get(), 0, 0.1f}};
    for (const auto& p : points) {
        SCOPED_TRACE(p.worldX);
        const float height = expected(*p.shape, p.cellX, 1, p.fx, 0.25f);
        const vec3 top(p.worldX, 50.0f, 2.5f);
        PkRayOutput hit;
        PkWorldRayCaster().CastRayClosest(*world, {top, top - vec3(0, 100, 0)}, hit);
        ASSERT_TRUE(hit.HasHit());
        // The ray starts at 50 and falls 100, so the hit height is 50 minus 100 times the
        // fraction.
        EXPECT_NEAR(50.0f - hit.fraction * 100.0f, height, 2e-3f);
        // CollideSpheres takes positions in the shape's own space, so the east tile's offset is
        // taken off.
        const float localX = p.worldX - (p.shape == east.get() ? 8.0f : 0.0f);
        const vec4 sphere(localX, height + 2.0f, 2.5f, 1.0f);
        vec4 plane;
        p.shape->CollideSpheres(&sphere, 1, &plane);
        // The centre is 2 above the surface, measured straight up. Its distance to the plane is
        // therefore 2 times the normal's y, and taking off the radius of 1 leaves the gap returned
        // in w.
        EXPECT_NEAR(plane.w, 2.0f * plane.y - 1.0f, 1e-3f);
    }
    // The seam itself: both tiles give the same heights along x = 8.
    for (int z = 0; z < 4; ++z)
        EXPECT_EQ(west->HeightAtSample(4, z), east->HeightAtSample(0, z)) << z;
}

TEST_F(YxStitchedSampledHeightFieldShapeTest, ACollisionShapeHoldingBothClassesRoundTrips) {
    // In column 2 the value passes 65535 and wraps: at z = 0, 67000 becomes 1464.
    Ref<Shape> stitched(MakeTile(3, 2, [](uint32_t x, uint32_t z) { return 1000 * x + 7 * z + 65000 * (x == 2); }));
    Shape::Desc desc;
    desc.settings.xResolution = 4;
    desc.settings.zResolution = 3;
    desc.settings.scale = vec3(2.0f, 1.0f, 3.0f);
    desc.heightRange = 300.0f;
    desc.lowest = 1.0f;
    desc.highest = 250.0f;
    // Six samples are the 3 x 2 inside of a 4 x 3 grid, since this class adds the border itself.
    const uint16_t samples[6] = {1, 2, 3, 65535, 5, 6};
    Ref<YxSampledHeightFieldShape> sampled(YxSampledHeightFieldShape::Create(desc, samples));
    ASSERT_TRUE(stitched.get() && sampled.get());
    for (const Shape* source : {static_cast<const Shape*>(stitched.get()), static_cast<const Shape*>(sampled.get())}) {
        SCOPED_TRACE(source->RegisteredClassName());
        PkResourceContents contents;
        contents.kind = PkResourceKind::CollisionShape;
        contents.shape = const_cast<Shape*>(source);
        Array<uint8_t> bytes;
        ASSERT_TRUE(PkWriteResource(contents, bytes));
        PkResourceContents read;
        // The shape is reached through a plain pointer, so data stays in scope until the
        // comparisons are done.
        Ref<PkLoadedData> data(
            PkReadResource(bytes.Data(), bytes.Count(), "test", PkResourceKind::CollisionShape, read));
        ASSERT_TRUE(data.get());
        ASSERT_NE(read.shape, nullptr);
        // The class name is compared before the cast, which relies on the shape read being one of
        // the two classes.
        ASSERT_STREQ(read.shape->RegisteredClassName(), source->RegisteredClassName());
        const auto* copy = static_cast<const Shape*>(read.shape);
        EXPECT_EQ(copy->GridWidth(), source->GridWidth());
        EXPECT_EQ(copy->GridHeight(), source->GridHeight());
        EXPECT_EQ(copy->HeightScale(), source->HeightScale());
        EXPECT_EQ(copy->Scale().z, source->Scale().z);
        EXPECT_EQ(copy->TileHighest(), source->TileHighest());
        for (uint32_t i = 0; i < source->GridWidth() * source->GridHeight(); ++i)
            EXPECT_EQ(copy->Samples()[i], source->Samples()[i]) << i;
    }
}

TEST_F(YxStitchedSampledHeightFieldShapeTest, BadPayloadsAndParametersAreRefused) {
    Ref<Shape> tile(MakeTile(3, 2, [](uint32_t x, uint32_t) { return x; }));
    ASSERT_TRUE(tile.get());
    PkArray<uint8_t> payload;
    ASSERT_TRUE(tile->WritePayload(payload));
    const PkShapeClass* stitched = PkShapeClassRegistry::Find("YxStitchedSampledHeightFieldShape");
    const PkShapeClass* sampled = PkShapeClassRegistry::Find("YxSampledHeightFieldShape");
    ASSERT_TRUE(stitched && sampled);
    std::vector<uint8_t> bytes(payload.Data(), payload.Data() + payload.Size());
    // A shape that does get created is destroyed through the class that made it.
    auto refused = [&](const std::vector<uint8_t>& b) {
        PkShape* shape = stitched->create(b.data(), b.size());
        const bool ok = shape == nullptr;
        if (shape)
            stitched->destroy(shape);
        return ok;
    };
    // The unchanged bytes must be accepted first; otherwise the refusals below would prove nothing
    // about the edits.
    EXPECT_FALSE(refused(bytes));
    // Two bytes are one sample, so the payload ends one short.
    std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 2);
    EXPECT_TRUE(refused(shorter));
    std::vector<uint8_t> wider = bytes;
    wider[0] = 9;  // resolution no longer matches the sample count
    EXPECT_TRUE(refused(wider));
    std::vector<uint8_t> noRange = bytes;
    // These four bytes hold the height range, and a range of zero is refused.
    noRange[20] = noRange[21] = noRange[22] = noRange[23] = 0;
    EXPECT_TRUE(refused(noRange));
    // The resource-backed class is always bordered.
    Shape::Desc plain;
    plain.settings.xResolution = plain.settings.zResolution = 2;
    plain.heightRange = 1.0f;
    // Without a border the samples fill the grid: resolution 2 x 2 means four of them.
    const uint16_t four[4] = {1, 2, 3, 4};
    Ref<Shape> unbordered(Shape::Create(plain, four));
    ASSERT_TRUE(unbordered.get());
    PkArray<uint8_t> plainPayload;
    ASSERT_TRUE(unbordered->WritePayload(plainPayload));
    EXPECT_EQ(sampled->create(plainPayload.Data(), size_t(plainPayload.Size())), nullptr);
    EXPECT_GT(tile->SizeQuery(4096), 0);
    // A limit of 8 bytes is too small for the shape, which is reported as -1, not as a size.
    EXPECT_EQ(tile->SizeQuery(8), -1);
}

}  // namespace
}  // namespace Yx::test
