/*
 * Checks how a node that plays one clip advances and wraps its time, claims joint weights and
 * starts events, on a rig of eight joints. Bind comes first because it builds the joint set that
 * claims and events work on. Update then takes a weight and a time step, and ClaimWeights and
 * FireEvents use the weight and the time span it leaves behind. Nodes share joints through the
 * arrays the caller passes from one to the next, so the order of calls decides who gets a joint.
 * Most steps are binary fractions, which lets times be compared exactly.
 */
#include "animation/blend_node_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "animation/anim_map.h"
#include "animation/animation_priority.h"
#include "animation/blend_pose_layers.h"
#include "animation/blend_root_motion.h"
#include "animation/clip_resources.h"
#include "animation/skeleton.h"

namespace Yx::test {
namespace {

class BlendNode_ControlTest : public RiggedClipTest {
protected:
    // A bound node of a clip made from recipe.
    std::unique_ptr<BlendNode_Control> Node(const ClipRecipe& recipe, bool loop = false,
                                            const Name& start = BlendNode_Control::RootJointName(),
                                            uint8_t flags = 0, bool hold = false) {
        // The defaults give a node that covers the whole rig, plays once, asks for no root motion
        // and advances from its first update.
        auto node = std::make_unique<BlendNode_Control>(AddClip(recipe), loop, start, flags, hold);
        node->Bind(skeleton.get());
        return node;
    }
    // Pairs interleave a track index and the joint it drives, so the joint is the odd entry.
    // PairCount counts pairs, not entries, and a coarser level uses a shorter run from the front
    // of the same table.
    std::vector<uint8_t> PairJoints(const BlendNode_Control& node, uint32_t level) {
        std::vector<uint8_t> joints;
        for (uint32_t p = 0; p < node.PairCount(level); ++p)
            joints.push_back(node.Pairs()[2 * p + 1]);
        return joints;
    }
    // Extra joints are in the node's joint set but have no track in the clip. As with pairs, a
    // level reads the first entries of one shared list.
    std::vector<uint8_t> Extras(const BlendNode_Control& node, uint32_t level) {
        return std::vector<uint8_t>(node.ExtraJoints(), node.ExtraJoints() + node.ExtraJointCount(level));
    }
};

// Counts the wraps and answers as told.
struct CountingLoopListener : BlendNode_Control::LoopListener {
    // The overshoot is recorded before the answer, so a refused wrap is in the list too. With
    // refuseAt 2 the first call gives 1 < 2, true, and the second 2 < 2, false. The count is
    // raised in the left operand, so it also runs when refuseAt is 0.
    bool OnLoop(BlendNode_Control*, float overshoot, bool windowActive) override {
        overshoots.push_back(overshoot);
        window = windowActive;
        return ++calls < refuseAt || refuseAt == 0;
    }
    std::vector<float> overshoots;
    int calls = 0;
    int refuseAt = 0;  // 0: never
    bool window = false;
};

TEST_F(BlendNode_ControlTest, ANonLoopingClipFinishesExactlyAtItsDurationUnlessKeptAlive) {
    for (bool keepAlive : {false, true}) {
        SCOPED_TRACE(keepAlive);
        auto node = Node(ClipRecipe{});
        node->SetKeepAliveAfterEnd(keepAlive);
        // The fourth step lands on the duration of 1 and is the first to return false. A node kept
        // alive returns true from then on but stays at 1.0 and no longer counts as playing.
        const bool answers[5] = {true, true, true, keepAlive, keepAlive};
        const float times[5] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
        for (int step = 0; step < 5; ++step) {
            EXPECT_EQ(node->Update(1.0f, 0.25f), answers[step]) << step;
            EXPECT_EQ(node->GetTime(), times[step]) << step;
        }
        EXPECT_FALSE(node->IsPlaying());
        EXPECT_EQ(node->GetPhase(), 1.0f);
    }
}

TEST_F(BlendNode_ControlTest, LoopingCallsTheListenerOncePerWrap) {
    // The overshoot is the play time left after a wrap, in seconds of the update and not of the
    // clip. At speed 2 the clip time is 0.5 + 3.5 = 4: the four wraps leave 3, 2, 1 and 0, which
    // halve to 1.5, 1, 0.5 and 0. The last one shows that landing exactly on the end wraps as
    // well.
    struct Case {
        const char* what;
        float speed;
        int refuseAt;
        float time;
        int loops;
        std::vector<float> overshoots;
        bool alive;
    };
    // From 0.5 by 1.75 s of play: 2.25, wrapped twice to 0.25.
    const Case cases[] = {
        {"two wraps in one step", 1.0f, 0, 0.25f, 2, {1.25f, 0.25f}, true},
        {"at double speed the overshoot is divided by it", 2.0f, 0, 0.0f, 4, {1.5f, 1.0f, 0.5f, 0.0f}, true},
        {"a refusal stops at the end", 1.0f, 2, 1.0f, 1, {1.25f, 0.25f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto node = Node(ClipRecipe{}, true);
        CountingLoopListener listener;
        listener.refuseAt = c.refuseAt;
        node->SetLoopListener(&listener);
        node->SetPhase(0.5f);
        node->SetSpeed(c.speed);
        EXPECT_EQ(node->Update(1.0f, 1.75f), c.alive);
        EXPECT_EQ(node->GetTime(), c.time);
        // A refused wrap is not counted: the listener is called twice in the last case, but one
        // loop was made and the time stays at the end.
        EXPECT_EQ(node->LoopsThisUpdate(), c.loops);
        EXPECT_EQ(listener.overshoots, c.overshoots);
        // The previous time is where the update began, whatever number of wraps followed.
        EXPECT_EQ(node->GetPreviousTime(), 0.5f);
    }
}

TEST_F(BlendNode_ControlTest, LoopWindowsAndClipsThatCannotWrap) {
    ClipRecipe windowed;
    windowed.windows = {{0.25f, 0.75f}};
    // The node itself does not loop; the active window alone makes it wrap. From 0.5 the step
    // reaches 1.0, past the window's end at 0.75, and going back by the window's length of 0.5
    // gives 0.5.
    auto node = Node(windowed);
    EXPECT_TRUE(node->HasLoopWindow());
    node->SetLoopWindowActive(true);
    CountingLoopListener listener;
    node->SetLoopListener(&listener);
    node->SetPhase(0.5f);
    EXPECT_TRUE(node->Update(1.0f, 0.5f));
    EXPECT_EQ(node->GetTime(), 0.5f);
    EXPECT_TRUE(listener.window);
    EXPECT_EQ(node->LoopsThisUpdate(), 1);

    // A clip of duration 0 has no span to wrap by: an update ends.
    ClipRecipe empty;
    empty.duration = 0.0f;
    auto still = Node(empty, true);
    EXPECT_TRUE(still->Update(1.0f, 0.5f));
    EXPECT_EQ(still->GetTime(), 0.0f);
    // The phase is 0 here, not the NaN that 0 / 0 would give.
    EXPECT_EQ(still->GetPhase(), 0.0f);
    // A speed past any clip's wraps a bounded number of times.
    auto racing = Node(ClipRecipe{}, true);
    // Subtracting a duration of 1 from a float of 1e30 leaves it unchanged, so wrapping by
    // subtraction would never finish without a limit. The node is still alive after reaching it.
    racing->SetSpeed(1e30f);
    EXPECT_TRUE(racing->Update(1.0f, 1.0f));
    EXPECT_EQ(racing->LoopsThisUpdate(), BlendNode_Control::kMaxWrapsPerUpdate);
}

TEST_F(BlendNode_ControlTest, HoldFirstUpdateAndWeights) {
    auto node = Node(ClipRecipe{}, false, BlendNode_Control::RootJointName(), 0, true);
    node->SetPriority(kAP_Breathe);
    skeleton->BeginEvaluation();
    // The held first update takes its weight but no time; the next one with the same step moves to
    // 0.25.
    node->Update(0.5f, 0.25f);
    EXPECT_EQ(node->GetTime(), 0.0f);
    node->Update(0.25f, 0.25f);
    EXPECT_EQ(node->GetTime(), 0.25f);
    // Both updates fall in one evaluation, so the node is listed twice and its breathe weight adds
    // up: 0.5 + 0.25 = 0.75.
    EXPECT_EQ(skeleton->ActiveNodes().Count(), 2u);
    EXPECT_EQ(skeleton->BreatheWeight(), 0.75f);
    // A weight this small counts as none: the node is not listed again and is marked occluded.
    node->Update(1e-5f, 0.25f);
    EXPECT_EQ(skeleton->ActiveNodes().Count(), 2u);
    EXPECT_TRUE(node->IsOccluded());
}

// Covered tick after tick, the node restarts from its deferred phase each
// update; once reached it advances from there.
TEST_F(BlendNode_ControlTest, ADeferredPhaseHoldsWhileCovered) {
    auto node = Node(ClipRecipe{}, true);
    node->SetPhaseDeferred(0.5f);
    // Setting the deferred phase does not move the node: this update still plays on from 0.
    node->Update(1.0f, 0.125f);
    EXPECT_EQ(node->GetTime(), 0.125f);
    for (int tick = 0; tick < 3; ++tick) {
        // The mark has to come before the update that reads it. Each covered update starts again
        // at 0.5 and adds its step, giving 0.625 on every tick.
        node->MarkOccluded();
        node->Update(1.0f, 0.125f);
        EXPECT_EQ(node->GetTime(), 0.625f) << tick;
    }
    node->Update(1.0f, 0.125f);
    EXPECT_EQ(node->GetTime(), 0.75f);
    node->Update(1.0f, 0.125f);
    EXPECT_EQ(node->GetTime(), 0.875f);
    EXPECT_TRUE(node->UsesDeferredPhase());
}

TEST_F(BlendNode_ControlTest, BindBuildsTheJointSetPairsExtrasAndLevelCounts) {
    ClipRecipe recipe;
    recipe.jointTracks = {0, 2, 5, 7};
    struct Case {
        const char* what;
        std::vector<Name> restricted;
        const char* start;
        std::vector<uint8_t> pairs;
        std::vector<uint8_t> extras;
    };
    // A joint of the set becomes a pair if the clip has a track for it and an extra if not. In the
    // last case Head is tracked, Hips is not, and Tail drops out because the rig lacks it. A
    // missing start joint leaves the set empty and does not fall back to the whole rig.
    const Case cases[] = {
        {"the whole rig", {}, "Root", {0, 2, 5, 7}, {1, 3, 4, 6}},
        {"the start joint's subtree", {}, "Spine", {2, 5, 7}, {6}},
        {"a start joint the rig lacks", {}, "Tail", {}, {}},
        {"restricted names", {Name::Intern("Head"), Name::Intern("Tail"), Name::Intern("Hips")}, "Root", {5}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto node = std::make_unique<BlendNode_Control>(AddClip(recipe), false, Name::Intern(c.start));
        if (!c.restricted.empty())
            node->SetRestrictedJoints(c.restricted.data(), int32_t(c.restricted.size()));
        // The start joint and the restricted names must be in place by now, since Bind builds the
        // set from them.
        node->Bind(skeleton.get());
        EXPECT_EQ(PairJoints(*node, 0), c.pairs);
        EXPECT_EQ(Extras(*node, 0), c.extras);
        node->Unbind();
    }
    // Levels animate 8, 5 and 3 joints; levels past the rig's are its
    // coarsest.
    auto node = Node(recipe);
    EXPECT_EQ(node->CoarsestLevel(), 2);
    EXPECT_EQ(node->BaseJointCount(), 3);
    // A level covers the joints below its count. At level 1 these are 0 to 4: pairs 0 and 2,
    // extras 1, 3 and 4. At level 2 they are 0 to 2: pairs 0 and 2, extra 1. The entries from 3 on
    // repeat level 2.
    const uint8_t pairs[8] = {4, 2, 2, 2, 2, 2, 2, 2};
    const uint8_t extras[8] = {4, 3, 1, 1, 1, 1, 1, 1};
    const uint8_t tracks[8] = {4, 2, 2, 2, 2, 2, 2, 2};
    for (uint32_t level = 0; level < 8; ++level) {
        EXPECT_EQ(node->PairCount(level), pairs[level]) << level;
        EXPECT_EQ(node->ExtraJointCount(level), extras[level]) << level;
        EXPECT_EQ(node->TracksNeeded(level), tracks[level]) << level;
    }
    // The pair tables are padded to groups of four.
    EXPECT_EQ(node->Pairs()[2 * 3], 3);
    EXPECT_EQ(node->Pairs()[2 * 3 + 1], 7);
}

TEST_F(BlendNode_ControlTest, ChannelTracksTheRigLacksAreLeftOut) {
    ClipRecipe recipe;
    recipe.channelTracks = {1, 5, 0};
    auto node = Node(recipe);
    ASSERT_EQ(node->ChannelCount(), 3);
    EXPECT_EQ(node->ChannelMap()[0], 1);
    // 255 marks a channel the rig lacks. The entry keeps its place, so the map can still be
    // indexed by track and the third track finds its channel 0.
    EXPECT_EQ(node->ChannelMap()[1], 255);
    EXPECT_EQ(node->ChannelMap()[2], 0);
    ClipRecipe foreign;
    foreign.channelTracks = {0, 9};
    // Here the track the rig lacks comes last, and the count ends before it.
    EXPECT_EQ(Node(foreign)->ChannelCount(), 1);
}

// Events of the base joints start when their joint is newly claimed;
// records stay while the node keeps the joint, go to the stop list when a
// node before it takes the joint, and are dropped when their instance went.
TEST_F(BlendNode_ControlTest, FireEventsStartsKeepsStopsAndDropsInstances) {
    ClipRecipe recipe;
    recipe.events = {{0.1f, "Root"}, {0.2f, "Hips"}, {0.3f, "Head"}, {0.4f, "Spine"}, {0.7f, "Root"}};
    auto node = Node(recipe);
    uint8_t mask[8] = {};
    // The span from 0 to 0.5 holds the first four events; the one at 0.7 stays out of this test's
    // second update too, which ends at 0.6.
    node->Update(1.0f, 0.5f);
    // True means that the base joints 0 to 2 are now claimed, so a node asked later has none left
    // to fire on.
    EXPECT_TRUE(node->FireEvents(mask));
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(mask[j], 1) << j;
    const Array<BlendNode_Control::PendingEvent>& pending = node->PendingEvents();
    ASSERT_EQ(pending.Count(), 4u);
    // Head is not a base joint: it fires on joint 0.
    const uint8_t joints[4] = {0, 1, 0, 2};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(pending[i].joint, joints[i]);
    ASSERT_EQ(skeleton->NewEventInstances().Count(), 4u);
    const AnimEvent* fired = skeleton->EventInstances().Get(pending[0].handle);
    ASSERT_NE(fired, nullptr);
    EXPECT_TRUE(fired->IsFiredCopy());

    // The handles are copied now because pending refers to the node's own array, which the next
    // FireEvents shortens.
    const AnimEventHandle spine = pending[3].handle;
    const AnimEventHandle hips = pending[1].handle;
    skeleton->EventInstances().Remove(spine);
    // Joint 1 is marked as taken by an earlier node. The Hips event therefore goes to the stop
    // list, while the Spine event is dropped without a stop because its instance is gone. The two
    // events on joint 0 stay.
    uint8_t claimed[8] = {0, 1};
    node->Update(1.0f, 0.1f);
    node->FireEvents(claimed);
    ASSERT_EQ(pending.Count(), 2u);
    EXPECT_EQ(pending[0].joint, 0);
    EXPECT_EQ(pending[1].joint, 0);
    ASSERT_EQ(skeleton->EventInstancesToStop().Count(), 1u);
    EXPECT_EQ(skeleton->EventInstancesToStop()[0], hips);

    // A node whose joint set misses a base joint does not cover them.
    auto spineOnly = Node(recipe, false, Name::Intern("Spine"));
    uint8_t fresh[8] = {};
    EXPECT_FALSE(spineOnly->FireEvents(fresh));
    node->FlushEvents();
    // The Hips event was in the list already, and flushing adds the two records still kept on
    // joint 0.
    EXPECT_EQ(skeleton->EventInstancesToStop().Count(), 3u);
    EXPECT_TRUE(node->PendingEvents().IsEmpty());
}

TEST_F(BlendNode_ControlTest, AnUpdateThatLoopsCollectsTheThreeSpans) {
    ClipRecipe recipe;
    recipe.events = {{0.125f, "Root"}, {0.625f, "Root"}, {0.875f, "Root"}};
    auto node = Node(recipe, true);
    node->SetPhase(0.5f);
    // 0.5 + 2 = 2.5: [0.5, 1), [0, 1), [0, 0.5).
    node->Update(1.0f, 2.0f);
    ASSERT_EQ(node->LoopsThisUpdate(), 2);
    uint8_t mask[8] = {};
    node->FireEvents(mask);
    // The first span holds 0.625 and 0.875, the full pass all three, and the last span only 0.125.
    // An event passed more than once gets a new instance for each pass.
    EXPECT_EQ(skeleton->NewEventInstances().Count(), 2u + 3u + 1u);
}

// Two nodes claim in turn; the remaining weights, the pair and bind-pose
// weights and the requests are what the claims give by hand.
TEST_F(BlendNode_ControlTest, ClaimWeightsTakeWhatRemains) {
    ClipRecipe whole;
    whole.jointTracks = {0, 2, 5, 7};
    auto first = Node(whole);
    ClipRecipe upper;
    upper.jointTracks = {0, 1};
    auto second = std::make_unique<BlendNode_Control>(AddClip(upper), false);
    const Name upperJoints[] = {Name::Intern("Hips"), Name::Intern("Root"), Name()};
    // Root and Hips both have tracks in the second clip, so this node has two pairs and no extras.
    second->SetRestrictedJoints(upperJoints);
    second->Bind(skeleton.get());
    first->Update(0.6f, 0.25f);
    second->Update(0.7f, 0.25f);
    float remaining[8];
    float bindPose[8] = {};
    std::fill(remaining, remaining + 8, 1.0f);
    Array<BlendLayerSample> samples;
    Array<RootMotionSample> rootMotion;
    first->ClaimWeights(1.0f, 0, remaining, bindPose, samples, rootMotion);
    second->ClaimWeights(1.0f, 0, remaining, bindPose, samples, rootMotion);
    // The first node takes 0.6 from all eight joints and leaves 0.4. The second asks for 0.7 on
    // joints 0 and 1 but gets only the 0.4 that is left, which brings them to 0.
    const float expectedRemaining[8] = {0.0f, 0.0f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f};
    // The first node's claim on its extra joints 1, 3, 4 and 6 goes to the bind pose, as its clip
    // has nothing to play there. The second node has no extras and adds nothing.
    const float expectedBindPose[8] = {0.0f, 0.6f, 0.0f, 0.6f, 0.6f, 0.0f, 0.6f, 0.0f};
    for (int j = 0; j < 8; ++j) {
        EXPECT_NEAR(remaining[j], expectedRemaining[j], 1e-6f) << j;
        EXPECT_NEAR(bindPose[j], expectedBindPose[j], 1e-6f) << j;
    }
    ASSERT_EQ(samples.Count(), 2u);
    const BlendLayerSample& a = samples[0];
    EXPECT_EQ(a.pairCount, 4);
    EXPECT_EQ(a.groupLow, 2);
    EXPECT_EQ(a.groupHigh, 4);
    EXPECT_EQ(a.rangeTracks, 4);
    EXPECT_EQ(a.maxTrack, 4);
    EXPECT_FLOAT_EQ(a.floatWeight, 0.6f);
    EXPECT_EQ(a.time, 0.25f);
    const BlendLayerSample& b = samples[1];
    // Hips: a pair of the second clip, though the first claimed it as an
    // extra joint.
    EXPECT_EQ(b.pairCount, 2);
    EXPECT_NEAR(b.weights[0], 0.4f, 1e-6f);
    EXPECT_NEAR(b.weights[1], 0.4f, 1e-6f);
    EXPECT_TRUE(rootMotion.IsEmpty());

    // At the coarsest level only the base pairs claim; the padding's
    // weights are zero.
    std::fill(remaining, remaining + 8, 1.0f);
    // ClaimWeights appends to the list, so it is emptied before the next count.
    samples.Clear();
    // The scale multiplies the node's weight: 0.6 × 0.5 = 0.3, which leaves 0.7 on joint 2. Joint
    // 5 is not part of level 2 and keeps its full 1.0.
    first->ClaimWeights(0.5f, 2, remaining, bindPose, samples, rootMotion);
    ASSERT_EQ(samples.Count(), 1u);
    EXPECT_EQ(samples[0].pairCount, 2);
    EXPECT_EQ(samples[0].weights[2], 0.0f);
    EXPECT_EQ(samples[0].weights[3], 0.0f);
    EXPECT_FLOAT_EQ(remaining[2], 0.7f);
    EXPECT_EQ(remaining[5], 1.0f);
}

TEST_F(BlendNode_ControlTest, RootMotionRequestsFollowTheFlagsAndTheRootWeight) {
    ClipRecipe moving;
    moving.rootMotion = true;
    struct Case {
        const char* what;
        std::vector<uint8_t> tracks;
        uint8_t flags;
        bool request;
        float scaleX;
        float share;
    };
    // A flag that is off zeroes its own half of the request: rotation alone gives scale 0 with
    // share 0.5, translation alone gives 2 with share 0. Only with neither flag is there no
    // request. In the last case the clip has no track for the root, and the request still carries
    // the full 0.75.
    const Case cases[] = {
        {"both", {0, 1, 2}, BlendNode_Control::kRootMotionAll, true, 2.0f, 0.5f},
        {"rotation only", {0, 1, 2}, BlendNode_Control::kRootMotionRotation, true, 0.0f, 0.5f},
        {"no flags", {0, 1, 2}, 0, false, 0.0f, 0.0f},
        {"the root as an extra joint", {1, 2}, BlendNode_Control::kRootMotionTranslation, true, 2.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recipe is shared by the rounds, so its tracks are set anew for each case.
        moving.jointTracks = c.tracks;
        auto node = Node(moving, true, BlendNode_Control::RootJointName(), c.flags);
        node->SetRootMotionScales(vec3(2.0f, 2.0f, 2.0f), 0.5f);
        node->Update(0.75f, 0.25f);
        float remaining[8];
        float bindPose[8] = {};
        std::fill(remaining, remaining + 8, 1.0f);
        Array<BlendLayerSample> samples;
        Array<RootMotionSample> rootMotion;
        node->ClaimWeights(1.0f, 0, remaining, bindPose, samples, rootMotion);
        ASSERT_EQ(rootMotion.Count(), c.request ? 1u : 0u);
        if (!c.request)
            continue;
        const RootMotionSample& r = rootMotion[0];
        EXPECT_EQ(r.weight, 0.75f);
        EXPECT_EQ(r.scaleX, c.scaleX);
        EXPECT_EQ(r.rotationShare, c.share);
        EXPECT_EQ(r.timeFrom, 0.0f);
        EXPECT_EQ(r.timeTo, 0.25f);
        EXPECT_EQ(r.loopEnd, node->Duration());
        EXPECT_NE(r.clip, nullptr);
    }
}

// Clones and snapshots follow the remap table: a mapped clip is replaced,
// an unmapped one gives no clone.
TEST_F(BlendNode_ControlTest, ClonesSnapshotsAndCopiedState) {
    const RsRef<AnimResource> walk = AddClip(ClipRecipe{});
    ClipRecipe longer;
    longer.duration = 2.0f;
    const RsRef<AnimResource> ride = AddClip(longer);
    const RsRef<AnimResource> other = AddClip(ClipRecipe{});
    AnimMap map;
    map.Set(walk, ride);

    BlendNode_Control node(walk, true, BlendNode_Control::RootJointName(), BlendNode_Control::kRootMotionAll);
    node.Bind(skeleton.get());
    node.SetSpeed(1.5f);
    node.SetKeepAliveAfterEnd(true);
    node.Update(0.8f, 0.5f);
    std::unique_ptr<BlendNode> clone(node.Clone(&map));
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->IsControl());
    auto* copy = static_cast<BlendNode_Control*>(clone.get());
    EXPECT_EQ(copy->GetClip(), ride);
    EXPECT_EQ(copy->Id(), node.Id());
    EXPECT_TRUE(copy->IsCopy());
    EXPECT_TRUE(copy->IsLooping());
    ASSERT_TRUE(node.CopyStateTo(&map, copy));
    // The time is copied in seconds, 0.5 × 1.5 = 0.75, and not as a phase: on the 2 s replacement
    // the same phase would be 1.5 s.
    EXPECT_EQ(copy->GetTime(), 0.75f);
    EXPECT_EQ(copy->GetSpeed(), 1.5f);
    EXPECT_TRUE(copy->KeepsAliveAfterEnd());
    EXPECT_EQ(copy->GetRootMotionFlags(), BlendNode_Control::kRootMotionAll);
    // Without a table the clone keeps the source's clip.
    std::unique_ptr<BlendNode> same(node.Clone(nullptr));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(static_cast<BlendNode_Control*>(same.get())->GetClip(), walk);

    BlendNode_Control unmapped(other, false);
    EXPECT_EQ(unmapped.Clone(&map), nullptr);
    EXPECT_EQ(unmapped.CreateSnapshot(skeleton.get(), &map, 1.0f), nullptr);
    BlendNode_Control spine(walk, false, Name::Intern("Spine"));
    // A node that starts below the root gives no clone, even with no table to fail on.
    EXPECT_EQ(spine.Clone(nullptr), nullptr);

    // Unlike a clone, a snapshot comes already bound and with the time and weight filled in. It
    // neither loops nor moves the root, whatever the source does.
    std::unique_ptr<BlendNode> snapshot(node.CreateSnapshot(skeleton.get(), &map, 2.0f));
    ASSERT_NE(snapshot, nullptr);
    auto* mirrored = static_cast<BlendNode_Control*>(snapshot.get());
    EXPECT_EQ(mirrored->GetSkeleton(), skeleton.get());
    EXPECT_FALSE(mirrored->IsLooping());
    EXPECT_EQ(mirrored->GetRootMotionFlags(), 0);
    EXPECT_EQ(mirrored->GetTime(), 0.75f);
    EXPECT_FLOAT_EQ(mirrored->GetWeight(), 0.8f);
    EXPECT_TRUE(mirrored->SyncSnapshot(&node, 0.25f));
    EXPECT_EQ(mirrored->GetWeight(), 0.25f);
    // The source's clip has no entry in the table and is not the one mirrored, so there is nothing
    // to follow and the sync fails.
    EXPECT_FALSE(mirrored->SyncSnapshot(&unmapped, 0.25f));
    // The snapshot was bound when it was made, so it is unbound here; the clones were never bound.
    mirrored->Unbind();
    node.Unbind();
}

TEST_F(BlendNode_ControlTest, TheIteratorYieldsTheClipOnce) {
    const RsRef<AnimResource> clip = AddClip(ClipRecipe{});
    BlendNode_Control node(clip, false);
    // The node is not bound: listing its clip needs no skeleton.
    std::unique_ptr<BlendNode::NodeIterator> it = node.CreateIterator();
    RsRef<AnimResource> out;
    EXPECT_TRUE(it->Next(out));
    EXPECT_EQ(out, clip);
    EXPECT_FALSE(it->Next(out));
}

}  // namespace
}  // namespace Yx::test
