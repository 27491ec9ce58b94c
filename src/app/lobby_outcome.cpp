/*
 * Supplies the picture shown after a match: the installed source fills a MatchResult, and
 * OutcomeBackground looks up that result's level and chooses a texture from it or from its
 * mission.
 */
#include "app/lobby_outcome.h"

#include "app/level_registry.h"
#include "core/seam_registry.h"
#include "game/rules/mission_outcome.h"

namespace Yx {

namespace {
MatchResultSource g_source = nullptr;
}  // namespace

MatchResultSource SetMatchResultSource(MatchResultSource source) {
    const MatchResultSource previous = g_source;
    g_source = source;
    return previous;
}
YX_SEAM("SetMatchResultSource", "app", g_source != nullptr);

bool CurrentMatchResult(MatchResult& out) { return g_source != nullptr && g_source(out); }

bool MissionMatchResult(MatchResult& out) {
    int32_t outcome = 0;
    uint32_t mapId = 0;
    if (!LastMissionResult(outcome, mapId))
        return false;
    // Written only on success, so the caller's values survive a false answer.
    out.outcome = outcome;
    out.mapId = mapId;
    return true;
}

TextureRef OutcomeBackground(const LevelRegistry* levels, const MatchResult& result, int32_t missionId) {
    const LevelInfo* level = levels != nullptr ? levels->FindLevel(result.mapId) : nullptr;
    if (level == nullptr)
        return TextureRef();
    // Any outcome other than victory, kMO_None included, takes the defeat picture.
    const bool won = result.outcome == kMatchOutcomeVictory;
    // The sign test comes before the cast, which would turn -1 into mission 4294967295.
    const MissionInfo* mission = missionId >= 0 ? level->FindMission(uint32_t(missionId)) : nullptr;
    if (mission != nullptr) {
        const TextureRef& own = won ? mission->victoryScreenOverride : mission->defeatScreenOverride;
        if (own.IsValid())
            return own;
    }
    return won ? level->victoryScreen : level->defeatScreen;
}

}  // namespace Yx
