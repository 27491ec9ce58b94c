// Every format the GL device can make, written through locks and read back
// by sampling it (levels, cube faces and volume slices), against the
// texel as the layer decodes it: the upload format, type and swizzle of
// each format are what the layer's texel layout means.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gl_test_support.h"

namespace Yx::gfx {
namespace {

using test::GlScene;
using test::Near;
using test::Ref;

// c0.x: the level; c0.yzw: a cube direction; c1.x: the volume's w.
constexpr char kSampleHead[] =
    "#version 330 core\n"
    "layout(std140) uniform YxPixelRegisters { vec4 yx_PixelFloat[224]; ivec4 yx_PixelInt[16];"
    " ivec4 yx_PixelBool[16]; };\n"
    "out vec4 o_colour;\n";
// The coordinate is fixed at the centre, so every pixel of the quad gets the same value, and
// textureLod takes the level from the register rather than from derivatives, which a constant
// coordinate would leave at zero.
constexpr char kSample2D[] =
    "uniform sampler2D yx_Sampler0;\n"
    "void main() { o_colour = textureLod(yx_Sampler0, vec2(0.5), yx_PixelFloat[0].x); }\n";
constexpr char kSampleCube[] =
    "uniform samplerCube yx_Sampler0;\n"
    "void main() { o_colour = textureLod(yx_Sampler0, yx_PixelFloat[0].yzw, yx_PixelFloat[0].x); }\n";
constexpr char kSample3D[] =
    "uniform sampler3D yx_Sampler0;\n"
    "void main() { o_colour = textureLod(yx_Sampler0, vec3(0.5, 0.5, yx_PixelFloat[1].x), yx_PixelFloat[0].x); }\n";

// The colour of level (or face) n.
Colour4 ColourOf(uint32_t n) {
    // For n from 0 to 5 each channel stays inside 0..1 (n = 5 gives 0.95, 0.5, 0.3, 0.85), so no
    // format clamps it, and red, blue and alpha differ from one n to the next, so a wrong level or
    // face shows.
    return {0.2f + 0.15f * float(n), 0.5f, 0.8f - 0.1f * float(n), 0.6f + 0.05f * float(n)};
}

// Fills a level of the format (rowPitch apart, rows of blocks for block
// formats) with one colour; answers the texel the sampler sees.
Rgba8 FillLevel(Format format, uint8_t* bits, uint32_t pitch, uint32_t rows, uint32_t slices, uint32_t slicePitch,
                uint32_t width, const Colour4& colour) {
    // Starts as zeros and is large enough for a 16-byte block; the DXT5-style branch below relies
    // on the zeros for its alpha indices.
    uint8_t texel[16] = {};
    Rgba8 expected;
    uint32_t texelBytes = GetFormatInfo(format).bytes;
    uint32_t perRow = width;
    if (IsCompressedFormat(format)) {
        // One colour in every block: both end points the same, every index 0.
        const auto r = static_cast<uint16_t>(colour.r * 31.0f + 0.5f);
        const auto g = static_cast<uint16_t>(colour.g * 63.0f + 0.5f);
        const auto b = static_cast<uint16_t>(colour.b * 31.0f + 0.5f);
        // For ColourOf(0), r = 6, g = 32 and b = 25 pack to 0x3419, stored low byte first as 19
        // 34.
        const uint16_t c565 = static_cast<uint16_t>(r << 11 | g << 5 | b);
        uint8_t colourBlock[8] = {uint8_t(c565), uint8_t(c565 >> 8), uint8_t(c565), uint8_t(c565 >> 8), 0, 0, 0, 0};
        float alpha = 1.0f;
        // Equal end points select DXT1's three-colour mode, but only index 3 is transparent there;
        // index 0 still gives the opaque first end point, so alpha stays 1.
        if (format == Format::kDXT1) {
            std::memcpy(texel, colourBlock, 8);
        } else if (format == Format::kDXT3) {
            // Explicit 4-bit alphas, all at their maximum: the colour's own alpha is not tested
            // for this format.
            std::memset(texel, 0xFF, 8);
            std::memcpy(texel + 8, colourBlock, 8);
        } else {
            const auto a = static_cast<uint8_t>(colour.a * 255.0f + 0.5f);
            // Both alpha end points are equal and the six index bytes stay 0, so each texel
            // decodes to exactly a.
            texel[0] = a;
            texel[1] = a;
            std::memcpy(texel + 8, colourBlock, 8);
            alpha = float(a) / 255.0f;
        }
        // Built from the rounded 5- and 6-bit values, not from the colour asked for: red 0.2 is
        // stored as 6/31, about 0.194, and that is what sampling must return.
        expected = ToRgba8({float(r) / 31.0f, float(g) / 63.0f, float(b) / 31.0f, alpha});
        // Rounds up to whole blocks: widths 4, 2 and 1 all take one block, so the small levels
        // still get a full one.
        perRow = (width + 3) / 4;
    } else {
        EncodeTexel(format, colour, texel);
        // Decoding the encoded texel puts the format's precision loss, and whatever it does with
        // channels it lacks, into the expectation.
        expected = ToRgba8(DecodeTexel(format, texel));
    }
    // Rows and slices advance by the lock's pitches, which may exceed the bytes written. With
    // slices = 1 the slice pitch is multiplied by 0 only, so callers pass 0 for it.
    for (uint32_t s = 0; s < slices; ++s)
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < perRow; ++x)
                std::memcpy(bits + s * slicePitch + y * pitch + x * texelBytes, texel, texelBytes);
    return expected;
}

// Holds a 4x4 render target and one sampling program per texture kind; a test binds its texture to
// stage 0 and calls Sample, which draws over the target and reads a pixel back.
class GlFormatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = test::MakeGlDevice(4, 4);
        // The skip returns from SetUp with device null; the test body is then not run, but
        // TearDown still is.
        YX_GL_DEVICE_OR_SKIP(device);
        scene = std::make_unique<GlScene>(*device, 4, 4);
        ASSERT_EQ(device->CreateTexture(4, 4, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, target.Out()),
                  Result::kOk);
        target->GetSurfaceLevel(0, targetSurface.Out());
        device->SetRenderTarget(0, targetSurface.Get());
        // The order fixes the indices the tests use: samplers[0] is 2D, [1] cube, [2] volume.
        for (uint32_t i = 0; i < 3; ++i) {
            const char* body = i == 0 ? kSample2D : i == 1 ? kSampleCube : kSample3D;
            const std::string text = std::string(kSampleHead) + body;
            const Array<uint8_t> blob = test::GlslBlob(ShaderStage::kPixel, text.c_str());
            ASSERT_EQ(device->CreatePixelShader(blob.Data(), blob.Count(), samplers[i].Out()), Result::kOk);
        }
        // Point between levels makes a whole-number lod read one level alone, with no blend of its
        // neighbours.
        device->SetSamplerState(0, SamplerState::kMipFilter, uint32_t(TextureFilter::kPoint));
    }
    void TearDown() override {
        if (device == nullptr)
            return;
        EXPECT_EQ(device->TotalCounters().Errors(), 0u);
        // The texture, programs, scene and target are all let go before the device is destroyed,
        // or the leak check would count them. The scene also keeps a reference to the device, so
        // it must not outlive it.
        device->SetTexture(0, nullptr);
        for (Ref<Shader>& s : samplers)
            s.Reset();
        scene.reset();
        targetSurface.Reset();
        target.Reset();
        test::DestroyExpectingNoLeaks(device);
    }

    // Draws the sample of the bound texture and reads it back.
    Rgba8 Sample(Shader* program, const float c0[4], float w = 0.0f) {
        const float c1[4] = {w, 0, 0, 0};
        device->SetPixelShaderConstantF(0, c0, 1);
        device->SetPixelShaderConstantF(1, c1, 1);
        // The override stays set after the call; the scene's own pixel programs return only when
        // it is put back to null.
        scene->pixelOverride = program;
        device->BeginScene();
        // Clearing to 0 keeps a draw that produced nothing from passing on the previous sample's
        // colour.
        device->Clear(kClearTarget, 0, 1.0f, 0);
        EXPECT_EQ(scene->Quad(0, 0, 4, 4, 0.5f, 0xFFFFFFFF), Result::kOk);
        device->EndScene();
        // The quad covers all 4x4 pixels with one value, so any pixel would serve.
        return test::ReadPixel(*device, targetSurface.Get(), 2, 2);
    }

    std::unique_ptr<ValidatingDevice> device;
    std::unique_ptr<GlScene> scene;
    Ref<Texture> target;
    Ref<Surface> targetSurface;
    Ref<Shader> samplers[3];
};

TEST_F(GlFormatsTest, EveryCreatableFormatRoundTripsEachLevel) {
    const GlCapabilities& caps = *GetGlCapabilities(*device);
    const AdapterDescription adapter = DescribeGlAdapter(caps);
    uint32_t tested = 0;
    for (uint32_t f = 1; f < kFormatCount; ++f) {
        const auto format = static_cast<Format>(f);
        // What this machine's GL does not offer as a texture is passed over, as are depth and
        // index formats, which hold no colour to compare.
        if ((adapter.formatSupport[f] & kSupportTexture) == 0 || IsDepthFormat(format) ||
            format == Format::kIndex16 || format == Format::kIndex32)
            continue;
        SCOPED_TRACE(FormatName(format));
        Ref<Texture> texture;
        // A level count of 0 asks for the full chain, 4, 2 and 1 texels wide, which the next check
        // confirms as 3.
        ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, format, Pool::kManaged, texture.Out()), Result::kOk);
        ASSERT_EQ(texture->GetDesc().levels, 3u);
        Rgba8 expected[3];
        for (uint32_t level = 0; level < 3; ++level) {
            LockedRect rect;
            ASSERT_EQ(texture->LockRect(level, 0, &rect), Result::kOk);
            const uint32_t side = LevelExtent(4, level);
            // RowCount turns the level's height into rows of blocks for block formats, matching
            // the loop in FillLevel.
            expected[level] = FillLevel(format, static_cast<uint8_t*>(rect.bits), rect.pitch, RowCount(format, side),
                                        1, 0, side, ColourOf(level));
            ASSERT_EQ(texture->UnlockRect(0 + level), Result::kOk);
        }
        device->SetTexture(0, texture.Get());
        for (uint32_t level = 0; level < 3; ++level) {
            const float c0[4] = {float(level), 0, 0, 0};
            EXPECT_TRUE(Near(Sample(samplers[0].Get(), c0), expected[level], 2)) << "level " << level;
        }
        // Unbound before the Ref releases the texture at the end of this pass.
        device->SetTexture(0, nullptr);
        ++tested;
    }
    // Guards against passing with nearly everything skipped by the support test above.
    EXPECT_GE(tested, 20u);
}

TEST_F(GlFormatsTest, CubeFacesAndVolumeSlicesRoundTrip) {
    Ref<CubeTexture> cube;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, Format::kA8R8G8B8, Pool::kManaged, cube.Out()), Result::kOk);
    Rgba8 expected[kCubeFaceCount];
    for (uint32_t face = 0; face < kCubeFaceCount; ++face) {
        LockedRect rect;
        ASSERT_EQ(cube->LockRect(CubeFace(face), 0, 0, &rect), Result::kOk);
        expected[face] = FillLevel(Format::kA8R8G8B8, static_cast<uint8_t*>(rect.bits), rect.pitch, 4, 1, 0, 4,
                                   ColourOf(face));
        ASSERT_EQ(cube->UnlockRect(CubeFace(face), 0), Result::kOk);
    }
    device->SetTexture(0, cube.Get());
    // One axis per face, in the order of the face numbers locked above: +x, -x, +y, -y, +z, -z.
    // Each hits the centre of its face.
    const float directions[kCubeFaceCount][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (uint32_t face = 0; face < kCubeFaceCount; ++face) {
        const float c0[4] = {0, directions[face][0], directions[face][1], directions[face][2]};
        EXPECT_TRUE(Near(Sample(samplers[1].Get(), c0), expected[face])) << "face " << face;
    }

    Ref<VolumeTexture> volume;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 0, 0, Format::kA16B16G16R16F, Pool::kManaged, volume.Out()),
              Result::kOk);
    Rgba8 levels[3];
    for (uint32_t level = 0; level < 3; ++level) {
        LockedBox box;
        ASSERT_EQ(volume->LockBox(level, 0, &box), Result::kOk);
        const uint32_t side = LevelExtent(4, level);
        // Volume levels shrink in depth too, so side serves as rows, slices and width: 4, 2, then
        // 1.
        levels[level] = FillLevel(Format::kA16B16G16R16F, static_cast<uint8_t*>(box.bits), box.rowPitch, side, side,
                                  box.slicePitch, side, ColourOf(level));
        ASSERT_EQ(volume->UnlockBox(level), Result::kOk);
    }
    // The last slice of level 0 written apart: w picks slices.
    LockedBox box;
    // This lock does not discard: slices 0 to 2 must keep the colour written before, since the
    // level 0 check below still expects it.
    ASSERT_EQ(volume->LockBox(0, 0, &box), Result::kOk);
    const Rgba8 lastSlice = FillLevel(Format::kA16B16G16R16F, static_cast<uint8_t*>(box.bits) + 3 * box.slicePitch,
                                      box.rowPitch, 4, 1, 0, 4, ColourOf(5));
    ASSERT_EQ(volume->UnlockBox(0), Result::kOk);
    device->SetTexture(0, volume.Get());
    for (uint32_t level = 0; level < 3; ++level) {
        const float c0[4] = {float(level), 0, 0, 0};
        // At level 0, w = 0.3 lies at 0.3 * 4 = 1.2, in slice 1 and clear of the rewritten slice
        // 3.
        EXPECT_TRUE(Near(Sample(samplers[2].Get(), c0, 0.3f), levels[level])) << "level " << level;
    }
    const float first[4] = {0, 0, 0, 0};
    // Here 0.9 * 4 = 3.6 falls in slice 3, so its own colour must come back instead of level 0's.
    EXPECT_TRUE(Near(Sample(samplers[2].Get(), first, 0.9f), lastSlice));
}

// A render target's read-only lock reads what draws left in it.
TEST_F(GlFormatsTest, ReadOnlyLocksOfTargetsReadTheDrawnPixels) {
    scene->pixelOverride = nullptr;
    device->BeginScene();
    device->Clear(kClearTarget, 0xFF112233, 1.0f, 0);
    // Covers columns 0 and 1 over the full height, leaving columns 2 and 3 at the clear colour.
    ASSERT_EQ(scene->Quad(0, 0, 2, 4, 0.5f, 0xFF00FF00), Result::kOk);
    device->EndScene();
    LockedRect rect;
    ASSERT_EQ(target->LockRect(0, kLockReadOnly, &rect), Result::kOk);
    const auto* texels = static_cast<const uint32_t*>(rect.bits);
    // Both texels are in the first row, so the pitch is not needed; the exact match also checks
    // the A8R8G8B8 channel order of the lock.
    EXPECT_EQ(texels[0], 0xFF00FF00u);
    EXPECT_EQ(texels[3], 0xFF112233u);
    ASSERT_EQ(target->UnlockRect(0), Result::kOk);
}

}  // namespace
}  // namespace Yx::gfx
