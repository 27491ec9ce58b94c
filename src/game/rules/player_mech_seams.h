// What the simulated player controller uses of the mech's parts: the
// inventory's weapon and emplacement slots, the weapons' operations and aim,
// the pilot's animations, the resource attraction radius, the chassis'
// sound values and the weapons' random-damage mode. Those parts live in the
// mechs and weapons libraries above the player controllers, so the rules
// declare the seam here and those libraries install their implementation
// at start-up.
//
// Until then no mech has an inventory, a pilot, an attraction component or
// a chassis: every query answers none and every operation does nothing.
// Main thread, inside the Game world's tick; the seam does not own what it
// is given.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class Chassis;
class Entity;
class MechItem;
class DriverOutfit;
class Loadout;

class PlayerMechSeams {
public:
    virtual ~PlayerMechSeams() = default;

    // ---- CoInventory.
    virtual bool HasInventory(const Entity& mech) const { return false; }
    // The entity in inventory slot (InventorySlots, 0-13), or null.
    virtual Entity* SlotEntity(const Entity& mech, int32_t slot) const { return nullptr; }
    // Emplacement slot (EmplacementSlots, 0-3) holds an item with a
    // prototype.
    virtual bool EmplacementSlotFilled(const Entity& mech, int32_t slot) const { return false; }
    // The Emplacement item of emplacement slot (0-3), or null.
    virtual const MechItem* EmplacementItem(const Entity& mech, int32_t slot) const { return nullptr; }
    // The inventory's emplacement cost multiplier (1 without one).
    virtual float EmplacementCostMultiplier(const Entity& mech) const { return 1.0f; }

    // ---- CoWeapon of a weapon entity; nothing without one.
    virtual bool HasWeapon(const Entity& weapon) const { return false; }
    virtual void BeginFire(Entity& weapon, int32_t mode) {}
    virtual void EndFire(Entity& weapon) {}
    virtual void AttemptReload(Entity& weapon) {}
    virtual void DryFire(Entity& weapon) {}
    virtual void ComputeAimTarget(Entity& weapon, const vec3& direction, const vec3& point) {}
    virtual bool AllowsPitchOverride(const Entity& weapon) const { return false; }
    // pitch: degrees, negative aiming up.
    virtual void SetAimPitch(Entity& weapon, float pitch) {}
    // The Game world's random-damage mode of the weapons (lock-step state).
    virtual void SetRandomDamageMode(bool on) {}

    // ---- The local twin of a weapon: its LocalGame-world copy, which
    // plays at once and sends the lock-step weapon operations. The local
    // player controller fires through it with the operations above.
    // The twin entity of weapon (a stale link is cleared), or null.
    virtual Entity* LocalTwin(Entity& weapon) const { return nullptr; }
    virtual bool IsReloading(const Entity& weapon) const { return false; }
    // Its clip is empty and it does not reload by itself (AllowAutoReload
    // false).
    virtual bool IsEmptyWithoutAutoReload(const Entity& weapon) const { return false; }
    // The weapon's fire-readiness query.
    virtual bool IsReadyToFire(const Entity& weapon) const { return false; }

    // ---- CoMech: the pilot's animations (MechDriverAnimationType values).
    virtual bool HasMech(const Entity& mech) const { return false; }
    // The head type of the mech's pilot (a HeadType value); false without
    // a mech.
    virtual bool DriverHeadType(const Entity& mech, int32_t& head) const { return false; }
    virtual void PlayDriverAnim(Entity& mech, int32_t animation, int32_t priority, int32_t flag) {}
    virtual void DriverGoIdle(Entity& mech, int32_t flag) {}
    // The pilot's current animation's speed (1: normal).
    virtual void SetDriverAnimSpeed(Entity& mech, float speed) {}
    // The mech went down (1) or got up (0).
    virtual void DriverMechStateChanged(Entity& mech, int32_t state) {}
    // The chassis item of the mech's loadout (its camera settings); null
    // without one.
    virtual const Chassis* ChassisItem(const Entity& mech) const { return nullptr; }

    // ---- Player creation: the mech's loadout, its pilot's outfit and
    // the steps after the player is made. The records are the slot's (its
    // extended record), validated when they were read.
    // Its legs and chassis resolve to items of those kinds
    // (Loadout::IsValid).
    virtual bool IsLoadoutValid(const Loadout& loadout) const { return false; }
    virtual void SetMechLoadout(Entity& mech, const Loadout& loadout) {}
    // The loadout the mech carries (as its prototype built it); false
    // without a mech.
    virtual bool GetMechLoadout(const Entity& mech, Loadout& out) const { return false; }
    // driver has a pilot component (CoMechDriver).
    virtual bool HasMechDriver(const Entity& driver) const { return false; }
    // Its head resolves to a head item (DriverOutfit::IsValid).
    virtual bool IsOutfitValid(const DriverOutfit& outfit) const { return false; }
    virtual void SetDriverOutfit(Entity& driver, const DriverOutfit& outfit) {}
    virtual bool GetDriverOutfit(const Entity& driver, DriverOutfit& out) const { return false; }
    // CoInventory::OnPlayerCreationComplete.
    virtual void OnPlayerCreationComplete(Entity& mech) {}
    // The mech's paint job applied, its weapon mounts and item-slot table
    // refreshed.
    virtual void RefreshMech(Entity& mech) {}
    // The chassis starts the effects of a local player's mech.
    virtual void StartLocalPlayerEffects(Entity& mech) {}

    // ---- CoSuck: radius (world units) and force multiplier; false
    // without one.
    virtual bool GetSuck(const Entity& mech, float& radius, float& multiplier) const { return false; }
    virtual void SetSuck(Entity& mech, float radius, float multiplier) {}

    // ---- CoChassis: the movement value and the turn and tilt sound
    // parameters (presentation); false without a chassis.
    virtual bool HasChassis(const Entity& mech) const { return false; }
    virtual void SetChassisSoundValues(Entity& mech, float movement, float turn, float tilt) {}
};

// The installed seam (never null: the defaults when none); Set answers the
// previously installed one (null: none).
PlayerMechSeams& GetPlayerMechSeams();
PlayerMechSeams* SetPlayerMechSeams(PlayerMechSeams* seams);

}  // namespace Yx
