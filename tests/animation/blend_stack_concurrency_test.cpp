// Many stacks evaluated as tasks on two workers give the bits of the same
// evaluations run one after another on this thread.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "animation/animation_priority.h"
#include "animation/blend_node_control.h"
#include "animation/blend_node_motion.h"
#include "animation/blend_stack.h"
#include "animation/clip_resources.h"
#include "animation/skeleton.h"
#include "core/task_dispatcher.h"
#include "core/thread_pool.h"

namespace Yx::test {
namespace {

// Builds 500 blend stacks twice from the same clips and runs each set for 16 ticks, first on this
// thread and then through a dispatcher over two workers. Each stack has a skeleton of its own,
// while the rig and the clips are shared. Speed changes, stops and adds are made on this thread
// just before the stack's own evaluation, when tasks of earlier stacks may still be running. Once
// a tick's tasks have ended, node ids, fades and clip times go into a byte buffer, and the two
// buffers must be equal.
constexpr int kStacks = 500;
constexpr int kTicks = 16;
constexpr float kStep = 1.0f / 30.0f;

struct StackClips {
    RsRef<AnimResource> loops[3];
    RsRef<AnimResource> once;
    RsRef<AnimResource> motion[3];
};

// Keeps a pointer to a node it stops later; the node's delete listener
// forgets it when the stack deletes the node first (on a worker: it touches
// only its own pointer).
struct Animated : BlendNode::DeleteListener {
    Skeleton skeleton;
    // Takes the skeleton's address, so the skeleton is declared first and outlives the stack.
    BlendStack stack{&skeleton};
    BlendNode_Motion* motion = nullptr;
    BlendNode* stopped = nullptr;
    explicit Animated(const Rig& rig) : skeleton(&rig) {}
    bool OnNodeDelete(BlendNode* node) override {
        if (node == stopped)
            stopped = nullptr;
        return true;
    }
};

void AppendBits(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

std::vector<uint8_t> RunStacks(const Rig& rig, const StackClips& clips, int workers) {
    // Stacks point at their skeletons and nodes at their listeners, so each Animated lives on the
    // heap and keeps its address while the vector grows.
    std::vector<std::unique_ptr<Animated>> all;
    int32_t firstId = -1;
    for (int s = 0; s < kStacks; ++s) {
        auto animated = std::make_unique<Animated>(rig);
        for (int layer = 0; layer < 3; ++layer) {
            // A layer starts with (s + layer) % 3 + 1 nodes: stack 1 gets 2, 3 and 1.
            for (int n = 0; n <= (s + layer) % 3; ++n) {
                auto* node = new BlendNode_Control(clips.loops[(s + n) % 3], true);
                // The second run's nodes have other ids, so ids are recorded relative to the first
                // node made. This needs both runs to create their nodes in the same order.
                if (firstId < 0)
                    firstId = node->Id();
                node->SetSpeed(0.5f + 0.25f * float((s + n) % 5));
                animated->stack.AddNode(node, kAP_Idle + 2 * layer, 0.1f * float(n), 0.2f, n == 0 ? -1.0f : 0.5f);
                if (layer == 1 && n == 0) {
                    animated->stopped = node;
                    node->SetDeleteListener(animated.get());
                }
            }
        }
        animated->motion = new BlendNode_Motion();
        for (const RsRef<AnimResource>& clip : clips.motion)
            animated->motion->AddClip(new BlendNode_Control(clip, true));
        animated->stack.AddNode(animated->motion, kAP_Movement, 0.2f, 0.2f);
        all.push_back(std::move(animated));
    }
    std::unique_ptr<ThreadPool> pool;
    // Declared after the pool it points to and after the stacks its tasks work on, so it is
    // destroyed before them.
    std::unique_ptr<TaskDispatcher> dispatcher;
    if (workers > 0) {
        pool = std::make_unique<ThreadPool>("Stacks", workers);
        pool->Start();
        dispatcher = std::make_unique<TaskDispatcher>(1, 0, pool.get(), 8);
    }
    std::vector<uint8_t> bits;
    for (int tick = 0; tick < kTicks; ++tick) {
        for (int s = 0; s < kStacks; ++s) {
            Animated& a = *all[size_t(s)];
            // Goes from -1 to 3 in steps of 0.5, so some motion nodes are given a negative or zero
            // speed.
            a.motion->SetSpeed(0.5f * float((s + tick) % 9) - 1.0f);
            if (tick == 5 && a.stopped != nullptr) {
                // A component clears its listener before it stops the node.
                a.stopped->SetDeleteListener(nullptr);
                a.stack.StopNode(a.stopped);
                // With its listener cleared the node can no longer report its deletion, so the
                // pointer must be dropped here.
                a.stopped = nullptr;
            }
            // The clip lasts 0.2 s, about six ticks, so it finishes and begins to fade out within
            // the run.
            if (tick == 8 && s % 4 == 0)
                a.stack.AddNode(new BlendNode_Control(clips.once, false), kAP_Gesture, 0.15f, 0.1f);
            a.stack.Evaluate(kStep, dispatcher.get());
        }
        // Each completion submits the skeleton's next step: wait until none
        // does.
        while (dispatcher && !dispatcher->Tasks().IsEmpty())
            dispatcher->Wait(true);
        // Nodes and active lists are read only now, since the tasks change them until the
        // dispatcher is empty.
        for (auto& animated : all) {
            animated->stack.NotifyCompleted();
            BlendStack::Iterator it(animated->stack);
            it.Begin();
            float fade = 0.0f;
            while (BlendNode* node = it.Next(&fade)) {
                const int32_t id = node->Id() - firstId;
                AppendBits(bits, &id, sizeof id);
                AppendBits(bits, &fade, sizeof fade);
                if (node->IsControl()) {
                    const float time = static_cast<BlendNode_Control*>(node)->GetTime();
                    AppendBits(bits, &time, sizeof time);
                }
            }
            for (BlendNode* active : animated->skeleton.ActiveNodes()) {
                const int32_t id = active->Id() - firstId;
                AppendBits(bits, &id, sizeof id);
            }
        }
    }
    return bits;
}

class BlendStackConcurrencyTest : public ClipResourceTest {};

TEST_F(BlendStackConcurrencyTest, WorkersGiveTheBitsOfASerialRun) {
    Rig rig;
    BuildLevelRig(rig);
    StackClips clips;
    // The loops last 0.4, 0.7 and 1 s. The run covers about 0.53 s, so the shorter ones wrap on
    // the faster nodes.
    for (int i = 0; i < 3; ++i) {
        ClipRecipe loop;
        loop.duration = 0.4f + 0.3f * float(i);
        clips.loops[i] = AddClip(loop);
        ClipRecipe moving;
        moving.motionSpeed = float(i) * 1.5f;
        moving.duration = 0.8f;
        clips.motion[i] = AddClip(moving);
    }
    ClipRecipe once;
    once.duration = 0.2f;
    clips.once = AddClip(once);
    const std::vector<uint8_t> serial = RunStacks(rig, clips, 0);
    const std::vector<uint8_t> parallel = RunStacks(rig, clips, 2);
    // A node missing from one run changes the size, so this is told apart from a differing value.
    ASSERT_EQ(serial.size(), parallel.size());
    EXPECT_TRUE(serial == parallel);
}

}  // namespace
}  // namespace Yx::test
