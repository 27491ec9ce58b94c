// The skeleton's joint sockets: transforms placed at joints, which other
// entities' transforms are parented to.
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"

namespace Yx {

namespace {

// Scale is dropped: sockets carry position and rotation.
Transform Rigid(const JointTransform& t) { return Transform{t.translation.xyz(), t.rotation}; }

// b expressed in a's frame (rigid parts only).
Transform RelativeTo(const Transform& a, const Transform& b) {
    // The conjugate undoes a unit rotation. With a unrotated at (1, 0, 0) and b at (1, 2, 0), the
    // result sits at (0, 2, 0).
    const quat back = a.rotation.Conjugate();
    return Transform{quat::Rotate(b.position - a.position, back), quat::Multiply(back, b.rotation)};
}

}  // namespace

Skeleton::JointSocket* Skeleton::FindSocket(int32_t joint) {
    for (JointSocket& socket : m_sockets)
        if (socket.joint == joint)
            return &socket;
    return nullptr;
}

CoTransform* Skeleton::GetSocketTransform(int32_t joint) const {
    for (const JointSocket& socket : m_sockets)
        if (socket.joint == joint)
            return socket.transform;
    return nullptr;
}

// Attachments to one joint share its socket, which is made on first use. The call fails without an
// owner transform, for a joint outside the pose, or when the socket cannot be made or stored.
bool Skeleton::AttachToJointIndex(CoTransform& transform, int32_t joint, const Transform& offset) {
    if (m_ownerTransformComponent == nullptr || joint < 0 || joint >= m_pose.JointCount())
        return false;
    JointSocket* socket = FindSocket(joint);
    bool place = true;
    if (socket == nullptr) {
        JointSocket made;
        made.joint = uint8_t(joint);
        made.fallback = uint8_t(joint);
        // A joint the coarser levels drop falls back to its nearest ancestor
        // among the base joints, at its reference offset from there.
        const int32_t base = BaseJointCount();
        int32_t fallback = joint;
        // With 30 base joints, joint 42 under 35 under 12 climbs to 12. A negative parent also
        // ends the climb, and the joint then stays its own fallback. The step count bounds the
        // walk by the number of joints.
        for (int32_t step = 0; fallback >= base && step < m_pose.JointCount(); ++step)
            fallback = m_rig->Parent(fallback);
        if (fallback >= 0 && fallback != joint) {
            made.fallback = uint8_t(fallback);
            made.relative = RelativeTo(Rigid(m_rig->GetReferenceModelTransform(fallback)),
                                       Rigid(m_rig->GetReferenceModelTransform(joint)));
        }
        made.transform = new CoTransform;
        if (made.transform == nullptr)
            return false;
        const Transform identity{vec3(), quat::Identity()};
        made.transform->SetParent(m_ownerTransformComponent, &identity);
        if (m_sockets.PushBack(made) < 0) {
            delete made.transform;
            return false;
        }
        // The pointer is taken after PushBack, as growing the array may move its elements.
        socket = &m_sockets[m_sockets.Count() - 1];
    } else {
        // A new socket still sits at identity and has to be placed. An existing one is placed
        // again for a transform in the game world or in no world; for other worlds it keeps its
        // last placement.
        const Entity* entity = transform.GetEntity();
        const EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
        place = world == nullptr || world->Index() == WORLD_Game;
    }
    if (place)
        UpdateSocket(*socket);
    return transform.SetParent(socket->transform, &offset);
}

bool Skeleton::AttachToJoint(CoTransform& transform, const Name& joint, const Transform& offset) {
    const int32_t index = FindJoint(joint);
    return index >= 0 && AttachToJointIndex(transform, index, offset);
}

bool Skeleton::AttachToParentJoint(CoTransform& transform, const Name& joint, const Transform& offset) {
    const int32_t index = FindJoint(joint);
    // A missing joint and a joint without a parent both end up negative here and fail.
    const int32_t parent = index >= 0 ? m_rig->Parent(index) : -1;
    return parent >= 0 && AttachToJointIndex(transform, parent, offset);
}

void Skeleton::UpdateSocket(JointSocket& socket) {
    // The choice between joint and fallback is made on each call, against the current level. If
    // neither lies inside it, the socket stays where it was.
    const int32_t level = LevelJointCount();
    if (socket.transform == nullptr)
        return;
    if (socket.joint < level) {
        socket.transform->SetRelTransform(Rigid(GetJointModelTransform(socket.joint)));
    } else if (socket.fallback < level) {
        // The fallback's transform follows the pose, while the offset from it stays that of the
        // reference pose.
        socket.transform->SetRelTransform(
            Transform::Multiply(Rigid(GetJointModelTransform(socket.fallback)), socket.relative));
    }
}

void Skeleton::UpdateSockets() {
    // A childless socket is skipped and goes stale until it is placed again, as AttachToJointIndex
    // can do on reuse.
    for (JointSocket& socket : m_sockets)
        if (socket.transform != nullptr && socket.transform->FirstChild() != nullptr)
            UpdateSocket(socket);
}

}  // namespace Yx
