// The level generator's shaped and painted ground: plateaus, lanes along
// the routes, the layers' blend maps and what stands on the ground.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "navigation/object_data.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "resources/rs_test_support.h"
#include "worldgen/level_layout.h"
#include "worldgen/terrain_paint.h"
#include "worldgen/world_gen.h"

namespace Yx {
namespace {

// One untiled 128-unit tile, ground at 50 of a height scale of 100: a
// plateau at 60 around (-32, -32), a route along x at z = 32 sunk 2 into a
// lane, and four layers painted (grass, dirt on the route, rock on the
// steep ground, meadow patches).
worldgen::LevelDescription Field() {
    worldgen::LevelDescription plan;
    plan.name = "Field";
    plan.scale = vec3(128, 100, 128);
    plan.hillHeight = 0.0f;
    plan.shapes.plateaus.push_back({vec2(-32, -32), 10.0f, 60.0f, 6.0f});
    plan.shapes.lanes = true;
    plan.shapes.laneWidth = 6.0f;
    plan.shapes.laneDepth = 2.0f;
    plan.shapes.laneFalloff = 4.0f;
    plan.routes.segments = {{vec3(-64, 0, 32), vec3(64, 0, 32)}};
    for (const char* name : {"Grass", "Dirt", "Rock", "Meadow"}) {
        worldgen::TerrainLayerPlan layer;
        layer.name = name;
        plan.paint.layers.push_back(layer);
    }
    plan.paint.pathLayer = 1;
    plan.paint.pathWidth = 4.0f;
    plan.paint.pathEdge = 2.0f;
    plan.paint.slopeLayer = 2;
    plan.paint.variationLayer = 3;
    plan.paint.blendSize = 64;
    plan.renderData = true;
    return plan;
}

// The world height of sample (x, z) of the untiled tile (one unit a
// sample, the tile's corner at -64, -64).
float SampleHeight(const std::vector<uint16_t>& samples, int x, int z) {
    return float(samples[size_t(z + 64) * 128 + size_t(x + 64)]) / 65535.0f * 100.0f;
}

TEST(WorldGenTerrain, APlateauIsFlatAtItsHeightAndALaneLiesBelowItsShoulders) {
    const worldgen::LevelDescription plan = Field();
    const std::vector<uint16_t> samples = worldgen::HillSamples(plan, {0, 0});
    ASSERT_EQ(samples.size(), 128u * 128u);
    // Every sample within the plateau's radius is at its height exactly.
    for (int z = -41; z <= -23; ++z) {
        for (int x = -41; x <= -23; ++x) {
            if ((x + 32) * (x + 32) + (z + 32) * (z + 32) <= 9 * 9) {
                EXPECT_EQ(samples[size_t(z + 64) * 128 + size_t(x + 64)], uint16_t(39321)) << x << ", " << z;
            }
        }
    }
    // And it slopes back to the ground beyond its falloff.
    EXPECT_NEAR(SampleHeight(samples, -32 + 18, -32), 50.0f, 0.01f);
    // The lane: its bottom is the depth below the ground beside it, along
    // the whole route, with banks between.
    for (int x = -48; x <= 48; x += 16) {
        EXPECT_NEAR(SampleHeight(samples, x, 32), 48.0f, 0.01f) << x;
        EXPECT_NEAR(SampleHeight(samples, x, 32 + 12), 50.0f, 0.01f) << x;
        EXPECT_LT(SampleHeight(samples, x, 32), SampleHeight(samples, x, 32 + 5)) << x;
        EXPECT_LT(SampleHeight(samples, x, 32 + 5), SampleHeight(samples, x, 32 + 12)) << x;
    }
    // The ground's own height agrees with the samples.
    EXPECT_NEAR(worldgen::GroundHeight(plan, -32, -32), 60.0f, 1e-3f);
    EXPECT_NEAR(worldgen::GroundHeight(plan, 0, 32), 48.0f, 1e-3f);
}

// Channel k of a blend texel (BGRA bytes: red is layer 0).
uint8_t Channel(const std::vector<uint8_t>& texels, uint32_t side, uint32_t i, uint32_t j, uint32_t k) {
    static constexpr uint32_t kByte[4] = {2, 1, 0, 3};
    return texels[(size_t(j) * side + i) * 4 + kByte[k]];
}

TEST(WorldGenTerrain, TheBlendMapPaintsDirtOnTheRoutesAndRockOnTheSteepGround) {
    const worldgen::LevelDescription plan = Field();
    // One texel a unit over the tile, the first row at the smallest z.
    const std::vector<uint8_t> texels = worldgen::BlendTexels(plan, -64, -64, 128, 128);
    auto texel = [&](int x, int z, uint32_t k) { return Channel(texels, 128, uint32_t(x + 64), uint32_t(z + 64), k); };
    for (int x = -60; x <= 60; x += 20) {
        EXPECT_EQ(texel(x, 32, 1), 255) << "dirt on the route at " << x;
        EXPECT_EQ(texel(x, -32 + 40, 1), 0) << "no dirt off it at " << x;
    }
    // The plateau's flank rises 10 over 6: rock; its flat top is not.
    EXPECT_GT(texel(-32 + 13, -32, 2), 200);
    EXPECT_EQ(texel(-32, -32, 2), 0);
    // Away from both, grass and meadow share the ground and every texel's
    // weights sum to one.
    for (int z = -60; z <= 60; z += 15)
        for (int x = -60; x <= 60; x += 15) {
            int sum = 0;
            for (uint32_t k = 0; k < 4; ++k)
                sum += texel(x, z, k);
            EXPECT_NEAR(sum, 255, 2) << x << ", " << z;
        }
    EXPECT_GT(texel(40, -10, 0) + texel(40, -10, 3), 250);
    // The baked albedo mixes the layers' colours by the same weights.
    worldgen::LevelDescription coloured = plan;
    coloured.paint.layers[0].colour = vec3(0, 1, 0);
    coloured.paint.layers[1].colour = vec3(1, 0, 0);
    const std::vector<uint8_t> albedo = worldgen::AlbedoTexels(coloured, -64, -64, 128, 128);
    const size_t onRoute = (size_t(32 + 64) * 128 + size_t(64)) * 4;
    EXPECT_EQ(albedo[onRoute + 2], 255);  // red
    EXPECT_EQ(albedo[onRoute + 1], 0);    // green
}

class WorldGenGround : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        RegisterBaseEntityPrototype();
    }
    void TearDown() override {
        test::RsFixture::TearDown();
        ClearPrototypeTable();
    }

    worldgen::WorldFile file{"memory"};
};

// Objects and route points placed on the ground stand at its height plus
// their own; the others keep theirs.
TEST_F(WorldGenGround, ObjectsAndRoutesOnTheGroundStandOnTheShapedHeights) {
    worldgen::LevelDescription plan = Field();
    plan.renderData = false;
    plan.paint.layers.clear();
    plan.paint.pathLayer = plan.paint.slopeLayer = plan.paint.variationLayer = -1;
    for (const auto& [name, at, ground] : {std::tuple{"Top", vec3(-32, 1, -32), true},
                                           std::tuple{"Lane", vec3(10, 0, 32), true},
                                           std::tuple{"Floating", vec3(10, 70, 32), false}}) {
        worldgen::PlacedObject object;
        object.name = name;
        object.prototype = "BaseEntity";
        object.position = at;
        object.ground = ground;
        plan.globalObjects.objects.push_back(object);
    }
    std::string error;
    ASSERT_TRUE(worldgen::Generate(plan, file, error)) << error;
    const ObjectData* objects = ObjectDataRef::Resolve("Worlds/Field/Global.ObjectData").Get();
    ASSERT_NE(objects, nullptr);
    ASSERT_EQ(objects->prototypes.Count(), 3u);
    EXPECT_NEAR(objects->prototypes[0].placement.values[1], 61.0f, 1e-3f);
    EXPECT_NEAR(objects->prototypes[1].placement.values[1], 48.0f, 1e-3f);
    EXPECT_EQ(objects->prototypes[2].placement.values[1], 70.0f);
}

}  // namespace
}  // namespace Yx
