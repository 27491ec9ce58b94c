/*
 * Gives the values of the chatter enumerations, and of the help-text speaker, the names by which
 * text data refers to them. One function makes all the registrations, and a constant at the end of
 * the file calls it during static initialisation, so the names are known before main even in a
 * program that never calls it explicitly. A flag inside the function makes repeated calls
 * harmless. An enumerator added to one of these enumerations in the header also needs a line here,
 * or data has no name for it.
 */
#include "dialogue/chatter/data/chatter_enums.h"

#include <atomic>

#include "object/reflection/enum_registry.h"

namespace Yx {

void RegisterChatterEnums() {
    // Once: the routine table and static initialisation both call it.
    static std::atomic<bool> s_registered{false};
    // exchange sets the flag and returns its old value in one atomic step, so exactly one caller
    // sees false and goes on, even if two threads arrive together. The flag is
    // constant-initialised, so it already holds false if another source file's static initialiser
    // calls in before this file's own have run.
    if (s_registered.exchange(true))
        return;
    // ChatterEventType
    YX_REGISTER_ENUM(kCET_INVALID);
    YX_REGISTER_ENUM(kCET_Attacking);
    YX_REGISTER_ENUM(kCET_UnderAttack);
    YX_REGISTER_ENUM(kCET_Victory);
    YX_REGISTER_ENUM(kCET_Failure);
    YX_REGISTER_ENUM(kCET_PlayerDown);
    YX_REGISTER_ENUM(kCET_Reload);
    YX_REGISTER_ENUM(kCET_EmplacementThrown);
    YX_REGISTER_ENUM(kCET_BeginEnemyWave);
    YX_REGISTER_ENUM(kCET_TurretDestroyed);
    YX_REGISTER_ENUM(kCET_FriendlyFire);
    YX_REGISTER_ENUM(kCET_FriendlyFireHit);
    YX_REGISTER_ENUM(kCET_Idle);
    YX_REGISTER_ENUM(kCET_WrongWay);
    YX_REGISTER_ENUM(kCET_LowHealth);
    YX_REGISTER_ENUM(kCET_BeginCalm);
    YX_REGISTER_ENUM(kCET_SpawnEvent);
    YX_REGISTER_ENUM(kCET_Killed);
    YX_REGISTER_ENUM(kCET_NewEnemyEncounter);
    YX_REGISTER_ENUM(kCET_BossEncounter);
    YX_REGISTER_ENUM(kCET_Environment);
    YX_REGISTER_ENUM(kCET_BaseUnderAttack);
    YX_REGISTER_ENUM(kCET_FinalWave);
    YX_REGISTER_ENUM(kCET_TooMuchScrap);
    YX_REGISTER_ENUM(kCET_EmplacementNoRoom);
    YX_REGISTER_ENUM(kCET_EmplacementNoScrap);
    // The values jump from 24 to 26 here: the reaction kind, 25, has no enumerator and so no name.
    // kCET_Num itself lies outside the valid kinds 0-25.
    YX_REGISTER_ENUM(kCET_Num);

    // ChatterEventPriority
    YX_REGISTER_ENUM(kCEP_Low);
    YX_REGISTER_ENUM(kCEP_Medium);
    YX_REGISTER_ENUM(kCEP_High);
    YX_REGISTER_ENUM(kCEP_Num);

    // ChatterEventSpeaker
    YX_REGISTER_ENUM(kCES_AnyMarine);
    // The speaker value -1, anyone, gets no name in this group. kCES_AnyMarine is 0, a value of
    // its own, and does not stand for -1.
    YX_REGISTER_ENUM(kCES_Marine1);
    YX_REGISTER_ENUM(kCES_Marine2);
    YX_REGISTER_ENUM(kCES_Marine3);
    YX_REGISTER_ENUM(kCES_Marine4);
    YX_REGISTER_ENUM(kCES_Commander);
    YX_REGISTER_ENUM(kCES_Enemy);
    YX_REGISTER_ENUM(kCES_Num);

    // ChatterEventParameter
    YX_REGISTER_ENUM(kCEPM_None);
    YX_REGISTER_ENUM(kCEPM_EventType);
    YX_REGISTER_ENUM(kCEPM_SpeakerType);
    YX_REGISTER_ENUM(kCEPM_UnitType);
    YX_REGISTER_ENUM(kCEPM_UnitTypeTarget);
    YX_REGISTER_ENUM(kCEPM_HealthLevel);
    YX_REGISTER_ENUM(kCEPM_Direction);
    YX_REGISTER_ENUM(kCEPM_WeaponType);
    // This names only the parameter kind. The values of ChatterEmplacementType are registered by
    // RegisterChatterEmplacementTypeEnum, so data that names them depends on that call too.
    YX_REGISTER_ENUM(kCEPM_EmplacementType);
    YX_REGISTER_ENUM(kCEPM_IntensityLevel);
    YX_REGISTER_ENUM(kCEPM_TheaterType);
    YX_REGISTER_ENUM(kCEPM_SpawnEventType);
    YX_REGISTER_ENUM(kCEPM_Mission);
    YX_REGISTER_ENUM(kCEPM_Num);

    // ChatterUnitType
    YX_REGISTER_ENUM(kCUT_Any);
    // None is 0 and Any is -1: a filter set to kCUT_None tests for the value 0, while one set to
    // kCUT_Any matches every unit type.
    YX_REGISTER_ENUM(kCUT_None);
    YX_REGISTER_ENUM(kCUT_Player);
    YX_REGISTER_ENUM(kCUT_Turret);
    YX_REGISTER_ENUM(kCUT_Decoy);
    YX_REGISTER_ENUM(kCUT_DefenseTarget);
    YX_REGISTER_ENUM(kCUT_EnemyTurret);
    YX_REGISTER_ENUM(kCUT_Enemy);
    YX_REGISTER_ENUM(kCUT_StunableEnemy);
    YX_REGISTER_ENUM(kCUT_Melee);
    YX_REGISTER_ENUM(kCUT_Buffer);
    YX_REGISTER_ENUM(kCUT_Suicide);
    YX_REGISTER_ENUM(kCUT_Ranged);
    // The one place where this group leaves numeric order: kCUT_Sniper is 13 and kCUT_Grenadier,
    // registered after it, is 12.
    YX_REGISTER_ENUM(kCUT_Sniper);
    YX_REGISTER_ENUM(kCUT_Grenadier);
    YX_REGISTER_ENUM(kCUT_Flying);
    YX_REGISTER_ENUM(kCUT_Bomber);
    YX_REGISTER_ENUM(kCUT_Swarmer);
    YX_REGISTER_ENUM(kCUT_Tough);
    YX_REGISTER_ENUM(kCUT_Spawner);
    YX_REGISTER_ENUM(kCUT_Artillery);
    YX_REGISTER_ENUM(kCUT_Boss);
    YX_REGISTER_ENUM(kCUT_RedFlyer);
    YX_REGISTER_ENUM(kCUT_RedSwarmer);
    YX_REGISTER_ENUM(kCUT_TurretCrusher);
    YX_REGISTER_ENUM(kCUT_Num);

    // ChatterHealthLevel
    YX_REGISTER_ENUM(kCHL_Any);
    YX_REGISTER_ENUM(kCHL_Low);
    YX_REGISTER_ENUM(kCHL_Mid);
    YX_REGISTER_ENUM(kCHL_High);
    YX_REGISTER_ENUM(kCHL_Num);

    // ChatterDirection
    YX_REGISTER_ENUM(kCD_Any);
    YX_REGISTER_ENUM(kCD_Front);
    YX_REGISTER_ENUM(kCD_Back);
    YX_REGISTER_ENUM(kCD_Left);
    YX_REGISTER_ENUM(kCD_Right);
    YX_REGISTER_ENUM(kCD_Num);

    // ChatterWeaponType
    YX_REGISTER_ENUM(kCWT_Any);
    YX_REGISTER_ENUM(kCWT_None);
    // From here a family's base type is 1 + 3 * f for f from 0 to 5, with its variants at the next
    // two values. The radar gun, f = 5, has 16, 17 and 18, which puts kCWT_Num at 19.
    YX_REGISTER_ENUM(kCWT_MachineGun);
    YX_REGISTER_ENUM(kCWT_MachineGunFlak);
    YX_REGISTER_ENUM(kCWT_MachineGunShred);
    YX_REGISTER_ENUM(kCWT_Shotgun);
    YX_REGISTER_ENUM(kCWT_ShotgunSlug);
    YX_REGISTER_ENUM(kCWT_ShotgunStopping);
    YX_REGISTER_ENUM(kCWT_Sniper);
    YX_REGISTER_ENUM(kCWT_SniperPierce);
    YX_REGISTER_ENUM(kCWT_SniperRicochet);
    YX_REGISTER_ENUM(kCWT_Grenade);
    YX_REGISTER_ENUM(kCWT_GrenadeMagnet);
    YX_REGISTER_ENUM(kCWT_GrenadeShock);
    YX_REGISTER_ENUM(kCWT_Cannon);
    YX_REGISTER_ENUM(kCWT_CannonCluster);
    YX_REGISTER_ENUM(kCWT_CannonMirv);
    YX_REGISTER_ENUM(kCWT_RadarGun);
    YX_REGISTER_ENUM(kCWT_RadarGunConversion);
    YX_REGISTER_ENUM(kCWT_RadarGunDeathSplosion);
    YX_REGISTER_ENUM(kCWT_Num);

    // ChatterIntensityLevel
    YX_REGISTER_ENUM(kCIL_Any);
    YX_REGISTER_ENUM(kCIL_Low);
    YX_REGISTER_ENUM(kCIL_Medium);
    YX_REGISTER_ENUM(kCIL_High);
    YX_REGISTER_ENUM(kCIL_Num);

    // ChatterSpawnEventType
    YX_REGISTER_ENUM(kCSET_Any);
    YX_REGISTER_ENUM(kCSET_AirRaid);
    YX_REGISTER_ENUM(kCSET_ArtilleryStrike);
    YX_REGISTER_ENUM(kCSET_FlyerRush);
    YX_REGISTER_ENUM(kCSET_MeleeRush);
    YX_REGISTER_ENUM(kCSET_SwarmerRush);
    YX_REGISTER_ENUM(kCSET_SmokeAttack);
    YX_REGISTER_ENUM(kCSET_Num);

    // ChatterTheaterType
    YX_REGISTER_ENUM(kCTT_Any);
    // Each theater takes an even value and its boss the next odd one, as with kCTT_Mars at 6 and
    // kCTT_MarsBoss at 7.
    YX_REGISTER_ENUM(kCTT_Europe);
    YX_REGISTER_ENUM(kCTT_EuropeBoss);
    YX_REGISTER_ENUM(kCTT_Africa);
    YX_REGISTER_ENUM(kCTT_AfricaBoss);
    YX_REGISTER_ENUM(kCTT_SouthPacific);
    YX_REGISTER_ENUM(kCTT_SouthPacificBoss);
    YX_REGISTER_ENUM(kCTT_Mars);
    YX_REGISTER_ENUM(kCTT_MarsBoss);
    YX_REGISTER_ENUM(kCTT_Num);

    // ChatterMission
    YX_REGISTER_ENUM(kCM_Any);
    YX_REGISTER_ENUM(kCM_Beach);
    YX_REGISTER_ENUM(kCM_Airfield);
    YX_REGISTER_ENUM(kCM_Railway);
    YX_REGISTER_ENUM(kCM_Refinery);
    // The boss missions close each run of five values: 4, 9, 14 and 19. The third is
    // kCM_PacificBoss, while the theater is spelled kCTT_SouthPacificBoss.
    YX_REGISTER_ENUM(kCM_EuropeBoss);
    YX_REGISTER_ENUM(kCM_Oasis);
    YX_REGISTER_ENUM(kCM_Hospital);
    YX_REGISTER_ENUM(kCM_Docks);
    YX_REGISTER_ENUM(kCM_Sinkhole);
    YX_REGISTER_ENUM(kCM_AfricaBoss);
    YX_REGISTER_ENUM(kCM_Village);
    YX_REGISTER_ENUM(kCM_PowerPlant);
    YX_REGISTER_ENUM(kCM_DryDock);
    YX_REGISTER_ENUM(kCM_Volcano);
    YX_REGISTER_ENUM(kCM_PacificBoss);
    YX_REGISTER_ENUM(kCM_Swamp);
    YX_REGISTER_ENUM(kCM_MarsLanding);
    YX_REGISTER_ENUM(kCM_Decoy);
    YX_REGISTER_ENUM(kCM_CannonEscort);
    YX_REGISTER_ENUM(kCM_MarsBoss);
    YX_REGISTER_ENUM(kCM_Num);

    // HelpTextSpeakerType
    YX_REGISTER_ENUM(kHTST_None);
    // In this enumeration -1 is kHTST_None, no speaker, not the "any" of the filter enumerations.
    YX_REGISTER_ENUM(kHTST_Hero);
    YX_REGISTER_ENUM(kHTST_Companion);
    YX_REGISTER_ENUM(kHTST_Num);
}

namespace {
// The comma expression drops the void result and yields true, which gives the call an initialiser
// to run in. Nothing reads the constant, hence maybe_unused. The order of static initialisers
// across source files is not fixed, so the enum registry must accept entries whenever this one
// runs.
[[maybe_unused]] const bool s_chatterEnumsRegistered = (RegisterChatterEnums(), true);
}  // namespace

}  // namespace Yx
