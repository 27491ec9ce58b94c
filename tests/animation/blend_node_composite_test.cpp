// The pose, composite and motion nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "animation/anim_map.h"
#include "animation/blend_node_blend.h"
#include "animation/blend_node_control.h"
#include "animation/blend_node_motion.h"
#include "animation/blend_node_pose.h"
#include "animation/blend_pose_layers.h"
#include "animation/clip_resources.h"
#include "animation/pose_animation.h"
#include "animation/skeleton.h"

namespace Yx::test {
namespace {

class CompositeNodeTest : public RiggedClipTest {
protected:
    // Makes a looping node that is not bound yet. Each caller hands it to a composite, and no test
    // deletes it afterwards.
    BlendNode_Control* Clip(float motionSpeed, float duration = 1.0f) {
        ClipRecipe recipe;
        recipe.motionSpeed = motionSpeed;
        recipe.duration = duration;
        return new BlendNode_Control(AddClip(recipe), true);
    }
};

class BlendNode_PoseTest : public CompositeNodeTest {};
class BlendNode_BlendBaseTest : public CompositeNodeTest {};
class BlendNode_MotionTest : public CompositeNodeTest {};

TEST_F(BlendNode_PoseTest, APoseNodeFreezesThePoseAndClaimsLikeAFullClip) {
    // Joint 2 is moved before Bind, where the node first meets the skeleton; the 3.0 is read back
    // from the pose clip at the end.
    skeleton->GetPose().SetLocalTransform(MakeJoint(vec3(0.0f, 3.0f, 0.0f)), 2);
    BlendNode_Pose node;
    node.Bind(skeleton.get());
    ASSERT_EQ(node.PoseJointCount(), 8);
    skeleton->BeginEvaluation();
    // At weight 0 the node still reports itself alive but does not enter the skeleton's active
    // list; the same call with 0.5 adds it.
    EXPECT_TRUE(node.Update(0.0f, 0.25f));
    EXPECT_TRUE(skeleton->ActiveNodes().IsEmpty());
    EXPECT_TRUE(node.Update(0.5f, 0.25f));
    EXPECT_EQ(skeleton->ActiveNodes().Count(), 1u);
    uint8_t mask[8] = {};
    EXPECT_TRUE(node.FireEvents(mask));
    // The marks end between joints 2 and 3, since the rig's coarsest level has three joints.
    EXPECT_EQ(mask[2], 1);
    EXPECT_EQ(mask[3], 0);
    float remaining[8];
    std::fill(remaining, remaining + 8, 0.75f);
    Array<BlendLayerSample> samples;
    // The claim takes the node's weight as it is, not as a share of what is left: 0.75 - 0.5
    // leaves 0.25. A joint count of 5 covers joints 0 to 4, so joint 5 keeps its 0.75.
    node.ClaimWeights(1.0f, 5, remaining, samples);
    ASSERT_EQ(samples.Count(), 1u);
    EXPECT_EQ(samples[0].kind, BlendLayerSample::kPose);
    EXPECT_EQ(samples[0].pairCount, 5);
    EXPECT_EQ(samples[0].weights[4], 0.5f);
    EXPECT_EQ(samples[0].weights[5], 0.0f);
    EXPECT_EQ(remaining[4], 0.25f);
    EXPECT_EQ(remaining[5], 0.75f);
    JointTransform frozen[8];
    node.GetPoseClip()->SamplePose(frozen, 8, 0.0f, 8);
    EXPECT_EQ(frozen[2].translation.y, 3.0f);
    // A pose node gives no clone even without a remap table, so callers must expect null.
    EXPECT_EQ(node.Clone(nullptr), nullptr);
    node.Unbind();
    EXPECT_EQ(node.GetPoseClip(), nullptr);
}

TEST_F(BlendNode_BlendBaseTest, ABlendPassesWeightsOnAndAsksTheHeaviestChildFirst) {
    // The durations are 1 and 2, so equal times mean different phases and the checks below can
    // tell one from the other.
    BlendNode_CrossFade fade(Clip(0.0f), Clip(0.0f, 2.0f));
    fade.Bind(skeleton.get());
    auto* a = static_cast<BlendNode_Control*>(fade.GetChild(0));
    auto* b = static_cast<BlendNode_Control*>(fade.GetChild(1));
    EXPECT_EQ(fade.GetChildWeight(0), 0.0f);
    fade.SetChildWeight(0, 0.25f);
    fade.SetChildWeight(1, 0.75f);
    skeleton->BeginEvaluation();
    EXPECT_TRUE(fade.Update(0.8f, 0.5f));
    // Each child gets the node's weight times its own: 0.8 × 0.25 = 0.2 and 0.8 × 0.75 = 0.6.
    EXPECT_FLOAT_EQ(a->GetWeight(), 0.2f);
    EXPECT_FLOAT_EQ(b->GetWeight(), 0.6f);
    EXPECT_EQ(skeleton->ActiveNodes().Count(), 2u);
    // After 0.5 s the first child is at phase 0.5 and the second, twice as long, at 0.25. The fade
    // answers with the first child's phase although the second is heavier.
    EXPECT_EQ(fade.GetPhase(), 0.5f);
    // The children receive a phase, not a time: 0.25 of the second clip's 2 s is 0.5 s.
    fade.SetPhase(0.25f);
    EXPECT_EQ(b->GetTime(), 0.5f);

    // The heavier child covers every base joint: the lighter is not asked.
    ClipRecipe events;
    // An event at time 0 is inside the first update's span, so either child would start it if
    // asked.
    events.events = {{0.0f, "Root"}};
    auto* quiet = new BlendNode_Control(AddClip(events), false);
    auto* loud = new BlendNode_Control(AddClip(events), false);
    BlendNode_Blend blend;
    blend.AddChild(quiet, 0.3f);
    blend.AddChild(loud, 0.7f);
    blend.Bind(skeleton.get());
    blend.Update(1.0f, 0.25f);
    uint8_t mask[8] = {};
    EXPECT_TRUE(blend.FireEvents(mask));
    EXPECT_EQ(loud->PendingEvents().Count(), 1u);
    EXPECT_TRUE(quiet->PendingEvents().IsEmpty());
    // Iteration follows the order of AddChild, not the weights, and also yields the child whose
    // events were passed over.
    std::unique_ptr<BlendNode::NodeIterator> it = blend.CreateIterator();
    RsRef<AnimResource> clip;
    ASSERT_TRUE(it->Next(clip));
    EXPECT_EQ(clip, quiet->GetClip());
    ASSERT_TRUE(it->Next(clip));
    EXPECT_EQ(clip, loud->GetClip());
    EXPECT_FALSE(it->Next(clip));
    blend.Unbind();
    fade.Unbind();
}

// A composite clone takes clones of the children the remap table maps; a
// child that cannot be copied leaves an empty slot that nothing visits.
TEST_F(BlendNode_BlendBaseTest, ACompositeCloneSkipsTheChildItCannotCopy) {
    const RsRef<AnimResource> walk = AddClip(ClipRecipe{});
    const RsRef<AnimResource> ride = AddClip(ClipRecipe{});
    const RsRef<AnimResource> alone = AddClip(ClipRecipe{});
    AnimMap map;
    // Two clips may share one replacement, so a cloned child is matched to its source by id and
    // not by clip.
    map.Set(walk, ride);
    map.Set(alone, ride);
    BlendNode_Blend blend;
    blend.AddChild(new BlendNode_Control(walk, true), 0.4f);
    blend.AddChild(new BlendNode_Control(alone, true), 0.6f);
    blend.Bind(skeleton.get());
    blend.Update(1.0f, 0.25f);
    std::unique_ptr<BlendNode> clone(blend.Clone(&map));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Id(), blend.Id());
    clone->Bind(skeleton.get());
    // Clone builds the tree and CopyStateTo brings the play state over: the copied child stands at
    // 0.25 s without an update of its own.
    ASSERT_TRUE(blend.CopyStateTo(&map, clone.get()));
    auto* copy = static_cast<BlendNode_BlendBase*>(clone.get());
    ASSERT_EQ(copy->ChildCount(), 2u);
    ASSERT_NE(copy->GetChild(0), nullptr);
    EXPECT_EQ(copy->GetChild(0)->Id(), blend.GetChild(0)->Id());
    EXPECT_EQ(copy->GetChildWeight(1), 0.6f);
    EXPECT_EQ(static_cast<BlendNode_Control*>(copy->GetChild(0))->GetTime(), 0.25f);

    // Now the second child's clip is not mapped: a later copy empties it.
    AnimMap partial;
    partial.Set(walk, ride);
    BlendNode_Blend second;
    second.AddChild(new BlendNode_Control(walk, true), 0.4f);
    second.AddChild(new BlendNode_Control(alone, true), 0.6f);
    std::unique_ptr<BlendNode> secondClone(second.Clone(&partial));
    ASSERT_TRUE(second.CopyStateTo(&partial, secondClone.get()));
    auto* emptied = static_cast<BlendNode_BlendBase*>(secondClone.get());
    // The slot stays, so child indices still match the source, but its weight falls from 0.6 to 0.
    EXPECT_EQ(emptied->GetChild(1), nullptr);
    EXPECT_EQ(emptied->GetChildWeight(1), 0.0f);
    // Each call that walks the children has to step over the null slot. The update still returns
    // true with the first child playing.
    EXPECT_TRUE(emptied->Update(1.0f, 0.25f));
    uint8_t mask[8] = {};
    emptied->FireEvents(mask);
    emptied->FlushEvents();
    clone->Unbind();
    blend.Unbind();
}

// One requested speed and the choice expected for it. The indices follow the order in which the
// clips are made, not the sorted order of ForwardClips.
struct MotionCase {
    const char* what;
    float speed;
    // Indices into the clip list, -1 for none.
    int primary;
    // With -1 the secondary weight must be 0, and secondarySpeed is not checked.
    int secondary;
    float primaryWeight;
    float primarySpeed;
    float secondarySpeed;
};

TEST_F(BlendNode_MotionTest, MotionSpeedsPickAndWeightTheClips) {
    BlendNode_Motion motion;
    BlendNode_Control* clips[3] = {Clip(2.0f), Clip(1.0f), Clip(4.0f)};
    for (BlendNode_Control* clip : clips)
        motion.AddClip(clip);
    motion.Bind(skeleton.get());
    // Added as 2, 1, 4, the clips are kept sorted by speed, so the slowest comes first.
    ASSERT_EQ(motion.ForwardClips()[0].node, clips[1]);
    EXPECT_EQ(BlendNode_Motion::GetMaxClipSpeed(motion.ForwardClips()), 4.0f);
    // The faster clip of the enclosing pair is the primary, even at a weight of 0.002. Playback
    // speed is the requested speed over the clip's: 1.5 gives 1.5 / 2 = 0.75 and 1.5 / 1 = 1.5.
    // Outside the range one clip plays alone at full weight, at 5 / 4 = 1.25 or 0.5 / 1 = 0.5.
    const MotionCase cases[] = {
        {"at the midpoint between two clips", 1.5f, 0, 1, 0.5f, 0.75f, 1.5f},
        {"d = 0.3 leaves the faster clip a trace", 1.3f, 0, 1, 0.002f, 0.65f, 1.3f},
        {"above the fastest clip", 5.0f, 2, -1, 1.0f, 1.25f, 0.0f},
        {"below the slowest clip", 0.5f, 1, -1, 1.0f, 0.5f, 0.0f},
    };
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.what);
        motion.SetSpeed(c.speed);
        EXPECT_EQ(motion.GetPrimary(), clips[c.primary]);
        EXPECT_EQ(motion.GetSecondary(), c.secondary < 0 ? nullptr : clips[c.secondary]);
        EXPECT_NEAR(motion.PrimaryWeight(), c.primaryWeight, 1e-5f);
        EXPECT_NEAR(motion.SecondaryWeight(), c.secondary < 0 ? 0.0f : 1.0f - c.primaryWeight, 1e-5f);
        EXPECT_FLOAT_EQ(motion.GetPrimary()->GetSpeed(), c.primarySpeed);
        if (c.secondary >= 0) {
            EXPECT_FLOAT_EQ(motion.GetSecondary()->GetSpeed(), c.secondarySpeed);
        }
    }
    motion.Unbind();
}

// In-place clips (clip speed 0) play at their own pace: at speed 0 every
// playback speed stays finite.
TEST_F(BlendNode_MotionTest, InPlaceClipsKeepFiniteSpeeds) {
    BlendNode_Motion idle;
    BlendNode_Control* still = Clip(0.0f);
    BlendNode_Control* stillToo = Clip(0.0f);
    idle.AddClip(still);
    idle.AddClip(stillToo);
    idle.SetSpeed(0.0f);
    ASSERT_NE(idle.GetPrimary(), nullptr);
    // Dividing 0 by the clip speed of 0 would give NaN, so the playback speed is 1 instead. Two
    // clips of equal speed form no pair, hence no secondary.
    EXPECT_EQ(idle.GetPrimary()->GetSpeed(), 1.0f);
    EXPECT_EQ(idle.GetSecondary(), nullptr);
    EXPECT_EQ(idle.GetPrimary()->GetRootMotionFlags(), 0);

    BlendNode_Motion walk;
    BlendNode_Control* inPlace = Clip(0.0f);
    BlendNode_Control* moving = Clip(2.0f);
    walk.AddClip(moving);
    walk.AddClip(inPlace);
    // 1 lies between 0 and 2, so both clips play. The moving one gets all root motion flags,
    // whereas the primary that stays in place above had none.
    walk.SetSpeed(1.0f);
    EXPECT_EQ(walk.GetPrimary(), moving);
    ASSERT_EQ(walk.GetSecondary(), inPlace);
    EXPECT_TRUE(std::isfinite(inPlace->GetSpeed()));
    EXPECT_EQ(inPlace->GetSpeed(), 1.0f);
    EXPECT_EQ(moving->GetRootMotionFlags(), BlendNode_Control::kRootMotionAll);
    // No added clip has a negative speed, so this leaves the node without a primary, and
    // GetPrimary must be checked before use.
    walk.SetSpeed(-1.0f);
    EXPECT_EQ(walk.GetPrimary(), nullptr);
}

TEST_F(BlendNode_MotionTest, MotionPlaysTheSecondaryInStepAndCarriesThePhase) {
    BlendNode_Motion motion;
    BlendNode_Control* slow = Clip(1.0f, 2.0f);
    BlendNode_Control* fast = Clip(3.0f, 1.0f);
    BlendNode_Control* faster = Clip(6.0f, 1.0f);
    motion.AddClip(slow);
    motion.AddClip(fast);
    motion.AddClip(faster);
    motion.Bind(skeleton.get());
    motion.SetSpeed(2.0f);
    ASSERT_EQ(motion.GetPrimary(), fast);
    skeleton->BeginEvaluation();
    EXPECT_TRUE(motion.Update(1.0f, 0.125f));
    // The primary advanced by 2/3 × 0.125; the secondary sits at the same
    // phase of its own duration.
    EXPECT_FLOAT_EQ(fast->GetTime(), 0.125f * (2.0f / 3.0f));
    // At its own playback speed of 2 / 1, slow would reach 0.25 s, phase 0.125. It is placed at
    // fast's phase of about 0.083 instead, which is about 0.167 s of its 2 s.
    EXPECT_NEAR(slow->GetPhase(), fast->GetPhase(), 1e-5f);
    // A new primary starts at the old one's phase.
    const float phase = fast->GetPhase();
    // 4.5 lies between 3 and 6, so faster takes the lead and fast becomes the secondary. The phase
    // is handed over inside this call, with no update in between.
    motion.SetSpeed(4.5f);
    ASSERT_EQ(motion.GetPrimary(), faster);
    EXPECT_FLOAT_EQ(faster->GetPhase(), phase);
    // Only the clips now playing are yielded, primary first; slow is still in the list but is left
    // out.
    std::unique_ptr<BlendNode::NodeIterator> it = motion.CreateIterator();
    RsRef<AnimResource> clip;
    ASSERT_TRUE(it->Next(clip));
    EXPECT_EQ(clip, faster->GetClip());
    ASSERT_TRUE(it->Next(clip));
    EXPECT_EQ(clip, fast->GetClip());
    EXPECT_FALSE(it->Next(clip));
    motion.Unbind();
}

// A motion clone leaves out the clips the remap table does not map and
// copies the play state into the clones it has.
TEST_F(BlendNode_MotionTest, AMotionCloneLeavesOutUnmappedClips) {
    ClipRecipe fastRecipe;
    fastRecipe.motionSpeed = 3.0f;
    ClipRecipe slowRecipe;
    slowRecipe.motionSpeed = 1.0f;
    const RsRef<AnimResource> slowClip = AddClip(slowRecipe);
    const RsRef<AnimResource> fastClip = AddClip(fastRecipe);
    ClipRecipe rideRecipe;
    // Differs from the 3.0 of the clip it replaces, so the check below shows that the clone reads
    // the speed from its new clip.
    rideRecipe.motionSpeed = 2.5f;
    const RsRef<AnimResource> ride = AddClip(rideRecipe);
    AnimMap map;
    map.Set(fastClip, ride);
    BlendNode_Motion motion;
    auto* fast = new BlendNode_Control(fastClip, true);
    motion.AddClip(new BlendNode_Control(slowClip, true));
    motion.AddClip(fast);
    // Above the fastest clip, so fast plays alone and the copied state needs no clone of the slow
    // clip.
    motion.SetSpeed(3.5f);
    motion.Update(1.0f, 0.25f);
    std::unique_ptr<BlendNode> clone(motion.Clone(&map));
    ASSERT_NE(clone, nullptr);
    auto* copy = static_cast<BlendNode_Motion*>(clone.get());
    ASSERT_EQ(copy->ForwardClips().Count(), 1u);
    EXPECT_EQ(copy->ForwardClips()[0].clipSpeed, 2.5f);
    EXPECT_EQ(copy->ForwardClips()[0].node->Id(), fast->Id());
    ASSERT_TRUE(motion.CopyStateTo(&map, copy));
    EXPECT_EQ(copy->GetPrimary(), copy->ForwardClips()[0].node);
    EXPECT_EQ(copy->GetSecondary(), nullptr);
    EXPECT_EQ(copy->GetSpeed(), 3.5f);
    // Both clips keep the recipe's default duration, so the same time is also the same phase.
    EXPECT_EQ(copy->GetPrimary()->GetTime(), fast->GetTime());
}

}  // namespace
}  // namespace Yx::test
