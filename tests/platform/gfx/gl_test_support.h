// Helpers for tests of the GL backend: a checked GL device on the software
// rasteriser with its vector width and thread count pinned (skipping where
// no GL is to be had), small GLSL programs, and a scene that draws
// coloured, textured or instanced quads given in pixels.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/array.h"
#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/gl_device.h"
#include "platform/gfx/png_writer.h"
#include "platform/gfx/shader_blob.h"

namespace Yx::gfx::test {

// The rasteriser's output can change with its vector width and thread
// count: pictures are compared with both fixed.
inline void PinSoftwareRasteriser() {
    setenv("LP_NUM_THREADS", "1", 1);
    setenv("LP_NATIVE_VECTOR_WIDTH", "128", 1);
}

// Where a test keeps a picture or a record (the folder is made on demand):
// beside the build, never in the source tree.
inline std::string OutputPath(const std::string& name) {
#ifdef YX_GFX_TEST_OUTPUT
    const std::filesystem::path folder = YX_GFX_TEST_OUTPUT;
#else
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "yx_gfx_test_output";
#endif
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return (folder / name).string();
}

// A validating device in front of a headless GL device of width x height,
// or null (the caller skips) where the machine has no GL.
inline std::unique_ptr<ValidatingDevice> MakeGlDevice(uint32_t width = 16, uint32_t height = 16) {
    PinSoftwareRasteriser();
    PresentParams params;
    params.backBufferWidth = width;
    params.backBufferHeight = height;
    params.windowed = true;
    Yx::test::TraceCapture quiet;
    return CreateCheckedGlDevice(params, GlProvider::kSurfaceless);
}

// Pixels whose channels differ by more than channelTolerance, as a share of
// all pixels (1 when the sizes differ): pictures match a reference when at
// most 0.005 differ by more than 8.
inline double DifferingShare(const RgbaImage& a, const RgbaImage& b, int channelTolerance) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Width() == 0)
        return 1.0;
    uint64_t differing = 0;
    const uint64_t pixels = uint64_t(a.Width()) * a.Height();
    for (uint64_t i = 0; i < pixels; ++i)
        for (uint32_t c = 0; c < 4; ++c)
            if (std::abs(int(a.Pixels()[i * 4 + c]) - int(b.Pixels()[i * 4 + c])) > channelTolerance) {
                ++differing;
                break;
            }
    return double(differing) / double(pixels);
}

#define YX_GL_DEVICE_OR_SKIP(device)                                   \
    do {                                                               \
        if ((device) == nullptr)                                       \
            GTEST_SKIP() << "no OpenGL 3.3 core context on this machine"; \
    } while (false)

inline Array<uint8_t> GlslBlob(ShaderStage stage, const char* text) {
    Array<uint8_t> blob;
    WriteShaderBlob(stage, text, static_cast<uint32_t>(std::strlen(text)), blob);
    return blob;
}

// Vertices: position in pixels (centres at whole numbers, y down) and
// depth, a colour, and a texture coordinate; register c0 holds the target's
// size, c1 a clip plane in clip space.
inline constexpr char kSceneVertexText[] =
    "#version 330 core\n"
    "layout(std140) uniform YxVertexRegisters { vec4 yx_VertexFloat[256]; ivec4 yx_VertexInt[16];"
    " ivec4 yx_VertexBool[16]; };\n"
    "layout(location = 0) in vec3 a_position;\n"
    "layout(location = 4) in vec4 a_colour;\n"
    "layout(location = 6) in vec2 a_texCoord;\n"
    "layout(location = 7) in vec2 a_offset;\n"
    "out vec4 v_colour;\n"
    "out vec2 v_texCoord;\n"
    "void main() {\n"
    "    vec2 p = (a_position.xy + a_offset) / yx_VertexFloat[0].xy;\n"
    "    gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, a_position.z, 1.0);\n"
    "    gl_ClipDistance[0] = dot(gl_Position, yx_VertexFloat[1]);\n"
    "    v_colour = a_colour;\n"
    "    v_texCoord = a_texCoord;\n"
    "}\n";
inline constexpr char kColourPixelText[] =
    "#version 330 core\n"
    "in vec4 v_colour;\n"
    "layout(location = 0) out vec4 o_colour;\n"
    "layout(location = 1) out vec4 o_second;\n"
    "void main() { o_colour = v_colour; o_second = v_colour.gbra; }\n";
inline constexpr char kTexturePixelText[] =
    "#version 330 core\n"
    "uniform sampler2D yx_Sampler0;\n"
    "in vec2 v_texCoord;\n"
    "out vec4 o_colour;\n"
    "void main() { o_colour = texture(yx_Sampler0, v_texCoord); }\n";

struct SceneVertex {
    float x, y, z;
    uint32_t colour;  // A8R8G8B8
    float u, v;
};

// Draws quads and triangles given in pixels through a device, each with a
// fresh upload of its vertices (a dynamic buffer locked with discard).
class GlScene {
public:
    static constexpr uint32_t kMaxVertices = 64;

    explicit GlScene(Device& d, uint32_t width = 16, uint32_t height = 16) : device(d) {
        EXPECT_EQ(device.CreateVertexBuffer(kMaxVertices * sizeof(SceneVertex), kUsageDynamic | kUsageWriteOnly,
                                            Pool::kDefault, vertices.Out(), "scene vertices"),
                  Result::kOk);
        EXPECT_EQ(device.CreateIndexBuffer(kMaxVertices * 2, 0, Format::kIndex16, Pool::kManaged, indices.Out(),
                                           "scene indices"),
                  Result::kOk);
        void* data = nullptr;
        if (indices && indices->Lock(0, 0, 0, &data) == Result::kOk) {
            for (uint16_t i = 0; i < kMaxVertices; ++i)
                static_cast<uint16_t*>(data)[i] = i;
            indices->Unlock();
        }
        const VertexElement elements[] = {{0, 0, DeclType::kFloat3, DeclUsage::kPosition, 0},
                                          {0, 12, DeclType::kColour, DeclUsage::kColour, 0},
                                          {0, 16, DeclType::kFloat2, DeclUsage::kTexCoord, 0}};
        const uint32_t strides[] = {sizeof(SceneVertex)};
        EXPECT_EQ(device.CreateVertexDeclaration(elements, 3, strides, 1, declaration.Out(), "scene layout"),
                  Result::kOk);
        const Array<uint8_t> vs = GlslBlob(ShaderStage::kVertex, kSceneVertexText);
        const Array<uint8_t> colour = GlslBlob(ShaderStage::kPixel, kColourPixelText);
        const Array<uint8_t> textured = GlslBlob(ShaderStage::kPixel, kTexturePixelText);
        EXPECT_EQ(device.CreateVertexShader(vs.Data(), vs.Count(), vertexShader.Out(), "scene vs"), Result::kOk);
        EXPECT_EQ(device.CreatePixelShader(colour.Data(), colour.Count(), colourShader.Out(), "colour ps"),
                  Result::kOk);
        EXPECT_EQ(device.CreatePixelShader(textured.Data(), textured.Count(), textureShader.Out(), "texture ps"),
                  Result::kOk);
        SetSize(width, height);
    }

    void SetSize(uint32_t width, uint32_t height) {
        const float size[4] = {float(width), float(height), 0.0f, 0.0f};
        device.SetVertexShaderConstantF(0, size, 1);
    }

    void Bind(bool textured = false) {
        device.SetVertexDeclaration(declaration.Get());
        device.SetStreamSource(0, vertices.Get(), 0, sizeof(SceneVertex));
        device.SetIndices(indices.Get());
        device.SetVertexShader(vertexShader.Get());
        device.SetPixelShader(pixelOverride != nullptr ? pixelOverride
                              : textured               ? textureShader.Get()
                                                       : colourShader.Get());
    }

    // Triangles of the vertices as given.
    Result Draw(const SceneVertex* list, uint32_t count, bool textured = false) {
        void* data = nullptr;
        if (vertices->Lock(0, count * sizeof(SceneVertex), kLockDiscard, &data) != Result::kOk)
            return Result::kInvalidCall;
        std::memcpy(data, list, count * sizeof(SceneVertex));
        vertices->Unlock();
        Bind(textured);
        return device.DrawIndexedPrimitive(PrimitiveType::kTriangleList, 0, 0, count, 0, count / 3);
    }

    // The quad covering pixels [x0, x1) x [y0, y1) (pixel centres at whole
    // numbers, so its edges lie half a pixel off them), with texture
    // coordinates u0..u1 and v0..v1.
    Result Quad(float x0, float y0, float x1, float y1, float z, uint32_t colour, bool textured = false,
                float u0 = 0.0f, float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f) {
        const float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
        const SceneVertex quad[6] = {{l, t, z, colour, u0, v0}, {r, t, z, colour, u1, v0}, {l, b, z, colour, u0, v1},
                                     {l, b, z, colour, u0, v1}, {r, t, z, colour, u1, v0}, {r, b, z, colour, u1, v1}};
        return Draw(quad, 6, textured);
    }

    Device& device;
    Ref<VertexBuffer> vertices;
    Ref<IndexBuffer> indices;
    Ref<VertexDeclaration> declaration;
    Ref<Shader> vertexShader;
    Ref<Shader> colourShader;
    Ref<Shader> textureShader;
    // A pixel program of the test's own in place of the two above.
    Shader* pixelOverride = nullptr;
};

inline Rgba8 ReadPixel(Device& device, Surface* surface, uint32_t x, uint32_t y) {
    RgbaImage image;
    EXPECT_EQ(device.ReadBack(surface, &image), Result::kOk);
    return image.Pixels() != nullptr ? image.Pixel(x, y) : Rgba8{};
}

// Each channel within tolerance.
inline ::testing::AssertionResult Near(const Rgba8& actual, const Rgba8& expected, int tolerance = 1) {
    const int d[4] = {actual.r - expected.r, actual.g - expected.g, actual.b - expected.b, actual.a - expected.a};
    for (int v : d)
        if (v > tolerance || v < -tolerance)
            return ::testing::AssertionFailure()
                   << "got (" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b) << ", "
                   << int(actual.a) << "), expected (" << int(expected.r) << ", " << int(expected.g) << ", "
                   << int(expected.b) << ", " << int(expected.a) << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace Yx::gfx::test
