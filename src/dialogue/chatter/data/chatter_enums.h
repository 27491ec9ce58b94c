// The battle-chatter enumerations: the event kinds, a line's priority and
// speaker, the kinds of event parameter, and one enumeration per kind of
// event filter. Data names their values (chatter tables, weapons, teams,
// missions), so they live below every library that reads such data.
//
// In every filter enumeration -1 means any value (ChatterEventSpeaker has no
// name for it; in ChatterEventType it is kCET_INVALID). ChatterEmplacementType
// lives in sim/game_enums.h beside the other item enumerations.
#pragma once
#include <cstdint>

#include "sim/game_enums.h"

namespace Yx {

class Entity;

// The event kinds. 25, the reactions, has no name; kCET_Num is 26 so that
// the 26 kinds 0-25 fit below it.
enum ChatterEventType : int32_t {
    kCET_INVALID = -1,
    kCET_Attacking = 0,
    kCET_UnderAttack = 1,
    kCET_Victory = 2,
    kCET_Failure = 3,
    kCET_PlayerDown = 4,
    kCET_Reload = 5,
    kCET_EmplacementThrown = 6,
    kCET_BeginEnemyWave = 7,
    kCET_TurretDestroyed = 8,
    kCET_FriendlyFire = 9,
    kCET_FriendlyFireHit = 10,
    kCET_Idle = 11,
    kCET_WrongWay = 12,
    kCET_LowHealth = 13,
    kCET_BeginCalm = 14,
    kCET_SpawnEvent = 15,
    kCET_Killed = 16,
    kCET_NewEnemyEncounter = 17,
    kCET_BossEncounter = 18,
    kCET_Environment = 19,
    kCET_BaseUnderAttack = 20,
    kCET_FinalWave = 21,
    kCET_TooMuchScrap = 22,
    kCET_EmplacementNoRoom = 23,
    kCET_EmplacementNoScrap = 24,
    kCET_Num = 26,
};
// The unnamed kind of the reaction lines.
inline constexpr ChatterEventType kChatterReactionEvent = ChatterEventType(25);

enum ChatterEventPriority : int32_t { kCEP_Low = 0, kCEP_Medium = 1, kCEP_High = 2, kCEP_Num = 3 };

// Marine1-4 are the pilots whose head type is 1-4; -1 (no name) is anyone.
enum ChatterEventSpeaker : int32_t {
    kCES_AnyMarine = 0,
    kCES_Marine1 = 1,
    kCES_Marine2 = 2,
    kCES_Marine3 = 3,
    kCES_Marine4 = 4,
    kCES_Commander = 5,
    kCES_Enemy = 6,
    kCES_Num = 7,
};

// The kind of a line's filter slot or of an event's parameter.
enum ChatterEventParameter : int32_t {
    kCEPM_None = 0,
    kCEPM_EventType = 1,
    kCEPM_SpeakerType = 2,
    kCEPM_UnitType = 3,
    kCEPM_UnitTypeTarget = 4,
    kCEPM_HealthLevel = 5,
    kCEPM_Direction = 6,
    kCEPM_WeaponType = 7,
    kCEPM_EmplacementType = 8,
    kCEPM_IntensityLevel = 9,
    kCEPM_TheaterType = 10,
    kCEPM_SpawnEventType = 11,
    kCEPM_Mission = 12,
    kCEPM_Num = 13,
};

// The kinds of unit chatter lines are about (a team's unit type).
enum ChatterUnitType : int32_t {
    kCUT_Any = -1,
    kCUT_None = 0,
    kCUT_Player = 1,
    kCUT_Turret = 2,
    kCUT_Decoy = 3,
    kCUT_DefenseTarget = 4,
    kCUT_EnemyTurret = 5,
    kCUT_Enemy = 6,
    kCUT_StunableEnemy = 7,
    kCUT_Melee = 8,
    kCUT_Buffer = 9,
    kCUT_Suicide = 10,
    kCUT_Ranged = 11,
    kCUT_Grenadier = 12,
    kCUT_Sniper = 13,
    kCUT_Flying = 14,
    kCUT_Bomber = 15,
    kCUT_Swarmer = 16,
    kCUT_Tough = 17,
    kCUT_Spawner = 18,
    kCUT_Artillery = 19,
    kCUT_Boss = 20,
    kCUT_RedFlyer = 21,
    kCUT_RedSwarmer = 22,
    kCUT_TurretCrusher = 23,
    kCUT_Num = 24,
};

enum ChatterHealthLevel : int32_t { kCHL_Any = -1, kCHL_Low = 0, kCHL_Mid = 1, kCHL_High = 2, kCHL_Num = 3 };

enum ChatterDirection : int32_t { kCD_Any = -1, kCD_Front = 0, kCD_Back = 1, kCD_Left = 2, kCD_Right = 3, kCD_Num = 4 };

// Six families of three: a base type and its two variants.
enum ChatterWeaponType : int32_t {
    kCWT_Any = -1,
    kCWT_None = 0,
    kCWT_MachineGun = 1,
    kCWT_MachineGunFlak = 2,
    kCWT_MachineGunShred = 3,
    kCWT_Shotgun = 4,
    kCWT_ShotgunSlug = 5,
    kCWT_ShotgunStopping = 6,
    kCWT_Sniper = 7,
    kCWT_SniperPierce = 8,
    kCWT_SniperRicochet = 9,
    kCWT_Grenade = 10,
    kCWT_GrenadeMagnet = 11,
    kCWT_GrenadeShock = 12,
    kCWT_Cannon = 13,
    kCWT_CannonCluster = 14,
    kCWT_CannonMirv = 15,
    kCWT_RadarGun = 16,
    kCWT_RadarGunConversion = 17,
    kCWT_RadarGunDeathSplosion = 18,
    kCWT_Num = 19,
};

enum ChatterIntensityLevel : int32_t { kCIL_Any = -1, kCIL_Low = 0, kCIL_Medium = 1, kCIL_High = 2, kCIL_Num = 3 };

// The kinds of spawn event a chatter request names.
enum ChatterSpawnEventType : int32_t {
    kCSET_Any = -1,
    kCSET_AirRaid = 0,
    kCSET_ArtilleryStrike = 1,
    kCSET_FlyerRush = 2,
    kCSET_MeleeRush = 3,
    kCSET_SwarmerRush = 4,
    kCSET_SmokeAttack = 5,
    kCSET_Num = 6,
};

enum ChatterTheaterType : int32_t {
    kCTT_Any = -1,
    kCTT_Europe = 0,
    kCTT_EuropeBoss = 1,
    kCTT_Africa = 2,
    kCTT_AfricaBoss = 3,
    kCTT_SouthPacific = 4,
    kCTT_SouthPacificBoss = 5,
    kCTT_Mars = 6,
    kCTT_MarsBoss = 7,
    kCTT_Num = 8,
};

// The mission kind of battle chatter and the victory line.
enum ChatterMission : int32_t {
    kCM_Any = -1,
    kCM_Beach = 0,
    kCM_Airfield = 1,
    kCM_Railway = 2,
    kCM_Refinery = 3,
    kCM_EuropeBoss = 4,
    kCM_Oasis = 5,
    kCM_Hospital = 6,
    kCM_Docks = 7,
    kCM_Sinkhole = 8,
    kCM_AfricaBoss = 9,
    kCM_Village = 10,
    kCM_PowerPlant = 11,
    kCM_DryDock = 12,
    kCM_Volcano = 13,
    kCM_PacificBoss = 14,
    kCM_Swamp = 15,
    kCM_MarsLanding = 16,
    kCM_Decoy = 17,
    kCM_CannonEscort = 18,
    kCM_MarsBoss = 19,
    kCM_Num = 20,
};

// A voice component's help-text speaker: the hero and the companion.
enum HelpTextSpeakerType : int32_t { kHTST_None = -1, kHTST_Hero = 0, kHTST_Companion = 1, kHTST_Num = 2 };

// Registers the enumerations above (not ChatterEmplacementType, which
// RegisterChatterEmplacementTypeEnum does) in table order, once per process:
// later calls register nothing. The library also calls it during static
// initialisation, so data read before the game's type registration (tools,
// tests) knows the names.
void RegisterChatterEnums();

}  // namespace Yx
