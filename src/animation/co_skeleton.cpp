#include "animation/co_skeleton.h"

#include "animation/skeleton.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

namespace {

// Deeper chains than this are taken as a loop of skeleton parents.
constexpr int kMaxSkeletonDepth = 64;

AttachmentPointTableRef GetTable(const CoSkeleton& skeleton) { return skeleton.GetAttachmentPointTable(); }
void SetTable(CoSkeleton& skeleton, const AttachmentPointTableRef& table) { skeleton.SetAttachmentPointTable(table); }

}  // namespace

YX_RTTI_DEFINE(CoSkeleton, Component)

const AttributeList& CoSkeleton::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoSkeleton, Component>([](AttributeDeclarer<CoSkeleton>& d) {
        d.Accessor<AttachmentPointTableRef>("AttachmentPointTable", &GetTable, &SetTable)
            .SetDescription("Resource containing a table of attachment points.");
    });
}

CoSkeleton* CoSkeleton::Of(const Entity* entity) {
    if (entity == nullptr)
        return nullptr;
    return static_cast<CoSkeleton*>(entity->GetCachedComponent(kEntityCache_Skeleton, CoSkeleton::StaticType()));
}

void CoSkeleton::OnAdded() {
    Component::OnAdded();
    m_slots.owner.Set(GetEntity());
}

Skeleton* CoSkeleton::SetSkeleton(Skeleton* skeleton) {
    Skeleton* previous = m_skeleton;
    m_skeleton = skeleton;
    return previous;
}

CoSkeleton* CoSkeleton::GetRootSkeletonComponent() {
    CoSkeleton* root = this;
    for (int depth = 0; depth < kMaxSkeletonDepth; ++depth) {
        CoSkeleton* parent = Of(root->m_skeletonParent.Peek());
        if (parent == nullptr || parent == root)
            return root;
        root = parent;
    }
    return root;
}

Skeleton* CoSkeleton::GetRootSkeleton() { return GetRootSkeletonComponent()->m_skeleton; }

bool CoSkeleton::AttachToJoint(CoTransform& transform, const Name& joint, const Transform& offset) {
    Skeleton* root = GetRootSkeleton();
    return root != nullptr && root->AttachToJoint(transform, joint, offset);
}

}  // namespace Yx
