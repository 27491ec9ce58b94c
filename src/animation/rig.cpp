/*
 * Keeps a skeleton as parallel tables indexed by joint and answers hierarchy, bind pose and name
 * queries from them. Joints come one at a time through AddJoint, which derives the name record and
 * inverse bind matrix, or as whole tables through AdoptFileTables, which derives nothing. The
 * length of the parent table is the joint count, so the other joint tables must match it.
 * Model-space queries walk up the parent table, composing local transforms child first, and the
 * joint count bounds their steps.
 */
#include "animation/rig.h"

#include <cstring>

#include "animation/joint_matrix.h"
#include "animation/ragdoll.h"
#include "core/trace.h"

namespace Yx {

namespace {
// Name offsets are 16-bit.
constexpr uint32_t kMaxNamePool = 0xFFFF;
}  // namespace

Rig::Rig()
    : m_parents(kMEMTAG_AnimData),
      m_names(kMEMTAG_AnimData),
      m_namePool(kMEMTAG_AnimData),
      m_jointRecords(kMEMTAG_AnimData),
      m_reference(kMEMTAG_AnimData),
      m_inverseBind(kMEMTAG_AnimData),
      m_levelJointCounts(kMEMTAG_AnimData),
      m_pairs(kMEMTAG_AnimData),
      m_channels(kMEMTAG_AnimData),
      m_ragdollTable(kMEMTAG_AnimData) {}

Rig::Rig(Rig&& other) noexcept
    : m_identifier(other.m_identifier),
      m_parents(static_cast<Array<int16_t>&&>(other.m_parents)),
      m_names(static_cast<Array<Name>&&>(other.m_names)),
      m_namePool(static_cast<Array<char>&&>(other.m_namePool)),
      m_jointRecords(static_cast<Array<RigNameRecord>&&>(other.m_jointRecords)),
      m_reference(static_cast<Array<JointTransform>&&>(other.m_reference)),
      m_inverseBind(static_cast<Array<Matrix44>&&>(other.m_inverseBind)),
      m_levelJointCounts(static_cast<Array<uint8_t>&&>(other.m_levelJointCounts)),
      m_pairs(static_cast<Array<RigPair>&&>(other.m_pairs)),
      m_channels(static_cast<Array<RigNameRecord>&&>(other.m_channels)),
      m_ragdoll(other.m_ragdoll),
      m_hasRagdollTable(other.m_hasRagdollTable),
      m_ragdollTableWord(other.m_ragdollTableWord),
      m_ragdollTable(static_cast<Array<RigRecord>&&>(other.m_ragdollTable)) {
    std::memcpy(m_bounds, other.m_bounds, sizeof m_bounds);
    // With both pointers set, each destructor would release the same setup.
    other.m_ragdoll = nullptr;
}

Rig::~Rig() { SetRagdollSetup(nullptr); }

int32_t Rig::AddJoint(const Name& name, int32_t parent, const JointTransform& reference) {
    const int32_t joint = JointCount();
    if (joint >= kMaxJoints) {
        Trace::Printf(TT_Anim, TL_Error, "Rig::AddJoint: '%s' would be joint %d; a rig holds at most %d joints",
                      name.CStr(), joint, kMaxJoints);
        return -1;
    }
    const uint32_t offset = m_namePool.Count();
    // The limit is 65536 bytes with terminators, so every stored offset fits 16 bits: at offset
    // 65530 a 5-character name fills the pool exactly and a 6-character one is refused. The sum is
    // 64-bit so that it cannot wrap.
    if (uint64_t(offset) + name.Length() + 1 > kMaxNamePool + 1) {
        Trace::Printf(TT_Anim, TL_Error, "Rig::AddJoint: '%s' does not fit the %u bytes of the name pool", name.CStr(),
                      kMaxNamePool);
        return -1;
    }
    m_namePool.Append(name.CStr(), name.Length() + 1);
    m_jointRecords.PushBack(RigNameRecord{uint16_t(offset), 0, name.Hash()});
    m_parents.PushBack(static_cast<int16_t>(parent));
    m_names.PushBack(name);
    m_reference.PushBack(reference);
    // Runs after the pushes because the walk reads this joint's parent and reference. A parent
    // index not yet added ends the walk, leaving its transform out of the matrix.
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
    // For joint 5 with parents 2 and then 0, acc gathers 5, then 2, and the loop stops; joint 0 is
    // composed after it. A parent of -1 ends the walk with nothing more to add.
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
        // For joint 0 only -1 passes; joint 3 may have -1, 0, 1 or 2. A joint naming itself fails
        // too, so a table that passes has no cycles.
        if (parent < -1 || parent >= j) {
            *badJoint = j;
            return false;
        }
    }
    return true;
}

int32_t Rig::FindJoint(const Name& name, int32_t start, bool forwardOnly) const {
    if (name.IsEmpty())
        return kNoJoint;
    const uint32_t hash = name.Hash();
    const int32_t count = JointCount();
    // Only hashes are compared, so of two joints with equal hashes the first one met wins. With 5
    // joints and start 3 the order is 3, 4, 0, 1, 2.
    if (start < 0)
        start = 0;
    for (int32_t j = start; j < count; ++j)
        if (m_jointRecords[uint32_t(j)].hash == hash)
            return j;
    if (!forwardOnly)
        for (int32_t j = 0; j < start && j < count; ++j)
            if (m_jointRecords[uint32_t(j)].hash == hash)
                return j;
    return kNoJoint;
}

JointTransform Rig::GetJointModelBindTransform(int32_t joint) const {
    JointTransform acc;
    acc.SetIdentity();
    const int32_t count = JointCount();
    // Unlike in GetReferenceModelTransform, joint 0 is composed inside the loop, so no root step
    // follows; an index outside the table gives identity.
    for (int32_t steps = 0; joint >= 0 && joint < count && steps < count; ++steps) {
        acc = JointTransform::Multiply(acc, m_reference[uint32_t(joint)]);
        joint = m_parents[uint32_t(joint)];
    }
    return acc;
}

Transform Rig::GetJointLocalBindTransform(int32_t joint) const {
    const JointTransform& bind = m_reference[uint32_t(joint)];
    return Transform{bind.translation.xyz(), bind.rotation};
}

JointTransform Rig::GetJointTransformRelativeTo(int32_t joint, const Transform& transform, int32_t ancestor) const {
    const int32_t count = JointCount();
    if (joint == 0 && count > 0)
        return m_reference[0];
    JointTransform acc = JointTransform::FromRigid(transform);
    if (joint < 0 || joint >= count)
        return acc;
    int32_t parent = m_parents[uint32_t(joint)];
    // Starts at the parent, since transform stands in for the joint's own local transform. With
    // the chain 7, 5, 2, 0 and ancestor 2, joint 7 composes only 5; ancestor -1 takes 5, 2 and 0.
    for (int32_t steps = 0; parent >= 0 && parent < count && parent != ancestor && steps < count; ++steps) {
        acc = JointTransform::Multiply(acc, m_reference[uint32_t(parent)]);
        parent = m_parents[uint32_t(parent)];
    }
    return acc;
}

const char* Rig::JointNameText(int32_t joint) const {
    return m_namePool.Data() + m_jointRecords[uint32_t(joint)].nameOffset;
}

void Rig::SetBounds(const float bounds[8]) { std::memcpy(m_bounds, bounds, sizeof m_bounds); }

void Rig::SetRagdollSetup(Ragdoll* setup) {
    // Setting the same setup again must not destroy the one being kept.
    if (m_ragdoll == setup)
        return;
    if (m_ragdoll != nullptr)
        Ragdoll::DestroyRecord(m_ragdoll);
    m_ragdoll = setup;
}

void Rig::SetRagdollJointTable(uint32_t word, const Array<RigRecord>& records) {
    // Presence is a flag of its own, so a table without records still counts as present.
    m_hasRagdollTable = true;
    m_ragdollTableWord = word;
    m_ragdollTable.Assign(records);
}

void Rig::ClearRagdollJointTable() {
    m_hasRagdollTable = false;
    m_ragdollTableWord = 0;
    m_ragdollTable.Clear();
}

uint64_t Rig::MemorySize() const {
    // 122 is the file's bytes per joint: 2 for the parent, 8 for the name record, 48 for the bind
    // pose and 64 for the inverse bind matrix. Ten joints give 1220 + 148 = 1368 before names,
    // channels and pairs.
    return uint64_t(JointCount()) * 122 + uint64_t(m_channels.Count()) * 8 + uint64_t(m_pairs.Count()) * 4 +
           m_namePool.Count() + 148;
}

void Rig::AdoptFileTables(Array<char>&& namePool, Array<RigNameRecord>&& records, Array<Name>&& names,
                          Array<int16_t>&& parents, Array<JointTransform>&& reference, Array<Matrix44>&& inverseBind) {
    // Identifier, levels, pairs, channels, bounds and ragdoll data are left as they were and are
    // set separately.
    m_namePool = static_cast<Array<char>&&>(namePool);
    m_jointRecords = static_cast<Array<RigNameRecord>&&>(records);
    m_names = static_cast<Array<Name>&&>(names);
    m_parents = static_cast<Array<int16_t>&&>(parents);
    m_reference = static_cast<Array<JointTransform>&&>(reference);
    m_inverseBind = static_cast<Array<Matrix44>&&>(inverseBind);
}

}  // namespace Yx
