/*
 * Exercises ocean and sky drawing from the geometry up: a segment against the sea plane, a whole
 * view and a screen ray, then the ocean's placement, the split of its rows, and last the calls
 * that reach a test device. The sea lies at height 10 throughout, passed straight to the helpers
 * or set through the frame's options. The arena pool is set up before a SceneFrame is made and
 * freed after the frame is gone. Draw results are read from a call trace and from the shader
 * constants that a call leaves behind.
 */
#include "render/scene/sky_ocean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/color.h"
#include "core/math_util.h"
#include "render/device/draw_test_support.h"
#include "render/device/render_device_test_support.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/index_buffer.h"
#include "render/device/vertex_buffer.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/render_target_set.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

// A view from height, pitched by degrees (negative: down), looking down -Z.
SceneView ViewFrom(float height, float pitchDegrees) {
    SceneCamera camera;
    camera.SetPerspective(60.0f, 1280, 720, 0.5f, 1000.0f);
    camera.position = vec3{0.0f, height, 0.0f};
    camera.orientation = quat::FromAxisAngle(vec3{1.0f, 0.0f, 0.0f}, DegToRad(pitchDegrees));
    SceneView view;
    view.SetFromCamera(camera);
    return view;
}

TEST(SkyOcean, SegmentCrossingsLieStrictlyBetweenTheEnds) {
    struct Case {
        vec3 a, b;
        bool crosses;
        vec3 point;
    };
    // The first case falls from y 20 to 0, so it meets height 10 halfway, at z 5. The second rises
    // instead, so the result must not depend on which end is above. An end that lies exactly on
    // the plane is no crossing.
    const Case cases[] = {
        {{0, 20, 0}, {0, 0, 10}, true, {0, 10, 5}},
        {{4, 0, 0}, {0, 20, 0}, true, {2, 10, 0}},
        {{0, 10, 0}, {5, 20, 0}, false, {}},   // touches at an end
        {{0, 12, 0}, {5, 12, 9}, false, {}},   // parallel
        {{0, 30, 0}, {0, 20, 0}, false, {}},   // wholly above
    };
    for (const Case& c : cases) {
        vec4 out{};
        EXPECT_EQ(IntersectSegmentWithPlane(c.a, c.b, 10.0f, &out), c.crosses) << c.a.y << " " << c.b.y;
        // The output point is checked only for a crossing; for the other cases nothing is required
        // of it.
        if (c.crosses) {
            EXPECT_FLOAT_EQ(out.x, c.point.x);
            EXPECT_FLOAT_EQ(out.y, c.point.y);
            EXPECT_FLOAT_EQ(out.z, c.point.z);
            // The point comes back with w at 1, ready for use as a homogeneous position without a
            // divide.
            EXPECT_EQ(out.w, 1.0f);
        }
    }
}

TEST(SkyOcean, ViewCrossesTheSeaOnlyWhenLookingAtIt) {
    vec4 points[4];
    // The eye stands 20 above the plane and looks down, so the view gives the full four crossings.
    // ASSERT stops the test here on failure, since the points below would have no meaning.
    ASSERT_TRUE(IntersectViewWithPlane(ViewFrom(30.0f, -25.0f), 10.0f, points));
    for (const vec4& p : points)
        EXPECT_NEAR(p.y, 10.0f, 1e-3f);
    // The first two lie on the lower rays: nearer than the far ones.
    EXPECT_LT(std::fabs(points[0].z), std::fabs(points[2].z));
    EXPECT_FALSE(IntersectViewWithPlane(ViewFrom(30.0f, 40.0f), 10.0f, points));  // looking up
}

TEST(SkyOcean, ScreenRayMeetsThePlaneInFrontOfTheEye) {
    const SceneView view = ViewFrom(30.0f, -25.0f);
    // Takes points on the screen back to world space, which is where the plane's height is given.
    const Matrix44 inverse = Matrix44::InvertOrIdentity(view.matrices[SceneView::kWorldToProjection]);
    // Three heights on the screen, from near one edge to near the other, at a fixed x of 0.3 so
    // that the ray is not the central one.
    for (float y : {-0.9f, 0.0f, 0.9f}) {
        vec4 p;
        ProjectScreenRayOnPlane(&p, inverse, 10.0f, 0.3f, y);
        // The result is homogeneous: w has to be non-negative for a point in front of the eye, and
        // only then does the divide on the next line give a height on the plane.
        ASSERT_GE(p.w, 0.0f) << y;
        EXPECT_NEAR(p.y / p.w, 10.0f, 0.05f) << y;  // far towards the horizon
    }
}

class OceanFrameTest : public testing::Test {
protected:
    OceanFrameTest() {
        // The pool has to exist before the frame is made. The destructor resets the frame by hand
        // for the same reason: left to itself, the member would be destroyed after the
        // destructor's body, when the pool is already freed.
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        // These two values feed the height limit that the placement cases straddle: 10 + 0.5 + 2 =
        // 12.5, so an eye at 12.4 is refused and one at 12.6 is placed.
        frame->settings.options.contextValue = 10.0f;
        frame->oceanCopy.waveHeight = 2.0f;
    }
    ~OceanFrameTest() override {
        frame.reset();
        SceneFrame::FreeArenaPool();
    }
    std::unique_ptr<SceneFrame> frame;
    RenderContext context;
};

TEST_F(OceanFrameTest, PlacementNeedsTheEyeAboveTheWavesAndAViewOfTheSea) {
    vec4 corners[4];
    struct Case {
        float height, pitch;
        int32_t mode;
        bool placed;
    };
    const Case cases[] = {
        {30.0f, -25.0f, 0, true},
        {12.4f, -25.0f, 0, false},  // below 10 + 0.5 + 2
        {12.6f, -25.0f, 0, true},
        {30.0f, 40.0f, 0, false},   // looking up: fewer than four crossings
        {30.0f, -25.0f, 101, false},
    };
    for (const Case& c : cases) {
        frame->viewB = ViewFrom(c.height, c.pitch);
        // Set anew for each case, as the context is shared by the whole loop. The last case
        // differs from the first in nothing but this value.
        context.modeValue = c.mode;
        EXPECT_EQ(frame->PlaceOcean(context, corners), c.placed) << c.height << " " << c.pitch << " " << c.mode;
    }
    // The waves widen the corners beyond the crossings at sea level.
    frame->viewB = ViewFrom(30.0f, -25.0f);
    // The last case left 101 here, with which the placement would be refused.
    context.modeValue = 0;
    ASSERT_TRUE(frame->PlaceOcean(context, corners));
    vec4 level[4];
    ASSERT_TRUE(IntersectViewWithPlane(frame->viewB, 10.0f, level));
    // Corner 2 is one of the far ones, where the margin for the waves shows as a larger distance
    // along z.
    EXPECT_GT(std::fabs(corners[2].z), std::fabs(level[2].z));
}

TEST(SkyOcean, SplitRowAndRowDraws) {
    // Row positions as fractions from the near edge (0) to the far edge (1), evenly spaced.
    float rows[kOceanRowCount];
    for (uint32_t i = 0; i < kOceanRowCount; ++i)
        rows[i] = float(i) / float(kOceanRowCount - 1);
    // Eye and edges share one height and x, so distances run along z alone: 10 to the near edge
    // and 410 to the far one. A row at fraction t is 10 + 400t away.
    const vec4 nearEdge{0.0f, 10.0f, -10.0f, 1.0f};
    const vec4 farEdge{0.0f, 10.0f, -410.0f, 1.0f};
    const vec3 eye{0.0f, 10.0f, 0.0f};
    // Wholly nearer than the simple distance: row 79, every row full.
    const uint32_t all = FindOceanSplitRow(nearEdge, farEdge, eye, rows, 1000.0f);
    EXPECT_EQ(all, 79u);
    OceanRowDraw draws[2];
    ASSERT_EQ(PlanOceanRows(all, true, draws), 1u);
    EXPECT_EQ(draws[0].firstIndex, 0u);
    // 37,446 indices are 79 strips between rows of 474 indices each, the same 474 that turns a row
    // into a first index below.
    EXPECT_EQ(draws[0].indexCount, 37446u);
    EXPECT_EQ(draws[0].shader, uint32_t(ShaderIds::RenderOcean));
    // The split near the middle: the row whose distance reaches 210.
    const uint32_t half = FindOceanSplitRow(nearEdge, farEdge, eye, rows, 210.0f);
    // 10 + 400t = 210 gives t = 0.5, which is row 39.5 of 79; the tolerance leaves the rounding
    // open.
    EXPECT_NEAR(float(half), 40.0f, 2.0f);
    // The far part comes first and starts where the near part's half * 474 indices end, so the two
    // ranges meet without a gap.
    ASSERT_EQ(PlanOceanRows(half, true, draws), 2u);
    EXPECT_EQ(draws[0].firstIndex, half * 474u);
    EXPECT_EQ(draws[0].shader, uint32_t(ShaderIds::RenderOceanSimple));
    EXPECT_EQ(draws[1].indexCount, half * 474u);
    // With the flag off the rows are still split in two, but the far part keeps the full shader.
    ASSERT_EQ(PlanOceanRows(half, false, draws), 2u);
    EXPECT_EQ(draws[0].shader, uint32_t(ShaderIds::RenderOcean));
}

class SkyTest : public testing::Test {
protected:
    using K = ShaderParameterKind;
    // The draw context is built on the device inside m, so m must stay declared before draw:
    // members are initialised in the order of their declaration.
    SkyTest()
        : draw({"A"},
               {{"g_samSunTextureA", K::kTexture}, {"g_bLerpSkies", K::kBool}, {"g_vSunTextureWeights", K::kFloat}},
               m.device.get()) {
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        targets = std::make_unique<RenderTargetSet>(*m.manager, nullptr, 0);
        m.device->BeginScene();
    }
    ~SkyTest() override {
        m.device->EndScene();
        // DrawSky leaves one of the targets bound in the context, so it is unbound before the set
        // that owns it goes away.
        draw.context->SetRenderTarget(nullptr, nullptr, true);
        targets.reset();
        frame.reset();
        SceneFrame::FreeArenaPool();
    }
    test::DeviceManager m{64, 48};
    test::DrawContext draw;
    std::unique_ptr<SceneFrame> frame;
    std::unique_ptr<RenderTargetSet> targets;
};

TEST_F(SkyTest, SkyOffClearsToTheClearColourAndDrawsNoSky) {
    frame->settings.options.sky = 0;
    frame->settings.options.clearColor = vec4{0.2f, 0.4f, 0.6f, 1.0f};
    draw.context->fogColour[0] = 5.0f;  // would be clamped with the sky on
    draw.StartTrace();
    frame->DrawSky(*draw.context, targets->Target(RenderTargetSet::kHalfDepth), *targets, nullptr);
    const auto clears = draw.Calls(gfx::CallKind::kClear);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].args[1], PackColorARGB(0.2f, 0.4f, 0.6f, 1.0f));
    EXPECT_EQ(draw.context->ColourTarget(0), targets->Target(RenderTargetSet::kHalfColour));
    EXPECT_FALSE(draw.Bool(ShaderVars::g_bLerpSkies));
    // A zero second weight shows that no sun texture weights were written with the sky off.
    EXPECT_EQ(draw.Floats(ShaderVars::g_vSunTextureWeights)[1], 0.0f);

    // With the sky on: the fog colour, clamped; mixed weights lerp.
    frame->settings.options.sky = 1;
    // Neither weight is above 0.99999, so two textures have to be mixed.
    const float weights[4] = {0.5f, 0.5f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        frame->settings.environment.sunDisc.weights[i] = weights[i];
    draw.StartTrace();
    frame->DrawSky(*draw.context, targets->Target(RenderTargetSet::kHalfDepth), *targets, nullptr);
    // The fog's first channel of 5 is held to 1 and the others are 0, so the clear is pure red
    // rather than the clear colour set above.
    EXPECT_EQ(draw.Calls(gfx::CallKind::kClear)[0].args[1], PackColorARGB(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(draw.Bool(ShaderVars::g_bLerpSkies));
    EXPECT_EQ(draw.Floats(ShaderVars::g_vSunTextureWeights)[1], 0.5f);
    // One weight above 0.99999 draws that texture alone.
    frame->settings.environment.sunDisc.weights[0] = 1.0f;
    // The second weight is still 0.5 here: one weight above the limit decides alone, whatever the
    // others hold.
    frame->DrawSky(*draw.context, targets->Target(RenderTargetSet::kHalfDepth), *targets, nullptr);
    EXPECT_FALSE(draw.Bool(ShaderVars::g_bLerpSkies));
    // Mode 101 clears but draws no sky.
    draw.context->modeValue = 101;
    // Weights of 0.5 and 0.5 would turn the lerp flag on if the sky were drawn. It stays false
    // from the draw before, which shows that the sky was left out.
    frame->settings.environment.sunDisc.weights[0] = 0.5f;
    frame->DrawSky(*draw.context, targets->Target(RenderTargetSet::kHalfDepth), *targets, nullptr);
    EXPECT_FALSE(draw.Bool(ShaderVars::g_bLerpSkies));
}


// The ocean's rows on the strict device: a one-subset grid mesh of 37,446
// indices, drawn whole with the full shader or split with the simple one.
TEST(SkyOceanDraw, RowsDrawAsPlannedWithTheirShaders) {
    test::DeviceManager m{64, 48};
    using K = ShaderParameterKind;
    test::DrawContext draw({"RenderOcean", "RenderOceanSimple"},
                           {{"g_vOceanCorner0", K::kFloat}, {"g_fOceanWaveScale", K::kFloat}}, m.device.get());
    // Every index is 0, so the single vertex below is enough for the mesh; the test looks at
    // counts, not at shapes.
    std::vector<uint16_t> indices(kOceanIndexCount, 0);
    const float position[3] = {0.0f, 0.0f, 0.0f};
    Mesh* mesh = m->CreateMesh();
    mesh->AddSubset(*m.manager, Box3{vec3{0, 0, 0}, vec3{1, 0, 1}}, Sphere{vec3{0, 0, 0}, 1.0f}, 1,
                    {position, 1, 0, kVERTTYPE_Position},
                    {indices.data(), kOceanIndexCount, false, kPrimitiveTriangleList});
    Material material;
    // With every bit set, no pass filters the material out.
    material.passMask = 0xFFFFFFFFu;
    const Material* materials[1] = {&material};
    float rows[kOceanRowCount];
    for (uint32_t i = 0; i < kOceanRowCount; ++i)
        rows[i] = float(i) / float(kOceanRowCount - 1);
    // A simple distance of 1e6 puts every row on the near side, so the first traced draw is not
    // split.
    OceanMesh ocean{mesh, materials, 1, rows, 1e6f};

    SceneFrame::InitArenaPool();
    {
        // The inner block ends the frame's life before the pool is freed below it.
        SceneFrame frame;
        frame.settings.options.contextValue = 10.0f;
        frame.oceanCopy.waveHeight = 1.0f;
        frame.oceanCopy.waveData0 = vec4{1.0f, 0.0f, 1.0f, 3.0f};
        frame.viewB = ViewFrom(30.0f, -25.0f);
        RenderContext& context = *draw.context;
        EXPECT_FALSE(frame.DrawOcean(context, false, ocean, nullptr));  // no level ocean
        frame.ocean = OceanDataRef(RsRefFromRow(3));
        m.device->BeginScene();
        const uint64_t before = m.device->TotalCounters().draws;
        EXPECT_TRUE(frame.DrawOcean(context, true, ocean, nullptr));  // depth mode: placement only
        EXPECT_EQ(m.device->TotalCounters().draws, before);
        draw.StartTrace();
        ASSERT_TRUE(frame.DrawOcean(context, false, ocean, nullptr));
        auto calls = draw.Calls(gfx::CallKind::kDrawIndexedPrimitive);
        ASSERT_EQ(calls.size(), 1u);
        // Argument 5 is the number of triangles: 37,446 / 3 = 12,482.
        EXPECT_EQ(calls[0].args[5], kOceanIndexCount / 3);  // every row, one draw
        EXPECT_EQ(draw.BoundProgram(), "RenderOcean");
        // With waveData0.w at 3 the scale is 1 / 3.001, not 1 / 3, and the float comparison is
        // tight enough to tell them apart.
        EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_fOceanWaveScale)[0], 1.0f / 3.001f);
        EXPECT_TRUE(std::isfinite(draw.Floats(ShaderVars::g_vOceanCorner0)[0]));

        // A near simple-shader distance splits the rows: far ones simple.
        ocean.simpleDistance = 1.0f;
        SetFrameSwitch(frame.settings.switches, kFrameSwitch_OceanSimple, true);
        draw.StartTrace();
        ASSERT_TRUE(frame.DrawOcean(context, false, ocean, nullptr));
        calls = draw.Calls(gfx::CallKind::kDrawIndexedPrimitive);
        ASSERT_EQ(calls.size(), 2u);
        // The two parts add up to the whole mesh, so a split costs no rows and repeats none.
        EXPECT_EQ(calls[0].args[5] + calls[1].args[5], kOceanIndexCount / 3);
        EXPECT_EQ(draw.BoundProgram(), "RenderOcean");  // the near rows last
        // The override used for the simple rows must be gone after the call, or later draws with
        // this context would take it up.
        EXPECT_EQ(context.shaderOverride, nullptr);
        m.device->EndScene();
    }
    SceneFrame::FreeArenaPool();
    m->RemoveMesh(mesh);
    Mesh::Destroy(*m.manager, mesh);
}

}  // namespace
}  // namespace Yx
