/*
 * Turns the figures of a mission's end into a medal, a health percent, a victory line name and
 * achievement ids, each from the arguments alone. Apart from these, one file-local record holds
 * the latest result: setting replaces it whole, and clearing makes it unreadable until the next
 * set.
 */
#include "game/rules/mission_outcome.h"

#include <cmath>

#include "core/math_util.h"
#include "net/rules_level_list.h"
#include "object/reflection/enum_registry.h"
#include "profile/data/achievement_ids.h"

namespace Yx {

namespace {

struct LastResult {
    bool set = false;
    int32_t outcome = 0;
    uint32_t mapId = 0;
};
LastResult g_lastResult;

}  // namespace

// When nothing is set, both outputs keep the caller's values, so the return value must be tested
// first.
bool LastMissionResult(int32_t& outcome, uint32_t& mapId) {
    if (!g_lastResult.set)
        return false;
    outcome = g_lastResult.outcome;
    mapId = g_lastResult.mapId;
    return true;
}

void SetLastMissionResult(int32_t outcome, uint32_t mapId) { g_lastResult = {true, outcome, mapId}; }

void ClearLastMissionResult() { g_lastResult = LastResult(); }

void RegisterMissionMedalTypesEnum() {
    YX_REGISTER_ENUM(kMMT_None);
    YX_REGISTER_ENUM(kMMT_Bronze);
    YX_REGISTER_ENUM(kMMT_Silver);
    YX_REGISTER_ENUM(kMMT_Gold);
    YX_REGISTER_ENUM(kMMT_NUM);
}

void RegisterMatchOutcomeNames() {
    YX_REGISTER_ENUM(kMO_None);
    YX_REGISTER_ENUM(kMO_Win);
    YX_REGISTER_ENUM(kMO_Lose);
    YX_REGISTER_ENUM(kMO_Draw);
}

MissionMedalTypes ComputeMedal(uint32_t hqPercent, const RulesMissionInfo* mission, float bossSeconds) {
    if (mission == nullptr)
        return kMMT_None;
    // NaN fails this comparison and falls through to the health rule. Fractions of a second are
    // dropped: with gold at 300, 300.9 seconds still earns gold.
    if (bossSeconds > 0.0f) {
        const uint32_t seconds = uint32_t(FloatToInt32Saturating(bossSeconds));
        if (seconds <= mission->gold)
            return kMMT_Gold;
        return seconds <= mission->silver ? kMMT_Silver : kMMT_Bronze;
    }
    if (hqPercent >= mission->gold)
        return kMMT_Gold;
    return hqPercent >= mission->silver ? kMMT_Silver : kMMT_Bronze;
}

uint32_t HealthPercent(float fraction) {
    if (!std::isfinite(fraction))
        return 0;
    // Truncation means 0.999 gives 99, so a threshold of 100 needs full health.
    const int32_t percent = FloatToInt32Saturating(fraction * 100.0f);
    return percent > 0 ? uint32_t(percent) : 0u;
}

const char* VictoryLineName(int32_t missionType) {
    static const char* const kNames[] = {
        "EuropeBeachVictory",      "EuropeAirfieldVictory",    "EuropeRailwayVictory",  "EuropeRefineryVictory",
        "EuropeBossVictory",       "AfricaOasisVictory",       "AfricaHospitalVictory", "AfricaDockVictory",
        "AfricaSinkholeVictory",   "AfricaBossVictory",        "PacificVillageVictory", "PacificPowerPlantVictory",
        "PacificDryDockVictory",   "PacificVolcanoVictory",    "PacificBossVictory",    "SwampVictory",
        "MarsLandingVictory",      "DecoyVictory",             "CannonEscortVictory",
    };
    // Checks the number of names only; their order must follow the enumerators' values, since
    // missionType indexes the table directly.
    static_assert(sizeof kNames / sizeof kNames[0] == kCM_MarsBoss);
    return missionType >= 0 && missionType < kCM_MarsBoss ? kNames[missionType] : nullptr;
}

uint32_t CampaignMedalAchievements(int32_t medal, int32_t (&out)[3]) {
    uint32_t count = 0;
    // The tests cascade: silver skips the first, writes silver then bronze, and returns 2, leaving
    // out[2] untouched.
    if (medal >= kMMT_Gold)
        out[count++] = kACHV_PROG_GOLD;
    if (medal >= kMMT_Silver)
        out[count++] = kACHV_PROG_SILVER;
    if (medal >= kMMT_Bronze)
        out[count++] = kACHV_PROG_BRONZE;
    return count;
}


}  // namespace Yx
