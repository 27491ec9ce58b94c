// CoSkeleton: the skeleton component, as far as attachment points need it:
// its attribute AttachmentPointTable, the embedded AttachmentSlots, the
// skeleton instance it drives and the skeleton it is slaved under. The
// skeleton component's own passes (pose, blend stack, slaving) complete it.
//
// Ownership: the skeleton instance is borrowed and must outlive the
// component or be unset first. Threading: main thread only.
#pragma once
#include "animation/attachment_slots.h"
#include "core/array.h"
#include "core/name.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class BlendStack;
class CoTransform;
class Entity;
class Skeleton;
struct Transform;

class CoSkeleton : public Component {
    YX_RTTI_DECLARE(CoSkeleton)
public:
    static const AttributeList& GetAttributeList();

    // The skeleton component of entity, or null.
    static CoSkeleton* Of(const Entity* entity);

    // Sets the slots' owner to the entity.
    void OnAdded() override;

    AttachmentSlots& GetAttachmentSlots() { return m_slots; }
    const AttachmentPointTableRef& GetAttachmentPointTable() const { return m_slots.table; }
    void SetAttachmentPointTable(const AttachmentPointTableRef& table) { m_slots.table = table; }

    // The skeleton instance (null: none yet). Answers the previous one.
    Skeleton* SetSkeleton(Skeleton* skeleton);
    Skeleton* GetSkeleton() const { return m_skeleton; }
    // The entity whose skeleton this one hangs under (null: none).
    void SetSkeletonParent(const Entity* parent) { m_skeletonParent.Set(parent); }
    // Follows the skeleton parents up to the root and answers its skeleton.
    Skeleton* GetRootSkeleton();
    // Skeleton::AttachToJoint on the root skeleton; false without one.
    bool AttachToJoint(CoTransform& transform, const Name& joint, const Transform& offset);

    // ---- What gameplay asks (combat, the inventory, the controllers). The
    // joint queries answer for the root skeleton; without a skeleton there
    // are no joints.
    struct HitCapsule {
        Name joint;
        vec3 p0;
        vec3 p1;
        float radius = 0.0f;
    };
    // Joint indexes are below this (a byte; 255: none).
    static constexpr int32_t kMaxJoints = 255;
    // The root component along the skeleton-parent chain (this one without
    // a parent; a chain that loops stops after 64 steps).
    CoSkeleton* GetRootSkeletonComponent();
    // The root skeleton's index of joint, or -1.
    int32_t FindJoint(const Name& joint);
    // The root skeleton joint's world transform; false without it.
    bool GetJointWorldTransform(const Name& joint, Transform& out);
    // Whether joint is subtree or lies below it in the root skeleton.
    bool IsJointInSubtree(const Name& joint, const Name& subtree);
    // The hidden-joint mask: a hidden joint's mesh part is not drawn.
    // Indexes outside 0..kMaxJoints - 1 are ignored (never hidden).
    void SetJointHidden(int32_t joint, bool hidden);
    bool IsJointHidden(int32_t joint) const;
    // The root skeleton's hit capsules (none until the rig's ragdoll data
    // gives them).
    const Array<HitCapsule>& GetHitCapsules();
    void SetHitCapsules(const Array<HitCapsule>& capsules) { m_hitCapsules = capsules; }
    // Whether the rig carries ragdoll data (no rig does yet).
    bool HasRagdollRig() const { return false; }
    // Takes source's pose; false (nothing copied) until poses can be copied.
    bool CopyPose(const CoSkeleton& source) { return false; }
    // Forgets the subtree of a dismembered joint (nothing to forget yet).
    void ForgetJointSubtree(const Name& joint) {}
    // Each joint's name and transform to the sync trace while it records
    // (nothing yet).
    void TracePose() const {}
    // The root skeleton's blend stack (null: none). The stack is borrowed.
    BlendStack* GetRootBlendLayers();
    void SetBlendStack(BlendStack* stack) { m_blendStack = stack; }
    BlendStack* GetBlendStack() const { return m_blendStack; }

private:
    AttachmentSlots m_slots;
    Skeleton* m_skeleton = nullptr;
    EntityRef m_skeletonParent;
    uint32_t m_hiddenJoints[(kMaxJoints + 31) / 32] = {};
    Array<HitCapsule> m_hitCapsules;
    BlendStack* m_blendStack = nullptr;
};

}  // namespace Yx
