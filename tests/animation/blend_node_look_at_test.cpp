#include <gtest/gtest.h>

#include <cstring>

#include "animation/blend_node_look_at.h"
#include "animation/procedural_stack.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "animation/test_rigs.h"
#include "core/euler.h"
#include "core/math_util.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"

namespace Yx {
namespace {

using test::JointName;
using test::MakeJoint;
using test::ProceduralStack;

constexpr float kTurnLimitDegrees = 4.5f;

// A root and a head one unit above it, looking along +Z.
struct HeadRig {
    Rig rig;
    HeadRig() {
        rig.AddJoint(JointName(0), -1, MakeJoint(vec3()));
        rig.AddJoint(JointName(1), 0, MakeJoint(vec3(0.0f, 1.0f, 0.0f)));
    }
};

vec3 YawDirection(float degrees) { return Euler::ToDirection(Euler(0.0f, degrees, 0.0f)); }

// Where the head looks: +Z turned by its model rotation.
vec3 Looking(Skeleton& skeleton) {
    return quat::Rotate(vec3(0.0f, 0.0f, 1.0f), skeleton.GetPose().GetModelTransform(1).rotation);
}

float DegreesBetween(const vec3& a, const vec3& b) { return AcosClamped(vec3::Dot(a, b)); }

struct LookAtFixture {
    HeadRig head;
    Skeleton skeleton{&head.rig};
    ProceduralStack stack{skeleton};
    BlendNode_LookAt* node =
        stack.Add(new BlendNode_LookAt(JointName(1), vec3(0.0f, 0.0f, 1.0f), vec3(0.0f, 1.0f, 0.0f)));
};

TEST(BlendNode_LookAt, ConstructionAndBindDefaults) {
    LookAtFixture f;
    EXPECT_EQ(f.node->Kind(), BlendNode::kKind_Procedural);
    EXPECT_EQ(f.node->FadeStep(), 0.111111104f);
    EXPECT_EQ(f.node->MaxTurn(), 0.07853982f);
    EXPECT_EQ(f.node->Fade(), 1.0f);
    ExpectNear(f.node->UpDirection(), vec3(0.0f, 1.0f, 0.0f), 1e-6f);
    f.node->SetFadeAndTurnSpeed(0.0f, 1.0f);
    EXPECT_EQ(f.node->FadeStep(), static_cast<float>(1.0 / (double(1e-5f) * 30.0)));
    EXPECT_EQ(f.node->MaxTurn(), 1.0f);
    f.node->SetTargetPosition(vec3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(f.node->worldSpaceTarget);
    EXPECT_FALSE(f.node->targetIsDirection);
}

TEST(BlendNode_LookAt, TurnsTowardATargetWithinTheLimits) {
    LookAtFixture f;
    f.node->target = YawDirection(30.0f);
    f.stack.Evaluate();
    ExpectNear(Looking(f.skeleton), YawDirection(30.0f), 1e-5f);
    // Beyond the yaw limit but inside the range: held at the limit.
    f.node->yawLimit = 20.0f;
    f.node->SetFadeAndTurnSpeed(0.3f, 1.0f);
    f.stack.Evaluate();
    ExpectNear(Looking(f.skeleton), YawDirection(20.0f), 1e-5f);
}

TEST(BlendNode_LookAt, AShrunkJointIsLeftAloneAndKeepsTheFade) {
    LookAtFixture f;
    SkeletonPose& pose = f.skeleton.GetPose();
    pose.SetLocalTransform(MakeJoint(vec3(0.0f, 1.0f, 0.0f), quat::Identity(), vec4(0.5f, 1.0f, 1.0f, 1.0f)), 1);
    const JointTransform before = pose.GetModelTransform(1);
    f.node->target = YawDirection(120.0f);  // out of range: would fade
    f.stack.Evaluate();
    EXPECT_TRUE(test::SameBits(pose.GetModelTransform(1), before));
    EXPECT_EQ(f.node->Fade(), 1.0f);
    EXPECT_FALSE(f.node->HasPreviousDirection());
    EXPECT_EQ(f.stack.ClaimedAfter()[1], 1.0f) << "its claim is not taken back";
}

TEST(BlendNode_LookAt, ATargetAtTheJointKeepsThePreviousDirection) {
    LookAtFixture f;
    f.node->targetIsDirection = false;
    f.node->target = vec3(0.0f, 1.0f, 0.0f);  // the head's own position
    const JointTransform before = f.skeleton.GetPose().GetModelTransform(1);
    f.stack.Evaluate();
    EXPECT_TRUE(test::SameBits(f.skeleton.GetPose().GetModelTransform(1), before));
    EXPECT_FALSE(f.node->HasPreviousDirection());

    f.node->target = vec3(0.0f, 1.0f, 0.0f) + YawDirection(-40.0f);
    f.stack.Evaluate();
    const vec3 looking = Looking(f.skeleton);
    ExpectNear(looking, YawDirection(-40.0f), 1e-5f);
    f.node->target = vec3(0.0f, 1.0f, 0.0f);
    f.stack.Evaluate();
    ExpectNear(Looking(f.skeleton), looking, 1e-5f);
}

TEST(BlendNode_LookAt, OutOfRangeFadesAndTurnsBackAtTheMaximumTurn) {
    LookAtFixture f;
    // Looking 81 degrees aside first, reached in 18 steps of 4.5.
    f.node->target = YawDirection(0.0f);
    f.stack.Evaluate();
    f.node->target = YawDirection(81.0f);
    vec3 previous = f.node->PreviousDirection();
    for (int i = 0; i < 18; ++i) {
        f.stack.Evaluate();
        const vec3 now = f.node->PreviousDirection();
        EXPECT_NEAR(DegreesBetween(previous, now), kTurnLimitDegrees, 2e-3f) << "evaluation " << i;
        previous = now;
    }
    EXPECT_NEAR(DegreesBetween(previous, YawDirection(81.0f)), 0.0f, 0.05f);
    EXPECT_EQ(f.node->Fade(), 1.0f);

    // 100 degrees aside is out of range: back toward the forward axis.
    f.node->target = YawDirection(100.0f);
    for (int i = 1; i <= 9; ++i) {
        f.stack.Evaluate();
        EXPECT_NEAR(f.node->Fade(), 1.0f - float(i) / 9.0f, 1e-5f);
        const vec3 now = f.node->PreviousDirection();
        EXPECT_NEAR(DegreesBetween(previous, now), kTurnLimitDegrees, 2e-3f);
        EXPECT_LT(DegreesBetween(now, vec3(0.0f, 0.0f, 1.0f)), DegreesBetween(previous, vec3(0.0f, 0.0f, 1.0f)));
        previous = now;
    }
    // Nine steps of 0.111111104 leave 6e-8; the tenth reaches 0.
    f.stack.Evaluate();
    EXPECT_EQ(f.node->Fade(), 0.0f);
    // At fade 0 the pose is no longer turned toward the new direction.
    const quat held = f.skeleton.GetPose().GetModelTransform(1).rotation;
    f.stack.Evaluate();
    EXPECT_NEAR(FAbs(quat::Dot(f.skeleton.GetPose().GetModelTransform(1).rotation, held)), 1.0f, 1e-6f);
}

TEST(BlendNode_LookAt, PitchLimitZeroFollowsYawOnly) {
    LookAtFixture f;
    f.node->pitchLimit = 0.0f;
    f.node->target = Euler::ToDirection(Euler(-30.0f, 20.0f, 0.0f));
    ASSERT_GT(f.node->target.y, 0.4f);
    f.stack.Evaluate();
    const vec3 looking = Looking(f.skeleton);
    EXPECT_NEAR(looking.y, 0.0f, 1e-5f);
    ExpectNear(looking, YawDirection(20.0f), 1e-5f);
}

TEST(BlendNode_LookAt, AngleLimitMinusOneNeverGivesUp) {
    LookAtFixture f;
    // What a weapon sets for an angle limit of -1.
    f.node->pitchLimit = f.node->pitchRange = f.node->yawLimit = f.node->yawRange = 180.0f;
    f.node->target = YawDirection(0.0f);
    f.stack.Evaluate();
    f.node->target = YawDirection(170.0f);
    for (int i = 0; i < 60; ++i)
        f.stack.Evaluate();
    EXPECT_EQ(f.node->Fade(), 1.0f);
    ExpectNear(Looking(f.skeleton), YawDirection(170.0f), 1e-4f);
}

TEST(BlendNode_LookAt, WorldTargetsGoThroughTheOwnersTransform) {
    HeadRig head;
    Skeleton skeleton(&head.rig);
    ProceduralStack stack(skeleton);
    // Forward +X, so the rest offset is a quarter turn.
    auto* node = stack.Add(new BlendNode_LookAt(JointName(1), vec3(1.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f)));
    node->SetFadeAndTurnSpeed(0.3f, 3.0f);
    // 60 degrees from the rest direction toward +Z.
    const vec3 aim(0.5f, 0.0f, 0.8660254f);
    node->SetTargetPosition(vec3(0.0f, 1.0f, 0.0f) + aim * 5.0f);
    stack.Evaluate();  // no owner: the identity
    const vec3 forward = quat::Rotate(vec3(1.0f, 0.0f, 0.0f), skeleton.GetPose().GetModelTransform(1).rotation);
    ExpectNear(forward, aim, 1e-5f);

    // An owner turned a quarter about y at (10, 0, 0): the same point in the
    // owner's frame gives the same pose.
    Entity* owner = Entity::Create(Name::Intern("Turret"), nullptr, nullptr);
    auto* transform = new CoTransform;
    owner->AddComponent(transform);
    const quat turn = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 1.5707964f);
    transform->_SetAbsTransform(turn, vec3(10.0f, 0.0f, 0.0f));
    skeleton.SetOwner(owner);
    const JointTransform before = skeleton.GetPose().GetModelTransform(1);
    node->SetTargetPosition(vec3(10.0f, 0.0f, 0.0f) + quat::Rotate(vec3(0.0f, 1.0f, 0.0f) + aim * 5.0f, turn));
    stack.Evaluate();
    test::ExpectSameTransform(skeleton.GetPose().GetModelTransform(1), before, 1e-5f);
    // A direction target turns by the owner's rotation only.
    node->targetIsDirection = true;
    const vec3 aside(0.8660254f, 0.0f, 0.5f);  // 30 degrees from the rest direction
    node->target = quat::Rotate(aside, turn);
    stack.Evaluate();
    const vec3 ahead = quat::Rotate(vec3(1.0f, 0.0f, 0.0f), skeleton.GetPose().GetModelTransform(1).rotation);
    ExpectNear(ahead, aside, 1e-5f);
    skeleton.SetOwner(nullptr);
    delete owner;
}

TEST(ClampDirectionToCone, KeepsOrTurnsOntoTheCone) {
    const vec3 z(0.0f, 0.0f, 1.0f);
    const float quarter = 0.7853982f;  // 45 degrees
    struct Case {
        const char* what;
        vec3 v;
        vec3 fallback;
        bool inside;
    };
    const Case cases[] = {
        {"inside", YawDirection(30.0f), vec3(0.0f, 1.0f, 0.0f), true},
        {"aside", YawDirection(90.0f), vec3(0.0f, 1.0f, 0.0f), false},
        {"opposite, about the fallback", vec3(0.0f, 0.0f, -1.0f), vec3(1.0f, 0.0f, 0.0f), false},
        {"opposite, fallback along the axis", vec3(0.0f, 0.0f, -1.0f), z, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vec3 v = c.v;
        EXPECT_EQ(ClampDirectionToCone(v, z, quarter, c.fallback), c.inside);
        if (c.inside)
            EXPECT_EQ(v, c.v);
        else
            EXPECT_NEAR(DegreesBetween(v, z), 45.0f, 1e-3f);
        EXPECT_NEAR(v.Length(), 1.0f, 1e-5f);
    }
    // Turned about v x axis: stays in the plane of v and the axis.
    vec3 v = YawDirection(90.0f);
    ClampDirectionToCone(v, z, quarter, vec3(0.0f, 1.0f, 0.0f));
    ExpectNear(v, YawDirection(45.0f), 1e-5f);
    // Opposite: turned about the fallback's perpendicular part (x here), or
    // without one about y.
    v = vec3(0.0f, 0.0f, -1.0f);
    ClampDirectionToCone(v, z, quarter, vec3(1.0f, 0.0f, 0.5f));
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    v = vec3(0.0f, 0.0f, -1.0f);
    ClampDirectionToCone(v, z, quarter, z);
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
}

}  // namespace
}  // namespace Yx
