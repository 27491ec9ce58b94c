// A screen pass drawn through a render context on the OpenGL backend (the
// headless software rasteriser; skipped where the machine has no GL): the
// quad samples a four-colour source into the back buffer, which is read
// back, compared and kept as a PNG.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gfx/gl_test_support.h"
#include "render/device/device_state_cache.h"
#include "render/device/render_context.h"
#include "render/device/shader_library.h"
#include "render/device/shader_library_writer.h"
#include "render/device/shader_program_table.h"
#include "render/device/texture.h"
#include "support/fixtures/shader_library_fixtures.h"

namespace Yx {
namespace {

// The quad's positions run 0..1 with y down; they are also the texture
// coordinates of the source.
constexpr char kPassVertexText[] =
    "#version 330 core\n"
    "layout(location = 0) in vec3 a_position;\n"
    "out vec2 v_texCoord;\n"
    "void main() {\n"
    "    gl_Position = vec4(a_position.x * 2.0 - 1.0, 1.0 - a_position.y * 2.0, 0.0, 1.0);\n"
    "    v_texCoord = a_position.xy;\n"
    "}\n";
constexpr char kPassPixelText[] =
    "#version 330 core\n"
    "uniform sampler2D yx_Sampler0;\n"
    "in vec2 v_texCoord;\n"
    "out vec4 o_colour;\n"
    "void main() { o_colour = texture(yx_Sampler0, v_texCoord); }\n";

// One program "Copy": the pass above with g_samSourceA on sampler 0
// (clamped, point-filtered), depth and culling off.
std::vector<uint8_t> CopyPassFile() {
    ShaderLibraryWriter writer;
    writer.AddSampler({"g_samSourceA", {3, 3, 3, 0, 1, 1, 0}, 1, false});
    const auto source = uint16_t(writer.AddParameter({"g_samSourceA", ShaderParameterKind::kTexture, 0}));
    ShaderProgramDesc program;
    program.name = "Copy";
    program.vertexBlob = test::ShaderBlob(gfx::ShaderStage::kVertex, kPassVertexText);
    program.pixelBlob = test::ShaderBlob(gfx::ShaderStage::kPixel, kPassPixelText);
    program.stateBlock = DefaultRenderStateBlock();
    program.stateBlock.words[kRSW_ZEnable] = 0;
    program.stateBlock.words[kRSW_ZWriteEnable] = 0;
    program.stateBlock.words[kRSW_CullMode] = kCullNone;
    program.samplers.push_back({source, 0});
    program.samplerMask = 1;
    writer.AddProgram(program);
    return writer.Write();
}

TEST(RenderContextGl, ScreenPassSamplesTheSourceIntoTheBackBuffer) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::unique_ptr<gfx::ValidatingDevice> device = gfx::test::MakeGlDevice(16, 16);
    YX_GL_DEVICE_OR_SKIP(device);
    {
        ShaderLibrary library;
        ShaderProgramTable programs;
        test::LoadShaderFiles(library, {CopyPassFile()}, device.get());
        library.RegisterProgramNames(programs);
        RenderContext context(device.get(), &library, &programs);

        // Four texels: red green / blue white (A8R8G8B8 words).
        Texture source;
        ASSERT_TRUE(source.Init(device.get(), 0, 2, 2, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true));
        uint8_t* bits = nullptr;
        size_t pitch = 0;
        ASSERT_TRUE(source.Lock(bits, pitch));
        const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
        std::memcpy(bits, texels, 8);
        std::memcpy(bits + pitch, texels + 2, 8);
        source.Unlock();

        device->BeginScene();
        ASSERT_EQ(device->Clear(gfx::kClearTarget, 0xFF202020, 1.0f, 0), gfx::Result::kOk);
        EXPECT_TRUE(context.DrawScreenQuad(nullptr, &source, ShaderId::Intern("Copy", true), nullptr, nullptr,
                                           nullptr));
        context.Cache().EndScene();
        device->EndScene();

        gfx::test::Ref<gfx::Surface> backBuffer;
        device->GetBackBuffer(backBuffer.Out());
        gfx::RgbaImage image;
        ASSERT_EQ(device->ReadBack(backBuffer.Get(), &image), gfx::Result::kOk);
        ASSERT_TRUE(image.complete);
        struct Probe {
            uint32_t x, y;
            gfx::Rgba8 colour;
        };
        // The corners of each quadrant, the picture's edges included.
        const Probe probes[] = {
            {0, 0, {255, 0, 0, 255}},     {7, 7, {255, 0, 0, 255}},       {8, 0, {0, 255, 0, 255}},
            {15, 7, {0, 255, 0, 255}},    {0, 8, {0, 0, 255, 255}},       {7, 15, {0, 0, 255, 255}},
            {8, 8, {255, 255, 255, 255}}, {15, 15, {255, 255, 255, 255}},
        };
        for (const Probe& p : probes)
            EXPECT_TRUE(gfx::test::Near(image.Pixel(p.x, p.y), p.colour)) << p.x << ", " << p.y;
        EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("render_context_screen_pass.png").c_str(), image));
        EXPECT_EQ(gfx::GetGlCounters(*device).draws, 1u);
        EXPECT_EQ(device->TotalCounters().Errors(), 0u);
    }
    gfx::test::DestroyExpectingNoLeaks(device);
}

}  // namespace
}  // namespace Yx
