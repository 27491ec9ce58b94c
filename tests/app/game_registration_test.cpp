// The game's enum registration and the script enum export: every name the
// data may use reads its fixed value after start-up.
#include "app/game_registration.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "app/input/controller_config.h"
#include "app/script_enum_export.h"
#include "game/ai/target_modes.h"
#include "game/buffs/buff_enums.h"
#include "game/components/data/faction_type.h"
#include "game/mechs/data/mech_item_enums.h"
#include "game/player/camera_enums.h"
#include "game/rules/lobby_rules_attributes.h"
#include "game/rules/mission.h"
#include "game/rules/spawn_wave_data.h"
#include "object/entity/domain.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/languages.h"
#include "physics/world/collision_layers.h"
#include "profile/data/achievement_ids.h"
#include "sim/game_enums.h"
#include "sim/world_type.h"
#include "world/climate/climate.h"
#include "world/level/level_data.h"

namespace Yx {
namespace {

struct Case {
    const std::type_info& type;
    const char* name;
    int32_t value;
};

void ExpectValues(const Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int32_t value = 0;
        ASSERT_TRUE(EnumRegistry::FindValue(cases[i].type, cases[i].name, value)) << cases[i].name;
        EXPECT_EQ(value, cases[i].value) << cases[i].name;
    }
}

TEST(RegisterGameTypes, EveryTableAndSubsystemNameReadsItsValue) {
    RegisterGameTypes();
    RegisterGameTypes();  // a second run changes nothing
    const Case cases[] = {
        {typeid(TargetModes), "kTARGETMODE_All", 2},
        {typeid(ReservationSlotPatterns), "kRSP_Points", 2},
        {typeid(CameraAimMode), "kCAM_YawMatch", 2},
        {typeid(RangedWeaponMode), "kRWM_None", 5},
        {typeid(TrajectoryAffinity), "kTA_StraightFire", 3},
        {typeid(ChatterWeaponType), "kCWT_Any", -1},
        {typeid(ChatterWeaponType), "kCWT_RadarGunDeathSplosion", 18},
        {typeid(BuffStackType), "kBST_Refill", 2},
        {typeid(StickInputs), "kSI_Move", 0},
        {typeid(StickInputs), "kSI_Look", 1},
        {typeid(SlotStatus), "kSS_Unavailable", 2},
        {typeid(CameraAxis), "kCAMAXIS_Altitude", 2},
        {typeid(CameraTargetType), "kTARGET_Secondary", 1},
        {typeid(SecondaryTargetBehavior), "kSTB_FrameBoth", 1},
        {typeid(TransformAxis), "kTRANSFORMAXIS_Z", 2},
        {typeid(CameraPriorities), "kCP_Death", 18},
        {typeid(CameraTargetPanning), "kCTP_Num", 5},
        {typeid(EmplacementUpgradeType), "kEUT_Range", 2},
        {typeid(ResourceType), "kRT_Cash", 2},
        {typeid(DamageTypes), "kDAMAGE_Fire", 21},
        {typeid(PlayerAbilities), "kPA_Weapons", 24},
        {typeid(Directions), "kDIRECTION_Right", 3},
        {typeid(Languages), "kLANG_jaJP", 5},
        {typeid(FactionType), "kFT_RANDOM", 7},
        {typeid(TeamType), "kTEAM_Default", -2},
        {typeid(TeamCollisionMode), "kTCM_Opponent", 2},
        {typeid(EnemyInitialBehavior), "kEIB_Support", 4},
        {typeid(LobbyClimate), "kLCL_Num", 6},
        {typeid(AchievementIDTypes), "kACHV_CORE_PURCHASE", 16},
        {typeid(MechLegsSpecialAbility), "kMLSA_Lockdown", 3},
        {typeid(MechChassisWeightClass), "kMCWC_Heavy", 3},
        {typeid(LoadoutItemClass), "kLIC_RadarGun", 6},
        {typeid(HeadType), "kHDT_Pilot4", 4},
        {typeid(MechItemSubClass), "kMISC_PaintJob", 40},
        {typeid(ChatterEmplacementType), "kCEMT_ResourceGatherer", 10},
    };
    ExpectValues(cases, std::size(cases));
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(ResourceType)), 3u);
}

TEST(ExportScriptEnums, EntersTheRootPrototypeAndTheEngineEnumerations) {
    ExportScriptEnums();
    EXPECT_NE(FindPrototypeByName("BaseEntity"), nullptr);
    const Case cases[] = {
        {typeid(WorldType), "WORLD_LocalGame", 3},
        {typeid(Sticks), "STICK_Invalid", -1},
        {typeid(StickAxes), "STICKAXIS_Y", 1},
        {typeid(TerrainTilingType), "kTTT_RecenterOrigin", 1},
        {typeid(MissionType), "kMT_Fixed", 1},
        {typeid(UnlockableEventType), "kULE_Num", 1},
        {typeid(UnlockableRewardType), "kULR_UnlockedByDefault", 0},
        {typeid(UnlockableCategoryType), "kULC_NONE", 0},
        {typeid(DeterminismMode), "kDM_MixedDeterminism", 2},
        {typeid(KnownDomain), "kKD_Player", 0},
        {typeid(KnownDomain), "kKD_Debug", 4},
        {typeid(TypesOfWeather), "kWEATHER_Rain", 1},
    };
    ExpectValues(cases, std::size(cases));
    EXPECT_EQ(EnumRegistry::FindName(typeid(KnownDomain), kKD_Count), nullptr);
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(MissionStatus), "kMS_Ended"), kMS_Ended);
}

}  // namespace
}  // namespace Yx
