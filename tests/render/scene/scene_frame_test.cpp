#include "render/scene/scene_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "render/scene/render_snapshot.h"
#include "render/scene/scene_view.h"

namespace Yx {
namespace {

// The arena pool for one test.
class SceneFrameArenas : public ::testing::Test {
protected:
    SceneFrameArenas() { SceneFrame::InitArenaPool(); }
    ~SceneFrameArenas() override { SceneFrame::FreeArenaPool(); }
};

// A snapshot that counts its destructions.
struct CountingSnapshot final : RenderSnapshot {
    explicit CountingSnapshot(int* destroyed) : destroyed(destroyed) {}
    ~CountingSnapshot() override { ++*destroyed; }
    bool Draw(RenderContext&) override { return true; }
    bool DrawDepth(RenderContext&) override { return true; }
    int* destroyed;
    float payload[20] = {};
};

// Three frames alive hold the three arenas; a fourth gets none and can
// place nothing; an arena comes back when its frame goes.
TEST_F(SceneFrameArenas, AFourthFrameGetsNoArena) {
    auto a = std::make_unique<SceneFrame>();
    auto b = std::make_unique<SceneFrame>();
    auto c = std::make_unique<SceneFrame>();
    EXPECT_EQ(SceneFrame::FreeArenas(), 0u);
    SceneFrame fourth;
    EXPECT_EQ(fourth.Arena(), nullptr);
    int destroyed = 0;
    EXPECT_EQ(fourth.Place<CountingSnapshot>(&destroyed), nullptr);
    for (SceneFrame* frame : {a.get(), b.get(), c.get()})
        EXPECT_NE(frame->Place<CountingSnapshot>(&destroyed), nullptr);
    b.reset();
    EXPECT_EQ(SceneFrame::FreeArenas(), 1u);
    SceneFrame later;
    EXPECT_NE(later.Arena(), nullptr);
    SceneFrame stand(false);  // a stand-in takes none
    EXPECT_EQ(stand.Arena(), nullptr);
}

// A frame built on a drawn and reset one takes its arena (rewound) and its
// lists' storage, empty; the tile lists keep their own inline buffers.
TEST_F(SceneFrameArenas, AFrameBuiltOnADrawnOneTakesItsArenaAndListStorage) {
    int destroyed = 0;
    auto drawn = std::make_unique<SceneFrame>();
    ReservedArena* const arena = drawn->Arena();
    ASSERT_NE(arena, nullptr);
    for (int i = 0; i < 2000; ++i)
        drawn->staticMeshes.PushBack(drawn->Place<CountingSnapshot>(&destroyed));
    drawn->sprites[1].PushBack(SpriteItem());
    const uint32_t capacity = drawn->staticMeshes.Capacity();
    ASSERT_GE(capacity, 2000u);
    drawn->Reset();
    EXPECT_EQ(destroyed, 2000);
    SceneFrame next(*drawn);
    EXPECT_EQ(next.Arena(), arena);
    EXPECT_EQ(arena->Offset(), 0u);
    EXPECT_TRUE(next.staticMeshes.IsEmpty());
    EXPECT_EQ(next.staticMeshes.Capacity(), capacity);
    EXPECT_TRUE(next.sprites[1].IsEmpty());
    EXPECT_GE(next.sprites[1].Capacity(), 1u);
    EXPECT_EQ(next.nearTiles.Capacity(), SceneFrame::kNearTileSlots);
    drawn.reset();
    EXPECT_EQ(SceneFrame::FreeArenas(), SceneFrame::kArenaCount - 1);
    EXPECT_NE(next.Place<CountingSnapshot>(&destroyed), nullptr);
}

// The arena holds what its 4 MiB fit, counted from the record's own size;
// Reset runs the listed snapshots' destructors and the next frame on the
// same arena starts again at offset 0.
TEST_F(SceneFrameArenas, FillsToTheLimitAndResetStartsOverAtZero) {
    int destroyed = 0;
    const uint8_t* base = nullptr;
    {
        SceneFrame frame;
        ASSERT_NE(frame.Arena(), nullptr);
        base = frame.Arena()->Base();
        uint32_t placed = 0;
        while (CountingSnapshot* snapshot = frame.Place<CountingSnapshot>(&destroyed)) {
            frame.staticMeshes.PushBack(snapshot);
            ++placed;
        }
        const size_t stride = (sizeof(CountingSnapshot) + 15) & ~size_t(15);
        EXPECT_EQ(placed, (SceneFrame::kArenaBytes - sizeof(CountingSnapshot)) / stride + 1);
        EXPECT_LE(frame.Arena()->Offset(), SceneFrame::kArenaBytes);
        frame.Reset();
        EXPECT_EQ(destroyed, int(placed));
        EXPECT_EQ(frame.staticMeshes.Count(), 0u);
        EXPECT_EQ(frame.Arena()->Offset(), 0u);
        // The full frame's pages stay for a frame of the same size; the next,
        // empty frame's reset gives them back.
        EXPECT_GE(frame.Arena()->Committed(), SceneFrame::kArenaBytes - 4096);
        frame.Reset();
        EXPECT_LE(frame.Arena()->Committed(), ReservedArena::kKeptBytes);
    }
    // Three frames: one of them is on the arena just returned.
    SceneFrame x, y, z;
    bool reused = false;
    for (SceneFrame* frame : {&x, &y, &z})
        if (frame->Arena()->Base() == base) {
            reused = true;
            EXPECT_EQ(static_cast<void*>(frame->Place<CountingSnapshot>(&destroyed)), static_cast<const void*>(base));
        }
    EXPECT_TRUE(reused);
}

// The render loop resets a drawn frame, then drops it: the arena keeps the
// pages that frame used, so the next frame of its size faults none in again;
// a frame dropped without a reset gives back what it did not use.
TEST_F(SceneFrameArenas, ADroppedFrameLeavesItsPagesForTheNextFrame) {
    int destroyed = 0;
    const size_t large = size_t(1) << 20;
    auto fill = [&](SceneFrame& frame) {
        while (frame.Arena()->Offset() < large)
            frame.staticMeshes.PushBack(frame.Place<CountingSnapshot>(&destroyed));
    };
    auto next = [] {
        auto frame = std::make_unique<SceneFrame>();
        EXPECT_NE(frame->Arena(), nullptr);
        return frame;
    };
    {
        auto frame = next();
        fill(*frame);
        frame->Reset();
    }
    auto frame = next();
    EXPECT_GE(frame->Arena()->Committed(), large);
    frame->Place<CountingSnapshot>(&destroyed);
    frame.reset();
    frame = next();
    EXPECT_LE(frame->Arena()->Committed(), ReservedArena::kKeptBytes);
}

// Reset empties the lights and gives their storage back; ReserveLights
// takes it again.
TEST(SceneFrame, ResetEmptiesEveryListAndTheLights) {
    SceneFrame frame(false);
    frame.ReserveLights(4, 2);
    EXPECT_GE(frame.pointLights.Capacity(), 4u);
    EXPECT_GE(frame.projectedLights.Capacity(), 2u);
    frame.pointLights.PushBack(PointLightRecord());
    for (uint32_t i = 0; i < SceneFrame::kNearTileSlots + 1; ++i)
        frame.nearTiles.PushBack(nullptr);  // past the inline slots
    frame.lastBoundLights[2] = 7;
    frame.Reset();
    EXPECT_EQ(frame.pointLights.Count(), 0u);
    EXPECT_EQ(frame.pointLights.Capacity(), 0u);
    EXPECT_EQ(frame.nearTiles.Count(), 0u);
    EXPECT_EQ(frame.lastBoundLights[2], -1);
}

bool Finite(const Matrix44& m) {
    for (const auto& row : m.m)
        for (float value : row)
            if (!std::isfinite(value))
                return false;
    return true;
}

void ExpectNear(const vec3& a, const vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// One camera checked by hand: the entity at (1, 2, 3) turned 90 degrees
// about +Y, the eye 1 above and 0.5 behind it; 90 degrees of field,
// 200 x 100 pixels.
TEST(SceneView, FollowsTheCameraByHand) {
    SceneCamera camera;
    camera.position = {1.0f, 2.0f, 3.0f};
    camera.orientation = quat::FromAxisAngle({0.0f, 1.0f, 0.0f}, 1.5707964f);
    camera.eyeOffset = {0.0f, 1.0f, 0.5f};
    camera.SetPerspective(90.0f, 200, 100, 1.0f, 100.0f);
    camera.exposure = 0.75f;
    SceneView view;
    view.SetFromCamera(camera);
    // The offset turns with the body: +Z becomes +X.
    ExpectNear(view.position, {1.5f, 3.0f, 3.0f});
    ExpectNear(view.forward, {-1.0f, 0.0f, 0.0f});
    ExpectNear(view.up, {0.0f, 1.0f, 0.0f});
    ExpectNear(view.right, {0.0f, 0.0f, -1.0f});
    const Matrix44* m = view.matrices;
    // World to view takes the eye to the origin and forward to -Z.
    ExpectNear(m[SceneView::kWorldToView].TransformPoint(view.position), {0.0f, 0.0f, 0.0f});
    ExpectNear(m[SceneView::kWorldToView].TransformPoint(view.position + view.forward * 5.0f), {0.0f, 0.0f, -5.0f});
    ExpectNear(m[SceneView::kViewToWorld].TransformPoint({0.0f, 0.0f, -5.0f}), view.position + view.forward * 5.0f);
    const vec3 p{4.0f, -1.0f, 7.0f};
    ExpectNear(m[SceneView::kCameraWorldToView].TransformPoint(m[SceneView::kWorldToCameraWorld].TransformPoint(p)),
               m[SceneView::kWorldToView].TransformPoint(p));
    ExpectNear(m[SceneView::kCameraWorldToWorld].TransformPoint(m[SceneView::kWorldToCameraWorld].TransformPoint(p)),
               p);
    EXPECT_EQ(m[SceneView::kViewToProjection], camera.projection);
    EXPECT_EQ(m[SceneView::kWorldToProjection], m[SceneView::kWorldToView] * camera.projection);
    EXPECT_FLOAT_EQ(view.aspect, 2.0f);
    EXPECT_FLOAT_EQ(view.unitHeight, 2.0f);
    EXPECT_FLOAT_EQ(view.unitWidth, 4.0f);
    EXPECT_FLOAT_EQ(view.unitDiagonal, std::sqrt(20.0f));
    EXPECT_FLOAT_EQ(view.inverseHalfDiagonal, 2.0f / std::sqrt(20.0f));
    EXPECT_FLOAT_EQ(view.pixelArea, 8.0f / 40000.0f);
    EXPECT_EQ(view.exposure, 0.75f);
    // The world frustum is the camera's moved into the world; the near
    // frustum runs near + 0.01 on from the near plane.
    for (int corner = 0; corner < 8; ++corner)
        ExpectNear(view.worldFrustum.corners[corner],
                   m[SceneView::kViewToWorld].TransformPoint(camera.viewFrustum.corners[corner]));
    const vec3 inside = view.position + view.forward * 1.005f;
    const vec3 beyond = view.position + view.forward * 2.1f;
    const auto contains = [](const Frustum& f, const vec3& point) {
        for (const Plane& plane : f.planes)
            if (plane.SignedDistance(point) > 1e-4f)
                return false;
        return true;
    };
    EXPECT_TRUE(contains(view.nearFrustum, inside));
    EXPECT_FALSE(contains(view.nearFrustum, beyond));
    EXPECT_TRUE(contains(view.worldFrustum, beyond));
}

// A field of view of 0 gives unit sizes 0 and the far inverse half
// diagonal; a zero-sized viewport and a zero orientation give finite values.
TEST(SceneView, DegenerateCamerasGiveFiniteValues) {
    struct Case {
        float fov;
        uint32_t width;
        uint32_t height;
        quat orientation;
    } cases[] = {
        {0.0f, 200, 100, quat::Identity()},
        {60.0f, 0, 0, quat::Identity()},
        {60.0f, 200, 100, quat(0.0f, 0.0f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        SceneCamera camera;
        camera.SetPerspective(c.fov, c.width, c.height, 0.5f, 50.0f);
        camera.orientation = c.orientation;
        SceneView view;
        view.SetFromCamera(camera);
        for (const Matrix44& matrix : view.matrices)
            EXPECT_TRUE(Finite(matrix)) << c.fov << " " << c.width;
        for (float value : {view.aspect, view.unitWidth, view.unitHeight, view.unitDiagonal, view.inverseHalfDiagonal,
                            view.pixelArea, view.forward.x, view.forward.y, view.forward.z})
            EXPECT_TRUE(std::isfinite(value)) << c.fov << " " << c.width;
        if (c.fov == 0.0f) {
            EXPECT_EQ(view.unitWidth, 0.0f);
            EXPECT_EQ(view.unitHeight, 0.0f);
            EXPECT_EQ(view.inverseHalfDiagonal, 1e9f);
        }
        if (c.width == 0) {
            EXPECT_EQ(view.aspect, 0.0f);
            EXPECT_EQ(view.pixelArea, 0.0f);
        }
    }
}

}  // namespace
}  // namespace Yx
