/*
 * Keeps a carried item attached to its holder and sized for whether it is in use or put away.
 * Changes of holder, joint or equipped state lead to Reattach, which picks a joint, an attachment
 * point or the holder's own transform as parent and ends with OnReattached. m_active marks the
 * item chosen through SetActive and m_equipped decides where it is placed; the two can differ,
 * because activating one item also equips those in its DrawnInventorySlots. Sibling components, as
 * they are added, supply physics and impact settings or receive the unequipped scale.
 */
#include "game/combat/co_pickup.h"

#include "animation/co_skeleton.h"
#include "core/euler.h"
#include "core/trace.h"
#include "core/transform.h"
#include "effects/co_effect.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_inventory_link.h"
#include "game/rules/game_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics_rigid_body.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

YX_RTTI_DEFINE(CoPickup, Component)

namespace {

constexpr int32_t kPickupSlotCount = 14;  // kSLOT_Melee .. kSLOT_RightArm3
constexpr uint32_t kPickupLayerBits = 0x1F;

// The skeleton a held item hangs from: the holder's, or that of the
// holder's weapon-attachment accessory when the inventory has one.
CoSkeleton* HolderSkeleton(const Entity& holder) {
    const CombatInventoryLink& link = GetCombatInventoryLink();
    const Name accessoryName = link.AccessoryUsedForWeaponAttachment(holder);
    if (!accessoryName.IsEmpty()) {
        if (const Entity* accessory = link.GetAccessoryEntity(holder, accessoryName))
            if (CoSkeleton* worn = CoSkeleton::Of(accessory))
                return worn;
    }
    return CoSkeleton::Of(&holder);
}

Transform JointOffset(const vec3& eulers, const vec3& position) {
    return Transform{position, quat::FromEuler(Euler(eulers.x, eulers.y, eulers.z))};
}

// DrawnInventorySlots: elements outside 0-13 are refused when read.
void StoreDrawnSlots(CoPickup& pickup, const Array<InventorySlots>& slots) {
    pickup.drawnInventorySlots.Clear();
    for (InventorySlots slot : slots) {
        // Slots that pass keep their order and duplicates, while a refused one is reported and
        // left out: 3, 14, 5 is stored as 3, 5.
        if (slot >= 0 && slot < kPickupSlotCount) {
            pickup.drawnInventorySlots.PushBack(slot);
            continue;
        }
        const Entity* entity = pickup.GetEntity();
        Trace::Printf(TT_Object, TL_Error, "CoPickup: DrawnInventorySlots of %s: slot %d is outside 0-13; skipped",
                      entity != nullptr ? entity->CStr() : "<no entity>", int32_t(slot));
    }
}

}  // namespace

const AttributeList& CoPickup::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPickup, Component>([](AttributeDeclarer<CoPickup>& d) {
        using C = CoPickup;
        // Reading the key writes the joint directly. Unlike SetAttachJoint it accepts an empty
        // name, which is how an equipped item comes to hang by RootOffset, and it does not
        // reattach.
        d.Accessor<Name>(
             "AttachJoint", [](const C& c) { return c.GetAttachJoint(); },
             [](C& c, const Name& joint) { c.m_attachJoint = joint; })
            .SetDescription("The joint at which the pickup will attempt to attach itself when equipped.");
        d.Member("UnequipJoint", &C::unequipJoint)
            .SetDescription("The joint at which the pickup will attempt to attach itself when unequipped.");
        d.Member("UnequipAttachPoint", &C::unequipAttachPoint)
            .SetDescription("The attach point at which the pickup will attempt to attach itself when unequipped.");
        d.Accessor<Array<InventorySlots>>(
             "DrawnInventorySlots", [](const C& c) { return c.drawnInventorySlots; },
             [](C& c, const Array<InventorySlots>& slots) { StoreDrawnSlots(c, slots); })
            .SetDescription("List of slots for items that should be drawn at the same time as this item.");
        d.Member("ScaleWhenUnequipped", &C::scaleWhenUnequipped)
            .SetDescription("Sclaes the weapon when it's holstered. 0 == hidden");
        d.Member("RootOffset", &C::rootOffset)
            .SetDescription("Root offset - only used if the AttachJoint is unspecified");
        d.Member("AttachOffset", &C::attachOffset)
            .SetDescription("Attach offset - only used if the AttachJoint is specified");
        d.Member("AttachOffsetEulers", &C::attachOffsetEulers)
            .SetDescription("Rotation offset for attached targets in eulers.");
        d.Member("UnequipOffset", &C::unequipOffset)
            .SetDescription("Unequip offset - only used if the UnequipJoint is specified");
        d.Member("CollisionLayer", &C::collisionLayer).SetDescription("Collision layer to use when dropped.");
        d.Member("RigidBody", &C::rigidBody).SetDescription("Rigid body RsRef to use in combat and when dropped.");
        d.Member("FixedOnDrop", &C::fixedOnDrop).SetDescription("Use fixed physics when dropped.");
        d.Member("ImpactEffects", &C::impactEffects).SetDescription("Set of data for playing impact SFX and VFX.");
    });
}

CoPickup::CoPickup() : m_attachJoint(Name::Intern("Rt_Prop")) {}

CoPickup::~CoPickup() {
    // A point left reserved would stay taken by an entity that is gone.
    if (!m_unequipPoint.IsEmpty())
        m_unequipPoint.Release();
}

void CoPickup::SetHolder(Entity* holder, bool reattach, int32_t slot) {
    // Peek gives null for a holder that no longer exists, which would equal a null argument. The
    // second test still clears that leftover handle, whose value goes into HashSyncState.
    if (m_holder.Peek() != holder || (holder == nullptr && !m_holder.IsEmpty()))
        m_holder.Set(holder);
    m_slot = slot;
    Entity* self = GetEntity();
    if (reattach && self != nullptr) {
        if (auto* body = RTTICast<CoPhysicsRigidBody>(self->GetCachedComponent(kEntityCache_Physics))) {
            // The item is parented from now on: a plain transform in place
            // of the body.
            Component::Destroy(body);
            self->AddTransform();
        }
    }
    // The item takes its holder's team, getting a team component first if it has none. With a null
    // holder, or one without a team, it keeps the team it had, which Tick compares.
    if (holder != nullptr && self != nullptr && holder->GetCachedComponent(kEntityCache_Team) != nullptr) {
        if (self->GetCachedComponent(kEntityCache_Team) == nullptr)
            self->AddCoTeam();
        GetCombatGameplay().SetTeam(*self, holder->GetTeamIndex(), true);
    }
    // Has to come last, because Reattach parents whatever transform the entity has now, including
    // one just added in place of a body.
    if (reattach)
        Reattach();
}

void CoPickup::SetAttachJoint(const Name& joint) {
    // An empty name is ignored and does not clear the joint. Without a holder the new joint is
    // only stored and waits for the next Reattach.
    if (joint.IsEmpty() || joint == m_attachJoint)
        return;
    m_attachJoint = joint;
    if (GetHolder() != nullptr)
        Reattach();
}

void CoPickup::SetActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    // The item may already be in this state, drawn along by another item's list or set through
    // SetEquipped; attaching it again is then skipped.
    if (m_equipped != active)
        ApplyEquipped(active);
    const Entity* holder = GetHolder();
    if (holder != nullptr && drawnInventorySlots.Count() > 0) {
        const CombatInventoryLink& link = GetCombatInventoryLink();
        // Companions go through ApplyEquipped and not SetActive: their own lists are not followed,
        // so two items naming each other cannot call back and forth, and their m_active stays as
        // it was.
        for (InventorySlots slot : drawnInventorySlots) {
            if (slot < 0 || slot >= kPickupSlotCount)
                continue;
            Entity* item = link.GetWeaponInSlot(*holder, slot);
            CoPickup* pickup = item != nullptr ? item->GetComponent<CoPickup>() : nullptr;
            if (pickup != nullptr && pickup->m_equipped != active)
                pickup->ApplyEquipped(active);
        }
    }
    Clear(active);
}

void CoPickup::SetEquipped(bool equipped) {
    if (equipped != m_equipped)
        ApplyEquipped(equipped);
}

void CoPickup::ApplyEquipped(bool equipped) {
    // Set before Reattach, which chooses the item's place by this flag.
    m_equipped = equipped;
    Reattach();
    SetVisualScale(equipped ? 1.0f : scaleWhenUnequipped);
}

void CoPickup::Reattach() {
    Entity* holder = GetHolder();
    Entity* self = GetEntity();
    CoTransform* transform = self != nullptr ? self->GetCoTransform() : nullptr;
    // Without a holder the transform keeps its present parent, and OnReattached still runs.
    if (holder == nullptr || transform == nullptr) {
        OnReattached();
        return;
    }
    bool placed = false;
    if (CoSkeleton* skeleton = HolderSkeleton(*holder)) {
        if (m_equipped) {
            if (!m_unequipPoint.IsEmpty())
                m_unequipPoint.Release();
            if (!m_attachJoint.IsEmpty())
                placed = skeleton->AttachToJoint(*transform, m_attachJoint,
                                                 JointOffset(attachOffsetEulers, attachOffset));
        } else if (!unequipAttachPoint.IsEmpty()) {
            // A point this item holds already is given back first, so that
            // placing it again does not take a second one.
            if (!m_unequipPoint.IsEmpty())
                m_unequipPoint.Release();
            // When no point is free, placed stays false and the item goes to the RootOffset
            // fallback below; UnequipJoint is not tried in its stead.
            AttachmentSlots& slots = skeleton->GetAttachmentSlots();
            if (slots.HasFreePoint(unequipAttachPoint)) {
                m_unequipPoint = slots.Reserve(unequipAttachPoint, self);
                if (!m_unequipPoint.IsEmpty() && m_unequipPoint.AttachEntity(self)) {
                    transform->SetRelPosition(vec3(0.0f, 0.0f, 0.0f));
                    transform->SetRelOrientation(quat());
                    placed = true;
                }
            }
        } else if (!unequipJoint.IsEmpty()) {
            placed = skeleton->AttachToJoint(*transform, unequipJoint, JointOffset(attachOffsetEulers, unequipOffset));
        } else if (!m_attachJoint.IsEmpty()) {
            // With neither unequip key set, the item stays at the joint and offset it has when
            // equipped; only ScaleWhenUnequipped tells the two states apart.
            placed =
                skeleton->AttachToJoint(*transform, m_attachJoint, JointOffset(attachOffsetEulers, attachOffset));
        }
    }
    // Reached with no skeleton, a joint that could not be used, no free point or no joint name.
    // The parent is the holder itself, even when an accessory's skeleton was tried.
    if (!placed) {
        const Transform offset{rootOffset, quat()};
        transform->SetParent(holder->GetCoTransform(), &offset);
    }
    OnReattached();
}

void CoPickup::SetVisualScale(float scale) {
    // A scale of 0.5 shows the mesh at half size with its effect at full intensity; 0 or less
    // hides the mesh and sets the intensity to 0. A hidden mesh is not given the zero scale and
    // keeps its last one.
    const bool visible = scale > 0.0f;
    Entity* self = GetEntity();
    if (CoRenderMesh* mesh = CoRenderMesh::Of(self)) {
        mesh->SetVisible(visible);
        if (visible)
            mesh->SetScale(scale);
    }
    if (auto* effect = self != nullptr ? self->GetComponent<CoEffect>() : nullptr)
        effect->SetIntensity(visible ? 1.0f : 0.0f);
}

bool CoPickup::HasAttachJoint(const Entity* holder, const Name& joint) {
    if (joint.IsEmpty())
        return true;
    CoSkeleton* skeleton = holder != nullptr ? HolderSkeleton(*holder) : nullptr;
    return skeleton != nullptr && skeleton->FindJoint(joint) >= 0;
}

bool CoPickup::CanAttachToJoint() const { return m_attachJoint.IsEmpty() || HasAttachJoint(GetHolder(), m_attachJoint); }

void CoPickup::Tick(float) {
    // The outcome depends on the local player and so can differ between machines. The item is left
    // alone only when it and the local player both have a team and the teams are equal; otherwise
    // it is hidden, also when there is no local player.
    const Entity* local = GetLocalPlayerEntity();
    const Entity* self = GetEntity();
    if (local != nullptr && self != nullptr && local->GetCachedComponent(kEntityCache_Team) != nullptr &&
        self->GetCachedComponent(kEntityCache_Team) != nullptr && local->GetTeamIndex() == self->GetTeamIndex())
        return;
    SetVisualScale(0.0f);
}

void CoPickup::OnSiblingAdded(Component& sibling) {
    if (auto* body = RTTICast<CoPhysicsRigidBody>(&sibling)) {
        // Rows compared: the reference's flag bits do not count.
        if (body->GetRigidBodyResource().Row() != rigidBody.Row()) {
            // A body with a different resource replaces the resource, layer and fixed flag
            // together; with the same resource the present values stand. Impact effects are taken
            // over either way.
            rigidBody = body->GetRigidBodyResource();
            // The mask keeps the low five bits of the filter as the layer: 0x2A3 gives layer 3.
            collisionLayer = CollisionLayer(body->GetCollisionFilter() & kPickupLayerBits);
            fixedOnDrop = body->IsFixed();
        }
        impactEffects = body->GetImpactEffects();
    } else if (sibling.IsA(CoRenderMesh::StaticType())) {
        if (scaleWhenUnequipped != 1.0f)
            SetVisualScale(scaleWhenUnequipped);
    } else if (sibling.IsA(CoEffect::StaticType())) {
        SetVisualScale(scaleWhenUnequipped);
    }
}

void CoPickup::HashSyncState(SyncStateHash& hash) const {
    hash.Int(m_holder.Handle());
    // Active is bit 0 and equipped bit 1. An active item in hand gives 3; one merely drawn along
    // by another gives 2.
    hash.Word(uint32_t(m_active) | uint32_t(m_equipped) << 1);
}

}  // namespace Yx
