// What a mission's end hands out: the medal kinds, the mission and theater
// kinds the scripts name, the medal rule and the mission key under which a
// progress record keeps its medal and best wave.
//
// The medal and the key follow from Game-world state and the set-up alone,
// alike on every peer. Threading: main thread only.
#pragma once
#include <cstdint>
#include <type_traits>

#include "dialogue/chatter/data/chatter_enums.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/mech_item_enums.h"
#include "game/rules/stat_list.h"

namespace Yx {

struct RulesMissionInfo;

// The registration table's routines (repeating one changes nothing).
void RegisterMissionMedalTypesEnum();
void RegisterMatchOutcomeNames();

// The key of a mission in a progress record's tables.
constexpr uint32_t MissionKey(uint32_t levelId, uint32_t missionId) { return (levelId << 16) | (missionId & 0xffffu); }

// The medal of a mission's end. Without an entry: none. A timed boss fight
// (bossSeconds > 0) compares its whole seconds with Gold and Silver as
// times (at most Gold: gold); otherwise hqPercent is compared with them as
// health percents (at least Gold: gold). A time beyond the range of
// uint32_t saturates; NaN counts as no boss fight.
MissionMedalTypes ComputeMedal(uint32_t hqPercent, const RulesMissionInfo* mission, float bossSeconds);

// The whole percent of a defense-health fraction, truncated toward zero; a
// fraction that is not finite counts as 0, a negative one gives 0.
uint32_t HealthPercent(float fraction);

// The victory line of a mission kind ("EuropeBeachVictory"), null for
// kCM_MarsBoss and every value outside the kinds.
const char* VictoryLineName(int32_t missionType);

// The achievement of the lowest campaign medal and those below it
// (gold unlocks gold, silver and bronze), in unlock order; answers the
// count written (0 for no medal).
uint32_t CampaignMedalAchievements(int32_t medal, int32_t (&out)[3]);


// The last mission to reach its results on this machine: its outcome (1
// won, 2 lost) and its map id, for the loading screen back to the lobby.
// False before one did. Machine-local: nothing in the Game world reads it.
bool LastMissionResult(int32_t& outcome, uint32_t& mapId);
void SetLastMissionResult(int32_t outcome, uint32_t mapId);
void ClearLastMissionResult();

}  // namespace Yx
