// A Game world of many skeletons run through the world's skeleton pass with
// no worker and with two: the same pose traces and the same entity
// transforms every tick, whether or not skinning requests are made between
// the ticks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/animation_priority.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/clip_resources.h"
#include "animation/co_skeleton.h"
#include "animation/rig_rows.h"
#include "animation/skeleton.h"
#include "animation/skeleton_pass.h"
#include "animation/skeleton_test_support.h"
#include "core/hash.h"
#include "core/random_generator.h"
#include "core/thread_pool.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "sim/sim_world.h"

namespace Yx::test {
namespace {

// RunScene picks components 0, 1, 5 and 6 by index, so the count must stay above 6. At 100 the
// skeletons fill a grid of 20 by 5.
constexpr int kSceneSkeletons = 100;
// Long enough for the stops at tick 100 and for both gesture waves at ticks 120 and 270, with
// ticks left after each to compare.
constexpr int kSceneTicks = 300;

// Hashes every trace line, in order.
class SceneTraceHash : public SyncTraceSink {
public:
    // The hash so far seeds the next one, so the result depends on the order of the lines as well
    // as on their text.
    void Append(const char* text, uint32_t length) override {
        hash = MurmurHash2(text, length, hash);
        ++lines;
    }
    uint32_t hash = 1;
    uint64_t lines = 0;
};

// Both runs take the same rows, so a difference between them can't come from the rigs or clips.
struct SceneClips {
    RsRef<Rig> rigs[3];
    RsRef<AnimResource> walk;
    RsRef<AnimResource> pose;
    RsRef<AnimResource> breathe;
    RsRef<AnimResource> once;
};

struct SceneRun {
    uint32_t traceHash = 0;
    uint64_t traceLines = 0;
    // Per tick one hash of every entity's transform and one of every
    // skeleton's local pose.
    std::vector<uint32_t> transforms;
    // Grows together with transforms, one entry a tick, so a tick number indexes both.
    std::vector<uint32_t> poses;
};

// The worker count and the hooks are set outside the world, so the previous values are kept and
// put back at the end, after the inner scope has destroyed the world that ran under them.
SceneRun RunScene(const SceneClips& clips, int workers, bool skinning) {
    const int previousWorkers = SimWorld::SetWorkerCount(workers);
    const AnimationHooks previousHooks = InstallSkeletonPassHooks();
    SceneRun run;
    {
        SimWorld world(WORLD_Game);
        world.Init();
        Domain domain(Name::Intern("SkeletonScene"));
        std::vector<CoSkeleton*> components;
        std::vector<std::pair<BlendStack*, BlendNode*>> stopLater;
        for (int i = 0; i < kSceneSkeletons; ++i) {
            Entity* entity =
                Entity::Create(Name::Intern(("Walker" + std::to_string(i)).c_str()), &world, &domain);
            entity->AddComponent(new CoTransform);
            // Twenty to a row: skeleton 47 stands at x 7, z 2.
            entity->GetCoTransform()->SetAbsPosition(vec3(float(i % 20), 0.0f, float(i / 20)));
            auto* component = new CoSkeleton;
            // The rig and the walk branch below both go by i % 3, so the skeletons that walk are
            // those on rigs[0].
            component->SetRig(clips.rigs[i % 3]);
            EXPECT_TRUE(entity->AddComponent(component));
            components.push_back(component);
            BlendStack* stack = component->GetBlendStack();
            auto* idle = new BlendNode_Control(clips.pose, true);
            idle->SetSpeed(0.5f + 0.25f * float(i % 5));
            stack->AddNode(idle, kAP_Idle, 0.2f, 0.3f);
            // Takes skeletons 3, 10, 17 and so on up to 94, fourteen in total. The plain pointers
            // have to stay valid until tick 100.
            if (i % 7 == 3)
                stopLater.emplace_back(stack, idle);
            if (i % 3 == 0) {
                auto* walk = new BlendNode_Control(clips.walk, true, BlendNode_Control::RootJointName(),
                                                   BlendNode_Control::kRootMotionAll);
                walk->SetSpeed(0.75f + 0.125f * float(i % 4));
                stack->AddNode(walk, kAP_Movement, 0.1f * float(i % 3), 0.2f);
            } else {
                stack->AddNode(new BlendNode_Control(clips.breathe, true), kAP_Breathe, 0.0f, 0.0f,
                               0.3f + 0.1f * float(i % 4));
            }
        }
        // A slave of the first walker, and a mirror of the second skeleton.
        components[6]->SetMaster(components[0]->GetEntity());
        // Skeleton 5 uses rigs[2] and its source uses rigs[1], so the mirror crosses two rigs,
        // while 6 and 0 above share rigs[0].
        components[5]->SetPoseSource(components[1]->GetEntity());
        components[5]->GetSkeleton()->SetPoseSourceBlendTime(0.3f);

        // Destruction runs in reverse order of declaration, so the dispatcher goes before the pool
        // it was given, and both go before the world.
        std::unique_ptr<ThreadPool> pool;
        std::unique_ptr<TaskDispatcher> skinJobs;
        if (skinning) {
            pool = std::make_unique<ThreadPool>("Skinning", 2);
            pool->Start();
            skinJobs = std::make_unique<TaskDispatcher>(1, 0, pool.get(), 4);
        }
        FrameArena arena(1 << 20);
        SceneTraceHash trace;
        for (int tick = 0; tick < kSceneTicks; ++tick) {
            if (tick == 100)
                for (auto& [stack, node] : stopLater)
                    stack->StopNode(node);
            // True at ticks 120 and 270; each time ten skeletons (0, 11, 22 up to 99) get a new
            // node.
            if (tick % 150 == 120)
                for (int i = 0; i < kSceneSkeletons; i += 11)
                    components[size_t(i)]->GetBlendStack()->AddNode(new BlendNode_Control(clips.once, false),
                                                                   kAP_Gesture, 0.1f, 0.1f);
            // Every tenth tick is traced (the trace costs more than the
            // tick); the poses and transforms of every tick are compared.
            if (tick % 10 == 0)
                SetSyncTraceSink(&trace);
            world.StepUpdate(world.Step());
            // Taking the sink out after the step keeps the reads below and the nine untraced ticks
            // out of the hash, and leaves no pointer to the local trace once the loop ends.
            SetSyncTraceSink(nullptr);
            uint32_t hash = 1;
            uint32_t poses = 1;
            for (CoSkeleton* component : components) {
                const Transform& placed = component->GetEntity()->GetCoTransform()->GetAbsTransform();
                // Raw bytes are hashed, so the runs must agree to the last bit; even 0 and -0
                // would count as different.
                hash = MurmurHash2(&placed, sizeof placed, hash);
                Skeleton* skeleton = component->GetSkeleton();
                // Joints above the current level are left out. Asking for the locals by count
                // brings stale ones below it up to date before Data is read.
                const int32_t joints = skeleton->LevelJointCount();
                poses = MurmurHash2(skeleton->GetPose().GetLocalTransforms(joints).Data(),
                                    size_t(joints) * sizeof(JointTransform), poses);
            }
            run.transforms.push_back(hash);
            run.poses.push_back(poses);
            if (skinning) {
                // The frame between two ticks: presentation reads the poses.
                arena.Reset();
                for (int i = 0; i < kSceneSkeletons; i += 3)
                    components[size_t(i)]->GetSkeleton()->GetSkinningMatrices(uint32_t(tick), 0, 8, arena,
                                                                             skinJobs.get());
                // The jobs must be done before the next StepUpdate changes the poses and before
                // the next Reset takes back the arena's memory.
                skinJobs->Wait(true);
            }
        }
        run.traceHash = trace.hash;
        run.traceLines = trace.lines;
        // The entities are destroyed through the domain first and the world's list is processed
        // after that, both while world and domain still exist.
        domain.DestroyEntities();
        world.ProcessDestroyList();
    }
    ProcessPendingDestroys();
    SetAnimationHooks(previousHooks);
    SimWorld::SetWorkerCount(previousWorkers);
    return run;
}

class SkeletonSceneConcurrency : public ClipResourceTest {};

// The second run differs in two ways at once, workers and skinning, so a failure here does not
// tell which of them caused it.
TEST_F(SkeletonSceneConcurrency, TwoWorkersAndSkinningBetweenTicksChangeNoTraceAndNoTransform) {
    SceneClips clips;
    clips.rigs[0] = AddRigRow(&BuildLevelRig);
    clips.rigs[1] = AddRigRow([](Rig& rig) {
        AddChain(rig, 16, vec3(0.0f, 0.2f, 0.0f));
        const uint8_t levels[] = {16, 10, 6};
        rig.SetLevelJointCounts(levels, 3);
    });
    clips.rigs[2] = AddRigRow([](Rig& rig) {
        RandomGenerator rng(17);
        AddRandomJoints(rig, 24, rng);
        const uint8_t levels[] = {24, 12};
        rig.SetLevelJointCounts(levels, 2);
    });
    ClipRecipe walk;
    walk.rootMotion = true;
    walk.events = {{0.2f, "Hips"}, {0.6f, ""}};
    clips.walk = AddClip(walk);
    ClipRecipe pose;
    pose.keyed = true;
    pose.jointTracks = {0, 1, 2, 3, 4, 5, 6, 7};
    pose.duration = 0.9f;
    pose.events = {{0.3f, "Root"}};
    clips.pose = AddClip(pose);
    // Starts as a copy of pose, so the keys and the event at 0.3 stay. The same goes for once
    // below, whose duration of 0.4 still covers that event.
    ClipRecipe breathe = pose;
    breathe.duration = 2.0f;
    breathe.jointTracks = {1, 2, 5};
    clips.breathe = AddClip(breathe);
    ClipRecipe once = pose;
    once.duration = 0.4f;
    clips.once = AddClip(once);

    const SceneRun serial = RunScene(clips, 0, false);
    const SceneRun parallel = RunScene(clips, 2, true);
    // With 100 skeletons and 30 traced ticks this asks for more than 3000 lines, so two empty
    // traces can't pass as equal.
    EXPECT_GT(serial.traceLines, uint64_t(kSceneSkeletons) * kSceneTicks / 10);
    EXPECT_EQ(serial.traceLines, parallel.traceLines);
    EXPECT_EQ(serial.traceHash, parallel.traceHash);
    ASSERT_EQ(serial.transforms.size(), parallel.transforms.size());
    // The size check above covers poses too. The test ends at the first tick that differs, since
    // later ticks build on it.
    for (size_t tick = 0; tick < serial.transforms.size(); ++tick) {
        ASSERT_EQ(serial.poses[tick], parallel.poses[tick]) << "first differing pose at tick " << tick;
        ASSERT_EQ(serial.transforms[tick], parallel.transforms[tick]) << "first differing transform at tick " << tick;
    }
    // Without this, a scene in which nothing moved would satisfy the comparisons above.
    EXPECT_NE(serial.transforms.front(), serial.transforms.back()) << "root motion moved the walkers";
}

}  // namespace
}  // namespace Yx::test
