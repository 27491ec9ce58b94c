// The conformance table: one row per behaviour, each a call sequence through
// the validating device in front of the GL backend, a 16 x 16 target read
// back and compared with pixels worked out by hand (1 in 255 for 8-bit
// formats). Each row's picture is kept as gl_conformance_<row>.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gl_test_support.h"

namespace Yx::gfx {
namespace {

using test::GlScene;
using test::Near;
using test::Ref;
using test::SceneVertex;

constexpr uint32_t kBackground = 0xFF204060;  // (32, 64, 96, 255)
// The same colour as kBackground with its channels reordered from A, R, G, B to r, g, b, a. The
// test clears with one and the probes expect the other, so the two must change together.
constexpr Rgba8 kBackgroundRgba{0x20, 0x40, 0x60, 0xFF};

// One pixel of the read-back surface and the colour Near() must find there. The coordinates belong
// to the surface the row reads, which in the StretchRect row is 8 x 8 and not 16 x 16.
struct Probe {
    uint32_t x;
    uint32_t y;
    Rgba8 expected;
};

// What a row's draw function works on and leaves behind for the test body. The references live
// here because the body still needs some of the objects after draw has returned: a surface to read
// back, or a depth surface that is still bound.
struct Context {
    Context(ValidatingDevice& d, GlScene& s, Surface* b) : device(d), scene(s), backBuffer(b) {}
    ValidatingDevice& device;
    GlScene& scene;
    Surface* backBuffer;
    // What the row reads back, when not the back buffer.
    Surface* readFrom = nullptr;
    // The second colour target or the StretchRect destination. The texture's own Ref is a local
    // that ends with the function that made it, so this one holds the surface until the read-back.
    Ref<Surface> keep;
    // Still bound to the device when draw returns; the test body unbinds it before the context
    // lets go of it.
    Ref<Surface> depth;
    Ref<Texture> ramp;
};

// A refused state fails the row through EXPECT but does not stop it, so the remaining calls still
// run and the picture is still written.
void SetState(Device& d, RenderState state, uint32_t value) { EXPECT_EQ(d.SetRenderState(state, value), Result::kOk); }

// A triangle clockwise on the screen in the left half, one counter-clockwise
// in the right half.
void DrawWindings(Context& c, uint32_t colour) {
    // On a screen with y pointing down, (0, 0), (7, 0), (0, 15) goes right and then down-left,
    // which is clockwise. The second triangle goes down its left edge first, so it turns the other
    // way. Swapping two vertices of either one would invert the cull and two-sided stencil rows.
    const SceneVertex triangles[6] = {{0, 0, 0.5f, colour, 0, 0},  {7, 0, 0.5f, colour, 0, 0},
                                      {0, 15, 0.5f, colour, 0, 0}, {8, 0, 0.5f, colour, 0, 0},
                                      {8, 15, 0.5f, colour, 0, 0}, {15, 0, 0.5f, colour, 0, 0}};
    EXPECT_EQ(c.scene.Draw(triangles, 6), Result::kOk);
}

// The mode names the winding that is dropped, so kClockwise leaves the right triangle and
// kCounterClockwise the left one.
void CullWindings(Context& c, Cull mode) {
    SetState(c.device, RenderState::kCullMode, uint32_t(mode));
    DrawWindings(c, 0xFFFF0000);
}

// Depth cleared to 0.5; quads at 0.25 (left) and 0.75 (right).
void DepthCompare(Context& c, Compare compare, bool reversed) {
    // ASSERT leaves this function only. The test body goes on to the probes, which then report the
    // missing quads as well.
    ASSERT_EQ(c.device.CreateDepthStencilSurface(16, 16, Format::kD24S8, 1, c.depth.Out()), Result::kOk);
    c.device.SetDepthStencilSurface(c.depth.Get());
    // The reversed depth range maps z to 1 - z: the left quad at 0.25 lands at 0.75 and the right
    // one at 0.25. With LESS against 0.5 the right half now passes, the opposite of the plain
    // viewport.
    if (reversed)
        c.device.SetViewport({0, 0, 16, 16, 1.0f, 0.0f});
    // The clear value is stored as given and does not go through the viewport's depth range. At
    // 0.5 it would be the same either way.
    c.device.Clear(kClearZBuffer, 0, 0.5f, 0);
    SetState(c.device, RenderState::kZEnable, 1);
    SetState(c.device, RenderState::kZFunc, uint32_t(compare));
    // The two quads do not overlap, so the depth written by the first cannot change the outcome of
    // the second.
    c.scene.Quad(0, 0, 8, 16, 0.25f, 0xFF00FF00);
    c.scene.Quad(8, 0, 16, 16, 0.75f, 0xFF00FF00);
}

// The destination is cleared to dest; one quad of src over all.
void BlendOver(Context& c, uint32_t dest, uint32_t src, Blend from, Blend to, BlendOp op) {
    // Replaces the background the test body cleared to, so the expected colour depends on dest and
    // src alone.
    c.device.Clear(kClearTarget, dest, 1.0f, 0);
    SetState(c.device, RenderState::kAlphaBlendEnable, 1);
    SetState(c.device, RenderState::kSrcBlend, uint32_t(from));
    SetState(c.device, RenderState::kDestBlend, uint32_t(to));
    // kAdd with both factors one gives 20 + 100 = 120 for red in the first blend row. kRevSubtract
    // takes the source from the destination, 200 - 100 = 100, and kMin picks the smaller channel,
    // min(100, 150) = 100 for green.
    SetState(c.device, RenderState::kBlendOp, uint32_t(op));
    c.scene.Quad(0, 0, 16, 16, 0.5f, src);
}

// A quad of alpha 128 against a reference of 128.
void AlphaTest(Context& c, Compare compare) {
    // Alpha 0x80 is exactly the reference, so the outcome depends on whether the compare holds for
    // equal values. The quad either covers the whole target or leaves the background.
    SetState(c.device, RenderState::kAlphaTestEnable, 1);
    SetState(c.device, RenderState::kAlphaFunc, uint32_t(compare));
    SetState(c.device, RenderState::kAlphaRef, 128);
    c.scene.Quad(0, 0, 16, 16, 0.5f, 0x80FF0000);
}

// A 4 x 4 texture whose texel (x, y) is (x * 60, y * 60, 200, 255), drawn
// over one row of 16 pixels with u from -0.5 to 1.5, v at the first row.
Texture* MakeRamp(Context& c) {
    // The reference stays in the context, and the raw pointer returned is borrowed from it. It is
    // good for as long as the context lives and no second ramp is made.
    Ref<Texture>& texture = c.ramp;
    EXPECT_EQ(c.device.CreateTexture(4, 4, 1, 0, Format::kA8R8G8B8, Pool::kManaged, texture.Out()), Result::kOk);
    LockedRect rect;
    EXPECT_EQ(texture->LockRect(0, 0, &rect), Result::kOk);
    // Rows are rect.pitch bytes apart, which need not be 16, so the row step is made on a byte
    // pointer before the cast. Texel (2, 1) becomes 0xFF783CC8, which is (120, 60, 200, 255).
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.bits) + y * rect.pitch)[x] =
                0xFF0000C8 | (x * 60) << 16 | (y * 60) << 8;
    texture->UnlockRect(0);
    return texture.Get();
}

// Draws the ramp along pixel row 0 with the given mode for u; AddressProbes works out the same 16
// pixels on the CPU. A change to the quad's coordinates here has to be made there too.
void Address(Context& c, TextureAddress mode) {
    Texture* ramp = MakeRamp(c);
    c.device.SetTexture(0, ramp);
    c.device.SetSamplerState(0, SamplerState::kAddressU, uint32_t(mode));
    // Pure green cannot be mistaken for a ramp texel, since those have 200 in blue.
    c.device.SetSamplerState(0, SamplerState::kBorderColour, 0xFF00FF00);
    // Two units of u over 16 pixels make 8 pixels per repeat and 2 per texel. v stays at 0.03125,
    // inside texel row 0, so green is 0 and the address mode for v plays no part.
    c.scene.Quad(0, 0, 16, 1, 0.5f, 0xFFFFFFFF, true, -0.5f, 0.125f / 4, 1.5f, 0.125f / 4);
    // Stage 0 is emptied so that the ramp is not still bound when the context drops its reference.
    c.device.SetTexture(0, nullptr);
}

// The texel column that u (at a pixel centre) reads with the mode, or -1 for
// the border.
int AddressedColumn(TextureAddress mode, float u) {
    // floor and not a plain cast, which rounds towards zero: u = -0.1 would become column 0
    // instead of -1, and the pixels left of the texture would come out wrong.
    const int t = static_cast<int>(std::floor(u * 4.0f));
    switch (mode) {
        case TextureAddress::kWrap:
            // The remainder of a negative number is negative in C++, hence the added 4. For t = -2
            // it is -2, then 2, so column 2.
            return ((t % 4) + 4) % 4;
        case TextureAddress::kMirror: {
            // Mirroring repeats after 8 columns, the texture forwards and then backwards. t = 5
            // reads column 7 - 5 = 2, and t = -1 becomes 7 and reads column 0.
            const int period = ((t % 8) + 8) % 8;
            return period < 4 ? period : 7 - period;
        }
        case TextureAddress::kClamp:
            return t < 0 ? 0 : t > 3 ? 3 : t;
        case TextureAddress::kBorder:
            return t < 0 || t > 3 ? -1 : t;
        case TextureAddress::kMirrorOnce: {
            // One reflection about zero, then a clamp: t = -1 reads column 0, t = -2 column 1, and
            // 4 or more reads column 3.
            const int m = t < 0 ? -t - 1 : t;
            return m > 3 ? 3 : m;
        }
    }
    // Reached only for a mode without a case above; a new mode needs its own case or it silently
    // expects column 0.
    return 0;
}

std::vector<Probe> AddressProbes(TextureAddress mode) {
    std::vector<Probe> probes;
    for (uint32_t x = 0; x < 16; ++x) {
        // u at the pixel's centre, the inverse of the quad in Address. Pixel 0 gives -0.4375, so t
        // = floor(-1.75) = -2, and pixel 15 gives 1.4375, so t = 5. The centres fall a quarter or
        // three quarters into a texel, clear of its edges, where rounding could tip the result.
        const float u = -0.5f + (float(x) + 0.5f) / 8.0f;
        const int column = AddressedColumn(mode, u);
        probes.push_back({x, 0, column < 0 ? Rgba8{0, 255, 0, 255} : Rgba8{uint8_t(column * 60), 0, 200, 255}});
    }
    return probes;
}

// The name is a bare pointer and must outlive the table, so it has to be a literal or static
// storage. It also ends up in the test's name and the picture's file name, so it must be unique
// and made of letters and digits. draw is a plain function pointer, so its lambdas cannot capture
// anything.
struct Row {
    const char* name;
    void (*draw)(Context& c);
    std::vector<Probe> probes;
};

// A second colour target of the back buffer's size, bound as target 1.
void BindSecondTarget(Context& c) {
    // This Ref ends with the function; the level surface put into c.keep is what the row holds and
    // may read back.
    Ref<Texture> second;
    ASSERT_EQ(c.device.CreateTexture(16, 16, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, second.Out()),
              Result::kOk);
    second->GetSurfaceLevel(0, c.keep.Out());
    c.device.SetRenderTarget(1, c.keep.Get());
}

// Probes of the two winding halves: (left drawn, right drawn).
std::vector<Probe> Halves(bool left, bool right, Rgba8 colour) {
    // The upper probes lie well inside the triangles, which are about 6 pixels wide at y = 2. At y
    // = 13 they have narrowed to less than one pixel, so the lower probes show background even
    // where a triangle was drawn.
    return {{2, 2, left ? colour : kBackgroundRgba},
            {13, 2, right ? colour : kBackgroundRgba},
            {2, 13, kBackgroundRgba},
            {13, 13, kBackgroundRgba}};
}

// One probe in the middle of each quad of DepthCompare, in the same order: left at depth 0.25,
// right at 0.75.
std::vector<Probe> DepthHalves(bool left, bool right) {
    const Rgba8 green{0, 255, 0, 255};
    return {{3, 8, left ? green : kBackgroundRgba}, {12, 8, right ? green : kBackgroundRgba}};
}

// Two opposite corners and the middle, so a quad that stops short of the top left or bottom right
// edge is noticed.
std::vector<Probe> Everywhere(Rgba8 colour) { return {{0, 0, colour}, {8, 8, colour}, {15, 15, colour}}; }

// Builds the table and touches no device: the lambdas run later, when the test calls draw. To add
// a behaviour, append a row with its hand-worked probes.
std::vector<Row> Rows() {
    const Rgba8 red{255, 0, 0, 255};
    std::vector<Row> rows = {
        {"ClearCoversTheViewportOnly",
         [](Context& c) {
             // Covers x from 4 to 11 and y from 2 to 7. The probes take the first and last pixel
             // inside and a neighbour just beyond each of the four edges.
             c.device.SetViewport({4, 2, 8, 6, 0.0f, 1.0f});
             c.device.Clear(kClearTarget, 0xFFFF0000, 1.0f, 0);
         },
         {{4, 2, red}, {11, 7, red}, {3, 2, kBackgroundRgba}, {12, 7, kBackgroundRgba}, {4, 8, kBackgroundRgba},
          {4, 1, kBackgroundRgba}}},
        {"ClearOfDepthAndStencilWithinTheViewport",
         [](Context& c) {
             // Depth 0 and stencil 1 in the right half only; a quad at 0.5
             // with depth LESS and stencil EQUAL 0 passes in the left half.
             ASSERT_EQ(c.device.CreateDepthStencilSurface(16, 16, Format::kD24S8, 1, c.depth.Out()), Result::kOk);
             c.device.SetDepthStencilSurface(c.depth.Get());
             // Gives the whole surface known values while the viewport is still full size; the two
             // clears below then change parts of it.
             c.device.Clear(kClearZBuffer | kClearStencil, 0, 1.0f, 0);
             c.device.SetViewport({8, 0, 8, 16, 0.0f, 1.0f});
             c.device.Clear(kClearZBuffer, 0, 0.0f, 0);
             // Stencil 1 goes to the lower right quarter. Pixel (12, 3) is therefore rejected by
             // depth alone, 0.5 against 0, while (12, 12) fails both tests.
             c.device.SetViewport({8, 8, 8, 8, 0.0f, 1.0f});
             c.device.Clear(kClearStencil, 0, 0.0f, 1);
             // Back to the full target, or the quad would be confined to the quarter last cleared
             // and the left half would stay background.
             c.device.SetViewport({0, 0, 16, 16, 0.0f, 1.0f});
             SetState(c.device, RenderState::kZEnable, 1);
             SetState(c.device, RenderState::kStencilEnable, 1);
             SetState(c.device, RenderState::kStencilFunc, uint32_t(Compare::kEqual));
             c.scene.Quad(0, 0, 16, 16, 0.5f, 0xFFFF0000);
         },
         {{3, 3, red}, {3, 12, red}, {12, 3, kBackgroundRgba}, {12, 12, kBackgroundRgba}}},
        {"CullNoneDrawsBothWindings", [](Context& c) { CullWindings(c, Cull::kNone); }, Halves(true, true, red)},
        {"CullClockwiseDropsTheClockwiseTriangle", [](Context& c) { CullWindings(c, Cull::kClockwise); },
         Halves(false, true, red)},
        {"CullCounterClockwiseDropsTheOther", [](Context& c) { CullWindings(c, Cull::kCounterClockwise); },
         Halves(true, false, red)},
        {"DepthNever", [](Context& c) { DepthCompare(c, Compare::kNever, false); }, DepthHalves(false, false)},
        {"DepthLess", [](Context& c) { DepthCompare(c, Compare::kLess, false); }, DepthHalves(true, false)},
        {"DepthEqual", [](Context& c) { DepthCompare(c, Compare::kEqual, false); }, DepthHalves(false, false)},
        {"DepthLessEqual", [](Context& c) { DepthCompare(c, Compare::kLessEqual, false); }, DepthHalves(true, false)},
        {"DepthGreater", [](Context& c) { DepthCompare(c, Compare::kGreater, false); }, DepthHalves(false, true)},
        {"DepthNotEqual", [](Context& c) { DepthCompare(c, Compare::kNotEqual, false); }, DepthHalves(true, true)},
        {"DepthGreaterEqual", [](Context& c) { DepthCompare(c, Compare::kGreaterEqual, false); },
         DepthHalves(false, true)},
        {"DepthAlways", [](Context& c) { DepthCompare(c, Compare::kAlways, false); }, DepthHalves(true, true)},
        {"ReversedDepthLess", [](Context& c) { DepthCompare(c, Compare::kLess, true); }, DepthHalves(false, true)},
        {"ReversedDepthGreater", [](Context& c) { DepthCompare(c, Compare::kGreater, true); },
         DepthHalves(true, false)},
        {"BlendAddOneOne",
         [](Context& c) { BlendOver(c, 0xFF141E28, 0xFF643200, Blend::kOne, Blend::kOne, BlendOp::kAdd); },
         Everywhere({120, 80, 40, 255})},
        {"BlendSourceAlphaOver",
         [](Context& c) {
             // Alpha 0x33 is 51 / 255 = 0.2, so red is 255 * 0.2 = 51 and blue 255 * 0.8 = 204.
             BlendOver(c, 0xFF0000FF, 0x33FF0000, Blend::kSrcAlpha, Blend::kInvSrcAlpha, BlendOp::kAdd);
         },
         Everywhere({51, 0, 204, 255})},  // the back buffer has no alpha
        {"BlendReverseSubtract",
         [](Context& c) { BlendOver(c, 0xFFC86432, 0xFF643200, Blend::kOne, Blend::kOne, BlendOp::kRevSubtract); },
         Everywhere({100, 50, 50, 255})},
        {"BlendMin",
         [](Context& c) { BlendOver(c, 0xFFC86432, 0xFF649600, Blend::kOne, Blend::kOne, BlendOp::kMin); },
         Everywhere({100, 100, 0, 255})},
        {"TwoTargetsWithIndependentWriteMasks",
         [](Context& c) {
             BindSecondTarget(c);
             // Clears both bound targets, and comes before the masks are set. Without it the
             // channels that target 1 does not write would hold no known value to compare with.
             c.device.Clear(kClearTarget, kBackground, 1.0f, 0);
             SetState(c.device, RenderState::kColourWriteEnable, 0x1);   // red only
             SetState(c.device, RenderState::kColourWriteEnable1, 0x2);  // green only
             // Target 0 gets (r, g, b, a), target 1 (g, b, r, a).
             c.scene.Quad(0, 0, 16, 16, 0.5f, 0xFFC8A0F0);
             // Target 1 is unbound before it is read; c.keep still holds the surface.
             c.device.SetRenderTarget(1, nullptr);
             c.readFrom = c.keep.Get();
         },
         // Target 1: green from the program's blue (0xF0), the rest the clear's.
         Everywhere({0x20, 0xF0, 0x60, 0xFF})},
        {"TwoTargetsFirstTargetKeepsItsMask",
         [](Context& c) {
             // No clear is needed here: the row reads target 0, which already has the background.
             // Red becomes 0xC8, and the mask leaves green at 0x40 and blue at 0x60.
             BindSecondTarget(c);
             SetState(c.device, RenderState::kColourWriteEnable, 0x1);
             SetState(c.device, RenderState::kColourWriteEnable1, 0x2);
             c.scene.Quad(0, 0, 16, 16, 0.5f, 0xFFC8A0F0);
             c.device.SetRenderTarget(1, nullptr);
         },
         Everywhere({0xC8, 0x40, 0x60, 0xFF})},
        {"TwoSidedStencil",
         [](Context& c) {
             ASSERT_EQ(c.device.CreateDepthStencilSurface(16, 16, Format::kD24S8, 1, c.depth.Out()), Result::kOk);
             c.device.SetDepthStencilSurface(c.depth.Get());
             c.device.Clear(kClearStencil, 0, 1.0f, 0);
             // Both windings must get past culling, since each leaves its own mark in the stencil.
             SetState(c.device, RenderState::kCullMode, uint32_t(Cull::kNone));
             SetState(c.device, RenderState::kStencilEnable, 1);
             SetState(c.device, RenderState::kTwoSidedStencilMode, 1);
             SetState(c.device, RenderState::kStencilRef, 1);
             // The clockwise triangle writes the reference, 1. The other one inverts the cleared 0
             // to 0xFF, so the two areas can be told apart afterwards.
             SetState(c.device, RenderState::kStencilPass, uint32_t(StencilOp::kReplace));
             SetState(c.device, RenderState::kCcwStencilPass, uint32_t(StencilOp::kInvert));
             // The triangles are to leave stencil values and no colour; the quads below make those
             // values visible.
             SetState(c.device, RenderState::kColourWriteEnable, 0);
             DrawWindings(c, 0xFFFFFFFF);
             SetState(c.device, RenderState::kColourWriteEnable, 0xF);
             // From here on the stencil is only tested, with the same rule for both faces, and
             // kKeep leaves the marks alone between the two quads. Where neither triangle drew it
             // is still 0 and matches neither reference, so (13, 13) keeps the background.
             SetState(c.device, RenderState::kTwoSidedStencilMode, 0);
             SetState(c.device, RenderState::kStencilPass, uint32_t(StencilOp::kKeep));
             SetState(c.device, RenderState::kStencilFunc, uint32_t(Compare::kEqual));
             c.scene.Quad(0, 0, 16, 16, 0.5f, 0xFFFF0000);  // where the clockwise triangle set 1
             SetState(c.device, RenderState::kStencilRef, 0xFF);
             c.scene.Quad(0, 0, 16, 16, 0.5f, 0xFF0000FF);  // where the other one inverted 0
         },
         {{2, 2, red}, {13, 2, {0, 0, 255, 255}}, {13, 13, kBackgroundRgba}}},
        {"SrgbWriteOff", [](Context& c) { c.scene.Quad(0, 0, 16, 16, 0.5f, 0xFF808080); },
         Everywhere({128, 128, 128, 255})},
        {"SrgbWriteOn",
         [](Context& c) {
             SetState(c.device, RenderState::kSrgbWriteEnable, 1);
             c.scene.Quad(0, 0, 16, 16, 0.5f, 0xFF808080);
         },
         // 128/255 linear is 188 in sRGB.
         Everywhere({188, 188, 188, 255})},
        {"SrgbReadOff",
         [](Context& c) {
             Texture* ramp = MakeRamp(c);
             c.device.SetTexture(0, ramp);
             c.scene.Quad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF, true);
             c.device.SetTexture(0, nullptr);
         },
         {{0, 0, {0, 0, 200, 255}}}},
        {"SrgbReadOn",
         [](Context& c) {
             Texture* ramp = MakeRamp(c);
             c.device.SetTexture(0, ramp);
             // Texels are decoded to linear when read, while sRGB writing stays off, so the linear
             // value itself lands in the target.
             c.device.SetSamplerState(0, SamplerState::kSrgbTexture, 1);
             c.scene.Quad(0, 0, 16, 16, 0.5f, 0xFFFFFFFF, true);
             c.device.SetTexture(0, nullptr);
         },
         // 200 in sRGB is 0.578 linear: 147.
         {{0, 0, {0, 0, 147, 255}}}},
        {"AddressWrap", [](Context& c) { Address(c, TextureAddress::kWrap); }, AddressProbes(TextureAddress::kWrap)},
        {"AddressMirror", [](Context& c) { Address(c, TextureAddress::kMirror); },
         AddressProbes(TextureAddress::kMirror)},
        {"AddressClamp", [](Context& c) { Address(c, TextureAddress::kClamp); },
         AddressProbes(TextureAddress::kClamp)},
        {"AddressBorder", [](Context& c) { Address(c, TextureAddress::kBorder); },
         AddressProbes(TextureAddress::kBorder)},
        {"AddressMirrorOnce", [](Context& c) { Address(c, TextureAddress::kMirrorOnce); },
         AddressProbes(TextureAddress::kMirrorOnce)},
        {"FilterPointMagnifies",
         [](Context& c) {
             Texture* ramp = MakeRamp(c);
             c.device.SetTexture(0, ramp);
             // Eight pixels over four texels, two to a texel. Pixel 1 still shows column 0 and
             // pixel 2 is the first of column 1.
             c.scene.Quad(0, 0, 8, 8, 0.5f, 0xFFFFFFFF, true);
             c.device.SetTexture(0, nullptr);
         },
         {{1, 0, {0, 0, 200, 255}}, {2, 0, {60, 0, 200, 255}}, {1, 2, {0, 60, 200, 255}}}},
        {"FilterLinearMagnifies",
         [](Context& c) {
             Texture* ramp = MakeRamp(c);
             c.device.SetTexture(0, ramp);
             c.device.SetSamplerState(0, SamplerState::kMagFilter, uint32_t(TextureFilter::kLinear));
             // Pixel 0 samples a quarter of a texel outside the first column's centre. With
             // wrapping it would take a quarter of column 3, 180 / 4 = 45 in red, where the row
             // expects 0; the same goes for v.
             c.device.SetSamplerState(0, SamplerState::kAddressU, uint32_t(TextureAddress::kClamp));
             c.device.SetSamplerState(0, SamplerState::kAddressV, uint32_t(TextureAddress::kClamp));
             c.scene.Quad(0, 0, 8, 8, 0.5f, 0xFFFFFFFF, true);
             c.device.SetTexture(0, nullptr);
         },
         // Pixel 1 lies a quarter of the way from texel 0 to texel 1, pixel 3 a
         // quarter of the way from texel 1 to texel 2; row 1 a quarter of the
         // way down from texel row 0 to row 1, row 0 clamped to texel row 0.
         {{1, 0, {15, 0, 200, 255}}, {3, 1, {75, 15, 200, 255}}, {0, 0, {0, 0, 200, 255}}}},
        {"StretchRectHalvesWithPoint",
         [](Context& c) {
             // The viewport confines the red clear to the left 8 columns. Halved, columns 0 to 3
             // of the small surface are red and 4 to 7 background, so the probes at 3 and 4 sit on
             // either side of the edge.
             c.device.SetViewport({0, 0, 8, 16, 0.0f, 1.0f});
             c.device.Clear(kClearTarget, 0xFFFF0000, 1.0f, 0);
             Ref<Texture> small;
             ASSERT_EQ(c.device.CreateTexture(8, 8, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault,
                                              small.Out()),
                       Result::kOk);
             small->GetSurfaceLevel(0, c.keep.Out());
             ASSERT_EQ(c.device.StretchRect(c.backBuffer, c.keep.Get(), TextureFilter::kPoint), Result::kOk);
             c.readFrom = c.keep.Get();
         },
         {{0, 0, {255, 0, 0, 255}}, {3, 7, {255, 0, 0, 255}}, {4, 0, kBackgroundRgba}, {7, 7, kBackgroundRgba}}},
        {"InstancingDrawsThreeInstances",
         [](Context& c) {
             // Stream 1 holds one offset per instance, (0, 0), (5, 5), (10, 10).
             Ref<VertexBuffer> offsets;
             ASSERT_EQ(c.device.CreateVertexBuffer(24, 0, Pool::kManaged, offsets.Out()), Result::kOk);
             void* data = nullptr;
             ASSERT_EQ(offsets->Lock(0, 0, 0, &data), Result::kOk);
             const float values[6] = {0, 0, 5, 5, 10, 10};
             std::memcpy(data, values, sizeof values);
             offsets->Unlock();
             // Position and colour come from stream 0; the offset comes from stream 1 as texture
             // coordinate 1. The third column of numbers and the strides below must match
             // SceneVertex and the 8 bytes of one offset.
             const VertexElement elements[] = {{0, 0, DeclType::kFloat3, DeclUsage::kPosition, 0},
                                               {0, 12, DeclType::kColour, DeclUsage::kColour, 0},
                                               {1, 0, DeclType::kFloat2, DeclUsage::kTexCoord, 1}};
             const uint32_t strides[] = {sizeof(SceneVertex), 8};
             Ref<VertexDeclaration> declaration;
             ASSERT_EQ(c.device.CreateVertexDeclaration(elements, 3, strides, 2, declaration.Out()), Result::kOk);
             // Pixel centres are at whole numbers here, so -0.5 to 1.5 covers pixels 0 and 1. With
             // the offsets added the instances cover 0 to 1, 5 to 6 and 10 to 11 on both axes,
             // which leaves (3, 3) and (13, 13) untouched.
             const SceneVertex quad[6] = {{-0.5f, -0.5f, 0.5f, 0xFFFF0000, 0, 0}, {1.5f, -0.5f, 0.5f, 0xFFFF0000, 0, 0},
                                          {-0.5f, 1.5f, 0.5f, 0xFFFF0000, 0, 0},  {-0.5f, 1.5f, 0.5f, 0xFFFF0000, 0, 0},
                                          {1.5f, -0.5f, 0.5f, 0xFFFF0000, 0, 0},  {1.5f, 1.5f, 0.5f, 0xFFFF0000, 0, 0}};
             ASSERT_EQ(c.scene.vertices->Lock(0, sizeof quad, kLockDiscard, &data), Result::kOk);
             std::memcpy(data, quad, sizeof quad);
             c.scene.vertices->Unlock();
             c.scene.Bind();
             // Set after Bind, so that this two-stream declaration is the one in force for the
             // draw.
             c.device.SetVertexDeclaration(declaration.Get());
             c.device.SetStreamSource(1, offsets.Get(), 0, 8);
             // The count on the indexed stream is the number of instances; the 1 on stream 1 moves
             // it on by one offset per instance.
             c.device.SetStreamSourceFreq(0, kStreamIndexedData | 3);
             c.device.SetStreamSourceFreq(1, kStreamInstanceData | 1);
             EXPECT_EQ(c.device.DrawIndexedPrimitive(PrimitiveType::kTriangleList, 0, 0, 6, 0, 2), Result::kOk);
             // The frequencies go back to 1 and stream 1 is emptied before the local offsets
             // buffer loses its reference at the end of the lambda.
             c.device.SetStreamSourceFreq(0, 1);
             c.device.SetStreamSourceFreq(1, 1);
             c.device.SetStreamSource(1, nullptr, 0, 0);
         },
         {{1, 1, {255, 0, 0, 255}},
          {6, 6, {255, 0, 0, 255}},
          {11, 11, {255, 0, 0, 255}},
          {3, 3, kBackgroundRgba},
          {13, 13, kBackgroundRgba}}},
        {"OnePixelQuadLandsOnItsPixel", [](Context& c) { c.scene.Quad(7, 9, 8, 10, 0.5f, 0xFFFF0000); },
         {{7, 9, red}, {6, 9, kBackgroundRgba}, {8, 9, kBackgroundRgba}, {7, 8, kBackgroundRgba},
          {7, 10, kBackgroundRgba}}},
        {"ClipPlaneCutsAQuad",
         [](Context& c) {
             // Pixel 3 has its centre at 3.5 / 8 - 1 = -0.5625 in clip space and is cut; pixel 12
             // is at 0.5625 and stays.
             const float plane[4] = {1.0f, 0.0f, 0.0f, 0.0f};  // keeps x >= 0: the right half
             c.device.SetVertexShaderConstantF(1, plane, 1);
             SetState(c.device, RenderState::kClipPlaneEnable, 1);
             c.scene.Quad(0, 0, 16, 16, 0.5f, 0xFFFF0000);
         },
         {{3, 8, kBackgroundRgba}, {12, 8, red}}},
    };
    const Compare compares[] = {Compare::kNever,   Compare::kLess,     Compare::kEqual,        Compare::kLessEqual,
                                Compare::kGreater, Compare::kNotEqual, Compare::kGreaterEqual, Compare::kAlways};
    // names, passes and alphaDraws are matched by index, so their order must stay the same.
    const char* names[] = {"Never", "Less", "Equal", "LessEqual", "Greater", "NotEqual", "GreaterEqual", "Always"};
    // 128 against 128: the quad survives where the compare holds for equals.
    const bool passes[] = {false, false, true, true, false, false, true, true};
    // The rows keep c_str() pointers into these strings, so they must outlive this call. A fixed
    // array also keeps the strings from moving as the loop fills it.
    static std::string alphaNames[8];
    // Spelled out one by one because a lambda that captured the loop's index would not convert to
    // Row's function pointer.
    static void (*const alphaDraws[8])(Context&) = {
        [](Context& c) { AlphaTest(c, Compare::kNever); },   [](Context& c) { AlphaTest(c, Compare::kLess); },
        [](Context& c) { AlphaTest(c, Compare::kEqual); },   [](Context& c) { AlphaTest(c, Compare::kLessEqual); },
        [](Context& c) { AlphaTest(c, Compare::kGreater); }, [](Context& c) { AlphaTest(c, Compare::kNotEqual); },
        [](Context& c) { AlphaTest(c, Compare::kGreaterEqual); }, [](Context& c) { AlphaTest(c, Compare::kAlways); }};
    for (uint32_t i = 0; i < 8; ++i) {
        (void)compares[i];
        alphaNames[i] = std::string("AlphaTest") + names[i];
        rows.push_back({alphaNames[i].c_str(), alphaDraws[i],
                        Everywhere(passes[i] ? Rgba8{255, 0, 0, 255} : kBackgroundRgba)});
    }
    return rows;
}

// Each row gets a device of its own, so the states it sets need not be put back for the next one.
class GlConformance : public ::testing::TestWithParam<Row> {};

TEST_P(GlConformance, MatchesTheHandWorkedPixels) {
    const Row& row = GetParam();
    std::unique_ptr<ValidatingDevice> device = test::MakeGlDevice();
    YX_GL_DEVICE_OR_SKIP(device);
    {
        // This block ends the scene, the context and the back buffer reference before the leak
        // check after it.
        Ref<Surface> backBuffer;
        device->GetBackBuffer(backBuffer.Out());
        GlScene scene(*device);
        Context context(*device, scene, backBuffer.Get());
        device->BeginScene();
        // Rows count on this colour wherever they do not draw, and may clear again themselves.
        device->Clear(kClearTarget, kBackground, 1.0f, 0);
        row.draw(context);
        device->EndScene();
        // The picture alone is not enough: a row that reached the right pixels through a call the
        // validating device objects to fails here.
        EXPECT_EQ(device->TotalCounters().Errors(), 0u);
        Surface* target = context.readFrom != nullptr ? context.readFrom : backBuffer.Get();
        RgbaImage image;
        ASSERT_EQ(device->ReadBack(target, &image), Result::kOk);
        // EXPECT and not ASSERT, so a wrong pixel does not hide the others and the picture below
        // is still written for inspection.
        for (const Probe& probe : row.probes)
            EXPECT_TRUE(Near(image.Pixel(probe.x, probe.y), probe.expected)) << "at " << probe.x << ", " << probe.y;
        WritePng(test::OutputPath(std::string("gl_conformance_") + row.name + ".png").c_str(), image);
        // Taken off the device while the context still holds the surface; in rows without one it
        // changes nothing.
        device->SetDepthStencilSurface(nullptr);
    }
    test::DestroyExpectingNoLeaks(device);
}

// GoogleTest accepts only letters, digits and underscores in these names and rejects duplicates,
// which is why Row's names are restricted.
INSTANTIATE_TEST_SUITE_P(Table, GlConformance, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Yx::gfx
