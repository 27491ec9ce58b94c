// AchievementIDTypes: the achievements, by the values the profile's
// per-achievement tables are indexed by (0, kACHV_DEFAULT, is none). Item
// records and gameplay name them; the values are part of saved data and
// never change.
#pragma once
#include <cstdint>

namespace Yx {

enum AchievementIDTypes : int32_t {
    kACHV_DEFAULT = 0,  // none
    kACHV_PROG_TUTORIAL = 1,
    kACHV_PROG_EUROPE = 2,
    kACHV_PROG_AFRICA = 3,
    kACHV_PROG_PACIFIC = 4,
    kACHV_PROG_BRONZE = 5,
    kACHV_PROG_SILVER = 6,
    kACHV_PROG_GOLD = 7,
    kACHV_COLL_CASH = 8,
    kACHV_COLL_SCRAP = 9,
    kACHV_MP_4PLAYER = 10,
    kACHV_MP_10MISSIONS = 11,
    kACHV_MP_EUROPE = 12,
    kACHV_MP_AFRICA = 13,
    kACHV_MP_PACIFIC = 14,
    kACHV_CORE_5000MONO = 15,
    kACHV_CORE_PURCHASE = 16,
    kACHV_CRAZY_RICOCHET = 17,
    kACHV_CRAZY_EXPLOSION = 18,
    kACHV_CRAZY_PACIFIST = 19,
    kACHV_CRAZY_RAZ = 20,
    kACHV_DLC_PROG_MARS = 21,
    kACHV_DLC_PROG_SURVIVAL_SWAMP = 22,
    kACHV_DLC_PROG_SURVIVAL_SETTLEMENT = 23,
    kACHV_MAX_ID = 24,
};

// Enters the kACHV_ names in the enum registry (the game's registration
// table; repeating it changes nothing).
void RegisterAchievementIDTypesEnum();

// The platform's name of an achievement ("ACHIEVEMENT_PROG_TUTORIAL");
// null for kACHV_DEFAULT and outside the ids.
const char* AchievementPlatformName(int32_t id);

}  // namespace Yx
