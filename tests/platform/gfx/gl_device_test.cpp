/*
 * Drives the GL device through small draws without a display and checks the pixels read back, the
 * device's counters and the results of refused calls. Most of the tests share a fixture that makes
 * a validating device, fetches its back buffer and, at the end, demands zero errors and no leaks.
 * The reset test provokes an error on purpose and so destroys its device itself, before the
 * fixture looks. One test stands apart from the fixture and calls the backend without the
 * validating device, to show that it refuses corrupt input on its own. Objects are released or
 * unbound before their device goes, because a leftover reference would count as a leak.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gfx/gl_test_support.h"

namespace Yx::gfx {
namespace {

using test::GlScene;
using test::Near;
using test::ReadPixel;
using test::Ref;

// Holds the device and its back buffer for one test. A test that replaces the back buffer must
// fetch the reference again, and one that expects errors must destroy the device itself.
class GlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No display and no X server: the device needs neither.
        unsetenv("DISPLAY");
        // Both variables are removed before the device is made, since its creation is what could
        // look at them. They are not restored, so the rest of the process runs without them too.
        unsetenv("WAYLAND_DISPLAY");
        device = test::MakeGlDevice();
        YX_GL_DEVICE_OR_SKIP(device);
        device->GetBackBuffer(backBuffer.Out());
    }
    void TearDown() override {
        // There is no device when SetUp skipped the test, as GoogleTest still runs TearDown then,
        // or when the test destroyed it itself.
        if (device == nullptr)
            return;
        // The fixture's own reference has to go first, or the leak check would find the back
        // buffer alive.
        backBuffer.Reset();
        EXPECT_EQ(device->TotalCounters().Errors(), 0u);
        test::DestroyExpectingNoLeaks(device);
    }

    // Declared before backBuffer, so it is destroyed after it.
    std::unique_ptr<ValidatingDevice> device;
    Ref<Surface> backBuffer;
};

// Headless, with no display and no X server: a cleared target with one
// textured quad, kept as a PNG.
TEST_F(GlDeviceTest, DrawsATexturedQuadHeadlessAndSavesIt) {
    GlScene scene(*device);
    Ref<Texture> texture;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, Format::kA8R8G8B8, Pool::kManaged, texture.Out()), Result::kOk);
    LockedRect rect;
    ASSERT_EQ(texture->LockRect(0, 0, &rect), Result::kOk);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};  // red green / blue white
    // Eight bytes are one row of two texels. The second row starts rect.pitch bytes on, which may
    // be more than 8, so the four texels cannot be copied in one go.
    std::memcpy(rect.bits, texels, 8);
    std::memcpy(static_cast<uint8_t*>(rect.bits) + rect.pitch, texels + 2, 8);
    ASSERT_EQ(texture->UnlockRect(0), Result::kOk);
    device->SetTexture(0, texture.Get());
    // Point filtering keeps the texels as flat blocks: 8 pixels over 2 texels put pixels 4 to 7 on
    // the first and 8 to 11 on the second. Linear filtering would mix colours at the probes.
    device->SetSamplerState(0, SamplerState::kMinFilter, uint32_t(TextureFilter::kPoint));
    device->SetSamplerState(0, SamplerState::kMagFilter, uint32_t(TextureFilter::kPoint));

    device->BeginScene();
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF202020, 1.0f, 0), Result::kOk);
    ASSERT_EQ(scene.Quad(4, 4, 12, 12, 0.5f, 0xFFFFFFFF, true), Result::kOk);
    device->EndScene();
    ASSERT_EQ(device->Present(), Result::kOk);

    RgbaImage image;
    // Read after Present, so the test also requires the back buffer to keep its picture through
    // it.
    ASSERT_EQ(device->ReadBack(backBuffer.Get(), &image), Result::kOk);
    EXPECT_TRUE(image.complete);
    EXPECT_TRUE(Near(image.Pixel(0, 0), {0x20, 0x20, 0x20, 0xFF}));
    EXPECT_TRUE(Near(image.Pixel(5, 5), {255, 0, 0, 255}));    // the texture's first row is the top
    EXPECT_TRUE(Near(image.Pixel(10, 5), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(image.Pixel(5, 10), {0, 0, 255, 255}));
    // The last pixel inside the quad; (12, 12) is the first one beyond it.
    EXPECT_TRUE(Near(image.Pixel(11, 11), {255, 255, 255, 255}));
    EXPECT_TRUE(Near(image.Pixel(12, 12), {0x20, 0x20, 0x20, 0xFF}));
    EXPECT_EQ(GetGlCounters(*device).draws, 1u);
    EXPECT_TRUE(WritePng(test::OutputPath("gl_textured_quad.png").c_str(), image));
    // The file is opened again and its first eight bytes compared with the PNG signature, so the
    // test does not rest on WritePng's return value alone.
    FILE* file = std::fopen(test::OutputPath("gl_textured_quad.png").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char signature[8] = {};
    EXPECT_EQ(std::fread(signature, 1, 8, file), 8u);
    std::fclose(file);
    EXPECT_EQ(std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8), 0);
}

// Vertex and index buffers through locks with each flag: what a lock wrote
// reaches GL (the draw shows it), read-only locks read the copy back.
TEST_F(GlDeviceTest, BufferLocksUploadTheLockedRangeWithEachFlag) {
    GlScene scene(*device);
    const uint32_t flags[] = {0, kLockDiscard, kLockNoOverwrite, kLockDoNotWait};
    for (uint32_t flag : flags) {
        SCOPED_TRACE(flag);
        // The flag's bits are mixed into the colour so that passes can differ and vertices left
        // from an earlier one can show. Flag 0 gives 0xFF000040.
        const uint32_t colour = 0xFF000000 | (flag >> 8) | 0x40;
        device->BeginScene();
        // Black differs from the colours drawn, which have at least 0x40 in blue, so a draw that
        // did nothing is not mistaken for the previous pass's picture.
        device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
        // Pixel centres are at whole numbers, so -0.5 to 15.5 covers the 16 x 16 target exactly.
        test::SceneVertex quad[6] = {{-0.5f, -0.5f, 0, colour, 0, 0}, {15.5f, -0.5f, 0, colour, 0, 0},
                                     {-0.5f, 15.5f, 0, colour, 0, 0}, {-0.5f, 15.5f, 0, colour, 0, 0},
                                     {15.5f, -0.5f, 0, colour, 0, 0}, {15.5f, 15.5f, 0, colour, 0, 0}};
        void* data = nullptr;
        ASSERT_EQ(scene.vertices->Lock(0, sizeof quad, flag, &data), Result::kOk);
        std::memcpy(data, quad, sizeof quad);
        ASSERT_EQ(scene.vertices->Unlock(), Result::kOk);
        scene.Bind();
        ASSERT_EQ(device->DrawIndexedPrimitive(PrimitiveType::kTriangleList, 0, 0, 6, 0, 2), Result::kOk);
        device->EndScene();
        const Rgba8 expected = ToRgba8(ColourFromArgb(colour));
        EXPECT_TRUE(Near(ReadPixel(*device, backBuffer.Get(), 8, 8), expected));
    }
    // Indices rewritten through a ranged lock: the draw reads the new ones.
    void* data = nullptr;
    // Offset and size are in bytes: 6 bytes in is index 3, and 6 bytes are three 16-bit indices.
    ASSERT_EQ(scene.indices->Lock(6, 6, 0, &data), Result::kOk);
    const uint16_t reversed[3] = {5, 4, 3};
    std::memcpy(data, reversed, sizeof reversed);
    ASSERT_EQ(scene.indices->Unlock(), Result::kOk);
    // A size of 0 locks the whole buffer. Index 3 must show the new value and index 2 the old one,
    // which proves that the ranged lock wrote its range and left what lies before it alone.
    ASSERT_EQ(scene.indices->Lock(0, 0, kLockReadOnly, &data), Result::kOk);
    EXPECT_EQ(static_cast<const uint16_t*>(data)[3], 5u);
    EXPECT_EQ(static_cast<const uint16_t*>(data)[2], 2u);
    ASSERT_EQ(scene.indices->Unlock(), Result::kOk);
}

// Non-indexed strips read the streams' vertices from the start vertex on;
// a draw past the bound vertices is refused.
TEST_F(GlDeviceTest, NonIndexedStripsDrawFromTheStartVertex) {
    GlScene scene(*device);
    const uint32_t colour = 0xFF40A060;
    // Two vertices to skip, then a strip covering the left half.
    test::SceneVertex strip[6] = {{0, 0, 0, 0xFFFFFFFF, 0, 0},      {0, 0, 0, 0xFFFFFFFF, 0, 0},
                                  {-0.5f, -0.5f, 0, colour, 0, 0}, {7.5f, -0.5f, 0, colour, 0, 0},
                                  {-0.5f, 15.5f, 0, colour, 0, 0}, {7.5f, 15.5f, 0, colour, 0, 0}};
    void* data = nullptr;
    ASSERT_EQ(scene.vertices->Lock(0, sizeof strip, kLockDiscard, &data), Result::kOk);
    std::memcpy(data, strip, sizeof strip);
    ASSERT_EQ(scene.vertices->Unlock(), Result::kOk);
    device->BeginScene();
    device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
    scene.Bind();
    // Two strip triangles from vertex 2 use vertices 2 to 5. If the start were ignored, vertices 0
    // to 3 would make one triangle without area and a sliver along the top edge, and pixel (3, 8)
    // would stay black.
    ASSERT_EQ(device->DrawPrimitive(PrimitiveType::kTriangleStrip, 2, 2), Result::kOk);
    device->EndScene();
    EXPECT_TRUE(Near(ReadPixel(*device, backBuffer.Get(), 3, 8), ToRgba8(ColourFromArgb(colour))));
    EXPECT_TRUE(Near(ReadPixel(*device, backBuffer.Get(), 12, 8), {0, 0, 0, 255}));
    EXPECT_EQ(GetGlCounters(*device).draws, 1u);
}

// A reset to a new size rebuilds the back buffer and keeps managed objects
// with their contents; the decorator still refuses a reset while a
// default-pool object lives.
TEST_F(GlDeviceTest, ResetKeepsManagedObjectsAndRefusesWhileDefaultPoolObjectsLive) {
    // One green texel as the content that has to survive the reset.
    Ref<Texture> managed;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, Format::kA8R8G8B8, Pool::kManaged, managed.Out()), Result::kOk);
    LockedRect rect;
    ASSERT_EQ(managed->LockRect(0, 0, &rect), Result::kOk);
    *static_cast<uint32_t*>(rect.bits) = 0xFF00FF00;
    managed->UnlockRect(0);
    {
        // Alive during the first Reset, which must therefore be refused. The end of the block
        // releases it, and so clears the way for the second one.
        Ref<Texture> target;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, target.Out()),
                  Result::kOk);
        PresentParams params = device->Params();
        params.backBufferWidth = 24;
        params.backBufferHeight = 8;
        // Limited to this block, so reports from the accepted reset and the draw after it are not
        // captured along with the expected ones.
        Yx::test::TraceCapture quiet;
        Yx::test::AssertCapture asserts;
        EXPECT_EQ(device->Reset(params), Result::kInvalidCall);
    }
    device->ClearTrace();
    PresentParams params = device->Params();
    params.backBufferWidth = 24;
    params.backBufferHeight = 8;
    // Reset rebuilds the back buffer, so the old reference is given up before the call and a new
    // one fetched after it.
    backBuffer.Reset();
    ASSERT_EQ(device->Reset(params), Result::kOk);
    device->GetBackBuffer(backBuffer.Out());
    EXPECT_EQ(backBuffer->GetDesc().width, 24u);
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kOk);

    {
        // The scene is made for 24 x 8 so that its pixel coordinates fit the new size. The probe
        // at (23, 7) is the last pixel, which would stay black if the draw were still limited to
        // 16 columns.
        GlScene scene(*device, 24, 8);
        device->SetTexture(0, managed.Get());
        device->BeginScene();
        device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(scene.Quad(0, 0, 24, 8, 0.5f, 0xFFFFFFFF, true), Result::kOk);
        device->EndScene();
        EXPECT_TRUE(Near(ReadPixel(*device, backBuffer.Get(), 23, 7), {0, 255, 0, 255}));
    }
    managed.Reset();
    backBuffer.Reset();
    // The counted errors are the refused reset's alone.
    EXPECT_EQ(device->TotalCounters().rules[static_cast<uint32_t>(RuleId::kResetSurvivors)], 1u);
    // Destroyed here because TearDown demands zero errors and this device has counted one. With
    // the pointer null, TearDown returns at once.
    device.reset();
}

// Corrupt inputs reach the backend itself (no validating device in front)
// and are refused there without a crash.
TEST(GlDeviceInputs, RefusesCorruptInputsOnItsOwn) {
    test::PinSoftwareRasteriser();
    PresentParams params;
    params.backBufferWidth = 8;
    params.backBufferHeight = 8;
    std::unique_ptr<Device> device;
    {
        Yx::test::TraceCapture quiet;
        // Made directly, without the validating decorator, so the results below are the backend's
        // own.
        device = CreateGlDevice(params, GlProvider::kSurfaceless);
    }
    YX_GL_DEVICE_OR_SKIP(device);
    Yx::test::TraceCapture quiet;
    GlScene scene(*device, 8, 8);

    // Indices past the bound vertices: the buffer holds 64 vertices.
    void* data = nullptr;
    // Overwrites the first three indices only; indices 3 to 5 stay as the scene made them and
    // serve the draws that must succeed.
    ASSERT_EQ(scene.indices->Lock(0, 6, 0, &data), Result::kOk);
    const uint16_t wild[3] = {0, 1, 60000};
    std::memcpy(data, wild, sizeof wild);
    ASSERT_EQ(scene.indices->Unlock(), Result::kOk);
    scene.Bind();
    device->BeginScene();
    // The call claims a range of 3 vertices while the buffer holds index 60000, so the refusal has
    // to come from looking at the indices themselves and not at the arguments.
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::kTriangleList, 0, 0, 3, 0, 1), Result::kInvalidCall);
    // In range, but a base vertex pushes it past.
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::kTriangleList, 62, 0, 3, 3, 1), Result::kInvalidCall);
    // The same indices as in the refused draw above: 3 to 5 fit in 64 vertices, while a base of 62
    // moved them to 65 to 67.
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::kTriangleList, 0, 0, 3, 3, 1), Result::kOk);
    device->EndScene();
    EXPECT_EQ(GetGlCounters(*device).drawsRefused, 2u);

    // Shader blobs: another frame, a NUL inside, a stage mismatch, a
    // compile error (a shader that draws nothing).
    Ref<Shader> shader;
    const char bogus[] = "HLSL\0\0\0\0\0\0\0\0";
    // The length leaves out the terminator that the compiler adds to the literal, but keeps the
    // zero bytes written in it.
    EXPECT_EQ(device->CreatePixelShader(bogus, sizeof bogus - 1, shader.Out()), Result::kInvalidCall);
    // An array and not a pointer, so that sizeof counts past the NUL in the middle; strlen would
    // stop there and the blob would lose what the test is about.
    static constexpr char kWithNul[] = "#version 330 core\nvoid main() {}\0//";
    Array<uint8_t> blob;
    WriteShaderBlob(ShaderStage::kPixel, kWithNul, sizeof kWithNul - 1, blob);
    EXPECT_EQ(device->CreatePixelShader(blob.Data(), blob.Count(), shader.Out()), Result::kInvalidCall);
    // The blob was written for the pixel stage, so here the stage does not match either.
    EXPECT_EQ(device->CreateVertexShader(blob.Data(), blob.Count(), shader.Out()), Result::kInvalidCall);
    // A version line after a comment still leads the text the backend compiles.
    blob = test::GlslBlob(ShaderStage::kPixel, "// colour\n#version 330 core\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n");
    ASSERT_EQ(device->CreatePixelShader(blob.Data(), blob.Count(), shader.Out()), Result::kOk);
    EXPECT_EQ(GetGlCounters(*device).shaderFailures, 0u);
    blob = test::GlslBlob(ShaderStage::kPixel, "#version 330 core\nvoid main() { undefined_call(); }\n");
    // A compile error does not fail the creation: the call returns kOk and the failure shows in
    // the counter, and later in the draw.
    ASSERT_EQ(device->CreatePixelShader(blob.Data(), blob.Count(), shader.Out()), Result::kOk);
    EXPECT_EQ(GetGlCounters(*device).shaderFailures, 1u);
    device->SetPixelShader(shader.Get());
    device->BeginScene();
    // The draw also returns kOk, although there is no program to run; the counter below is what
    // tells it from a real one.
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::kTriangleList, 0, 0, 3, 3, 1), Result::kOk);
    device->EndScene();
    EXPECT_EQ(GetGlCounters(*device).drawsWithoutProgram, 1u);

    // Lock ranges past the resource, with and without overflow.
    EXPECT_EQ(scene.indices->Lock(100, 100, 0, &data), Result::kInvalidCall);
    // In 32 bits the end of this range wraps round to 0x10, which would look in bounds. The check
    // must hold without relying on that sum.
    EXPECT_EQ(scene.indices->Lock(0xFFFFFFF0u, 0x20, 0, &data), Result::kInvalidCall);
    // A size of 0 is accepted at offset 0, where it means the whole buffer, so here it is the
    // offset that gets the call refused.
    EXPECT_EQ(scene.indices->Lock(128, 0, 0, &data), Result::kInvalidCall);
    // Texture sizes of 0, past GL's largest, and blocks not multiples of 4.
    Ref<Texture> texture;
    EXPECT_EQ(device->CreateTexture(0, 4, 1, 0, Format::kA8R8G8B8, Pool::kManaged, texture.Out()),
              Result::kInvalidCall);
    EXPECT_EQ(device->CreateTexture(1u << 20, 4, 1, 0, Format::kA8R8G8B8, Pool::kManaged, texture.Out()),
              Result::kInvalidCall);
    EXPECT_EQ(device->CreateTexture(6, 4, 1, 0, Format::kDXT1, Pool::kManaged, texture.Out()), Result::kInvalidCall);
    LockedRect rect;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::kA8R8G8B8, Pool::kManaged, texture.Out()), Result::kOk);
    // The texture was made with one level, so level 1 does not exist.
    EXPECT_EQ(texture->LockRect(1, 0, &rect), Result::kInvalidCall);
    // A depth surface of another sample count than the colour target: the
    // frame buffer is refused, not drawn into.
    Ref<Surface> depth;
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, Format::kD24S8, 4, depth.Out()), Result::kOk);
    device->SetDepthStencilSurface(depth.Get());
    device->BeginScene();
    // The clear is the first call that needs colour and depth together, so the mismatch comes to
    // light here.
    EXPECT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0, 1.0f, 0), Result::kInvalidCall);
    device->EndScene();
    EXPECT_EQ(GetGlCounters(*device).incompleteTargets, 1u);
    device->SetDepthStencilSurface(nullptr);
    shader.Reset();
    texture.Reset();
    depth.Reset();
}

}  // namespace
}  // namespace Yx::gfx

namespace Yx::gfx {
namespace {

// One element type to try: the bytes put into the vertex and the colour they must produce. The
// input text follows a layout qualifier in the vertex program and must define C(), which main()
// calls.
struct AttributeCase {
    const char* name;
    DeclType type;
    DeclUsage usage;
    const char* input;  // the program's declaration of location L, and its value as a colour
    // Eight bytes are copied in every case. The types in the table use the first four, and the
    // rest are zero from the initialiser.
    uint8_t bytes[8];
    Rgba8 expected;
};

// Each element type reaches the program as its declaration says: colours
// swapped from B, G, R, A, normalised and plain bytes (as integers where
// the program reads integers), signed shorts, 10-10-10-2 and halves.
TEST_F(GlDeviceTest, VertexElementTypesReachTheProgramAsDeclared) {
    // In short2n the bytes are little-endian: 0x3FFF is about 0.5 and gives 128, while 0x8001 is
    // -1 and is clamped to 0. Components that the type lacks are filled with 0, 0, 1, hence blue 0
    // and alpha 255. In dec3n the low ten bits are 0x1FF, the largest positive value, so red is
    // 255. The halves 0x3800 and 0x3400 are 0.5 and 0.25, giving 128 and 64.
    const AttributeCase cases[] = {
        {"colour", DeclType::kColour, DeclUsage::kColour, "in vec4 a; vec4 C() { return a; }",
         {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
        {"ubyte4n", DeclType::kUByte4N, DeclUsage::kColour, "in vec4 a; vec4 C() { return a; }", {10, 20, 30, 40},
         {10, 20, 30, 40}},
        {"ubyte4 as integers", DeclType::kUByte4, DeclUsage::kBlendIndices,
         "in uvec4 a; vec4 C() { return vec4(a) / 255.0; }", {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"ubyte4 as floats", DeclType::kUByte4, DeclUsage::kBlendIndices,
         "in vec4 a; vec4 C() { return a / 255.0; }", {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"short2n", DeclType::kShort2N, DeclUsage::kColour, "in vec4 a; vec4 C() { return a; }",
         {0xFF, 0x3F, 0x01, 0x80}, {128, 0, 0, 255}},
        {"dec3n", DeclType::kDec3N, DeclUsage::kNormal, "in vec4 a; vec4 C() { return a; }",
         {0xFF, 0x01, 0x00, 0x40}, {255, 0, 0, 255}},
        {"half2", DeclType::kHalf2, DeclUsage::kColour, "in vec4 a; vec4 C() { return a; }",
         {0x00, 0x38, 0x00, 0x34}, {128, 64, 0, 255}},
    };
    // A target of its own with an alpha channel, because several cases expect an alpha other than
    // 255.
    Ref<Texture> target;
    Ref<Surface> surface;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, target.Out()),
              Result::kOk);
    target->GetSurfaceLevel(0, surface.Out());
    device->SetRenderTarget(0, surface.Get());
    Ref<VertexBuffer> vertices;
    Ref<IndexBuffer> indices;
    // Three vertices of 20 bytes: 12 for the position and 8 for the value under test.
    ASSERT_EQ(device->CreateVertexBuffer(3 * 20, 0, Pool::kManaged, vertices.Out()), Result::kOk);
    ASSERT_EQ(device->CreateIndexBuffer(6, 0, Format::kIndex16, Pool::kManaged, indices.Out()), Result::kOk);
    void* data = nullptr;
    ASSERT_EQ(indices->Lock(0, 0, 0, &data), Result::kOk);
    const uint16_t triangle[3] = {0, 1, 2};
    std::memcpy(data, triangle, sizeof triangle);
    indices->Unlock();
    const Array<uint8_t> ps = test::GlslBlob(
        ShaderStage::kPixel, "#version 330 core\nin vec4 v;\nout vec4 o;\nvoid main() { o = v; }\n");
    Ref<Shader> pixel;
    ASSERT_EQ(device->CreatePixelShader(ps.Data(), ps.Count(), pixel.Out()), Result::kOk);
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One triangle over the whole target, every vertex with the value.
        ASSERT_EQ(vertices->Lock(0, 0, 0, &data), Result::kOk);
        // Already in clip space. The triangle reaches to 3 on both axes, so the square from -1 to
        // 1 lies within it. As the three vertices carry the same value, interpolation cannot
        // change it and one pixel is enough to check.
        const float corners[3][3] = {{-1, -1, 0.5f}, {-1, 3, 0.5f}, {3, -1, 0.5f}};
        for (uint32_t v = 0; v < 3; ++v) {
            std::memcpy(static_cast<uint8_t*>(data) + v * 20, corners[v], 12);
            std::memcpy(static_cast<uint8_t*>(data) + v * 20 + 12, c.bytes, 8);
        }
        vertices->Unlock();
        const VertexElement elements[] = {{0, 0, DeclType::kFloat3, DeclUsage::kPosition, 0},
                                          {0, 12, c.type, c.usage, 0}};
        const uint32_t strides[] = {20};
        Ref<VertexDeclaration> declaration;
        ASSERT_EQ(device->CreateVertexDeclaration(elements, 2, strides, 1, declaration.Out()), Result::kOk);
        char text[512];
        // The location comes from the same function for usage and index that the declaration
        // refers to, so the program is not tied to fixed numbers.
        std::snprintf(text, sizeof text,
                      "#version 330 core\nlayout(location = 0) in vec3 p;\nlayout(location = %d) %s\nout vec4 v;\n"
                      "void main() { gl_Position = vec4(p, 1.0); v = C(); }\n",
                      VertexAttributeLocation(c.usage, 0), c.input);
        const Array<uint8_t> vs = test::GlslBlob(ShaderStage::kVertex, text);
        Ref<Shader> vertex;
        ASSERT_EQ(device->CreateVertexShader(vs.Data(), vs.Count(), vertex.Out()), Result::kOk);
        device->SetVertexDeclaration(declaration.Get());
        device->SetStreamSource(0, vertices.Get(), 0, 20);
        device->SetIndices(indices.Get());
        device->SetVertexShader(vertex.Get());
        device->SetPixelShader(pixel.Get());
        device->SetRenderState(RenderState::kCullMode, uint32_t(Cull::kNone));
        device->BeginScene();
        // Transparent black matches none of the expected colours, so a draw without effect fails
        // the case.
        device->Clear(kClearTarget, 0, 1.0f, 0);
        ASSERT_EQ(device->DrawIndexedPrimitive(PrimitiveType::kTriangleList, 0, 0, 3, 0, 1), Result::kOk);
        device->EndScene();
        EXPECT_TRUE(Near(ReadPixel(*device, surface.Get(), 1, 1), c.expected));
    }
    // Needed because a program that does not compile is still created with kOk.
    EXPECT_EQ(GetGlCounters(*device).shaderFailures, 0u);
    // The local target is unbound before its references end with the test, ahead of the leak check
    // in TearDown.
    device->SetRenderTarget(0, backBuffer.Get());
}

}  // namespace
}  // namespace Yx::gfx
