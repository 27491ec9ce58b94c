// CoSkeleton: the skeleton component, as far as attachment points need it:
// its attribute AttachmentPointTable, the embedded AttachmentSlots, the
// skeleton instance it drives and the skeleton it is slaved under. The
// skeleton component's own passes (pose, blend stack, slaving) complete it.
//
// Ownership: the skeleton instance is borrowed and must outlive the
// component or be unset first. Threading: main thread only.
#pragma once
#include "animation/attachment_slots.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"

namespace Yx {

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

private:
    AttachmentSlots m_slots;
    Skeleton* m_skeleton = nullptr;
    EntityRef m_skeletonParent;
};

}  // namespace Yx
