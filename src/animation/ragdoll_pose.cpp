// The ragdoll's pose read-back: the bodies into the skeleton's pose and the
// entity's placement, the stretch test and its repair.
#include <cmath>

#include "animation/co_ragdoll.h"
#include "animation/ragdoll.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_rigid_body.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

Transform Rigid(const JointTransform& t) { return Transform{t.translation.xyz(), t.rotation}; }

// Null when the entity is null, its world is no SimWorld or the physics world is of another kind;
// the callers then use positions without converting them.
const KitPhysicsWorld* KitWorldOf(const Entity* entity) {
    const auto* sim = entity != nullptr ? dynamic_cast<const SimWorld*>(entity->GetWorld()) : nullptr;
    return sim != nullptr ? dynamic_cast<const KitPhysicsWorld*>(sim->GetPhysicsWorld()) : nullptr;
}

// A renormalised rotation; one of squared length 0 stays four zeros.
quat Renormalised(quat q) {
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Dividing by a zero length would put infinities and NaNs into the pose.
    if (n == 0.0f)
        return quat(0.0f, 0.0f, 0.0f, 0.0f);
    const float s = 1.0f / std::sqrt(n);
    return quat(q.x * s, q.y * s, q.z * s, q.w * s);
}

}  // namespace

// The reference transforms are relative to the parent, so the length of their position is the
// bone's rest length. Squared lengths are compared, which avoids roots but puts the tolerance in
// squared units: a bone of rest length 1 pulled to 1.1 differs by 0.21, one of 2 pulled to 2.1 by
// 0.41. Shortened bones count as well.
bool CoRagdoll::IsStretched(const int* parents, const Transform* reference, int count, const Transform* model) {
    for (int i = 1; i < count; ++i) {
        const int parent = parents[i];
        if (parent < 0)
            continue;
        const vec3 d = model[i].position - model[parent].position;
        const float rest = reference[i].position.LengthSquared();
        if (std::fabs(d.LengthSquared() - rest) > kStretchTolerance)
            return true;
    }
    return false;
}

// Returns whether the bodies have drifted from their rest distances; false also covers the case
// where something required is absent and nothing was updated. The m_rootTransform stored here is
// what Unstretch later starts from.
bool CoRagdoll::UpdateFromRagdoll(float) {
    Skeleton* skeleton = RootSkeleton();
    if (m_setup == nullptr || m_ragdoll == nullptr || skeleton == nullptr || skeleton->GetRig() == nullptr ||
        m_rootJoint == kNoJoint)
        return false;
    const Rig& rig = *skeleton->GetRig();
    const KitPhysicsWorld* kit = KitWorldOf(GetEntity());
    const PkRagdollSkeleton& bones = *m_ragdoll->Skeleton();
    const int32_t count = m_ragdoll->BodyCount();

    // 1. The entity's placement from the root body.
    const Transform bind = Rigid(rig.GetReferenceModelTransform(m_rootJoint));
    Transform body;
    GetRootBodyTransform(body, bind);
    // The root body sits at placement times bind, so multiplying by the inverse bind recovers the
    // placement. With translations only, a body at height 3 and a bind height of 1 give a
    // placement at height 2.
    Transform placement = Transform::Multiply(body, PkInverse(bind));
    // Kept before the conversion to world space, because the bodies are read below in the physics
    // world's own frame.
    Transform physicsPlacement = placement;
    if (kit != nullptr)
        placement.position = kit->PhysicsToWorld(placement.position);
    m_rootTransform = placement;

    // 2-3. The ragdoll pose relative to the placement, and the stretch test.
    Transform ragdoll[kMaxBodies];
    m_ragdoll->GetPoseModelSpace(ragdoll, physicsPlacement);
    Transform reference[kMaxBodies];
    for (int32_t i = 0; i < count; ++i)
        reference[i] = bones.ReferenceLocal(i);
    const bool stretched = IsStretched(bones.Parents(), reference, count, ragdoll);
    m_stretched = stretched ? 1 : 0;

    // 4. The pose opened for writing; the base joints' working copy with
    // bind translations under their parents.
    SkeletonPose& pose = skeleton->GetPose();
    const int32_t joints = rig.JointCount();
    const int32_t base = skeleton->BaseJointCount();
    Array<JointTransform>& local = pose.BeginLocalWrite(skeleton->LevelJointCount());
    const PkSkeletonMapper& mapper = *m_setup->m_pRagdollToBindpose;
    // The arrays below are filled only for the rig's joints, so a mapper with more bones cannot be
    // used. At this point m_rootTransform and m_stretched are already updated, but no joint is
    // written and the entity is not moved.
    if (mapper.AnimationBoneCount() > joints)
        return stretched;
    Transform work[Rig::kMaxJoints];
    int parents[Rig::kMaxJoints];
    for (int32_t j = 0; j < joints; ++j) {
        parents[j] = rig.Parent(j);
        work[j] = j < int32_t(local.Count()) ? Rigid(local[uint32_t(j)]) : Rigid(rig.GetReferenceLocalTransform(j));
        // Only the blended rotation is kept for a joint with a parent, so animated translations
        // cannot change bone lengths. A joint without a parent has no such length and keeps its
        // translation.
        if (parents[j] >= 0)
            work[j].position = rig.GetReferenceLocalTransform(j).translation.xyz();
    }

    // 5. The ragdoll mapped onto the animation skeleton (model space).
    Transform mapped[Rig::kMaxJoints];
    mapper.MapToAnimation(ragdoll, work, parents, mapped);

    // 6. Back to local transforms for the base joints; finer joints keep
    // what the blend gave them.
    const int32_t written = base < int32_t(local.Count()) ? base : int32_t(local.Count());
    for (int32_t j = 0; j < written; ++j) {
        JointTransform& out = local[uint32_t(j)];
        Transform value;
        if (parents[j] < 0) {
            // Keeps the blended translation for now; step 7 replaces it for joint 0.
            value = Transform{out.translation.xyz(), mapped[j].rotation};
        } else {
            const Transform inverseParent = PkInverse(mapped[parents[j]]);
            // The model-space offset is turned into the parent's frame. If the parent's rotation
            // takes x to y, a child 2 units along model y gets the local position (2, 0, 0).
            value.position = quat::Rotate(mapped[j].position - mapped[parents[j]].position, inverseParent.rotation);
            value.rotation = inverseParent.rotation * mapped[j].rotation;
        }
        out.translation = vec4(value.position.x, value.position.y, value.position.z, 0.0f);
        out.rotation = Renormalised(value.rotation);
    }

    // 7. Joint 0 placed so that the root joint lies on the mapped root.
    if (m_rootJoint < written) {
        Transform below{vec3(), quat::Identity()};
        // Gathers the chain from just under joint 0 down to the root joint, using the locals step
        // 6 has just written, so this cannot run earlier. For a chain 0, 1, 2 with root joint 2,
        // below is local 1 times local 2; with root joint 0 the loop does not run and below stays
        // identity.
        for (int32_t j = m_rootJoint; j > 0 && j < joints; j = parents[j])
            below = Transform::Multiply(Rigid(local[uint32_t(j)]), below);
        // Solves joint0 times below = mapped root for joint 0, the same inversion as for the
        // placement in step 1.
        const Transform root0 = Transform::Multiply(mapped[m_rootJoint], PkInverse(below));
        local[0].translation = vec4(root0.position.x, root0.position.y, root0.position.z, 0.0f);
        local[0].rotation = Renormalised(root0.rotation);
    }

    // 8. The entity follows.
    if (m_movesEntity)
        if (CoTransform* transform = EntityTransform())
            transform->SetAbsTransform(m_rootTransform);
    return stretched;
}

// Restores the bone lengths while keeping the rotations the bodies have reached. The pose goes
// from model to local space, takes the reference offsets and is rebuilt from there, so a
// correction carries down to all descendants.
void CoRagdoll::Unstretch() {
    if (m_ragdoll == nullptr)
        return;
    const KitPhysicsWorld* kit = KitWorldOf(GetEntity());
    Transform placement = m_rootTransform;
    // m_rootTransform is stored in world space, so it is taken back to the physics frame in which
    // the bodies are read and placed.
    if (kit != nullptr)
        placement.position = kit->WorldToPhysics(placement.position);
    const PkRagdollSkeleton& bones = *m_ragdoll->Skeleton();
    const int32_t count = m_ragdoll->BodyCount();
    Transform model[kMaxBodies];
    Transform local[kMaxBodies];
    m_ragdoll->GetPoseModelSpace(model, placement);
    PkLocalFromModel(bones.Parents(), count, model, local);
    // Starts at 1 so that body 0 stays where it is and anchors the rest. A child that has drifted
    // to 1.3 from its parent with a rest distance of 1.0 returns to 1.0.
    for (int32_t i = 1; i < count; ++i)
        local[i].position = bones.ReferenceLocal(i).position;
    PkModelFromLocal(bones.Parents(), count, local, model);
    vec3 linear[kMaxBodies];
    vec3 angular[kMaxBodies];
    // Read before the bodies are placed, so the values are those of the motion so far. Halving
    // takes energy out of the repaired ragdoll: a speed of 4 goes on as 2.
    for (int32_t i = 0; i < count; ++i) {
        linear[i] = m_ragdoll->Body(i)->LinearVelocity() * 0.5f;
        angular[i] = m_ragdoll->Body(i)->AngularVelocity() * 0.5f;
    }
    PlaceBodies(model, placement);
    // A separate loop, so velocities are set only once PlaceBodies has dealt with the whole pose.
    for (int32_t i = 0; i < count; ++i) {
        PkRigidBody* body = m_ragdoll->Body(i);
        body->Activate();
        body->SetLinearVelocity(linear[i]);
        body->SetAngularVelocity(angular[i]);
    }
    // Cleared without measuring again; the next UpdateFromRagdoll sets it afresh from the bodies.
    m_stretched = 0;
}

}  // namespace Yx
