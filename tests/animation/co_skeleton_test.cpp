/*
 * Drives skeleton components through the ticks of a real world and compares what they leave
 * behind: blend nodes, poses, entity transforms and trace lines. Order is checked through one
 * shared string log. The recording transform writes "none" or "move" with the flags for a pose
 * update, the probes add "post-step" and "complete", and tests compare the log as a whole, so an
 * extra, absent or misplaced entry fails. The fixture builds a world without workers, Spawn adds
 * entities to it, Play puts clips on their blend layers and Step runs one tick. Spawning already
 * writes to the log, so tests that count entries clear it first or expect that entry. The last
 * part runs the Lua functions on the same fixture.
 */
#include "animation/co_skeleton.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/animation_priority.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/clip_resources.h"
#include "animation/ragdoll_pool.h"
#include "animation/rig_rows.h"
#include "animation/skeleton.h"
#include "animation/skeleton_pass.h"
#include "animation/skeleton_test_support.h"
#include "core/math_test_helpers.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/script/lua_api.h"
#include "object/script/script_loader.h"
#include "object/script/script_object_values.h"
#include "object/script/script_state.h"
#include "object/script/script_test_support.h"
#include "sim/physics_world.h"
#include "sim/sim_world.h"
#include "support/heap_requests.h"
#include "support/script_names.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::SkeletonLog;
using Log = std::vector<std::string>;

Name Named(const char* text) { return Name::Intern(text); }

// Logs the physics listeners' dispatch of each tick.
class PostStepProbe : public PhysicsListener {
public:
    void OnPreStep(float) override {}
    // Goes into the same log as the transforms' entries, so the place of "post-step" between them
    // shows when in the tick the listeners run.
    void OnPostStep(float) override { SkeletonLog().push_back("post-step"); }
};

// Logs the nodes that finished.
class CompleteProbe : public BlendNode::CompleteListener {
public:
    // The node is not named in the entry; tests tell nodes apart by having one listened clip end
    // at a time.
    void OnNodeComplete(BlendNode*) override { SkeletonLog().push_back("complete"); }
};

// Keeps the trace lines written while alive.
class TraceLines : public SyncTraceSink {
public:
    // The lines member is declared before m_previous and so is constructed first; when this
    // initializer makes the object the sink, the vector is ready to take lines.
    TraceLines() : m_previous(SetSyncTraceSink(this)) {}
    ~TraceLines() override { SetSyncTraceSink(m_previous); }
    // Copies exactly length characters, since the text is only valid for the call as far as this
    // sink is concerned.
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    std::vector<std::string> lines;

private:
    SyncTraceSink* m_previous;
};

// A world of index `index` without workers whose skeleton pass is the
// animation's, and entities with a logging transform and a skeleton
// component over the level rig (clip_resources.h).
class CoSkeletonTest : public test::ClipResourceTest {
protected:
    void SetUp() override {
        ClipResourceTest::SetUp();
        // The former worker count and hooks are kept for TearDown, as both settings outlive the
        // test. They are set before MakeWorld, so the world is created under them.
        m_workers = SimWorld::SetWorkerCount(0);
        m_hooks = InstallSkeletonPassHooks();
        rig = test::AddRigRow(&test::BuildLevelRig);
        // Drops what earlier tests logged; the log is shared by every test of the process.
        SkeletonLog().clear();
        MakeWorld(WORLD_Game);
    }
    void TearDown() override {
        // The entities go while their world still exists to process its destroy list. The world
        // follows, then the pending destroys, and only after these are the hooks and the worker
        // count put back, so the whole teardown runs under the settings the test ran with.
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        ProcessPendingDestroys();
        SetAnimationHooks(m_hooks);
        SimWorld::SetWorkerCount(m_workers);
        ClipResourceTest::TearDown();
    }
    // Also called within a test to change worlds. The entities of the old world are destroyed
    // first, so component pointers that Spawn returned before the call must not be used after it.
    void MakeWorld(uint32_t index) {
        if (world != nullptr) {
            domain.DestroyEntities();
            world->ProcessDestroyList();
        }
        // The new world is constructed before the assignment deletes the old one, so both exist
        // for a moment; the old one has been emptied by then.
        world = std::make_unique<SimWorld>(index);
        world->Init();
    }

    // An entity with the logging transform and, unless parent is given
    // first, a skeleton of the level rig.
    CoSkeleton* Spawn(const char* name, const Entity* parent = nullptr) {
        Entity* entity = Entity::Create(Named(name), world.get(), &domain);
        // The transform comes before the skeleton, whose first pose is already reported to it
        // while the skeleton component is being added.
        entity->AddComponent(new test::RecordingTransform);
        auto* component = new CoSkeleton;
        // Parent or rig has to be chosen before AddComponent, which builds the skeleton from it
        // and, without a parent, ends a first pose. That is why a plain Spawn leaves one "none" in
        // the log.
        if (parent != nullptr)
            component->SetSkeletonParent(parent);
        else
            component->SetRig(rig);
        EXPECT_TRUE(entity->AddComponent(component));
        return component;
    }
    // Keys joints 0 to 7 and asks for no root motion, so an entity playing only this clip logs
    // "none" in its ticks. Tests pass a duration when the moment at which the clip ends matters.
    RsRef<AnimResource> PoseClip(float duration = 1.0f) {
        test::ClipRecipe recipe;
        recipe.keyed = true;
        recipe.duration = duration;
        recipe.jointTracks = {0, 1, 2, 3, 4, 5, 6, 7};
        return AddClip(recipe);
    }
    RsRef<AnimResource> MovingClip() {
        test::ClipRecipe recipe;
        recipe.rootMotion = true;
        return AddClip(recipe);
    }
    // Adds the node to the root blend layers, which for a component with a skeleton parent are the
    // parent's stack and not its own. The returned pointer is for looking at the node only: the
    // stack holds it, and it may be dropped in a later tick. With the default rootMotion of 0 no
    // root motion flags are passed, so tests that want the entity moved pass kRootMotionAll.
    static BlendNode_Control* Play(CoSkeleton* component, const RsRef<AnimResource>& clip, int32_t priority,
                                   bool loop = true, uint8_t rootMotion = 0) {
        auto* node = new BlendNode_Control(clip, loop, BlendNode_Control::RootJointName(), rootMotion);
        EXPECT_TRUE(component->GetRootBlendLayers()->AddNode(node, priority, 0.0f, 0.0f));
        return node;
    }
    // Returns the first entry of the component's own layer at this priority, or null when the
    // layer does not exist or is empty. Callers cast the result to BlendNode_Control, which holds
    // because the tests play no other kind of node.
    static BlendNode* Node(CoSkeleton* component, int32_t priority) {
        BlendLayer* layer = component->GetBlendStack()->GetLayer(priority);
        return layer != nullptr && !layer->Entries().IsEmpty() ? layer->Entries()[0].node : nullptr;
    }
    // Advances by the world's own step length, so after n calls a clip started at 0 with speed 1
    // stands at n times world->Step().
    void Step() { world->StepUpdate(world->Step()); }

    RsRef<Rig> rig;
    Domain domain{Named("SkeletonDomain")};
    std::unique_ptr<SimWorld> world;

private:
    int m_workers = 0;
    AnimationHooks m_hooks{};
};

TEST_F(CoSkeletonTest, AttributesAndTheirHelpTexts) {
    const char* names[] = {"DebugDrawJointAxes", "DebugDrawSkeleton",    "DebugDrawJointNames", "Bindpose",
                           "Rig",                "AttachmentPointTable", "FaceJoints"};
    const AttributeList& list = CoSkeleton::GetAttributeList();
    // The seven attributes are expected at the end of the list, in this order, whatever number
    // comes before them. The offsets used below follow the names array: 3 is Bindpose, 5 is
    // AttachmentPointTable and 6 is FaceJoints.
    const uint32_t first = list.Count() - 7;
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_STREQ(list[first + i]->GetName().CStr(), names[i]);
    EXPECT_FALSE(list[first + 3]->HasFlags(kATTR_Write)) << "the older name is only read";
    EXPECT_STREQ(list[first + 5]->Description().CStr(), "Resource containing a table of attachment points.");
    EXPECT_STREQ(list[first + 6]->Description().CStr(),
                 "Array with all joints that are part of the face and thus part of sayline animations.");
}

TEST_F(CoSkeletonTest, ASlaveFollowsItsMastersFourLayersAfterItInTheSameTick) {
    // Ten seconds are far more than the five ticks run here, so no node ends or wraps and the
    // times can be compared directly.
    const RsRef<AnimResource> clip = PoseClip(10.0f);
    CoSkeleton* master = Spawn("Master");
    CoSkeleton* slave = Spawn("Slave");
    BlendNode_Control* walk = Play(master, clip, kAP_Movement);
    Play(master, clip, kAP_Gesture);
    BlendNode_Control* own = Play(slave, clip, kAP_Gesture);
    // This node is there to be displaced: from the first tick on the movement layer must hold the
    // master's copy instead. The slave's gesture node must survive although the master plays a
    // gesture too.
    Play(slave, clip, kAP_Movement);
    slave->SetMaster(master->GetEntity());
    const float dt = world->Step();
    for (int tick = 1; tick <= 3; ++tick) {
        Step();
        // Looked up again in each tick, since the copy may be a different node every time. It is
        // recognised by the id it shares with the master's node and by IsCopy.
        auto* copy = static_cast<BlendNode_Control*>(Node(slave, kAP_Movement));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Id(), walk->Id());
        EXPECT_TRUE(copy->IsCopy());
        // Copied after the master's update of this tick, then stepped with
        // the slave's stack.
        EXPECT_FLOAT_EQ(copy->GetTime(), walk->GetTime() + dt) << tick;
        EXPECT_EQ(Node(slave, kAP_Gesture), own);
    }
    // The master's node is stepped once per tick and is not advanced by being copied. After tick 1
    // it stands at dt and the copy at 2 dt; after tick 3 they stand at 3 dt and 4 dt.
    EXPECT_FLOAT_EQ(walk->GetTime(), 3.0f * dt);

    // A master that is gone is dropped in the next tick; the slave goes on
    // with its own stack.
    master->GetEntity()->Destroy();
    Step();
    Step();
    EXPECT_FALSE(slave->HasMaster());
    EXPECT_EQ(slave->GetMaster(), nullptr);
    EXPECT_EQ(Node(slave, kAP_Gesture), own);
    // Five ticks have run, so the node should stand near 5 dt. Had it missed a single one, with
    // the master or after losing it, it would be at about 4 dt and fail.
    EXPECT_GT(own->GetTime(), 4.0f * dt);
}

// A component with a live skeleton parent has a skeleton of its own, but the parent's skeleton is
// the root that is updated. The log therefore gets entries from the parent only.
TEST_F(CoSkeletonTest, ALiveSkeletonParentMeansNoFirstPoseAndNoForcedUpdate) {
    CoSkeleton* parent = Spawn("Parent");
    EXPECT_EQ(SkeletonLog(), (Log{"none"})) << "the first pose ends a tick";
    CoSkeleton* child = Spawn("Child", parent->GetEntity());
    // Spawn gave the child no rig, so the one it has was taken over from the parent.
    EXPECT_EQ(child->GetRig(), rig);
    ASSERT_NE(child->GetSkeleton(), nullptr);
    EXPECT_EQ(child->GetRootSkeleton(), parent->GetSkeleton());
    EXPECT_EQ(child->GetRootBlendLayers(), parent->GetBlendStack());
    // Neither value of the argument makes the child end a pose. The same call on the parent below
    // adds one entry, which shows that the log would have caught it.
    child->ForcePoseUpdate(true);
    child->ForcePoseUpdate(false);
    EXPECT_EQ(SkeletonLog(), (Log{"none"}));
    parent->ForcePoseUpdate(false);
    EXPECT_EQ(SkeletonLog(), (Log{"none", "none"}));
}

TEST_F(CoSkeletonTest, RootMotionMovesTheEntityOrFollowsTheCachedRoot) {
    const RsRef<AnimResource> moving = MovingClip();
    CoSkeleton* walker = Spawn("Walker");
    CoSkeleton* still = Spawn("Still");
    CoSkeleton* follower = Spawn("Follower");
    Play(still, PoseClip(), kAP_Idle);
    Play(walker, moving, kAP_Movement, true, BlendNode_Control::kRootMotionAll);
    // The follower plays the same moving clip as the walker; only the cached root, set up below,
    // makes the difference between them.
    Play(follower, moving, kAP_Movement, true, BlendNode_Control::kRootMotionAll);
    CoTransform* followed = follower->GetEntity()->GetCoTransform();
    const quat turn = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 0.5f);
    followed->SetAbsTransform(Transform{vec3(5.0f, 0.0f, 2.0f), turn});
    // Takes the transform just set, position (5, 0, 2) and the turn, as the cached root. This has
    // to happen before the loop moves the entity away, or the cache would hold the wrong start.
    follower->SyncRootToTransform(true);
    follower->SetRootFollowsCache(true);
    // Removes the three entries that spawning wrote.
    SkeletonLog().clear();
    Log expectedLog;
    for (int tick = 0; tick < 3; ++tick) {
        // Moved away between ticks: the cached root still decides.
        followed->SetAbsTransform(Transform{vec3(-9.0f, 1.0f, 0.0f), quat::Identity()});
        Step();
        // The walker moves by the kernel's flags; the still one hears of no
        // root motion (entities tick in creation order).
        const uint8_t flags = walker->GetSkeleton()->RootMotionResultFlags();
        // Without this check a walker that got no root motion could still match, as the expected
        // entry is built from the same flags.
        EXPECT_NE(flags, 0);
        expectedLog.push_back("move " + std::to_string(flags));
        // This entry is the still entity's. The follower is given none: its ticks write neither
        // "move" nor "none", so two entries per tick are the full log.
        expectedLog.push_back("none");
        const RootMotionTransform& root = follower->GetSkeleton()->AccumulatedRootMotion();
        // The accumulated motion counts from the start, not from the last tick. It is turned into
        // the start's orientation and added to the start's position, so the detour to (-9, 1, 0)
        // must leave no mark on the result.
        const Transform expected{vec3(5.0f, 0.0f, 2.0f) + quat::Rotate(root.translation.xyz(), turn),
                                 quat::Multiply(turn, root.rotation)};
        ExpectNear(followed->GetAbsPosition(), expected.position, 1e-5f);
        // A quaternion and its negative are the same rotation, hence the absolute value of the dot
        // product; 1 means equal orientations.
        EXPECT_NEAR(FAbs(quat::Dot(followed->GetAbsOrientation(), expected.rotation)), 1.0f, 1e-5f);
    }
    EXPECT_EQ(SkeletonLog(), expectedLog);
    EXPECT_GT(walker->GetEntity()->GetCoTransform()->GetAbsPosition().Length(), 0.0f);
}

TEST_F(CoSkeletonTest, CopyPoseLeavesJointsTheSourceLacksAtTheIdentity) {
    // Three joints against the eight of the level rig, so joints 3 to 7 of the target have no
    // counterpart in the source.
    const RsRef<Rig> small = test::AddRigRow([](Rig& built) {
        built.AddJoint(Named("Root"), -1, test::MakeJoint(vec3()));
        built.AddJoint(Named("Hips"), 0, test::MakeJoint(vec3(0.0f, 2.0f, 0.0f)));
        built.AddJoint(Named("Spine"), 1, test::MakeJoint(vec3(0.0f, 0.5f, 0.0f)));
    });
    CoSkeleton* target = Spawn("Target");
    Entity* entity = Entity::Create(Named("Source"), world.get(), &domain);
    auto* source = new CoSkeleton;
    source->SetRig(small);
    ASSERT_TRUE(entity->AddComponent(source));
    // Changes joint 2 from its bind pose, so the test can tell a copied pose from a copied bind
    // pose.
    source->GetSkeleton()->GetPose().SetLocalTransform(test::MakeJoint(vec3(1.0f, 2.0f, 3.0f)), 2);

    target->CopyPose(*source);
    SkeletonPose& pose = target->GetSkeleton()->GetPose();
    // Locals are compared with a tolerance of 0, because they are copied or set and not computed.
    JointTransform identity;
    identity.SetIdentity();
    test::ExpectSameTransform(pose.GetLocalTransform(0), identity, 0.0f);
    test::ExpectSameTransform(pose.GetLocalTransform(1), test::MakeJoint(vec3(0.0f, 2.0f, 0.0f)), 0.0f);
    test::ExpectSameTransform(pose.GetLocalTransform(2), test::MakeJoint(vec3(1.0f, 2.0f, 3.0f)), 0.0f);
    // Joint 5 has an identity local, so its model position is the sum of what lies above it: (0,
    // 2, 0) from joint 1 and (1, 2, 3) from joint 2 give (1, 4, 3).
    for (int32_t j = 3; j < 8; ++j)
        test::ExpectSameTransform(pose.GetLocalTransform(j), identity, 0.0f);
    // The model transforms follow the copied locals.
    ExpectNear(pose.GetModelTransform(5).translation.xyz(), vec3(1.0f, 4.0f, 3.0f), 1e-6f);
}

TEST_F(CoSkeletonTest, PoseSourceSnapshotsFadeInAndReplaceTheOwnBreathing) {
    const RsRef<AnimResource> clip = PoseClip();
    CoSkeleton* source = Spawn("Source");
    CoSkeleton* mirror = Spawn("Mirror");
    BlendNode_Control* breathe = Play(source, clip, kAP_Breathe);
    BlendNode_Control* idle = Play(source, clip, kAP_Idle);
    BlendNode_Control* ownBreathe = Play(mirror, clip, kAP_Breathe);
    BlendNode_Control* ownGesture = Play(mirror, clip, kAP_Gesture);
    // From here on the mirror depends on the source's nodes of the same tick. The test calls the
    // passes by hand instead of using Step, so that it can see which pass each component takes
    // part in.
    mirror->SetPoseSource(source->GetEntity());
    Skeleton* skeleton = mirror->GetSkeleton();
    skeleton->SetPoseSourceBlendTime(0.1f);
    const float dt = 1.0f / 30.0f;
    for (int tick = 1; tick <= 4; ++tick) {
        // False means the component did not tick in this pass. The source must have finished pass
        // 0 before the mirror runs in pass 1 and takes its snapshots.
        EXPECT_FALSE(mirror->Tick(0, dt, nullptr)) << "it follows: pass 1";
        EXPECT_TRUE(source->Tick(0, dt, nullptr));
        EXPECT_TRUE(mirror->Tick(1, dt, nullptr));
        // One snapshot for each of the source's two nodes, breathing and idle.
        ASSERT_EQ(skeleton->Snapshots().Count(), 2u);
        // With a blend time of 0.1 s and ticks of 1/30 s the progress is 1/3, 2/3 and 1. The
        // fourth tick would give 4/3 and shows that it stays at 1.
        const float progress = std::min(float(tick) * dt / 0.1f, 1.0f);
        EXPECT_NEAR(skeleton->SnapshotProgress(), progress, 1e-5f);
        for (BlendNode* snapshot : skeleton->Snapshots())
            EXPECT_NEAR(static_cast<BlendNode_Control*>(snapshot)->GetWeight(), progress, 1e-5f);
        // Own gesture, the source's idle, then its breathing instead of the
        // own.
        const Array<BlendNode*>& active = skeleton->ActiveNodes();
        // Two own nodes and two snapshots make four, less the mirror's breathing, which the
        // source's replaces. Snapshots are separate nodes, so they are matched by id, while the
        // own gesture is matched by address.
        ASSERT_EQ(active.Count(), 3u);
        EXPECT_EQ(active[0], ownGesture);
        EXPECT_EQ(active[1]->Id(), idle->Id());
        EXPECT_EQ(active[2]->Id(), breathe->Id());
        EXPECT_NE(active[2], ownBreathe);
        // Both components finish only after both have ticked, and every tick is finished before
        // the next one starts.
        source->PostTick_Finish();
        mirror->PostTick_Finish();
    }
    // Without a source the snapshots go.
    mirror->SetPoseSource(nullptr);
    // With the source gone the mirror no longer waits for pass 1, so pass 0 is the one to run
    // here.
    mirror->Tick(0, dt, nullptr);
    EXPECT_TRUE(skeleton->Snapshots().IsEmpty());
    mirror->PostTick_Finish();
}

TEST_F(CoSkeletonTest, CompletedNodesAreToldOncePerTickAfterThePhysicsListenersAndAtOnceWhenForced) {
    // The probe lives on the stack, so it is taken off the world again at the end of the test,
    // before it goes out of scope.
    PostStepProbe probe;
    world->AddPhysicsListener(&probe);
    CompleteProbe listener;
    CoSkeleton* component = Spawn("Once");
    SkeletonLog().clear();
    // Ends within the second tick.
    Play(component, PoseClip(0.05f), kAP_Idle, false)->SetCompleteListener(&listener);
    Step();
    Step();
    Step();
    // Three ticks of "none" and "post-step", with one "complete" after the second tick's
    // "post-step". The third tick has none, so the node is told once and not again.
    EXPECT_EQ(SkeletonLog(), (Log{"none", "post-step", "none", "post-step", "complete", "none", "post-step"}));

    // A forced update tells the listeners at once.
    SkeletonLog().clear();
    BlendNode_Control* ended = Play(component, PoseClip(0.5f), kAP_Idle, false);
    ended->SetCompleteListener(&listener);
    component->ForcePoseUpdate(false);
    EXPECT_EQ(SkeletonLog(), (Log{"none"})) << "a step of 0 s finishes nothing";
    // Moves the node to the end of its 0.5 s without telling the listener; "complete" comes after
    // the "none" of the next forced update, so it is the update that notices the end.
    ended->SetPlayPosition(0.5f);
    component->ForcePoseUpdate(true);
    EXPECT_EQ(SkeletonLog(), (Log{"none", "none", "complete"}));
    world->RemovePhysicsListener(&probe);
}

TEST_F(CoSkeletonTest, TheTraceHasThePoseAndTheRootMotionOfGameWorldEntitiesOnly) {
    for (uint32_t index : {uint32_t(WORLD_Game), uint32_t(WORLD_LocalGame)}) {
        SCOPED_TRACE(index);
        // Destroys the entities of the previous round, so the component is spawned anew for each
        // world.
        MakeWorld(index);
        CoSkeleton* component = Spawn("Traced");
        Play(component, PoseClip(), kAP_Idle);
        // Installed after spawning and playing, so it holds the lines of the one tick only.
        TraceLines all;
        Step();
        std::vector<std::string> lines;
        // Keeps joint lines, the root motion line and the component's own lines, and drops what
        // the rest of the tick traces. Calling rfind with position 0 tests whether the line starts
        // with the text.
        for (const std::string& line : all.lines)
            if (line.rfind("\t\t ", 0) == 0 || line.rfind("ApplyRootMotion", 0) == 0 || line.rfind("\tCoSkeleton", 0) == 0)
                lines.push_back(line);
        if (index != WORLD_Game) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        Skeleton* skeleton = component->GetSkeleton();
        // The expected root line is built from the pose after the tick, with the same helper
        // functions for hash, vectors and quaternion, so it must equal the line written at the end
        // of the tick and not the one from before it.
        const JointTransform& root = skeleton->GetPose().GetModelTransform(0);
        String fields;
        AppendSyncTraceHex(fields, JointTransform::Hash(root));
        fields.Append("Root ");
        AppendTraceVector(fields, root.translation.xyz());
        fields.AppendChar(' ');
        AppendTraceQuaternion(fields, root.rotation);
        fields.AppendChar(' ');
        AppendTraceVector(fields, root.scale.xyz());
        const std::string rootLine = std::string("\t\t ") + fields.CStr() + " \n";
        // The pose before the tick (three base joints), root motion, the
        // end-of-tick line and the pose after.
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[0].rfind("\t\t 0x", 0), 0u);
        // The values are the bits of floats. 0x3F800000 is 1.0f, so this is no translation and the
        // identity rotation, as the clip has no root motion.
        EXPECT_EQ(lines[3],
                  "ApplyRootMotion < 0x00000000 0x00000000 0x00000000 > [ 0x00000000 0x00000000 0x00000000 "
                  "0x3F800000 ] \n");
        EXPECT_EQ(lines[4], "\tCoSkeleton::PostTick_Finish Traced \n");
        EXPECT_EQ(lines[5], rootLine);
        EXPECT_NE(lines[7].find(" Spine < "), std::string::npos);
    }
}

// The pose is traced every tick: its lines are built in buffers kept from
// line to line, so tracing it again asks the heap for nothing.
TEST_F(CoSkeletonTest, TracingThePoseAgainAsksTheHeapForNothing) {
    CoSkeleton* component = Spawn("Traced");
    Play(component, PoseClip(), kAP_Idle);
    Step();
    TraceLines trace;
    // The first call may still grow the buffers; only the second one is measured.
    component->_TracePose();
    // Copied before the counter starts, so that the copy is not counted.
    const std::vector<std::string> first = trace.lines;
    trace.lines.clear();
    size_t requests = 0;
    {
        test::HeapRequests heap;
        component->_TracePose();
        // Read while the counter is alive and checked after the block, which keeps the checks
        // themselves outside the measured part.
        requests = heap.Count();
    }
    EXPECT_EQ(requests, 0u);
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(trace.lines, first);
}

TEST_F(CoSkeletonTest, TheScriptFunctionSetsAndClearsTheMaster) {
    CoSkeleton* mount = Spawn("Mount");
    CoSkeleton* rider = Spawn("Rider");
    ScriptState state;
    ASSERT_TRUE(state.Create());
    lua_State* L = state.L();
    ASSERT_TRUE(OpenGameLibraries(L));
    EntityWorld::Register(world.get());
    LuaPushObject(L, mount->GetEntity());
    lua_setglobal(L, "mount");
    LuaPushObject(L, rider->GetEntity());
    lua_setglobal(L, "rider");
    // Returns false both when the code does not load and when it raises an error; pcall runs only
    // after a successful load. The Lua stack is emptied before and after, so an error message left
    // by one call does not reach the next.
    const auto run = [&](const std::string& code) {
        lua_settop(L, 0);
        const bool ok = LoadScriptBuffer(L, code.c_str(), code.size(), "=test") == 0 && lua_pcall(L, 0, 0, 0) == 0;
        lua_settop(L, 0);
        return ok;
    };
    EXPECT_TRUE(run("anim.SetMaster(rider, mount)"));
    EXPECT_TRUE(rider->HasMaster());
    EXPECT_EQ(rider->GetMaster(), mount->GetEntity());
    // No third argument was given, so there is no remap.
    EXPECT_FALSE(rider->MasterRemap().IsValid());
    EXPECT_TRUE(run("anim.SetMaster(rider, nil)"));
    EXPECT_FALSE(rider->HasMaster());
    EXPECT_TRUE(run("anim.SetMaster(mount, rider, '')"));
    EXPECT_TRUE(mount->HasMaster());
    // A number in place of the entity is a script error, not a call that is quietly ignored.
    EXPECT_FALSE(run("anim.SetMaster(7, mount)"));
    // Must come before TearDown deletes the world, or the registry would keep a pointer to it.
    EntityWorld::Unregister(world.get());
}

// The game and debug animation functions on a skeleton of the level rig
// playing a one-second clip, and their answers without one.
class AnimScriptFunctions : public test::ScriptFixtureOn<CoSkeletonTest> {
protected:
    void SetUp() override {
        // The base goes first, as it creates the world and the Lua state that the lines below use.
        ScriptFixtureOn<CoSkeletonTest>::SetUp();
        EntityWorld::Register(world.get());
        actor = Spawn("Actor");
        LuaPushObject(L, actor->GetEntity());
        lua_setglobal(L, "actor");
        test::ClipRecipe recipe;
        recipe.keyed = true;
        recipe.jointTracks = {0, 1, 2, 3, 4, 5, 6, 7};
        clip = AddNamedClip("ScriptClip", recipe);
        // Scripts get the clip by its name, so the global is a string; the member of the same name
        // holds a reference to the resource for the length of the test.
        lua_pushstring(L, "ScriptClip");
        lua_setglobal(L, "clip");
    }
    void TearDown() override {
        // Taken out of the registry before the base deletes the world.
        EntityWorld::Unregister(world.get());
        ScriptFixtureOn<CoSkeletonTest>::TearDown();
    }
    BlendNode_Control* Clip(int32_t priority) { return static_cast<BlendNode_Control*>(Node(actor, priority)); }

    CoSkeleton* actor = nullptr;
    RsRef<AnimResource> clip;
};

TEST_F(AnimScriptFunctions, AnswerWithoutASkeletonAndRefuseBadArguments) {
    // Each pair is a piece of script and the text its results or its error must give. Wrapping a
    // call in select('#', ...) counts its results, which tells a function that returns nothing
    // from one that returns nil or false.
    ExpectResults({
        {"return game.PlayAnim(nil, clip)", "false"},
        {"return game.PlayAnim(actor, 'NoSuchClip')", "false"},
        {"return game.PlayAnim(actor, clip, 99)", "false"},
        {"return game.PlayAnimWithAllFaceJointsRestricted(actor, clip)", "false"},  // the rig has no face
        {"game.ClearBlendStack(nil)", ""},
        {"game.DisableAnimLoopWindow(nil)", ""},
        {"game.SetAnimAtPriorityToFraction(nil, 7, 0.5)", ""},
        {"game.SetPlaybackSpeedOfAnim(nil, clip, 2)", ""},
        {"debug.DumpJoints(nil)", ""},
        {"return debug.GoRagdoll(nil)", "false"},
        {"return debug.GoRagdoll(actor)", "false"},  // the rig cannot ragdoll
        // A wrong count answers nothing.
        {"return select('#', game.PlayAnim(actor))", "0"},
        {"return select('#', game.PlayAnim(actor, clip, 7, false, 0, 0, 1))", "0"},
        {"return select('#', game.PlayAnimWithAllFaceJointsRestricted(actor))", "0"},
        {"return select('#', game.ClearBlendStack())", "0"},
        {"return select('#', game.DisableAnimLoopWindow(actor, 7, 1))", "0"},
        {"return select('#', game.SetAnimAtPriorityToFraction(actor, 7))", "0"},
        {"return select('#', game.SetPlaybackSpeedOfAnim(actor, clip))", "0"},
        {"return select('#', debug.DumpJoints())", "0"},
        {"return select('#', debug.GoRagdoll())", "0"},
        {"return select('#', debug.SetMaxRagdolls())", "0"},
        // Bad arguments are script errors.
        {"game.PlayAnim(actor, 5)", "error: test:1: PlayAnim arg 2: expected animation, got number"},
        {"game.PlayAnim(actor, clip, 'high')", "error: test:1: PlayAnim arg 3: expected priority, got string"},
        {"game.PlayAnim(7, clip)", "error: test:1: PlayAnim arg 1: expected Entity, got number"},
        {"game.SetAnimAtPriorityToFraction(actor, 7, 'half')",
         "error: test:1: SetAnimAtPriorityToFraction arg 3: expected number, got string"},
        {"debug.SetMaxRagdolls({})", "error: test:1: SetMaxRagdolls arg 1: expected number, got table"},
    });
    // None of the refused calls above may have left a node on the layer that PlayAnim uses when no
    // priority is given.
    EXPECT_EQ(Node(actor, kAP_AIAnim), nullptr);
}

TEST_F(AnimScriptFunctions, PlayAndSteerClipsOnTheRootStack) {
    EXPECT_EQ(Run("return game.PlayAnim(actor, clip)"), "true");
    // Without further arguments the clip lands on the AI layer and does not loop. Below, priority
    // 5 is the gesture layer and the fourth argument turns looping on.
    BlendNode_Control* played = Clip(kAP_AIAnim);
    ASSERT_NE(played, nullptr);
    EXPECT_FALSE(played->IsLooping());
    EXPECT_EQ(Run("return game.PlayAnim(actor, clip, 5, true, 0, 0)"), "true");
    BlendNode_Control* looped = Clip(kAP_Gesture);
    ASSERT_NE(looped, nullptr);
    EXPECT_TRUE(looped->IsLooping());

    // The speed is set by clip and not by layer, so both nodes playing it change.
    EXPECT_EQ(Run("game.SetPlaybackSpeedOfAnim(actor, clip, 2)"), "");
    EXPECT_EQ(played->GetSpeed(), 2.0f);
    EXPECT_EQ(looped->GetSpeed(), 2.0f);
    // Negative, infinite and not-a-number speeds are ignored without a script error, and the
    // former speed of 2 stays.
    for (const char* refused : {"-1", "1/0", "0/0"})
        EXPECT_EQ(Run(std::string("game.SetPlaybackSpeedOfAnim(actor, clip, ") + refused + ")"), "") << refused;
    EXPECT_EQ(played->GetSpeed(), 2.0f);

    EXPECT_EQ(Run("game.SetAnimAtPriorityToFraction(actor, 5, 0.5)"), "");
    EXPECT_FLOAT_EQ(looped->GetTime(), 0.5f * looped->Duration());
    EXPECT_EQ(played->GetTime(), 0.0f);  // another layer
    // A fraction above 1 is held at 1: 3 gives the end of the clip, not three times its duration.
    EXPECT_EQ(Run("game.SetAnimAtPriorityToFraction(actor, 5, 3)"), "");
    EXPECT_FLOAT_EQ(looped->GetTime(), looped->Duration());

    looped->SetLoopWindowActive(true);
    played->SetLoopWindowActive(true);
    // With a priority only that layer's loop window is closed, so the other node keeps its own
    // until the call without a priority below.
    EXPECT_EQ(Run("game.DisableAnimLoopWindow(actor, 5)"), "");
    EXPECT_FALSE(looped->IsLoopWindowActive());
    EXPECT_TRUE(played->IsLoopWindowActive());
    EXPECT_EQ(Run("game.DisableAnimLoopWindow(actor)"), "");
    EXPECT_FALSE(played->IsLoopWindowActive());

    {
        test::TraceCapture log;
        EXPECT_EQ(Run("debug.DumpJoints(actor)"), "");
        EXPECT_TRUE(log.Contains("DumpJoints: 0 "));
    }

    EXPECT_EQ(Run("game.ClearBlendStack(actor)"), "");
    // The layers are looked at after a tick, and the two node pointers are not used again once the
    // stack has been cleared.
    Step();
    EXPECT_EQ(Node(actor, kAP_AIAnim), nullptr);
    EXPECT_EQ(Node(actor, kAP_Gesture), nullptr);
}

TEST_F(AnimScriptFunctions, SetMaxRagdollsSetsThePoolsLimit) {
    // The limit is not part of the fixture and outlives the test, so it is read first and put back
    // at the end. A negative limit becomes 0.
    const int32_t previous = MaxRagdolls();
    EXPECT_EQ(Run("debug.SetMaxRagdolls(3)"), "");
    EXPECT_EQ(MaxRagdolls(), 3);
    EXPECT_EQ(Run("debug.SetMaxRagdolls(-4)"), "");
    EXPECT_EQ(MaxRagdolls(), 0);
    SetMaxRagdolls(previous);
}

TEST(ScriptNamesOfOwner, AnimationRegistersEveryNameNotPending) { test::ExpectScriptNamesOfOwner("animation"); }

}  // namespace
}  // namespace Yx
