// The pose of one skeleton instance: local and model-space joint transforms
// kept consistent lazily.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "core/transform.h"

namespace Yx {

class Rig;

// For every joint of its rig, a local transform (relative to the parent) and
// a model transform (relative to the skeleton root). Writers set whichever
// one they computed; the other is marked stale and recomputed when read.
// A joint never carries both stale bits; one with neither is consistent.
//
// All per-joint data lives in one 16-byte aligned block (tag
// kMEMTAG_AnimRuntime): P local transforms, P model transforms, P flag bytes
// and P hidden bytes, with P the joint count raised to a multiple of 4. The
// four arrays are views over it that never reallocate while the rig stays
// the same. A pose whose rig was refused (joints out of parent order) or
// whose block could not be allocated is empty: it has no joints and every
// operation on it does nothing.
//
// Ownership: the pose owns its block and borrows its rig, which must outlive
// it. Threading: no lock. The getters write lazily, so even two readers must
// not use one pose at the same time; the owner lets one user at a time at it.
// Every operation visits joints in index order and gives the same bits on
// every machine: in the Game world a pose is simulation state.
class SkeletonPose {
public:
    // Per-joint state bits.
    enum : uint8_t {
        // The local transform must be derived from the model transforms.
        kLocalStale = 0x01,
        // The model transform must be derived from the local transform and
        // the parent's model transform.
        kModelStale = 0x02,
        // Transient, inside GetModelTransform: on the stale path being rebuilt.
        kPathMark = 0x40,
        // Transient, inside PrepareDescendantsToFollow: in the moving subtree.
        kMoveMark = 0x80,
    };

    // A pose of rig (null gives an empty pose), reset to its reference pose.
    explicit SkeletonPose(const Rig* rig);
    ~SkeletonPose();
    SkeletonPose(const SkeletonPose&) = delete;
    SkeletonPose& operator=(const SkeletonPose&) = delete;

    const Rig* GetRig() const { return m_rig; }
    // 0 for an empty pose.
    int32_t JointCount() const { return m_jointCount; }
    bool IsEmpty() const { return m_jointCount == 0; }

    // Makes this pose equal to other: re-carved for other's rig when the rigs
    // differ, then every transform, flag and hidden byte and both lowest-stale
    // indices copied. The hidden count stays this pose's own.
    void Assign(const SkeletonPose& other);
    // For joints below count, the source's local and model transforms that
    // are current, with their state bits and the lowest-stale indices; joints
    // from count on keep their own transforms and bits. Another rig, count < 0
    // or count >= the source's joint count: Assign.
    void CopyFrom(const SkeletonPose& source, int32_t count);
    // Local transforms from the rig's reference pose, every model transform
    // stale. Hidden flags are untouched.
    void ResetToReference();

    // The joint's current model transform, rebuilt down from its nearest
    // current ancestor when stale. Valid until the pose is re-carved.
    const JointTransform& GetModelTransform(int32_t joint);
    // Makes the model transforms of joints [0, count) current (-1: all).
    void UpdateModelTransforms(int32_t count = -1);
    // The joint's current local transform. This single-joint form derives it
    // with JointTransform::Multiply, the range forms below with
    // ComposeWithParent: see the source for why both exist.
    const JointTransform& GetLocalTransform(int32_t joint);
    // Makes the local transforms of joints [0, count) current (-1: all) and
    // answers the local array.
    const Array<JointTransform>& GetLocalTransforms(int32_t count = -1);
    // Makes the local transforms of joints [start, end) current.
    void UpdateLocalTransforms(int32_t start, int32_t end);

    // For a writer that overwrites the local transforms of joints [0, n)
    // (-1: every joint): makes them current first, marks their model
    // transforms stale and answers the local array to write. Joints from n
    // on keep their transforms and state bits.
    Array<JointTransform>& BeginLocalWrite(int32_t n);

    // Sets the joint's local transform; its descendants follow it.
    void SetLocalTransform(const JointTransform& transform, int32_t joint);
    // Sets the joint's model transform. With follow set its descendants move
    // with it; otherwise its children keep their model transforms (and
    // grandchildren follow those).
    void SetModelTransform(const JointTransform& transform, int32_t joint, bool follow);
    // Replaces only the rotation of the joint's current model transform, its
    // descendants following: what the IK solves and the procedural nodes
    // write.
    void SetModelRotation(const quat& rotation, int32_t joint);
    // Before moving joint with its subtree: every descendant's local
    // transform is made current and its model transform marked stale.
    void PrepareDescendantsToFollow(int32_t joint);
    // Before moving joint without its children: each child's model transform
    // is made current and its local transform marked stale.
    void DetachChildren(int32_t joint);

    // The joint's model transform in the rig's reference pose.
    JointTransform GetReferenceModelTransform(int32_t joint) const;

    // Hidden joints (dismemberment): the joint and its subtree collapse at
    // skinning. The first hide of a pose clears every hidden byte first.
    void HideJoint(int32_t joint);
    int32_t HiddenCount() const { return m_hiddenCount; }
    // The joint's hidden byte, consulted only while HiddenCount() > 0.
    bool IsHidden(int32_t joint) const { return m_hidden[static_cast<uint32_t>(joint)] != 0; }

    // Read access for the kernels and passes of this library, without any
    // update: callers check the state bits themselves.
    const int16_t* Parents() const { return m_parents; }
    const JointTransform* ReferencePose() const { return m_reference; }
    const JointTransform* ModelTransforms() const { return m_model.Data(); }
    uint8_t Flags(int32_t joint) const { return m_flags[static_cast<uint32_t>(joint)]; }
    int32_t LowestStaleModel() const { return m_lowestStaleModel; }
    int32_t LowestStaleLocal() const { return m_lowestStaleLocal; }
    // Bytes of the one block (0 for an empty pose).
    uint32_t BlockSize() const { return m_blockSize; }

private:
    // Checks the rig and carves the block; leaves the pose empty on refusal
    // or allocation failure.
    void Init(const Rig* rig);
    // Detaches the views and frees the block.
    void Release();
    // Asserts on a joint index outside the pose; false then.
    bool IsJoint(int32_t joint) const;

    JointTransform* Local() { return m_local.Data(); }
    JointTransform* Model() { return m_model.Data(); }
    uint8_t* FlagBytes() { return m_flags.Data(); }

    const Rig* m_rig = nullptr;
    const int16_t* m_parents = nullptr;
    const JointTransform* m_reference = nullptr;
    int32_t m_jointCount = 0;
    void* m_block = nullptr;
    uint32_t m_blockSize = 0;
    int32_t m_lowestStaleModel = 0;
    int32_t m_lowestStaleLocal = 0;
    Array<JointTransform> m_local;
    Array<JointTransform> m_model;
    Array<uint8_t> m_flags;
    int32_t m_hiddenCount = 0;
    Array<uint8_t> m_hidden;
};

}  // namespace Yx
