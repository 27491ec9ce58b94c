#include "profile/profile_enums.h"

#include "game/components/data/faction_type.h"
#include "physics/world/collision_layers.h"
#include "profile/data/achievement_ids.h"

namespace Yx {

void RegisterProfileEnums() {
    RegisterFactionTypeEnum();
    RegisterTeamTypeNames();
    RegisterTeamCollisionModeNames();
    RegisterAchievementIDEnum();
}

}  // namespace Yx
