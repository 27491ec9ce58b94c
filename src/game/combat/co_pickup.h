// CoPickup: the component of an item another entity (its holder) carries:
// a weapon, a tool or a prop. It keeps the holder and its inventory slot,
// whether the item is equipped (drawn) or stowed and whether it is active;
// it hangs the item from a joint or an attachment point of the holder's
// skeleton (or at RootOffset on the holder when no placement succeeds),
// scales its visuals while stowed, gives it the holder's team, and keeps
// the physical description the dropped item uses. CoWeapon derives from it.
//
// The holder's skeleton is the holder's own, or that of the holder's
// accessory that weapons attach to when the inventory names one that
// exists. The inventory is reached through CombatInventoryLink, the team
// through the gameplay seam.
//
// Lock-step: OnTick hides items of another team than the local player's;
// that and the scale touch presentation only (the mesh's shown flag and
// scale, the effect's intensity), which no Game-world code reads.
//
// Ownership: the holder is a counted entity handle, never an owning
// pointer; the unequip reservation is given back when the item is equipped
// again or destroyed. Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "animation/attachment_slots.h"
#include "core/array.h"
#include "core/name.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "physics/components/impact_effects_data.h"
#include "physics/components/physics_rigid_body.h"
#include "physics/world/collision_layers.h"
#include "resources/rs_ref.h"
#include "sim/game_enums.h"

namespace Yx {

class CoSkeleton;

class CoPickup : public Component {
    YX_RTTI_DECLARE(CoPickup)
public:
    static const AttributeList& GetAttributeList();

    CoPickup();
    // Gives back a reserved unequip point.
    ~CoPickup() override;

    Entity* GetHolder() const { return m_holder.Peek(); }
    const Name& GetAttachJoint() const { return m_attachJoint; }
    int32_t GetSlot() const { return m_slot; }
    bool IsActive() const { return m_active; }
    bool IsEquipped() const { return m_equipped; }
    float GetVisibility() const { return m_visibility; }
    bool IsVisible() const { return m_visible; }
    void SetVisibility(float visibility, bool visible) {
        m_visibility = visibility;
        m_visible = visible;
    }

    // holder (null: none) and slot (InventorySlots; -1 none). With reattach
    // a rigid body gives way to a plain transform and the item is placed;
    // a holder with a team component gives the item its team.
    virtual void SetHolder(Entity* holder, bool reattach, int32_t slot);
    // Nothing for the empty name or the current one; otherwise stored, and
    // the item is placed again when held.
    void SetAttachJoint(const Name& joint);
    // Nothing when unchanged; otherwise stored, carried to the equipped
    // state of this item and of the items of DrawnInventorySlots, then
    // Clear(active).
    void SetActive(bool active);
    // Nothing when unchanged; otherwise stored, placed again and rescaled
    // (1 equipped, ScaleWhenUnequipped stowed).
    void SetEquipped(bool equipped);
    // Places the item on its holder by the flags and the attributes, then
    // OnReattached (alone without an entity, a transform or a holder).
    virtual void Reattach();
    // Above 0: shown at that scale, effect intensity 1; else hidden,
    // intensity 0.
    void SetVisualScale(float scale);
    // Whether holder's skeleton can take an item at joint (true for the
    // empty name).
    static bool HasAttachJoint(const Entity* holder, const Name& joint);
    // HasAttachJoint for the holder and AttachJoint (false without a holder
    // unless the joint is empty).
    bool CanAttachToJoint() const;

    // ---- Component.
    // Hides the item unless the local player's entity has its team.
    void Tick(float dt) override;
    // The holder and the equip switches (visibility is presentation).
    void HashSyncState(SyncStateHash& hash) const override;
    void OnSiblingAdded(Component& sibling) override;

    // ---- Hooks, in order; empty here.
    virtual void OnReattached() {}
    // The holder's inventory: the player entity is complete.
    virtual void OnHolderCreationComplete() {}
    // The inventory made another item of the same holder (or this one).
    virtual void OnOtherItemCreated(Entity* other) {}
    // The activation hook, called last by SetActive; calls OnActiveChanged.
    virtual void Clear(bool active) { OnActiveChanged(active); }

    // ---- Attributes.
    Name unequipJoint;
    Name unequipAttachPoint;
    // Only InventorySlots 0-13 (others are refused when read).
    Array<InventorySlots> drawnInventorySlots;
    float scaleWhenUnequipped = 1.0f;
    RsRef<PhysicsRigidBody> rigidBody;
    CollisionLayer collisionLayer = kLAYER_Interactible;
    ImpactEffectsData impactEffects;
    bool fixedOnDrop = false;
    vec3 rootOffset{0.0f, 1.0f, 1.0f};
    vec3 attachOffset{0.0f, 0.0f, 0.0f};
    vec3 attachOffsetEulers{0.0f, 0.0f, 0.0f};  // degrees
    vec3 unequipOffset{0.0f, 0.0f, 0.0f};

    const AttachmentSlotRef& GetUnequipPoint() const { return m_unequipPoint; }

protected:
    // ---- For weapons: the attach joint stored without re-attaching (a
    // weapon re-attaches once at a joint of a shot, then restores its own).
    void StoreAttachJoint(const Name& joint) { m_attachJoint = joint; }

    // The activation hook of the earlier interface: the active flag changed.
    virtual void OnActiveChanged(bool active) {}

private:
    // Sets the equipped flag, places and rescales (no unchanged check).
    void ApplyEquipped(bool equipped);

    EntityRef m_holder;
    Name m_attachJoint;
    AttachmentSlotRef m_unequipPoint;
    int32_t m_slot = -1;
    bool m_active = false;
    bool m_equipped = false;
    float m_visibility = 1.0f;
    bool m_visible = true;
};

}  // namespace Yx
