/*
 * Swings a hanging prop by simulating a two-particle pendulum and turning the joint above the prop
 * to match. OnAdded builds the pendulum from the two joints' current model positions and puts an
 * adjust node on the blend stack. Tick feeds the entity's movement into the pendulum and steps it,
 * then FollowPendulum turns the particles into a rotation for the node. m_applied links one tick
 * to the next: the rotation given last is taken out of the pose before a new one is found.
 */
#include "physics/simulation/co_simulation_d23_tall.h"

#include "animation/blend_node_adjust.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/name.h"
#include "core/quat.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/simulation/verlet_sim.h"

namespace Yx {

YX_RTTI_DEFINE(CoSimulation_D23_Tall, Component)

namespace {

constexpr float kPendulumStickStiffness = 0.9f;
constexpr float kPendulumGravityScale = 1.5f;
constexpr float kPendulumDamping = 0.998f;
constexpr float kPendulumColliderMargin = 1.0f;
constexpr float kPendulumBlendSeconds = 0.1f;
constexpr float kPendulumMinLength = 1e-5f;

// The two joint names, interned once for every instance.
const Name* PendulumJointNames() {
    static const Name names[2] = {Name::Intern("Cage"), Name::Intern("Cage_Prop")};
    return names;
}

// A vector shorter than 1e-5 comes back unchanged, which avoids dividing by almost zero. Callers
// cannot count on unit length: in FollowPendulum such a vector gives a dot product near zero,
// which fails the kMinFollowDot test.
vec3 NormalisedOrAsIs(const vec3& v) {
    const float length = v.Length();
    return length < kPendulumMinLength ? v : v / length;
}

}  // namespace

CoSimulation_D23_Tall::CoSimulation_D23_Tall() { PendulumJointNames(); }

CoSimulation_D23_Tall::~CoSimulation_D23_Tall() {
    // The node can outlive this component on the stack, so it must drop its pointer to the
    // listener first.
    if (m_node != nullptr)
        m_node->SetDeleteListener(nullptr);
    delete m_pendulum;
}

Skeleton* CoSimulation_D23_Tall::RootSkeleton() const {
    CoSkeleton* component = CoSkeleton::Of(GetEntity());
    return component != nullptr ? component->GetRootSkeleton() : nullptr;
}

Matrix44 CoSimulation_D23_Tall::WorldMatrix() const {
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return Matrix44::Identity();
    const Transform& world = transform->GetAbsTransform();
    Matrix44 m = Matrix44::FromQuat(world.rotation);
    m.SetTranslation(world.position);
    return m;
}

void CoSimulation_D23_Tall::OnAdded() {
    Skeleton* skeleton = RootSkeleton();
    CoSkeleton* component = CoSkeleton::Of(GetEntity());
    BlendStack* stack = component != nullptr ? component->GetRootBlendLayers() : nullptr;
    // A second call while a pendulum exists changes nothing, so the first one is neither leaked
    // nor restarted.
    if (skeleton == nullptr || skeleton->GetRig() == nullptr || stack == nullptr || m_pendulum != nullptr)
        return;
    const Rig& rig = *skeleton->GetRig();
    const Name* names = PendulumJointNames();
    const int32_t cage = rig.FindJoint(names[0]);
    // The range is checked before narrowing to eight bits; unchecked, a joint number of 300 would
    // become 44.
    m_joints[0] = cage >= 0 && cage < Rig::kMaxJoints ? uint8_t(cage) : kMissingJoint;
    m_joints[1] = kMissingJoint;
    if (m_joints[0] != kMissingJoint) {
        const int32_t prop = rig.FindJoint(names[1]);
        m_joints[1] = prop >= 0 && prop < Rig::kMaxJoints ? uint8_t(prop) : kMissingJoint;
    }
    if (m_joints[0] == kMissingJoint || m_joints[1] == kMissingJoint)
        return;

    const JointTransform c = skeleton->GetJointModelTransform(m_joints[0]);
    const JointTransform p = skeleton->GetJointModelTransform(m_joints[1]);
    const vec3 offset = p.translation.xyz() - c.translation.xyz();
    m_restDirection = NormalisedOrAsIs(offset);
    // Taking the present placement as the previous one keeps the first tick from seeing a jump
    // from the origin.
    m_previousWorld = WorldMatrix();

    const vec3 rest[2] = {c.translation.xyz(), p.translation.xyz()};
    // Particle 0 rests at Cage and particle 1 at Cage_Prop, the order FollowPendulum relies on.
    // The stick below holds them at their rest distance.
    auto* pendulum = new VerletSim(Transform{p.translation.xyz(), c.rotation}, 2, rest);
    pendulum->AddRestAnchor(vec3(), 0, 1.0f);
    pendulum->AddStick(0, 1, offset.Length(), kPendulumStickStiffness);
    pendulum->AddRootCone();
    VerletSim::Parameters& params = pendulum->Params();
    params.gravityScale = kPendulumGravityScale;
    params.damping = kPendulumDamping;
    params.colliderMargin = kPendulumColliderMargin;
    params.rootCarryTranslationWeights = vec3();
    params.rootCarryRotationWeights = vec3();
    m_frames[0] = Matrix44::Identity();
    pendulum->SetJointMatrices(m_frames, 1, nullptr);
    pendulum->Reset();
    m_pendulum = pendulum;

    auto* node = new BlendNode_Adjust(1, names, 1);
    if (node != nullptr) {
        node->SetDeleteListener(this);
        if (stack->AddNode(node, kAdjustLayer, kPendulumBlendSeconds, kPendulumBlendSeconds, -1.0f)) {
            m_node = node;
        } else {
            // A refused node is still ours to delete. Clearing the listener first keeps its
            // deletion from calling back here. The pendulum stays and is stepped without a node.
            node->SetDeleteListener(nullptr);
            delete node;
        }
    }
    const int32_t parent = rig.Parent(m_joints[0]);
    if (parent >= 0) {
        // The parent's model rotation is stored once here; FollowPendulum uses it to change the
        // frame of the node's offset.
        const JointTransform& model = skeleton->GetJointModelTransform(parent);
        m_parent = Transform{model.translation.xyz(), model.rotation};
    } else {
        m_parent = Transform{vec3(), quat::Identity()};
    }
    m_applied = quat::Identity();
}

void CoSimulation_D23_Tall::OnRemoved() {
    // The node stays on the stack for its own clean-up; it must no longer
    // call this component.
    if (m_node != nullptr)
        m_node->SetDeleteListener(nullptr);
    m_node = nullptr;
    delete m_pendulum;
    m_pendulum = nullptr;
}

bool CoSimulation_D23_Tall::OnNodeDelete(BlendNode* node) {
    if (node == m_node)
        m_node = nullptr;
    return true;
}

void CoSimulation_D23_Tall::Tick(float dt) {
    Skeleton* skeleton = m_pendulum != nullptr ? RootSkeleton() : nullptr;
    if (skeleton == nullptr || m_joints[1] >= skeleton->GetPose().JointCount())
        return;
    const JointTransform c = skeleton->GetJointModelTransform(m_joints[0]);
    const JointTransform p = skeleton->GetJointModelTransform(m_joints[1]);
    const Matrix44 world = WorldMatrix();
    const Matrix44 inverse = Matrix44::InvertOrIdentity(world);
    // Both differences are turned into the entity's own frame. An unrotated entity that moves from
    // x = 2 to x = 2.1 gives t = (0.1, 0, 0), and a stays zero because its third axis has not
    // turned.
    const vec3 t = inverse.TransformVector(world.GetTranslation() - m_previousWorld.GetTranslation());
    const vec3 a = inverse.TransformVector(world.GetRow3(2) - m_previousWorld.GetRow3(2));
    // The root and the inertia must be in place before Step, and the particles are read after it.
    m_pendulum->UpdateRoot(skeleton->GetPose(), m_joints[0], false);
    m_pendulum->SetInertia(a, t);
    m_pendulum->Step(dt);
    m_previousWorld = world;
    FollowPendulum(c, p);
}

bool CoSimulation_D23_Tall::FollowPendulum(const JointTransform& cage, const JointTransform& prop) {
    if (m_pendulum == nullptr)
        return false;
    const vec4* particles = m_pendulum->Positions();
    const vec3 s = NormalisedOrAsIs(particles[1].xyz() - particles[0].xyz());
    // The pose already carries the offset from the last tick. Rotating by the conjugate of
    // m_applied removes it, so the pendulum is compared with the animation and not with its own
    // earlier result.
    const vec3 d =
        NormalisedOrAsIs(quat::Rotate(prop.translation.xyz() - cage.translation.xyz(), m_applied.Conjugate()));
    if (vec3::Dot(d, s) < kMinFollowDot)
        return false;
    m_applied = quat::FromTwoVectors(s, d, vec3(1.0f, 0.0f, 0.0f));
    if (m_node != nullptr)
        m_node->SetJointOffset(PendulumJointNames()[0], vec3(), quat::ChangeFrame(m_applied, m_parent.rotation));
    return true;
}

}  // namespace Yx
