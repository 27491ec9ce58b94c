// The run-time terrain drawn on the GL backend (the headless software
// rasteriser, its vector width and thread count pinned; skipped where the
// machine has no GL) with the project's packed shaders: one 512-unit tile
// seen from above one corner, compared with a reference picture under a
// tolerance, and drawn again the same after the device is lost and reset.
// A missing reference is written only when YX_WRITE_REFERENCE_PICTURES is
// set, to be looked at by a person before it is committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/matrix44.h"
#include "dynamic_terrain_fixture.h"
#include "platform/gfx/gl_test_support.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/render_context.h"
#include "render/device/shader_library.h"
#include "render/device/shader_var.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "render/device/packed_shader_files.h"

namespace Yx {
namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;
constexpr uint32_t kClearColour = 0xFF203040;
const vec3 kEye{-60.0f, 300.0f, -60.0f};

class TerrainPictureTest : public test::DynamicTerrainFixture {
protected:
    void SetUp() override {
        test::DynamicTerrainFixture::SetUp();
        gl = gfx::test::MakeGlDevice(kWidth, kHeight);
        if (gl == nullptr)
            return;
        int32_t width = int32_t(kWidth), height = int32_t(kHeight);
        graphics = GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr, gl.get());
        std::vector<std::vector<uint8_t>> files;
        std::vector<ShaderFileBytes> bytes;
        const char* const* names = GraphicsManager::ShaderFileNames();
        for (uint32_t i = 0; i < GraphicsManager::kShaderFileCount; ++i)
            files.push_back(test::ReadPackedShaderFile(names[i]));
        for (uint32_t i = 0; i < files.size(); ++i) {
            ASSERT_FALSE(files[i].empty()) << names[i];
            bytes.push_back({names[i], files[i].data(), files[i].size()});
        }
        graphics->Shaders().LoadMemoryFiles(bytes.data(), uint32_t(bytes.size()), graphics->Device());
        graphics->Shaders().RegisterProgramNames(graphics->Programs());
        context = graphics->CreateRenderContext();
        depth = graphics->CreateDepthTarget(kTextureRenderTarget, kWidth, kHeight);
        ASSERT_NE(depth, nullptr);
        Build(1);
        ShapeAHill();
    }
    // The tile's samples and border runs become one smooth hill off the
    // middle (the shared fixture's heights are noise), so that its outline
    // and shading show.
    void ShapeAHill() {
        auto height = [](int64_t x, int64_t z) {
            x = std::clamp<int64_t>(x, 0, test::kTerrainTile - 1);
            z = std::clamp<int64_t>(z, 0, test::kTerrainTile - 1);
            const double dx = double(x - 300), dz = double(z - 220);
            return uint16_t(6000.0 + 42000.0 * std::exp(-(dx * dx + dz * dz) / (2.0 * 100.0 * 100.0)) +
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
    void TearDown() override {
        if (graphics != nullptr) {
            graphics->DestroyRenderContext(context);
            graphics->ReleaseTexture(depth);
        }
        test::DynamicTerrainFixture::TearDown();
        if (graphics == nullptr)
            return;
        graphics->FlushDeferredReleases();
        graphics->FlushDeferredReleases();
        GraphicsManager::Destroy();
        gfx::test::DestroyExpectingNoLeaks(gl);
    }

    // A frame from kEye towards the tile's middle: the renderer places and
    // prepares its sub-tiles, which draw over the cleared back buffer.
    gfx::RgbaImage Draw() {
        Frame(kEye);
        const Matrix44 view = Matrix44::InvertOrIdentity(Matrix44::LookAt(kEye, {256, 60, 256}, {0, 1, 0}));
        const Matrix44 project = view * Matrix44::Perspective(60.0f, float(kWidth) / kHeight, 10.0f, 4000.0f);
        EXPECT_TRUE(graphics->BeginFrame(context));
        context->SetRenderTarget(nullptr, depth, true);
        EXPECT_EQ(gl->Clear(gfx::kClearTarget | gfx::kClearZBuffer, kClearColour, 1.0f, 0), gfx::Result::kOk);
        context->SetShaderMatrix(ShaderVars::g_mCamWorldToProject, &project.m[0][0]);
        context->SetShaderVector4(ShaderVars::g_vCameraZPlanes, std::array<float, 4>{10, 4000, 0, 0}.data());
        const float sun[3] = {0.6f, -0.64f, 0.48f};
        context->SetShaderVector3(ShaderVars::g_vSunLightDir, sun);
        for (float& c : context->lighting.skyDiffuse)
            c = 0.25f;
        drawn = 0;
        for (QuadTileDynamicSnapshot* snapshot : Snapshots())
            drawn += snapshot->Draw(*context) ? 1 : 0;
        EXPECT_TRUE(graphics->EndFrame());
        gfx::RgbaImage image;
        gfx::test::Ref<gfx::Surface> backBuffer;
        EXPECT_EQ(gl->GetBackBuffer(backBuffer.Out()), gfx::Result::kOk);
        EXPECT_EQ(gl->ReadBack(backBuffer.Get(), &image), gfx::Result::kOk);
        return image;
    }

    std::unique_ptr<gfx::ValidatingDevice> gl;
    GraphicsManager* graphics = nullptr;
    RenderContext* context = nullptr;
    Texture* depth = nullptr;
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

TEST_F(TerrainPictureTest, ATileDrawsItsShadedSurfaceAndTheSamePictureAfterADeviceReset) {
    YX_GL_DEVICE_OR_SKIP(gl);
    const gfx::RgbaImage image = Draw();
    ASSERT_EQ(image.Width(), kWidth);
    EXPECT_EQ(drawn, 64u);
    EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("terrain_tile.png").c_str(), image));
    // The tile covers the middle of the picture, the sky shows above it, and
    // its bumps are lit differently by the sun.
    const Coverage coverage = Cover(image);
    const uint32_t pixels = kWidth * kHeight;
    EXPECT_GT(coverage.background, pixels / 10);
    EXPECT_LT(coverage.background, pixels * 2 / 3);
    EXPECT_GT(coverage.colours.size(), 20u);
    const gfx::Rgba8 middle = image.Pixel(kWidth / 2, kHeight / 2);
    EXPECT_NE(uint32_t(middle.r) << 16 | uint32_t(middle.g) << 8 | middle.b, kClearColour & 0xFFFFFFu);

    const std::string reference = std::string(YX_RENDER_TERRAIN_TEST_DIR) + "/data/terrain_tile.png";
    if (!std::filesystem::exists(reference) && std::getenv("YX_WRITE_REFERENCE_PICTURES") != nullptr) {
        EXPECT_TRUE(gfx::WritePng(reference.c_str(), image));
        ADD_FAILURE() << "wrote " << reference << ": look at it before committing it";
    } else {
        gfx::RgbaImage expected;
        ASSERT_TRUE(gfx::ReadPng(reference.c_str(), expected)) << reference;
        EXPECT_LE(gfx::test::DifferingShare(image, expected, 8), 0.005);
    }

    // A lost device comes back with its default-pool buffers made again,
    // empty: the renderer is told and refills every sub-tile, so the next
    // frame is the same picture.
    ASSERT_TRUE(graphics->ResetDevice(graphics->CurrentParams()));
    const gfx::RgbaImage again = Draw();
    EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("terrain_tile_after_reset.png").c_str(), again));
    EXPECT_EQ(renderer->fillsThisFrame, 64);
    EXPECT_EQ(gfx::test::DifferingShare(image, again, 0), 0.0);
    EXPECT_EQ(gl->TotalCounters().Errors(), 0u);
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
