#include "app/script_enum_export.h"

#include "dialogue/dialog_line.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "game/rules/mission.h"
#include "game/rules/mission_data.h"
#include "game/rules/mission_outcome.h"
#include "net/setup_data.h"
#include "object/entity/domain.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/enum_registry.h"
#include "physics/terrain/physical_material_type.h"
#include "physics/world/collision_layers.h"
#include "sim/game_enums.h"
#include "sim/world_type.h"
#include "ui/hud.h"
#include "ui/lobby/oxil_lobby_hud.h"
#include "ui/oxil_hud.h"
#include "world/climate/climate.h"
#include "world/level/level_data.h"
#include "world/progress/data/unlockable_types.h"

namespace Yx {

void ExportScriptEnums() {
    RegisterBaseEntityPrototype();
    // The subsystems' registrations come here as they land, in this order:
    // worlds, team collision masks, collision layers and queries, teams and
    // factions, shape types, host types, match outcomes, slot types, kLC_,
    // kPST_, pad buttons.
    RegisterWorldTypeEnum();
    RegisterTeamCollisionModeNames();
    RegisterCollisionLayerNames();
    RegisterCollisionQueryNames();
    RegisterTeamTypeNames();
    RegisterMatchOutcomeNames();
    RegisterSlotTypeNames();
    RegisterLineCodeEnums();
    RegisterPlayerStartTypeEnum();

    YX_REGISTER_ENUM(STICK_Left);
    YX_REGISTER_ENUM(STICK_Right);
    YX_REGISTER_ENUM(STICK_Invalid);
    YX_REGISTER_ENUM(STICKAXIS_X);
    YX_REGISTER_ENUM(STICKAXIS_Y);
    RegisterTerrainTilingTypeNames();
    RegisterMissionTypeNames();
    RegisterUnlockableEnums();
    YX_REGISTER_ENUM(kDM_Deterministic);
    YX_REGISTER_ENUM(kDM_Nondeterministic);
    YX_REGISTER_ENUM(kDM_MixedDeterminism);

    // Then, as they land: surface materials, mission states; the known
    // domains; kSLP_, HUD elements, line-code priorities, weather, effect
    // behaviours; and last the TileData type.
    RegisterPhysicalMaterialTypeNames();
    RegisterMissionStatusNames();
    RegisterKnownDomainEnum();
    RegisterSayLinePriorityNames();
    RegisterHudEnums();
    OxilHud::RegisterComponentEnum();
    OxilLobbyHud::RegisterModeEnum();
    RegisterTypesOfWeatherNames();
}

}  // namespace Yx
