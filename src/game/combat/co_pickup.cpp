#include "game/combat/co_pickup.h"

#include "animation/co_skeleton.h"
#include "core/transform.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_inventory_link.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoPickup, Component)

namespace {

// The skeleton a held pickup hangs from: the holder's, or that of the
// holder's accessory that weapons attach to.
CoSkeleton* AttachSkeletonOf(const Entity& holder, const Name& joint) {
    CoSkeleton* own = CoSkeleton::Of(&holder);
    if (own != nullptr && own->FindJoint(joint) >= 0)
        return own;
    const CombatInventoryLink& link = GetCombatInventoryLink();
    const Entity* accessory = link.GetAccessoryEntity(holder, link.AccessoryUsedForWeaponAttachment(holder));
    CoSkeleton* worn = CoSkeleton::Of(accessory);
    return worn != nullptr && worn->FindJoint(joint) >= 0 ? worn : nullptr;
}

}  // namespace

void CoPickup::SetHolder(Entity* holder, bool reattach, int32_t slot) {
    m_holder.Set(holder);
    m_slot = slot;
    Entity* self = GetEntity();
    if (holder != nullptr && self != nullptr) {
        const int32_t team = holder->GetTeamIndex();
        GetCombatGameplay().SetTeam(*self, team >= 0 ? team : 0, false);
    }
    if (reattach)
        Reattach();
}

void CoPickup::SetAttachJoint(const Name& joint) {
    if (joint.IsEmpty())
        return;
    m_attachJoint = joint;
    if (GetHolder() != nullptr)
        Reattach();
}

void CoPickup::SetActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    OnActiveChanged(active);
}

void CoPickup::Reattach() {
    Entity* holder = GetHolder();
    Entity* self = GetEntity();
    CoTransform* transform = self != nullptr ? self->GetCoTransform() : nullptr;
    if (holder == nullptr || transform == nullptr)
        return;
    CoSkeleton* skeleton = m_attachJoint.IsEmpty() ? nullptr : AttachSkeletonOf(*holder, m_attachJoint);
    if (skeleton != nullptr && skeleton->AttachToJoint(*transform, m_attachJoint, Transform()))
        return;
    transform->SetParent(holder->GetCoTransform());
}

bool CoPickup::CanAttachToJoint() const {
    if (m_attachJoint.IsEmpty())
        return true;
    const Entity* holder = GetHolder();
    return holder != nullptr && AttachSkeletonOf(*holder, m_attachJoint) != nullptr;
}

}  // namespace Yx
