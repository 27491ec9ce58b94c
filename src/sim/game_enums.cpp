/*
 * Fills the enum registry with the simulation's enumerators. Each routine is a flat run of
 * registrations with no branches, result or state of its own, so none depends on another having
 * run and the only effect is in the registry. The lists are kept by hand beside the header: an
 * enumerator added there stays unregistered until it gets a line here, and the compiler does not
 * report the gap.
 */
#include "sim/game_enums.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

// Runs in the header's order, from 0 to 26 without gaps, so the two lists can be compared line by
// line. There is no count entry to move when a type is appended.
void RegisterDamageTypesEnum() {
    YX_REGISTER_ENUM(kDAMAGE_None);
    YX_REGISTER_ENUM(kDAMAGE_Weak);
    YX_REGISTER_ENUM(kDAMAGE_Normal);
    YX_REGISTER_ENUM(kDAMAGE_Strong);
    YX_REGISTER_ENUM(kDAMAGE_Heavy);
    YX_REGISTER_ENUM(kDAMAGE_Massive);
    YX_REGISTER_ENUM(kDAMAGE_Parry);
    YX_REGISTER_ENUM(kDAMAGE_FriendlyParry);
    YX_REGISTER_ENUM(kDAMAGE_Pyro);
    YX_REGISTER_ENUM(kDAMAGE_Priest);
    YX_REGISTER_ENUM(kDAMAGE_Ranged);
    YX_REGISTER_ENUM(kDAMAGE_Blast);
    YX_REGISTER_ENUM(kDAMAGE_Vehicle);
    YX_REGISTER_ENUM(kDAMAGE_Explosion);
    YX_REGISTER_ENUM(kDAMAGE_Armageddon);
    YX_REGISTER_ENUM(kDAMAGE_Sonic);
    YX_REGISTER_ENUM(kDAMAGE_DisableVehicle);
    YX_REGISTER_ENUM(kDAMAGE_Breath);
    YX_REGISTER_ENUM(kDAMAGE_Impale);
    YX_REGISTER_ENUM(kDAMAGE_Electricity);
    YX_REGISTER_ENUM(kDAMAGE_ElectricityHeavy);
    YX_REGISTER_ENUM(kDAMAGE_Fire);
    YX_REGISTER_ENUM(kDAMAGE_Fall);
    YX_REGISTER_ENUM(kDAMAGE_Drown);
    YX_REGISTER_ENUM(kDAMAGE_ChainsOfHell);
    YX_REGISTER_ENUM(kDAMAGE_Frenzy);
    YX_REGISTER_ENUM(kDAMAGE_Facemelter);
}

// Zero is a real armor type here, so a zeroed field reads as kARMOR_Standard, not as unset.
void RegisterArmorTypesEnum() {
    YX_REGISTER_ENUM(kARMOR_Standard);
    YX_REGISTER_ENUM(kARMOR_Flying);
    YX_REGISTER_ENUM(kARMOR_Building);
    YX_REGISTER_ENUM(kARMOR_Player);
}

// A zeroed category matches none of these names, since the values run from 1 to 8.
void RegisterWeaponCategoryEnum() {
    YX_REGISTER_ENUM(kWC_MachineGun);
    YX_REGISTER_ENUM(kWC_Shotgun);
    YX_REGISTER_ENUM(kWC_SniperRifle);
    YX_REGISTER_ENUM(kWC_GrenadeLauncher);
    YX_REGISTER_ENUM(kWC_ArtilleryCannon);
    YX_REGISTER_ENUM(kWC_Broadcaster);
    YX_REGISTER_ENUM(kWC_Emplacement);
    YX_REGISTER_ENUM(kWC_General);
}

// The "no direction" value is 4, after the real ones; 0 means forward.
void RegisterDirectionsEnum() {
    YX_REGISTER_ENUM(kDIRECTION_Forward);
    YX_REGISTER_ENUM(kDIRECTION_Backward);
    YX_REGISTER_ENUM(kDIRECTION_Left);
    YX_REGISTER_ENUM(kDIRECTION_Right);
    YX_REGISTER_ENUM(kDIRECTION_None);
}

void RegisterBuffSlotsEnum() {
    YX_REGISTER_ENUM(kBS_Body);
    YX_REGISTER_ENUM(kBS_Weapon);
    YX_REGISTER_ENUM(kBS_Head);
    YX_REGISTER_ENUM(kBS_Ground);
}

// kSLOT_Num and kSLOT_Invalid are registered like the real slots, so a registered name is not
// proof of a usable index: that needs 0 <= slot < 14. Each shoulder or arm is a run of three, such
// as 5 to 7 for the left arm.
void RegisterInventorySlotsEnum() {
    YX_REGISTER_ENUM(kSLOT_Melee);
    YX_REGISTER_ENUM(kSLOT_Ranged);
    YX_REGISTER_ENUM(kSLOT_LeftShoulder1);
    YX_REGISTER_ENUM(kSLOT_LeftShoulder2);
    YX_REGISTER_ENUM(kSLOT_LeftShoulder3);
    YX_REGISTER_ENUM(kSLOT_LeftArm1);
    YX_REGISTER_ENUM(kSLOT_LeftArm2);
    YX_REGISTER_ENUM(kSLOT_LeftArm3);
    YX_REGISTER_ENUM(kSLOT_RightShoulder1);
    YX_REGISTER_ENUM(kSLOT_RightShoulder2);
    YX_REGISTER_ENUM(kSLOT_RightShoulder3);
    YX_REGISTER_ENUM(kSLOT_RightArm1);
    YX_REGISTER_ENUM(kSLOT_RightArm2);
    YX_REGISTER_ENUM(kSLOT_RightArm3);
    YX_REGISTER_ENUM(kSLOT_Num);
    YX_REGISTER_ENUM(kSLOT_Invalid);
}

// Here too the last two names are not slots; usable values are 0 to 3.
void RegisterEmplacementSlotsEnum() {
    YX_REGISTER_ENUM(kEMP_SLOT_Up);
    YX_REGISTER_ENUM(kEMP_SLOT_Down);
    YX_REGISTER_ENUM(kEMP_SLOT_Left);
    YX_REGISTER_ENUM(kEMP_SLOT_Right);
    YX_REGISTER_ENUM(kEMP_SLOT_Num);
    YX_REGISTER_ENUM(kEMP_SLOT_Invalid);
}

void RegisterWeaponOperationEnum() {
    YX_REGISTER_ENUM(kWO_BeginFire);
    YX_REGISTER_ENUM(kWO_EndFire);
    YX_REGISTER_ENUM(kWO_Reload);
    YX_REGISTER_ENUM(kWO_DryFire);
    YX_REGISTER_ENUM(kWO_Num);
    YX_REGISTER_ENUM(kWO_Invalid);
}

// Combined masks get names beside their single bits: kPA_Camera is 2 | 4 = 6 and kPA_Emplacements
// is 32 | 64 = 96. kPA_All is -1, which sets every bit, including those without a name.
void RegisterPlayerAbilitiesEnum() {
    YX_REGISTER_ENUM(kPA_All);
    YX_REGISTER_ENUM(kPA_None);
    YX_REGISTER_ENUM(kPA_Movement);
    YX_REGISTER_ENUM(kPA_CameraUpDown);
    YX_REGISTER_ENUM(kPA_CameraLeftRight);
    YX_REGISTER_ENUM(kPA_Camera);
    YX_REGISTER_ENUM(kPA_Weapons);
    YX_REGISTER_ENUM(kPA_WeaponsLeft);
    YX_REGISTER_ENUM(kPA_WeaponsRight);
    YX_REGISTER_ENUM(kPA_EmplacementSelection);
    YX_REGISTER_ENUM(kPA_EmplacementThrowing);
    YX_REGISTER_ENUM(kPA_Emplacements);
    YX_REGISTER_ENUM(kPA_ResourceAttraction);
    YX_REGISTER_ENUM(kPA_SpecialAbility);
    YX_REGISTER_ENUM(kPA_Reload);
    YX_REGISTER_ENUM(kPA_UpgradeEmplacement);
    YX_REGISTER_ENUM(kPA_UpgradeEmplacementHover);
    YX_REGISTER_ENUM(kPA_AssistTeammate);
    YX_REGISTER_ENUM(kPA_Zoom);
}

// These are consecutive numbers, not flags, so they cannot be combined: 1 | 2 gives 3, which is
// kCEMT_Decoy.
void RegisterChatterEmplacementTypeEnum() {
    YX_REGISTER_ENUM(kCEMT_Any);
    YX_REGISTER_ENUM(kCEMT_None);
    YX_REGISTER_ENUM(kCEMT_MachineGun);
    YX_REGISTER_ENUM(kCEMT_Shotgun);
    YX_REGISTER_ENUM(kCEMT_Decoy);
    YX_REGISTER_ENUM(kCEMT_Grenade);
    YX_REGISTER_ENUM(kCEMT_RadarGun);
    YX_REGISTER_ENUM(kCEMT_Sniper);
    YX_REGISTER_ENUM(kCEMT_Heal);
    YX_REGISTER_ENUM(kCEMT_Mine);
    YX_REGISTER_ENUM(kCEMT_Mortar);
    YX_REGISTER_ENUM(kCEMT_ResourceGatherer);
    YX_REGISTER_ENUM(kCEMT_Slow);
    YX_REGISTER_ENUM(kCEMT_Magnet);
    YX_REGISTER_ENUM(kCEMT_Num);
}

}  // namespace Yx
