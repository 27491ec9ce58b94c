/*
 * Covers how lights are chosen for single snapshots and how deferred light volumes are drawn. The
 * selection tests fill a frame with lights, build the grid and pass a snapshot to
 * SelectObjectLights, which writes the chosen lights and flags into that snapshot. The deferred
 * tests draw on a validating device and read back the recorded calls, constants and render states.
 * The grid has to be built after the lights are added and before selection uses it.
 */
#include "render/scene/local_lights.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "render/device/draw_test_support.h"
#include "render/device/render_device_test_support.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/light_records.h"
#include "render/scene/light_volume_test_support.h"
#include "render/scene/render_snapshot.h"
#include "render/scene/render_mesh_test_support.h"

namespace Yx {
namespace {

using S = RenderSnapshot;
using Kind = ShaderParameterKind;

// A snapshot reduced to what selection needs, a set of flags and a box. Its draw calls do nothing
// and report success.
class LitBoxSnapshot final : public RenderSnapshot {
public:
    LitBoxSnapshot(uint32_t f, const Box3& box) {
        flags = f;
        bounds = box;
    }
    bool Draw(RenderContext&) override { return true; }
    bool DrawDepth(RenderContext&) override { return true; }
};

// Adds a light and returns a reference into frame.pointLights, so a caller that keeps it should
// add no more lights while using it. The distance sets the sort key directly and need not agree
// with the position, which lets a test choose order and reach separately. Both intensities are 1,
// so the light is not skipped as too faint.
PointLightRecord& AddPointLight(SceneFrame& frame, const vec3& position, float radius, float distance,
                                bool staticOnly = false) {
    PointLightRecord& light = frame.pointLights[uint32_t(frame.pointLights.PushBack(PointLightRecord()))];
    light.position = position;
    light.radius = radius;
    light.intensity = 1.0f;
    light.innerIntensity = 1.0f;
    light.distanceKey = FixedPointKey(distance);
    light.staticOnly = staticOnly ? 1 : 0;
    return light;
}

const Box3 kUnitBox(vec3{-1, -1, -1}, vec3{1, 1, 1});

TEST(LocalLights, AFrameWithoutLightsClearsTheColourFlagAndStartsNoTask) {
    SceneFrame::InitArenaPool();
    {
        // The dispatcher has no thread pool. That is enough here because no task is started, and
        // for the same reason nothing has to be waited for.
        TaskDispatcher batch(0, 0, nullptr, 1);
        SceneFrame frame;
        frame.dispatchers[1] = &batch;
        LitBoxSnapshot a(S::kFlag_Colour | S::kFlag_Blended | S::kFlag_LocalLights, kUnitBox);
        LitBoxSnapshot b(S::kFlag_Colour | S::kFlag_Opaque | S::kFlag_StaticMesh, kUnitBox);
        frame.dynamicMeshes.PushBack(&a);
        frame.staticMeshes.PushBack(&b);
        frame.BuildLocalLightGrid();
        frame.GatherLocalLights();
        EXPECT_EQ(frame.localLightTasks.Count(), 0u);
        // The colour flag marks a snapshot that still has to choose its lights, so it goes even
        // when there are none to choose from.
        EXPECT_EQ(a.flags & S::kFlag_Colour, 0u);
        EXPECT_EQ(b.flags & S::kFlag_Colour, 0u);
        EXPECT_NE(a.flags & S::kFlag_LocalLights, 0u);  // kept as it was
        // Both snapshots live on the stack, so the lists let go of them before the frame is
        // destroyed.
        frame.dynamicMeshes.Clear();
        frame.staticMeshes.Clear();
    }
    SceneFrame::FreeArenaPool();
}

TEST(LocalLights, ABlendedSnapshotKeepsTheFourNearestLightsInAscendingOrder) {
    SceneFrame frame(false);
    // All six lights reach the box. The farthest sits at x = 5, z = 2, which is 4 and 1 away from
    // the box, or about 4.12 against a radius of 5. The keys alone decide, so 5 and 6 are dropped.
    const float distances[] = {6, 2, 5, 1, 4, 3};
    for (uint32_t i = 0; i < 6; ++i)
        AddPointLight(frame, vec3{float(i), 0, 2}, 5.0f, distances[i]);
    // This light has the smallest key and would take the first slot if reach were not tested
    // before the order.
    AddPointLight(frame, vec3{40, 0, 40}, 2.0f, 0.5f);  // nearest to the eye, out of reach
    frame.BuildLocalLightGrid();
    LitBoxSnapshot blended(S::kFlag_Colour | S::kFlag_Blended, kUnitBox);
    EXPECT_EQ(SelectObjectLights(frame.localLightGrid, frame.pointLights.Data(), 0, blended, nullptr), 1u);
    const float expected[4] = {1, 2, 3, 4};
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_NE(blended.localPointLights[i], nullptr) << i;
        EXPECT_EQ(blended.localPointLights[i]->distanceKey, FixedPointKey(expected[i])) << i;
    }
    // Choosing swaps the flags: the colour flag is cleared and the local-lights flag is set.
    EXPECT_EQ(blended.flags & (S::kFlag_Colour | S::kFlag_LocalLights), uint32_t(S::kFlag_LocalLights));
    // Opaque without 0x2000: only the colour flag goes.
    LitBoxSnapshot opaque(S::kFlag_Colour | S::kFlag_Opaque, kUnitBox);
    EXPECT_EQ(SelectObjectLights(frame.localLightGrid, frame.pointLights.Data(), 0, opaque, nullptr), 0u);
    EXPECT_EQ(opaque.localPointLights[0], nullptr);
    EXPECT_EQ(opaque.flags, uint32_t(S::kFlag_Opaque));
}

TEST(LocalLights, PriorityOrdersBeforeTheKeyAndTheLaterEqualLightGoesFirst) {
    SceneFrame frame(false);
    // The keys are all equal, so priority decides and the lower number goes first. Lights 1 and 3
    // tie at priority 1 and the later one, 3, leads. Light 0 has the highest number and falls out
    // of the four slots.
    const int32_t priorities[] = {3, 1, 2, 1, 0};
    for (uint32_t i = 0; i < 5; ++i)
        AddPointLight(frame, vec3{float(i) * 0.1f, 0, 0}, 5.0f, 0.0f).priority = priorities[i];
    frame.BuildLocalLightGrid();
    LitBoxSnapshot blended(S::kFlag_Colour | S::kFlag_Blended, kUnitBox);
    ASSERT_EQ(SelectObjectLights(frame.localLightGrid, frame.pointLights.Data(), 0, blended, nullptr), 1u);
    const PointLightRecord* expected[4] = {&frame.pointLights[4], &frame.pointLights[3], &frame.pointLights[1],
                                           &frame.pointLights[2]};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(blended.localPointLights[i], expected[i]) << i;
}

TEST(LocalLights, ReachFlagsAndBrokenBoxes) {
    SceneFrame frame(false);
    // Exactly at its radius from the box (3 along x): accepted.
    AddPointLight(frame, vec3{4, 0, 0}, 3.0f, 1.0f);
    frame.BuildLocalLightGrid();
    LitBoxSnapshot touching(S::kFlag_Colour | S::kFlag_Blended, kUnitBox);
    EXPECT_EQ(SelectObjectLights(frame.localLightGrid, frame.pointLights.Data(), 0, touching, nullptr), 1u);
    // Without 0x80 the slots and 0x100 stay as they are.
    LitBoxSnapshot settled(S::kFlag_Blended | S::kFlag_LocalLights, kUnitBox);
    // Slot 2 is filled by hand and slot 0 left null. A fresh selection would put the light in slot
    // 0, so this pattern shows that the slots were not touched. The call still returns 1 for a
    // snapshot that already carries the local-lights flag.
    settled.localPointLights[2] = &frame.pointLights[0];
    EXPECT_EQ(SelectObjectLights(frame.localLightGrid, frame.pointLights.Data(), 0, settled, nullptr), 1u);
    EXPECT_EQ(settled.localPointLights[2], &frame.pointLights[0]);
    EXPECT_EQ(settled.localPointLights[0], nullptr);
    // Boxes far out or not numbers query without converting out of range.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Box3& box : {Box3(vec3{-1e6f, -1e6f, -1e6f}, vec3{1e6f, 1e6f, 1e6f}),
                            Box3(vec3{nan, nan, nan}, vec3{nan, nan, nan}),
                            Box3(vec3{1e30f, 0, 1e30f}, vec3{2e30f, 1, 2e30f})}) {
        LitBoxSnapshot broken(S::kFlag_Colour | S::kFlag_Blended, box);
        SelectObjectLights(frame.localLightGrid, frame.pointLights.Data(), 0, broken, nullptr);
        // Whatever such a box picks up, the snapshot must count as settled afterwards.
        EXPECT_EQ(broken.flags & S::kFlag_Colour, 0u);
    }
}

TEST(LocalLights, AStaticOnlyLightLightsStaticMeshesOnly) {
    SceneFrame frame(false);
    // The light reaches the box in both cases, so the static-mesh flag on the snapshot is the sole
    // difference between the two results.
    AddPointLight(frame, vec3{0, 0, 2}, 5.0f, 1.0f, true);
    frame.BuildLocalLightGrid();
    LitBoxSnapshot dynamicMesh(S::kFlag_Colour | S::kFlag_Blended, kUnitBox);
    LitBoxSnapshot staticMesh(S::kFlag_Colour | S::kFlag_Blended | S::kFlag_StaticMesh, kUnitBox);
    EXPECT_EQ(SelectObjectLights(frame.localLightGrid, frame.pointLights.Data(), 0, dynamicMesh, nullptr), 0u);
    EXPECT_EQ(SelectObjectLights(frame.localLightGrid, frame.pointLights.Data(), 0, staticMesh, nullptr), 1u);
    EXPECT_EQ(staticMesh.localPointLights[0], &frame.pointLights[0]);
}

TEST(LocalLights, TheProjectedLightGoesToBlendedSnapshotsItsFrustumMeets) {
    SceneFrame frame(false);
    ProjectedLightRecord lights[2];
    // The first light is out of reach, so the search has to go on to the second instead of
    // stopping at the first miss.
    Frustum::ComputeCorners(Matrix44::Translation(vec3{100, 0, 0}), &lights[0].frustum);  // far away
    Frustum::ComputeCorners(Matrix44(), &lights[1].frustum);
    // A fading snapshot takes the projected light just as a blended one would, although it lacks
    // the blended flag.
    LitBoxSnapshot blended(S::kFlag_Colour | S::kFlag_Fading, kUnitBox);
    LitBoxSnapshot lit(S::kFlag_Colour | S::kFlag_Opaque | S::kFlag_LightsEveryPass, kUnitBox);
    // Point lights are left out altogether: a null grid and a null light array are accepted, and
    // the count of 2 belongs to the projected lights.
    EXPECT_EQ(SelectObjectLights(nullptr, nullptr, 2, blended, lights), 1u);
    EXPECT_EQ(blended.localProjectedLight, &lights[1]);
    EXPECT_EQ(SelectObjectLights(nullptr, nullptr, 2, lit, lights), 0u);
    EXPECT_EQ(lit.localProjectedLight, nullptr);
}

// Deferred light volumes drawn on the validating device.
class DeferredLights : public ::testing::Test {
protected:
    // Both light kinds use the same box geometry. The trace is started last, so the setup leaves
    // nothing in it.
    DeferredLights()
        : draw({"RenderDeferredLightStencil", "RenderDeferredLightStencilStaticOnly", "RenderDeferredPointLight",
                "RenderDeferredPointLightNoSpecular", "RenderDeferredProjectedLight",
                "RenderDeferredProjectedLightNoSpecular"},
               {{"g_mModelToCamWorld", Kind::kFloat, 4}, {"g_vProjectedLightAttenuation", Kind::kFloat}},
               devices.device.get()) {
        test::LookFromOrigin(frame);
        frame.targets.pointLightVolume = volume.buffers;
        frame.targets.projectedLightVolume = volume.buffers;
        Texture* depth = draw.MakeTexture(kTextureRenderTarget, kTEXFMT_D24S8);
        Texture* colour = draw.MakeTexture(kTextureRenderTarget);
        draw.context->SetRenderTarget(colour, depth, true);
        devices.device->BeginScene();
        draw.StartTrace();
    }
    // Closes the scene begun in the constructor while the device still exists, since members are
    // destroyed after this body has run.
    ~DeferredLights() override { devices.device->EndScene(); }

    // The draws and stencil clears in order: 'd' and 'c'.
    std::string Trace() {
        // Reading stops the trace and starts a new one, so each call returns just the work done
        // since the previous call.
        draw.device->StopTrace();
        std::string out;
        for (const gfx::TraceEntry& entry : draw.device->GetTrace().Entries())
            if (entry.kind == gfx::CallKind::kDrawIndexedPrimitive)
                out += 'd';
            else if (entry.kind == gfx::CallKind::kClear)
                out += 'c';
        draw.StartTrace();
        return out;
    }
    uint32_t Word(uint32_t word) { return draw.context->Cache().Wanted().words[word]; }

    // The order of these members matters: volume and draw are built from devices, so devices comes
    // first and is destroyed after them.
    test::DeviceManager devices;
    test::LightVolumeGeometry volume{*devices.manager};
    test::DrawContext draw;
    SceneFrame frame{false};
};

TEST_F(DeferredLights, StaticOnlyLightsDrawFirstAndTheStencilIsClearedOnceBeforeTheOthers) {
    const vec3 ahead = frame.viewB.forward * 50.0f;
    AddPointLight(frame, ahead, 2.0f, 50.0f);
    AddPointLight(frame, ahead, 2.0f, 50.0f, true);
    AddPointLight(frame, ahead, 2.0f, 50.0f);
    frame.DrawDeferredLights(*draw.context);
    // A light takes two draws. The static-only light was added second but comes first as "dd",
    // then the clear, then two draws for each of the other lights.
    EXPECT_EQ(Trace(), "ddcdddd");
}

TEST_F(DeferredLights, AFaintLightIsNotDrawn) {
    PointLightRecord& faint = AddPointLight(frame, frame.viewB.forward * 50.0f, 2.0f, 50.0f);
    // The cut-off lies between 0.0005 and 0.002, and a light is skipped when both of its
    // intensities are below it.
    faint.intensity = 0.0005f;
    faint.innerIntensity = 0.0f;
    frame.DrawDeferredLights(*draw.context);
    EXPECT_EQ(Trace(), "c");  // the stencil clear, no draw
    faint.innerIntensity = 0.002f;  // the inner core alone still lights
    frame.DrawDeferredLights(*draw.context);
    EXPECT_EQ(Trace(), "cdd");
}

// A light without a volume draws nothing and binds nothing: the list after
// the lights (decals, translucent meshes) must bind its own programs.
TEST_F(DeferredLights, ALightWithoutAVolumeLeavesNoProgramBound) {
    // Takes away the buffers set by the fixture, so the light has a valid frustum and intensity
    // but no geometry to draw.
    frame.targets.projectedLightVolume = LightVolumeBuffers();
    ProjectedLightRecord& light = frame.projectedLights[uint32_t(frame.projectedLights.PushBack(ProjectedLightRecord()))];
    light.intensity = 1.0f;
    Frustum::ComputeCorners(Matrix44::Translation(frame.viewB.forward * 50.0f), &light.frustum);
    frame.DrawDeferredLights(*draw.context);
    EXPECT_EQ(Trace(), "c");
    EXPECT_FALSE(draw.context->ProgramBound());
}

TEST_F(DeferredLights, AttenuationStartsBeforeTheFarDistance) {
    ProjectedLightRecord& light = frame.projectedLights[uint32_t(frame.projectedLights.PushBack(ProjectedLightRecord()))];
    light.intensity = 1.0f;
    // Near lies beyond far, so the start is taken as 500 - 0.1 = 499.9 and the inverse of the band
    // is about 10. Float steps are coarser near 500, hence the wide tolerance.
    light.params.nearDistance = 1000.0f;
    light.params.farDistance = 500.0f;
    light.params.fieldOfView = 90.0f;
    light.params.diameter = 2.0f;
    Frustum::ComputeCorners(Matrix44::Translation(frame.viewB.forward * 50.0f), &light.frustum);
    frame.DrawDeferredProjectedLight(*draw.context, light, false);
    const float* attenuation = draw.Floats(ShaderVars::g_vProjectedLightAttenuation);
    EXPECT_FLOAT_EQ(attenuation[0], 499.9f);
    EXPECT_NEAR(attenuation[1], 10.0f, 1e-2f);
    EXPECT_FLOAT_EQ(attenuation[3], 501.0f);  // (far + diameter / tan 45 / 2) x tan 45
    // There is no clear here because the light is drawn directly. The stencil clear belongs to
    // DrawDeferredLights.
    EXPECT_EQ(Trace(), "dd");
}

TEST_F(DeferredLights, AVolumeHoldingTheNearPlaneDrawsInsideOut) {
    struct Case {
        float distance;
        uint32_t cull;
        uint32_t depthFunction;
    };
    // At distance 0 the eye sits in the middle of a light of radius 2, where the front faces
    // cannot be relied on, so the cull mode and the depth function both switch. At 50 the volume
    // lies wholly ahead and the usual pair is used.
    const Case cases[] = {{0.0f, kCullClockwise, 7u}, {50.0f, kCullCounterClockwise, 4u}};
    for (const Case& c : cases) {
        // Leaves one light per case. The states are read after the draw, so they are those its
        // last pass asked for.
        frame.pointLights.Clear();
        const PointLightRecord& light =
            AddPointLight(frame, frame.viewB.position + frame.viewB.forward * c.distance, 2.0f, c.distance);
        frame.DrawDeferredPointLight(*draw.context, light, false);
        EXPECT_EQ(Word(kRSW_CullMode), c.cull) << c.distance;
        EXPECT_EQ(Word(kRSW_ZFunc), c.depthFunction) << c.distance;
    }
}

}  // namespace
}  // namespace Yx
