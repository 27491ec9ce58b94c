#include "profile/profile_enums.h"

#include "game/components/data/faction_type.h"
#include "physics/world/collision_layers.h"
#include "profile/rich_presence.h"

namespace Yx {

void RegisterProfileEnums() {
    RegisterFactionTypeEnum();
    RegisterTeamTypeNames();
    RegisterTeamCollisionModeNames();
    RegisterRichPresenceEnums();
}

}  // namespace Yx
