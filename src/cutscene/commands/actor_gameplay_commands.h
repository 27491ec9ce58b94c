// The cutscene commands that change an actor's gameplay state while a
// cutscene plays: buffs, weapons drawn, hidden and fired, the outfit, damage
// and the stance effect. Most put their change back at the end of their
// shot (CurrentShotOnly) or when the run ends, and only on the actor they
// changed, whose handle they hold; releasing the handle after the undo makes
// each undo happen once.
//
// Lock-step: every change is Game-world state made from cutscene data on
// every peer alike; the outfit's material pick draws from the inventory's
// generator and the outfit's gore gate reads the game's set-up, never the
// local options. Main thread, inside the Game tick.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "cutscene/commands/cutscene_command_support.h"
#include "cutscene/cutscene_command.h"
#include "game/buffs/buff.h"
#include "game/mechs/co_inventory.h"
#include "object/entity/entity_ref.h"
#include "profile/outfit.h"
#include "resources/rs_ref.h"

namespace Yx {

class Entity;

// Empties both buff lists of the actor; nothing is put back.
class CcActorRemoveBuffs : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorRemoveBuffs, false)
    Name actorName;
};

// Gives the actor a buff of BuffID, forced past its own rules; removed at
// the end of the shot with CurrentShotOnly and always when the run ends.
class CcActorApplyBuff : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorApplyBuff, false)
    ~CcActorApplyBuff() override;
    void OnShotEnd() override;

    Name actorName;
    Name buffID;
    bool currentShotOnly = false;
    const Buff::Handle& AppliedBuff() const { return m_buff; }

private:
    void Remove();
    EntityRef m_actor;
    Buff::Handle m_buff;
};

// Draws or holsters the melee weapon, or the ranged one for "kSLOT_Ranged";
// with LeaveEquipped the current weapon is made active and stays so after
// the run (a record in the actor's CcCreateEntity keeps it active after
// that command's own undo).
class CcActorDrawWeapon : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorDrawWeapon, false)
    ~CcActorDrawWeapon() override;

    Name actorName;
    Name weaponSlot;
    bool holster = false;
    bool leaveEquipped = true;
    int32_t SlotIndex() const { return m_slot; }

private:
    EntityRef m_actor;
    int32_t m_slot = 0;
};

// Hides every weapon (empty WeaponSlot) or the named slot's; shown again at
// the end of the shot with CurrentShotOnly, else when the run ends.
// KeepWeaponHidden is kept with the data and changes nothing.
class CcActorHideWeapon : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorHideWeapon, true)
    ~CcActorHideWeapon() override;
    void OnShotEnd() override;

    Name actorName;
    Name weaponSlot;
    bool keepWeaponHidden = false;
    bool currentShotOnly = false;

private:
    void Show();
    EntityRef m_actor;
    // The slot hidden; -1 for all, or for a name the slots lack.
    int32_t m_slot = -1;
};

// Swaps the actor's outfit (with GoreOnly only where the game allows gore)
// and puts the saved one back at the end of the shot or the run.
class CcActorSetOutfit : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorSetOutfit, false)
    ~CcActorSetOutfit() override;
    void OnShotEnd() override;

    Name actorName;
    RsRef<Outfit> outfit;
    bool currentShotOnly = false;
    bool goreOnly = false;

private:
    void Restore();
    EntityRef m_actor;
    OutfitState m_saved;
};

// Damages the entity of a global name (-1 kills).
class CcDamageEntity : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcDamageEntity, true)
    Name entityName;
    float amount = 0.0f;
};

// Damages an actor of the cutscene (-1 kills).
class CcActorDamageEntity : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorDamageEntity, true)
    Name entityName;
    float amount = 0.0f;
};

// Switches the effect of the actor's stance for the run; on again after it.
class CcActorToggleStanceEffect : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorToggleStanceEffect, true)
    ~CcActorToggleStanceEffect() override;
    Name actorName;
    bool showEffect = true;
};

// Makes the actor fire its current weapon (or that of its accessory named
// AccessoryName) along its forward axis, past the weapon's own checks.
class CcActorFireWeapon : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorFireWeapon, true)
    Name actorName;
    Name accessoryName;
};

// One cutscene hit on entity: -1 kills (a non-damageable entity is
// destroyed), any other finite amount is one hit that even an invulnerable
// entity takes, its invulnerability given back afterwards. A non-finite
// amount does nothing.
void CutsceneDamage(Entity& entity, float amount);

}  // namespace Yx
