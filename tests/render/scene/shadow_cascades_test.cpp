/*
 * Checks how the sun's shadow cascades are fitted and drawn, and how the occlusion and shadow
 * overlay picks its passes. The first tests run SetupShadowCascades on a bare frame and examine
 * the resulting matrices, ranges and caster keys. ShadowMapPassTest then feeds casters through the
 * frame into DrawShadowMaps and reads tiles, clip-plane masks and depth offsets back from the
 * device state. OcclusionOverlayTest counts the draws and clears that each combination of options
 * produces. The order is the same throughout: arena pool, frame, settings, cascades, casters,
 * draw; teardown releases the frame before the pool.
 */
#include "render/scene/shadow_cascades.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/device/draw_test_support.h"
#include "render/device/render_device_test_support.h"
#include "render/scene/render_target_set.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

// A frame with a camera at height 20 looking down -Z and a slanted sun.
class ShadowFrame {
public:
    // The pool is set up before the frame is made. The sun and its up vector are deliberately not
    // parallel here; tests that want the degenerate case overwrite both.
    ShadowFrame() {
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        Look(vec3{0.0f, 20.0f, 0.0f});
        frame->settings.environment.sunDirection = vec3{0.3f, -1.0f, 0.2f}.SafeNormalize();
        frame->settings.environment.sunUp = vec3{0.0f, 0.0f, 1.0f};
    }
    // The frame is reset by hand because members are destroyed only after this body has run, which
    // would be after the pool was freed.
    ~ShadowFrame() {
        frame.reset();
        SceneFrame::FreeArenaPool();
    }
    // Both views get the same camera: the fitting checks compare against viewA while the pass
    // tests place their casters by viewB, so the two must agree. The cascades are not refitted
    // here; a caller that moves the camera has to run SetupShadowCascades again.
    void Look(const vec3& position) {
        SceneCamera camera;
        camera.SetPerspective(60.0f, 1280, 720, 0.5f, 1000.0f);
        camera.position = position;
        frame->viewA.SetFromCamera(camera);
        frame->viewB.SetFromCamera(camera);
    }
    std::unique_ptr<SceneFrame> frame;
};

// The slice of view a cascade was fitted to, projected by the cascade, lies
// inside its clip box.
void ExpectSliceInside(const ShadowCascadeRecord& cascade, const SceneView& view, float nearDistance,
                       float farDistance) {
    // Slice takes an offset from the frustum's own near plane and a depth, not two eye distances,
    // hence the subtraction. With the near plane at 0.5, a slice from 30.4 to 114 is asked for as
    // offset 29.9 and depth 83.6. Depths under one unit are raised to 1, which the zero range
    // scale test relies on.
    Frustum slice;
    Frustum::Slice(&slice, view.worldFrustum, std::max(nearDistance - view.nearDistance, 0.0f),
                   std::max(farDistance - nearDistance, 1.0f));
    for (const vec3& corner : slice.corners) {
        const vec3 p = Matrix44::TransformProject(cascade.lightViewProjection, corner);
        // Clip space is 2 units wide across a tile, so 2 / 1216 is one texel.
        const float slack = 2.0f / float(kShadowTileTexels);  // the snapping moves the box by under a texel
        EXPECT_LE(std::fabs(p.x), 1.0f + slack);
        EXPECT_LE(std::fabs(p.y), 1.0f + slack);
        // Depth runs from 0 to 1, unlike x and y, which run from -1 to 1. The snap moves only x
        // and y, so depth gets just a rounding tolerance.
        EXPECT_GE(p.z, -1e-4f);
        EXPECT_LE(p.z, 1.0f + 1e-4f);
    }
}

// Runs the fit over suns and options that stress it differently, then requires each cascade to
// cover its own stretch of the view. A corner outside the box would be a visible place with no
// shadow data.
TEST(ShadowCascades, CascadesContainTheirSlicesForEveryFit) {
    struct Case {
        vec3 light;
        bool stable, round;
        float rangeScale;
    };
    const Case cases[] = {
        {{0.3f, -1.0f, 0.2f}, false, false, 1.0f},
        {{0.0f, -1.0f, 0.0f}, false, false, 1.0f},  // along the up reference's axis
        {{1.0f, -0.1f, 0.0f}, false, true, 1.0f},   // a low sun, whole-unit extents
        {{0.3f, -1.0f, 0.2f}, true, false, 1.0f},   // stable fit
        {{0.3f, -1.0f, 0.2f}, false, false, 0.5f},
    };
    for (const Case& c : cases) {
        ShadowFrame f;
        SceneFrame& frame = *f.frame;
        frame.settings.environment.sunDirection = c.light.SafeNormalize();
        // Replaces the fixture's up vector so that the straight-down sun of the second case is
        // parallel to it. A light basis built from a plain cross product of the two would collapse
        // to zero length there.
        frame.settings.environment.sunUp = vec3{0.0f, 1.0f, 0.0f};
        frame.settings.options.shadowStableFit = c.stable;
        frame.settings.options.shadowRoundExtents = c.round;
        frame.settings.perf.shadowRangeScale = c.rangeScale;
        frame.SetupShadowCascades();
        EXPECT_TRUE(frame.Ran(SceneFrame::kStage_SetupShadowCascades));
        for (uint32_t i = 0; i < kShadowCascadeCount; ++i) {
            SCOPED_TRACE(testing::Message() << "light " << c.light.x << "," << c.light.y << " cascade " << i);
            // Scaling can pull a cascade's start in front of the camera's near plane, where the
            // view frustum has nothing to cover, so the start is clamped to that plane. The far
            // end is scaled without a clamp.
            const float nearDistance = std::max(kShadowCascadeNear[i] * c.rangeScale, frame.viewA.nearDistance);
            ExpectSliceInside(frame.cascades[i], frame.viewA, nearDistance, kShadowCascadeFar[i] * c.rangeScale);
            EXPECT_GT(frame.cascades[i].range, 0.0f);
            // Rounded extents must leave the range a whole number, which equals its own ceiling.
            if (c.round) {
                EXPECT_EQ(frame.cascades[i].range, std::ceil(frame.cascades[i].range));
            }
        }
    }
}

TEST(ShadowCascades, ZeroRangeScaleStillGivesSlicesOneUnitDeep) {
    ShadowFrame f;
    SceneFrame& frame = *f.frame;
    // With a scale of 0 both ends of each cascade fall to distance 0. The near end is then raised
    // to the camera's 0.5 and the depth to 1, so both cascades cover 0.5 to 1.5.
    frame.settings.options.scales[RenderOptions::kScale_DisplayShadow] = 0.0f;
    EXPECT_EQ(ShadowRangeScale(frame.settings), 0.0f);
    frame.SetupShadowCascades();
    for (uint32_t i = 0; i < kShadowCascadeCount; ++i) {
        const ShadowCascadeRecord& cascade = frame.cascades[i];
        ExpectSliceInside(cascade, frame.viewA, frame.viewA.nearDistance, frame.viewA.nearDistance + 1.0f);
        // An extent that collapsed to zero would make this reciprocal infinite and spoil the size
        // keys computed from it.
        EXPECT_TRUE(std::isfinite(cascade.inverseMinExtent));
        EXPECT_GT(cascade.range, 0.0f);
    }
    // Constants stay finite.
    test::DrawContext draw{{"A"}, {{"g_vShadowFade", ShaderParameterKind::kFloat}}};
    // The fade divides by a fraction of the last cascade's scaled depth, which is 0 here, so the
    // plain formula of ShadowConstantsByHand would give infinity.
    frame.SetShadowConstants(*draw.context);
    EXPECT_TRUE(std::isfinite(draw.Floats(ShaderVars::g_vShadowFade)[0]));
    EXPECT_TRUE(std::isfinite(draw.Floats(ShaderVars::g_vShadowFade)[1]));
}

TEST(ShadowCascades, WithoutAFieldOfViewNothingIsFitted) {
    ShadowFrame f;
    f.frame->viewA.fieldOfView = 0.0f;
    // A range no fit can produce serves as a marker: if it survives, the cascade was not written.
    // The stage still counts as run, so the early exit is not mistaken for a missing call.
    f.frame->cascades[0].range = -7.0f;
    f.frame->SetupShadowCascades();
    EXPECT_EQ(f.frame->cascades[0].range, -7.0f);
    EXPECT_TRUE(f.frame->Ran(SceneFrame::kStage_SetupShadowCascades));
}

// The world origin is a fixed point, so its place in the shadow map shows how the texel grid lies
// over the world. If it drifted by fractions of a texel as the camera moved, shadow edges would
// shimmer.
TEST(ShadowCascades, SnappingKeepsTheOriginOnWholeTexelsAsTheCameraCreeps) {
    ShadowFrame f;
    for (float dx : {0.0f, 0.003f, 0.011f, 0.4f}) {
        f.Look(vec3{dx, 20.0f, dx * 0.5f});
        f.frame->SetupShadowCascades();
        for (uint32_t i = 0; i < kShadowCascadeCount; ++i) {
            const vec3 o = Matrix44::TransformProject(f.frame->cascades[i].lightViewProjection, vec3{0, 0, 0});
            // One clip unit is half a tile, 608 texels, so multiplying by it turns a clip
            // coordinate into texels.
            const float half = float(kShadowTileTexels) * 0.5f;
            EXPECT_NEAR(o.x * half, std::round(o.x * half), 2e-3f) << dx;
            EXPECT_NEAR(o.y * half, std::round(o.y * half), 2e-3f) << dx;
        }
    }
    // The snap itself: halves round up.
    Matrix44 m;
    // The translation row is given in texels over 608: half a texel goes up to 1, and minus a
    // quarter goes to 0.
    m.m[3][0] = 0.5f / 608.0f;
    m.m[3][1] = -0.25f / 608.0f;
    const Matrix44 snapped = SnapToShadowTexels(m, kShadowTileTexels);
    EXPECT_FLOAT_EQ(snapped.m[3][0], 1.0f / 608.0f);
    EXPECT_NEAR(snapped.m[3][1], 0.0f, 1e-9f);
}

// Bounds the sphere from both sides: it must reach the slice's eight corners, yet a loose sphere
// would waste shadow map resolution.
TEST(ShadowCascades, BoundingSphereEnclosesTheSlice) {
    ShadowFrame f;
    Frustum slice;
    Frustum::Slice(&slice, f.frame->viewA.worldFrustum, 10.0f, 50.0f);
    Sphere sphere;
    BoundingSphereOfSlice(slice, &sphere);
    for (const vec3& corner : slice.corners)
        EXPECT_LE((corner - sphere.centre).Length(), sphere.radius * 1.0001f);
    // No larger than the sphere around the far face's centre.
    const vec3 farMid = (slice.corners[0] + slice.corners[3]) * 0.5f;
    // The slice is symmetric about the view axis, so one corner of each face stands for the other
    // three: corner 0 for the far face, corner 4 for the near one.
    EXPECT_LE(sphere.radius, std::max((slice.corners[0] - farMid).Length(), (slice.corners[4] - farMid).Length()));
}

TEST(ShadowCascades, ClipSpaceCasterPlaneIsPositiveInside) {
    ShadowFrame f;
    f.frame->SetupShadowCascades();
    const Matrix44& vp = f.frame->cascades[0].lightViewProjection;
    // The world plane has its normal pointing out, so y = 3 gives 3 - 5 = -2 inside. User clip
    // planes keep the positive side, so the conversion must flip the sign as well as change space.
    const Plane plane{{0.0f, 1.0f, 0.0f}, -5.0f};  // inside below y = 5
    // The inverse is needed because the points are moved by vp: only a plane carried through the
    // inverse gives the same distance for the moved point.
    const vec4 q = ClipSpaceCasterPlane(plane, Matrix44::InvertOrIdentity(vp));
    for (float y : {3.0f, 7.0f}) {
        const vec4 c = vp.Transform(vec4{1.0f, y, -4.0f, 1.0f});
        const float d = q.x * c.x + q.y * c.y + q.z * c.z + q.w * c.w;
        EXPECT_EQ(d > 0.0f, y < 5.0f) << y;
    }
}

TEST(ShadowCascades, CastersJoinTheCascadesTheirKeysReach) {
    // Keys straight from view depths against a near plane at z = 0 facing -z.
    ShadowCascadeRecord cascades[2];
    // These minimum extents are set by hand to keep the size keys easy to work out: 2 x 0.2 / 40 x
    // 16384 is 163, the figure in the small caster's case. The same sum for radius 2 in cascade 1,
    // 2 x 2 / 150 x 16384, gives 436.
    cascades[0].inverseMinExtent = 1.0f / 40.0f;
    cascades[1].inverseMinExtent = 1.0f / 150.0f;
    const Plane nearPlane{{0.0f, 0.0f, -1.0f}, 0.0f};
    struct Case {
        float depth, reach, radius;
        bool in0, in1;
    };
    const Case cases[] = {
        {20.0f, 0.0f, 2.0f, true, false},   // near, in cascade 0 only
        {59.0f, 5.0f, 2.0f, true, true},    // spans the split
        {150.0f, 0.0f, 2.0f, false, true},  // far, large enough for cascade 1
        {300.0f, 0.0f, 2.0f, false, false}, // beyond both
        {20.0f, 0.0f, 0.2f, false, false},  // too small for cascade 0 (size key 163 < 393)
        {-10.0f, 0.0f, 2.0f, false, false}, // behind the eye: keys 0
    };
    for (const Case& c : cases) {
        ShadowCasterRecord record;
        record.start = vec3{0.0f, 0.0f, c.depth};
        record.end = vec3{0.0f, 0.0f, c.depth + c.reach};
        record.radius = c.radius;
        // Depth keys come from both ends of the swept caster, so the one at 59 with a reach of 5
        // ends at 64 and crosses the split at 60.8, joining both cascades.
        ComputeShadowCasterKeys(record, nearPlane, vec3{0.0f, -1.0f, 0.0f}, cascades);
        EXPECT_EQ(ShadowCasterInCascade(record, 0, 1.0f), c.in0) << c.depth << " r " << c.radius;
        EXPECT_EQ(ShadowCasterInCascade(record, 1, 1.0f), c.in1) << c.depth << " r " << c.radius;
    }
    // Keys are fixed point with 16384 steps to the unit, so the second cascade's far distance of
    // 228 becomes 3735552.
    EXPECT_EQ(ShadowCascadeFarKey(1, 1.0f), int64_t(228.0 * 16384));
}

// A caster that notes the clip planes and the tile it was drawn with.
class CasterDouble : public RenderSnapshot {
public:
    explicit CasterDouble(gfx::ValidatingDevice& device) : m_device(device) {}
    bool Draw(RenderContext&) override { return true; }
    // One entry goes into each list per depth draw, so the two stay in step and their length is
    // the number of times the caster was drawn.
    bool DrawDepth(RenderContext&) override {
        masks.push_back(m_device.State().RenderStateValue(gfx::RenderState::kClipPlaneEnable));
        tiles.push_back(m_device.State().viewport.y);
        return true;
    }
    std::vector<uint32_t> masks;
    // The viewport's top identifies the tile: 1216 is cascade 0 and 0 is cascade 1.
    std::vector<uint32_t> tiles;

private:
    gfx::ValidatingDevice& m_device;
};

class ShadowMapPassTest : public testing::Test {
protected:
    using K = ShaderParameterKind;
    // The atlas and its depth buffer hold two 1216-texel tiles stacked vertically, and must match
    // in size to be bound together. The cascades are fitted here, before a test adds casters,
    // because caster keys depend on the fitted extents.
    ShadowMapPassTest() {
        std::vector<test::DrawVariable> vars = {{"g_mCamWorldToProject", K::kFloat, 4},
                                                {"g_amViewToShadowTexture", K::kFloat, 8},
                                                {"g_vShadowFade", K::kFloat},
                                                {"g_vShadowNearDist", K::kFloat},
                                                {"g_bShadowCastDepthAsColor", K::kBool},
                                                {"g_samSourceA", K::kTexture}};
        for (const char* name : {"g_vClipPlane0", "g_vClipPlane1", "g_vClipPlane2", "g_vClipPlane3",
                                 "g_vClipPlane4", "g_vClipPlane5"})
            vars.push_back({name, K::kFloat});
        draw = std::make_unique<test::DrawContext>(std::vector<std::string>{"ImageClear", "RenderMesh"}, vars);
        Texture* defaults[kDefaultTextureCount] = {draw->MakeTexture()};
        draw->context->SetDefaultTextures(defaults);
        atlas.Init(draw->device, kTextureRenderTarget, 1216, 2432, kTEXFMT_R32F, 1, kTEXTYPE_Bitmap, true);
        depth.Init(draw->device, kTextureRenderTarget, 1216, 2432, kTEXFMT_D24S8, 1, kTEXTYPE_Bitmap, true);
        SceneFrame& frame = *f.frame;
        SetFrameSwitch(frame.settings.switches, kFrameSwitch_ShadowMaps, true);
        frame.SetupShadowCascades();
        draw->device->BeginScene();
    }
    // The textures are released while the device they were made on is still alive; it goes later,
    // with draw.
    ~ShadowMapPassTest() override {
        draw->device->EndScene();
        atlas.Release();
        depth.Release();
    }
    // A caster at depth z in front of the camera, of radius r.
    ShadowCasterRecord& Caster(CasterDouble& snapshot, float z, float r, uint32_t flags) {
        snapshot.flags = RenderSnapshot::kFlag_Opaque | flags;
        records.push_back(std::make_unique<ShadowCasterRecord>());
        ShadowCasterRecord& record = *records.back();
        // Only a pointer is kept, so the snapshot must outlive the draw that uses the record.
        record.snapshot = &snapshot;
        const SceneView& view = f.frame->viewB;
        record.start = view.position + view.forward * z;
        // The end lies 3 units along the light from the start, so the record spans the caster and
        // some of the shadow it throws.
        record.end = record.start + f.frame->ShadowLight() * 3.0f;
        record.radius = r;
        f.frame->AddShadowCaster(record);
        return record;
    }

    ShadowFrame f;
    std::unique_ptr<test::DrawContext> draw;
    Texture atlas;
    Texture depth;
    // The frame's caster list holds pointers to records. Each record has its own allocation so
    // that growing this vector does not move it.
    std::vector<std::unique_ptr<ShadowCasterRecord>> records;
};

TEST_F(ShadowMapPassTest, CastersDrawIntoTheirTilesWithPlanesOnlyWhenFlagged) {
    SceneFrame& frame = *f.frame;
    CasterDouble nearFlagged(*draw->device);
    CasterDouble spanning(*draw->device);
    CasterDouble fading(*draw->device);
    Caster(nearFlagged, 20.0f, 3.0f, RenderSnapshot::kFlag_DepthUnlessNear);
    Caster(spanning, 60.0f, 5.0f, 0);
    Caster(fading, 20.0f, 3.0f, RenderSnapshot::kFlag_Fading);  // not opaque: never joins
    // Caster sets kFlag_Opaque on each snapshot, the fading one included, so it is the fading flag
    // alone that keeps the third out.
    ASSERT_EQ(frame.shadowCasters.Count(), 2u);

    const gfx::Viewport before = draw->device->State().viewport;
    draw->StartTrace();
    frame.DrawShadowMaps(*draw->context, ShadowMapTargets{&atlas, &depth, 1});

    // The context had no target of its own (the back buffer): the back
    // buffer is bound again with its whole viewport, not the atlas's tile.
    EXPECT_EQ(draw->device->State().viewport.y, before.y);
    EXPECT_EQ(draw->device->State().viewport.width, before.width);
    EXPECT_EQ(draw->device->State().viewport.height, before.height);

    // Both viewports are whole tiles inside the 1216 x 2432 atlas (the strict
    // device fails the test otherwise); cascade 0 lies in the lower tile.
    std::vector<uint32_t> tops;
    // Viewports of other sizes, such as the one restored at the end, are skipped, leaving the
    // tiles in the order they were drawn.
    for (const gfx::TraceEntry& e : draw->Calls(gfx::CallKind::kSetViewport))
        if (e.args[2] == 1216 && e.args[3] == 1216)
            tops.push_back(e.args[1]);
    ASSERT_FALSE(tops.empty());
    EXPECT_EQ(tops.front(), 1216u);
    EXPECT_EQ(tops.back(), 0u);

    // One bit per plane, from bit 0 up: four planes would give 15. At least three are expected,
    // since fewer cannot close a silhouette.
    const uint32_t mask0 = (1u << frame.cascades[0].casterPlaneCount) - 1u;
    EXPECT_GE(frame.cascades[0].casterPlaneCount, 3u);
    EXPECT_EQ(nearFlagged.masks, std::vector<uint32_t>{mask0});
    EXPECT_EQ(nearFlagged.tiles, std::vector<uint32_t>{1216u});
    // The unflagged caster shares cascade 0 with the flagged one yet draws with no planes, so the
    // mask has to be set per caster and not once per tile. At 60 with radius 5 it straddles the
    // split at 60.8 and draws twice.
    EXPECT_EQ(spanning.masks, (std::vector<uint32_t>{0u, 0u}));
    EXPECT_EQ(spanning.tiles, (std::vector<uint32_t>{1216u, 0u}));
    EXPECT_TRUE(fading.masks.empty());
    EXPECT_EQ(frame.cascades[0].drawnCasters, 2u);
    EXPECT_EQ(frame.cascades[1].drawnCasters, 1u);

    // The planes are off after the pass and the context is as it was.
    EXPECT_EQ(draw->device->State().RenderStateValue(gfx::RenderState::kClipPlaneEnable), 0u);
    EXPECT_EQ(draw->context->DepthOffset(), 0.0f);
    EXPECT_EQ(draw->context->passMask, 0xFFFFFFFFu);
    EXPECT_EQ(draw->context->shaderOverride, nullptr);
    EXPECT_FALSE(draw->Bool(ShaderVars::g_bShadowCastDepthAsColor));
    EXPECT_EQ(draw->context->Binding()->AnisotropyLimit(), 2u);
}

TEST_F(ShadowMapPassTest, ASliceWithoutSilhouettePlanesDrawsWithoutClipPlanes) {
    SceneFrame& frame = *f.frame;
    CasterDouble flagged(*draw->device);
    Caster(flagged, 20.0f, 3.0f, RenderSnapshot::kFlag_DepthUnlessNear);
    // Overwrites what the fixture's fit stored, so it must come after that fit. The mask for zero
    // planes is (1 << 0) - 1 = 0.
    frame.cascades[0].casterPlaneCount = 0;  // what SilhouettePlanes answers for fewer than three
    frame.DrawShadowMaps(*draw->context, ShadowMapTargets{&atlas, &depth, 1});
    EXPECT_EQ(flagged.masks, std::vector<uint32_t>{0u});
}

TEST_F(ShadowMapPassTest, CasterSwitchOffDrawsOnlyTheClears) {
    SceneFrame& frame = *f.frame;
    // The tiles are still cleared with the switch off, so a shader that samples the atlas finds no
    // shadows left from an earlier frame.
    SetFrameSwitch(frame.settings.switches, kFrameSwitch_ShadowMaps, false);
    CasterDouble caster(*draw->device);
    Caster(caster, 20.0f, 3.0f, 0);
    draw->StartTrace();
    frame.DrawShadowMaps(*draw->context, ShadowMapTargets{&atlas, &depth, 1});
    EXPECT_TRUE(caster.masks.empty());
    EXPECT_EQ(draw->Calls(gfx::CallKind::kClear).size(), 2u);
    EXPECT_EQ(draw->Calls(gfx::CallKind::kDrawIndexedPrimitive).size(), 2u);  // one ImageClear quad a tile
}

TEST_F(ShadowMapPassTest, DepthOffsetFollowsTheSoftShadowCondition) {
    // The offset each cascade draws with: 3^i / slice depth x R x b.
    struct Case {
        uint32_t supersampling;
        bool alternate;
        float bias;
    };
    for (const Case& c : {Case{1, false, 0.22f}, Case{2, false, 0.1f}, Case{1, true, 0.1f}}) {
        SceneFrame& frame = *f.frame;
        frame.settings.options.shadowAlternate = c.alternate;
        float seen[2] = {};
        // Reads the offset from inside the draw, the only time it is visible, as the pass puts it
        // back to 0 afterwards. The first call is cascade 0, the second cascade 1.
        struct Probe : RenderSnapshot {
            float* out;
            uint32_t n = 0;
            bool Draw(RenderContext&) override { return true; }
            bool DrawDepth(RenderContext& context) override {
                if (n < 2)
                    out[n++] = context.DepthOffset();
                return true;
            }
        } probe;
        probe.out = seen;
        probe.flags = RenderSnapshot::kFlag_Opaque;
        ShadowCasterRecord record;
        record.snapshot = &probe;
        // The record bypasses AddShadowCaster, so its keys are filled in by hand: a far key well
        // past 228 x 16384 and a size key of 1.0 in fixed point put it in both cascades.
        record.farKey = int64_t(1) << 40;
        record.sizeKeys[0] = record.sizeKeys[1] = 16384;
        record.start = record.end = frame.viewB.position + frame.viewB.forward * 40.0f;
        record.radius = 200.0f;
        // The record lives for one turn of the loop, so the pointer left by the previous case must
        // go before the next pass walks the list.
        frame.shadowCasters.Clear();
        frame.shadowCasters.PushBack(&record);
        frame.DrawShadowMaps(*draw->context, ShadowMapTargets{&atlas, &depth, c.supersampling});
        // Both cascades must have drawn, or the comparison below would read an entry that was
        // never filled.
        ASSERT_EQ(probe.n, 2u);
        // With bias 0.22, cascade 0 expects 0.22 / range and cascade 1 expects 0.66 / range, each
        // with its own range.
        for (uint32_t i = 0; i < 2; ++i)
            EXPECT_FLOAT_EQ(seen[i], std::pow(3.0f, float(i)) / frame.cascades[i].range * c.bias) << i;
    }
}

TEST(ShadowCascades, ShadowConstantsByHand) {
    ShadowFrame f;
    f.frame->settings.perf.shadowRangeScale = 0.5f;
    test::DrawContext draw{{"A"},
                           {{"g_vShadowNearDist", ShaderParameterKind::kFloat},
                            {"g_vShadowFarDist", ShaderParameterKind::kFloat},
                            {"g_vShadowFade", ShaderParameterKind::kFloat}}};
    f.frame->SetShadowConstants(*draw.context);
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vShadowNearDist)[1], 30.4f);
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vShadowFarDist)[0], 30.4f);
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vShadowFarDist)[1], 114.0f);
    // The fade length is 35 percent of the second cascade's scaled depth: 167.2 x 0.5 x 0.35 =
    // 29.26. The two fade constants are then about 0.0342 and 84.74 / 29.26, about 2.896.
    const float e = (228.0f - 60.8f) * 0.5f * 0.35f;
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vShadowFade)[0], 1.0f / e);
    EXPECT_FLOAT_EQ(draw.Floats(ShaderVars::g_vShadowFade)[1], (114.0f - e) / e);
}


class OcclusionOverlayTest : public testing::Test {
protected:
    OcclusionOverlayTest() {
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        std::vector<std::string> programs;
        // Programs are registered under their built-in names, which lets a test recognise the last
        // pass by the name of the bound program.
        for (uint32_t id : {ShaderIds::ImageCopy, ShaderIds::RenderSSAO, ShaderIds::RenderSSAODepth,
                            ShaderIds::ImageShadowOverlayLo, ShaderIds::ImageBilateralFilterWide,
                            ShaderIds::ImageBilateralUpscale, ShaderIds::ImageShadowGenerateStencil,
                            ShaderIds::ImageShadowOverlay, ShaderIds::ImageShadowOverlayWide})
            programs.push_back(ShaderId::BuiltIn(id).name);
        using K = ShaderParameterKind;
        draw = std::make_unique<test::DrawContext>(
            programs,
            std::vector<test::DrawVariable>{{"g_samSourceA", K::kTexture}, {"g_samSSAOLinearDepth", K::kTexture},
                                            {"g_vSSAOSampleToTexture", K::kFloat}, {"g_iCurrentShadowMapIndex", K::kInt}},
            m.device.get());
        Texture* defaults[kDefaultTextureCount] = {draw->MakeTexture()};
        draw->context->SetDefaultTextures(defaults);
        m.device->BeginScene();
    }
    ~OcclusionOverlayTest() override {
        m.device->EndScene();
        // Drops the context's hold on its targets before the context itself is destroyed.
        draw->context->SetRenderTarget(nullptr, nullptr, true);
        draw.reset();
        frame.reset();
        SceneFrame::FreeArenaPool();
    }
    // Declared first so that it is destroyed last: the draw context is built on this manager's
    // device.
    test::DeviceManager m{64, 48};
    std::unique_ptr<SceneFrame> frame;
    std::unique_ptr<test::DrawContext> draw;
};

TEST_F(OcclusionOverlayTest, PassesFollowTheOcclusionAndShadowOptions) {
    struct Case {
        bool occlusion, overlayOnly, shadows;
        uint32_t supersampling;
        uint64_t draws;
        const char* last;
    };
    // Differences between rows show what each option costs. With only the overlay wanted, shadows
    // add one draw, 4 to 5; the full path has a sixth, the final overlay drawn after the upscale.
    const Case cases[] = {
        {true, false, true, 1, 6, "ImageShadowOverlay"},
        {true, false, true, 2, 6, "ImageShadowOverlayWide"},  // supersampling widens the filter
        {false, true, true, 1, 5, "ImageBilateralUpscale"},   // overlay only ends after the upscale
        {false, true, false, 1, 4, "ImageBilateralUpscale"},
        {false, false, true, 1, 2, "ImageShadowOverlay"},     // the overlay cleared, then the shadows
        {false, false, false, 1, 0, ""},
    };
    for (const Case& c : cases) {
        const uint32_t flags = c.supersampling == 2 ? kDisplaySsaa2x : 0;
        // Built anew for each case because the supersampling flag is passed at construction.
        RenderTargetSet targets(*m.manager, nullptr, flags);
        frame->settings.options.ambientOcclusion = c.occlusion;
        frame->settings.options.occlusionOverlayOnly = c.overlayOnly;
        SetFrameSwitch(frame->settings.switches, kFrameSwitch_ShadowMaps, c.shadows);
        // The counter runs on across cases, so only the difference belongs to this one.
        const uint64_t before = m.device->TotalCounters().draws;
        draw->StartTrace();
        // Forgets the program the previous case left selected, so the name checked below comes
        // from this case's own passes.
        draw->context->SelectShader(nullptr);
        frame->DrawOcclusionAndShadowOverlay(*draw->context, targets);
        const int line = int(&c - cases);
        EXPECT_EQ(m.device->TotalCounters().draws - before, c.draws) << "case " << line;
        if (c.draws != 0) {
            EXPECT_EQ(draw->BoundProgram(), c.last) << "case " << line;
        }
        // The clear stands in for the occlusion passes when neither option asks for them, even in
        // the last case, which draws nothing.
        EXPECT_EQ(draw->Calls(gfx::CallKind::kClear).size(), c.occlusion || c.overlayOnly ? 0u : 1u) << line;
        EXPECT_EQ(draw->context->passMask, 0xFFFFFFFFu);
        // The target set dies at the end of this turn, so the context must let go of its surfaces
        // first.
        draw->context->SetRenderTarget(nullptr, nullptr, true);
    }
}

}  // namespace
}  // namespace Yx
