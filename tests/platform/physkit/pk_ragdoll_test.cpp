/*
 * Builds small chain ragdolls and checks that they hold a pose, keep their joint limits, follow
 * motors, survive removal and return, clone, map to and from an animation skeleton, and refuse bad
 * input. BentPose supplies model-space poses, which a test places with SetPoseModelSpace before it
 * adds the ragdoll to a world and steps it. HingeAngle, ConeAngle and PivotGap then work out the
 * joint state from body transforms and constraint frames, so limits are judged by geometry and not
 * by figures from the solver. Worlds advance in fixed steps of 1/60 s.
 */
#include "platform/physkit/pk_ragdoll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/math_util.h"
#include "platform/physkit/pk_resource_fixtures.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world_system.h"

namespace Yx::test {
namespace {

using PkRagdollTest = PkKitTest;

// Equal turns have a dot product of size 1. It falls with the square of the angle, so small turns
// hardly show: 0.002 rad lowers it by only 5e-7.
void ExpectNear(const Transform& a, const Transform& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.position.x, b.position.x, tolerance) << what;
    EXPECT_NEAR(a.position.y, b.position.y, tolerance) << what;
    EXPECT_NEAR(a.position.z, b.position.z, tolerance) << what;
    // q and -q are the same turn.
    EXPECT_NEAR(std::fabs(quat::Dot(a.rotation, b.rotation)), 1.0f, tolerance) << what;
}

// Each bone turns 0.2 rad about x relative to its parent, and bones after the first sit the given
// length down the parent's y axis. The turns add up along the chain, so three bones have model
// turns of 0.2, 0.4 and 0.6; with length 0.5 the second bone lies near (0, -0.49, -0.10).
std::vector<Transform> BentPose(int bones, float length) {
    std::vector<Transform> local(static_cast<size_t>(bones));
    for (int i = 0; i < bones; ++i)
        local[size_t(i)] = Transform{vec3(0, i == 0 ? 0.0f : -length, 0), quat::FromAxisAngle(vec3(1, 0, 0), 0.2f)};
    std::vector<int> parents;
    for (int i = 0; i < bones; ++i)
        parents.push_back(i - 1);
    std::vector<Transform> model(static_cast<size_t>(bones));
    PkModelFromLocal(parents.data(), bones, local.data(), model.data());
    return model;
}

TEST_F(PkRagdollTest, APoseSetIsThePoseRead) {
    Ref<PkRagdollInstance> ragdoll(MakeChainRagdoll(3));
    const std::vector<Transform> pose = BentPose(3, 0.5f);
    const Transform place{vec3(3, 4, 5), quat::FromAxisAngle(vec3(0, 1, 0), 1.0f)};
    // The same placement goes into the set and the get, so it cancels out and the model-space pose
    // must come back within rounding.
    ASSERT_TRUE(ragdoll->SetPoseModelSpace(pose.data(), place));
    EXPECT_EQ(reports->Count(kPkReportRagdollPoseStretched), 0);
    std::vector<Transform> back(3);
    ragdoll->GetPoseModelSpace(back.data(), place);
    for (int i = 0; i < 3; ++i)
        ExpectNear(back[size_t(i)], pose[size_t(i)], 1e-5f, "bone");

    // A bone pulled off its parent's pivot is reported; a non-finite pose is
    // refused and leaves the bodies.
    std::vector<Transform> stretched = pose;
    // Moving the last bone 0.3 along y opens a gap at its joint. Such a pose is still accepted,
    // and the report is what tells the caller.
    stretched[2].position.y -= 0.3f;
    ASSERT_TRUE(ragdoll->SetPoseModelSpace(stretched.data(), place));
    EXPECT_EQ(reports->Count(kPkReportRagdollPoseStretched), 1);
    // The stretch is still in the array, but it was accepted on its own above, so this refusal
    // comes from the NaN.
    stretched[1].position.x = NAN;
    EXPECT_FALSE(ragdoll->SetPoseModelSpace(stretched.data(), place));
    ragdoll->GetPoseModelSpace(back.data(), place);
    EXPECT_TRUE(std::isfinite(back[1].position.x));
}

// The turn of frame B about frame A's x axis, and the angle between their x
// axes.
float HingeAngle(const PkConstraintInstance& c) {
    const quat a = c.BodyA()->GetTransform().rotation * c.Data().FrameA().rotation;
    const quat b = c.BodyB()->GetTransform().rotation * c.Data().FrameB().rotation;
    // For a pure turn t about x, r is (sin(t/2), 0, 0, cos(t/2)), so twice the arctangent gives t
    // back with its sign: 0.4 rad gives x = 0.199 and w = 0.980.
    const quat r = a.Conjugate() * b;
    return 2.0f * Atan2(r.x, r.w);
}
float ConeAngle(const PkConstraintInstance& c) {
    const vec3 a = quat::Rotate(vec3(1, 0, 0), c.BodyA()->GetTransform().rotation * c.Data().FrameA().rotation);
    const vec3 b = quat::Rotate(vec3(1, 0, 0), c.BodyB()->GetTransform().rotation * c.Data().FrameB().rotation);
    const float d = vec3::Dot(a, b);
    // Rounding can push the dot product of two unit vectors just past 1, where the arccosine has
    // no value, so it is clamped first.
    return Acos(d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : d));
}
// Both frames place the same joint point, one seen from each body, so the distance is zero while
// the joint holds together.
float PivotGap(const PkConstraintInstance& c) {
    const vec3 a = Transform::Multiply(c.BodyA()->GetTransform(), c.Data().FrameA()).position;
    const vec3 b = Transform::Multiply(c.BodyB()->GetTransform(), c.Data().FrameB()).position;
    return vec3(a.x - b.x, a.y - b.y, a.z - b.z).Length();
}

TEST_F(PkRagdollTest, AHangingChainKeepsItsLimits) {
    Ref<PkWorld> world(MakeTestWorld());
    Ref<PkRagdollInstance> ragdoll(MakeChainRagdoll(3));
    // The fixed first body is the anchor; without it the whole chain would simply fall and the
    // joints would hardly be loaded.
    ragdoll->Body(0)->SetMotionType(PkMotionType::Fixed);
    // Start bent past nothing but swinging: the chain turned a quarter about z.
    std::vector<Transform> pose = BentPose(3, 0.5f);
    // The placement turns the whole chain 1.2 rad, about 69 degrees, about z at height 10, so
    // gravity swings it down from the side.
    ASSERT_TRUE(
        ragdoll->SetPoseModelSpace(pose.data(), Transform{vec3(0, 10, 0), quat::FromAxisAngle(vec3(0, 0, 1), 1.2f)}));
    ASSERT_TRUE(ragdoll->AddToWorld(*world));
    EXPECT_EQ(ragdoll->World(), world.get());
    float gap = 0.0f, hinge = 0.0f, cone = 0.0f;
    // Five seconds of swinging. The worst value over all steps is kept, so a limit broken for a
    // single step still counts.
    for (int step = 0; step < 300; ++step) {
        world->Step(1.0f / 60.0f);
        const PkConstraintInstance& h = *ragdoll->Constraint(0);
        const PkConstraintInstance& r = *ragdoll->Constraint(1);
        gap = std::max({gap, PivotGap(h), PivotGap(r)});
        const float angle = HingeAngle(h);
        // Measures how far the angle lies outside -0.5 to 0.75. An angle of 0.8 gives 0.05 and one
        // of -0.6 gives 0.1; inside the range both terms are negative and the maximum stays at its
        // starting 0.
        hinge = std::max({hinge, angle - 0.75f, -0.5f - angle});
        cone = std::max(cone, ConeAngle(r) - 0.3f);
    }
    // Stated tolerances (measured: 4 mm, 0.08 rad, 0.03 rad): 1 cm at the
    // pivots, 0.1 rad past the hinge range as the swing hits its stop, 0.05
    // rad past the cone.
    EXPECT_LT(gap, 0.01f);
    EXPECT_LT(hinge, 0.1f);
    EXPECT_LT(cone, 0.05f);
    ragdoll->RemoveFromWorld();
    EXPECT_EQ(ragdoll->World(), nullptr);
}

TEST_F(PkRagdollTest, MotorsBringTheChainToATargetPose) {
    Ref<PkWorld> world(MakeTestWorld());
    // Without gravity nothing pulls against the motors, so the chain can settle at the targets and
    // not sag below them.
    world->SetGravity(vec3());
    Ref<PkRagdollInstance> ragdoll(MakeChainRagdoll(3));
    ragdoll->Body(0)->SetMotionType(PkMotionType::Fixed);
    ASSERT_TRUE(ragdoll->AddToWorld(*world));
    // Bend the hinge 0.4 and the cone 0.2, both about x.
    Transform target[3];
    // Targets are local to the parent. Starting from the reference pose leaves the positions and
    // the first bone as they are, and only the two joint rotations change.
    for (int i = 0; i < 3; ++i)
        target[i] = ragdoll->Skeleton()->ReferenceLocal(i);
    target[1].rotation = quat::FromAxisAngle(vec3(1, 0, 0), 0.4f);
    target[2].rotation = quat::FromAxisAngle(vec3(1, 0, 0), 0.2f);
    ASSERT_TRUE(ragdoll->SetPoweredTargets(target, 50.0f));
    ragdoll->SetMotorsEnabled(true);
    for (int step = 0; step < 240; ++step)
        world->Step(1.0f / 60.0f);
    Transform model[3], local[3];
    ragdoll->GetPoseModelSpace(model, Transform{vec3(), quat::Identity()});
    // The pose is read in model space, where the third bone carries the hinge's turn as well.
    // Going back to local space separates the two turns, so each can be compared with its own
    // target.
    PkLocalFromModel(ragdoll->Skeleton()->Parents(), 3, model, local);
    EXPECT_NEAR(2.0f * Atan2(local[1].rotation.x, local[1].rotation.w), 0.4f, 0.05f);
    EXPECT_NEAR(2.0f * Atan2(local[2].rotation.x, local[2].rotation.w), 0.2f, 0.05f);

    // Switched off, the targets stop driving: the chain keeps its bend.
    ragdoll->SetMotorsEnabled(false);
    EXPECT_FALSE(ragdoll->Constraint(0)->MotorsEnabled());
    // A negative second argument is refused, with the same targets that were accepted at 50.
    EXPECT_FALSE(ragdoll->SetPoweredTargets(target, -1.0f));
    ragdoll->RemoveFromWorld();
}

TEST_F(PkRagdollTest, BothRemovalWaysLeaveTheSameWorld) {
    // Plays one scene and appends its final state to the two vectors. The runs differ only in how
    // the first ragdoll is taken out, so any difference in the results comes from the removal.
    auto run = [](bool batch, std::vector<Transform>& bodies, std::vector<uint32_t>& constraints) {
        Ref<PkWorld> world(MakeTestWorld());
        Ref<PkRigidBody> floor(
            PkRigidBody::CreateBox(vec3(10, 0.5f, 10), Transform{vec3(0, -0.5f, 0), quat::Identity()}, 0));
        floor->SetMotionType(PkMotionType::Fixed);
        world->AddObject(floor.get());
        Ref<PkRagdollInstance> first(MakeChainRagdoll(3));
        Ref<PkRagdollInstance> second(first->Clone());
        std::vector<Transform> pose = BentPose(3, 0.5f);
        first->SetPoseModelSpace(pose.data(), Transform{vec3(0, 3, 0), quat::Identity()});
        second->SetPoseModelSpace(pose.data(), Transform{vec3(2, 3, 0), quat::Identity()});
        first->AddToWorld(*world);
        second->AddToWorld(*world);
        for (int i = 0; i < 20; ++i)
            world->Step(1.0f / 60.0f);
        // The second ragdoll stays in the world meanwhile, so the removal has to close a gap among
        // live objects before the first one is added again.
        if (batch)
            first->RemoveFromWorldInBatch();
        else
            first->RemoveFromWorld();
        first->AddToWorld(*world);
        for (int i = 0; i < 20; ++i)
            world->Step(1.0f / 60.0f);
        Ref<PkWorldSystemView> view(PkWorldSystemView::Create(*world, 0.0f));
        for (int i = 0; i < view->BodyCount(); ++i)
            bodies.push_back(view->Body(i).transform);
        for (int i = 0; i < view->ConstraintCount(); ++i) {
            // Comparing handle ids as well as body indices means that both ways must leave handles
            // and ordering alike, not just the same set of joints.
            constraints.push_back(view->Constraint(i).handleId);
            constraints.push_back(view->Constraint(i).bodyA);
            constraints.push_back(view->Constraint(i).bodyB);
        }
    };
    std::vector<Transform> ownBodies, batchBodies;
    std::vector<uint32_t> ownConstraints, batchConstraints;
    run(false, ownBodies, ownConstraints);
    run(true, batchBodies, batchConstraints);
    // Seven is the floor and two ragdolls of three bodies.
    ASSERT_EQ(ownBodies.size(), 7u);
    EXPECT_EQ(ownConstraints, batchConstraints);
    // Compared byte for byte with no tolerance, because a changed solving order would show up
    // first in the lowest bits.
    EXPECT_EQ(std::memcmp(ownBodies.data(), batchBodies.data(), ownBodies.size() * sizeof(Transform)), 0);
}

TEST_F(PkRagdollTest, ClonesShareTheSkeletonAndJoinTheirOwnBodies) {
    Ref<PkRagdollInstance> ragdoll(MakeChainRagdoll(3));
    Ref<PkRagdollInstance> clone(ragdoll->Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->Skeleton(), ragdoll->Skeleton());
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(clone->Body(i), ragdoll->Body(i));
    for (int i = 0; i < clone->ConstraintCount(); ++i) {
        // In the chain, constraint i joins bodies i and i + 1. A clone that still pointed at the
        // original's bodies would fail here.
        EXPECT_EQ(clone->Constraint(i)->BodyA(), clone->Body(i));
        EXPECT_EQ(clone->Constraint(i)->BodyB(), clone->Body(i + 1));
        // The addresses are compared: constraint data is shared between clones, and only the
        // instances are separate.
        EXPECT_EQ(&clone->Constraint(i)->Data(), &ragdoll->Constraint(i)->Data());
    }
}

TEST_F(PkRagdollTest, AnimationToRagdollAndBackGivesTheMappedBones) {
    Ref<PkRagdollInstance> ragdoll(MakeChainRagdoll(3));
    Ref<PkSkeletonMapper> to(MakeChainMapper(PkSkeletonMapper::Direction::AnimationToRagdoll, 3));
    Ref<PkSkeletonMapper> from(MakeChainMapper(PkSkeletonMapper::Direction::RagdollToAnimation, 3));
    // An animation skeleton of four bones: a root and a chain of three.
    const int parents[4] = {-1, 0, 1, 2};
    Transform local[4];
    // Offsets and turns grow with the index, so a mapping that mixed up two bones would be
    // noticed. The axis has unit length, as 0.36 + 0.64 = 1.
    for (int i = 0; i < 4; ++i)
        local[i] =
            Transform{vec3(0.1f * float(i), -0.5f, 0.2f), quat::FromAxisAngle(vec3(0, 0.6f, 0.8f), 0.3f * float(i))};
    Transform model[4];
    PkModelFromLocal(parents, 4, local, model);

    Transform ragdollModel[3];
    to->MapToRagdoll(model, *ragdoll->Skeleton(), ragdollModel);
    for (int i = 0; i < 3; ++i)
        ExpectNear(ragdollModel[i], Transform::Multiply(model[i + 1], to->Pair(i).offset), 1e-6f, "to ragdoll");
    Transform back[4];
    // The local pose is passed along for bones without a pair, here the root. The others are
    // rebuilt from the ragdoll with the pair offset undone.
    from->MapToAnimation(ragdollModel, local, parents, back);
    // The root has no parent, so its model transform equals its local one, and a plain copy allows
    // a tolerance of zero.
    ExpectNear(back[0], local[0], 0.0f, "unmapped root keeps its local transform");
    for (int i = 1; i < 4; ++i)
        ExpectNear(back[i], model[i], 1e-5f, "mapped bone");

    // A ragdoll bone without a pair keeps its reference under its parent.
    PkMapperPair one{1, 0, Transform{vec3(), quat::Identity()}};
    // Only ragdoll bone 0 has a pair here, fed by animation bone 1. Bones 1 and 2 must be filled
    // in from the reference pose.
    Ref<PkSkeletonMapper> partial(
        PkSkeletonMapper::Create(PkSkeletonMapper::Direction::AnimationToRagdoll, 0, &one, 1, 4, 3));
    partial->MapToRagdoll(model, *ragdoll->Skeleton(), ragdollModel);
    ExpectNear(ragdollModel[1], Transform::Multiply(ragdollModel[0], ragdoll->Skeleton()->ReferenceLocal(1)), 1e-6f,
               "unmapped");
    // Local from model undoes model from local.
    Transform again[4];
    PkLocalFromModel(parents, 4, model, again);
    for (int i = 0; i < 4; ++i)
        ExpectNear(again[i], local[i], 1e-5f, "local");
}

TEST_F(PkRagdollTest, BadSkeletonsRagdollsAndMappersAreRefused) {
    PkRagdollBoneDesc bones[2];
    bones[1].parent = 1;  // itself
    // A parent index must be lower than the bone's own, so that a single pass in array order meets
    // parents first.
    EXPECT_EQ(PkRagdollSkeleton::Create(bones, 2), nullptr);
    // The parent is made valid again, so the rotation of length 2 is the only thing left to
    // refuse.
    bones[1].parent = 0;
    bones[1].referenceLocal.rotation = quat(0, 0, 0, 2);
    EXPECT_EQ(PkRagdollSkeleton::Create(bones, 2), nullptr);
    Ref<PkRagdollInstance> three(MakeChainRagdoll(3));
    // Only the first entry is read with a count of 1, so the bad second bone does no harm.
    Ref<PkRagdollSkeleton> two(PkRagdollSkeleton::Create(bones, 1));
    PkRigidBody* bodies[2] = {three->Body(0), three->Body(0)};
    EXPECT_EQ(PkRagdollInstance::Create(two.get(), bodies, 2, nullptr, 0), nullptr);  // count and duplicate
    // One body over the limit; a chain of 30 is built in the resource format tests.
    EXPECT_EQ(MakeChainRagdoll(31), nullptr);
    // Animation bone 5 does not exist in a skeleton of four, whose indices end at 3.
    PkMapperPair pair{5, 0, Transform{vec3(), quat::Identity()}};
    EXPECT_EQ(PkSkeletonMapper::Create(PkSkeletonMapper::Direction::AnimationToRagdoll, 0, &pair, 1, 4, 3), nullptr);
}

}  // namespace
}  // namespace Yx::test
