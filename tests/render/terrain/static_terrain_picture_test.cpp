// The terrain's static levels drawn on the GL backend with the packed
// "RenderQuadTerrainStatic" program, on a level shaped like the tiled
// sample level (3 x 3 terrain tiles of 256 units, height scale 200), which
// has no run-time level: its finest static level draws 512-unit macro
// tiles from QuadTileLevel1. The one macro tile over the first 2 x 2 tiles
// is a real one (65 x 65 grid vertices over a hill, a baked colour texture
// of grass below and rock above), as the level generator writes them. The
// frame is compared with a reference picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "gl_picture_stage.h"
#include "render/device/index_buffer.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_format.h"
#include "render/scene/quad_tile_snapshot.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/quad_level_static.h"
#include "render/terrain/quad_tile_data.h"
#include "render/terrain/terrain_renderer.h"
#include "render/terrain/tile_geometry.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

constexpr uint32_t kStaticWidth = 160;
constexpr uint32_t kStaticHeight = 120;
constexpr uint32_t kStaticClearColour = 0xFF203040;
constexpr float kHeightScale = 200.0f;
constexpr uint32_t kCells = 64;  // grid cells across a macro tile
constexpr float kMacroSide = 512.0f;

// The level's ground in [0, 1] of the height scale: a hill off the middle
// of the macro tile on gentle waves.
double Ground(double x, double z) {
    const double dx = x - 300.0, dz = z - 220.0;
    return 0.1 + 0.55 * std::exp(-(dx * dx + dz * dz) / (2.0 * 90.0 * 90.0)) +
           0.04 * std::sin(x / 40.0) * std::cos(z / 55.0);
}

class StaticTerrainPictureTest : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        if (!stage.Start(kStaticWidth, kStaticHeight))
            return;
        RenderResidency::Create();
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        TerrainLevelDesc level;
        level.tileSize = 256;
        level.heightScale = kHeightScale;
        level.xMin = level.zMin = 0;
        level.xMax = level.zMax = 2;
        level.quadTileLevels[1].push_back(RsRefBase(MakeMacroTile()));
        renderer = std::make_unique<TerrainRenderer>();
        renderer->SetTileQuery([](int32_t x, int32_t z) { return x >= 0 && x <= 2 && z >= 0 && z <= 2; });
        renderer->SetUp(level);
        ASSERT_GE(renderer->Levels().Count(), 1u);
        ASSERT_NE(dynamic_cast<QuadLevelStatic*>(renderer->Levels()[0]), nullptr);
    }
    void TearDown() override {
        renderer.reset();
        frame.reset();
        if (stage.graphics != nullptr) {
            SceneFrame::FreeArenaPool();
            RenderResidency::Destroy();
        }
        RsFixture::TearDown();
        stage.Stop();
    }

    // A macro tile as the level generator makes one: grid vertices with
    // 16-bit heights and normals from central differences, two triangles a
    // cell, and its baked colour texture.
    uint32_t MakeMacroTile() {
        GraphicsManager& graphics = *stage.graphics;
        const float step = kMacroSide / kCells;
        auto height = [&](double x, double z) { return std::clamp(Ground(x, z), 0.0, 1.0); };
        std::vector<QuadTerrainVertex> vertices((kCells + 1) * (kCells + 1));
        float lowest = kHeightScale, highest = 0.0f;
        for (uint32_t j = 0; j <= kCells; ++j)
            for (uint32_t i = 0; i <= kCells; ++i) {
                const double x = i * step, z = j * step;
                const auto h = uint16_t(height(x, z) * 65535.0 + 0.5);
                QuadTerrainVertex& v = vertices[j * (kCells + 1) + i];
                v.i = uint8_t(i);
                v.j = uint8_t(j);
                v.heightHigh = uint8_t(h >> 8);
                v.heightLow = uint8_t(h & 0xFF);
                const double dx = (height(x + 1, z) - height(x - 1, z)) * kHeightScale / 2.0;
                const double dz = (height(x, z + 1) - height(x, z - 1)) * kHeightScale / 2.0;
                const double length = std::sqrt(dx * dx + 1.0 + dz * dz);
                v.normal[0] = float(-dx / length);
                v.normal[1] = float(1.0 / length);
                v.normal[2] = float(-dz / length);
                lowest = std::min(lowest, float(height(x, z)) * kHeightScale);
                highest = std::max(highest, float(height(x, z)) * kHeightScale);
            }
        std::vector<uint16_t> indices;
        for (uint32_t j = 0; j < kCells; ++j)
            for (uint32_t i = 0; i < kCells; ++i) {
                const auto corner = uint16_t(j * (kCells + 1) + i);
                const auto below = uint16_t(corner + kCells + 1);
                for (const uint16_t index : {corner, below, uint16_t(corner + 1), uint16_t(corner + 1), below,
                                             uint16_t(below + 1)})
                    indices.push_back(index);
            }
        Rs_Descriptor& type = QuadTileData::StaticRsDescriptor();
        auto* record = static_cast<QuadTileData*>(type.manager->CreateObject(type));
        record->vertexBuffer = graphics.CreateVertexBuffer(
            kMEMTAG_TerrainVB, kVertexBufferManaged,
            {vertices.data(), uint32_t(vertices.size()), 0, kVERTTYPE_QuadTerrain});
        record->indexBuffer =
            graphics.CreateIndexBuffer({indices.data(), uint32_t(indices.size()), false, kPrimitiveTriangleList});
        record->vertexDeclaration = graphics.GetVertexDeclaration(kVERTTYPE_QuadTerrain);
        record->bounds = Box3(vec3(0.0f, lowest, 0.0f), vec3(kMacroSide, highest, kMacroSide));
        record->texture = BakedColour();
        const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&type, record);
        EXPECT_GE(row, 0);
        return RsRefFromRow(uint32_t(row));
    }
    // 64 x 64 texels over the macro tile: grass green below a third of
    // the height scale, rock brown above, mixed between.
    RsRef<Texture> BakedColour() {
        Texture* texture = Texture::Create(kMEMTAG_Texture);
        EXPECT_TRUE(texture->Init(stage.graphics->Device(), 0, kCells, kCells, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true));
        uint8_t* bits = nullptr;
        size_t pitch = 0;
        if (texture->Lock(bits, pitch)) {
            const double texel = kMacroSide / kCells;
            for (uint32_t v = 0; v < kCells; ++v)
                for (uint32_t u = 0; u < kCells; ++u) {
                    const double rock = std::clamp((Ground((u + 0.5) * texel, (v + 0.5) * texel) - 0.3) * 6.0, 0.0, 1.0);
                    uint8_t* p = bits + v * pitch + u * 4;  // blue, green, red, alpha
                    p[0] = uint8_t(56 + rock * (92 - 56));
                    p[1] = uint8_t(158 + rock * (118 - 158));
                    p[2] = uint8_t(76 + rock * (148 - 76));
                    p[3] = 0xFF;
                }
            texture->Unlock();
        }
        texture->ownRef = RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&Texture::StaticRsDescriptor(), texture)));
        stage.graphics->Textures().Add(texture);
        return RsRef<Texture>(texture->ownRef);
    }

    // One frame: the levels place their macro tiles for a focus in the
    // level's middle; the near list is drawn from eye.
    gfx::RgbaImage Draw(const vec3& eye) {
        frame->Reset();
        Matrix44 box;
        box.m[0][0] = -1e-5f;
        box.m[1][1] = box.m[2][2] = 1e-5f;
        box.m[3][2] = 0.5f;
        frame->viewA.matrices[SceneView::kWorldToProjection] = box;
        frame->viewA.farDistance = 4000.0f;
        frame->playerEntityPosition = vec3(384.0f, 0.0f, 384.0f);
        frame->viewA.position = frame->playerEntityPosition;
        renderer->UpdateFrame(*frame);
        renderer->Submit(nullptr, *frame);
        stage.BeginFrame(eye, {256, 40, 256}, 10.0f, 4000.0f, kStaticClearColour);
        const float sky[3] = {0.35f, 0.35f, 0.4f}, sun[3] = {0.8f, 0.78f, 0.7f};
        stage.context->SetShaderVector3(ShaderVars::g_vSkyLightDiffuseColor, sky);
        stage.context->SetShaderVector3(ShaderVars::g_vSunLightDiffuseColor, sun);
        drawn = 0;
        for (RenderSnapshot* snapshot : frame->nearTiles)
            drawn += snapshot->Draw(*stage.context) ? 1 : 0;
        return stage.EndFrame();
    }

    test::GlPictureStage stage;
    std::unique_ptr<SceneFrame> frame;
    std::unique_ptr<TerrainRenderer> renderer;
    uint32_t drawn = 0;
};

TEST_F(StaticTerrainPictureTest, TheMacroTileOfTheFinestStaticLevelDrawsAsTheReferencePicture) {
    YX_GL_DEVICE_OR_SKIP(stage.gl);
    const gfx::RgbaImage image = Draw({-60.0f, 300.0f, -60.0f});
    ASSERT_EQ(image.Width(), kStaticWidth);
    // One macro tile: the finest level's window holds it, the coarser ones
    // have no list.
    EXPECT_EQ(drawn, 1u);
    uint32_t background = 0, grass = 0, rock = 0;
    for (uint32_t y = 0; y < image.Height(); ++y)
        for (uint32_t x = 0; x < image.Width(); ++x) {
            const gfx::Rgba8 p = image.Pixel(x, y);
            const uint32_t rgb = uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
            background += rgb == (kStaticClearColour & 0xFFFFFFu) ? 1 : 0;
            grass += p.g > p.r + 20 && p.g > p.b ? 1 : 0;
            rock += p.r > p.g && p.r > p.b + 8 ? 1 : 0;
        }
    const uint32_t pixels = kStaticWidth * kStaticHeight;
    EXPECT_GT(background, pixels / 10);
    EXPECT_LT(background, pixels * 2 / 3);
    EXPECT_GT(grass, pixels / 20);
    EXPECT_GT(rock, pixels / 100);
    test::ExpectReferencePicture(image, "static_terrain.png", 0.005);
    EXPECT_EQ(stage.gl->TotalCounters().Errors(), 0u);
}

}  // namespace
}  // namespace Yx
