// The skeleton definition that poses are built for.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "core/matrix44.h"
#include "core/name.h"
#include "core/transform.h"

namespace Yx {

// A rig: its joints in index order, each with a parent index (-1 for a
// root), a name and a reference (bind) local transform; an inverse bind
// matrix per joint; and the joint counts of its detail levels. Joint indices
// are unsigned 8-bit elsewhere, so a rig has at most 255 joints, and every
// algorithm over a pose assumes each parent precedes its children, with
// joint 0 the root (SkeletonPose refuses a rig that breaks this).
//
// Here a rig is built in code; the rig resource fills the same tables from
// its file. Ownership: the rig owns its tables; poses and skeletons borrow
// the rig and must not outlive it. Threading: read-only once built, so any
// thread may read it.
struct Rs_Descriptor;

class Rig {
public:
    static constexpr int32_t kMaxJoints = 255;
    // The "Rig" resource type, through which RsRef<Rig> resolves and loads.
    static Rs_Descriptor& StaticRsDescriptor();

    Rig();

    // Appends a joint with its parent (-1 for a root) and its reference local
    // transform, and answers its index. Its inverse bind matrix becomes the
    // inverse of its reference model matrix. At kMaxJoints joints nothing is
    // added and the answer is -1 (logged).
    int32_t AddJoint(const Name& name, int32_t parent, const JointTransform& reference);
    void SetInverseBindMatrix(int32_t joint, const Matrix44& inverseBind);
    // The joint counts of levels 0 .. levelCount - 1, finest first. Level 0
    // is the full joint count; without a table the rig has that one level.
    void SetLevelJointCounts(const uint8_t* counts, uint32_t levelCount);

    int32_t JointCount() const { return static_cast<int32_t>(m_parents.Count()); }
    uint32_t LevelCount() const;
    int32_t LevelJointCount(uint32_t level) const;

    int32_t Parent(int32_t joint) const { return m_parents[static_cast<uint32_t>(joint)]; }
    const int16_t* Parents() const { return m_parents.Data(); }
    const Name& JointName(int32_t joint) const { return m_names[static_cast<uint32_t>(joint)]; }
    // The reference pose: one local transform per joint.
    const JointTransform* ReferencePose() const { return m_reference.Data(); }
    // One per joint; in the Matrix44 layout, m[c][k] is row k of column c of
    // the column-vector matrix.
    const Matrix44* InverseBindMatrices() const { return m_inverseBind.Data(); }

    const JointTransform& GetReferenceLocalTransform(int32_t joint) const {
        return m_reference[static_cast<uint32_t>(joint)];
    }
    // The joint's model transform in the reference pose: the reference local
    // transforms composed up the parent chain. The walk ends at joint 0, or
    // at -1 for a chain that reaches another root, and never takes more
    // steps than there are joints, so a rig out of parent order cannot make
    // it read outside the table or loop.
    JointTransform GetReferenceModelTransform(int32_t joint) const;

    // True when every joint's parent lies in [-1, joint), which makes joint 0
    // a root. Otherwise false with the first joint that breaks it.
    bool CheckParentOrder(int32_t* badJoint) const;

private:
    Array<int16_t> m_parents;
    Array<Name> m_names;
    Array<JointTransform> m_reference;
    Array<Matrix44> m_inverseBind;
    Array<uint8_t> m_levelJointCounts;
};

}  // namespace Yx
