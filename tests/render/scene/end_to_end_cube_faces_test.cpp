// The environment cube drawn face by face on the OpenGL backend (the
// headless software rasteriser; skipped where the machine has no GL): the
// graphics manager's sky box, drawn from its centre by a program that
// colours each point of the walls by its direction, is rendered into each
// face of a cube target, and every face is read back. Each face must show
// the wall on its own axis, oriented as the device samples cube maps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <cmath>

#include "core/vec3.h"
#include "platform/gfx/gl_test_support.h"
#include "platform/gfx/png_writer.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "render/device/shader_library.h"
#include "render/device/shader_library_writer.h"
#include "render/device/shader_program_table.h"
#include "render/device/texture.h"
#include "resources/rs_system.h"
#include "support/fixtures/shader_library_fixtures.h"

namespace Yx {
namespace {

constexpr uint32_t kFaceSide = 16;

// The world-to-projection matrix is g_mCamWorldToProject in registers 0-3,
// one row each; the row vector times it gives the clip position. The colour
// is the direction from the cube's centre, mapped from -1..1 to 0..1: each
// wall's centre has its own colour, and the corners tell the orientation.
std::string WallsVertexText() {
    return std::string("#version 330 core\nlayout(std140) uniform ") + gfx::kVertexRegisterBlock + " {\n    vec4 " +
           gfx::kVertexFloatArray + "[" + std::to_string(gfx::kVertexFloatRegisters) + "];\n    ivec4 " +
           gfx::kVertexIntArray + "[" + std::to_string(gfx::kIntRegisters) + "];\n    ivec4 " +
           gfx::kVertexBoolArray + "[" + std::to_string(gfx::kBoolRegisters) +
           "];\n};\n"
           "layout(location = 0) in vec3 a_position;\n"
           "out vec3 v_direction;\n"
           "void main() {\n"
           "    mat4 project = mat4(" +
           gfx::kVertexFloatArray + "[0], " + gfx::kVertexFloatArray + "[1], " + gfx::kVertexFloatArray + "[2], " +
           gfx::kVertexFloatArray +
           "[3]);\n"
           "    v_direction = a_position;\n"
           "    gl_Position = project * vec4(a_position, 1.0);\n"
           "}\n";
}
constexpr char kWallsPixelText[] =
    "#version 330 core\n"
    "in vec3 v_direction;\n"
    "out vec4 o_colour;\n"
    "void main() { o_colour = vec4(v_direction * 0.5 + 0.5, 1.0); }\n";

// One program "CubeWalls": the pass above, depth and culling off.
std::vector<uint8_t> WallsFile() {
    ShaderLibraryWriter writer;
    const auto projection =
        uint16_t(writer.AddParameter({"g_mCamWorldToProject", ShaderParameterKind::kFloat, 4}));
    ShaderProgramDesc program;
    program.name = "CubeWalls";
    program.vertexBlob = test::ShaderBlob(gfx::ShaderStage::kVertex, WallsVertexText());
    program.pixelBlob = test::ShaderBlob(gfx::ShaderStage::kPixel, kWallsPixelText);
    program.stateBlock = DefaultRenderStateBlock();
    program.stateBlock.words[kRSW_ZEnable] = 0;
    program.stateBlock.words[kRSW_ZWriteEnable] = 0;
    program.stateBlock.words[kRSW_CullMode] = kCullNone;
    program.vertexConstants.push_back({projection, 0});
    writer.AddProgram(program);
    return writer.Write();
}

// The direction the device samples at face texel (x, y): s runs left to
// right and t top to bottom, both -1..1 across the face.
vec3 CubeDirection(uint32_t face, float s, float t) {
    switch (face) {
        case 0: return {1, -t, -s};
        case 1: return {-1, -t, s};
        case 2: return {s, 1, t};
        case 3: return {s, -1, -t};
        case 4: return {s, -t, 1};
        default: return {-s, -t, -1};
    }
}

gfx::Rgba8 DirectionColour(const vec3& d) {
    auto channel = [](float v) { return uint8_t(std::lround((v * 0.5f + 0.5f) * 255.0f)); };
    return {channel(d.x), channel(d.y), channel(d.z), 255};
}

bool Close(const gfx::Rgba8& a, const gfx::Rgba8& b, int tolerance) {
    return std::abs(int(a.r) - int(b.r)) <= tolerance && std::abs(int(a.g) - int(b.g)) <= tolerance &&
           std::abs(int(a.b) - int(b.b)) <= tolerance && std::abs(int(a.a) - int(b.a)) <= tolerance;
}

TEST(EndToEndCubeFaces, EachFaceShowsTheWallOnItsOwnAxis) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::unique_ptr<gfx::ValidatingDevice> device = gfx::test::MakeGlDevice(kFaceSide, kFaceSide);
    YX_GL_DEVICE_OR_SKIP(device);
    ASSERT_TRUE(Rs_Init());
    int32_t width = int32_t(kFaceSide);
    int32_t height = int32_t(kFaceSide);
    GraphicsManager* graphics = GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr, device.get());
    graphics->LoadDefaultResources();
    {
        ASSERT_NE(graphics->SkyBox(), nullptr);
        ShaderLibrary library;
        ShaderProgramTable programs;
        test::LoadShaderFiles(library, {WallsFile()}, device.get());
        library.RegisterProgramNames(programs);
        RenderContext context(device.get(), &library, &programs);

        Texture* cube = graphics->CreateCubeTexture(kTEXFMT_8888, kFaceSide, 1, kTextureRenderTarget);
        ASSERT_NE(cube, nullptr);
        Texture scratch;
        ASSERT_TRUE(scratch.Init(device.get(), kTextureRenderTarget, kFaceSide, kFaceSide, kTEXFMT_8888, 1,
                                 kTEXTYPE_Bitmap, true));
        device->BeginScene();
        context.SetRenderTarget(&scratch, nullptr, false);
        // As the cube blend does: one program for the sky box's subsets.
        context.shaderOverride = ShaderId::Intern("CubeWalls", true);
        for (uint32_t face = 0; face < 6; ++face) {
            ASSERT_EQ(device->Clear(gfx::kClearTarget, 0xFF000000, 1.0f, 0), gfx::Result::kOk);
            context.RenderCubeMapFace(*cube, 0, face);
        }
        context.shaderOverride = nullptr;
        context.SetRenderTarget(nullptr, nullptr, true);
        context.Cache().EndScene();
        device->EndScene();

        auto* faces = static_cast<gfx::CubeTexture*>(cube->internal->AsTexture());
        ASSERT_NE(faces, nullptr);
        for (uint32_t face = 0; face < 6; ++face) {
            SCOPED_TRACE("face " + std::to_string(face));
            gfx::test::Ref<gfx::Surface> surface;
            ASSERT_EQ(faces->GetCubeMapSurface(gfx::CubeFace(face), 0, surface.Out()), gfx::Result::kOk);
            gfx::RgbaImage image;
            ASSERT_EQ(device->ReadBack(surface.Get(), &image), gfx::Result::kOk);
            ASSERT_EQ(image.Width(), kFaceSide);
            EXPECT_TRUE(gfx::WritePng(
                gfx::test::OutputPath("end_to_end_cube_face_" + std::to_string(face) + ".png").c_str(), image));
            // Every texel, so that a mirrored or turned face fails as surely
            // as the wall of the opposite axis. The device keeps the
            // half-pixel rule: texel x samples the face at s = 2x / side - 1.
            uint32_t wrong = 0;
            for (uint32_t y = 0; y < kFaceSide; ++y)
                for (uint32_t x = 0; x < kFaceSide; ++x) {
                    const float s = float(x) / float(kFaceSide) * 2.0f - 1.0f;
                    const float t = float(y) / float(kFaceSide) * 2.0f - 1.0f;
                    if (!Close(image.Pixel(x, y), DirectionColour(CubeDirection(face, s, t)), 6))
                        ++wrong;
                }
            EXPECT_EQ(wrong, 0u);
            const gfx::Rgba8 centre = image.Pixel(kFaceSide / 2, kFaceSide / 2);
            EXPECT_TRUE(Close(centre, DirectionColour(CubeDirection(face, 0.0f, 0.0f)), 12))
                << int(centre.r) << " " << int(centre.g) << " " << int(centre.b);
        }
        EXPECT_EQ(device->TotalCounters().Errors(), 0u);
        graphics->ReleaseTexture(cube);
        graphics->FlushDeferredReleases();
        graphics->FlushDeferredReleases();
    }
    Rs_Shutdown();
    GraphicsManager::Destroy();
    gfx::test::DestroyExpectingNoLeaks(device);
}

}  // namespace
}  // namespace Yx
