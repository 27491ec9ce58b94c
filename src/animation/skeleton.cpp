/*
 * Sets up and tears down a skeleton, answers questions about its joints, and keeps the lists and
 * event instances that a tick works through. Both constructors end up in Init, which sizes the
 * weight and channel arrays from the pose's joint count. The transform queries here pass two
 * gates: FindJoint turns a name into an index or -1, and LevelJointCount bounds that index, so an
 * unknown name and a joint the current level skips fail alike. BeginEvaluation comes before nodes
 * gather, TickEventInstances then runs what they fired, and ResetTickLists empties the gathered
 * lists.
 */
#include "animation/skeleton.h"

#include <cstring>

#include "animation/anim_event.h"
#include "animation/blend_node.h"
#include "animation/rig.h"
#include "core/math_util.h"
#include "core/memory.h"
#include "core/trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"

namespace Yx {

// For a borrowed rig, or one that failed to load, locked stays false and nothing is unlocked.
Skeleton::RigHold::~RigHold() {
    if (locked)
        ref.Unlock();
}

namespace {

// The rig of rig, locked; null (logged) when it does not load.
const Rig* AcquireRig(const RsRef<Rig>& rig) {
    // A successful Acquire leaves a lock behind that this function does not release; the caller
    // has to pair it with one Unlock.
    const Rig* resolved = rig.IsValid() ? rig.Acquire() : nullptr;
    if (resolved == nullptr) {
        const char* name = rig.GetName();
        Trace::Printf(TT_Anim, TL_Error, "Skeleton: the rig '%s' is not loaded; the skeleton stays empty",
                      name != nullptr ? name : "");
    }
    return resolved;
}

}  // namespace

// The rig is acquired first because the delegated constructor builds the pose from the pointer.
// The lock is handed to m_rigRef only in the body, once that constructor has finished.
Skeleton::Skeleton(const RsRef<Rig>& rig, uint8_t channelLevel) : Skeleton(AcquireRig(rig), channelLevel) {
    m_rigRef.ref = rig;
    m_rigRef.locked = m_rig != nullptr;
}

Skeleton::Skeleton(const Rig* rig, uint8_t channelLevel)
    : m_rig(rig),
      m_pose(rig),
      m_channelValues(kMEMTAG_AnimRuntime),
      m_channelLevel(channelLevel),
      m_snapshots(kMEMTAG_AnimRuntime),
      m_snapshotScratch(kMEMTAG_AnimRuntime),
      m_activeNodes(kMEMTAG_AnimRuntime),
      m_eventNodes(kMEMTAG_AnimRuntime),
      m_proceduralNodes(kMEMTAG_AnimRuntime),
      m_sampleRequests(kMEMTAG_AnimRuntime),
      m_rootMotionRequests(kMEMTAG_AnimRuntime),
      m_sockets(kMEMTAG_AnimRuntime),
      m_proceduralWeights(kMEMTAG_AnimRuntime),
      m_bindPoseWeights(kMEMTAG_AnimRuntime),
      m_newEventInstances(m_newHandleRoom, kInlineHandles, kMEMTAG_AnimRuntime),
      m_eventInstancesToStop(m_stopHandleRoom, kInlineHandles, kMEMTAG_AnimRuntime),
      m_remaining(kMEMTAG_AnimRuntime),
      m_composeTask(this, &Skeleton::ComposeTask, &Skeleton::AfterComposeTask),
      m_blendTask(this, &Skeleton::BlendTask),
      m_skinningJobs(m_skinningJobRoom, kInlineSkinningJobs, kMEMTAG_AnimRuntime) {
    m_rootDelta.rotation = quat::Identity();
    m_rootAccumulated.rotation = quat::Identity();
    Init();
}

void Skeleton::Init() {
    const uint32_t joints = uint32_t(m_pose.JointCount());
    // Rounds up to whole groups of four: 5 joints give 8 entries, 8 stay 8 and 0 stays 0.
    const uint32_t padded = (joints + 3) / 4 * 4;
    m_proceduralWeights.Resize(padded);
    m_bindPoseWeights.Resize(padded);
    m_remaining.Resize(joints + 1);
    const uint32_t channels = m_rig != nullptr && joints > 0 ? m_rig->ChannelCount() : 0;
    m_channelValues.Resize((channels + 3) / 4 * 4);
    // Clears the padding lanes too, so a reader taking four values at a time finds zeros past the
    // last channel until something writes there.
    for (float& value : m_channelValues)
        value = 0.0f;
}

void* Skeleton::operator new(size_t size) noexcept { return Memory::NewAnimRuntime(size); }

void Skeleton::operator delete(void* block) noexcept { Memory::Free(block); }

// Snapshots, jobs and event instances go while all the members they may refer to still exist. The
// members' own destructors run after this body.
Skeleton::~Skeleton() {
    ClearSnapshots();
    DeleteExtraSkinningJobs();
    m_skinningJobs.Clear();
    StopAllEventInstances();
    // Attached entities may still hang from the sockets: the transforms go
    // with the components deleted after the tick, never while a pass may
    // walk them.
    for (JointSocket& socket : m_sockets) {
        Component::Destroy(socket.transform);
        socket.transform = nullptr;
    }
}

uint32_t Skeleton::ChannelCount() const { return m_rig != nullptr && !m_pose.IsEmpty() ? m_rig->ChannelCount() : 0; }

// ---- Levels of detail.

bool Skeleton::IsGameWorldSkeleton() const {
    // A skeleton without an owner, or whose owner is in no world, counts as outside the Game world
    // and so follows the requested level.
    const EntityWorld* world = m_owner != nullptr ? m_owner->GetWorld() : nullptr;
    return world != nullptr && world->Index() == WORLD_Game;
}

void Skeleton::ApplyRequestedDetailLevel() {
    if (IsGameWorldSkeleton()) {
        m_detailLevel = 0;
        return;
    }
    const uint32_t levels = m_rig != nullptr ? m_rig->LevelCount() : 1;
    // Level numbers grow coarser, so a request past the end settles on the coarsest: 5 asked of a
    // rig with 3 levels gives 2.
    m_detailLevel = uint8_t(Min(uint32_t(m_requestedLevel), levels - 1));
}

int32_t Skeleton::LevelJointCount() const {
    if (m_rig == nullptr || m_pose.IsEmpty())
        return 0;
    // The smaller count wins, so an index below the result is valid for both the rig's level and
    // the pose's arrays.
    return Min(m_rig->LevelJointCount(m_detailLevel), m_pose.JointCount());
}

int32_t Skeleton::BaseJointCount() const {
    if (m_rig == nullptr || m_pose.IsEmpty())
        return 0;
    return Min(m_rig->LevelJointCount(m_rig->LevelCount() - 1), m_pose.JointCount());
}

// ---- Joint queries.

int32_t Skeleton::FindJoint(const Name& name) const {
    if (m_rig == nullptr || m_pose.IsEmpty())
        return -1;
    const int32_t joint = m_rig->FindJoint(name, 0, true);
    // Translates the rig's own marker to -1, which the range tests in the callers reject without a
    // separate check.
    return joint == Rig::kNoJoint ? -1 : joint;
}

bool Skeleton::GetJointWorldTransformByIndex(int32_t joint, Transform& out) {
    if (joint < 0 || joint >= LevelJointCount())
        return false;
    const Transform base = m_ownerTransformComponent != nullptr ? m_ownerTransformComponent->GetAbsTransform()
                                                                : m_ownerTransform;
    const JointTransform& model = GetJointModelTransform(joint);
    // Transform has no scale, so the joint's model scale is dropped here; the variants that also
    // return scale read it from the pose separately.
    out = Transform::Multiply(base, Transform{model.translation.xyz(), model.rotation});
    return true;
}

bool Skeleton::GetJointWorldTransform(const Name& joint, Transform& out) {
    return GetJointWorldTransformByIndex(FindJoint(joint), out);
}

bool Skeleton::GetJointWorldTransformAndScale(int32_t joint, Transform& out, vec3& scale) {
    if (!GetJointWorldTransformByIndex(joint, out))
        return false;
    // The call above has already range-checked the joint, so the pose can be indexed directly.
    scale = m_pose.GetModelTransform(joint).scale.xyz();
    return true;
}

bool Skeleton::GetJointWorldTransformAndScale(const Name& joint, Transform& out, vec3& scale) {
    return GetJointWorldTransformAndScale(FindJoint(joint), out, scale);
}

bool Skeleton::GetJointLocalTransform(const Name& joint, JointTransform& out) {
    const int32_t index = FindJoint(joint);
    if (index < 0 || index >= LevelJointCount())
        return false;
    out = m_pose.GetLocalTransform(index);
    return true;
}

bool Skeleton::IsAncestorJoint(int32_t joint, int32_t ancestor) const {
    const int32_t count = m_rig != nullptr ? m_rig->JointCount() : 0;
    if (joint < 0 || joint >= count || ancestor < 0 || ancestor >= count)
        return false;
    // Bounded by the joint count, so a rig built out of parent order cannot
    // make the walk loop.
    for (int32_t step = 0; step <= count && joint >= 0 && joint < count; ++step) {
        // Tested before stepping up, so a joint is its own ancestor. With parents 2 to 1 to 0,
        // asking whether 0 is above 2 succeeds on the third pass.
        if (joint == ancestor)
            return true;
        joint = m_rig->Parent(joint);
    }
    return false;
}

bool Skeleton::IsJointBelow(const Name& joint, const Name& ancestor) const {
    return IsAncestorJoint(FindJoint(joint), FindJoint(ancestor));
}

bool Skeleton::AreJointsRelated(const Name& a, const Name& b) const {
    const int32_t first = FindJoint(a);
    const int32_t second = FindJoint(b);
    // Both directions are tried because the order of the names is unknown; a missing name is -1
    // and fails both.
    return IsAncestorJoint(first, second) || IsAncestorJoint(second, first);
}

void Skeleton::CollectJointSubtree(const Rig& rig, const Name& start, Array<int32_t>& out) {
    const int32_t count = rig.JointCount();
    if (count == 0)
        return;
    // Takes the whole rig by index rather than by parentage, so further roots that do not hang
    // from joint 0 are included as well.
    if (std::strcmp(start.CStr(), rig.JointName(0).CStr()) == 0) {
        for (int32_t j = 0; j < count; ++j)
            out.PushBack(j);
        return;
    }
    const int32_t root = rig.FindJoint(start);
    if (root == Rig::kNoJoint || root >= count)
        return;
    // Parents precede their children: one forward pass finds the subtree.
    uint64_t inTree[4] = {};
    // One bit per joint, 64 to a word, which covers indices 0 to 255: joint 70 is bit 6 of word 1.
    inTree[root >> 6] |= uint64_t(1) << (root & 63);
    out.PushBack(root);
    for (int32_t j = root + 1; j < count; ++j) {
        const int32_t parent = rig.Parent(j);
        // A parent's bit is already final when its child is reached. Starting at 2, joint 5 with
        // parent 2 is marked, then joint 6 with parent 5 follows; a root's negative parent is
        // rejected before it can index the bits.
        if (parent >= 0 && parent < j && ((inTree[parent >> 6] >> (parent & 63)) & 1) != 0) {
            inTree[j >> 6] |= uint64_t(1) << (j & 63);
            out.PushBack(j);
        }
    }
}

// ---- The owner.

void Skeleton::SetOwner(Entity* owner) {
    m_owner = owner;
    m_ownerTransformComponent = owner != nullptr ? owner->GetCoTransform() : nullptr;
}

void Skeleton::UpdateOwnerTransform() {
    if (m_ownerTransformComponent != nullptr)
        m_ownerTransform = m_ownerTransformComponent->GetAbsTransform();
    else
        m_ownerTransform = Transform{vec3(), quat::Identity()};
}

const ClosestHitRayQuery* Skeleton::SetRayQuery(const ClosestHitRayQuery* query) {
    const ClosestHitRayQuery* previous = m_rayQuery;
    m_rayQuery = query;
    return previous;
}

// ---- Per-tick lists and event instances.

void Skeleton::BeginEvaluation() {
    m_activeNodes.ClearKeepStorage();
    m_eventNodes.ClearKeepStorage();
    m_breatheWeight = 0.0f;
}

void Skeleton::ResetTickLists() {
    m_activeNodes.ClearKeepStorage();
    m_eventNodes.ClearKeepStorage();
    m_sampleRequests.ClearKeepStorage();
    m_rootMotionRequests.ClearKeepStorage();
}

void Skeleton::TickEventInstances(Entity* entity, float dt) {
    // Stale handles (instances already gone) are dropped with the lists.
    if (m_eventInstances.LiveCount() > 0) {
        // New instances are triggered before the update pass, so each gets its first Update in the
        // same tick.
        for (const AnimEventHandle& handle : m_newEventInstances)
            if (AnimEvent* instance = m_eventInstances.Get(handle))
                instance->Trigger(this, entity);
        m_newEventInstances.ClearKeepStorage();
        for (uint32_t slot = 0; slot < m_eventInstances.SlotCount(); ++slot) {
            const AnimEventHandle handle = m_eventInstances.HandleAt(slot);
            AnimEvent* instance = m_eventInstances.Get(handle);
            // Finished instances are only queued here, so no slot is emptied while the table is
            // being walked. The queue may already hold handles that nodes asked to stop.
            if (instance != nullptr && !instance->Update(this, entity, dt))
                m_eventInstancesToStop.PushBack(handle);
        }
        for (const AnimEventHandle& handle : m_eventInstancesToStop) {
            // Take removes the instance from the table, leaving this loop to delete it. A handle
            // queued twice, by a node and by the update pass, finds nothing the second time and is
            // skipped.
            if (AnimEvent* instance = m_eventInstances.Take(handle)) {
                instance->Stop(false);
                delete instance;
            }
        }
    }
    m_newEventInstances.ClearKeepStorage();
    m_eventInstancesToStop.ClearKeepStorage();
}

void Skeleton::StopAllEventInstances() {
    for (uint32_t slot = 0; slot < m_eventInstances.SlotCount(); ++slot) {
        if (AnimEvent* instance = m_eventInstances.Take(m_eventInstances.HandleAt(slot))) {
            // Passes true where the per-tick stop passes false, so an instance can tell this
            // wholesale stop from its ordinary end.
            instance->Stop(true);
            delete instance;
        }
    }
    m_newEventInstances.ClearKeepStorage();
    m_eventInstancesToStop.ClearKeepStorage();
}

}  // namespace Yx
