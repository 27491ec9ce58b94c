// The enumerations of mech items and loadouts. Their values are stored in
// item records, loadouts and saves, so they never change. The game's
// registration table enters their names (game_registration.cpp) at fixed
// places: RegisterSlotStatusEnum and RegisterEmplacementUpgradeTypeEnum
// where those two always were, RegisterMechItemEnums with the mech legs,
// chassis and loadout items, RegisterMechHeadEnums with the head types and
// sub-classes.
#pragma once
#include <cstdint>

namespace Yx {

// The fixed order: chassis 1-3, turrets 4-13, pilot wear 14-16, legs 17-19,
// weapons 20-39, paint job 40 (none for pants or accessories).
enum MechItemSubClass : int32_t {
    kMISC_None = 0,
    kMISC_HeavyChassis = 1,
    kMISC_LightChassis = 2,
    kMISC_MediumChassis = 3,
    kMISC_FlakTurret = 4,
    kMISC_GrenadeTurret = 5,
    kMISC_HealTower = 6,
    kMISC_MachineGunTurret = 7,
    kMISC_MagnetTurret = 8,
    kMISC_MineLayerTurret = 9,
    kMISC_MortarTurret = 10,
    kMISC_ShotgunTurret = 11,
    kMISC_SlowTurret = 12,
    kMISC_SniperTurret = 13,
    kMISC_Hat = 14,
    kMISC_Head = 15,
    kMISC_Jacket = 16,
    kMISC_BipedLegs = 17,
    kMISC_QuadrupedLegs = 18,
    kMISC_TripodLegs = 19,
    kMISC_MachineGun = 20,
    kMISC_MachineGunFlak = 21,
    kMISC_MachineGunShred = 22,
    kMISC_Shotgun = 23,
    kMISC_ShotgunSlug = 24,
    kMISC_ShotgunStopping = 25,
    kMISC_Sniper = 26,
    kMISC_SniperPierce = 27,
    kMISC_SniperRicochet = 28,
    kMISC_SniperAuto = 29,
    kMISC_Grenade = 30,
    kMISC_GrenadeMagnet = 31,
    kMISC_GrenadeShock = 32,
    kMISC_Cannon = 33,
    kMISC_CannonCluster = 34,
    kMISC_CannonMirv = 35,
    kMISC_RadarGun = 36,
    kMISC_RadarGunConversion = 37,
    kMISC_RadarGunDeathSplosion = 38,
    kMISC_SuperFlak = 39,
    kMISC_PaintJob = 40,
};

enum MechLegsSpecialAbility : int32_t { kMLSA_None = 0, kMLSA_Stomp = 1, kMLSA_Dash = 2, kMLSA_Lockdown = 3 };

enum MechChassisWeightClass : int32_t { kMCWC_None = 0, kMCWC_Light = 1, kMCWC_Medium = 2, kMCWC_Heavy = 3 };

enum LoadoutItemClass : int32_t {
    kLIC_None = 0,
    kLIC_MachineGun = 1,
    kLIC_Shotgun = 2,
    kLIC_SniperRifle = 3,
    kLIC_GrenadeLauncher = 4,
    kLIC_Cannon = 5,
    kLIC_RadarGun = 6,
};

enum EmplacementUpgradeType : int32_t { kEUT_None = 0, kEUT_Damage = 1, kEUT_Range = 2 };

// One value per playable pilot character's head.
enum HeadType : int32_t { kHDT_None = 0, kHDT_Pilot1 = 1, kHDT_Pilot2 = 2, kHDT_Pilot3 = 3, kHDT_Pilot4 = 4 };

// The state of one weapon slot: no item; the first slot of an item; taken
// by the item of an earlier slot of the group that spans several slots.
enum SlotStatus : int32_t { kSS_Empty = 0, kSS_Valid = 1, kSS_Unavailable = 2 };

void RegisterSlotStatusEnum();
void RegisterEmplacementUpgradeTypeEnum();
// MechLegsSpecialAbility, MechChassisWeightClass, LoadoutItemClass.
void RegisterMechItemEnums();
// HeadType, MechItemSubClass.
void RegisterMechHeadEnums();
// Every routine above, for tests and tools that read item data without the
// game's registration table.
void RegisterAllMechItemEnums();

}  // namespace Yx
