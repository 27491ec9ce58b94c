/*
 * Tests the snapshots taken of a dynamic terrain tile's sub-tiles and the draw calls they make.
 * Frame builds the snapshots for an eye position, At finds one by its corner, and Draw or
 * DrawDepth sends it through a draw context that records calls and shader variables. The tests
 * therefore check two stages: the values stored when the frame is built, and the values that reach
 * the shader when the snapshot is drawn. Changes to the render data have to be made before Frame
 * to show up in the snapshots.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dynamic_terrain_fixture.h"
#include "render/device/draw_test_support.h"
#include "render/device/shader_binding.h"
#include "render/device/shader_var.h"
#include "render/terrain/tile_snapshots.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using Kind = ShaderParameterKind;

// One tile drawn from the main view at the origin; the snapshots draw
// through a context whose two programs bind the variables read back.
class DynamicSnapshotTest : public test::DynamicTerrainFixture {
protected:
    // The base fixture and the tile come first, because the draw context is built on the fixture's
    // device. Draw calls are made inside the scene opened here, which TearDown closes.
    void SetUp() override {
        test::DynamicTerrainFixture::SetUp();
        Build(1);
        draw = std::make_unique<test::DrawContext>(
            std::vector<std::string>{"RenderQuadTerrainDynamic", "RenderQuadTerrainDynamicDepth"},
            std::vector<test::DrawVariable>{{"g_vModelScale", Kind::kFloat},
                                            {"g_vModelTranslate", Kind::kFloat},
                                            {"g_vQTNormalScale", Kind::kFloat},
                                            {"g_vQTNormalCulling", Kind::kFloat},
                                            {"g_vQTDiffuseTiling", Kind::kFloat},
                                            {"g_vDiffuseColor0", Kind::kFloat},
                                            {"g_vDiffuseColor1", Kind::kFloat},
                                            {"g_iQTMaterialCount", Kind::kInt},
                                            {"g_mCamWorldToBlend", Kind::kFloat, 4},
                                            {"g_samBlend", Kind::kTexture},
                                            {"g_bShadowRec", Kind::kBool}},
            devices->device.get());
        devices->device->BeginScene();
    }
    void TearDown() override {
        devices->device->EndScene();
        // The draw context was given a plain pointer to the device, so it goes before the base
        // fixture tears down.
        draw.reset();
        test::DynamicTerrainFixture::TearDown();
    }
    // The snapshot of the sub-tile whose minimum corner is (x, z).
    QuadTileDynamicSnapshot* At(int32_t x, int32_t z) {
        for (QuadTileDynamicSnapshot* snapshot : Snapshots())
            if (snapshot->subTile->xOffset == x && snapshot->subTile->zOffset == z)
                return snapshot;
        // ADD_FAILURE records the failure without leaving the function, so callers still have to
        // check for null before using the result.
        ADD_FAILURE() << "no snapshot at " << x << "," << z;
        return nullptr;
    }
    // Counts the indexed draws in the trace so far, not since the last call, so two successful
    // draws in a row read 1 and then 2.
    uint32_t Draws() { return uint32_t(draw->Calls(gfx::CallKind::kDrawIndexedPrimitive).size()); }
    const float* Floats(uint32_t var) { return draw->Floats(var); }

    std::unique_ptr<test::DrawContext> draw;
};

TEST_F(DynamicSnapshotTest, DrawsItsLayersAndPlacementThroughTheDynamicTechnique) {
    Frame({10, 0, 10});
    QuadTileDynamicSnapshot* snapshot = At(128, 64);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->layerCount, 2);
    EXPECT_EQ(snapshot->layerMaterials[0], world->materials[0].GetIfResident());
    // These are reciprocals of the layers' extents: 1/16 stands for an extent of 16 units and 1/8
    // for one of 8.
    EXPECT_EQ(snapshot->inverseTiling[0], 1.0f / 16);
    EXPECT_EQ(snapshot->inverseTiling[1], 1.0f / 8);
    EXPECT_EQ(snapshot->blendTexelRatio, 0.5f);
    EXPECT_EQ(snapshot->receivesShadows, 1);
    EXPECT_EQ(snapshot->flags & RenderSnapshot::kFlag_Colour, 0u);
    // The distance runs from the eye to the sub-tile's nearest corner: 128 - 10 = 118 along x and
    // 64 - 10 = 54 along z, which gives about 129.8.
    EXPECT_FLOAT_EQ(snapshot->viewDistance, std::sqrt(118.0f * 118.0f + 54.0f * 54.0f));
    // The sort key is the distance in steps of 1/16384, cut to an integer, so nearer snapshots get
    // smaller keys.
    EXPECT_EQ(snapshot->viewSortKey, int64_t(double(snapshot->viewDistance) * 16384.0));
    // The level is read from the snapshot instead of being fixed here; only its relation to the
    // scale is tested. Level 2, for example, means a scale of 4.
    const int32_t lod = snapshot->lod;
    EXPECT_EQ(snapshot->lodScale, float(1 << lod));

    RenderContext& context = *draw->context;
    draw->StartTrace();
    EXPECT_TRUE(snapshot->Draw(context));
    EXPECT_EQ(Draws(), 1u);
    EXPECT_EQ(draw->BoundProgram(), "RenderQuadTerrainDynamic");
    EXPECT_EQ(Floats(ShaderVars::g_vModelScale)[0], float(1 << lod));
    EXPECT_EQ(Floats(ShaderVars::g_vModelScale)[1], 200.0f);
    EXPECT_EQ(Floats(ShaderVars::g_vModelTranslate)[0], 128.0f);
    EXPECT_EQ(Floats(ShaderVars::g_vModelTranslate)[2], 64.0f);
    EXPECT_EQ(Floats(ShaderVars::g_vQTDiffuseTiling)[0], 1.0f / 16);
    EXPECT_EQ(Floats(ShaderVars::g_vQTDiffuseTiling)[1], 1.0f / 8);
    // The tile has two layers, so the third tiling slot keeps its start value of 1.
    EXPECT_EQ(Floats(ShaderVars::g_vQTDiffuseTiling)[2], 1.0f);
    EXPECT_EQ(Floats(ShaderVars::g_vQTNormalCulling)[0], 128.0f);
    EXPECT_EQ(Floats(ShaderVars::g_vQTNormalCulling)[1], 1.0f / 64);
    EXPECT_EQ(draw->FirstInt(ShaderVars::g_iQTMaterialCount), 2);
    EXPECT_TRUE(draw->Bool(ShaderVars::g_bShadowRec));
    EXPECT_EQ(Floats(ShaderVars::g_mCamWorldToBlend)[0], 1.0f / 512);

    EXPECT_TRUE(snapshot->DrawDepth(context));
    EXPECT_EQ(Draws(), 2u);
    EXPECT_EQ(draw->BoundProgram(), "RenderQuadTerrainDynamicDepth");

    // The depth-as-colour pass forces its own technique: nothing drawn.
    context.shaderOverride = &ShaderId::BuiltIn(ShaderIds::RenderMesh);
    EXPECT_FALSE(snapshot->Draw(context));
    EXPECT_EQ(Draws(), 2u);
    context.shaderOverride = nullptr;
}

TEST_F(DynamicSnapshotTest, NormalMapsStopAt128TimesTheLargestScalePlus64) {
    Frame({10, 0, 10});
    QuadTileDynamicSnapshot* snapshot = At(0, 0);
    ASSERT_NE(snapshot, nullptr);
    // Both distances lie close to the limit of 128 * 1 + 64 = 192: at 200 the normal scale is 0,
    // at 191 it is 1. The distance is changed after Frame, which works because the scale is worked
    // out during Draw.
    for (const auto& [distance, scale] : {std::pair{200.0f, 0.0f}, std::pair{191.0f, 1.0f}}) {
        snapshot->viewDistance = distance;
        EXPECT_TRUE(snapshot->Draw(*draw->context));
        EXPECT_EQ(Floats(ShaderVars::g_vQTNormalScale)[0], scale) << distance;
        EXPECT_EQ(Floats(ShaderVars::g_vQTNormalScale)[3], scale) << distance;
    }
}

// Corrupt or odd render data: a zero extent, a layer index past the blend
// list, a layer count above the four slots, and a tree too shallow for the
// sub-tiles' nodes.
TEST_F(DynamicSnapshotTest, OddRenderDataKeepsEveryWriteInsideTheSlots) {
    RndTileData& data = *RenderData(0, 0);
    data.blends[0].diffuseExtent = 0.0f;
    // Nodes are stored level by level, and the three levels above hold 1 + 4 + 16 = 21 nodes, so
    // index 21 is the first node at depth 3.
    data.layerTree->nodes[21].layers[1] = 99;  // the first sub-tile's node
    // 0x109 has 9 in its low byte and a higher bit set as well. Either reading is more than the
    // four layer slots.
    data.layerTree->nodes[22].materialCount = 0x109;
    Frame({10, 0, 10});
    const QuadTileDynamicSnapshot* first = At(0, 0);
    ASSERT_NE(first, nullptr);
    // An extent of 0 has no reciprocal, so the snapshot holds the finite value 1e9 instead of
    // infinity.
    EXPECT_EQ(first->inverseTiling[0], 1e9f);
    EXPECT_EQ(first->layerCount, 2);
    // The bad index costs only its own slot: the layer count stays at 2 and the material is null,
    // which Draw has to cope with.
    EXPECT_EQ(first->layerMaterials[1], nullptr);
    QuadTileDynamicSnapshot copy = *first;
    EXPECT_TRUE(copy.Draw(*draw->context));
    EXPECT_EQ(Floats(ShaderVars::g_vQTDiffuseTiling)[0], 1e9f);
    EXPECT_EQ(Floats(ShaderVars::g_vQTDiffuseTiling)[1], 1.0f);  // the slot's start value
    const QuadTileDynamicSnapshot* second = At(64, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->layerCount, 4);  // 9 layers asked for: four slots
    for (uint32_t i = 2; i < 4; ++i)
        EXPECT_EQ(second->layerMaterials[i], world->materials[0].GetIfResident());  // the node's layers 2, 3 are 0

    // A tree of two levels has no node for depth 3: no layers, drawn, one
    // report for the resource.
    test::TraceCapture trace;
    RndTileData* shallow = RenderData(0, 0);
    // Two levels give 1 + 4 = 5 nodes, so index 21 and those after it no longer exist. The next
    // Frame has to notice this before it looks up a node.
    ASSERT_TRUE(shallow->AllocateTree(2));
    Frame({10, 0, 10});
    EXPECT_EQ(frame->terrainTiles.Count(), 64u);
    for (const QuadTileDynamicSnapshot* snapshot : Snapshots())
        EXPECT_EQ(snapshot->layerCount, 0);
    EXPECT_TRUE(trace.Contains("has 5 layer nodes"));
}

}  // namespace
}  // namespace Yx
