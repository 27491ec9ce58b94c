// The project's packed shaders drawn on the OpenGL backend (the headless
// software rasteriser; skipped where the machine has no GL) and recorded by
// the validating device alone: single passes compared with the pixels their
// formulas give.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/half_float.h"
#include "platform/gfx/device_state.h"
#include "platform/gfx/gl_test_support.h"
#include "render/device/device_state_cache.h"
#include "render/device/index_buffer.h"
#include "render/device/render_context.h"
#include "render/device/shader_library.h"
#include "render/device/shader_program_table.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"
#include "render/device/packed_shader_files.h"
#include "support/fixtures/shader_library_fixtures.h"

namespace Yx {
namespace {

// A device with the packed library loaded and a render context over it.
struct PackedScene {
    std::unique_ptr<gfx::ValidatingDevice> device;
    std::unique_ptr<ShaderLibrary> library = std::make_unique<ShaderLibrary>();
    ShaderProgramTable programs;
    std::unique_ptr<RenderContext> context;
    double loadMs = 0;

    explicit PackedScene(std::unique_ptr<gfx::ValidatingDevice> d, uint32_t size) : device(std::move(d)) {
        if (device == nullptr)
            return;
        const auto start = std::chrono::steady_clock::now();
        test::LoadShaderFiles(*library, test::ReadPackedShaderFiles(), device.get());
        loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        library->RegisterProgramNames(programs);
        context = std::make_unique<RenderContext>(device.get(), library.get(), &programs);
        context->backWidth = size;
        context->backHeight = size;
    }
    ~PackedScene() {
        context.reset();
        library.reset();
        if (device != nullptr)
            gfx::test::DestroyExpectingNoLeaks(device);
    }

    gfx::RgbaImage Draw(const std::function<void()>& passes, uint32_t background = 0xFF202020) {
        device->BeginScene();
        EXPECT_EQ(device->Clear(gfx::kClearTarget, background, 1.0f, 0), gfx::Result::kOk);
        passes();
        context->Cache().EndScene();
        device->EndScene();
        gfx::test::Ref<gfx::Surface> backBuffer;
        device->GetBackBuffer(backBuffer.Out());
        gfx::RgbaImage image;
        EXPECT_EQ(device->ReadBack(backBuffer.Get(), &image), gfx::Result::kOk);
        EXPECT_TRUE(image.complete);
        return image;
    }
};

// The GL device without a window system, size x size.
std::unique_ptr<gfx::ValidatingDevice> HeadlessGlDevice(uint32_t size) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return gfx::test::MakeGlDevice(size, size);
}

bool FillTexture(Texture& texture, gfx::Device* device, uint32_t width, uint32_t height,
                 const std::vector<uint32_t>& texels) {
    if (!texture.Init(device, 0, width, height, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true))
        return false;
    uint8_t* bits = nullptr;
    size_t pitch = 0;
    if (!texture.Lock(bits, pitch))
        return false;
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(bits + y * pitch, texels.data() + y * width, width * 4);
    texture.Unlock();
    return true;
}

// A8R8G8B8 → the read-back order.
gfx::Rgba8 FromArgb(uint32_t argb) {
    return {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}

TEST(ShaderPackGl, EveryPackedProgramCompilesAndLinks) {
    PackedScene scene(HeadlessGlDevice(16), 16);
    YX_GL_DEVICE_OR_SKIP(scene.device);
    Texture source;
    ASSERT_TRUE(FillTexture(source, scene.device.get(), 1, 1, {0xFFFFFFFFu}));
    // Each program drawn once over the screen quad links it.
    const auto start = std::chrono::steady_clock::now();
    scene.Draw([&] {
        for (uint32_t i = 1; i < scene.library->ProgramCount(); ++i)
            scene.context->DrawScreenQuad(nullptr, &source, ShaderId::Intern(scene.library->Program(i).Name()),
                                          nullptr, nullptr, nullptr);
    });
    const double linkMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("packed library: %u programs compiled in %.1f ms, linked and drawn in %.1f ms\n",
                scene.library->ProgramCount() - 1, scene.loadMs, linkMs);
    // Programs of the same two shaders share one link.
    std::set<std::pair<const gfx::Shader*, const gfx::Shader*>> pairs;
    for (uint32_t i = 1; i < scene.library->ProgramCount(); ++i)
        pairs.emplace(scene.library->Program(i).vertexShader, scene.library->Program(i).pixelShader);
    const gfx::GlCounters counters = gfx::GetGlCounters(*scene.device);
    EXPECT_EQ(counters.shaderFailures, 0u);
    EXPECT_EQ(counters.programsLinked, pairs.size());
    EXPECT_EQ(counters.drawsWithoutProgram, 0u);
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
}

TEST(ShaderPackGl, ClearAndCopyOfAKnownTexture) {
    PackedScene scene(HeadlessGlDevice(16), 16);
    YX_GL_DEVICE_OR_SKIP(scene.device);
    Texture source;
    std::vector<uint32_t> texels(16);
    for (uint32_t i = 0; i < 16; ++i)
        texels[i] = 0xFF000000u | (i * 16u) << 16 | (255u - i * 16u) << 8 | (i % 4u) * 80u;
    ASSERT_TRUE(FillTexture(source, scene.device.get(), 4, 4, texels));

    const float clearColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    gfx::RgbaImage cleared = scene.Draw([&] {
        scene.context->SetShaderVector4(ShaderVars::g_vImageClearColor, clearColour);
        EXPECT_TRUE(scene.context->DrawScreenQuad(nullptr, &source, ShaderId::Intern("ImageClear"), nullptr,
                                                  nullptr, nullptr));
    });
    for (uint32_t y = 1; y < 15; y += 3)
        for (uint32_t x = 1; x < 15; x += 3)
            EXPECT_TRUE(gfx::test::Near(cleared.Pixel(x, y), {64, 128, 191, 255}, 1)) << x << ", " << y;

    gfx::RgbaImage copied = scene.Draw([&] {
        EXPECT_TRUE(scene.context->DrawScreenQuad(nullptr, &source, ShaderId::Intern("ImageCopy"), nullptr, nullptr,
                                                  nullptr));
    });
    // Each texel covers 4 x 4 pixels; probe one pixel in from each block's edges.
    for (uint32_t ty = 0; ty < 4; ++ty)
        for (uint32_t tx = 0; tx < 4; ++tx)
            for (uint32_t corner : {1u, 2u}) {
                EXPECT_TRUE(gfx::test::Near(copied.Pixel(tx * 4 + corner, ty * 4 + corner),
                                            FromArgb(texels[ty * 4 + tx]), 1))
                    << tx << ", " << ty;
            }
    EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("shader_pack_copy.png").c_str(), copied));
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
}

// The prelude writes each clip plane's distance; the device keeps what
// lies on the positive side of the planes its switch enables, and only
// those.
TEST(ShaderPackGl, ClipPlaneCutsThePassOnlyWhileEnabled) {
    PackedScene scene(HeadlessGlDevice(16), 16);
    YX_GL_DEVICE_OR_SKIP(scene.device);
    Texture source;
    ASSERT_TRUE(FillTexture(source, scene.device.get(), 1, 1, {0xFFFFFFFFu}));
    const float white[4] = {1, 1, 1, 1};
    const float rightHalf[4] = {1, 0, 0, 0};  // clip-space x >= 0
    gfx::RgbaImage image = scene.Draw([&] {
        scene.context->SetShaderVector4(ShaderVars::g_vImageClearColor, white);
        scene.context->SetShaderVector4(ShaderVars::g_vClipPlane0, rightHalf);
        scene.device->SetRenderState(gfx::RenderState::kClipPlaneEnable, 1);
        EXPECT_TRUE(scene.context->DrawScreenQuad(nullptr, &source, ShaderId::Intern("ImageClear"), nullptr,
                                                  nullptr, nullptr));
        scene.device->SetRenderState(gfx::RenderState::kClipPlaneEnable, 0);
    });
    EXPECT_TRUE(gfx::test::Near(image.Pixel(3, 8), FromArgb(0xFF202020)));
    EXPECT_TRUE(gfx::test::Near(image.Pixel(12, 8), {255, 255, 255, 255}));
    // The plane's distance is still written, but with its switch off it
    // cuts nothing (a GL that clips by every written distance would).
    image = scene.Draw([&] {
        EXPECT_TRUE(
            scene.context->DrawScreenQuad(nullptr, &source, ShaderId::Intern("ImageClear"), nullptr, nullptr, nullptr));
    });
    EXPECT_TRUE(gfx::test::Near(image.Pixel(3, 8), {255, 255, 255, 255}));
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
}

TEST(ShaderPackGl, RotatedSpriteTurnsAboutItsCentre) {
    PackedScene scene(HeadlessGlDevice(16), 16);
    YX_GL_DEVICE_OR_SKIP(scene.device);
    Texture red;
    ASSERT_TRUE(FillTexture(red, scene.device.get(), 2, 2, std::vector<uint32_t>(4, 0xFFFF0000u)));
    // A 12 x 4 strip centred on (8, 8), drawn as it is and turned a quarter.
    // The strip as fractions of the 16 x 16 back buffer.
    const float rect[4] = {2.0f / 16, 6.0f / 16, 14.0f / 16, 10.0f / 16};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float quarter[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const gfx::Rgba8 background = FromArgb(0xFF202020);
    const gfx::Rgba8 sprite = {255, 0, 0, 255};
    struct Case {
        const char* shader;
        const float* rotation;
        bool wide;
    };
    for (const Case& c : {Case{"ImageSpriteCopy", quarter, true}, Case{"ImageSpriteCopyRotated", identity, true},
                          Case{"ImageSpriteCopyRotated", quarter, false}}) {
        gfx::RgbaImage image = scene.Draw([&] {
            scene.context->SetShaderMatrix(ShaderVars::g_mBlitRotation, c.rotation);
            EXPECT_TRUE(scene.context->DrawScreenQuad(nullptr, &red, ShaderId::Intern(c.shader), nullptr, rect,
                                                      nullptr));
        });
        EXPECT_TRUE(gfx::test::Near(image.Pixel(8, 8), sprite)) << c.shader;
        EXPECT_TRUE(gfx::test::Near(image.Pixel(3, 8), c.wide ? sprite : background)) << c.shader << c.wide;
        EXPECT_TRUE(gfx::test::Near(image.Pixel(8, 3), c.wide ? background : sprite)) << c.shader << c.wide;
        if (!c.wide) {
            EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("shader_pack_sprite_rotated.png").c_str(), image));
        }
    }
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
}

// The sun's shadow over the scene, drawn as the frame draws it: the far
// cascade over every pixel, then the near one within its distance. With the
// identity projection a pixel's view depth is its scene depth; the top half
// lies in the near cascade, the bottom half in the far one, whose texture
// placements run opposite ways over an atlas whose left half holds a
// caster and whose right half is empty.
TEST(ShaderPackGl, ShadowOverlayTakesEachCascadeFromTheAtlas) {
    PackedScene scene(HeadlessGlDevice(16), 16);
    YX_GL_DEVICE_OR_SKIP(scene.device);
    std::vector<uint32_t> depths(16 * 16);
    for (uint32_t i = 0; i < depths.size(); ++i)
        depths[i] = i / 16 < 8 ? 0xFF330000u : 0xFFCC0000u;  // 0.2, 0.8
    Texture depth;
    ASSERT_TRUE(FillTexture(depth, scene.device.get(), 16, 16, depths));
    Texture atlas;
    std::vector<uint32_t> atlasTexels(8, 0xFF800000u);  // 0.5
    std::fill(atlasTexels.begin() + 4, atlasTexels.end(), 0xFFFF0000u);
    ASSERT_TRUE(FillTexture(atlas, scene.device.get(), 8, 1, atlasTexels));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Near: u from x, the receiver 0.4 deeper than its scene depth; far: u
    // from -x.
    const float nearCascade[16] = {0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0.4f, 1};
    const float farCascade[16] = {-0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    for (const char* overlay : {"ImageShadowOverlay", "ImageShadowOverlayWide"}) {
        SCOPED_TRACE(overlay);
        gfx::RgbaImage image = scene.Draw([&] {
            RenderContext& context = *scene.context;
            context.SetShaderMatrix(ShaderVars::g_mViewToProject, identity);
            context.SetShaderMatrix(ShaderVars::g_mViewToShadowTexture0, nearCascade);
            context.SetShaderMatrix(ShaderVars::g_mViewToShadowTexture1, farCascade);
            context.SetShaderVector2(ShaderVars::g_vShadowFarDist, 0.5f, 2.0f);
            context.SetShaderVector2(ShaderVars::g_vShadowFade, 1.0f, 10.0f);  // no fade before depth 10
            context.SetShaderTexture(ShaderVars::g_samShadowMapAtlas, &atlas);
            context.SetShaderInt(ShaderVars::g_iCurrentShadowMapIndex, 1);
            EXPECT_TRUE(context.DrawScreenQuad(nullptr, &depth, ShaderId::Intern("ImageShadowGenerateStencil"), nullptr,
                                               nullptr, nullptr));
            context.SetShaderInt(ShaderVars::g_iCurrentShadowMapIndex, 0);
            EXPECT_TRUE(context.DrawScreenQuad(nullptr, &depth, ShaderId::Intern(overlay), nullptr, nullptr, nullptr));
            context.SetShaderTexture(ShaderVars::g_samShadowMapAtlas, nullptr);
        });
        const gfx::Rgba8 shadowed{0, 0, 0, 255};
        const gfx::Rgba8 lit{255, 255, 255, 255};
        EXPECT_TRUE(gfx::test::Near(image.Pixel(3, 3), shadowed));
        EXPECT_TRUE(gfx::test::Near(image.Pixel(12, 3), lit));
        EXPECT_TRUE(gfx::test::Near(image.Pixel(3, 12), lit));
        EXPECT_TRUE(gfx::test::Near(image.Pixel(12, 12), shadowed));
    }
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
}

// Ambient occlusion over a step in depth: the left half near (0.2), the
// right far (0.8). The near half's edge occludes the far pixels beside it
// unless the step exceeds the cut-off; nothing occludes away from the step.
// The bilateral blur of an occlusion that changes at the same step keeps the
// step, where a flat depth lets it blur. The linear depth follows the
// camera's depth terms.
TEST(ShaderPackGl, AmbientOcclusionAndItsBlurFollowTheDepthStep) {
    PackedScene scene(HeadlessGlDevice(16), 16);
    YX_GL_DEVICE_OR_SKIP(scene.device);
    auto halves = [](uint32_t left, uint32_t right) {
        std::vector<uint32_t> texels(16 * 16);
        for (uint32_t i = 0; i < texels.size(); ++i)
            texels[i] = i % 16 < 8 ? left : right;
        return texels;
    };
    Texture step;
    ASSERT_TRUE(FillTexture(step, scene.device.get(), 16, 16, halves(0xFF333333u, 0xFFCCCCCCu)));  // 0.2, 0.8
    Texture flat;
    ASSERT_TRUE(FillTexture(flat, scene.device.get(), 16, 16, halves(0xFF808080u, 0xFF808080u)));
    Texture occlusion;
    ASSERT_TRUE(FillTexture(occlusion, scene.device.get(), 16, 16, halves(0xFF000000u, 0xFFFFFFFFu)));
    for (const float cutoff : {1.0f, 0.5f}) {
        SCOPED_TRACE(cutoff);
        const gfx::RgbaImage image = scene.Draw([&] {
            RenderContext& context = *scene.context;
            context.SetShaderVector2(ShaderVars::g_vSSAOSampleToTexture, 2.0f / 16.0f, 2.0f / 16.0f);
            context.SetShaderFloat(ShaderVars::g_fSSAOSampleDepth, 0.6f);
            context.SetShaderFloat(ShaderVars::g_fSSAOSampleCutoff, cutoff);
            context.SetShaderFloat(ShaderVars::g_fSSAOSampleCutoffDepthSlope, 0.0f);
            context.SetShaderTexture(ShaderVars::g_samSSAOLinearDepth, &step);
            EXPECT_TRUE(
                context.DrawScreenQuad(nullptr, &step, ShaderId::Intern("RenderSSAO"), nullptr, nullptr, nullptr));
            context.SetShaderTexture(ShaderVars::g_samSSAOLinearDepth, nullptr);
        });
        EXPECT_EQ(image.Pixel(3, 8).r, 255);   // near: the far taps occlude nothing
        EXPECT_EQ(image.Pixel(14, 8).r, 255);  // far from the step
        if (cutoff > 0.6f) {
            EXPECT_LT(image.Pixel(8, 8).r, 230);  // beside the step
        } else {
            EXPECT_EQ(image.Pixel(8, 8).r, 255);
        }
    }
    // Linear depth through the camera's depth terms (near 0.1, far 1).
    {
        const gfx::RgbaImage image = scene.Draw([&] {
            RenderContext& context = *scene.context;
            const float zPlanes[4] = {0.1f, 1.0f, 1.0f / -0.9f, 0.1f / -0.9f};
            context.SetShaderVector4(ShaderVars::g_vCameraZPlanes, zPlanes);
            context.SetShaderTexture(ShaderVars::g_samScreenDepth, &step);
            EXPECT_TRUE(
                context.DrawScreenQuad(nullptr, &step, ShaderId::Intern("RenderSSAODepth"), nullptr, nullptr, nullptr));
            context.SetShaderTexture(ShaderVars::g_samScreenDepth, nullptr);
        });
        auto linear = [](float d) { return int(std::lround(255.0f * (0.1f / 0.9f) / (1.0f / 0.9f - d))); };
        EXPECT_NEAR(image.Pixel(3, 8).r, linear(0.2f), 2);
        EXPECT_NEAR(image.Pixel(12, 8).r, linear(0.8f), 2);
    }
    for (Texture* depth : {&step, &flat}) {
        const gfx::RgbaImage image = scene.Draw([&] {
            RenderContext& context = *scene.context;
            context.SetShaderTexture(ShaderVars::g_samScreenDepth, depth);
            EXPECT_TRUE(context.DrawScreenQuad(nullptr, &occlusion, ShaderId::Intern("ImageBilateralFilterWide"),
                                               nullptr, nullptr, nullptr));
            context.SetShaderTexture(ShaderVars::g_samScreenDepth, nullptr);
        });
        if (depth == &step) {
            EXPECT_GE(image.Pixel(8, 8).r, 245);
        } else {
            EXPECT_LT(image.Pixel(8, 8).r, 200);
        }
        EXPECT_EQ(image.Pixel(14, 8).r, 255);
    }
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
}

// The depth of field in the combine: a one-pixel checkerboard stays sharp
// where the scene lies in focus (left) and blurs to grey behind the far
// focal plane (right). The tone curve and the colour scale are set to leave
// values as they are.
TEST(ShaderPackGl, DepthOfFieldBlursOnlyWhatLiesOutOfFocus) {
    PackedScene scene(HeadlessGlDevice(16), 16);
    YX_GL_DEVICE_OR_SKIP(scene.device);
    std::vector<uint32_t> checker(16 * 16);
    std::vector<uint32_t> depths(16 * 16);
    for (uint32_t i = 0; i < checker.size(); ++i) {
        checker[i] = (i % 16 + i / 16) % 2 == 0 ? 0xFF000000u : 0xFFFFFFFFu;
        depths[i] = i % 16 < 8 ? 0xFF333333u : 0xFFFCFCFCu;  // 0.2 and 0.99: distances 0.12 and 0.9
    }
    Texture source;
    ASSERT_TRUE(FillTexture(source, scene.device.get(), 16, 16, checker));
    Texture depth;
    ASSERT_TRUE(FillTexture(depth, scene.device.get(), 16, 16, depths));
    Texture black;
    ASSERT_TRUE(FillTexture(black, scene.device.get(), 1, 1, {0xFF000000u}));
    const gfx::RgbaImage image = scene.Draw([&] {
        RenderContext& context = *scene.context;
        const float zPlanes[4] = {0.1f, 1.0f, 1.0f / -0.9f, 0.1f / -0.9f};
        const float curve1[4] = {0, 1, 0, 0};  // the filmic curve as x / 1
        const float curve2[4] = {0, 0, 1, 0};
        const float one[4] = {1, 1, 1, 1};
        const float planes[3] = {0.0f, 0.5f, 0.6f};
        const float confusion[3] = {0.0f, 2.0f, 2.0f};
        context.SetShaderVector4(ShaderVars::g_vCameraZPlanes, zPlanes);
        context.SetShaderFloat(ShaderVars::g_fExpOverWhitePoint, 1.0f);
        context.SetShaderVector4(ShaderVars::g_vFilmicParams1, curve1);
        context.SetShaderVector4(ShaderVars::g_vFilmicParams2, curve2);
        context.SetShaderVector2(ShaderVars::g_vFilmicParams3, 1.0f, 0.0f);
        context.SetShaderVector4(ShaderVars::g_vColorScale, one);
        context.SetShaderVector4(ShaderVars::g_vVignetteColor, one);
        context.SetShaderVector3(ShaderVars::g_vFocalPlanes, planes);
        context.SetShaderVector2(ShaderVars::g_vFocalPlaneRatios, 1.0f, 10.0f);
        context.SetShaderVector3(ShaderVars::g_vFocalBlurCoC, confusion);
        context.SetShaderTexture(ShaderVars::g_samScreenDepth, &depth);
        context.SetShaderTexture(ShaderVars::g_samPostVignette, &black);
        EXPECT_TRUE(context.DrawScreenQuadTwoSources(nullptr, &source, &black, ShaderId::Intern("ImageDOFCombineLDR"),
                                                     nullptr));
        context.SetShaderTexture(ShaderVars::g_samScreenDepth, nullptr);
        context.SetShaderTexture(ShaderVars::g_samPostVignette, nullptr);
    });
    for (uint32_t x = 1; x < 6; ++x)
        EXPECT_GT(std::abs(int(image.Pixel(x, 8).r) - int(image.Pixel(x + 1, 8).r)), 200) << x;
    for (uint32_t x = 10; x < 15; ++x)
        EXPECT_LT(std::abs(int(image.Pixel(x, 8).r) - int(image.Pixel(x + 1, 8).r)), 60) << x;
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
}

TEST(ShaderPackGl, ToneMapOfARampFollowsItsFormula) {
    PackedScene scene(HeadlessGlDevice(16), 16);
    YX_GL_DEVICE_OR_SKIP(scene.device);
    const uint8_t ramp[4] = {0, 64, 160, 255};
    std::vector<uint32_t> texels;
    for (uint8_t v : ramp)
        texels.push_back(0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v));
    Texture source;
    ASSERT_TRUE(FillTexture(source, scene.device.get(), 4, 1, texels));
    const float exposure = 3.0f;
    gfx::RgbaImage image = scene.Draw([&] {
        scene.context->SetShaderFloat(ShaderVars::g_fExposure, exposure);
        EXPECT_TRUE(scene.context->DrawScreenQuad(nullptr, &source, ShaderId::Intern("ImageAddToneMapLDR"), nullptr,
                                                  nullptr, nullptr));
    });
    for (uint32_t i = 0; i < 4; ++i) {
        const float c = exposure * float(ramp[i]) / 255.0f;
        const auto expected = uint8_t(std::lround(255.0f * c / (1.0f + c)));
        EXPECT_TRUE(gfx::test::Near(image.Pixel(i * 4 + 2, 8), {expected, expected, expected, 255}, 1)) << i;
    }
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
}

// One lit quad of the "_Console" mesh layout (half positions, packed
// 10-10-10-2 normals) under one point light, on the GL backend against the
// lighting formula, and on the validating device alone as a recorded draw.
struct ConsoleVertex {
    uint16_t position[4];
    uint32_t normal;
    uint32_t tangent;
    uint16_t texCoord[4];
    uint32_t colour[2];
};
static_assert(sizeof(ConsoleVertex) == 32);

uint32_t PackDec3N(float x, float y, float z) {
    auto part = [](float v) { return uint32_t(std::lround(v * 511.0f)) & 0x3FFu; };
    return part(x) | part(y) << 10 | part(z) << 20;
}

constexpr float kLightPos[4] = {0.3f, 0.2f, -0.5f, 1.0f};
constexpr float kLightColour[4] = {0.9f, 0.6f, 0.3f, 1.0f};
constexpr float kAmbient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
// Towards the sun, as the frame's sun direction points; w: the shadow factor.
constexpr float kSunToward[4] = {0.0f, -0.6f, -0.8f, 1.0f};
constexpr float kProjectedPos[4] = {0.0f, 0.0f, -1.0f, 1.0f};
constexpr float kProjectedDir[4] = {0.0f, 0.0f, 1.0f, 0.0f};
constexpr float kProjectedFar = 10.0f;
// The projected texture's quadrants (A8R8G8B8), top-left first.
constexpr uint32_t kQuadrants[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};

// Which lights a lit-quad case turns on.
enum LitCase { kPointA, kPointB, kSun, kProjected };

// The light the mesh program gives the quad's point (x, y, 0.5), facing -z,
// besides the ambient, channel by channel.
void CaseLight(LitCase which, float x, float y, float (&light)[3]) {
    light[0] = light[1] = light[2] = 0.0f;
    if (which == kPointA || which == kPointB) {
        const float to[3] = {kLightPos[0] - x, kLightPos[1] - y, kLightPos[2] - 0.5f};
        const float distance = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
        const float lambert = std::max(-to[2] / distance, 0.0f);
        const float falloff = std::clamp(1.0f - distance / 2.0f, 0.0f, 1.0f);
        for (int i = 0; i < 3; ++i)
            light[i] = kLightColour[i] * lambert * falloff;
    } else if (which == kSun) {
        for (int i = 0; i < 3; ++i)
            light[i] = kLightColour[i] * -kSunToward[2];
    } else {
        const float to[3] = {kProjectedPos[0] - x, kProjectedPos[1] - y, kProjectedPos[2] - 0.5f};
        const float distance = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
        const float lambert = -to[2] / distance;
        const float fade = 1.0f - 1.5f / kProjectedFar;  // 1.5 along the beam, fading from 0 to the far distance
        const uint32_t texel = kQuadrants[(y < 0.0f ? 2 : 0) + (x < 0.0f ? 0 : 1)];
        const float colour[3] = {float(texel >> 16 & 0xFF) / 255.0f, float(texel >> 8 & 0xFF) / 255.0f,
                                 float(texel & 0xFF) / 255.0f};
        for (int i = 0; i < 3; ++i)
            light[i] = colour[i] * kLightColour[i] * lambert * fade;
    }
}

gfx::Rgba8 LitQuadColour(LitCase which, float x, float y) {
    float light[3];
    CaseLight(which, x, y, light);
    gfx::Rgba8 out{0, 0, 0, 255};
    uint8_t* channels[3] = {&out.r, &out.g, &out.b};
    for (int i = 0; i < 3; ++i)
        *channels[i] = uint8_t(std::lround(255.0f * std::min(kAmbient[i] + light[i], 1.0f)));
    return out;
}

// The case's lights as the frame's light binding sets them.
void SetCaseLights(RenderContext& context, LitCase which, Texture& projected) {
    const float radius[4] = {which == kPointA ? 2.0f : 0.0f, which == kPointB ? 2.0f : 0.0f, 0.0f, 0.0f};
    context.SetShaderVector4(ShaderVars::g_vPointLightOuterRadius, radius);
    context.SetShaderBool(ShaderVars::g_bPointLightA, which == kPointA);
    context.SetShaderBool(ShaderVars::g_bPointLightB, which == kPointB);
    context.SetShaderVector4(which == kPointA ? ShaderVars::g_vPointLightPosA : ShaderVars::g_vPointLightPosB,
                             kLightPos);
    context.SetShaderVector4(which == kPointA ? ShaderVars::g_vPointLightColorA : ShaderVars::g_vPointLightColorB,
                             kLightColour);
    static constexpr float kNone[4] = {0, 0, 0, 0};
    context.SetShaderVector4(ShaderVars::g_vSunLightDir, kSunToward);
    context.SetShaderVector4(ShaderVars::g_vSunLightDiffuseColor, which == kSun ? kLightColour : kNone);
    context.SetShaderBool(ShaderVars::g_bProjectedLight, which == kProjected);
    if (which == kProjected) {
        // Camera world (x, y) in -1..1 onto the texture's 0..1, y down.
        const float toTexture[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
        const float attenuation[4] = {0.0f, 1.0f / kProjectedFar, 1e4f, 0.0f};
        context.SetShaderMatrix(ShaderVars::g_mCamWorldToProjectedLight, toTexture);
        context.SetShaderVector4(ShaderVars::g_vProjectedLightPos, kProjectedPos);
        context.SetShaderVector4(ShaderVars::g_vProjectedLightDir, kProjectedDir);
        context.SetShaderVector4(ShaderVars::g_vProjectedLightColor, kLightColour);
        context.SetShaderVector4(ShaderVars::g_vProjectedLightAttenuation, attenuation);
        context.SetShaderTexture(ShaderVars::g_samProjectedLight, &projected);
    }
}

void DrawLitQuad(PackedScene& scene, VertexBufferRecord& vertices, VertexDeclarationRecord& declaration,
                 IndexBufferRecord& indices, Texture& white, LitCase which = kPointA, Texture* projected = nullptr) {
    static const float kCorners[4][2] = {{-0.8f, -0.8f}, {-0.8f, 0.8f}, {0.8f, 0.8f}, {0.8f, -0.8f}};
    ConsoleVertex quad[4] = {};
    for (int i = 0; i < 4; ++i) {
        const float position[4] = {kCorners[i][0], kCorners[i][1], 0.5f, 1.0f};
        for (int k = 0; k < 4; ++k)
            quad[i].position[k] = FloatToHalf(position[k]);
        quad[i].normal = PackDec3N(0, 0, -1);
        quad[i].tangent = PackDec3N(1, 0, 0);
        quad[i].texCoord[0] = FloatToHalf(kCorners[i][0] * 0.5f + 0.5f);
        quad[i].texCoord[1] = FloatToHalf(0.5f - kCorners[i][1] * 0.5f);
        quad[i].colour[0] = quad[i].colour[1] = 0xFFFFFFFFu;
    }
    static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};  // clockwise: front faces
    gfx::Device& device = *scene.device;
    ASSERT_TRUE(vertices.Fill(device, {quad, 4, 0, kVERTTYPE_Mesh_Console}, kVertexBufferManaged, 0));
    ASSERT_TRUE(declaration.InitForType(&device, kVERTTYPE_Mesh_Console));
    ASSERT_TRUE(indices.SetData(device, {kIndices, 6, false, kPrimitiveTriangleList}));
    ASSERT_TRUE(FillTexture(white, &device, 1, 1, {0xFFFFFFFFu}));
    RenderContext& context = *scene.context;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float one[4] = {1, 1, 1, 1};
    context.SetShaderMatrix(ShaderVars::g_mModelToCamWorld, identity);
    context.SetShaderMatrix(ShaderVars::g_mCamWorldToProject, identity);
    context.SetShaderVector4(ShaderVars::g_vDiffuseColor, one);
    context.SetShaderVector4(ShaderVars::g_vSkyLightDiffuseColor, kAmbient);
    SetCaseLights(context, which, projected != nullptr ? *projected : white);
    context.SetShaderTexture(ShaderVars::g_samAlbedo, &white);
    context.SetGeometry(vertices, declaration, &indices);
    context.SelectShader(ShaderId::Intern("RenderMesh"));
    context.BindShader();
    context.DrawIndexed(kPrimitiveTriangleList, 6, 0, 4);
    context.SetShaderTexture(ShaderVars::g_samAlbedo, nullptr);
    context.SetShaderTexture(ShaderVars::g_samProjectedLight, nullptr);
}

// Each light kind of the mesh program against its formula: point light A,
// point light B (its radius in the second component), the sun, and the
// projected light's texture quadrants.
TEST(ShaderPackGl, LitConsoleMeshFollowsTheLightingFormulas) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    constexpr uint32_t kSize = 32;
    PackedScene scene(gfx::test::MakeGlDevice(kSize, kSize), kSize);
    YX_GL_DEVICE_OR_SKIP(scene.device);
    // 4 x 4 texels, each quadrant one colour, so that bilinear taps inside a
    // quadrant read it alone.
    std::vector<uint32_t> texels(16);
    for (uint32_t i = 0; i < 16; ++i)
        texels[i] = kQuadrants[(i / 8) * 2 + (i % 4) / 2];
    Texture projected;
    ASSERT_TRUE(FillTexture(projected, scene.device.get(), 4, 4, texels));
    const struct {
        LitCase which;
        const char* name;
    } cases[] = {{kPointA, "point_a"}, {kPointB, "point_b"}, {kSun, "sun"}, {kProjected, "projected"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VertexBufferRecord vertices{kMEMTAG_Mesh};
        VertexDeclarationRecord declaration;
        IndexBufferRecord indices;
        Texture white;
        gfx::RgbaImage image = scene.Draw(
            [&] { DrawLitQuad(scene, vertices, declaration, indices, white, c.which, &projected); }, 0xFF000000);
        // Pixel centres inside the quad, a few per cent of tolerance for the
        // half-float positions and the rasteriser's interpolation; the
        // projected texture's quadrant borders are skipped.
        for (uint32_t y = 5; y < kSize - 5; y += 3) {
            for (uint32_t x = 5; x < kSize - 5; x += 3) {
                const float ndcX = (float(x) + 0.5f) / (kSize / 2.0f) - 1.0f;
                const float ndcY = 1.0f - (float(y) + 0.5f) / (kSize / 2.0f);
                if (c.which == kProjected && (std::fabs(ndcX) < 0.2f || std::fabs(ndcY) < 0.2f))
                    continue;
                EXPECT_TRUE(gfx::test::Near(image.Pixel(x, y), LitQuadColour(c.which, ndcX, ndcY), 8))
                    << x << ", " << y;
            }
        }
        EXPECT_TRUE(gfx::test::Near(image.Pixel(0, 0), {0, 0, 0, 255}));  // outside the quad
        EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath(std::string("shader_pack_lit_mesh_") + c.name + ".png").c_str(),
                                  image));
        EXPECT_EQ(scene.context->RefusedDraws(), 0u);
        vertices.ReleaseDevice();
        indices.ReleaseHolder(scene.device.get());
    }
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
}

TEST(ShaderPackGl, ValidatingDeviceRecordsTheMeshDrawWithItsProgram) {
    PackedScene scene(gfx::test::MakeDevice(16, 16), 16);
    VertexBufferRecord vertices{kMEMTAG_Mesh};
    VertexDeclarationRecord declaration;
    IndexBufferRecord indices;
    Texture white;
    scene.device->BeginScene();
    DrawLitQuad(scene, vertices, declaration, indices, white);
    scene.context->Cache().EndScene();
    scene.device->EndScene();
    EXPECT_EQ(scene.programs.Find("RenderMesh"), scene.context->ProgramIndex());
    ASSERT_NE(scene.context->ProgramIndex(), 0u);
    EXPECT_EQ(scene.context->RefusedDraws(), 0u);
    // The values sit in the registers and sampler units the packer gave the
    // program's parameters.
    const ShaderProgram& program = scene.library->Program(scene.context->ProgramIndex());
    const gfx::DeviceState& state = scene.device->State();
    auto name = [&](const ShaderBindingItem& item) { return std::string(scene.library->Parameter(item.parameter)->name); };
    uint32_t checked = 0;
    for (uint32_t k = 0; k < program.pixelCount; ++k) {
        const ShaderBindingItem& item = program.pixelItems[k];
        if (name(item) == "g_vPointLightPosA") {
            EXPECT_EQ(std::memcmp(state.pixelFloats[item.reg], kLightPos, sizeof kLightPos), 0);
            ++checked;
        } else if (name(item) == "g_bPointLightA") {
            EXPECT_EQ(state.pixelBools[item.reg], 1);
            ++checked;
        }
    }
    for (uint32_t k = 0; k < program.vertexCount; ++k) {
        const ShaderBindingItem& item = program.vertexItems[k];
        if (name(item) == "g_mModelToCamWorld") {
            for (uint32_t row = 0; row < 4; ++row)
                for (uint32_t column = 0; column < 4; ++column)
                    EXPECT_EQ(state.vertexFloats[item.reg + row][column], row == column ? 1.0f : 0.0f);
            ++checked;
        }
    }
    // The albedo, the shadow overlay and the projected light.
    ASSERT_EQ(program.samplerCount, 3u);
    uint32_t mask = 0;
    bool albedo = false;
    for (uint32_t k = 0; k < program.samplerCount; ++k) {
        const ShaderBindingItem& item = program.samplerItems[k];
        mask |= 1u << item.reg;
        if (name(item) == "g_samAlbedo") {
            albedo = true;
            EXPECT_NE(state.textures[item.reg], nullptr);
        }
    }
    EXPECT_TRUE(albedo);
    EXPECT_EQ(program.samplerMask, mask);
    EXPECT_EQ(checked, 3u);
    EXPECT_EQ(scene.device->TotalCounters().draws, 1u);
    EXPECT_EQ(scene.device->TotalCounters().Errors(), 0u);
    vertices.ReleaseDevice();
    indices.ReleaseHolder(scene.device.get());
}

}  // namespace
}  // namespace Yx
