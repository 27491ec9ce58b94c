#include "animation/skeleton.h"

#include "animation/rig.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"

namespace Yx {

Skeleton::Skeleton(const Rig* rig)
    : m_pose(rig),
      m_activeNodes(kMEMTAG_AnimRuntime),
      m_eventNodes(kMEMTAG_AnimRuntime),
      m_newEventInstances(kMEMTAG_AnimRuntime),
      m_eventInstancesToStop(kMEMTAG_AnimRuntime),
      m_sampleRequests(kMEMTAG_AnimRuntime),
      m_rootMotionRequests(kMEMTAG_AnimRuntime),
      m_bindPoseWeights(kMEMTAG_AnimRuntime) {
    m_bindPoseWeights.Resize(uint32_t(m_pose.JointCount() + 3) / 4 * 4);
}

Skeleton::~Skeleton() = default;

int32_t Skeleton::LevelJointCount() const {
    const Rig* rig = GetRig();
    if (rig == nullptr || m_pose.IsEmpty())
        return 0;
    const uint32_t levels = rig->LevelCount();
    const uint32_t level = m_detailLevel < levels ? m_detailLevel : levels - 1;
    const int32_t count = rig->LevelJointCount(level);
    return count < m_pose.JointCount() ? count : m_pose.JointCount();
}

int32_t Skeleton::FindJoint(const Name& name) const {
    const Rig* rig = GetRig();
    if (rig == nullptr || m_pose.IsEmpty())
        return -1;
    const int32_t joint = rig->FindJoint(name, 0, true);
    return joint == Rig::kNoJoint ? -1 : joint;
}

bool Skeleton::IsAncestorOrSelf(int32_t a, int32_t b) const {
    const int32_t count = m_pose.JointCount();
    if (a < 0 || a >= count || b < 0 || b >= count)
        return false;
    // Parents precede their children, so the walk only goes down in index.
    for (int32_t joint = a; joint >= b; joint = m_pose.Parents()[joint]) {
        if (joint == b)
            return true;
    }
    return false;
}

bool Skeleton::GetJointWorldTransform(const Name& joint, Transform& out) {
    const int32_t index = FindJoint(joint);
    if (index < 0)
        return false;
    CoTransform* owner = m_owner != nullptr ? m_owner->GetCoTransform() : nullptr;
    const Transform base = owner != nullptr ? owner->GetAbsTransform() : m_ownerTransform;
    const JointTransform& model = GetJointModelTransform(index);
    out = Transform::Multiply(base, Transform{model.translation.xyz(), model.rotation});
    return true;
}

bool Skeleton::AttachToJoint(CoTransform& transform, const Name& joint, const Transform& offset) {
    const int32_t index = FindJoint(joint);
    CoTransform* owner = m_owner != nullptr ? m_owner->GetCoTransform() : nullptr;
    if (index < 0 || owner == nullptr)
        return false;
    const JointTransform& model = GetJointModelTransform(index);
    const Transform relative = Transform::Multiply(Transform{model.translation.xyz(), model.rotation}, offset);
    return transform.SetParent(owner, &relative);
}

void Skeleton::CollectJointAndDescendants(const Name& joint, Array<int32_t>& out) const {
    const int32_t index = FindJoint(joint);
    if (index < 0)
        return;
    // Descendants follow their ancestors in index order.
    for (int32_t other = index; other < m_pose.JointCount(); ++other)
        if (IsAncestorOrSelf(other, index))
            out.PushBack(other);
}

void Skeleton::UpdateOwnerTransform() {
    CoTransform* transform = m_owner != nullptr ? m_owner->GetCoTransform() : nullptr;
    if (transform != nullptr)
        m_ownerTransform = transform->GetAbsTransform();
    else
        m_ownerTransform = Transform{vec3(), quat::Identity()};
}

const ClosestHitRayQuery* Skeleton::SetRayQuery(const ClosestHitRayQuery* query) {
    const ClosestHitRayQuery* previous = m_rayQuery;
    m_rayQuery = query;
    return previous;
}

void Skeleton::BeginEvaluation() {
    m_activeNodes.ClearKeepStorage();
    m_eventNodes.ClearKeepStorage();
    m_breatheWeight = 0.0f;
}

void Skeleton::BeginCompose(TaskDispatcher*) {}

}  // namespace Yx
