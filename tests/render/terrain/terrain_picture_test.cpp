// The run-time terrain drawn on the GL backend (the headless software
// rasteriser, its vector width and thread count pinned; skipped where the
// machine has no GL) with the project's packed shaders: one 512-unit tile
// seen from above one corner, its two layers (a grass colour on the low
// ground, a rock colour on the hill, by a blend map) compared with a
// reference picture under a tolerance, and drawn again the same after the
// device is lost and reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "dynamic_terrain_fixture.h"
#include "gl_picture_stage.h"
#include "render/device/index_buffer.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"
#include "render/device/vertex_buffer.h"

namespace Yx {
namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;
constexpr uint32_t kClearColour = 0xFF203040;
const vec3 kEye{-60.0f, 300.0f, -60.0f};
// The hill's middle and spread, in samples (= units).
constexpr double kHillX = 300.0, kHillZ = 220.0, kHillSpread = 100.0;

class TerrainPictureTest : public test::DynamicTerrainFixture {
protected:
    void SetUp() override {
        test::DynamicTerrainFixture::SetUp();
        if (!stage.Start(kWidth, kHeight))
            return;
        Build(1);
        ShapeAHill();
        PaintTheLayers();
    }
    // The tile's samples and border runs become one smooth hill off the
    // middle (the shared fixture's heights are noise), so that its outline
    // and shading show.
    void ShapeAHill() {
        auto height = [](int64_t x, int64_t z) {
            x = std::clamp<int64_t>(x, 0, test::kTerrainTile - 1);
            z = std::clamp<int64_t>(z, 0, test::kTerrainTile - 1);
            const double dx = double(x) - kHillX, dz = double(z) - kHillZ;
            return uint16_t(6000.0 + 42000.0 * std::exp(-(dx * dx + dz * dz) / (2.0 * kHillSpread * kHillSpread)) +
                            4000.0 * std::sin(double(x) / 40.0) * std::cos(double(z) / 55.0) + 4000.0);
        };
        auto* field = RsRef<Heightfield>(world->tiles[{0, 0}].heightfield.Value()).GetIfResident();
        RndTileData* data = RenderData(0, 0);
        ASSERT_NE(field, nullptr);
        ASSERT_NE(data, nullptr);
        const int64_t n = test::kTerrainTile;
        auto* samples = static_cast<uint16_t*>(field->buffer);
        for (int64_t z = 0; z < n; ++z)
            for (int64_t x = 0; x < n; ++x)
                samples[z * n + x] = height(x, z);
        for (int64_t x = 0; x < n; ++x) {
            data->north[x] = height(x, -1);
            for (int64_t z = n; z < n + 2; ++z)
                data->south[(z - n) * n + x] = height(x, z);
        }
        for (int64_t z = 0; z < n; ++z) {
            data->west[z] = height(-1, z);
            for (int64_t x = n; x < n + 2; ++x)
                data->east[z * 2 + (x - n)] = height(x, z);
        }
        data->northWest[0] = height(-1, -1);
        data->northEast[0] = height(n, -1);
        data->northEast[1] = height(n + 1, -1);
        data->southWest[0] = height(-1, n);
        data->southWest[1] = height(-1, n + 1);
        for (int64_t z = n; z < n + 2; ++z)
            for (int64_t x = n; x < n + 2; ++x)
                data->southEast[(z - n) * 2 + (x - n)] = height(x, z);
    }
    // Layer 0 a grass green, layer 1 a rock brown; the blend map (red:
    // layer 0, green: layer 1, 64 texels over the tile) gives the rock to
    // the hill's upper part with a soft edge.
    void PaintTheLayers() {
        world->materials[0].GetIfResident()->diffuseColor = vec3(0.3f, 0.62f, 0.22f);
        world->materials[1].GetIfResident()->diffuseColor = vec3(0.58f, 0.46f, 0.36f);
        Texture* blend = Texture::Create(kMEMTAG_Texture);
        constexpr uint32_t kTexels = 64;
        ASSERT_TRUE(blend->Init(stage.graphics->Device(), 0, kTexels, kTexels, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true));
        uint8_t* bits = nullptr;
        size_t pitch = 0;
        ASSERT_TRUE(blend->Lock(bits, pitch));
        const double texel = double(test::kTerrainTile) / kTexels;
        for (uint32_t v = 0; v < kTexels; ++v)
            for (uint32_t u = 0; u < kTexels; ++u) {
                const double dx = (u + 0.5) * texel - kHillX, dz = (v + 0.5) * texel - kHillZ;
                const double rock = std::clamp((1.6 - std::sqrt(dx * dx + dz * dz) / kHillSpread) * 2.0, 0.0, 1.0);
                uint8_t* p = bits + v * pitch + u * 4;  // blue, green, red, alpha
                p[0] = 0;
                p[1] = uint8_t(255.0 * rock + 0.5);
                p[2] = uint8_t(255 - p[1]);
                p[3] = 0;
            }
        blend->Unlock();
        RndTileData* data = RenderData(0, 0);
        ASSERT_NE(data, nullptr);
        blend->ownRef = test::TerrainTileWorld::AddRow(Texture::StaticRsDescriptor(), blend);
        stage.graphics->Textures().Add(blend);
        data->combinedBlend = RsRef<Texture>(blend->ownRef);
    }
    void TearDown() override {
        test::DynamicTerrainFixture::TearDown();
        stage.Stop();
    }

    // A frame from kEye towards the tile's middle: the renderer places and
    // prepares its sub-tiles, which draw over the cleared back buffer.
    gfx::RgbaImage Draw() {
        Frame(kEye);
        stage.BeginFrame(kEye, {256, 60, 256}, 10.0f, 4000.0f, kClearColour);
        drawn = 0;
        for (QuadTileDynamicSnapshot* snapshot : Snapshots())
            drawn += snapshot->Draw(*stage.context) ? 1 : 0;
        return stage.EndFrame();
    }

    test::GlPictureStage stage;
    uint32_t drawn = 0;
};

// Pixels of the clear colour, and the distinct colours of the rest.
struct Coverage {
    uint32_t background = 0;
    std::set<uint32_t> colours;
};
Coverage Cover(const gfx::RgbaImage& image) {
    Coverage out;
    for (uint32_t y = 0; y < image.Height(); ++y)
        for (uint32_t x = 0; x < image.Width(); ++x) {
            const gfx::Rgba8 p = image.Pixel(x, y);
            const uint32_t rgb = uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
            if (rgb == (kClearColour & 0xFFFFFFu))
                ++out.background;
            else
                out.colours.insert(rgb);
        }
    return out;
}

TEST_F(TerrainPictureTest, ATileDrawsItsTwoLayersAndTheSamePictureAfterADeviceReset) {
    YX_GL_DEVICE_OR_SKIP(stage.gl);
    const gfx::RgbaImage image = Draw();
    ASSERT_EQ(image.Width(), kWidth);
    EXPECT_EQ(drawn, 64u);
    // The tile covers the middle of the picture, the sky shows above it, and
    // its bumps are lit differently by the sun.
    const Coverage coverage = Cover(image);
    const uint32_t pixels = kWidth * kHeight;
    EXPECT_GT(coverage.background, pixels / 10);
    EXPECT_LT(coverage.background, pixels * 2 / 3);
    EXPECT_GT(coverage.colours.size(), 20u);
    const gfx::Rgba8 middle = image.Pixel(kWidth / 2, kHeight / 2);
    EXPECT_NE(uint32_t(middle.r) << 16 | uint32_t(middle.g) << 8 | middle.b, kClearColour & 0xFFFFFFu);
    // Both layers show: grass (green well above red) and rock (red above
    // green).
    uint32_t grass = 0, rock = 0;
    for (uint32_t y = 0; y < image.Height(); ++y)
        for (uint32_t x = 0; x < image.Width(); ++x) {
            const gfx::Rgba8 p = image.Pixel(x, y);
            grass += p.g > p.r + 20 && p.g > p.b ? 1 : 0;
            rock += p.r > p.g + 8 && p.r > p.b + 8 ? 1 : 0;
        }
    EXPECT_GT(grass, pixels / 20);
    EXPECT_GT(rock, pixels / 50);
    test::ExpectReferencePicture(image, "terrain_tile.png", 0.005);

    // A lost device comes back with its default-pool buffers made again,
    // empty: the renderer is told and refills every sub-tile, so the next
    // frame is the same picture.
    ASSERT_TRUE(stage.graphics->ResetDevice(stage.graphics->CurrentParams()));
    const gfx::RgbaImage again = Draw();
    EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("terrain_tile_after_reset.png").c_str(), again));
    EXPECT_EQ(renderer->fillsThisFrame, 64);
    EXPECT_EQ(gfx::test::DifferingShare(image, again, 0), 0.0);
    EXPECT_EQ(stage.gl->TotalCounters().Errors(), 0u);
}

// The same reset on the validating device (no GL needed): the stitched
// index buffers and the sub-tiles' vertex buffers hold device buffers again
// and every sub-tile is refilled with the geometry it had.
class TerrainResetTest : public test::DynamicTerrainFixture {};

TEST_F(TerrainResetTest, AResetDeviceGetsEveryBufferBackAndEverySubTileRefilled) {
    Build(1);
    Frame({256, 0, 256});
    std::vector<std::pair<QuadTileDynamicSnapshot*, Box3>> before;
    for (QuadTileDynamicSnapshot* snapshot : Snapshots())
        before.emplace_back(snapshot, snapshot->subTile->vertexBuffer->bounds);
    ASSERT_EQ(before.size(), 64u);
    Frame({256, 0, 256});
    EXPECT_EQ(renderer->fillsThisFrame, 0);

    GraphicsManager* graphics = devices->manager;
    ASSERT_TRUE(graphics->ResetDevice(graphics->CurrentParams()));
    for (int32_t lod = 0; lod < TerrainRenderer::kLodCount; ++lod)
        for (uint32_t mask = 0; mask < TerrainRenderer::kMaskCount; ++mask)
            EXPECT_TRUE(renderer->StitchedIndexBuffer(lod, mask)->HoldsDeviceBuffer()) << lod << " " << mask;
    Frame({256, 0, 256});
    EXPECT_EQ(renderer->fillsThisFrame, 64);
    const std::vector<QuadTileDynamicSnapshot*> after = Snapshots();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        const TerrainVertexBuffer* buffer = after[i]->subTile->vertexBuffer;
        ASSERT_NE(buffer->vertexBuffer, nullptr);
        EXPECT_NE(buffer->vertexBuffer->Device(), nullptr);
        EXPECT_EQ(after[i]->subTile, before[i].first->subTile);
        EXPECT_EQ(buffer->bounds.min, before[i].second.min);
        EXPECT_EQ(buffer->bounds.max, before[i].second.max);
    }
}

}  // namespace
}  // namespace Yx
