// The game enumerations the simulation owns. Their values are part of the
// prototype data format and of the lock-step weapon operation message, so
// they never change. Each Register* routine enters one enumeration's names
// in the enum registry; the game's enum registration calls them at start-up.
#pragma once
#include <cstdint>

// The unlockable events live with the unlock records.
#include "world/progress/data/unlockable_types.h"

namespace Yx {

enum DamageTypes : int32_t {
    kDAMAGE_None = 0,
    kDAMAGE_Weak = 1,
    kDAMAGE_Normal = 2,
    kDAMAGE_Strong = 3,
    kDAMAGE_Heavy = 4,
    kDAMAGE_Massive = 5,
    kDAMAGE_Parry = 6,
    kDAMAGE_FriendlyParry = 7,
    kDAMAGE_Pyro = 8,
    kDAMAGE_Priest = 9,
    kDAMAGE_Ranged = 10,
    kDAMAGE_Blast = 11,
    kDAMAGE_Vehicle = 12,
    kDAMAGE_Explosion = 13,
    kDAMAGE_Armageddon = 14,
    kDAMAGE_Sonic = 15,
    kDAMAGE_DisableVehicle = 16,
    kDAMAGE_Breath = 17,
    kDAMAGE_Impale = 18,
    kDAMAGE_Electricity = 19,
    kDAMAGE_ElectricityHeavy = 20,
    kDAMAGE_Fire = 21,
    kDAMAGE_Fall = 22,
    kDAMAGE_Drown = 23,
    kDAMAGE_ChainsOfHell = 24,
    kDAMAGE_Frenzy = 25,
    kDAMAGE_Facemelter = 26,
};

enum ArmorTypes : int32_t {
    kARMOR_Standard = 0,
    kARMOR_Flying = 1,
    kARMOR_Building = 2,
    kARMOR_Player = 3,
};

// Starts at 1: no category is 0.
enum WeaponCategory : int32_t {
    kWC_MachineGun = 1,
    kWC_Shotgun = 2,
    kWC_SniperRifle = 3,
    kWC_GrenadeLauncher = 4,
    kWC_ArtilleryCannon = 5,
    kWC_Broadcaster = 6,
    kWC_Emplacement = 7,
    kWC_General = 8,
};

enum Directions : int32_t {
    kDIRECTION_Forward = 0,
    kDIRECTION_Backward = 1,
    kDIRECTION_Left = 2,
    kDIRECTION_Right = 3,
    kDIRECTION_None = 4,
};

enum BuffSlots : int32_t {
    kBS_Body = 0,
    kBS_Weapon = 1,
    kBS_Head = 2,
    kBS_Ground = 3,
};

// The mech's item slots.
enum InventorySlots : int32_t {
    kSLOT_Invalid = -1,
    kSLOT_Melee = 0,
    kSLOT_Ranged = 1,
    kSLOT_LeftShoulder1 = 2,
    kSLOT_LeftShoulder2 = 3,
    kSLOT_LeftShoulder3 = 4,
    kSLOT_LeftArm1 = 5,
    kSLOT_LeftArm2 = 6,
    kSLOT_LeftArm3 = 7,
    kSLOT_RightShoulder1 = 8,
    kSLOT_RightShoulder2 = 9,
    kSLOT_RightShoulder3 = 10,
    kSLOT_RightArm1 = 11,
    kSLOT_RightArm2 = 12,
    kSLOT_RightArm3 = 13,
    kSLOT_Num = 14,
};

enum EmplacementSlots : int32_t {
    kEMP_SLOT_Invalid = -1,
    kEMP_SLOT_Up = 0,
    kEMP_SLOT_Down = 1,
    kEMP_SLOT_Left = 2,
    kEMP_SLOT_Right = 3,
    kEMP_SLOT_Num = 4,
};

enum WeaponOperation : int32_t {
    kWO_Invalid = -1,
    kWO_BeginFire = 0,
    kWO_EndFire = 1,
    kWO_Reload = 2,
    kWO_DryFire = 3,
    kWO_Num = 4,
};

// Bit flags of what a player may do; some combinations have names.
enum PlayerAbilities : int32_t {
    kPA_All = -1,
    kPA_None = 0,
    kPA_Movement = 1,
    kPA_CameraUpDown = 2,
    kPA_CameraLeftRight = 4,
    kPA_Camera = kPA_CameraUpDown | kPA_CameraLeftRight,
    kPA_WeaponsLeft = 8,
    kPA_WeaponsRight = 16,
    kPA_Weapons = kPA_WeaponsLeft | kPA_WeaponsRight,
    kPA_EmplacementSelection = 32,
    kPA_EmplacementThrowing = 64,
    kPA_Emplacements = kPA_EmplacementSelection | kPA_EmplacementThrowing,
    kPA_ResourceAttraction = 128,
    kPA_SpecialAbility = 256,
    kPA_Reload = 512,
    kPA_UpgradeEmplacement = 1024,
    kPA_UpgradeEmplacementHover = 2048,
    kPA_AssistTeammate = 4096,
    kPA_Zoom = 8192,
};

// The emplacements' kinds, as chatter filters and emplacement
// items name them.
enum ChatterEmplacementType : int32_t {
    kCEMT_Any = -1,
    kCEMT_None = 0,
    kCEMT_MachineGun = 1,
    kCEMT_Shotgun = 2,
    kCEMT_Decoy = 3,
    kCEMT_Grenade = 4,
    kCEMT_RadarGun = 5,
    kCEMT_Sniper = 6,
    kCEMT_Heal = 7,
    kCEMT_Mine = 8,
    kCEMT_Mortar = 9,
    kCEMT_ResourceGatherer = 10,
    kCEMT_Slow = 11,
    kCEMT_Magnet = 12,
    kCEMT_Num = 13,
};

// Where a player starts: the start entities of a level carry one, and the
// missions name the start of each difficulty.
enum PlayerStartType : int32_t {
    kPST_NONE = -1,
    kPST_Easy = 0,
    kPST_Medium = 1,
    kPST_Hard = 2,
    kPST_Boss = 3,
    kPST_Replay = 4,
};

void RegisterDamageTypesEnum();
void RegisterArmorTypesEnum();
void RegisterWeaponCategoryEnum();
void RegisterDirectionsEnum();
void RegisterBuffSlotsEnum();
void RegisterInventorySlotsEnum();
void RegisterEmplacementSlotsEnum();
void RegisterWeaponOperationEnum();
void RegisterPlayerAbilitiesEnum();
void RegisterChatterEmplacementTypeEnum();
void RegisterPlayerStartTypeEnum();

}  // namespace Yx
