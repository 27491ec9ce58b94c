// The skeleton definition that poses are built for.
#pragma once

#include <cstdint>

#include "animation/rig_record_block.h"
#include "core/array.h"
#include "core/matrix44.h"
#include "core/name.h"
#include "core/transform.h"

namespace Yx {

struct Ragdoll;
struct Rs_Descriptor;

// A joint name (or float channel) record of the rig file: the offset of its
// zero-terminated text in the name pool, a value the asset tools give it
// (carried through), and the hash of the text, which joint lookups compare
// with a Name's hash.
struct RigNameRecord {
    uint16_t nameOffset = 0;
    uint16_t value = 0;
    uint32_t hash = 0;
};

// An entry of the rig's pair table, carried through unchanged.
struct RigPair {
    uint16_t first = 0;
    uint16_t second = 0;
};

// A rig: its joints in index order, each with a parent index (-1 for a
// root), a name and a reference (bind) local transform; an inverse bind
// matrix per joint; the joint counts of its detail levels; and what its file
// carries besides (identifier, pair table, float channels, bounds, the
// ragdoll setup and the ragdoll joint table). Joint indices are unsigned
// 8-bit elsewhere, so a rig has at most 255 joints (a rig file at most 254:
// byte indices 254 and 255 mean "none"), and every algorithm over a pose
// assumes each parent precedes its children, with joint 0 the root
// (SkeletonPose refuses a rig that breaks this; the rig reader refuses such
// a file).
//
// A rig is built in code (AddJoint and the setters) or read by the rig
// resource (rig_resource.h); both fill the same tables. Ownership: the rig
// owns its tables and its ragdoll setup; poses and skeletons borrow the rig
// and must not outlive it. Threading: read-only once built, so any thread may
// read it.
class Rig {
public:
    static constexpr int32_t kMaxJoints = 255;
    // What FindJoint answers for a joint the rig lacks.
    static constexpr int32_t kNoJoint = 255;
    static constexpr uint32_t kMaxLevels = 8;
    // A fresh rig's identifier.
    static constexpr uint64_t kDefaultIdentifier = 3;
    // The "Rig" resource type, through which RsRef<Rig> resolves and loads.
    static Rs_Descriptor& StaticRsDescriptor();

    Rig();
    // Releases the ragdoll setup by its ownership rule.
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
    // Takes other's tables and ragdoll setup (poses of other must go first).
    Rig(Rig&& other) noexcept;

    // Appends a joint with its parent (-1 for a root) and its reference local
    // transform, and answers its index. Its inverse bind matrix becomes the
    // inverse of its reference model matrix; its name goes into the name pool
    // with its hash. At kMaxJoints joints, or when the pool would pass the
    // 16-bit offsets, nothing is added and the answer is -1 (logged).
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
    const RigNameRecord& JointRecord(int32_t joint) const { return m_jointRecords[static_cast<uint32_t>(joint)]; }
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

    // ---- Joint queries of the resource.

    // The joint whose name hash equals name's hash: searched from start to
    // the last joint, then (unless forwardOnly) from joint 0 up to start.
    // kNoJoint when absent; the empty name is never a joint.
    int32_t FindJoint(const Name& name, int32_t start = 0, bool forwardOnly = false) const;
    // The joint's bind transform composed with those of its parents up to
    // the root (JointTransform::Multiply); the walk is bounded as
    // GetReferenceModelTransform's is.
    JointTransform GetJointModelBindTransform(int32_t joint) const;
    // The translation and rotation of the joint's bind transform.
    Transform GetJointLocalBindTransform(int32_t joint) const;
    // For joint 0 the root's bind transform. Otherwise transform (unit
    // scale) composed with the bind transforms of the joint's parents up to,
    // not including, ancestor; a walk that reaches the root without meeting
    // ancestor composes the root's bind transform last.
    JointTransform GetJointTransformRelativeTo(int32_t joint, const Transform& transform, int32_t ancestor) const;

    // ---- What the rig file carries besides the joints.

    uint64_t Identifier() const { return m_identifier; }
    void SetIdentifier(uint64_t identifier) { m_identifier = identifier; }
    // The joint name texts, each zero-terminated, at the records' offsets.
    const Array<char>& NamePool() const { return m_namePool; }
    // The joint's name text in the pool.
    const char* JointNameText(int32_t joint) const;
    const Array<RigPair>& Pairs() const { return m_pairs; }
    Array<RigPair>& Pairs() { return m_pairs; }
    // One record per float channel; their count is how many channel values
    // a skeleton of the rig keeps.
    const Array<RigNameRecord>& Channels() const { return m_channels; }
    Array<RigNameRecord>& Channels() { return m_channels; }
    uint32_t ChannelCount() const { return m_channels.Count(); }
    // Two groups of four floats (the file stores the fourth of each as 0).
    const float* Bounds() const { return m_bounds; }
    void SetBounds(const float bounds[8]);
    // The ragdoll setup (null: none). The rig takes it and releases it by
    // its ownership rule (Ragdoll::DestroyRecord); setting another releases
    // the one before.
    const Ragdoll* GetRagdollSetup() const { return m_ragdoll; }
    void SetRagdollSetup(Ragdoll* setup);
    // The optional ragdoll joint table: one record per ragdoll body
    // {joint index, capsule end A, end B, radius}, with the leading word of
    // its block.
    bool HasRagdollJointTable() const { return m_hasRagdollTable; }
    const Array<RigRecord>& RagdollJointTable() const { return m_ragdollTable; }
    uint32_t RagdollJointTableWord() const { return m_ragdollTableWord; }
    void SetRagdollJointTable(uint32_t word, const Array<RigRecord>& records);
    void ClearRagdollJointTable();

    // The resource's memory figure: joints × 122 + channels × 8 + pairs × 4 +
    // name pool bytes + 148 (the file's record sizes, the same in every
    // build; it sizes nothing).
    uint64_t MemorySize() const;

    // The reader's way in: the tables of a file, already checked. names and
    // records, parents, reference and inverse bind hold jointCount entries.
    void AdoptFileTables(Array<char>&& namePool, Array<RigNameRecord>&& records, Array<Name>&& names,
                         Array<int16_t>&& parents, Array<JointTransform>&& reference,
                         Array<Matrix44>&& inverseBind);

private:
    uint64_t m_identifier = kDefaultIdentifier;
    Array<int16_t> m_parents;
    Array<Name> m_names;
    Array<char> m_namePool;
    Array<RigNameRecord> m_jointRecords;
    Array<JointTransform> m_reference;
    Array<Matrix44> m_inverseBind;
    Array<uint8_t> m_levelJointCounts;
    Array<RigPair> m_pairs;
    Array<RigNameRecord> m_channels;
    float m_bounds[8] = {};
    Ragdoll* m_ragdoll = nullptr;
    bool m_hasRagdollTable = false;
    uint32_t m_ragdollTableWord = 0;
    Array<RigRecord> m_ragdollTable;
};

}  // namespace Yx
