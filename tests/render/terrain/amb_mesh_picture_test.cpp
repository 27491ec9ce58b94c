// Ambient plants drawn on the GL backend with the packed "RenderAmbMesh"
// program: a tile of 2 x 2 cells of tufts (a fixed placement) seen from
// beside it, compared with a reference picture; and the wind, which moves
// the tufts of a mesh that answers to it between two phases and leaves
// the others where they stand.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "core/half_float.h"
#include "core/memory.h"
#include "gl_picture_stage.h"
#include "render/device/graphics_manager.h"
#include "render/device/vertex_format.h"
#include "render/scene/amb_mesh_grid.h"
#include "render/scene/amb_mesh_snapshot.h"
#include "render/scene/builtin_shapes.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/amb_mesh_draw.h"
#include "render/terrain/amb_tile_data.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

constexpr uint32_t kAmbWidth = 160;
constexpr uint32_t kAmbHeight = 120;
// Red 0x20, green 0x30, blue 0x40. Blue is the strongest channel, so an untouched pixel can't pass
// the green test in the picture test below.
constexpr uint32_t kAmbClearColour = 0xFF203040;
constexpr uint32_t kSide = 2;
constexpr uint32_t kPerCell = 24;

class AmbMeshPictureTest : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        // Without a GL stage the fixture stays empty and SetUp returns without a failure, so the
        // test bodies still run. That is why they begin with the skip macro, before anything uses
        // the tile.
        if (!stage.Start(kAmbWidth, kAmbHeight))
            return;
        const MaterialRef material =
            MakeMaterialRow("ShaderName = \"RenderAmbMesh\"; DiffuseColor = <0.35, 0.62, 0.2>;", TextureRef());
        ASSERT_TRUE(material.IsValid());
        // A tuft: two crossed upright quads, both faces, 1 wide and 1.5 high.
        ShapeGeometry g;
        // The axes are half extents: 0.75 plus or minus 0.75 runs from the ground at y = 0 to 1.5,
        // and 0.5 to either side makes the width 1.
        const vec3 centre{0.0f, 0.75f, 0.0f}, up{0.0f, 0.75f, 0.0f}, x{0.5f, 0.0f, 0.0f}, z{0.0f, 0.0f, 0.5f};
        g.Quad(centre, x, up, vec3{0, 0, 1}, 1.0f);
        // Negating the sideways axis turns the quad round. The cross product of side and up points
        // along the normal passed with it, here -z, so winding and normal agree for all four
        // quads.
        g.Quad(centre, -x, up, vec3{0, 0, -1}, 1.0f);
        g.Quad(centre, -z, up, vec3{1, 0, 0}, 1.0f);
        g.Quad(centre, z, up, vec3{-1, 0, 0}, 1.0f);
        mesh = MakeMeshRow(g, material, 1.0f);
        ASSERT_TRUE(mesh.IsValid());
        BuildTile();
    }
    void TearDown() override {
        // The tile's vertex buffers came from the stage's graphics manager, so they are given back
        // before the stage stops.
        tile.Clear(stage.graphics);
        RsFixture::TearDown();
        stage.Stop();
    }

    // One layer of one mesh slot; every cell a patch of kPerCell tufts
    // placed by a small fixed generator, scaled 2 to 4, tinted.
    void BuildTile() {
        tile.meshData.Resize(1);
        tile.meshData[0].numMesh = 1;
        tile.meshData[0].meshes[0] = mesh;
        tile.gridWidth = tile.gridHeight = kSide;
        tile.grid.Resize(kSide * kSide);
        // The fixed seed makes the placement repeatable. The product wraps in 64 bits by design;
        // the shift keeps the top 24 bits, which a float holds exactly, so dividing by 2^24 gives
        // a value from 0 up to but not including 1.
        uint64_t state = 11;
        auto unit = [&state] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return float(uint32_t(state >> 40)) / float(1u << 24);
        };
        for (uint32_t cell = 0; cell < kSide * kSide; ++cell) {
            std::vector<AmbMeshInstanceVertex> placed(kPerCell);
            for (AmbMeshInstanceVertex& v : placed) {
                // The order of the unit() calls is part of the picture: adding, dropping or
                // swapping one moves the tufts that follow, and the reference no longer matches.
                v.cell[0] = unit();
                v.cell[2] = unit();
                // At most 190 + 65 = 255, so the value fits one byte and can be packed three times
                // into an opaque grey.
                const auto grey = uint32_t(190.0f + 65.0f * unit());
                v.tint = 0xFF000000u | grey << 16 | grey << 8 | grey;
                v.scaleTurn[0] = FloatToHalf(2.0f + 2.0f * unit());
                v.scaleTurn[1] = FloatToHalf(unit());
            }
            auto* patch =
                new (Memory::Alloc(sizeof(AmbMeshPatch), alignof(AmbMeshPatch), kMEMTAG_AmbMesh)) AmbMeshPatch;
            patch->heightScale = 10.0f;
            patch->instanceCount = kPerCell;
            patch->entryCount = 1;
            patch->entries.Resize(1);
            // With one mesh in the entry, all 24 instances belong to it, so the total and the
            // first mesh's share are equal.
            patch->entries[0].count = patch->entries[0].meshInstances[0] = kPerCell;
            patch->entries[0].meshCount = 1;
            patch->entries[0].fadeDistance = 176.0f;
            patch->entries[0].fadeRange = 20.0f;
            patch->entries[0].rangeHigh = 1.0f;
            patch->vertexBuffer = stage.graphics->CreateVertexBuffer(
                kMEMTAG_AmbMesh, kVertexBufferManaged, {placed.data(), kPerCell, 0, kVERTTYPE_AmbMesh_Expand});
            ASSERT_NE(patch->vertexBuffer, nullptr);
            // The grid stores the index of a patch, not the patch. Patches are added in cell
            // order, so cells 0 to 3 name patches 0 to 3.
            tile.grid[cell] = int32_t(tile.patches.PushBack(patch));
        }
        // The view is built from the finished patches, so this comes after the loop. The snapshots
        // keep pointers to its tiles, so the patches must not change while the snapshots are in
        // use.
        ASSERT_TRUE(tile.BuildView());
        const AmbientTileTable view = tile.View();
        for (uint32_t cell = 0; cell < kSide * kSide; ++cell) {
            AmbMeshSnapshot& s = snapshots[cell];
            s.tile = &view.tiles[tile.grid[cell]];
            s.owner = &frame;
            // All four snapshots point at the one member, so a test changes how every cell is
            // drawn by assigning to code.
            s.codes = &code;
            s.codeCount = 1;
            // Cells run along x first: cell 1 is column 1 of row 0, cell 2 is column 0 of row 1.
            const vec3 corner(float(cell % kSide) * AmbTileData::kCellSize, 0.0f,
                              float(cell / kSide) * AmbTileData::kCellSize);
            // The box is 6 high because a tuft of 1.5 scaled by at most 4 reaches 6.
            s.bounds = Box3(corner, corner + vec3(AmbTileData::kCellSize, 6.0f, AmbTileData::kCellSize));
            s.whollyNear = true;
        }
    }

    // A frame from beside the tile, the wind at phase.
    gfx::RgbaImage Draw(float phase) {
        // windMotion is static and outlives the fixture, so a test that moves it has to put it
        // back to 0.
        AmbMeshGrid::windMotion = phase;
        stage.BeginFrame({32.0f, 16.0f, -26.0f}, {32.0f, 0.0f, 28.0f}, 1.0f, 400.0f, kAmbClearColour);
        stage.context->passMask = 1;
        drawn = 0;
        for (AmbMeshSnapshot& s : snapshots)
            drawn += s.Draw(*stage.context) ? 1 : 0;
        return stage.EndFrame();
    }

    test::GlPictureStage stage;
    RsRef<Mesh> mesh;
    AmbTileData tile;
    SceneFrame frame{false};
    uint32_t code = AmbMeshGrid::kCode_Drawn | AmbMeshGrid::kCode_Close;
    AmbMeshSnapshot snapshots[kSide * kSide];
    uint32_t drawn = 0;
};

TEST_F(AmbMeshPictureTest, TheTuftsOfATileDrawAsTheReferencePicture) {
    YX_GL_DEVICE_OR_SKIP(stage.gl);
    const gfx::RgbaImage image = Draw(0.0f);
    ASSERT_EQ(image.Width(), kAmbWidth);
    EXPECT_EQ(drawn, kSide * kSide);
    // Green tufts over the clear colour, shaded and tinted differently.
    uint32_t background = 0, green = 0;
    std::set<uint32_t> colours;
    for (uint32_t y = 0; y < image.Height(); ++y)
        for (uint32_t x = 0; x < image.Width(); ++x) {
            const gfx::Rgba8 p = image.Pixel(x, y);
            const uint32_t rgb = uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
            // The clear colour's alpha byte is masked off because rgb is packed without one.
            if (rgb == (kAmbClearColour & 0xFFFFFFu))
                ++background;
            else
                colours.insert(rgb);
            green += p.g > p.r && p.g > p.b ? 1 : 0;
        }
    const uint32_t pixels = kAmbWidth * kAmbHeight;
    // Of 19200 pixels more than 960 must be green and more than 3840 left clear, so neither an
    // empty frame nor one filled by a single surface passes.
    EXPECT_GT(green, pixels / 20);
    EXPECT_GT(background, pixels / 5);
    EXPECT_GT(colours.size(), 20u);
    test::ExpectReferencePicture(image, "amb_meshes.png", 0.01);
    EXPECT_EQ(stage.gl->TotalCounters().Errors(), 0u);
}

TEST_F(AmbMeshPictureTest, TuftsThatAnswerToWindSwayAndTheOthersStandStill) {
    YX_GL_DEVICE_OR_SKIP(stage.gl);
    // A quarter of a sway apart.
    const float quarter = 0.25f / 160.0f;
    // The order matters: the loop ends with the wind response switched on, so the stillness
    // checked after it can only come from the changed code.
    for (const bool answers : {false, true}) {
        tile.meshData[0].hasWindResponse[0] = answers;
        const gfx::RgbaImage still = Draw(0.0f);
        const gfx::RgbaImage later = Draw(quarter);
        // The moving case ignores small differences and asks for more than 0.005 of the picture,
        // 96 of 19200 pixels. The still case allows no difference at all.
        if (answers)
            EXPECT_GT(gfx::test::DifferingShare(still, later, 8), 0.005);
        else
            EXPECT_EQ(gfx::test::DifferingShare(still, later, 0), 0.0);
    }
    // Far cells do not sway: only the near ones carry the switch.
    code = AmbMeshGrid::kCode_Drawn;
    // C++ doesn't fix which Draw runs first. That is harmless here, as the two pictures are only
    // compared for equality.
    EXPECT_EQ(gfx::test::DifferingShare(Draw(0.0f), Draw(quarter), 0), 0.0);
    AmbMeshGrid::windMotion = 0.0f;
}

}  // namespace
}  // namespace Yx
