// The layers, queries, team modes and teams that every collision filter
// word is made of, and the registration of their names.
#pragma once
#include <cstdint>

namespace Yx {

// Object layers 0-20 (17 is used but has no name).
enum CollisionLayer : int32_t {
    kLAYER_All = 0,
    kLAYER_Character = 1,
    kLAYER_LargeCharacter = 2,
    kLAYER_ExtraCharacterPhantoms = 3,
    kLAYER_Barrel = 4,
    kLAYER_Vehicle = 5,
    kLAYER_Ragdoll = 6,
    kLAYER_AI = 7,
    kLAYER_TinyCharacter = 8,
    kLAYER_Fixed = 9,
    kLAYER_FixedPhysicalOnly = 10,
    kLAYER_Dressing = 11,
    kLAYER_Debris = 12,
    kLAYER_FastDebris = 13,
    kLAYER_Interactible = 14,
    kLAYER_Ghost = 15,
    kLAYER_Building = 16,
    kLAYER_Grenade = 18,
    kLAYER_Breakable = 19,
    kLAYER_CameraOnly = 20,
};

// Query layers 21-31, the filter words of ray casts, linear casts and
// overlap queries (30 is used but has no name).
enum CollisionQuery : int32_t {
    kQUERY_Static = 21,
    kQUERY_StaticCamera = 22,
    kQUERY_Character = 23,
    kQUERY_AllMoving = 24,
    kQUERY_Interactible = 25,
    kQUERY_AI = 26,
    kQUERY_Damageable = 27,
    kQUERY_Obstruction = 28,
    kQUERY_HardObstruction = 29,
    kQUERY_All = 31,
};

// The unnamed layers.
inline constexpr uint32_t kCollisionLayer17 = 17;
inline constexpr uint32_t kCollisionQuery30 = 30;
inline constexpr uint32_t kCollisionLayerCount = 32;

enum TeamCollisionMode : int32_t {
    kTCM_NoTeam = 0,
    kTCM_Alliance = 1,
    kTCM_Opponent = 2,
    kTCM_TeamOnly = 3,
};

enum TeamType : int32_t {
    // Stands for "the prototype's own team"; never written into a filter word.
    kTEAM_Default = -2,
    kTEAM_Neutral = 0,
    kTEAM_Player0 = 1,
    kTEAM_Player1 = 2,
    kTEAM_Hostile = 3,
    kTEAM_Flora = 4,
    kTEAM_Small_Herbivore = 5,
    kTEAM_Small_Predator = 6,
    kTEAM_Medium_Herbivore = 7,
    kTEAM_Medium_Predator = 8,
    kTEAM_Large_Herbivore = 9,
    kTEAM_Large_Predator = 10,
    kTEAM_Huge_Herbivore = 11,
    kTEAM_Huge_Predator = 12,
};

// Register the value names with the enumeration registry (start-up; each
// may run more than once).
void RegisterCollisionLayerNames();
void RegisterCollisionQueryNames();
void RegisterTeamCollisionModeNames();
void RegisterTeamTypeNames();

// The help text of a CollisionQuery attribute.
inline constexpr const char* kCollisionQueryHelp = "CollisionQuery enum to be used when searching for hits.";

}  // namespace Yx
