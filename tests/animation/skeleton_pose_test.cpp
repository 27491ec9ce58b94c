/*
 * Checks a pose that keeps a local and a model transform for each joint and recomputes either one
 * lazily, tracked by stale bits per joint and by two indices below which nothing is stale. A
 * random test plays the same edits into the pose and into a plain model without caching, then
 * compares reads and bits after each step. The other tests pin down single rules: fresh state,
 * model writes with and without the subtree, scale, copies, direct local writes, hidden joints,
 * and the empty pose left by a bad rig or a failed allocation. Reads clear stale bits, so many
 * checks depend on their order.
 */
#include "animation/skeleton_pose.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/test_rigs.h"
#include "core/memory.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::ExpectSameTransform;
using test::MakeJoint;
using test::SameBits;

// The pose's meaning recomputed from scratch: the true local transforms, and
// model transforms composed down the parent chain on every read.
class ScratchPose {
public:
    // Starts from the rig's reference pose and keeps a reference to the rig, which must outlive
    // this object.
    explicit ScratchPose(const Rig& rig)
        : m_rig(rig), m_local(rig.ReferencePose(), rig.ReferencePose() + rig.JointCount()) {}

    // Recurses up to the root, whose parent is negative. Nothing is cached, so no stale value can
    // hide here.
    JointTransform Model(int32_t j) const {
        const int32_t parent = m_rig.Parent(j);
        return parent < 0 ? m_local[j] : JointTransform::ComposeWithParent(m_local[j], Model(parent));
    }
    const JointTransform& Local(int32_t j) const { return m_local[j]; }

    void SetLocal(const JointTransform& t, int32_t j) { m_local[j] = t; }
    void SetModel(const JointTransform& t, int32_t j, bool follow) {
        std::vector<std::pair<int32_t, JointTransform>> children;
        // The children's models are taken before joint j changes, because Model(c) is composed
        // through it. The search can start at j + 1 since parents precede children; with follow
        // set it finds none and the children keep their locals.
        for (int32_t c = j + 1; !follow && c < m_rig.JointCount(); ++c) {
            if (m_rig.Parent(c) == j)
                children.emplace_back(c, Model(c));
        }
        const int32_t parent = m_rig.Parent(j);
        m_local[j] = parent < 0 ? t : LocalUnder(t, Model(parent));
        // Each child gets a new local that puts it back where it was under the moved parent.
        // Deeper joints need no change, as their own parents have not moved.
        for (const auto& [c, model] : children)
            m_local[c] = LocalUnder(model, t);
    }

private:
    // Exact at unit parent scale, which is all this model is used with.
    static JointTransform LocalUnder(const JointTransform& model, const JointTransform& parent) {
        return JointTransform::ComposeWithParent(model, JointTransform::Inverse(parent));
    }

    const Rig& m_rig;
    std::vector<JointTransform> m_local;
};

// Holds between calls to the pose. The ASSERTs leave just this helper, so a caller that wants to
// stop must look at HasFailure itself.
void ExpectConsistentBits(const SkeletonPose& pose) {
    for (int32_t j = 0; j < pose.JointCount(); ++j) {
        const uint8_t f = pose.Flags(j);
        // At least one of the two transforms must be current, or there would be nothing to rebuild
        // the other from.
        ASSERT_NE(f & (SkeletonPose::kLocalStale | SkeletonPose::kModelStale), 0x03) << "joint " << j;
        // Both marks must be clear again by the time a call on the pose returns.
        ASSERT_EQ(f & (SkeletonPose::kPathMark | SkeletonPose::kMoveMark), 0) << "joint " << j;
        // The index is a lower bound: a stale joint below it is an error, while a current joint at
        // or above it is allowed.
        const bool modelStaleBelowIndex = j < pose.LowestStaleModel() && (f & SkeletonPose::kModelStale);
        const bool localStaleBelowIndex = j < pose.LowestStaleLocal() && (f & SkeletonPose::kLocalStale);
        ASSERT_FALSE(modelStaleBelowIndex) << "joint " << j;
        ASSERT_FALSE(localStaleBelowIndex) << "joint " << j;
    }
}

// No scale is passed, which keeps ScratchPose within the unit parent scale it needs. The two
// random arguments may be evaluated in either order, so compilers can differ in the values; the
// pose and the model still get the same one.
JointTransform RandomTransform(RandomGenerator& rng) {
    return MakeJoint(test::RandomVector(rng, 2.0f), test::RandomRotation(rng));
}

// Random writes and reads on random rigs: every read equals the from-scratch
// value, and the state bits stay consistent after every step.
TEST(SkeletonPose, RandomEditsMatchAFromScratchRecomputation) {
    RandomGenerator rng(20240611);
    // Covers a lone root, a single parent and child, and larger trees up to 255 joints.
    for (int32_t jointCount : {1, 2, 9, 40, 255}) {
        SCOPED_TRACE(jointCount);
        Rig rig;
        test::AddRandomJoints(rig, jointCount, rng);
        SkeletonPose pose(&rig);
        ScratchPose truth(rig);
        ASSERT_EQ(pose.JointCount(), jointCount);
        for (int step = 0; step < 400; ++step) {
            const int32_t j = static_cast<int32_t>(rng.Next() % static_cast<uint32_t>(jointCount));
            // Two of the seven values are model writes, one is a local write and four are reads,
            // so stale state from several writes can pile up before it is read.
            switch (rng.Next() % 7) {
                case 0: {
                    const JointTransform t = RandomTransform(rng);
                    pose.SetLocalTransform(t, j);
                    truth.SetLocal(t, j);
                    break;
                }
                case 1:
                case 2: {
                    const bool follow = rng.Next() % 2 == 0;
                    const JointTransform t = RandomTransform(rng);
                    truth.SetModel(t, j, follow);
                    pose.SetModelTransform(t, j, follow);
                    break;
                }
                case 3:
                    ExpectSameTransform(pose.GetModelTransform(j), truth.Model(j), 1e-3f);
                    break;
                case 4:
                    ExpectSameTransform(pose.GetLocalTransform(j), truth.Local(j), 1e-3f);
                    break;
                case 5: {
                    // The argument is a count, not an index: j + 1 makes joints 0 to j current,
                    // which the loop then checks through the bits.
                    pose.UpdateModelTransforms(j + 1);
                    for (int32_t k = 0; k <= j; ++k)
                        ASSERT_FALSE(pose.Flags(k) & SkeletonPose::kModelStale);
                    ExpectSameTransform(pose.ModelTransforms()[j], truth.Model(j), 1e-3f);
                    break;
                }
                default: {
                    const Array<JointTransform>& local = pose.GetLocalTransforms(j + 1);
                    for (int32_t k = 0; k <= j; ++k)
                        ASSERT_FALSE(pose.Flags(k) & SkeletonPose::kLocalStale);
                    ExpectSameTransform(local[static_cast<uint32_t>(j)], truth.Local(j), 1e-3f);
                    break;
                }
            }
            ExpectConsistentBits(pose);
            // Once pose and model disagree, later steps would fail as well, so the test ends at
            // the first bad one.
            if (HasFatalFailure() || HasFailure())
                return;
        }
    }
}

TEST(SkeletonPose, AFreshPoseIsTheReferenceChain) {
    Rig rig;
    test::AddChain(rig, 9, vec3(0, 1, 0.5f), quat::FromAxisAngle(vec3(0, 0, 1), 0.3f));
    SkeletonPose pose(&rig);
    // Nine joints take twelve padded slots of 98 bytes, raised to 16.
    EXPECT_EQ(pose.BlockSize(), 1184u);
    // Every model starts stale, so its index is 0. No local is stale, which is expressed by an
    // index equal to the joint count.
    EXPECT_EQ(pose.LowestStaleModel(), 0);
    EXPECT_EQ(pose.LowestStaleLocal(), 9);
    JointTransform chain;
    chain.SetIdentity();
    for (int32_t j = 0; j < 9; ++j) {
        chain = JointTransform::ComposeWithParent(rig.GetReferenceLocalTransform(j), chain);
        // Must come before the read below, which clears the bit. Reading joint j leaves j + 1
        // stale, so the check holds on each pass.
        EXPECT_EQ(pose.Flags(j), SkeletonPose::kModelStale);
        ExpectSameTransform(pose.GetModelTransform(j), chain, 1e-5f);
        ExpectSameTransform(pose.GetReferenceModelTransform(j), chain, 1e-5f);
    }
    // The local view is the block's, sized to the joints and never grown.
    const Array<JointTransform>& local = pose.GetLocalTransforms();
    EXPECT_EQ(local.Count(), 9u);
    EXPECT_EQ(local.Capacity(), 9u);
    EXPECT_FALSE(local.OwnsStorage());
    EXPECT_TRUE(local.KeepsCapacity());
}

TEST(SkeletonPose, ModelWritesMoveTheSubtreeOrLeaveTheChildren) {
    Rig rig;
    test::AddChain(rig, 4, vec3(1, 0, 0), quat::FromAxisAngle(vec3(0, 1, 0), 0.4f));
    const JointTransform moved = MakeJoint({0, 3, 0}, quat::FromAxisAngle(vec3(1, 0, 0), 1.0f));

    SkeletonPose follow(&rig);
    // Both values are copied before the write, which replaces the model of joint 1 and carries
    // joint 2 along.
    const JointTransform childBefore = follow.GetModelTransform(2);
    const JointTransform parentBefore = follow.GetModelTransform(1);
    follow.SetModelTransform(moved, 1, true);
    // Rigidly: the child sits where it sat relative to its parent.
    ExpectSameTransform(JointTransform::ToLocal(follow.GetModelTransform(2), moved),
                        JointTransform::ToLocal(childBefore, parentBefore), 1e-5f);
    // The subtree moves through its parent's model alone, so the child's local keeps its reference
    // value.
    ExpectSameTransform(follow.GetLocalTransform(2), rig.GetReferenceLocalTransform(2), 1e-5f);

    SkeletonPose stay(&rig);
    const JointTransform child = stay.GetModelTransform(2);
    const JointTransform grandchild = stay.GetModelTransform(3);
    stay.SetModelTransform(moved, 1, false);
    // The bits must match exactly, because these models are kept as they are and not recomputed
    // from locals.
    EXPECT_TRUE(SameBits(stay.GetModelTransform(2), child));
    EXPECT_TRUE(SameBits(stay.GetModelTransform(3), grandchild));
    // Checked before the local is read, since that read recomputes it under the moved parent and
    // clears the bit.
    EXPECT_EQ(stay.Flags(2), SkeletonPose::kLocalStale);
    ExpectSameTransform(stay.GetLocalTransform(2), JointTransform::ToLocal(child, moved), 1e-5f);
    ExpectConsistentBits(stay);
}

// The parent's scale of 2 turns the child's offset of 1 into 2, but the child's own scale stays
// 0.5 and is not multiplied to 1.
TEST(SkeletonPose, ParentScaleStretchesTheOffsetOnly) {
    Rig rig;
    rig.AddJoint(test::JointName(0), -1, MakeJoint({}, quat::Identity(), vec4(2, 2, 2, 1)));
    rig.AddJoint(test::JointName(1), 0, MakeJoint({1, 0, 0}, quat::Identity(), vec4(0.5f, 0.5f, 0.5f, 1)));
    SkeletonPose pose(&rig);
    const JointTransform& child = pose.GetModelTransform(1);
    EXPECT_EQ(child.translation, vec4(2, 0, 0, 0));
    EXPECT_EQ(child.scale, vec4(0.5f, 0.5f, 0.5f, 1));
}

TEST(SkeletonPose, CopiesAndAssignments) {
    Rig rig;
    test::AddChain(rig, 6, vec3(0, 1, 0));
    SkeletonPose source(&rig);
    source.SetModelTransform(MakeJoint({5, 0, 0}), 2, true);
    // Reading joint 4 leaves joint 5 stale, so the source has current and stale models for the
    // copy to reproduce.
    source.GetModelTransform(4);

    // N equal to the joint count falls back to Assign: everything, bits and
    // indices included.
    SkeletonPose whole(&rig);
    whole.CopyFrom(source, 6);
    for (int32_t j = 0; j < 6; ++j) {
        EXPECT_EQ(whole.Flags(j), source.Flags(j));
        // Compares the stored arrays directly; GetModelTransform would first update stale entries
        // and hide a difference.
        EXPECT_TRUE(SameBits(whole.ModelTransforms()[j], source.ModelTransforms()[j]));
    }
    EXPECT_EQ(whole.LowestStaleModel(), source.LowestStaleModel());
    EXPECT_EQ(whole.LowestStaleLocal(), source.LowestStaleLocal());

    // A prefix: the current transforms below N; the rest keeps its own.
    SkeletonPose prefix(&rig);
    prefix.SetLocalTransform(MakeJoint({0, 0, 7}), 5);
    // This read also makes joint 5 current in both views, which the zero flags below rely on. Its
    // parent is joint 4, outside the copied range of 0 to 2, so the copy must leave it alone.
    const JointTransform ownFifth = prefix.GetModelTransform(5);
    prefix.CopyFrom(source, 3);
    ExpectSameTransform(prefix.GetModelTransform(2), MakeJoint({5, 0, 0}), 0.0f);
    EXPECT_EQ(prefix.Flags(5), 0);
    EXPECT_TRUE(SameBits(prefix.GetModelTransform(5), ownFifth));
    ExpectConsistentBits(prefix);

    // Across rigs: re-carved for the source's rig; the hidden count stays.
    Rig small;
    test::AddChain(small, 2, vec3(1, 0, 0));
    SkeletonPose other(&small);
    other.HideJoint(1);
    other.Assign(source);
    EXPECT_EQ(other.GetRig(), &rig);
    EXPECT_EQ(other.JointCount(), 6);
    EXPECT_EQ(other.HiddenCount(), 1);
    ExpectSameTransform(other.GetModelTransform(5), source.GetModelTransform(5), 0.0f);
}

TEST(SkeletonPose, BeginLocalWriteMakesTheRangeCurrentAndItsModelsStale) {
    Rig rig;
    test::AddChain(rig, 5, vec3(0.0f, 1.0f, 0.0f));
    SkeletonPose pose(&rig);
    // Joint 2 written in model space: its local is stale until the write
    // makes it current.
    pose.SetModelTransform(MakeJoint(vec3(4.0f, 2.0f, 0.0f)), 2, false);
    const JointTransform local2 = pose.GetLocalTransform(2);
    // Reading local2 made that local current, so the same write is repeated to make it stale again
    // for BeginLocalWrite to handle.
    pose.SetModelTransform(MakeJoint(vec3(4.0f, 2.0f, 0.0f)), 2, false);
    Array<JointTransform>& local = pose.BeginLocalWrite(3);
    ExpectConsistentBits(pose);
    ExpectSameTransform(local[2], local2, 1e-6f);
    for (int32_t j = 0; j < 3; ++j)
        EXPECT_EQ(pose.Flags(j), SkeletonPose::kModelStale) << j;
    EXPECT_EQ(pose.LowestStaleModel(), 0);
    // Joint 3 was held in place when its parent was written, so its local is stale and lies just
    // past the range of three.
    EXPECT_EQ(pose.LowestStaleLocal(), 3);
    // No call has to follow this write, as the models were marked stale beforehand. Joint 1 adds
    // (0, 1, 0) and joint 2 adds (4, 1, 0), which takes joint 2 to (4, 2, 7).
    local[0] = MakeJoint(vec3(0.0f, 0.0f, 7.0f));
    ExpectNear(pose.GetModelTransform(2).translation.xyz(), vec3(4.0f, 2.0f, 7.0f), 1e-5f);
    EXPECT_EQ(pose.LowestStaleLocal(), 3);
    // A count of -1 stands for the whole rig, after which no local is stale and the index reaches
    // 5.
    EXPECT_EQ(pose.BeginLocalWrite(-1).Count(), 5u);
    EXPECT_EQ(pose.LowestStaleLocal(), 5);
}

TEST(SkeletonPose, HideJointCountsEachJointOnce) {
    Rig rig;
    test::AddChain(rig, 3, vec3(1, 0, 0));
    SkeletonPose pose(&rig);
    pose.HideJoint(1);
    pose.HideJoint(1);
    EXPECT_EQ(pose.HiddenCount(), 1);
    EXPECT_TRUE(pose.IsHidden(1));
    EXPECT_FALSE(pose.IsHidden(2));
}

// Every scan relies on parents preceding children; rigs come from data.
TEST(SkeletonPose, ARigOutOfParentOrderIsRefused) {
    Rig rig;
    rig.AddJoint(test::JointName(0), -1, MakeJoint({}));
    // Joints 1 and 2 name each other as parent. AddJoint takes them as given; the order is checked
    // when a pose is built on the rig.
    rig.AddJoint(test::JointName(1), 2, MakeJoint({1, 0, 0}));
    rig.AddJoint(test::JointName(2), 1, MakeJoint({1, 0, 0}));
    // The reference walk ends even on a cycle.
    (void)rig.GetReferenceModelTransform(2);

    test::TraceCapture trace;
    SkeletonPose pose(&rig);
    EXPECT_TRUE(trace.Contains("rig joint 1 has parent 2"));
    EXPECT_TRUE(pose.IsEmpty());
    pose.ResetToReference();
    pose.UpdateModelTransforms();
    // Set up after the two calls above, so the count of 2 belongs to the read and the write below.
    // On an empty pose the read gives an identity transform.
    test::AssertCapture asserts;
    EXPECT_TRUE(SameBits(pose.GetModelTransform(1), MakeJoint({})));
    pose.SetLocalTransform(MakeJoint({1, 1, 1}), 0);
    EXPECT_EQ(asserts.Count(), 2);
}

TEST(SkeletonPose, AFailedAllocationLeavesAnEmptyPose) {
    static int s_calls = 0;
    // A static keeps its value when the test is repeated in one process, so it is reset here.
    s_calls = 0;
    static constexpr SystemHeap kFailingHeap{[](size_t) -> void* { return nullptr; }, [](void*) {}};
    Rig rig;
    test::AddChain(rig, 4, vec3(1, 0, 0));
    test::TraceCapture trace;
    const SystemHeap* previousHeap = Memory::SetSystemHeap(&kFailingHeap);
    const OutOfMemoryFn previousCallback = Memory::SetOutOfMemoryCallback([] { ++s_calls; });
    SkeletonPose pose(&rig);
    // The heap and callback go back right after the constructor, before the checks can allocate
    // anything.
    Memory::SetSystemHeap(previousHeap);
    Memory::SetOutOfMemoryCallback(previousCallback);
    EXPECT_EQ(s_calls, 1);
    EXPECT_TRUE(pose.IsEmpty());
    pose.UpdateModelTransforms();
    EXPECT_EQ(pose.GetLocalTransforms().Count(), 0u);
}

}  // namespace
}  // namespace Yx
