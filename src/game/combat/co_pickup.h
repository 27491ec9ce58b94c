// CoPickup: the base of held things (weapons, pickups): who holds it, the
// joint it hangs from, its inventory slot, whether it is active, and its
// visibility. CoWeapon derives from it, so it lives in combat; the pickup
// component's own behaviour (its attributes, its look, the pickup road)
// completes it.
//
// So far: SetHolder stores the holder and slot, gives the pickup the
// holder's team (through the gameplay seam) and re-attaches when asked;
// Reattach parents the pickup's transform to its joint on the holder's root
// skeleton (at the joint's current placement), or to the holder's
// transform without a joint there; SetActive stores the flag and calls the
// activation hook.
//
// Ownership: the holder is an entity handle, never an owning pointer.
// Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoPickup : public Component {
    YX_RTTI_DECLARE(CoPickup)
public:
    CoPickup() = default;
    ~CoPickup() override = default;

    Entity* GetHolder() const { return m_holder.Peek(); }
    const Name& GetAttachJoint() const { return m_attachJoint; }
    int32_t GetSlot() const { return m_slot; }
    bool IsActive() const { return m_active; }
    float GetVisibility() const { return m_visibility; }
    bool IsVisible() const { return m_visible; }
    void SetVisibility(float visibility, bool visible) {
        m_visibility = visibility;
        m_visible = visible;
    }

    // holder (null: none) and slot (InventorySlots; -1 none); the holder's
    // team becomes the pickup's; with reattach the pickup is attached.
    virtual void SetHolder(Entity* holder, bool reattach, int32_t slot);
    // The empty name changes nothing; otherwise stored, and the pickup is
    // attached again when held.
    void SetAttachJoint(const Name& joint);
    // Nothing when unchanged; otherwise stored, then OnActiveChanged.
    void SetActive(bool active);
    // Attaches the pickup's transform to its holder again (nothing without a
    // holder or a transform).
    virtual void Reattach();
    // True for the empty joint; else whether the joint is found on the
    // holder's skeleton, or on the skeleton of the holder's accessory that
    // weapons attach to.
    bool CanAttachToJoint() const;

protected:
    // ---- For weapons: the attach joint stored without re-attaching (a
    // weapon re-attaches once at a joint of a shot, then restores its own).
    void StoreAttachJoint(const Name& joint) { m_attachJoint = joint; }

    // The activation hook: the active flag changed.
    virtual void OnActiveChanged(bool active) {}

private:
    EntityRef m_holder;
    Name m_attachJoint;
    int32_t m_slot = -1;
    bool m_active = false;
    float m_visibility = 1.0f;
    bool m_visible = true;
};

}  // namespace Yx
