/*
 * Round-trips a camera path: a three-frame animation is written to resource bytes, built back into
 * an object by the descriptor's manager, and sampled before, inside and after its time span. A
 * second test creates an empty record through the same manager and gives it an animation, to show
 * that destroying the record frees what it holds. Both tests destroy their object through the
 * manager that made it.
 */
#include "game/player/camera_path.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/physkit/pk_resource_fixtures.h"
#include "platform/physkit/pk_test_support.h"
#include "resources/files/mem_file.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"

namespace Yx::test {
namespace {

using CameraPathTest = PkKitTest;

TEST_F(CameraPathTest, LoadsAndSamplesFirstLastAndBetweenFrames) {
    Ref<PkSampledAnimation> animation(MakeCameraAnimation());
    PkResourceContents contents;
    contents.kind = PkResourceKind::CameraPath;
    contents.animation = animation.get();
    std::vector<uint8_t> bytes = WriteResource(contents);
    Rs_Descriptor& type = CameraPath::StaticRsDescriptor();
    MemFile in(bytes.data(), bytes.size(), false, false);
    RsCacheHelper helper;
    auto* path =
        static_cast<CameraPath*>(type.manager->ConstructFromData(helper, type, nullptr, nullptr, &in, nullptr));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->m_nNumFrames, 3u);
    EXPECT_EQ(path->allocatedDataSize, bytes.size());
    const PkSampledAnimation& a = *path->m_pAnimation;
    // Three frames 1 s apart enclose two intervals, so the duration is 2 s, not 3.
    EXPECT_EQ(a.Duration(), 2.0f);
    EXPECT_EQ(a.FloatTrackCount(), 2);

    int frame = -1;
    float blend = -1.0f;
    struct Case {
        float time;
        int frame;
        float blend;
        float x;
        float fov;
    };
    // Frames 1 s apart at x = 0, 2, 4 with fov 60, 70, 80.
    const Case cases[] = {{-1.0f, 0, 0.0f, 0.0f, 60.0f}, {0.0f, 0, 0.0f, 0.0f, 60.0f}, {0.25f, 0, 0.25f, 0.5f, 62.5f},
                          {1.5f, 1, 0.5f, 3.0f, 75.0f},  {2.0f, 1, 1.0f, 4.0f, 80.0f}, {9.0f, 1, 1.0f, 4.0f, 80.0f}};
    // At 1.5 s the frame is 1 and the blend 0.5, so x = 2 + 0.5 * (4 - 2) = 3. The end reads as
    // frame 1 with blend 1, not frame 2 with blend 0, so frame + 1 still names a real frame. Times
    // outside the span clamp to its ends.
    for (const Case& c : cases) {
        a.FrameAndBlend(c.time, frame, blend);
        EXPECT_EQ(frame, c.frame) << c.time;
        EXPECT_FLOAT_EQ(blend, c.blend) << c.time;
        const PkAnimationFrame s = a.Sample(c.time);
        EXPECT_FLOAT_EQ(s.translation.x, c.x) << c.time;
        EXPECT_FLOAT_EQ(s.floats[0], c.fov) << c.time;
        EXPECT_NEAR(s.rotation.Length(), 1.0f, 1e-6f);
    }
    // Halfway between frames 0 and 1 the turn is halfway: 0.25 rad about y.
    const PkAnimationFrame half = a.Sample(0.5f);
    // A quaternion holds the sine of half its angle: 0.25 rad about y gives y = sin(0.125).
    EXPECT_NEAR(half.rotation.y, std::sin(0.125f), 1e-5f);
    type.manager->DestroyObject(type, path);
}

TEST_F(CameraPathTest, ARecordMadeByHandOwnsItsAnimation) {
    Rs_Descriptor& type = CameraPath::StaticRsDescriptor();
    EXPECT_EQ(Rs_FindDescriptor("CameraPath"), &type);
    EXPECT_STREQ(type.extensions, "CmPth");
    EXPECT_EQ(type.version, 6002u);
    auto* path = static_cast<CameraPath*>(type.manager->CreateObject(type));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->m_pAnimation, nullptr);
    // The raw pointer passes to the record here, so the test must not free it itself.
    path->m_pAnimation = MakeCameraAnimation();
    type.manager->DestroyObject(type, path);  // the fixture sees the animation freed
}

}  // namespace
}  // namespace Yx::test
