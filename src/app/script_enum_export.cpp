#include "app/script_enum_export.h"

#include "audio/data/music_data.h"
#include "dialogue/dialog_line.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "effects/co_effect.h"
#include "game/components/data/faction_type.h"
#include "game/rules/mission.h"
#include "game/rules/mission_data.h"
#include "game/rules/mission_outcome.h"
#include "input/input_script.h"
#include "net/net_identity.h"
#include "net/setup_data.h"
#include "object/entity/domain.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/enum_registry.h"
#include "physics/terrain/physical_material_type.h"
#include "physics/world/collision_layers.h"
#include "render/scene/co_debug_render.h"
#include "sim/game_enums.h"
#include "sim/world_type.h"
#include "ui/hud.h"
#include "ui/lobby/oxil_lobby_hud.h"
#include "ui/oxil_hud.h"
#include "world/climate/climate.h"
#include "world/level/level_data.h"
#include "world/level/tile_data.h"
#include "world/progress/data/unlockable_types.h"

namespace Yx {

// The one place the script-visible enumerations are registered, in a fixed
// order; the owners' routines are repeatable, so a reader that registered a
// name earlier for its data changes nothing here.
void ExportScriptEnums() {
    RegisterBaseEntityPrototype();

    RegisterWorldTypeEnum();           // WORLD_
    RegisterTeamCollisionModeNames();  // kTCM_
    RegisterCollisionLayerNames();     // kLAYER_
    RegisterCollisionQueryNames();     // kQUERY_
    RegisterTeamTypeNames();           // kTEAM_
    RegisterFactionTypeEnum();         // kFT_
    RegisterRenderTypeEnum();          // RT_
    RegisterHostTypeNames();           // kHT_
    RegisterMatchOutcomeNames();       // kMO_
    RegisterSlotTypeNames();           // kST_
    RegisterLineCodeEnums();           // kLC_
    RegisterPlayerStartTypeEnum();     // kPST_
    RegisterButtonIDNames();           // BUTTON_

    RegisterStickIDNames();  // STICK_Left, STICK_Right, STICK_Invalid
    YX_REGISTER_ENUM(STICKAXIS_X);
    YX_REGISTER_ENUM(STICKAXIS_Y);
    RegisterTerrainTilingTypeNames();  // kTTT_
    RegisterMissionTypeNames();        // kMT_
    RegisterUnlockableEnums();         // kULE_, kULR_, kULC_
    YX_REGISTER_ENUM(kDM_Deterministic);
    YX_REGISTER_ENUM(kDM_Nondeterministic);
    YX_REGISTER_ENUM(kDM_MixedDeterminism);

    RegisterPhysicalMaterialTypeNames();  // kPMT_
    RegisterMissionStatusNames();         // kMS_
    RegisterKnownDomainEnum();            // kKD_
    RegisterSayLinePriorityNames();       // kSLP_
    RegisterHudEnums();                   // kHUD_
    OxilHud::RegisterComponentEnum();
    OxilLobbyHud::RegisterModeEnum();
    RegisterLineCodePriorityNames();  // kLCP_
    RegisterTypesOfWeatherNames();    // kWEATHER_
    RegisterEffectBehaviorNames();    // kEB_

    // The tile record's reflected type, the export's last step (its
    // registration is guarded by the type registry's lock and repeatable).
    (void)TileData::StaticType();

    // After the export's own list, the music transition rules.
    RegisterMusicTransitionRuleNames();  // kMTR_
}

}  // namespace Yx
