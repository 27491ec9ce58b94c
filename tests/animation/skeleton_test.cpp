/*
 * Checks how a Skeleton blends the nodes handed to it, answers joint queries, runs event
 * instances, carries sockets and hands out skinning blocks. Tests that need a pose wrap a Skeleton
 * in a NodeDriver and add nodes highest priority first, since the driver updates them in the order
 * added and earlier nodes claim joint weight before later ones. Each Evaluate updates the nodes
 * and begins the composition; only then are the pose, weights and lists read. The driver must go
 * before its skeleton, because its destructor unbinds the nodes.
 */
#include "animation/skeleton.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/animation_priority.h"
#include "animation/blend_node_adjust.h"
#include "animation/blend_node_control.h"
#include "animation/clip_resources.h"
#include "animation/skeleton_test_support.h"
#include "core/math_test_helpers.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"

namespace Yx {
namespace {

using test::ExpectSameTransform;
using test::MakeJoint;
using test::NodeDriver;
using Log = std::vector<std::string>;

// The length of a step does not enter the expected poses, because the clips checked with it hold a
// single pose.
constexpr float kStep = 1.0f / 30.0f;

// Also runs during static initialization, for the joint lists below, so interning has to work
// before main.
Name N(const char* text) { return Name::Intern(text); }

// The level rig's joints (clip_resources.h): 0 Root, 1 Hips, 2 Spine,
// 3 LeftLeg, 4 RightLeg, 5 Head, 6 LeftHand, 7 RightHand; levels of 8, 5
// and 3 joints; the base joints are Root, Hips and Spine.
const Name kBase[] = {N("Root"), N("Hips"), N("Spine")};
// The five joints kBase leaves out. The two lists share no joint and together cover all eight, so
// a node restricted to kBase takes nothing from one restricted to kFiner.
const Name kFiner[] = {N("LeftLeg"), N("RightLeg"), N("Head"), N("LeftHand"), N("RightHand")};

// Adds the clip and node builders the tests share to the rigged fixture, which supplies the rig, a
// skeleton and the clip registration.
class SkeletonTest : public test::RiggedClipTest {
protected:
    // A one-pose clip over every joint and both channels.
    RsRef<AnimResource> PoseClip() {
        // With a track for every joint, the clip leaves no joint to the reference pose for want of
        // data, so any bind pose share in a result comes from the weights alone.
        test::ClipRecipe recipe;
        recipe.keyed = true;
        recipe.jointTracks = {0, 1, 2, 3, 4, 5, 6, 7};
        recipe.channelTracks = {0, 1};
        return AddClip(recipe);
    }
    // Returns a node that nobody owns yet; NodeDriver::Add takes it and the driver deletes it.
    // With joints left null the node is not restricted and count is ignored.
    static BlendNode_Control* Clip(const RsRef<AnimResource>& clip, const Name* joints = nullptr, int32_t count = 0) {
        auto* node = new BlendNode_Control(clip, true);
        if (joints != nullptr)
            node->SetRestrictedJoints(joints, count);
        return node;
    }
    // Drops the scale, since a socket's relative transform is compared by position and rotation
    // only.
    static Transform Rigid(const JointTransform& t) { return Transform{t.translation.xyz(), t.rotation}; }
};

// The blend of the one-pose clip at weight w over the reference pose.
JointTransform Blended(const Rig& rig, int32_t joint, float w) {
    // Builds the expected value with the same accumulate and normalize steps as a weighted blend.
    // For w = 0.4 the keyed pose goes in at 0.4 and the reference pose at 0.6; the sum has to be
    // cleared first because both calls add to it.
    JointTransform sum;
    JointTransform::Clear(sum);
    JointTransform::AccumulateWeighted(sum, test::KeyedTrackPose(uint32_t(joint)), vec4(w, w, w, w));
    const float rest = 1.0f - w;
    JointTransform::AccumulateWeighted(sum, rig.GetReferenceLocalTransform(joint), vec4(rest, rest, rest, rest));
    JointTransform::NormalizeAccumulated(sum, vec4(1.0f, 1.0f, 1.0f, 1.0f));
    return sum;
}

// Runs a table of small scenarios, each a lambda that gets its own skeleton and driver, so that
// weights, levels and nodes of one case cannot reach the next.
TEST_F(SkeletonTest, CompositionCases) {
    const RsRef<AnimResource> clip = PoseClip();
    // Declared ahead of the table so that both worlds outlive the skeletons whose owners live in
    // them.
    EntityWorld game(WORLD_Game);
    EntityWorld local(WORLD_LocalGame);
    struct Case {
        const char* what;
        std::function<void(Skeleton&, NodeDriver&)> check;
    };
    const Case cases[] = {
        {"one clip node at 0.4 shows 0.4 of the clip and 0.6 of the bind pose",
         [&](Skeleton& s, NodeDriver& d) {
             d.Add(Clip(clip), kAP_Idle, 0.4f);
             d.Evaluate(kStep);
             for (int32_t j = 0; j < 8; ++j)
                 ExpectSameTransform(s.GetPose().GetLocalTransform(j), Blended(rig, j, 0.4f), 1e-5f);
             // Every joint is missing the same 1 - 0.4 = 0.6, so the largest share over all joints
             // is that value too.
             EXPECT_FLOAT_EQ(s.LargestBindPoseWeight(), 0.6f);
         }},
        {"of two full nodes only the higher priority is sampled; the other, deferred, is occluded",
         [&](Skeleton& s, NodeDriver& d) {
             // Added first, so it claims the full weight of 1 on all joints and leaves 0 for the
             // Idle node.
             BlendNode_Control* high = d.Add(Clip(clip), kAP_Overlay, 1.0f);
             BlendNode_Control* low = d.Add(Clip(clip), kAP_Idle, 1.0f);
             low->SetPhaseDeferred(0.5f);
             d.Evaluate(kStep);
             ASSERT_EQ(s.SampleRequests().Count(), 1u);
             // Compares the weight pointers, which identifies the one request as the Overlay
             // node's and not merely one with equal weights.
             EXPECT_EQ(s.SampleRequests()[0].weights, high->PairWeights());
             EXPECT_EQ(s.ReachedCount(), 1u);
             EXPECT_FALSE(high->IsOccluded());
             EXPECT_TRUE(low->IsOccluded());
             EXPECT_EQ(s.LargestBindPoseWeight(), 0.0f);
         }},
        {"breathing weights adding up to 0.5 are scaled by 2",
         [&](Skeleton& s, NodeDriver& d) {
             BlendNode_Control* a = d.Add(Clip(clip), kAP_Breathe, 0.25f);
             BlendNode_Control* b = d.Add(Clip(clip), kAP_Breathe, 0.25f);
             d.Evaluate(kStep);
             // BreatheWeight reports the sum before scaling, 0.25 + 0.25 = 0.5. The factor is 1 /
             // 0.5 = 2, so each node ends at 0.5 and together they fill the joints, leaving no
             // bind pose.
             EXPECT_FLOAT_EQ(s.BreatheWeight(), 0.5f);
             EXPECT_FLOAT_EQ(a->PairWeights()[0], 0.5f);
             EXPECT_FLOAT_EQ(b->PairWeights()[0], 0.5f);
             EXPECT_EQ(s.LargestBindPoseWeight(), 0.0f);
         }},
        {"breathing weights adding up to 1.5 are not scaled",
         [&](Skeleton& s, NodeDriver& d) {
             BlendNode_Control* a = d.Add(Clip(clip), kAP_Breathe, 0.75f);
             BlendNode_Control* b = d.Add(Clip(clip), kAP_Breathe, 0.75f);
             d.Evaluate(kStep);
             // Without scaling the nodes claim in turn: the first takes its 0.75, and the second
             // wants 0.75 but finds only 1 - 0.75 = 0.25 left.
             EXPECT_FLOAT_EQ(a->PairWeights()[0], 0.75f);
             EXPECT_FLOAT_EQ(b->PairWeights()[0], 0.25f);
         }},
        {"after a node covering the base joints, a deferred node on finer joints is sampled but occluded",
         [&](Skeleton& s, NodeDriver& d) {
             // Takes joints 0 to 2 in full. The other five stay free, so the Idle node still gets
             // weight 1 on its first joint although it counts as occluded.
             BlendNode_Control* base = d.Add(Clip(clip, kBase, 3), kAP_Overlay, 1.0f);
             BlendNode_Control* finer = d.Add(Clip(clip, kFiner, 5), kAP_Idle, 1.0f);
             finer->SetPhaseDeferred(0.25f);
             d.Evaluate(kStep);
             EXPECT_EQ(s.SampleRequests().Count(), 2u);
             EXPECT_EQ(finer->PairWeights()[0], 1.0f);
             EXPECT_EQ(s.ReachedCount(), 1u);
             EXPECT_FALSE(base->IsOccluded());
             EXPECT_TRUE(finer->IsOccluded());
             // Head is one of the finer joints; the clip's pose on it proves that the occluded
             // node really was sampled into the result.
             ExpectSameTransform(s.GetPose().GetLocalTransform(5), test::KeyedTrackPose(5), 1e-6f);
         }},
        {"channels are evaluated at the channel level",
         [&](Skeleton& s, NodeDriver& d) {
             d.Add(Clip(clip), kAP_Idle, 1.0f);
             d.Evaluate(kStep);
             EXPECT_EQ(s.ChannelValues()[0], 1.0f);
             EXPECT_EQ(s.ChannelValues()[1], 2.0f);
         }},
        {"channels are zeroed above the channel level",
         [&](Skeleton& s, NodeDriver& d) {
             // The first evaluation runs at level 0 and fills the channels with 1 and 2, so the
             // zeros read after the switch to level 1 must have been written and are not just
             // initial values.
             d.Add(Clip(clip), kAP_Idle, 1.0f);
             d.Evaluate(kStep);
             s.RequestDetailLevel(1);
             d.Evaluate(kStep);
             EXPECT_EQ(s.ChannelValues()[0], 0.0f);
             EXPECT_EQ(s.ChannelValues()[1], 0.0f);
         }},
        {"a procedural node claims what is left and edits the blended pose",
         [&](Skeleton& s, NodeDriver& d) {
             const Name head[] = {N("Head")};
             // Added ahead of the clip, so all of Head's weight is still unclaimed when this node
             // asks and it gets 1.
             auto* adjust = d.Add(new BlendNode_Adjust(1, head, 1), kAP_HeadLook, 1.0f);
             adjust->SetJointOffset(N("Head"), vec3(0.0f, 0.0f, 1.0f), quat::Identity());
             d.Add(Clip(clip), kAP_Idle, 1.0f);
             d.Evaluate(kStep);
             EXPECT_TRUE(s.ProceduralNodes().IsEmpty()) << "applied with the blend";
             EXPECT_EQ(adjust->ClaimedWeights()[0], 1.0f);
             JointTransform offset = MakeJoint(vec3(0.0f, 0.0f, 1.0f));
             offset.translation.w = 0.0f;
             // The offset is multiplied with the clip's Head pose rather than the reference one,
             // which shows that the edit runs on the blended result.
             ExpectSameTransform(s.GetPose().GetLocalTransform(5),
                                 JointTransform::Multiply(offset, test::KeyedTrackPose(5)), 1e-5f);
         }},
        {"a joint beyond the current level answers no query",
         [&](Skeleton& s, NodeDriver& d) {
             // Level 2 has three joints, so indices 0 to 2 answer: Spine (2) is the last that does
             // and index 3 the first that does not. An unknown name gets the same refusal as a
             // dropped joint.
             s.RequestDetailLevel(2);
             d.Evaluate(kStep);
             Transform t;
             vec3 scale;
             // Hides the EntityWorld of the same name from the enclosing test.
             JointTransform local;
             EXPECT_TRUE(s.GetJointWorldTransform(N("Spine"), t));
             EXPECT_FALSE(s.GetJointWorldTransform(N("Head"), t));
             EXPECT_FALSE(s.GetJointWorldTransformByIndex(3, t));
             EXPECT_FALSE(s.GetJointWorldTransformAndScale(N("LeftHand"), t, scale));
             EXPECT_FALSE(s.GetJointLocalTransform(N("Head"), local));
             EXPECT_FALSE(s.GetJointWorldTransform(N("NotInRig"), t));
         }},
        {"a Game-world skeleton stays at level 0; another world's takes the level asked for",
         [&](Skeleton& s, NodeDriver& d) {
             // A second skeleton on the same rig, so that both get the same request and differ
             // only in their owner's world.
             Skeleton presentation(&rig);
             s.SetOwner(Entity::Create(N("GameOwner"), &game, nullptr));
             presentation.SetOwner(Entity::Create(N("LocalOwner"), &local, nullptr));
             for (Skeleton* each : {&s, &presentation}) {
                 each->RequestDetailLevel(2);
                 // Called directly, as no nodes are needed here; the level is read only after this
                 // step.
                 each->PrepareCompose(nullptr);
             }
             EXPECT_EQ(s.DetailLevel(), 0);
             EXPECT_EQ(s.LevelJointCount(), 8);
             EXPECT_EQ(presentation.DetailLevel(), 2);
             EXPECT_EQ(presentation.LevelJointCount(), 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The driver is declared after the skeleton and so destroyed before it, while the nodes
        // can still be unbound. An ASSERT that fails inside a check leaves only that lambda, so
        // the remaining cases still run.
        Skeleton s(&rig);
        NodeDriver driver(s);
        c.check(s, driver);
    }
}

// IsJointBelow has a direction and counts a joint as below itself; AreJointsRelated holds
// whichever of the two is the ancestor. Head and LeftLeg sit on separate branches and are neither,
// and an unknown name on either side gives false, not an error.
TEST_F(SkeletonTest, JointFamilyQueries) {
    struct Case {
        const char* joint;
        const char* ancestor;
        bool below;
        bool related;
    };
    const Case cases[] = {
        {"Head", "Head", true, true},       {"Head", "Hips", true, true},      {"Hips", "Head", false, true},
        {"Head", "LeftLeg", false, false},  {"NotInRig", "Root", false, false}, {"Root", "NotInRig", false, false},
        {"LeftHand", "Root", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skeleton->IsJointBelow(N(c.joint), N(c.ancestor)), c.below) << c.joint << " " << c.ancestor;
        EXPECT_EQ(skeleton->AreJointsRelated(N(c.joint), N(c.ancestor)), c.related) << c.joint << " " << c.ancestor;
    }
    // The value -1 stands for no parent and is no joint, so it is never reported as an ancestor.
    EXPECT_FALSE(skeleton->IsAncestorJoint(5, -1));
    Array<int32_t> subtree;
    Skeleton::CollectJointSubtree(rig, N("Spine"), subtree);
    // Indices come out in ascending order, and the legs (3 and 4) are skipped although they lie
    // between Spine and Head.
    EXPECT_EQ(std::vector<int32_t>(subtree.begin(), subtree.end()), (std::vector<int32_t>{2, 5, 6, 7}));
    subtree.Clear();
    Skeleton::CollectJointSubtree(rig, N("Root"), subtree);
    EXPECT_EQ(subtree.Count(), 8u);

    // A rig built out of parent order (its pose refused): the walk from A
    // loops between A and B and ends within the rig's joint count.
    Rig loop;
    loop.AddJoint(N("A"), 1, MakeJoint(vec3()));
    loop.AddJoint(N("B"), 0, MakeJoint(vec3()));
    loop.AddJoint(N("C"), 0, MakeJoint(vec3()));
    Skeleton refused(&loop);
    // The joint comes first and the sought ancestor second. From A (0) the first step up reaches B
    // (1), so this is true; C (2) is never met on the way, so the second query returns only
    // because the walk is bounded.
    EXPECT_TRUE(refused.IsAncestorJoint(0, 1));
    EXPECT_FALSE(refused.IsAncestorJoint(0, 2));
}

// Follows one event, placed at 0.1 s on Hips, through firing, updating and being stopped, then
// fires it again to check that a handle kept from the first run cannot reach the second instance.
TEST_F(SkeletonTest, EventInstancesStartRunStopAndTheirSlotsComeBackWithNewSerials) {
    // The log is shared by the whole process, so lines of earlier tests have to be dropped.
    test::SkeletonLog().clear();
    test::ClipRecipe recipe;
    recipe.keyed = true;
    recipe.jointTracks = {0, 1, 2, 3, 4, 5, 6, 7};
    AnimResource* record = test::MakeClipResource(recipe);
    auto* event = new test::RecordingEvent;
    // Ties the event to one joint, so that it depends on which node claims Hips.
    event->jointName = N("Hips");
    record->AddEvent(event, 0.1f);
    const RsRef<AnimResource> withEvent = AddClipResource(record);
    const RsRef<AnimResource> plain = PoseClip();

    Skeleton s(&rig);
    NodeDriver driver(s);
    // Added first, so that once it has weight it claims Hips before the
    // node that fires.
    BlendNode_Control* cover = driver.Add(Clip(plain, &kBase[1], 1), kAP_Overlay, 0.0f);
    BlendNode_Control* firing = driver.Add(Clip(withEvent), kAP_Idle, 1.0f);
    // One frame: evaluating gathers the event nodes, ticking then runs their instances, and the
    // lists are reset last so that the next frame starts without this frame's entries.
    const auto tick = [&](float dt) {
        driver.Evaluate(dt);
        s.TickEventInstances(nullptr, dt);
        s.ResetTickLists();
    };
    const auto trigger = [](int number) { return "trigger " + std::to_string(number); };

    tick(0.05f);
    tick(0.05f);
    EXPECT_TRUE(test::SkeletonLog().empty()) << "[0, 0.1) holds no event";
    // The third step covers [0.1, 0.15), which includes the event's time. The instance is
    // triggered and gets its first update within the same tick.
    tick(0.05f);
    ASSERT_EQ(firing->PendingEvents().Count(), 1u);
    const AnimEventHandle first = firing->PendingEvents()[0].handle;
    const AnimEvent* instance = s.EventInstances().Get(first);
    ASSERT_NE(instance, nullptr);
    // Read from the instance, because clones are numbered over the whole process and the value
    // depends on which tests ran before.
    const int number = static_cast<const test::RecordingEvent*>(instance)->number;
    const std::string n = std::to_string(number);
    EXPECT_EQ(test::SkeletonLog(), (Log{trigger(number), "update " + n}));
    // One more update and no second trigger. The lifetime of 1000 updates is far from used up, so
    // the stop further down can only come from losing the joint.
    tick(0.05f);
    EXPECT_EQ(test::SkeletonLog().back(), "update " + n);

    // Hips is claimed by the earlier node now: the instance stops.
    driver.SetWeight(cover, 1.0f);
    tick(0.05f);
    EXPECT_EQ(test::SkeletonLog().back(), "stop " + n);
    EXPECT_EQ(s.EventInstances().LiveCount(), 0u);
    EXPECT_EQ(s.EventInstances().Get(first), nullptr);

    // Fired again, it takes the freed slot under a new serial.
    driver.SetWeight(cover, 0.0f);
    // From 0.08 the next step covers [0.08, 0.13) and passes the event at 0.1 again; the cover's
    // weight has to be 0 first, or Hips would still be claimed.
    firing->SetPlayPosition(0.08f);
    tick(0.05f);
    ASSERT_EQ(firing->PendingEvents().Count(), 1u);
    const AnimEventHandle second = firing->PendingEvents()[0].handle;
    // The slot index repeats, so only the serial keeps the old handle from finding the new
    // instance: 'first' still gives null while 'second' resolves.
    EXPECT_EQ(second.index, first.index);
    EXPECT_NE(second.serial, first.serial);
    EXPECT_EQ(s.EventInstances().Get(first), nullptr);
    EXPECT_NE(s.EventInstances().Get(second), nullptr);

    // With events disabled nothing fires.
    s.SetEventsEnabled(false);
    // Replays the window that fired before. The running instance may still log lines, so only
    // lines added from here on are searched, and only for ones that begin with "trigger".
    const size_t before = test::SkeletonLog().size();
    firing->SetPlayPosition(0.08f);
    tick(0.05f);
    for (size_t i = before; i < test::SkeletonLog().size(); ++i)
        EXPECT_EQ(test::SkeletonLog()[i].rfind("trigger", 0), std::string::npos) << test::SkeletonLog()[i];
    s.StopAllEventInstances();
    EXPECT_EQ(s.EventInstances().LiveCount(), 0u);
    EXPECT_EQ(test::SkeletonLog().back().rfind("stop", 0), 0u);
}

// A socket is a transform for one joint, parented to the owner's transform; attached entities hang
// below it. The test takes it through sharing, per-tick updates, a dropped joint, attaching from
// different worlds and the destruction of the skeleton.
TEST_F(SkeletonTest, SocketsFollowTheirJointsAndFallBackWhenTheLevelDropsThem) {
    const RsRef<AnimResource> clip = PoseClip();
    EntityWorld local(WORLD_LocalGame);
    const auto make = [](const char* name, EntityWorld* world) {
        Entity* entity = Entity::Create(N(name), world, nullptr);
        entity->AddComponent(new CoTransform);
        return entity;
    };
    Entity* owner = make("Owner", nullptr);
    // Moves the owner off the origin so that model space and world space differ by 10 along X, and
    // mixing them up fails the checks.
    owner->GetCoTransform()->SetAbsTransform(Transform{vec3(10.0f, 0.0f, 0.0f), quat::Identity()});
    Entity* a = make("A", nullptr);
    Entity* b = make("B", nullptr);
    Entity* c = make("C", nullptr);
    Entity* presentation = make("Presentation", &local);

    // Held by pointer so that the skeleton can be destroyed in mid-test while the entities live
    // on.
    auto s = std::make_unique<Skeleton>(&rig);
    s->SetOwner(owner);
    EXPECT_FALSE(s->AttachToJoint(*a->GetCoTransform(), N("NotInRig"), Transform{vec3(), quat::Identity()}));
    {
        // The inner block ends the driver before the skeleton is reset, as the driver keeps a
        // reference to it.
        NodeDriver driver(*s);
        BlendNode_Control* node = driver.Add(Clip(clip), kAP_Idle, 1.0f);
        driver.Evaluate(kStep);
        const Transform offset{vec3(0.0f, 0.0f, 1.0f), quat::Identity()};
        ASSERT_TRUE(s->AttachToJoint(*a->GetCoTransform(), N("Head"), offset));
        ASSERT_TRUE(s->AttachToJoint(*b->GetCoTransform(), N("Head"), offset));
        // Both entities asked for Head, so they share a single socket.
        ASSERT_EQ(s->Sockets().Count(), 1u);
        CoTransform* socket = s->GetSocketTransform(5);
        ASSERT_NE(socket, nullptr);
        EXPECT_EQ(a->GetCoTransform()->GetParent(), socket);
        EXPECT_EQ(b->GetCoTransform()->GetParent(), socket);
        EXPECT_EQ(socket->GetParent(), owner->GetCoTransform());

        // Tick by tick the socket takes the joint's model transform.
        for (float weight : {0.5f, 0.25f}) {
            // Each new weight changes the blend of clip and reference pose, so a socket left at
            // the previous tick's value would show.
            driver.SetWeight(node, weight);
            driver.Evaluate(kStep);
            s->UpdateSockets();
            const Transform head = Rigid(s->GetJointModelTransform(5));
            // The socket's parent is the owner, so its relative transform is the joint's model
            // transform; the attached entity adds its own offset on top of the joint's world
            // transform.
            ExpectNear(socket->GetRelTransform().position, head.position, 1e-6f);
            Transform world;
            ASSERT_TRUE(s->GetJointWorldTransform(N("Head"), world));
            ExpectNear(a->GetCoTransform()->GetAbsPosition(), Transform::Multiply(world, offset).position, 1e-5f);
        }

        // At level 2 Head is dropped: the socket follows Spine at Head's
        // reference offset from it.
        s->RequestDetailLevel(2);
        driver.Evaluate(kStep);
        s->UpdateSockets();
        const JointTransform spineRef = rig.GetReferenceModelTransform(2);
        const JointTransform headRef = rig.GetReferenceModelTransform(5);
        // Head's reference transform expressed in Spine's frame: the difference of the positions
        // and Head's rotation are both turned by the inverse of Spine's rotation.
        const Transform relative{quat::Rotate(headRef.translation.xyz() - spineRef.translation.xyz(),
                                              spineRef.rotation.Conjugate()),
                                 quat::Multiply(spineRef.rotation.Conjugate(), headRef.rotation)};
        const Transform expected = Transform::Multiply(Rigid(s->GetJointModelTransform(2)), relative);
        ExpectNear(socket->GetRelTransform().position, expected.position, 1e-5f);
        // Index of Spine, the joint the socket follows in place of Head.
        EXPECT_EQ(s->Sockets()[0].fallback, 2);

        // Attaching an entity of another world leaves an existing socket
        // where it is; one of the Game world (or none) places it.
        s->RequestDetailLevel(0);
        // UpdateSockets is left out on purpose after this evaluation: the pose is back at level 0
        // while the socket still holds its level 2 placement, so the two attachments below can be
        // told apart.
        driver.SetWeight(node, 1.0f);
        driver.Evaluate(kStep);
        const Transform stale = socket->GetRelTransform();
        ASSERT_TRUE(s->AttachToJoint(*presentation->GetCoTransform(), N("Head"), offset));
        // Exact equality, because the transform must not have been written at all.
        EXPECT_EQ(socket->GetRelTransform().position, stale.position);
        ASSERT_TRUE(s->AttachToJoint(*c->GetCoTransform(), N("Head"), offset));
        ExpectNear(socket->GetRelTransform().position, Rigid(s->GetJointModelTransform(5)).position, 1e-6f);

        // The parent joint of a name, and a root's (none).
        EXPECT_TRUE(s->AttachToParentJoint(*c->GetCoTransform(), N("Hips"), offset));
        // Hips hangs below Root, so this makes a socket for joint 0 and moves the entity there
        // from Head's socket. Root has no parent, and the call returns false.
        EXPECT_EQ(c->GetCoTransform()->GetParent(), s->GetSocketTransform(0));
        EXPECT_FALSE(s->AttachToParentJoint(*c->GetCoTransform(), N("Root"), offset));
    }

    // The socket transforms outlive the skeleton until the deferred
    // deletion, which detaches what hangs on them.
    s.reset();
    EXPECT_TRUE(HasPendingDestroys());
    EXPECT_NE(a->GetCoTransform()->GetParent(), nullptr);
    ProcessPendingDestroys();
    EXPECT_EQ(a->GetCoTransform()->GetParent(), nullptr);
    EXPECT_EQ(c->GetCoTransform()->GetParent(), nullptr);
    // Deleted last: until the queue has run, the entities hang on sockets that in turn hang on the
    // owner.
    for (Entity* entity : {owner, a, b, c})
        delete entity;
}

// The cache holds blocks of one key at a time. A request is served by a cached block with at least
// as many matrices, and anything else allocates from the arena, whose counter shows which of the
// two happened.
TEST_F(SkeletonTest, SkinningRequestsAreCachedByKey) {
    // Minimum in the first four values, maximum in the last four. The extents checked below are
    // their differences: 1 - (-1) = 2, 3 - 0 = 3 and 2 - (-2) = 4.
    const float bounds[8] = {-1.0f, 0.0f, -2.0f, 0.0f, 1.0f, 3.0f, 2.0f, 0.0f};
    rig.SetBounds(bounds);
    const RsRef<AnimResource> clip = PoseClip();
    Skeleton s(&rig);
    NodeDriver driver(s);
    driver.Add(Clip(clip), kAP_Idle, 0.5f);
    driver.Evaluate(kStep);
    test::FrameArena arena(1 << 16);
    TaskDispatcher dispatcher(0, 0, nullptr, 1);

    SkinningBlockHeader* first = s.GetSkinningMatrices(1, 7, 8, arena, &dispatcher);
    ASSERT_NE(first, nullptr);
    // The matrices are filled in by a dispatched task, so they may be read only after the wait.
    dispatcher.Wait(true);
    EXPECT_EQ(first->count, 8);
    EXPECT_EQ(first->beyondLevel, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first->matrices) % 16, 0u);
    // The matrices lie directly in front of the header, in the same allocation.
    EXPECT_EQ(static_cast<void*>(first->matrices + 8), static_cast<void*>(first));
    EXPECT_EQ(first->extents[0], 2.0f);
    EXPECT_EQ(first->extents[1], 3.0f);
    EXPECT_EQ(first->extents[2], 4.0f);
    SkinningMatrix expected[8];
    SkinningBounds expectedBounds;
    BuildSkinningMatrices(rig.InverseBindMatrices(), nullptr, 0, s.GetPose(), expected, 8, 0, &expectedBounds);
    // Compared bit for bit, which works because the expected values come from the same function
    // with the same pose and counts.
    EXPECT_EQ(std::memcmp(first->matrices, expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(first->bounds.minimum, expectedBounds.minimum, sizeof(float) * 3), 0);

    // The same key and no more matrices: the cached block, no new work.
    EXPECT_EQ(s.GetSkinningMatrices(1, 7, 5, arena, &dispatcher), first);
    EXPECT_TRUE(dispatcher.Tasks().IsEmpty());
    EXPECT_EQ(arena.allocations, 1);
    // Another key drops the cache; a larger count under one key joins it.
    SkinningBlockHeader* small = s.GetSkinningMatrices(2, 7, 4, arena, &dispatcher);
    // The cached block of 4 is too small for 8, so a second one is made and both stay. The request
    // for 6 then has to skip the small block and return the large one, leaving 1 + 2 = 3
    // allocations.
    SkinningBlockHeader* large = s.GetSkinningMatrices(2, 7, 8, arena, &dispatcher);
    dispatcher.Wait(true);
    EXPECT_NE(small, first);
    EXPECT_NE(large, small);
    EXPECT_EQ(s.CachedSkinningBlocks(), 2u);
    EXPECT_EQ(s.GetSkinningMatrices(2, 7, 6, arena, &dispatcher), large);
    EXPECT_EQ(arena.allocations, 3);

    // Without a dispatcher the block is made at once and kept out of the
    // cache; at a coarser level the joints beyond it follow the reference.
    s.RequestDetailLevel(1);
    driver.Evaluate(kStep);
    SkinningBlockHeader* now = s.GetSkinningMatrices(3, 7, 8, arena, nullptr);
    ASSERT_NE(now, nullptr);
    // The new key dropped the two blocks of the previous one, and the block made at once was not
    // added.
    EXPECT_EQ(s.CachedSkinningBlocks(), 0u);
    // Level 1 has 5 joints, so of the 8 requested 5 come from the pose and 3 lie beyond it.
    EXPECT_EQ(now->beyondLevel, 3);
    BuildSkinningMatrices(rig.InverseBindMatrices(), nullptr, 0, s.GetPose(), expected, 5, 3, &expectedBounds);
    EXPECT_EQ(std::memcmp(now->matrices, expected, sizeof expected), 0);

    // A full frame gives none.
    test::FrameArena tiny(64);
    EXPECT_EQ(s.GetSkinningMatrices(4, 7, 8, tiny, nullptr), nullptr);
}

}  // namespace
}  // namespace Yx
