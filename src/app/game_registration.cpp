#include "app/game_registration.h"

#include "app/input/controller_config.h"
#include "game/ai/target_modes.h"
#include "game/buffs/buff_enums.h"
#include "game/combat/co_damageable.h"
#include "game/mechs/co_mech_driver.h"
#include "game/mechs/data/mech_item_enums.h"
#include "game/player/camera_enums.h"
#include "game/rules/lobby_rules_attributes.h"
#include "game/rules/mission_outcome.h"
#include "game/rules/spawn_wave_data.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/languages.h"
#include "profile/data/achievement_ids.h"
#include "profile/profile_enums.h"
#include "sim/game_enums.h"
#include "ui/flash/flash_resources.h"

namespace Yx {
namespace {

void RegisterStickInputs() {
    YX_REGISTER_ENUM(kSI_Move);
    YX_REGISTER_ENUM(kSI_Look);
}

// The order is fixed; the comments mark where the routines of subsystems
// still to come take their places.
void (*const kRegistrationOrder[])() = {
    RegisterTargetModes,
    // the damageable component's enumerations
    RegisterDamageTypesEnum, RegisterArmorTypesEnum, RegisterWeaponCategoryEnum, RegisterBuffSlotsEnum,
    RegisterInventorySlotsEnum, RegisterEmplacementSlotsEnum, RegisterWeaponOperationEnum,
    RegisterReservationSlotPatterns, RegisterPlayerAbilitiesEnum, RegisterBreakableContactConditionsEnum,
    // the weapon component's trajectory and ranged-weapon enumerations
    RegisterWeaponEnums, RegisterCameraAimModeEnum, RegisterBuffStackType, RegisterStickInputs,
    // button-input names
    RegisterProfileEnums,
    // a second profile routine and the achievement routines
    RegisterAchievementIDTypesEnum, RegisterMissionMedalTypesEnum,
    // the lobby HUD's mode and the mission HUD's component enumerations
    RegisterSlotStatusEnum,
    // two more profile routines
    RegisterCameraAxisEnum,
    // the camera settings' enumerations
    RegisterCameraSettingsEnums, RegisterCameraTargetTypeEnum, RegisterSecondaryTargetBehaviorEnum,
    RegisterTransformAxisEnum, RegisterDirectionsEnum,
    // enemy information
    RegisterEnemyInitialBehaviorEnum,
    // mech legs, chassis and loadout items
    RegisterMechItemEnums, RegisterEmplacementUpgradeTypeEnum,
    // the mech driver's animation
    RegisterMechDriverAnimationTypeEnum, RegisterMechHeadEnums, RegisterResourceType,
    // the lobby rules' routine
    RegisterLobbyClimateEnum, RegisterLanguagesEnum,
    // the font styles of the user interface's font mappings
    FlashConfig::RegisterFontFlagsEnum,
    // battle chatter and dialogue (fourteen routines, the emplacement kinds
    // first)
    RegisterChatterEmplacementTypeEnum, RegisterChatterEnums,
    // regiment challenges
    // Every game class registers its type record at static initialisation,
    // so the classes the game fetches exist before this routine runs.
};

}  // namespace

void RegisterGameTypes() {
    for (void (*registerEnums)() : kRegistrationOrder)
        registerEnums();
}

}  // namespace Yx
