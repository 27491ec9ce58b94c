// CombatInventoryLink: what combat asks of a holder's inventory. The
// inventory (CoInventory) belongs to the mechs, above combat, so combat
// declares the link here and the inventory installs its implementation at
// start-up. These operations are the link's whole interface.
//
// Until an inventory is installed nothing is dropped, swapped, detached or
// played, and every query answers none. Main thread, inside the Game
// world's tick; the link does not own what it is given.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "core/vec3.h"

namespace Yx {

struct AccessoryInfo;
class Entity;
struct SoundCue;
struct Transform;

class CombatInventoryLink {
public:
    virtual ~CombatInventoryLink() = default;

    // Drops the holder's accessory of that name through the inventory's drop
    // road (physics body, launched along direction, a world-space vector
    // whose length scales the speed; derez, AccessoryDroppedMessage); one
    // without a physical description fades out over a second instead.
    // False when the holder has none of that name.
    virtual bool DropAccessory(Entity& holder, const Name& accessory, const vec3& direction) { return false; }
    // After the holder lost its armour: the alternate weapon goes into the
    // melee slot, or the current weapon entity is made anew.
    virtual void RearmAfterArmorLoss(Entity& holder) {}
    // The accessories hung on joint or below it in the holder's root skeleton
    // leave with the gib (null: they are destroyed).
    virtual void DetachDismemberedAccessories(Entity& holder, const Name& joint, Entity* gib) {}
    // The accessory entity of that name (the pickup's skeleton), or null.
    virtual Entity* GetAccessoryEntity(const Entity& holder, const Name& accessory) const { return nullptr; }
    // The world transform of the accessory of that name; false without one.
    virtual bool GetAccessoryTransform(const Entity& holder, const Name& accessory, Transform& out) const {
        return false;
    }
    // The current weapon's entity, or null.
    virtual Entity* GetCurrentWeapon(const Entity& holder) const { return nullptr; }
    // The weapon entity the holder would attack target with; the current
    // weapon until the inventory chooses.
    virtual Entity* GetBestWeaponFor(const Entity& holder, const Entity& target) const {
        return GetCurrentWeapon(holder);
    }
    // The weapon entity of slot (InventorySlots, 0-13), or null.
    virtual Entity* GetWeaponInSlot(const Entity& holder, int32_t slot) const { return nullptr; }
    // The accessory whose skeleton weapons attach to (the empty name: the
    // holder's own skeleton).
    virtual Name AccessoryUsedForWeaponAttachment(const Entity& holder) const { return Name(); }

    // ---- The accessories buff looks hang on a holder (the buffs' visuals).
    // Whether holder has an inventory.
    virtual bool HasInventory(const Entity& holder) const { return false; }
    // Attaches accessory; its new entity, or null.
    virtual Entity* AttachAccessory(Entity& holder, const AccessoryInfo& accessory) { return nullptr; }
    // Removes the attached accessory entity, fading it out over
    // derezSeconds (0: at once).
    virtual void RemoveAccessory(Entity& holder, Entity& accessory, float derezSeconds) {}

    // The fire sound that several weapons of one holder share: a weapon
    // registers (starts or joins it), has its parameters refreshed, and
    // stops (leaves it; the last one keys it off through keyOffParameter,
    // or stops it when that is -1). Parameter indexes of -1 are ignored.
    virtual void StartWeaponSound(Entity& holder, const SoundCue& cue, const vec3& position, int32_t modifierParameter,
                                  float modifierValue, int32_t countParameter, int32_t playerParameter) {}
    virtual void RefreshWeaponSound(Entity& holder, const SoundCue& cue, const vec3& position) {}
    virtual void StopWeaponSound(Entity& holder, const SoundCue& cue, int32_t keyOffParameter,
                                 int32_t modifierParameter, float modifierValue, int32_t countParameter) {}
};

// The installed link (never null: the defaults when none); Set answers the
// previously installed one (null: none).
CombatInventoryLink& GetCombatInventoryLink();
CombatInventoryLink* SetCombatInventoryLink(CombatInventoryLink* link);

}  // namespace Yx
