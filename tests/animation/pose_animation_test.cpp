/*
 * Checks an animation that holds a single pose: sampling gives the stored joints at any time,
 * float tracks read as zero and root motion is none. The second test builds poses with counts that
 * can't be held and expects empty ones that sample nothing.
 */
#include "animation/pose_animation.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/memory.h"
#include "core/transform.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Each joint's x is its index, so joint 2 gets (2, 1, 2, 0) and a copy into the wrong slot shows
// up. The count must not be negative, as it is cast to size_t.
std::vector<JointTransform> Joints(int count) {
    std::vector<JointTransform> joints(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j)
        joints[size_t(j)].translation = vec4(float(j), 1.0f, 2.0f, 0.0f);
    return joints;
}

TEST(PoseAnimation, SamplesCopyTheStoredPoseWhateverTheTime) {
    const std::vector<JointTransform> source = Joints(3);
    const PoseAnimation pose(3, source.data());
    EXPECT_EQ(pose.GetKind(), SkeletalAnimation::kPose);
    EXPECT_EQ(pose.GetTrackCount(), 3);
    EXPECT_EQ(pose.GetFloatTrackCount(), 0);
    EXPECT_EQ(pose.GetDuration(), 1.0f);
    EXPECT_FALSE(pose.HasRootMotion());
    EXPECT_FALSE(pose.Query(1, 2));

    // N above the count copies the count and leaves the rest.
    std::vector<JointTransform> out(5);
    out[3].translation = vec4(9.0f, 9.0f, 9.0f, 9.0f);
    // Time 123 lies far past the duration of 1 and must make no difference.
    pose.SamplePose(out.data(), 5, 123.0f, 5);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(out[size_t(j)].translation, source[size_t(j)].translation);
    EXPECT_EQ(out[3].translation, vec4(9.0f, 9.0f, 9.0f, 9.0f));
    // The capacity bounds the copy.
    std::vector<JointTransform> small(1);
    // The copy takes the smallest of capacity 1, the 3 joints asked for and the 3 stored, so one
    // joint is written and the one-element vector isn't overrun.
    pose.SamplePose(small.data(), 1, 0.0f, 3);
    EXPECT_EQ(small[0].translation, source[0].translation);

    std::vector<float> floats(4, 5.0f);
    // Three slots are cleared although the pose has no float tracks; the fourth keeps its 5 as
    // proof that the write stops there.
    pose.SampleFloatTracks(floats.data(), 3, 0.0f, 1);
    EXPECT_EQ(floats, (std::vector<float>{0.0f, 0.0f, 0.0f, 5.0f}));

    RootMotionTransform motion;
    motion.translation = vec4(1.0f, 2.0f, 3.0f, 4.0f);
    motion.rotation = quat(1.0f, 0.0f, 0.0f, 0.0f);
    pose.GetRootMotion(motion, 0.0f, 1.0f, 2);
    EXPECT_EQ(motion.translation, vec4(0.0f, 0.0f, 0.0f, 4.0f)) << "the w lane stays";
    EXPECT_EQ(motion.rotation, quat::Identity());

    ClipDataRange range;
    ASSERT_TRUE(pose.GetDataRange(range, 0, 0.0f, 2));
    // The word packs two values: the low byte is the offset from start, the bits above it the
    // length. For example, 0x6010 would mean offset 16 and length 96.
    EXPECT_EQ(range.start + (range.lengthAndOffset & 0xFF), reinterpret_cast<uintptr_t>(pose.Transforms()));
    EXPECT_GE(range.lengthAndOffset >> 8, 2 * sizeof(JointTransform));

    MemFile file;
    BinaryStream stream(file, false);
    ASSERT_TRUE(pose.Write(stream));
    EXPECT_EQ(file.GetSize(), 4) << "the kind word only";
}

// Kept outside the test because the callback lambda captures nothing.
int s_outOfMemoryCalls = 0;

TEST(PoseAnimation, CountsThatCannotBeHeldLeaveAnEmptyPose) {
    s_outOfMemoryCalls = 0;
    const OutOfMemoryFn previous = Memory::SetOutOfMemoryCallback([] { ++s_outOfMemoryCalls; });
    const std::vector<JointTransform> source = Joints(1);
    // The source has one joint, so copying by any of these counts would read outside it. Each must
    // end in one out-of-memory call, which makes the 3 expected after the loop.
    for (int count : {-1, 0x7FFFFFFF, 100000000}) {
        test::TraceCapture trace;
        const PoseAnimation pose(count, source.data());
        EXPECT_EQ(pose.GetTrackCount(), 0) << count;
        JointTransform out;
        pose.SamplePose(&out, 1, 0.0f, 1);
        EXPECT_EQ(out.translation, vec4()) << count;
    }
    EXPECT_EQ(s_outOfMemoryCalls, 3);
    Memory::SetOutOfMemoryCallback(previous);
}

}  // namespace
}  // namespace Yx
