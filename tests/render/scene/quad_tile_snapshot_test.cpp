/*
 * Checks that a static terrain tile picks its shader, sets its constants and draws once, or draws
 * nothing when its geometry is missing. The fixture builds a small mesh, lends its declaration,
 * stream and indices to the tile and traces calls on a draw context; tests change the tile, call
 * Draw or DrawDepth and read the context back.
 */
#include "render/scene/quad_tile_snapshot.h"

#include <gtest/gtest.h>

#include <memory>

#include "render/device/draw_test_support.h"
#include "render/device/mesh_test_support.h"

namespace Yx {
namespace {

using K = ShaderParameterKind;

class QuadTileStaticSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        mesh = devices.manager->CreateMesh();
        MeshSubset* subset = test::AddStreamsSubset(*devices.manager, *mesh, {kVERTTYPE_Position}, 4, 6, false, 1);
        // These pointers come from the subset, so the mesh must outlive the tile's last draw;
        // TearDown destroys it after closing the scene.
        geometry = {subset->declaration, subset->streams[0], subset->indices};
        tile.geometry = &geometry;
        tile.bakedAlbedo = draw.MakeTexture();
        tile.model = Matrix44::Translation(vec3{1, 2, 3});
        devices.device->BeginScene();
        draw.StartTrace();
    }
    void TearDown() override {
        devices.device->EndScene();
        test::DestroyMesh(*devices.manager, mesh);
    }

    // Draws since the last count.
    uint32_t DrawCount() {
        const auto draws = uint32_t(draw.Calls(gfx::CallKind::kDrawIndexedPrimitive).size());
        // Restarting the trace makes the next count begin at zero.
        draw.StartTrace();
        return draws;
    }

    test::DeviceManager devices;
    // Built on the device of the member above, so devices must stay declared first.
    test::DrawContext draw{{"RenderQuadTerrainStatic", "RenderQuadTerrainStaticDepth",
                            "RenderQuadTerrainStaticDepthFade"},
                           {{"g_mModelToCamWorld", K::kFloat, 4},
                            {"g_vModelToBlend", K::kFloat},
                            {"g_bFade", K::kBool},
                            {"g_samBakedAlbedo", K::kTexture, 0}},
                           devices.device.get()};
    RenderContext& context = *draw.context;
    Mesh* mesh = nullptr;
    QuadTileGeometry geometry;
    QuadTileStaticSnapshot tile;
};

TEST_F(QuadTileStaticSnapshotTest, TheSlotsPickTheirShaderAndDrawOnce) {
    struct Case {
        bool depth;
        uint8_t fade;
        const char* program;
    };
    const Case cases[] = {
        {false, 0, "RenderQuadTerrainStatic"},
        {false, 1, "RenderQuadTerrainStatic"},
        {true, 0, "RenderQuadTerrainStaticDepth"},
        {true, 1, "RenderQuadTerrainStaticDepthFade"},
    };
    for (const Case& c : cases) {
        tile.fade = c.fade;
        EXPECT_TRUE(c.depth ? tile.DrawDepth(context) : tile.Draw(context));
        EXPECT_EQ(draw.BoundProgram(), c.program);
        EXPECT_EQ(DrawCount(), 1u) << c.program;
        // Colour drawing keeps one program and passes fade as a flag; depth drawing has a separate
        // program for fading.
        EXPECT_EQ(draw.Bool(ShaderVars::g_bFade), c.fade != 0);
        // A draw leaves no program bound, yet BoundProgram above still names the one it used.
        EXPECT_FALSE(context.ProgramBound());
    }
    EXPECT_EQ(context.RefusedDraws(), 0u);
}

TEST_F(QuadTileStaticSnapshotTest, MissingGeometryDrawsNothing) {
    // The depth pass never binds the baked colour.
    EXPECT_TRUE(tile.DrawDepth(context));
    // Checked before the first Draw, which does fill this slot.
    EXPECT_EQ(draw.Slot(ShaderVars::g_samBakedAlbedo).texture, nullptr);

    QuadTileGeometry bare;
    tile.geometry = &bare;
    tile.modelToBlend[0] = 0.5f;
    context.worldToCamWorld[12] = -1.0f;
    // Discards the depth draw above, so the next count covers Draw alone.
    DrawCount();
    // Empty geometry still returns true: constants and texture are set and just the draw call is
    // left out. A null geometry pointer, below, returns false.
    EXPECT_TRUE(tile.Draw(context));
    EXPECT_EQ(DrawCount(), 0u);
    EXPECT_EQ(draw.Floats(ShaderVars::g_mModelToCamWorld)[12], 0.0f);  // translation 1 - 1
    EXPECT_EQ(draw.Floats(ShaderVars::g_vModelToBlend)[0], 0.5f);
    EXPECT_EQ(draw.Slot(ShaderVars::g_samBakedAlbedo).texture, tile.bakedAlbedo->internal);

    tile.geometry = nullptr;
    EXPECT_FALSE(tile.Draw(context));
    EXPECT_FALSE(tile.DrawDepth(context));
    EXPECT_EQ(DrawCount(), 0u);
}

}  // namespace
}  // namespace Yx
