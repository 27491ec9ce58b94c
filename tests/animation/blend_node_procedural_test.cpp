/*
 * Tests how procedural nodes share the weight of a joint, in what order they are applied and what
 * the manual and adjust nodes write into the pose. Most tests build a FanRig, a Skeleton on its
 * rig and a ProceduralStack on that skeleton, add nodes with weights, and let Evaluate run the
 * claims and then the applications. Results are read back from the nodes, through the FactorNode
 * probe, or from the skeleton's pose. The objects refer to one another by address or reference, so
 * the rig is declared first and the stack last.
 */
#include <gtest/gtest.h>

#include <vector>

#include "animation/blend_node_adjust.h"
#include "animation/blend_node_manual.h"
#include "animation/procedural_stack.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "animation/test_rigs.h"

namespace Yx {
namespace {

using test::JointName;
using test::MakeJoint;
using test::ProceduralStack;

// Names the joints it is given and records the factors it would apply.
class FactorNode : public BlendNode_Procedural {
public:
    explicit FactorNode(std::vector<uint8_t> joints) : m_joints(std::move(joints)) {}
    // The base class is bound first, then the joint list is handed over. Until Bind runs the node
    // has no joints, which the SetJoints test checks through LowestJointIndex.
    void Bind(Skeleton* skeleton) override {
        BlendNode::Bind(skeleton);
        SetJoints(m_joints.data(), static_cast<uint32_t>(m_joints.size()));
    }
    void ApplyToPose(float* claimed) override {
        // The fill of -1 lies outside the factors expected here, so a slot left unwritten cannot
        // pass for a real factor.
        factors.assign(JointCount(), -1.0f);
        handled = ComputeApplyFactors(claimed, static_cast<uint32_t>(m_skeleton->LevelJointCount()), factors.data());
    }
    // Stays empty until ApplyToPose runs; the tests read empty() as "this node was never applied".
    std::vector<float> factors;
    uint32_t handled = 0;

private:
    std::vector<uint8_t> m_joints;
};

// Joint 0 the root; joints 1 .. 3 its children, each one unit along x and
// turned a quarter about y; joint 4 below joint 1. With two levels, the
// coarse one evaluates joints 0 and 1 only.
struct FanRig {
    static constexpr uint8_t kCoarse = 1;
    Rig rig;
    explicit FanRig(bool twoLevels = false) {
        // The quarter turn makes local and model space differ, so a node that composes in the
        // wrong space gives a visibly different position.
        const quat turn = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 1.5707964f);
        rig.AddJoint(JointName(0), -1, MakeJoint(vec3()));
        for (int32_t j = 1; j <= 3; ++j)
            rig.AddJoint(JointName(j), 0, MakeJoint(vec3(float(j), 0.0f, 0.0f), turn));
        // Two units along z in the frame of joint 1, which its parent's quarter turn lays along x
        // in model space.
        rig.AddJoint(JointName(4), 1, MakeJoint(vec3(0.0f, 0.0f, 2.0f)));
        // Indexed by level: level 0 evaluates all five joints, level 1 the first two. Parents come
        // before their children, so the shorter prefix still holds every parent it needs.
        const uint8_t counts[] = {5, 2};
        if (twoLevels)
            rig.SetLevelJointCounts(counts, 2);
    }
};

// The expected factors equal a node's claim divided by one minus the claims of the nodes still to
// be applied. For 0.7 and 0.7 the claims are 0.7 and 0.3: the first applies 0.7 / (1 - 0.3) = 1,
// the second 0.3 / 1 = 0.3, and blending them in that order leaves the results mixed 0.7 to 0.3.
TEST(BlendNode_Procedural, ClaimsAndApplyFactorsAverageTheResults) {
    struct Case {
        const char* what;
        std::vector<float> weights;  // nodes on joint 1, in arrival order
        float available;
        std::vector<float> claims;
        std::vector<float> factors;  // -1: not applied
    };
    const Case cases[] = {
        {"two halves", {0.5f, 0.5f}, 1.0f, {0.5f, 0.5f}, {1.0f, 0.5f}},
        {"one quarter", {0.25f}, 1.0f, {0.25f}, {0.25f}},
        {"second takes the rest", {0.7f, 0.7f}, 1.0f, {0.7f, 0.3f}, {1.0f, 0.3f}},
        {"limited by the clip", {1.0f}, 0.4f, {0.4f}, {0.4f}},
        {"at the threshold", {1e-5f}, 1.0f, {0.0f}, {-1.0f}},
        {"just above it", {2e-5f}, 1.0f, {2e-5f}, {2e-5f}},
    };
    FanRig fan;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new skeleton for each case, so no pose or active node carries over from the one
        // before.
        Skeleton skeleton(&fan.rig);
        std::vector<FactorNode*> nodes;
        {
            // The inner block ends the stack's life before the skeleton's; the raw node pointers
            // are read only inside it.
            ProceduralStack stack(skeleton);
            for (float weight : c.weights)
                nodes.push_back(stack.Add(new FactorNode({1}), weight));
            // The argument caps what a joint's nodes can claim together: with 0.4 available, a
            // node of weight 1 claims 0.4.
            stack.Evaluate(c.available);
            for (size_t i = 0; i < nodes.size(); ++i) {
                EXPECT_NEAR(nodes[i]->ClaimedWeights()[0], c.factors[i] < 0.0f ? 0.0f : c.claims[i], 1e-7f);
                // A node that was not applied has an empty factor vector, so reading element 0 is
                // only allowed in the other branch.
                if (c.factors[i] < 0.0f)
                    EXPECT_TRUE(nodes[i]->factors.empty());
                else
                    EXPECT_NEAR(nodes[i]->factors[0], c.factors[i], 1e-6f);
            }
            // Every node took its claim back out.
            EXPECT_NEAR(stack.ClaimedAfter()[1], 0.0f, 1e-6f);
        }
    }
}

// A weight of exactly 1e-5 is not enough to join. The breathing sum is 0.25 + 0.5 = 0.75: the idle
// node is left out, and so is the head node, which has weight 1 but a different kind.
TEST(BlendNode_Procedural, OnlyWeightedNodesJoinAndBreathingNodesAddTheirWeight) {
    FanRig fan;
    Skeleton skeleton(&fan.rig);
    ProceduralStack stack(skeleton);
    FactorNode* idle = stack.Add(new FactorNode({1}), 1e-5f, kAP_Breathe);
    FactorNode* a = stack.Add(new FactorNode({1}), 0.25f, kAP_Breathe);
    FactorNode* b = stack.Add(new FactorNode({2}), 0.5f, kAP_Breathe);
    FactorNode* head = stack.Add(new FactorNode({3}), 1.0f, kAP_HeadLook);
    stack.Evaluate();
    const Array<BlendNode*>& active = skeleton.ActiveNodes();
    // An ASSERT, because the next lines index three elements.
    ASSERT_EQ(active.Count(), 3u);
    EXPECT_EQ(active[0], a);
    EXPECT_EQ(active[1], b);
    EXPECT_EQ(active[2], head);
    EXPECT_FLOAT_EQ(skeleton.BreatheWeight(), 0.75f);
    EXPECT_TRUE(idle->factors.empty());
    // Being passed over does not reset the node's own weight.
    EXPECT_EQ(idle->Weight(), 1e-5f);
}

// Index 255 stands for no joint: it keeps its slot in the list but takes no part in the minimum,
// so {3, 255, 1, 4, 2} gives 1.
TEST(BlendNode_Procedural, SetJointsCopiesPadsAndFindsTheLowestIndex) {
    FanRig fan;
    Skeleton skeleton(&fan.rig);
    FactorNode node({3, 255, 1, 4, 2});
    EXPECT_EQ(node.LowestJointIndex(), BlendNode_Procedural::kUnboundLowest);
    node.Bind(&skeleton);
    ASSERT_EQ(node.JointCount(), 5u);
    EXPECT_EQ(node.LowestJointIndex(), 1);
    // Aligned four-float loads need addresses that are multiples of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(node.ClaimedWeights()) % 16, 0u);
    EXPECT_EQ(node.JointIndices()[1], 255);
    // Unbind drops the joint arrays as well as the skeleton pointer, so nothing read from them
    // earlier may be used afterwards.
    node.Unbind();
    EXPECT_EQ(node.JointCount(), 0u);
    EXPECT_EQ(node.JointIndices(), nullptr);
    EXPECT_EQ(node.GetSkeleton(), nullptr);
}

// Nodes are applied by ascending lowest joint. The node on {4, 1} has lowest joint 1 and goes
// first although it arrived third; the other three all have 2, whatever the order inside their
// lists, and keep their order of arrival.
TEST(BlendNode_Procedural, TiesApplyInTheOrderOfArrival) {
    FanRig fan;
    Skeleton skeleton(&fan.rig);
    ProceduralStack stack(skeleton);
    FactorNode* first = stack.Add(new FactorNode({2, 3}));
    FactorNode* second = stack.Add(new FactorNode({3, 2}));
    FactorNode* low = stack.Add(new FactorNode({4, 1}));
    FactorNode* third = stack.Add(new FactorNode({2}));
    stack.Evaluate();
    const std::vector<BlendNode_Procedural*> expected{low, first, second, third};
    EXPECT_EQ(stack.Applied(), expected);
}

// At the coarse level joint 3 is not evaluated, so it can be claimed by nobody. The mixed node
// still claims joint 1 in full, yet its walk handles nothing because joint 3 comes first in its
// list.
TEST(BlendNode_Procedural, DetailLevelBoundsTheClaims) {
    FanRig fan(true);
    Skeleton skeleton(&fan.rig);
    skeleton.RequestDetailLevel(FanRig::kCoarse);
    ProceduralStack stack(skeleton);
    FactorNode* beyond = stack.Add(new FactorNode({3}));
    FactorNode* mixed = stack.Add(new FactorNode({3, 1}));
    stack.Evaluate();
    EXPECT_TRUE(beyond->factors.empty()) << "claims nothing, so never applied";
    ASSERT_EQ(mixed->factors.size(), 2u);
    EXPECT_EQ(mixed->ClaimedWeights()[0], 0.0f);
    EXPECT_EQ(mixed->ClaimedWeights()[1], 1.0f);
    EXPECT_EQ(mixed->handled, 0u) << "the walk stops at the first joint beyond the level";
}

// ---- Manual

TEST(BlendNode_Manual, BindOrdersAncestorFirstAndStartsFromTheModelTransforms) {
    FanRig fan;
    Skeleton skeleton(&fan.rig);
    // Given child first on purpose. If the child were written before its ancestor, a later write
    // to the ancestor that carries its descendants along would move the child again.
    const Name names[] = {JointName(4), JointName(1)};
    ProceduralStack stack(skeleton);
    BlendNode_Manual* manual = stack.Add(new BlendNode_Manual(names, 2));
    EXPECT_EQ(manual->Entry(0).joint, JointName(1));
    EXPECT_EQ(manual->Entry(1).joint, JointName(4));
    EXPECT_EQ(manual->LowestJointIndex(), 1);
    // Copied before Evaluate, so it can serve as the reference both for the entry's starting value
    // and for the unchanged pose.
    const JointTransform model4 = skeleton.GetPose().GetModelTransform(4);
    test::ExpectSameTransform(manual->GetJointTransform(JointName(4)), model4);
    EXPECT_FALSE(manual->Entry(1).writeLocal);
    EXPECT_FALSE(manual->Entry(1).descendantsFollow);
    // Applying the transforms it started from changes nothing.
    stack.Evaluate();
    test::ExpectSameTransform(skeleton.GetPose().GetModelTransform(4), model4);
}

TEST(BlendNode_Manual, SetsTransformsByNameAndIgnoresUnknownNames) {
    FanRig fan;
    Skeleton skeleton(&fan.rig);
    const Name names[] = {JointName(1), Name::Intern("NotInRig")};
    ProceduralStack stack(skeleton);
    BlendNode_Manual* manual = stack.Add(new BlendNode_Manual(names, 2));
    // A missing joint keeps its entry as constructed.
    EXPECT_EQ(manual->GetJointTransform(Name::Intern("NotInRig")).rotation, quat::Identity());

    const quat turn = quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), 0.5f);
    manual->SetJointTransform(JointName(1), vec3(0.0f, 2.0f, 0.0f), turn);
    // Kept by value, so that the comparison after the next call is not made against the entry
    // itself.
    const JointTransform before = manual->GetJointTransform(JointName(1));
    // A name without an entry must change nothing: joint 1 is compared bit for bit, and looking
    // the name up yields a zero translation and the identity.
    manual->SetJointTransform(Name::Intern("Unknown"), vec3(9.0f, 9.0f, 9.0f), quat::Identity());
    EXPECT_TRUE(test::SameBits(manual->GetJointTransform(JointName(1)), before));
    const JointTransform& unknown = manual->GetJointTransform(Name::Intern("Unknown"));
    EXPECT_EQ(unknown.translation.xyz(), vec3());
    EXPECT_EQ(unknown.rotation, quat::Identity());

    // Written in model space with the descendants following.
    const JointTransform child = skeleton.GetPose().GetLocalTransform(4);
    stack.Evaluate();
    SkeletonPose& pose = skeleton.GetPose();
    test::ExpectSameTransform(pose.GetModelTransform(1), MakeJoint(vec3(0.0f, 2.0f, 0.0f), turn));
    // An unchanged local transform means joint 4 moved along with joint 1 in model space.
    test::ExpectSameTransform(pose.GetLocalTransform(4), child);
}

// Joint 2 starts at (2, 0, 0). A write scaled by 0.1 would end at (1.8, 0.5, 0); the expected
// result is the full (0, 5, 0).
TEST(BlendNode_Manual, AWeightSwitchesTheWriteOnWithoutScalingIt) {
    FanRig fan;
    Skeleton skeleton(&fan.rig);
    const Name names[] = {JointName(2), JointName(3)};
    ProceduralStack stack(skeleton);
    BlendNode_Manual* manual = stack.Add(new BlendNode_Manual(names, 2), 0.1f);
    manual->SetJointTransform(JointName(2), vec3(0.0f, 5.0f, 0.0f), quat::Identity());
    stack.Evaluate();
    test::ExpectSameTransform(skeleton.GetPose().GetModelTransform(2), MakeJoint(vec3(0.0f, 5.0f, 0.0f)));
}

// Both nodes are applied in order of arrival and each replaces the transform completely, so x ends
// at 2 and not at the average of 1.5.
TEST(BlendNode_Manual, TwoHalfWeightedNodesOnOneJointLeaveTheLaterArrival) {
    FanRig fan;
    Skeleton skeleton(&fan.rig);
    const Name names[] = {JointName(2)};
    ProceduralStack stack(skeleton);
    BlendNode_Manual* first = stack.Add(new BlendNode_Manual(names, 1), 0.5f);
    BlendNode_Manual* second = stack.Add(new BlendNode_Manual(names, 1), 0.5f);
    first->SetJointTransform(JointName(2), vec3(1.0f, 0.0f, 0.0f), quat::Identity());
    second->SetJointTransform(JointName(2), vec3(2.0f, 0.0f, 0.0f), quat::Identity());
    stack.Evaluate();
    ExpectNear(skeleton.GetPose().GetModelTransform(2).translation.xyz(), vec3(2.0f, 0.0f, 0.0f), 1e-6f);
}

TEST(BlendNode_Manual, StopsAtAJointBeyondTheDetailLevel) {
    FanRig fan(true);
    Skeleton skeleton(&fan.rig);
    skeleton.RequestDetailLevel(FanRig::kCoarse);
    // Siblings, so Bind keeps their order: joint 3 (beyond the level) first.
    const Name names[] = {JointName(3), JointName(1)};
    ProceduralStack stack(skeleton);
    BlendNode_Manual* manual = stack.Add(new BlendNode_Manual(names, 2));
    manual->SetJointTransform(JointName(1), vec3(0.0f, 7.0f, 0.0f), quat::Identity());
    // Read after the transform was set on the node, so the comparison covers what Evaluate does to
    // the pose and nothing else.
    const JointTransform before = skeleton.GetPose().GetModelTransform(1);
    stack.Evaluate();
    EXPECT_TRUE(test::SameBits(skeleton.GetPose().GetModelTransform(1), before));
}

// ---- Adjust

TEST(BlendNode_Adjust, ComposesOffsetsLocallyOrInModelSpace) {
    FanRig fan;
    Skeleton skeleton(&fan.rig);
    const Name names[] = {JointName(1), JointName(2), JointName(3)};
    ProceduralStack stack(skeleton);
    // Three names but a maximum of two: the name of joint 3 is dropped.
    BlendNode_Adjust* adjust = stack.Add(new BlendNode_Adjust(2, names, 3));
    ASSERT_EQ(adjust->EntryCount(), 2u) << "at most the maximum count";
    const quat tilt = quat::FromAxisAngle(vec3(0.0f, 0.0f, 1.0f), 0.25f);
    adjust->SetJointOffset(JointName(1), vec3(0.0f, 0.0f, 1.0f), tilt);
    EXPECT_TRUE(adjust->Entry(0).local);
    adjust->SetJointOffset(Name::Intern("Unknown"), vec3(5.0f, 5.0f, 5.0f), tilt);
    // SetJointOffset leaves its entry local, as checked above, so the model space case is set up
    // by writing the second entry directly.
    BlendNode_Adjust::AdjustJoint& model = adjust->Entry(1);
    EXPECT_FALSE(model.local);
    model.translation = vec3(0.0f, 0.0f, 1.0f);
    model.rotation = tilt;

    SkeletonPose& pose = skeleton.GetPose();
    JointTransform offset = MakeJoint(vec3(0.0f, 0.0f, 1.0f), tilt);
    offset.translation.w = 0.0f;
    // Expected values are computed before Evaluate, which changes this same pose in place. With
    // the offset as first operand its unit along z is turned by the joint's quarter; added
    // unturned it would put joint 1 at (1, 0, 1), which the test rules out below.
    const JointTransform local1 = JointTransform::Multiply(offset, pose.GetLocalTransform(1));
    const JointTransform model2 = JointTransform::Multiply(offset, pose.GetModelTransform(2));
    const JointTransform child = pose.GetLocalTransform(4);
    stack.Evaluate();
    test::ExpectSameTransform(pose.GetLocalTransform(1), local1, 1e-6f);
    test::ExpectSameTransform(pose.GetModelTransform(2), model2, 1e-6f);
    EXPECT_NEAR(pose.GetModelTransform(2).rotation.Length(), 1.0f, 1e-6f);
    // The joints turned by a quarter about y: the two compositions differ.
    EXPECT_GT((pose.GetModelTransform(1).translation.xyz() - vec3(1.0f, 0.0f, 1.0f)).Length(), 0.5f);
    test::ExpectSameTransform(pose.GetLocalTransform(4), child, 1e-6f);
}

// Unlike the manual node, which stops at the first joint beyond the level, this one skips joint 3
// and the missing name and still reaches joint 1. That joint moves from (1, 0, 0) to (1, 3, 0):
// the offset lies along the axis of its quarter turn and is therefore not turned.
TEST(BlendNode_Adjust, GoesOnPastAJointBeyondTheDetailLevel) {
    FanRig fan(true);
    Skeleton skeleton(&fan.rig);
    skeleton.RequestDetailLevel(FanRig::kCoarse);
    const Name names[] = {JointName(3), Name::Intern("Missing"), JointName(1)};
    ProceduralStack stack(skeleton);
    BlendNode_Adjust* adjust = stack.Add(new BlendNode_Adjust(3, names, 3));
    // A name the rig lacks keeps its slot, so entries stay in step with the list of names.
    EXPECT_EQ(adjust->Entry(1).jointIndex, BlendNode_Procedural::kNoJoint);
    adjust->SetJointOffset(JointName(3), vec3(0.0f, 3.0f, 0.0f), quat::Identity());
    adjust->SetJointOffset(JointName(1), vec3(0.0f, 3.0f, 0.0f), quat::Identity());
    SkeletonPose& pose = skeleton.GetPose();
    const JointTransform before3 = pose.GetModelTransform(3);
    stack.Evaluate();
    EXPECT_TRUE(test::SameBits(pose.GetModelTransform(3), before3));
    ExpectNear(pose.GetModelTransform(1).translation.xyz(), vec3(1.0f, 3.0f, 0.0f), 1e-6f);
}

}  // namespace
}  // namespace Yx
