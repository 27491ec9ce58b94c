/*
 * Drives a BlendStack in quarter-second ticks on the test's own thread and checks fades, layer
 * weights, deletions, completion calls, layer order, node lookup, trace lines and mirroring. Most
 * nodes come from Watched, pass to the stack with AddNode and report back to one watcher, which
 * the checks read together with the stack's entries. An entry's fade is its own linear ramp, while
 * its weight is the share of the layer left to it after smoothing and after the newer entries took
 * theirs. Clips belong to the resource system, so stacks must be gone before the fixture shuts it
 * down.
 */
#include "animation/blend_stack.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/anim_map.h"
#include "animation/animation_priority.h"
#include "animation/blend_node_control.h"
#include "animation/blend_node_motion.h"
#include "animation/blend_node_pose.h"
#include "animation/clip_resources.h"
#include "animation/skeleton.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// A power of two, so the fades and weights below come out exact and can be compared with
// EXPECT_EQ.
constexpr float kTick = 0.25f;

// Counts deletions and completions; lets the stack delete unless told to
// keep.
struct NodeWatcher : BlendNode::DeleteListener, BlendNode::CompleteListener {
    bool OnNodeDelete(BlendNode* node) override {
        // The node may be freed after this returns, so the stored pointer serves for comparing
        // addresses only.
        deleted.push_back(node);
        // True lets the stack delete the node. With false the stack only forgets it, and the test
        // has to see to its ownership.
        return !keep;
    }
    void OnNodeComplete(BlendNode* node) override { completed.push_back(node); }
    std::vector<BlendNode*> deleted;
    std::vector<BlendNode*> completed;
    bool keep = false;
};

class BlendStackTest : public RiggedClipTest {
public:
    void SetUp() override {
        RiggedClipTest::SetUp();
        stack = std::make_unique<BlendStack>(skeleton.get());
        looping = AddClip(ClipRecipe{});
        ClipRecipe half;
        half.duration = 0.5f;
        shortClip = AddClip(half);
    }
    // The stack goes first: deleting it deletes its nodes, which still need the skeleton, the
    // clips and the watcher. The base class then drops the skeleton and shuts the resource system
    // down.
    void TearDown() override {
        stack.reset();
        RiggedClipTest::TearDown();
    }
    // A node that doesn't loop gets the 0.5 s clip and so ends on its second tick. The caller owns
    // the node until AddNode accepts it.
    BlendNode_Control* Watched(bool loop = true) {
        auto* node = new BlendNode_Control(loop ? looping : shortClip, loop);
        node->SetDeleteListener(&watcher);
        node->SetCompleteListener(&watcher);
        return node;
    }
    // Also true for a node the watcher kept, since the listener is asked in both cases.
    bool Deleted(BlendNode* node) const {
        for (BlendNode* gone : watcher.deleted)
            if (gone == node)
                return true;
        return false;
    }
    // Evaluate gets no dispatcher, so its work is done when it returns and completions can be told
    // right after it.
    void Tick() {
        stack->Evaluate(kTick, nullptr);
        stack->NotifyCompleted();
    }
    // Gives -1 for a node that isn't on the stack, which tells it apart from an entry whose weight
    // is 0.
    float Weight(BlendNode* node) {
        uint32_t layer, slot;
        return stack->FindNode(node, layer, slot) ? stack->GetLayer(int32_t(layer))->Entries()[slot].weight : -1.0f;
    }

    std::unique_ptr<BlendStack> stack;
    RsRef<AnimResource> looping;
    RsRef<AnimResource> shortClip;
    NodeWatcher watcher;
};

TEST_F(BlendStackTest, FadesWeightsAndDeletions) {
    struct Case {
        const char* what;
        // Takes the fixture as an argument and returns nothing, so a failed ASSERT leaves only its
        // own case and the loop goes on to the next.
        std::function<void(BlendStackTest&)> run;
    };
    const Case cases[] = {
        {"blend-in 0 takes the whole layer and deletes the older entry in that update",
         [](BlendStackTest& t) {
             BlendNode* old = t.Watched();
             ASSERT_TRUE(t.stack->AddNode(old, kAP_Movement, 0.0f, 0.5f));
             t.Tick();
             EXPECT_EQ(t.Weight(old), 1.0f);
             BlendNode* fresh = t.Watched();
             ASSERT_TRUE(t.stack->AddNode(fresh, kAP_Movement, 0.0f, 0.5f));
             // Without a blend-in the fade is full as soon as the node is added, but the older
             // entry goes only in the next update.
             EXPECT_EQ(t.stack->GetNodeFade(fresh), 1.0f);
             t.Tick();
             EXPECT_TRUE(t.Deleted(old));
             EXPECT_EQ(t.Weight(fresh), 1.0f);
             EXPECT_EQ(t.stack->GetLayer(kAP_Movement)->Entries().Count(), 1u);
         }},
        {"blend-in 0.5 shares the layer at 0.25 s and has it at 0.5 s",
         [](BlendStackTest& t) {
             BlendNode* old = t.Watched();
             t.stack->AddNode(old, kAP_Movement, 0.0f, 0.5f);
             t.Tick();
             BlendNode* fresh = t.Watched();
             t.stack->AddNode(fresh, kAP_Movement, 0.5f, 0.5f);
             EXPECT_EQ(t.stack->GetNodeFade(fresh), 0.0f);
             t.Tick();
             EXPECT_EQ(t.stack->GetNodeFade(fresh), 0.5f);
             // The fade is 0.25 / 0.5 = 0.5, and smoothing leaves the midpoint alone: 3 * 0.25 - 2
             // * 0.125 = 0.5. The older entry gets the remaining 0.5.
             EXPECT_EQ(t.Weight(fresh), 0.5f);
             EXPECT_EQ(t.Weight(old), 0.5f);
             EXPECT_EQ(static_cast<BlendNode_Control*>(old)->GetWeight(), 0.5f);
             t.Tick();
             EXPECT_TRUE(t.Deleted(old));
             EXPECT_EQ(t.Weight(fresh), 1.0f);
         }},
        {"a stop with blend-out 0 deletes before the next tick",
         [](BlendStackTest& t) {
             BlendNode* node = t.Watched();
             t.stack->AddNode(node, kAP_Gesture, 0.0f, 0.0f);
             t.Tick();
             EXPECT_TRUE(t.stack->StopNode(node));
             EXPECT_TRUE(t.Deleted(node));
             // The slot stays behind with a null node, so code that walks the entries must expect
             // one.
             EXPECT_EQ(t.stack->GetLayer(kAP_Gesture)->Entries()[0].node, nullptr);
         }},
        {"a weight-driven entry stays at 0 and fades in again",
         [](BlendStackTest& t) {
             BlendNode* node = t.Watched();
             t.stack->AddNode(node, kAP_Overlay, 0.0f, 0.5f);
             t.Tick();
             // The second argument is the ramp's length in seconds; -1 ramps down and 1 ramps up.
             // Here the fade reaches 0 in one tick, and the second tick shows that the entry isn't
             // deleted for it.
             EXPECT_TRUE(t.stack->SetNodeWeight(node, kTick, -1.0f));
             t.Tick();
             t.Tick();
             EXPECT_FALSE(t.Deleted(node));
             EXPECT_EQ(t.stack->GetNodeFade(node), 0.0f);
             EXPECT_EQ(t.Weight(node), 0.0f);
             EXPECT_TRUE(t.stack->SetNodeWeight(node, 2.0f * kTick, 1.0f));
             t.Tick();
             EXPECT_EQ(t.stack->GetNodeFade(node), 0.5f);
             // A ramp of 0 seconds takes effect in the call, without waiting for an update.
             EXPECT_TRUE(t.stack->SetNodeWeight(node, 0.0f, -1.0f));
             EXPECT_EQ(t.stack->GetNodeFade(node), 0.0f);
         }},
        {"a finished node keeps its weight a tick, then fades out, told each tick until deleted",
         [](BlendStackTest& t) {
             BlendNode* node = t.Watched(false);
             t.stack->AddNode(node, kAP_Gesture, 0.0f, 0.5f);
             t.Tick();
             EXPECT_TRUE(t.watcher.completed.empty());
             // The clip reaches its end at 0.5 s. This tick only reports it; the fade-out starts
             // with the next one and takes 0.25 / 0.5 = 0.5 from the fade each tick.
             t.Tick();
             EXPECT_EQ(t.watcher.completed.size(), 1u);
             EXPECT_EQ(t.Weight(node), 1.0f);
             t.Tick();
             EXPECT_EQ(t.watcher.completed.size(), 2u);
             EXPECT_EQ(t.stack->GetNodeFade(node), 0.5f);
             t.Tick();
             EXPECT_TRUE(t.Deleted(node));
             // The fourth tick deletes the node during Evaluate, so NotifyCompleted must find
             // nothing left to tell.
             EXPECT_EQ(t.watcher.completed.size(), 2u);
             EXPECT_EQ(t.stack->CompletedCount(), 0u);
         }},
        {"priority 21 on an empty stack makes 22 layers",
         [](BlendStackTest& t) {
             t.stack->AddNode(t.Watched(), kAP_Gib, 0.0f, 0.0f);
             EXPECT_EQ(t.stack->LayerCount(), 22u);
             // Layers are indexed by priority, so the ones below the new node exist too, but hold
             // no entries.
             EXPECT_EQ(t.stack->GetLayer(kAP_Idle)->Entries().Count(), 0u);
         }},
        {"a node not on the stack has fade 0 and is left alone",
         [](BlendStackTest& t) {
             // Lives on this function's stack and is never added, so the BlendStack must neither
             // own nor delete it.
             BlendNode_Control stranger(t.looping, true);
             BlendNode* node = t.Watched();
             t.stack->AddNode(node, kAP_Idle, 0.0f, 0.0f);
             EXPECT_EQ(t.stack->GetNodeFade(&stranger), 0.0f);
             TraceCapture trace;
             EXPECT_FALSE(t.stack->StopNode(&stranger));
             EXPECT_FALSE(t.stack->FadeOutNode(&stranger, 0.0f));
             EXPECT_FALSE(t.stack->SetNodeWeight(&stranger, 0.0f, 1.0f));
             // Each of the three refused calls writes one trace line.
             EXPECT_EQ(trace.Lines().size(), 3u);
             EXPECT_EQ(t.stack->GetNodeFade(node), 1.0f);
             // A node already on a stack is refused.
             EXPECT_FALSE(t.stack->AddNode(node, kAP_Gesture, 0.0f, 0.0f));
             // The refused add must not have grown the stack to the higher layer either.
             EXPECT_EQ(t.stack->LayerCount(), uint32_t(kAP_Idle) + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp once, so each case first clears what came before it.
        // The last case is cleared by the framework's own TearDown.
        TearDown();
        SetUp();
        // Done after TearDown, whose deletions are recorded too. An address left in the list could
        // be reused by a new node and make Deleted wrongly true.
        watcher = NodeWatcher{};
        c.run(*this);
    }
}

TEST_F(BlendStackTest, LayersRunHighestFirstAndTheIteratorGoesUp) {
    BlendNode* low = Watched();
    BlendNode* high = Watched();
    BlendNode* older = Watched();
    BlendNode* newer = Watched();
    stack->AddNode(low, kAP_Idle, 0.0f, 0.0f);
    stack->AddNode(high, kAP_Overlay, 0.0f, 0.0f);
    // The last argument is the fade to start from. Starting newer below 1 keeps it from covering
    // older, so both remain in the layer.
    stack->AddNode(older, kAP_Movement, 0.0f, 0.0f, 1.0f);
    stack->AddNode(newer, kAP_Movement, 0.0f, 0.0f, 0.5f);
    Tick();
    const Array<BlendNode*>& active = skeleton->ActiveNodes();
    ASSERT_EQ(active.Count(), 4u);
    EXPECT_EQ(active[0], high);
    EXPECT_EQ(active[1], older);
    EXPECT_EQ(active[2], newer);
    EXPECT_EQ(active[3], low);
    EXPECT_EQ(skeleton->EventNodes().Count(), 4u);
    // newer starts at fade 0.5 and rises at 1 per second: at 0.75 its share
    // is 3f² − 2f³ = 0.84375; older gets the rest.
    EXPECT_EQ(Weight(newer), 0.84375f);
    EXPECT_EQ(Weight(older), 0.15625f);

    // The blend-out is 0, so this empties the slot at once. The iterator has to step over it,
    // because a null result would end the loop below before it reached high.
    stack->StopNode(older);
    BlendStack::Iterator it(*stack);
    it.Begin();
    std::vector<BlendNode*> order;
    std::vector<int32_t> priorities;
    float fade = 0.0f;
    int32_t priority = 0;
    while (BlendNode* node = it.Next(&fade, &priority)) {
        order.push_back(node);
        priorities.push_back(priority);
    }
    EXPECT_EQ(order, (std::vector<BlendNode*>{low, newer, high}));
    EXPECT_EQ(priorities, (std::vector<int32_t>{kAP_Idle, kAP_Movement, kAP_Overlay}));

    stack->GetLayer(kAP_Movement)->FadeOutAll(0.0f);
    EXPECT_TRUE(Deleted(newer));
    // The count is one past the last layer kept, so the layer at kAP_Movement goes as well as
    // those above it.
    stack->SetLayerCount(kAP_Movement);
    EXPECT_TRUE(Deleted(high));
    EXPECT_EQ(stack->LayerCount(), uint32_t(kAP_Movement));
    // A kept node is only forgotten and may go on another stack.
    watcher.keep = true;
    stack->GetLayer(kAP_Idle)->DiscardAll();
    EXPECT_TRUE(Deleted(low));
    EXPECT_EQ(low->LayerIndex(), -1);
    // This works because the stack reset the layer index when it let go of the node, as a node
    // still on a stack is refused. The stack now owns low again.
    EXPECT_TRUE(stack->AddNode(low, kAP_Idle, 0.0f, 0.0f));
    // Lets the stack delete low in TearDown; a kept node would have no owner left.
    watcher.keep = false;
}

// Found through the cached position, then the cached layer, then every
// layer.
TEST_F(BlendStackTest, FindNodeCorrectsAStaleCache) {
    BlendNode* first = Watched();
    BlendNode* second = Watched();
    stack->AddNode(first, kAP_Turn, 0.0f, 0.0f, 0.5f);
    stack->AddNode(second, kAP_Turn, 0.0f, 0.0f, 0.5f);
    uint32_t layer = 0;
    uint32_t slot = 0;
    // Slot 0 holds first, so the cached slot is wrong but the layer is right. Finding second also
    // writes slot 1 back into the node.
    second->SetStackPosition(kAP_Turn, 0);
    ASSERT_TRUE(stack->FindNode(second, layer, slot));
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(second->SlotIndex(), 1);
    // Now the cached layer is wrong too, which leaves only the search through all layers.
    second->SetStackPosition(kAP_Gib, 7);
    ASSERT_TRUE(stack->FindNode(second, layer, slot));
    EXPECT_EQ(layer, uint32_t(kAP_Turn));
    EXPECT_EQ(second->LayerIndex(), kAP_Turn);
}

// Becomes the trace sink for its lifetime and then puts the previous one back, so nested
// collectors must end in reverse order.
struct TraceCollector : SyncTraceSink {
    TraceCollector() : previous(SetSyncTraceSink(this)) {}
    ~TraceCollector() override { SetSyncTraceSink(previous); }
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    SyncTraceSink* previous;
    std::vector<std::string> lines;
};

TEST_F(BlendStackTest, AddingAndSpeedsTraceForEntitiesOfTheGameWorldOnly) {
    // The trace prints the clip's name, so this clip is loaded by name instead of being a nameless
    // run-time row.
    const RsRef<AnimResource> named = AddNamedClip("Anims/Wave", ClipRecipe{});
    for (uint32_t index : {uint32_t(WORLD_Game), uint32_t(WORLD_FX)}) {
        SCOPED_TRACE(index);
        EntityWorld world(index);
        Entity* entity = Entity::Create(Name::Intern("Mech"), &world, nullptr);
        Skeleton owned(&rig);
        owned.SetOwner(entity);
        BlendStack traced(&owned);
        // Created after the entity and the stack, so lines from setting them up aren't collected.
        TraceCollector sink;
        traced.AddNode(new BlendNode_Control(named, true), kAP_Gesture, 0.0f, 0.0f);
        traced.AddNode(new BlendNode_Pose(), kAP_Overlay, 0.5f, 0.0f, 0.25f);
        auto* motion = new BlendNode_Motion();
        motion->AddClip(new BlendNode_Control(named, true));
        traced.AddNode(motion, kAP_Movement, 0.0f, 0.0f);
        motion->SetSpeed(2.0f);
        if (index != WORLD_Game) {
            EXPECT_TRUE(sink.lines.empty());
            continue;
        }
        ASSERT_EQ(sink.lines.size(), 4u);
        // Floats are printed as their bits: 0xBF800000 is -1, seen when no starting fade is
        // passed, 0x3E800000 is the 0.25 given for the pose node and 0x40000000 is the speed 2.
        EXPECT_EQ(sink.lines[0], "Adding Control Node      Mech 0x00000005 0xBF800000 Anims/Wave \n");
        EXPECT_EQ(sink.lines[1], "Adding nonControl Node   Mech 0x00000006 0x3E800000 \n");
        EXPECT_EQ(sink.lines[3], "SetSpeed  Mech Anims/Wave no_dep_anim 0x40000000 \n");
    }
}

// A mirrored layer follows its master tick by tick: same ids, weights, fades
// and clip times, with the clips the remap table gives.
TEST_F(BlendStackTest, MirrorLayerFollowsTheMasterLayer) {
    ClipRecipe rideRecipe;
    rideRecipe.duration = 2.0f;
    const RsRef<AnimResource> ride = AddClip(rideRecipe);
    const RsRef<AnimResource> unmapped = AddClip(ClipRecipe{});
    AnimMap map;
    // Only looping has an entry, so a node playing unmapped can't be cloned later on.
    map.Set(looping, ride);
    Skeleton slaveSkeleton(&rig);
    BlendStack slave(&slaveSkeleton);
    const BlendMirrorContext context{&map, &slaveSkeleton};

    auto* walk = new BlendNode_Control(looping, true);
    auto* run = new BlendNode_Control(looping, true);
    stack->AddNode(walk, kAP_Movement, 0.0f, 0.5f);
    stack->AddNode(run, kAP_Movement, 0.5f, 0.5f);
    for (int tick = 0; tick < 3; ++tick) {
        Tick();
        slave.MirrorLayer(kAP_Movement, *stack, context);
        // A step of 0 computes the weights without moving the fades and clip times just taken from
        // the master.
        slave.Evaluate(0.0f, nullptr);
        const BlendLayer* mine = slave.GetLayer(kAP_Movement);
        const BlendLayer* theirs = stack->GetLayer(kAP_Movement);
        ASSERT_NE(mine, nullptr);
        ASSERT_EQ(mine->Entries().Count(), theirs->Entries().Count()) << tick;
        for (uint32_t i = 0; i < mine->Entries().Count(); ++i) {
            const auto* copy = static_cast<const BlendNode_Control*>(mine->Entries()[i].node);
            const auto* source = static_cast<const BlendNode_Control*>(theirs->Entries()[i].node);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->Id(), source->Id());
            EXPECT_TRUE(copy->IsCopy());
            EXPECT_EQ(copy->GetClip(), ride);
            // The clips last 2 s and 1 s, yet the times must match: the master's time is copied,
            // not scaled to the other length.
            EXPECT_EQ(copy->GetTime(), source->GetTime());
            EXPECT_EQ(mine->Entries()[i].fade, theirs->Entries()[i].fade);
            EXPECT_EQ(mine->Entries()[i].weight, theirs->Entries()[i].weight);
        }
    }
    // walk was covered by run: one entry left.
    EXPECT_EQ(slave.GetLayer(kAP_Movement)->Entries().Count(), 1u);

    // An entry whose node cannot be cloned is emptied and kept.
    stack->AddNode(new BlendNode_Control(unmapped, true), kAP_Movement, 0.5f, 0.5f);
    // The new node reaches fade 0.5 here, so run is still in the layer and the master has two
    // entries to mirror.
    Tick();
    slave.MirrorLayer(kAP_Movement, *stack, context);
    const BlendLayer* mine = slave.GetLayer(kAP_Movement);
    ASSERT_EQ(mine->Entries().Count(), 2u);
    EXPECT_NE(mine->Entries()[0].node, nullptr);
    // The empty entry keeps its place, so entry i of the mirror still answers to entry i of the
    // master.
    EXPECT_EQ(mine->Entries()[1].node, nullptr);
    EXPECT_EQ(mine->Entries()[1].keep, 1);

    // Cut to the source's count, and emptied when the source lacks the layer.
    stack->GetLayer(kAP_Movement)->FadeOutAll(0.0f);
    // The fade-out empties the master's slots, and this tick removes them, so the count to mirror
    // is 0.
    Tick();
    slave.MirrorLayer(kAP_Movement, *stack, context);
    EXPECT_TRUE(slave.GetLayer(kAP_Movement)->Entries().IsEmpty());
    // A node the slave got by itself, not from the master, must be removed by the mirroring as
    // well.
    slave.AddNode(new BlendNode_Control(looping, true), kAP_FaceAnim, 0.0f, 0.0f);
    slave.MirrorLayer(kAP_FaceAnim, *stack, context);
    EXPECT_TRUE(slave.GetLayer(kAP_FaceAnim)->Entries().IsEmpty());
}

}  // namespace
}  // namespace Yx::test
