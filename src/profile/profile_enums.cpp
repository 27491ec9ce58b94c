/*
 * Registers the enumerations the profile relies on by calling each owner's own routine in turn, so
 * that their value names stay with their owners.
 */
#include "profile/profile_enums.h"

#include "game/components/data/faction_type.h"
#include "physics/world/collision_layers.h"
#include "profile/achievement_tracker.h"
#include "profile/regiment_challenges.h"
#include "profile/rich_presence.h"

namespace Yx {

void RegisterProfileEnums() {
    RegisterFactionTypeEnum();
    RegisterTeamTypeNames();
    RegisterTeamCollisionModeNames();
    RegisterRichPresenceEnums();
    RegisterAchievementTrackingTypeEnum();
    RegisterRegimentChallengeStatisticTypeEnum();
}

}  // namespace Yx
