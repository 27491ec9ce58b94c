/*
 * Enters the enumerators of mech items and loadouts one by one in the reflection's enum registry,
 * in four groups that can be run separately. The two small groups stand apart so that each can
 * have its own place in the game's registration order, and the last routine runs all four in a
 * row. Nothing here runs by itself: code that needs these names must have the matching group
 * called first.
 */
#include "game/mechs/data/mech_item_enums.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

// Each line enters one enumerator, so a value added to SlotStatus stays out of the registry until
// it gets a line here too.
void RegisterSlotStatusEnum() {
    YX_REGISTER_ENUM(kSS_Empty);
    YX_REGISTER_ENUM(kSS_Valid);
    YX_REGISTER_ENUM(kSS_Unavailable);
}

void RegisterEmplacementUpgradeTypeEnum() {
    YX_REGISTER_ENUM(kEUT_None);
    YX_REGISTER_ENUM(kEUT_Damage);
    YX_REGISTER_ENUM(kEUT_Range);
}

// Three enumerations share this routine, told apart by prefix. Their numbers overlap: kMLSA_Stomp,
// kMCWC_Light and kLIC_MachineGun are all 1, so a number means something only together with its
// enumeration.
void RegisterMechItemEnums() {
    YX_REGISTER_ENUM(kMLSA_None);
    YX_REGISTER_ENUM(kMLSA_Stomp);
    YX_REGISTER_ENUM(kMLSA_Dash);
    YX_REGISTER_ENUM(kMLSA_Lockdown);
    YX_REGISTER_ENUM(kMCWC_None);
    YX_REGISTER_ENUM(kMCWC_Light);
    YX_REGISTER_ENUM(kMCWC_Medium);
    YX_REGISTER_ENUM(kMCWC_Heavy);
    YX_REGISTER_ENUM(kLIC_None);
    YX_REGISTER_ENUM(kLIC_MachineGun);
    YX_REGISTER_ENUM(kLIC_Shotgun);
    YX_REGISTER_ENUM(kLIC_SniperRifle);
    YX_REGISTER_ENUM(kLIC_GrenadeLauncher);
    YX_REGISTER_ENUM(kLIC_Cannon);
    YX_REGISTER_ENUM(kLIC_RadarGun);
}

// The sub-classes follow in rising value from 0 to 40 without a gap, so the list can be checked
// against the header line by line: kMISC_SniperTurret is 13 and kMISC_Hat, next, is 14.
void RegisterMechHeadEnums() {
    YX_REGISTER_ENUM(kHDT_None);
    YX_REGISTER_ENUM(kHDT_Pilot1);
    YX_REGISTER_ENUM(kHDT_Pilot2);
    YX_REGISTER_ENUM(kHDT_Pilot3);
    YX_REGISTER_ENUM(kHDT_Pilot4);
    YX_REGISTER_ENUM(kMISC_None);
    YX_REGISTER_ENUM(kMISC_HeavyChassis);
    YX_REGISTER_ENUM(kMISC_LightChassis);
    YX_REGISTER_ENUM(kMISC_MediumChassis);
    YX_REGISTER_ENUM(kMISC_FlakTurret);
    YX_REGISTER_ENUM(kMISC_GrenadeTurret);
    YX_REGISTER_ENUM(kMISC_HealTower);
    YX_REGISTER_ENUM(kMISC_MachineGunTurret);
    YX_REGISTER_ENUM(kMISC_MagnetTurret);
    YX_REGISTER_ENUM(kMISC_MineLayerTurret);
    YX_REGISTER_ENUM(kMISC_MortarTurret);
    YX_REGISTER_ENUM(kMISC_ShotgunTurret);
    YX_REGISTER_ENUM(kMISC_SlowTurret);
    YX_REGISTER_ENUM(kMISC_SniperTurret);
    YX_REGISTER_ENUM(kMISC_Hat);
    YX_REGISTER_ENUM(kMISC_Head);
    YX_REGISTER_ENUM(kMISC_Jacket);
    YX_REGISTER_ENUM(kMISC_BipedLegs);
    YX_REGISTER_ENUM(kMISC_QuadrupedLegs);
    YX_REGISTER_ENUM(kMISC_TripodLegs);
    YX_REGISTER_ENUM(kMISC_MachineGun);
    YX_REGISTER_ENUM(kMISC_MachineGunFlak);
    YX_REGISTER_ENUM(kMISC_MachineGunShred);
    YX_REGISTER_ENUM(kMISC_Shotgun);
    YX_REGISTER_ENUM(kMISC_ShotgunSlug);
    YX_REGISTER_ENUM(kMISC_ShotgunStopping);
    YX_REGISTER_ENUM(kMISC_Sniper);
    YX_REGISTER_ENUM(kMISC_SniperPierce);
    YX_REGISTER_ENUM(kMISC_SniperRicochet);
    YX_REGISTER_ENUM(kMISC_SniperAuto);
    YX_REGISTER_ENUM(kMISC_Grenade);
    YX_REGISTER_ENUM(kMISC_GrenadeMagnet);
    YX_REGISTER_ENUM(kMISC_GrenadeShock);
    YX_REGISTER_ENUM(kMISC_Cannon);
    YX_REGISTER_ENUM(kMISC_CannonCluster);
    YX_REGISTER_ENUM(kMISC_CannonMirv);
    YX_REGISTER_ENUM(kMISC_RadarGun);
    YX_REGISTER_ENUM(kMISC_RadarGunConversion);
    YX_REGISTER_ENUM(kMISC_RadarGunDeathSplosion);
    YX_REGISTER_ENUM(kMISC_SuperFlak);
    YX_REGISTER_ENUM(kMISC_PaintJob);
}

// Use this in place of the game's table, not beside it: running both would enter each name twice.
void RegisterAllMechItemEnums() {
    RegisterSlotStatusEnum();
    RegisterEmplacementUpgradeTypeEnum();
    RegisterMechItemEnums();
    RegisterMechHeadEnums();
}

}  // namespace Yx
