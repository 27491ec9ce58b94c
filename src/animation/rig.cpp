#include "animation/rig.h"

#include "animation/joint_matrix.h"
#include "core/trace.h"

namespace Yx {

Rig::Rig()
    : m_parents(kMEMTAG_AnimData),
      m_names(kMEMTAG_AnimData),
      m_reference(kMEMTAG_AnimData),
      m_inverseBind(kMEMTAG_AnimData),
      m_levelJointCounts(kMEMTAG_AnimData) {}

int32_t Rig::AddJoint(const Name& name, int32_t parent, const JointTransform& reference) {
    const int32_t joint = JointCount();
    if (joint >= kMaxJoints) {
        Trace::Printf(TT_Anim, TL_Error, "Rig::AddJoint: '%s' would be joint %d; a rig holds at most %d joints",
                      name.CStr(), joint, kMaxJoints);
        return -1;
    }
    m_parents.PushBack(static_cast<int16_t>(parent));
    m_names.PushBack(name);
    m_reference.PushBack(reference);
    m_inverseBind.PushBack(Matrix44::InvertOrIdentity(JointTransformMatrix44(GetReferenceModelTransform(joint))));
    return joint;
}

void Rig::SetInverseBindMatrix(int32_t joint, const Matrix44& inverseBind) {
    YX_ASSERT(joint >= 0 && joint < JointCount());
    if (joint >= 0 && joint < JointCount())
        m_inverseBind[static_cast<uint32_t>(joint)] = inverseBind;
}

void Rig::SetLevelJointCounts(const uint8_t* counts, uint32_t levelCount) {
    m_levelJointCounts.Clear();
    m_levelJointCounts.Append(counts, levelCount);
}

uint32_t Rig::LevelCount() const { return m_levelJointCounts.IsEmpty() ? 1u : m_levelJointCounts.Count(); }

int32_t Rig::LevelJointCount(uint32_t level) const {
    if (m_levelJointCounts.IsEmpty())
        return JointCount();
    YX_ASSERT(level < m_levelJointCounts.Count());
    return m_levelJointCounts[Min(level, m_levelJointCounts.Count() - 1)];
}

JointTransform Rig::GetReferenceModelTransform(int32_t joint) const {
    JointTransform acc;
    acc.SetIdentity();
    const int32_t count = JointCount();
    for (int32_t steps = 0; joint > 0 && joint < count && steps < count; ++steps) {
        acc = JointTransform::ComposeWithParent(acc, m_reference[static_cast<uint32_t>(joint)]);
        joint = m_parents[static_cast<uint32_t>(joint)];
    }
    if (joint == 0 && count > 0)
        acc = JointTransform::ComposeWithParent(acc, m_reference[0]);
    return acc;
}

bool Rig::CheckParentOrder(int32_t* badJoint) const {
    for (int32_t j = 0; j < JointCount(); ++j) {
        const int32_t parent = m_parents[static_cast<uint32_t>(j)];
        if (parent < -1 || parent >= j) {
            *badJoint = j;
            return false;
        }
    }
    return true;
}

}  // namespace Yx
