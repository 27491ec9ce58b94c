// What the mechs library gives the libraries below it at start-up: combat's
// inventory link, answered by the holder's CoInventory, and the mech side of
// the simulated player controller's seam (inventory slots, emplacement
// items, the player's creation with its loadout and outfit, the chassis
// item, the chassis' sound values), derived from the weapons' part so that
// what that part routes stays.
//
// Threading: main thread, inside the Game world's tick.
#include "game/combat/combat_inventory_link.h"
#include "game/combat/combat_player_mech_seams.h"
#include "game/combat/co_weapon.h"
#include "game/mechs/co_chassis.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/co_mech_driver.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/inventory_internal.h"
#include "game/mechs/mechs_seams.h"
#include "object/entity/entity.h"
#include "object/prototype/prototype_library.h"

namespace Yx {

namespace {

// Stateless adapter: it looks the CoInventory up anew on each call and keeps no pointer between
// calls. A holder without one is an ordinary case, answered with false, null or an empty name, or
// by doing nothing.
class MechsInventoryLink final : public CombatInventoryLink {
public:
    // True means the accessory was found, whether it was dropped or faded out.
    bool DropAccessory(Entity& holder, const Name& accessory, const vec3& direction) override {
        CoInventory* inventory = CoInventory::Of(&holder);
        // A holder without an inventory and an unknown accessory share the answer -1, so one test
        // covers both, and inventory is known to be non-null after it.
        const int32_t index = inventory != nullptr ? inventory->FindAccessory(accessory) : -1;
        if (index < 0)
            return false;
        // Only an accessory described with a rigid body can be dropped along direction; one
        // without is removed over the fade time, and direction goes unused.
        if (inventory->AccessoryAt(uint32_t(index)).description.rigidBody.IsValid())
            inventory->DropAccessory(uint32_t(index), direction);
        else
            inventory->RemoveAccessoryByName(accessory, CoInventory::kAccessoryFadeSeconds);
        return true;
    }

    void RearmAfterArmorLoss(Entity& holder) override {
        CoInventory* inventory = CoInventory::Of(&holder);
        if (inventory == nullptr)
            return;
        // The alternate weapon goes to the melee slot whichever slot is current, and the early
        // return keeps the current weapon from being rebuilt as well. The slot is cleared before
        // the new entity is created in it.
        if (inventory->alternateWeapon) {
            inventory->ClearSlot(kSLOT_Melee);
            inventory->CreateWeaponEntity(inventory->alternateWeapon, kSLOT_Melee);
            return;
        }
        const int32_t slot = inventory->GetCurrentWeaponSlot();
        const Entity* current = inventory->GetSlotEntity(slot);
        // Without an alternate weapon, the current one is created again in its own slot from the
        // prototype it came from. An empty slot or a prototype name that is not found leaves
        // everything as it was.
        RTTIPrototype* prototype = current != nullptr ? FindPrototype(current->GetPrototypeName()) : nullptr;
        if (prototype != nullptr)
            inventory->CreateWeaponEntity(PrototypeRef(prototype), slot);
    }

    void DetachDismemberedAccessories(Entity& holder, const Name& joint, Entity* gib) override {
        if (CoInventory* inventory = CoInventory::Of(&holder))
            inventory->DetachDismemberedAccessories(joint, gib);
    }

    Entity* GetAccessoryEntity(const Entity& holder, const Name& accessory) const override {
        const CoInventory* inventory = CoInventory::Of(&holder);
        return inventory != nullptr ? inventory->GetAccessoryByName(accessory) : nullptr;
    }

    // Builds on GetAccessoryEntity, so a missing inventory and an unknown name both answer false,
    // with out left unwritten.
    bool GetAccessoryTransform(const Entity& holder, const Name& accessory, Transform& out) const override {
        Entity* entity = GetAccessoryEntity(holder, accessory);
        if (entity == nullptr)
            return false;
        out = AbsTransformOf(*entity);
        return true;
    }

    // The current weapon is whatever entity sits in the current slot, so null can mean an empty
    // slot as well as no inventory.
    Entity* GetCurrentWeapon(const Entity& holder) const override {
        const CoInventory* inventory = CoInventory::Of(&holder);
        return inventory != nullptr ? inventory->GetSlotEntity(inventory->GetCurrentWeaponSlot()) : nullptr;
    }

    Entity* GetWeaponInSlot(const Entity& holder, int32_t slot) const override {
        const CoInventory* inventory = CoInventory::Of(&holder);
        return inventory != nullptr ? inventory->GetSlotEntity(slot) : nullptr;
    }

    Name AccessoryUsedForWeaponAttachment(const Entity& holder) const override {
        const CoInventory* inventory = CoInventory::Of(&holder);
        return inventory != nullptr ? inventory->accessoryUsedForWeaponAttachment : Name();
    }

    bool HasInventory(const Entity& holder) const override { return CoInventory::Of(&holder) != nullptr; }

    // The two flags are fixed here; callers of the link cannot choose them.
    Entity* AttachAccessory(Entity& holder, const AccessoryInfo& accessory) override {
        CoInventory* inventory = CoInventory::Of(&holder);
        return inventory != nullptr ? inventory->AttachAccessory(accessory, true, false) : nullptr;
    }

    void RemoveAccessory(Entity& holder, Entity& accessory, float derezSeconds) override {
        CoInventory* inventory = CoInventory::Of(&holder);
        if (inventory == nullptr)
            return;
        // Matches by handle, so the accessory must belong to this holder's inventory; otherwise
        // the loop ends and nothing changes.
        for (uint32_t i = 0; i < inventory->AccessoryCount(); ++i)
            if (inventory->AccessoryAt(i).entity.Handle() == accessory.Handle()) {
                inventory->RemoveAccessoryAt(i, derezSeconds);
                // Leaves at once because the removal may shift the entries, which would make i and
                // the count unreliable.
                return;
            }
    }

    // The three sound calls hand their arguments on unchanged. The inventory does the work, and a
    // holder without one makes no sound through this path.
    void StartWeaponSound(Entity& holder, const SoundCue& cue, const vec3& position, int32_t modifierParameter,
                          float modifierValue, int32_t countParameter, int32_t playerParameter) override {
        if (CoInventory* inventory = CoInventory::Of(&holder))
            inventory->StartWeaponSound(cue, position, modifierParameter, modifierValue, countParameter,
                                        playerParameter);
    }
    void RefreshWeaponSound(Entity& holder, const SoundCue& cue, const vec3& position) override {
        if (CoInventory* inventory = CoInventory::Of(&holder))
            inventory->RefreshWeaponSound(cue, position);
    }
    void StopWeaponSound(Entity& holder, const SoundCue& cue, int32_t keyOffParameter, int32_t modifierParameter,
                         float modifierValue, int32_t countParameter) override {
        if (CoInventory* inventory = CoInventory::Of(&holder))
            inventory->StopWeaponSound(cue, keyOffParameter, modifierParameter, modifierValue, countParameter);
    }
};

// Stateless like the link above, but spread over four components: CoInventory, CoMech, CoChassis
// and CoMechDriver. Mind which entity a method takes: the outfit calls and HasMechDriver want the
// driver, while the driver animation calls want the mech and reach the driver through CoMech.
class MechPlayerMechSeams final : public CombatPlayerMechSeams {
public:
    bool HasInventory(const Entity& mech) const override { return CoInventory::Of(&mech) != nullptr; }
    Entity* SlotEntity(const Entity& mech, int32_t slot) const override {
        const CoInventory* inventory = CoInventory::Of(&mech);
        return inventory != nullptr ? inventory->GetSlotEntity(slot) : nullptr;
    }
    // The range is tested before the lookup, so a slot below 0 or at the slot count answers false
    // and never reaches GetEmplacementPrototype.
    bool EmplacementSlotFilled(const Entity& mech, int32_t slot) const override {
        const CoInventory* inventory = CoInventory::Of(&mech);
        return inventory != nullptr && slot >= 0 && slot < CoInventory::kEmplacementSlotCount &&
               inventory->GetEmplacementPrototype(slot) != nullptr;
    }
    const MechItem* EmplacementItem(const Entity& mech, int32_t slot) const override {
        const CoInventory* inventory = CoInventory::Of(&mech);
        return inventory != nullptr ? inventory->GetEmplacementItem(slot) : nullptr;
    }
    // Without an inventory the factor is the neutral 1, so a cost of 40 stays 40; a 0 here would
    // make emplacements free.
    float EmplacementCostMultiplier(const Entity& mech) const override {
        const CoInventory* inventory = CoInventory::Of(&mech);
        return inventory != nullptr ? inventory->EmplacementCostModifier() : 1.0f;
    }
    // The player's creation completed: each weapon gets its unlimited clip
    // and, on the owner's machine, its local twin.
    void OnPlayerCreationComplete(Entity& mech) override {
        if (CoInventory* inventory = CoInventory::Of(&mech))
            inventory->OnPlayerCreationComplete();
    }
    // Reads the chassis item from CoMech, whereas HasChassis asks for a CoChassis component, so
    // one answer does not imply the other.
    const Chassis* ChassisItem(const Entity& mech) const override {
        const CoMech* component = CoMech::Of(&mech);
        return component != nullptr ? GetMechItemAs<Chassis>(component->ChassisRef()) : nullptr;
    }
    bool HasChassis(const Entity& mech) const override { return CoChassis::Of(&mech) != nullptr; }
    bool HasMech(const Entity& mech) const override { return CoMech::Of(&mech) != nullptr; }
    // On false, head keeps the caller's value, so the result has to be tested before head is used.
    bool DriverHeadType(const Entity& mech, int32_t& head) const override {
        const CoMech* component = CoMech::Of(&mech);
        if (component == nullptr)
            return false;
        head = int32_t(component->GetDriverHeadType());
        return true;
    }
    // The flag arrives as an integer, and any value other than 0 counts as true, here and in
    // DriverGoIdle.
    void PlayDriverAnim(Entity& mech, int32_t animation, int32_t priority, int32_t flag) override {
        if (CoMech* component = CoMech::Of(&mech))
            component->PlayDriverAnim(animation, priority, flag != 0);
    }
    void DriverGoIdle(Entity& mech, int32_t flag) override {
        if (CoMech* component = CoMech::Of(&mech))
            component->DriverGoIdle(flag != 0);
    }
    void SetDriverAnimSpeed(Entity& mech, float speed) override {
        if (CoMech* component = CoMech::Of(&mech))
            component->SetDriverAnimSpeed(speed);
    }
    // Only zero or not zero matters: state 0 clears the downed condition, while 1 and 2 both set
    // it.
    void DriverMechStateChanged(Entity& mech, int32_t state) override {
        if (CoMech* component = CoMech::Of(&mech))
            component->SetDowned(state != 0);
    }
    bool HasMechDriver(const Entity& driver) const override { return CoMechDriver::Of(&driver) != nullptr; }

    // The player's creation: the slot's loadout and outfit, the same
    // records on every peer, rebuild what the prototype built.
    bool IsLoadoutValid(const Loadout& loadout) const override { return loadout.IsValid(); }
    // This is the build alone. The inventory's completion is a separate call,
    // OnPlayerCreationComplete, and validity is not tested here but through IsLoadoutValid.
    void SetMechLoadout(Entity& mech, const Loadout& loadout) override {
        if (CoMech* component = CoMech::Of(&mech))
            component->BuildMechFromLoadout(&loadout);
    }
    // False covers both a mech without the component and a GetLoadout that fails, so out is to be
    // used only after true.
    bool GetMechLoadout(const Entity& mech, Loadout& out) const override {
        const CoMech* component = CoMech::Of(&mech);
        return component != nullptr && component->GetLoadout(&out);
    }
    bool IsOutfitValid(const DriverOutfit& outfit) const override { return outfit.IsValid(); }
    // Takes the driver entity; given the mech's entity it would do nothing unless that also
    // carried a CoMechDriver.
    void SetDriverOutfit(Entity& driver, const DriverOutfit& outfit) override {
        if (CoMechDriver* component = CoMechDriver::Of(&driver))
            component->SetOutfit(&outfit);
    }
    bool GetDriverOutfit(const Entity& driver, DriverOutfit& out) const override {
        const CoMechDriver* component = CoMechDriver::Of(&driver);
        return component != nullptr && component->GetOutfit(&out);
    }
    void SetChassisSoundValues(Entity& mech, float movement, float turn, float tilt) override {
        CoChassis* chassis = CoChassis::Of(&mech);
        if (chassis == nullptr)
            return;
        // The movement value is written straight to the idleSpeed field, while turn and tilt go
        // through setters.
        chassis->idleSpeed = movement;
        chassis->SetTurnSoundParameter(turn);
        chassis->SetTiltSoundParameter(tilt);
    }
};

}  // namespace

void InstallMechsSeams() {
    // Static because the setters below receive plain addresses, which must stay valid after this
    // function returns. A second call installs the same two objects again.
    static MechsInventoryLink link;
    static MechPlayerMechSeams seams;
    SetCombatInventoryLink(&link);
    SetPlayerMechSeams(&seams);
}

namespace {
// The initializer runs the installation during static initialization. The function returns void,
// so the comma expression supplies the true that the constant needs, and nothing reads it
// afterwards.
[[maybe_unused]] const bool s_mechsSeamsInstalled = (InstallMechsSeams(), true);
}  // namespace

}  // namespace Yx
