#include "app/game_registration.h"

#include "app/input/controller_config.h"
#include "game/rules/lobby_rules_attributes.h"
#include "game/rules/spawn_wave_data.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/languages.h"
#include "profile/profile_enums.h"
#include "sim/game_enums.h"
#include "ui/flash/flash_resources.h"

namespace Yx {
namespace {

void RegisterTargetModes() {
    YX_REGISTER_ENUM(kTARGETMODE_Untargeted);
    YX_REGISTER_ENUM(kTARGETMODE_ZTargeted);
    YX_REGISTER_ENUM(kTARGETMODE_All);
}

void RegisterReservationSlotPatterns() {
    YX_REGISTER_ENUM(kRSP_Circle);
    YX_REGISTER_ENUM(kRSP_Rectangle);
    YX_REGISTER_ENUM(kRSP_Points);
}

void RegisterCameraAimMode() {
    YX_REGISTER_ENUM(kCAM_Ray);
    YX_REGISTER_ENUM(kCAM_AngleOffset);
    YX_REGISTER_ENUM(kCAM_YawMatch);
}

void RegisterBuffStackType() {
    YX_REGISTER_ENUM(kBST_Stackable);
    YX_REGISTER_ENUM(kBST_Unstackable);
    YX_REGISTER_ENUM(kBST_Refill);
}

void RegisterStickInputs() {
    YX_REGISTER_ENUM(kSI_Move);
    YX_REGISTER_ENUM(kSI_Look);
}

void RegisterSlotStatus() {
    YX_REGISTER_ENUM(kSS_Empty);
    YX_REGISTER_ENUM(kSS_Valid);
    YX_REGISTER_ENUM(kSS_Unavailable);
}

void RegisterCameraAxis() {
    YX_REGISTER_ENUM(kCAMAXIS_Radius);
    YX_REGISTER_ENUM(kCAMAXIS_Azimuth);
    YX_REGISTER_ENUM(kCAMAXIS_Altitude);
}

void RegisterCameraTargetType() {
    YX_REGISTER_ENUM(kTARGET_Primary);
    YX_REGISTER_ENUM(kTARGET_Secondary);
}

void RegisterSecondaryTargetBehavior() {
    YX_REGISTER_ENUM(kSTB_LineUp);
    YX_REGISTER_ENUM(kSTB_FrameBoth);
}

void RegisterTransformAxis() {
    YX_REGISTER_ENUM(kTRANSFORMAXIS_X);
    YX_REGISTER_ENUM(kTRANSFORMAXIS_Y);
    YX_REGISTER_ENUM(kTRANSFORMAXIS_Z);
}

void RegisterEmplacementUpgradeType() {
    YX_REGISTER_ENUM(kEUT_None);
    YX_REGISTER_ENUM(kEUT_Damage);
    YX_REGISTER_ENUM(kEUT_Range);
}

void RegisterResourceType() {
    YX_REGISTER_ENUM(kRT_Scrap);
    YX_REGISTER_ENUM(kRT_Loot);
    YX_REGISTER_ENUM(kRT_Cash);
}

// The order is fixed; the comments mark where the routines of subsystems
// still to come take their places.
void (*const kRegistrationOrder[])() = {
    RegisterTargetModes,
    // the damageable component's enumerations
    RegisterDamageTypesEnum, RegisterArmorTypesEnum, RegisterWeaponCategoryEnum, RegisterBuffSlotsEnum,
    RegisterInventorySlotsEnum, RegisterEmplacementSlotsEnum, RegisterWeaponOperationEnum,
    RegisterReservationSlotPatterns, RegisterPlayerAbilitiesEnum,
    // the weapon component's trajectory and ranged-weapon enumerations
    RegisterCameraAimMode, RegisterBuffStackType, RegisterStickInputs,
    // button-input names
    RegisterProfileEnums,
    // a second profile routine and the achievement routines; the lobby
    // HUD's mode and the mission HUD's component enumerations
    RegisterSlotStatus,
    // two more profile routines
    RegisterCameraAxis,
    // the camera settings' enumerations
    RegisterCameraTargetType, RegisterSecondaryTargetBehavior, RegisterTransformAxis, RegisterDirectionsEnum,
    // enemy information
    RegisterEnemyInitialBehaviorEnum,
    // mech legs, chassis and loadout items
    RegisterEmplacementUpgradeType,
    // the mech driver's animation; mech head types and sub-classes
    RegisterResourceType,
    // the lobby rules' routine
    RegisterLobbyClimateEnum, RegisterLanguagesEnum,
    // the font styles of the user interface's font mappings
    FlashConfig::RegisterFontFlagsEnum,
    // battle chatter and dialogue (fourteen routines); regiment challenges;
    // then the type records of the game classes, four of them built here
};

}  // namespace

void RegisterGameTypes() {
    for (void (*registerEnums)() : kRegistrationOrder)
        registerEnums();
}

}  // namespace Yx
