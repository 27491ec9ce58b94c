/*
 * Builds and tears down an entity's skeleton together with its blend stack, and finds the skeleton
 * the entity really uses. CreateSkeleton and AdoptSkeleton both go through DestroySkeleton first,
 * so there is one pair at a time. Pose copies, joint attachment and game code's layers go through
 * GetRootComponent, which follows skeleton parents upward, while owner and root motion calls use
 * the component's own skeleton. The links to parent, master and pose source are kept as entity
 * handles and are part of the sync hash.
 */
#include "animation/co_skeleton.h"

#include "animation/anim_map.h"
#include "animation/blend_stack.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

namespace {

// Deeper chains than this are taken as a loop of skeleton parents.
constexpr int kMaxSkeletonDepth = 64;

// The attribute accessors take free functions, so these four forward to the members. Loading
// through them is the same as calling SetRig or SetAttachmentPointTable.
RsRef<Rig> GetRigAttribute(const CoSkeleton& skeleton) { return skeleton.GetRig(); }
void SetRigAttribute(CoSkeleton& skeleton, const RsRef<Rig>& rig) { skeleton.SetRig(rig); }
AttachmentPointTableRef GetTable(const CoSkeleton& skeleton) { return skeleton.GetAttachmentPointTable(); }
void SetTable(CoSkeleton& skeleton, const AttachmentPointTableRef& table) { skeleton.SetAttachmentPointTable(table); }

}  // namespace

YX_RTTI_DEFINE(CoSkeleton, Component)

const AttributeList& CoSkeleton::GetAttributeList() {
    static AttributeListHolder holder;
    // The strings are the names used in data and are independent of the member names. "Bindpose"
    // and "Rig" both end in m_rig.
    return holder.Get<CoSkeleton, Component>([](AttributeDeclarer<CoSkeleton>& d) {
        d.Member("DebugDrawJointAxes", &CoSkeleton::m_debugDrawJointAxes);
        d.Member("DebugDrawSkeleton", &CoSkeleton::m_debugDrawSkeleton);
        d.Member("DebugDrawJointNames", &CoSkeleton::m_debugDrawJointNames);
        // The rig's name in older data: read, never written.
        d.Accessor<RsRef<Rig>>("Bindpose", &GetRigAttribute, &SetRigAttribute).ClearFlags(kATTR_Write);
        d.Member("Rig", &CoSkeleton::m_rig);
        d.Accessor<AttachmentPointTableRef>("AttachmentPointTable", &GetTable, &SetTable)
            .SetDescription("Resource containing a table of attachment points.");
        d.Member("FaceJoints", &CoSkeleton::m_faceJoints)
            .SetDescription(
                "Array with all joints that are part of the face and thus part of sayline animations.");
    });
}

// Accepts a null entity, which lets callers pass an expired handle's result straight in. The
// static cast relies on the skeleton cache slot holding nothing but a CoSkeleton.
CoSkeleton* CoSkeleton::Of(const Entity* entity) {
    if (entity == nullptr)
        return nullptr;
    return static_cast<CoSkeleton*>(entity->GetCachedComponent(kEntityCache_Skeleton, CoSkeleton::StaticType()));
}

CoSkeleton::CoSkeleton() : m_faceJoints(kMEMTAG_AnimRuntime) {}

// Covers a component that is deleted while it still holds a skeleton; after OnRemoved both
// pointers are null and this does nothing.
CoSkeleton::~CoSkeleton() { DestroySkeleton(); }

void CoSkeleton::DestroySkeleton() {
    if (m_stack != nullptr) {
        // The layers are emptied while stack and skeleton both still exist. The stack was built on
        // the skeleton, so it has to go first.
        m_stack->SetLayerCount(0);
        delete m_stack;
        m_stack = nullptr;
    }
    delete m_skeleton;
    m_skeleton = nullptr;
}

// A skeleton made or adopted before the component joined its entity is kept and only gets its
// owner. With neither skeleton nor valid rig, just the slots' owner is set.
void CoSkeleton::OnAdded() {
    Component::OnAdded();
    if (m_skeleton == nullptr && m_rig.IsValid())
        CreateSkeleton(m_rig);
    else if (m_skeleton != nullptr)
        m_skeleton->SetOwner(GetEntity());
    m_slots.owner.Set(GetEntity());
}

// The order of the words is part of the result, so a change here changes the hash for the same
// state. Whether a skeleton exists is hashed before its data.
void CoSkeleton::HashSyncState(SyncStateHash& hash) const {
    hash.Int(m_skeletonParent.Handle());
    // Each flag gets a byte of its own, so they cannot overlap: a master plus a root that follows
    // the cache gives 0x00010001.
    hash.Word(uint32_t(m_hasMaster) | uint32_t(m_hasPoseSource) << 8 | uint32_t(m_rootFollowsCache) << 16);
    hash.Int(m_master.Handle());
    hash.Int(m_poseSource.Handle());
    hash.Vec3(m_cachedRoot.position);
    hash.Quat(m_cachedRoot.rotation);
    for (uint32_t word : m_hiddenJoints)
        hash.Word(word);
    hash.Bool(m_skeleton != nullptr);
    if (m_skeleton == nullptr)
        return;
    const RootMotionTransform& delta = m_skeleton->RootMotionDelta();
    hash.Float(delta.translation.x);
    hash.Float(delta.translation.y);
    hash.Float(delta.translation.z);
    hash.Quat(delta.rotation);
    hash.Word(m_skeleton->RootMotionResultFlags());
    hash.Word(m_skeleton->ActiveNodes().Count());
}

void CoSkeleton::OnRemoved() {
    DestroySkeleton();
    Component::OnRemoved();
}

// The transform is passed on only if a skeleton exists at this moment; otherwise the call records
// nothing.
void CoSkeleton::OnSiblingAdded(Component& sibling) {
    Component::OnSiblingAdded(sibling);
    if (m_skeleton != nullptr && sibling.IsA(CoTransform::StaticType()))
        m_skeleton->SetOwnerCoTransform(static_cast<CoTransform*>(&sibling));
}

void CoSkeleton::OnSiblingRemoved(Component& sibling) {
    Component::OnSiblingRemoved(sibling);
    if (m_skeleton != nullptr && sibling.IsA(CoTransform::StaticType()))
        m_skeleton->SetOwnerCoTransform(nullptr);
}

CoTransform* CoSkeleton::OwnerTransform() const {
    return m_skeleton != nullptr ? m_skeleton->GetOwnerCoTransform() : nullptr;
}

bool CoSkeleton::HasLiveSkeletonParent() const { return m_skeletonParent.Peek() != nullptr; }

// Leaves m_rig as it is and composes no pose, unlike CreateSkeleton.
void CoSkeleton::AdoptSkeleton(Skeleton* skeleton) {
    DestroySkeleton();
    if (skeleton == nullptr)
        return;
    m_skeleton = skeleton;
    m_skeleton->SetOwner(GetEntity());
    m_stack = new BlendStack(m_skeleton);
}

bool CoSkeleton::CreateSkeleton(const RsRef<Rig>& rig) {
    DestroySkeleton();
    // OnAdded passes m_rig itself as the argument, so DestroySkeleton above must not clear it.
    m_rig = rig;
    m_skeleton = new Skeleton(rig, m_channelLevel);
    if (m_skeleton == nullptr)
        return false;
    m_skeleton->SetOwner(GetEntity());
    m_stack = new BlendStack(m_skeleton);
    // On this failure the new skeleton and stack stay in place, so a non-null GetSkeleton does not
    // mean that a rig was loaded.
    if (m_stack == nullptr || m_skeleton->GetRig() == nullptr)
        return false;
    // With a live parent the entity uses that parent's skeleton, so no first pose is composed for
    // its own.
    if (!HasLiveSkeletonParent()) {
        m_skeleton->SetBreatheWeight(0.0f);
        m_skeleton->PrepareCompose(nullptr);
        PostTick_Finish(true);
        m_skeleton->ApplyProceduralNodes();
    }
    return true;
}

// Stops at the first component whose parent is gone, has no skeleton component or is the component
// itself. If A and B are each other's parent, the walk from A ends after 64 steps, back at A.
CoSkeleton* CoSkeleton::GetRootComponent() {
    CoSkeleton* root = this;
    for (int depth = 0; depth < kMaxSkeletonDepth; ++depth) {
        CoSkeleton* parent = Of(root->m_skeletonParent.Peek());
        if (parent == nullptr || parent == root)
            return root;
        root = parent;
    }
    return root;
}

// Null when the root component has no skeleton, even if this component has one of its own.
Skeleton* CoSkeleton::GetRootSkeleton() { return GetRootComponent()->m_skeleton; }

BlendStack* CoSkeleton::GetRootBlendLayers() { return GetRootComponent()->m_stack; }

// Only the stored rig changes; a skeleton that was already made is not rebuilt. A null parent, or
// one without a skeleton component, empties the rig.
void CoSkeleton::SetSkeletonParent(const Entity* parent) {
    m_skeletonParent.Set(parent);
    const CoSkeleton* other = Of(parent);
    m_rig = other != nullptr ? other->m_rig : RsRef<Rig>();
}

void CoSkeleton::SetMaster(const Entity* master, const RsRef<AnimMap>& remap) {
    m_master.Set(master);
    m_masterRemap = remap;
    // Kept apart from the handle: the flag stays set when the master entity goes away, until the
    // link is changed.
    m_hasMaster = master != nullptr ? 1 : 0;
}

void CoSkeleton::SetPoseSource(const Entity* source, const RsRef<AnimMap>& remap) {
    // Compared before the handle is overwritten below, since afterwards the old source could not
    // be told from the new one. Setting the same source again keeps the snapshots and the running
    // fade.
    if (source != m_poseSource.Peek() && m_skeleton != nullptr) {
        m_skeleton->ClearSnapshots();
        m_skeleton->SetPoseSource(nullptr);
        m_skeleton->SetPoseSourceRemap(remap);
        m_skeleton->SetPoseSourceBlendTime(0.0f);
    }
    m_poseSource.Set(source);
    m_hasPoseSource = source != nullptr ? 1 : 0;
}

// Without an owner transform the cached root keeps its last value.
void CoSkeleton::SyncRootToTransform(bool sync) {
    CoTransform* owner = OwnerTransform();
    if (sync && owner != nullptr)
        m_cachedRoot = owner->GetAbsTransform();
}

bool CoSkeleton::AttachToJoint(CoTransform& transform, const Name& joint, const Transform& offset) {
    Skeleton* root = GetRootSkeleton();
    return root != nullptr && root->AttachToJoint(transform, joint, offset);
}

void CoSkeleton::CopyPose(CoSkeleton& source) {
    Skeleton* to = GetRootSkeleton();
    Skeleton* from = source.GetRootSkeleton();
    // Leaves the target untouched when either skeleton is absent, the target has no joints to
    // write or the source has no rig to search by name.
    if (to == nullptr || from == nullptr || to->GetPose().IsEmpty() || from->GetRig() == nullptr)
        return;
    const Rig& rig = *to->GetRig();
    const Rig& sourceRig = *from->GetRig();
    // Joints from this index on are not evaluated at the source's current level, so their
    // transforms must not be copied.
    const int32_t sourceLevel = from->LevelJointCount();
    SkeletonPose& sourcePose = from->GetPose();
    // Every joint is written: all model transforms go stale, from joint 0.
    JointTransform* local = to->GetPose().BeginLocalWrite(-1).Data();
    JointTransform identity;
    identity.SetIdentity();
    // The root joint is not taken from the source; it is reset, and the loop starts at 1.
    local[0] = identity;
    for (int32_t j = 1; j < to->GetPose().JointCount(); ++j) {
        // The two rigs may order their joints differently, so the index is looked up by name. If
        // target joint 4 is joint 30 in the source and the source's level has 25 joints, it
        // becomes the identity.
        const int32_t match = sourceRig.FindJoint(rig.JointName(j));
        local[j] = match != Rig::kNoJoint && match < sourceLevel ? sourcePose.GetLocalTransform(match) : identity;
    }
}

}  // namespace Yx
