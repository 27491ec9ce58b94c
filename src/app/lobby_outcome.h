// The background of the loading screen back to the lobby: the picture of the
// match just played, its level's victory or defeat screen (the mission's own
// when it has one). The game rules publish the match's result values; until
// they do, no result exists and the ordinary choice stands.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "game/rules/mission_outcome.h"
#include "render/scene/data/render_settings_data.h"

namespace Yx {

class LevelRegistry;

// The result values "Outcome" and "MapID" of the last match.
struct MatchResult {
    int32_t outcome = kMO_None;  // MatchOutcome
    uint32_t mapId = 0;
};
inline constexpr int32_t kMatchOutcomeVictory = kMO_Win;

// Fills out and answers true when a match result exists. Answers the
// previous source; null: none.
using MatchResultSource = bool (*)(MatchResult& out);
MatchResultSource SetMatchResultSource(MatchResultSource source);
bool CurrentMatchResult(MatchResult& out);
// The source the application installs: the outcome and map id of the last
// mission to reach its results (the game rules' LastMissionResult).
bool MissionMatchResult(MatchResult& out);

// The result's screen from level result.mapId (missionId's override first);
// the null reference when the level or its screen is missing.
TextureRef OutcomeBackground(const LevelRegistry* levels, const MatchResult& result, int32_t missionId);

}  // namespace Yx
