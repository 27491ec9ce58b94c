/*
 * Exercises the sums and decisions that choose whether a mesh is drawn, at which level, how faded
 * and with what sort key. The first group calls the static helpers directly, mostly with integer
 * keys, while the FrameCullingTest group puts a mesh at a known distance and sends it through
 * SceneFrame. There a cull call reads the instance's world bounds, the view and the frame's
 * settings, then appends a snapshot to the frame and updates the level the instance requests.
 * Snapshots pile up in one frame for the length of a test, so the counts checked at the end cover
 * each earlier call.
 */
#include "render/scene/mesh_culling.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/scene/co_light.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/decal_snapshot.h"
#include "render/scene/data/visual_type.h"
#include "render/scene/frame_settings.h"
#include "render/scene/mesh_instance.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/render_mesh_test_support.h"
#include "render/scene/render_residency.h"
#include "render/scene/render_residency_test_support.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

// Multiplying the estimate by the true square root should give 1 at any magnitude, so the
// tolerance is a relative one and means the same at 1e-30 as at 1e30.
TEST(MeshCulling, ReciprocalSqrtEstimateIsClose) {
    for (float x : {1e-30f, 0.5f, 1.0f, 2.0f, 1234.5f, 1e30f})
        EXPECT_NEAR(MeshCulling::ReciprocalSqrt(x) * std::sqrt(x), 1.0f, 1e-5f) << x;
}

// The plain case has radius 1 at distance 10 and gives 0.5 / sqrt(100 - 1), about 0.05. Inside the
// radius the difference under the root turns negative (0.25 - 1), so that case must be answered
// with 1 before the root is taken. The last row would be 100 / sqrt(3), about 57.7, without the
// clamp.
TEST(MeshCulling, ScreenSizeCases) {
    struct Case {
        float distance, radius, inverseHalfDiagonal, expected;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 1.0f},                        // at the centre
        {0.5f, 1.0f, 1.0f, 1.0f},                        // inside the radius
        {10.0f, 0.0f, 1.0f, 0.0f},                       // no radius
        {10.0f, 1.0f, 0.5f, 0.5f / std::sqrt(99.0f)},    // the plain formula
        {2.0f, 1.0f, 100.0f, 1.0f},                      // clamped to the screen
    };
    for (const Case& c : cases)
        EXPECT_NEAR(MeshCulling::ScreenSize(c.distance, c.radius, c.inverseHalfDiagonal), c.expected, 1e-5f)
            << c.distance << " " << c.radius;
}

TEST(MeshCulling, RampEndsAndEqualComponents) {
    // The arguments are value, start and end: 150 lies (150 - 100) / (200 - 100) = 0.5 of the way,
    // and 250 is clamped to 1.
    EXPECT_EQ(MeshCulling::Ramp(100.0f, 100.0f, 200.0f), 0.0f);
    EXPECT_EQ(MeshCulling::Ramp(150.0f, 100.0f, 200.0f), 0.5f);
    EXPECT_EQ(MeshCulling::Ramp(250.0f, 100.0f, 200.0f), 1.0f);
    // With equal ends the division would be by zero, so the ramp becomes a step: 0 below the
    // shared value and 1 from it onwards.
    EXPECT_EQ(MeshCulling::Ramp(99.0f, 100.0f, 100.0f), 0.0f);
    EXPECT_EQ(MeshCulling::Ramp(100.0f, 100.0f, 100.0f), 1.0f);
    // Reversed ranges (the shader ramps) run downward.
    EXPECT_EQ(MeshCulling::Ramp(10000.0f, 20000.0f, 10000.0f), 1.0f);
    // The second argument is the end that yields 0 even when it is the larger one, so 20000 gives
    // 0 here and 10000 gives 1.
    EXPECT_EQ(MeshCulling::Ramp(20000.0f, 20000.0f, 10000.0f), 0.0f);
}

// Keys count in steps of 1/16384 and drop the fraction: 0.028 * 16384 = 458.75 becomes 458, where
// rounding would give 459. 0.0279 gives 457.1 and so falls one key short of the caster limit.
TEST(MeshCulling, ShadowCasterKeyIsTruncated) {
    EXPECT_EQ(MeshCulling::kShadowCasterKey, 458);
    EXPECT_EQ(FixedPointKey(0.0279f), 457);
    EXPECT_EQ(FixedPointKey(0.028f), 458);
}

// Thresholds 0.5, 0.25, 0.1, 0.05 with 10% hysteresis; distance never
// limits.
VisualTypeDefinition HysteresisType() {
    VisualTypeDefinition type;
    const float diagonal[] = {0.5f, 0.25f, 0.1f, 0.05f};
    for (uint32_t i = 0; i < VisualTypeDefinition::kLevels; ++i) {
        type.diagonalLODThresholds[i] = diagonal[i];
        type.diagonalLODHysteresis[i] = 0.1f;
        type.distanceLODThresholds[i] = 1e6f;
    }
    // The selection tests read the integer keys, not these floats, so the keys have to be derived
    // after the thresholds and hysteresis are filled in.
    type.DeriveKeys();
    return type;
}

TEST(MeshCulling, HysteresisHoldsTheCurrentLevel) {
    const VisualTypeDefinition type = HysteresisType();
    const int64_t t0 = type.diagonalThresholdKeys[0];
    const int64_t h0 = type.diagonalHysteresisKeys[0];
    // With a hysteresis of zero the rows below would collapse onto the bare threshold and no
    // longer tell a held level from a fresh choice.
    ASSERT_GT(h0, 0);
    struct Case {
        int64_t diagonal;
        int32_t current, expected;
    };
    // The keys lie one step apart on each side of the band. Level 1 survives up to and including
    // T0 + H0, while level 0 is already lost at T0 - H0 exactly, so the two edges are not
    // symmetrical. A current level of -1 has nothing to hold on to and uses the bare threshold.
    const Case cases[] = {
        {t0 + h0, 1, 1},      // inward, not past T0 + H0: level 1 kept
        {t0 + h0 + 1, 1, 0},  // past it: level 0
        {t0 - h0 + 1, 0, 0},  // outward by less than the hysteresis: kept
        {t0 - h0, 0, 1},      // outward past T0 - H0
        {t0 + 1, -1, 0},      // no current level
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeshCulling::SelectFromKeys(type, c.diagonal, 0, c.current, true), c.expected)
            << c.diagonal << " from " << c.current;
    // With the last argument false the current level has no say: a size equal to T0 belongs to
    // level 1 and one key more to level 0. A size of 0 passes none of the four thresholds and ends
    // at level 4.
    EXPECT_EQ(MeshCulling::SelectFromKeys(type, t0, 0, 1, false), 1);
    EXPECT_EQ(MeshCulling::SelectFromKeys(type, t0 + 1, 0, 1, false), 0);
    EXPECT_EQ(MeshCulling::SelectFromKeys(type, 0, 0, 0, false), 4);
    // The distance step starts from the size's level.
    VisualTypeDefinition near = type;
    // The key is written directly, after DeriveKeys has run on the copied type. The size alone
    // would choose level 0, but distance 20 lies beyond the new limit of 10 and pushes the result
    // to 1; the next limit, at 1e6, stops it there.
    near.distanceThresholdKeys[0] = FixedPointKey(10.0);
    EXPECT_EQ(MeshCulling::SelectFromKeys(near, t0 + h0 + 1, FixedPointKey(20.0), 1, true), 1);
}

TEST(MeshCulling, FrameSwitchesForcedLevelAndCoarseDetail) {
    MeshInstance instance;
    struct Case {
        uint8_t levels, levelOfDetail, meshLOD;
        int32_t forced;
        bool coarse;
        uint8_t fullDetailRequest;
        int32_t fullDetailCount;
        int32_t expected;
    };
    // A forced level of -1 means none. The instance is freshly made and has no mesh set, so where
    // the row keeps the current level the answer is -1. The coarse-detail flag raises the answer
    // from 0 to 1 in the two pairs of rows that differ in nothing else.
    const Case cases[] = {
        {0, 1, 1, -1, false, 0, 0, 0},  // levels switch off
        {0, 1, 1, -1, true, 0, 0, 1},   // ... while the coarse-detail flag is set
        {1, 1, 1, 2, false, 0, 0, 2},   // forced level
        {1, 0, 1, -1, false, 0, 0, -1}, // level-of-detail off keeps the current level
        {1, 1, 0, -1, false, 0, 0, 0},  // the type's mesh levels off
        {1, 1, 0, -1, true, 0, 0, 1},
        {1, 1, 1, -1, false, 1, 1, 0},  // full detail
        {1, 1, 1, -1, false, 0, 0, 4},  // nothing on screen: the coarsest
    };
    for (const Case& c : cases) {
        FrameSettings settings;
        // The array starts at switch number 40, so the switch's number has to be reduced by 40 to
        // index it.
        settings.switches.switches40[RenderSwitches::kSwitch_Levels - 40] = c.levels;
        settings.switches.value44 = c.forced;
        settings.options.levelOfDetail = c.levelOfDetail;
        settings.options.meshLODs[0] = c.meshLOD;
        settings.options.fullDetailCount = c.fullDetailCount;
        RenderResidency::SetCoarseDetail(c.coarse);
        // Size and distance are both passed as 0, so whatever is not decided by a switch falls
        // through to the coarsest level, as the last row shows.
        EXPECT_EQ(MeshCulling::SelectLevel(instance, settings, 0, 0, c.fullDetailRequest), c.expected)
            << int(c.levels) << int(c.levelOfDetail) << int(c.meshLOD) << c.forced << c.coarse;
    }
    // The flag is static state of RenderResidency and outlives this test, so it is put back for
    // the tests that run afterwards in the same process.
    RenderResidency::SetCoarseDetail(false);
}

TEST(MeshCulling, IncludersPassEverythingWhenThereAreNone) {
    const Box3 box(vec3{0, 0, 0}, vec3{1, 1, 1});
    EXPECT_TRUE(OverlapsAnyBox(box, nullptr, 0));
    // Five boxes padded to eight by repeating the first.
    Box3 boxes[8];
    // The boxes start at x = 10, 20, 30, 40 and 50, then 10, 20 and 30 again in slots 5 to 7.
    // Whatever is read beyond the count of 5 therefore repeats a real box and cannot add a hit of
    // its own.
    for (uint32_t i = 0; i < 8; ++i) {
        const float x = 10.0f * float(i % 5 + 1);
        boxes[i] = Box3(vec3{x, 0, 0}, vec3{x + 1, 1, 1});
    }
    EXPECT_FALSE(OverlapsAnyBox(box, boxes, 5));
    // This box meets just the fifth one, which spans 50 to 51, so it shows that the search goes
    // past the first four entries.
    EXPECT_TRUE(OverlapsAnyBox(Box3(vec3{50.5f, 0.5f, 0.5f}, vec3{51, 2, 2}), boxes, 5));
    // Touching faces do not overlap.
    EXPECT_FALSE(OverlapsAnyBox(Box3(vec3{9, 0, 0}, vec3{10, 1, 1}), boxes, 5));
}

TEST(MeshCulling, OccluderListHitsOnAnyVolume) {
    OccluderVolume open;
    for (Plane& plane : open.planes)
        plane = OccluderVolume::kOpenPlane;
    // The remaining planes stay open, so plane 0 alone decides that a box at the origin is outside
    // this volume: x + 100 is not below zero there.
    OccluderVolume closed = open;
    closed.planes[0] = Plane{{1.0f, 0.0f, 0.0f}, 100.0f};  // x <= -100
    const Box3 box(vec3{0, 0, 0}, vec3{1, 1, 1});
    // The open volume comes last, so a count of 2 leaves it out and a count of 3 brings it in; the
    // same list gives both answers.
    const OccluderVolume list[] = {closed, closed, open};
    EXPECT_FALSE(IsBoxOccluded(list, box, 2));
    EXPECT_TRUE(IsBoxOccluded(list, box, 3));
    EXPECT_TRUE(IsSphereOccluded(list + 2, Sphere{vec3{0, 0, 0}, 1.0f}, 1));
    EXPECT_FALSE(IsCapsuleOccluded(list, Capsule{vec3{0, 0, 0}, vec3{1, 0, 0}, 1.0f}, 2));
    // An empty occluder list hides nothing, whereas an empty includer list lets everything pass.
    // Both defaults keep the object visible.
    EXPECT_FALSE(IsBoxOccluded(list, box, 0));
}

// A render mesh in front of the camera on a resident mesh set of levels.
class FrameCullingTest : public test::ResidencyFixture {
protected:
    // The arena pool is set up before the frame is made, and TearDown takes things down in
    // reverse. The view uses an inverse half diagonal of 1 so that a unit sphere's screen size is
    // simply 1 / sqrt(d * d - 1).
    void SetUp() override {
        test::ResidencyFixture::SetUp();
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        view.inverseHalfDiagonal = 1.0f;
        view.nearDistance = 0.5f;
    }
    // The frame goes before the arena pool is freed, and the mesh, which refers to a mesh set,
    // goes while the residency fixture is still standing.
    void TearDown() override {
        frame.reset();
        mesh.reset();
        SceneFrame::FreeArenaPool();
        test::ResidencyFixture::TearDown();
    }

    // Each call replaces the mesh, so its drawn state, fade and levels start afresh. The world
    // bounds are written by hand, with the near face of the box one unit closer than distance; a
    // mesh at 10001 is thus 10000 away by its box.
    void Place(float distance, uint8_t levels = 3) {
        mesh = std::make_unique<CoRenderMesh>();
        MeshInstance& instance = mesh->GetMeshInstance();
        const MeshSetRef set(LoadedMeshSet(levels));
        set.Get()->boundingBox = Box3(vec3{-1, -1, -1}, vec3{1, 1, 1});
        instance.SetMeshSet(set);
        instance.worldMatrix.SetTranslation(vec3{0, 0, distance});
        instance.worldSphereCentre = vec3{0, 0, distance};
        instance.worldSphereRadius = 1.0f;
        instance.worldBox = Box3(vec3{-1, -1, distance - 1}, vec3{1, 1, distance + 1});
    }

    DynamicMeshSnapshot* Cull(bool drawColour = true, bool castShadow = false) {
        return frame->CullMeshInstance(*mesh, false, drawColour, castShadow, 0, view);
    }

    std::unique_ptr<SceneFrame> frame;
    std::unique_ptr<CoRenderMesh> mesh;
    SceneView view;
};

// The extra unit in each distance cancels the box's half size, giving 10000, 15000 and 20000. The
// middle one is halfway through the range and gets fade 0.5; at the far end the mesh is culled and
// also gives up its requested level.
TEST_F(FrameCullingTest, DistanceCullingRangeFadesThenCulls) {
    struct Case {
        float distance;
        float fade;  // < 0: culled
    };
    // The default range: 10000 to 20000.
    const Case cases[] = {{10001.0f, 1.0f}, {15001.0f, 0.5f}, {20001.0f, -1.0f}};
    for (const Case& c : cases) {
        Place(c.distance);
        DynamicMeshSnapshot* snapshot = Cull();
        if (c.fade < 0.0f) {
            EXPECT_EQ(snapshot, nullptr) << c.distance;
            EXPECT_EQ(mesh->GetMeshInstance().drawn, 0);
            EXPECT_EQ(mesh->GetMeshInstance().RequestedLevel(), -1);
        } else {
            ASSERT_NE(snapshot, nullptr) << c.distance;
            EXPECT_NEAR(snapshot->fade, c.fade, 1e-3f) << c.distance;
        }
    }
    // Two of the three placements left a snapshot, and culling the third did not add an empty one.
    EXPECT_EQ(frame->dynamicMeshes.Count(), 2u);
    EXPECT_EQ(frame->synchronousLoads, 0u);
}

TEST_F(FrameCullingTest, ShaderBlendFollowsTheDefaultDistanceRange) {
    // With detail culling on, the mesh at 20001 would be culled, as in the previous test, and its
    // blend of 0 could not be seen on a snapshot.
    frame->settings.options.detailCulling = 0;
    const float distances[] = {9999.0f, 15001.0f, 20001.0f};
    const float blends[] = {1.0f, 0.5f, 0.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        Place(distances[i]);
        DynamicMeshSnapshot* snapshot = Cull();
        ASSERT_NE(snapshot, nullptr);
        EXPECT_NEAR(snapshot->shaderBlend, blends[i], 1e-3f) << distances[i];
        // A mesh whose shader blend is 0 is not drawn: its textures go.
        EXPECT_EQ(mesh->GetMeshInstance().drawn, blends[i] > 0.0f ? 1 : 0);
        EXPECT_EQ(snapshot->nearByte, 0);
    }
}

TEST_F(FrameCullingTest, CameraAlphaBelowTwentyUnits) {
    Place(19.9f);
    mesh->SetUsesCameraAlpha(true);
    DynamicMeshSnapshot* snapshot = Cull();
    ASSERT_NE(snapshot, nullptr);
    // 18.9 from the unit box, beyond the near plane at 0.5: fully shown.
    EXPECT_EQ(mesh->CameraAlpha(), 1.0f);
    Place(1.8f);
    mesh->SetUsesCameraAlpha(true);
    snapshot = Cull();
    ASSERT_NE(snapshot, nullptr);
    // The near face is 1.8 - 1 = 0.8 away and the near plane lies at 0.5, so the remaining 0.3 is
    // scaled by the slope. The snapshot's fade has to carry the same value.
    EXPECT_NEAR(mesh->CameraAlpha(), (0.8f - 0.5f) * MeshCulling::kCameraAlphaSlope, 1e-4f);
    EXPECT_NEAR(snapshot->fade, mesh->CameraAlpha(), 1e-4f);
    EXPECT_EQ(snapshot->nearByte, 1);

    // At 20.0 a faded mesh gets its alpha back.
    mesh->GetMeshInstance().worldSphereCentre = vec3{0, 0, 20.0f};
    // Only the sphere centre was moved; the box still lies 0.8 away. The limit of 20 is therefore
    // measured to the centre, and the same mesh is kept because Place would make one that had
    // never faded.
    snapshot = Cull();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(mesh->CameraAlpha(), 1.0f);
    EXPECT_FALSE(mesh->IsCameraFaded());
}

TEST_F(FrameCullingTest, ShadowCastersNeedKey458) {
    Place(10.0f);
    const float radiusFor = 0.028f;
    struct Case {
        float size;
        bool caster;
    };
    // For radius 1 at distance 10 the screen size is inverseHalfDiagonal / sqrt(99), so scaling by
    // sqrt(99) makes the size come out as listed. The two sizes fall on keys 457 and 458. Missing
    // the limit costs the mesh its shadow but not its snapshot.
    const Case cases[] = {{0.0279f, false}, {radiusFor + 1e-6f, true}};
    for (const Case& c : cases) {
        // ScreenSize ~ radius / distance for a small sphere.
        view.inverseHalfDiagonal = c.size * std::sqrt(99.0f);
        DynamicMeshSnapshot* snapshot = Cull(true, true);
        ASSERT_NE(snapshot, nullptr);
        EXPECT_EQ(snapshot->castsShadow != 0, c.caster) << snapshot->screenSizeKey;
    }
}

TEST_F(FrameCullingTest, NotDrawnKeepsACoarseLevelAndReleaseDropsIt) {
    Place(10.0f, 3);
    EXPECT_EQ(Cull(false, false), nullptr);
    // A mesh that neither draws nor casts still asks for a level, but not the finest: 0 in the
    // fifth argument leads to level 1. Passing 5 leads to 2, the coarsest of the three levels.
    EXPECT_EQ(mesh->GetMeshInstance().RequestedLevel(), 1);
    EXPECT_EQ(frame->CullMeshInstance(*mesh, false, false, false, 5, view), nullptr);
    EXPECT_EQ(mesh->GetMeshInstance().RequestedLevel(), 2);
    // True in the second argument wins over both drawing flags and drops the requested and the
    // current level together.
    EXPECT_EQ(frame->CullMeshInstance(*mesh, true, true, true, 0, view), nullptr);
    EXPECT_EQ(mesh->GetMeshInstance().RequestedLevel(), -1);
    EXPECT_EQ(mesh->GetMeshInstance().CurrentLevel(), -1);
}

TEST_F(FrameCullingTest, AnUnloadableSetOrAFullArenaCulls) {
    Place(10.0f);
    // A frame built with false has no arena to take a snapshot from, so the call must fail cleanly
    // with drawn at 0. The second half uses the normal frame, where the empty mesh set is what
    // stops it.
    SceneFrame noArena(false);
    EXPECT_EQ(noArena.CullMeshInstance(*mesh, false, true, false, 0, view), nullptr);
    EXPECT_EQ(mesh->GetMeshInstance().drawn, 0);
    mesh->GetMeshInstance().SetMeshSet(MeshSetRef());
    EXPECT_EQ(Cull(), nullptr);
}

TEST_F(FrameCullingTest, CachedStaticMeshFollowsTheRecord) {
    Place(10.0f, 3);
    MeshInstance& instance = mesh->GetMeshInstance();
    MeshCullingRecord record;
    // The set has levels 0 to 2, so the recorded 7 has to be brought down to 2 before it is
    // requested or stored.
    record.level = 7;
    record.bits = MeshCullingRecord::kBit_InView | MeshCullingRecord::kBit_Caster | MeshCullingRecord::kBit_Near;
    record.screenSize = 0.028f;
    record.nearDistance = 9.0f;
    record.sortDistance = 11.0f;
    StaticMeshSnapshot* snapshot = frame->AddCachedStaticMesh(record, instance);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->level, 2);
    EXPECT_EQ(instance.RequestedLevel(), 2);
    // The key comes from sortDistance, 11, and not from nearDistance, 9; the two differ here so
    // that a mix-up would show.
    EXPECT_EQ(snapshot->sortKey, FixedPointKey(11.0f));
    EXPECT_EQ(snapshot->nearByte, 1);
    EXPECT_EQ(snapshot->castsShadow, 1);
    EXPECT_EQ(frame->staticMeshes.Count(), 1u);

    // Without the in-view bit the record yields no snapshot. After the hidden level has been
    // refused as well, the instance no longer requests a level.
    record.bits = 0;
    EXPECT_EQ(frame->AddCachedStaticMesh(record, instance), nullptr);
    record.level = MeshCullingRecord::kHidden;
    EXPECT_EQ(frame->AddCachedStaticMesh(record, instance), nullptr);
    EXPECT_EQ(instance.RequestedLevel(), -1);
}

TEST_F(FrameCullingTest, AttachedMeshSortsBehindItsRootAndTakesItsSize) {
    Place(100.0f);
    // Released from the fixture's pointer, because the next Place would otherwise destroy this
    // mesh when it assigns the second one.
    CoRenderMesh* root = mesh.release();
    root->GetMeshInstance().worldSphereRadius = 10.0f;
    Place(5.0f);
    CoRenderMesh* child = mesh.release();
    test::MechWithWeapon entities(root, child);
    EXPECT_EQ(child->FindRootRenderMesh(), root);
    EXPECT_EQ(root->FindRootRenderMesh(), nullptr);

    DynamicMeshSnapshot* rootSnapshot = frame->CullMeshInstance(*root, false, true, false, 0, view);
    DynamicMeshSnapshot* snapshot = frame->CullMeshInstance(*child, false, true, false, 0, view);
    ASSERT_NE(rootSnapshot, nullptr);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_NE(snapshot->flags & MeshSnapshot::kFlag_Attached, 0u);
    EXPECT_EQ(rootSnapshot->flags & MeshSnapshot::kFlag_Attached, 0u);
    // On its own the child would measure 1 / sqrt(24), about 0.20, and the root 10 / sqrt(9900),
    // about 0.10. The bounds are chosen so far apart that equality can come only from taking over
    // the root's size.
    EXPECT_EQ(snapshot->screenSize, rootSnapshot->screenSize);
    // 1/8192 is two steps of the 1/16384 keys, so the offset survives truncation and the child's
    // key stays above the root's.
    EXPECT_EQ(snapshot->sortDepth, rootSnapshot->sortDepth + 1.0f / 8192.0f);
    EXPECT_GT(snapshot->sortKey, rootSnapshot->sortKey);
    EXPECT_EQ(snapshot->component, child);
}

TEST_F(FrameCullingTest, DecalsOutsideTheCullingViewAreLeftOut) {
    SceneCamera camera;
    camera.SetPerspective(60.0f, 640, 480, 1.0f, 1000.0f);
    frame->viewB.SetFromCamera(camera);
    Matrix44 ahead;
    const vec3 forward = frame->viewB.forward;
    ahead.SetTranslation(forward * 10.0f);
    Matrix44 behind;
    behind.SetTranslation(forward * -10.0f);
    DecalRecord decal;
    decal.placement = ahead;
    decal.opacity = 0.5f;
    DecalSnapshot* snapshot = frame->AddDecal(decal);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->fade, 0.5f);
    decal.placement = behind;
    EXPECT_EQ(frame->AddDecal(decal), nullptr);
    EXPECT_EQ(frame->decals.Count(), 1u);
    SceneFrame noArena(false);
    // The view is copied so that the decal ahead would pass the culling test; the missing arena is
    // then the one reason left for the refusal.
    noArena.viewB = frame->viewB;
    decal.placement = ahead;
    EXPECT_EQ(noArena.AddDecal(decal), nullptr);
}

TEST_F(FrameCullingTest, LightsRespectIncludersAndRepeatsAreMerged) {
    CoPointLight point;
    point.outerRadius = 2.0f;
    LightPlacement placement;
    placement.position = vec3{10, 0, 0};
    ASSERT_NE(frame->AddLight(point, placement), nullptr);

    // Four slots are filled although the count says one, like the padded list in the
    // OverlapsAnyBox test. The light at x = 10 with radius 2 reaches down to 8 and misses the box;
    // at 2.5 it reaches 0.5 and overlaps it.
    Box3 includers[4];
    for (Box3& box : includers)
        box = Box3(vec3{-1, -1, -1}, vec3{1, 1, 1});
    frame->includerBoxes = includers;
    frame->includerCount = 1;
    EXPECT_EQ(frame->AddLight(point, placement), nullptr);
    placement.position = vec3{2.5f, 0, 0};
    EXPECT_NE(frame->AddLight(point, placement), nullptr);
    // Lifts the restriction again, so that the projected lights below are judged by their
    // placement and enabled state alone.
    frame->includerCount = 0;
    EXPECT_EQ(frame->pointLights.Count(), 2u);

    CoProjectedLight projected;
    projected.SetTexture(TextureRef(LoadedTexture()));
    EXPECT_NE(frame->AddLight(projected, placement), nullptr);
    EXPECT_EQ(frame->AddLight(projected, placement), nullptr);
    placement.position.x += 1.0f;
    EXPECT_NE(frame->AddLight(projected, placement), nullptr);
    projected.enabled = false;
    // Moved once more so that the light is not a repeat; being disabled is then what refuses it.
    placement.position.x += 1.0f;
    EXPECT_EQ(frame->AddLight(projected, placement), nullptr);
    EXPECT_EQ(frame->projectedLights.Count(), 2u);
}

}  // namespace
}  // namespace Yx
