/*
 * Checks how a terrain material turns its authored roughness and environment intensity into
 * derived values, and how materials and tile blend layers pass through their text form. The first
 * two tests call the setters directly. The fixture's tests read text into freshly made objects and
 * compare the fields; they look at the derived values as well, which shows that the text path goes
 * through the same setters.
 */
#include "render/terrain/terrain_material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/euler.h"
#include "object/reflection/attribute_list.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "physics/terrain/physical_material_type.h"
#include "render/terrain/rnd_tile_data.h"

namespace Yx {
namespace {

TEST(TerrainMaterial, RoughnessDerivesTheSpecularValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The power is 1 / roughness, with roughness held at 0.00001 or more, so zero, negatives and
    // NaN give 100000. The level is the exponent of the power of two p at or above the whole part
    // a of the power, held to 0 to 7, and the index is level / 8: 0.03 gives 33.3, a = 33, p = 64,
    // level 6, index 0.75.
    const struct {
        float roughness;
        float power;
        int32_t level;
        float index;
    } cases[] = {
        {0.03f, 1.0f / 0.03f, 6, 0.75f},  // the initial value: p = 64
        {0.0f, 100000.0f, 7, 0.875f},     // the floor: p = 128
        {-2.0f, 100000.0f, 7, 0.875f},
        {nan, 100000.0f, 7, 0.875f},
        {1.0f, 1.0f, 0, 0.0f},
        {0.3f, 1.0f / 0.3f, 2, 0.25f},    // a = 3, p = 4
        {5.0f, 0.2f, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roughness);
        TerrainMaterial material;
        material.SetRoughness(c.roughness);
        EXPECT_FLOAT_EQ(material.SpecularPower(), c.power);
        EXPECT_EQ(material.SpecularLevel(), c.level);
        EXPECT_FLOAT_EQ(material.SpecularIndex(), c.index);
        // The author's value comes back as given.
        EXPECT_TRUE(std::isnan(c.roughness) ? std::isnan(material.GetRoughness())
                                            : material.GetRoughness() == c.roughness);
    }
    // Nothing is set here, so construction alone has to leave the derived values matching the
    // initial roughness of 0.03.
    const TerrainMaterial fresh;
    EXPECT_EQ(fresh.SpecularLevel(), 6);
    EXPECT_FLOAT_EQ(fresh.SpecularIndex(), 0.75f);
}

TEST(TerrainMaterial, AnyIntensityButZeroMeansAnEnvironmentMap) {
    const struct {
        float intensity;
        bool has;
    } cases[] = {{0.0f, false}, {-0.0f, false}, {0.5f, true}, {-1.0f, true}, {1e-30f, true}};
    // The comparison with zero is exact: 1e-30 counts as a map, while -0.0 equals 0.0 and does
    // not.
    for (const auto& c : cases) {
        TerrainMaterial material;
        material.SetEnvMapIntensity(c.intensity);
        EXPECT_EQ(material.HasEnvMap(), c.has) << c.intensity;
        EXPECT_EQ(material.GetEnvMapIntensity(), c.intensity);
    }
    EXPECT_FALSE(TerrainMaterial().HasEnvMap());
}

class TerrainMaterialText : public ::testing::Test {
protected:
    void SetUp() override { RegisterPhysicalMaterialTypeNames(); }

    static std::string Write(const TerrainMaterial& material) {
        TextOutputDataStream stream;
        EXPECT_TRUE(TextValue<TerrainMaterial>::Write(stream, material));
        return stream.TakeText().CStr();
    }
    template <class T>
    static bool Read(const std::string& text, T& value) {
        TextInputDataStream stream(text.c_str(), text.size());
        // An error left on the stream counts as a failed read even where the reader itself returns
        // true.
        return TextValue<T>::Read(stream, value) && !stream.HasError();
    }
};

TEST_F(TerrainMaterialText, WritesAllTwelveAttributesAndReadsThemBack) {
    // Initial values, the declared default among them, are written too.
    const std::string initial = Write(TerrainMaterial());
    for (const char* name : {"DiffuseTexture", "NormalTexture", "DiffuseColor", "SpecularColor", "GlossMask",
                             "SpecularIntensity", "Roughness", "EnvironmentMapIntensity", "AOStrength", "NormalScale",
                             "NormalLODScale", "PhysicsMaterial"})
        EXPECT_NE(initial.find(name), std::string::npos) << name << " in " << initial;

    TerrainMaterial material;
    material.diffuseColor = vec3(0.5f, 0.25f, 1.0f);
    material.SetRoughness(0.3f);
    material.SetEnvMapIntensity(2.0f);
    material.physicsMaterial = kPMT_Rock;
    material.normalLodScale = 3.0f;
    // Starts from the initial values (level 6, no environment map), so the level 2 and the map
    // seen below can only come from the text.
    TerrainMaterial back;
    ASSERT_TRUE(Read(Write(material), back)) << Write(material);
    EXPECT_EQ(back.diffuseColor, material.diffuseColor);
    EXPECT_EQ(back.physicsMaterial, kPMT_Rock);
    EXPECT_EQ(back.normalLodScale, 3.0f);
    // The accessors ran: the derived values follow.
    EXPECT_EQ(back.SpecularLevel(), 2);
    EXPECT_TRUE(back.HasEnvMap());
}

TEST_F(TerrainMaterialText, AMissingAttributeKeepsItsInitialValue) {
    TerrainMaterial material;
    ASSERT_TRUE(Read("TerrainMaterial { SpecularIntensity = 4; }", material));
    EXPECT_EQ(material.specularIntensity, 4.0f);
    EXPECT_EQ(material.glossMask, vec3(0.3f, 0.59f, 0.11f));
    EXPECT_EQ(material.GetRoughness(), 0.03f);
    EXPECT_EQ(material.SpecularLevel(), 6);
    EXPECT_EQ(material.physicsMaterial, kPMT_Dirt);
}

TEST_F(TerrainMaterialText, BlendLayersReadFromTextKeepIdentityMatrices) {
    RndTileDataTxt tile;
    ASSERT_TRUE(Read("RndTileDataTxt { TerrainBlends = [ TerrainBlendData { DiffuseExtent = 8; Rotation = <0, 90, 0>; "
                     "AutoProject = true; MaterialId = 7; }, TerrainBlendData { } ]; }",
                     tile));
    ASSERT_EQ(tile.terrainBlends.Count(), 2u);
    const TerrainBlendData& first = tile.terrainBlends[0];
    EXPECT_EQ(first.diffuseExtent, 8.0f);
    EXPECT_TRUE(first.autoProject);
    EXPECT_EQ(first.materialId, 7u);
    EXPECT_EQ(first.rotation, vec3(0, 90, 0));
    // Reading stores the rotation but leaves the matrix at identity; whoever needs the matrix has
    // to call BuildRotationMatrix after loading.
    EXPECT_EQ(first.rotationMatrix, Matrix44::Identity());
    EXPECT_EQ(tile.terrainBlends[1].diffuseExtent, 1.0f);

    // A copy carries the matrix.
    TerrainBlendData built = first;
    built.BuildRotationMatrix();
    const TerrainBlendData copy = built;
    EXPECT_EQ(copy.rotationMatrix, Matrix44::FromEuler(Euler(0, 90, 0)));
    // Backs up the comparison before it: if FromEuler gave identity, a matrix that was not built
    // would pass there.
    EXPECT_NE(copy.rotationMatrix, Matrix44::Identity());

    RndTileDataTxt bad;
    // TerrainBlends takes a list; a single object without the square brackets is refused, not
    // wrapped into a list of one.
    EXPECT_FALSE(Read("RndTileDataTxt { TerrainBlends = TerrainBlendData { }; }", bad));
}

}  // namespace
}  // namespace Yx
