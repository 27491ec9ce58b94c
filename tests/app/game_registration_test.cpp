// The game's enum registration and the script enum export: every name the
// data may use reads its fixed value after start-up.
#include "app/game_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "app/input/controller_config.h"
#include "app/script_enum_export.h"
#include "audio/data/music_data.h"
#include "dialogue/dialog_line.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "effects/co_effect.h"
#include "game/ai/target_modes.h"
#include "game/buffs/buff_enums.h"
#include "game/components/data/faction_type.h"
#include "game/mechs/data/mech_item_enums.h"
#include "game/player/camera_enums.h"
#include "game/rules/lobby_rules_attributes.h"
#include "game/rules/mission.h"
#include "game/rules/spawn_wave_data.h"
#include "input/input_state.h"
#include "net/net_identity.h"
#include "object/entity/domain.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/languages.h"
#include "object/reflection/type_registry.h"
#include "object/script/lua_api.h"
#include "object/script/script_engine_library.h"
#include "object/script/script_state.h"
#include "physics/world/collision_layers.h"
#include "profile/data/achievement_ids.h"
#include "render/scene/co_debug_render.h"
#include "sim/game_enums.h"
#include "sim/world_type.h"
#include "world/climate/climate.h"
#include "world/level/level_data.h"

namespace Yx {
namespace {

// One expected registry entry. The type is held by reference, which stays valid because the
// type_info object that typeid yields lives until the program ends.
struct Case {
    const std::type_info& type;
    const char* name;
    // Signed, because some enumerations have negative members, such as kTEAM_Default at -2 and
    // STICK_Invalid at -1.
    int32_t value;
};

// Looks up the rows one after another by type and name, so the same spelling in two enumerations
// would be told apart by the type.
void ExpectValues(const Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int32_t value = 0;
        // A name that is not found ends this helper at that row, since value would hold nothing to
        // compare. ASSERT returns from the helper alone, so the calling test still runs its later
        // checks.
        ASSERT_TRUE(EnumRegistry::FindValue(cases[i].type, cases[i].name, value)) << cases[i].name;
        // A wrong number is recorded and the loop goes on, so one run reports the wrong values of
        // the other rows too.
        EXPECT_EQ(value, cases[i].value) << cases[i].name;
    }
}

// Reads back chosen names from many enumerations. The rows favour values that a shifted or cut-off
// table would get wrong: negative ones, late ones such as kMISC_PaintJob at 40, and closing counts
// such as kCTP_Num at 5.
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
    // Counting the values shows what a lookup by name cannot: had the second registration appended
    // its entries again, this would be 6 instead of 3.
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(ResourceType)), 3u);
}

// Checks the export on the C++ side, through the registries. The next test reads the exported
// names from Lua.
TEST(ExportScriptEnums, EntersTheRootPrototypeAndTheEngineEnumerations) {
    // Called in both export tests so that either can run alone. When they share a process the
    // export runs twice, and must give the same values the second time.
    ExportScriptEnums();
    // The export enters prototypes as well as enumerations, so the root one can be found by its
    // name afterwards.
    EXPECT_NE(FindPrototypeByName("BaseEntity"), nullptr);
    const Case cases[] = {
        {typeid(WorldType), "WORLD_LocalGame", 3},
        {typeid(StickID), "STICK_Invalid", -1},
        {typeid(StickID), "STICK_Right", 1},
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
        // Those no owner exported for scripts before.
        {typeid(FactionType), "kFT_L", 5},
        {typeid(RenderType), "RT_Line", 6},
        {typeid(HostType), "kHT_Public", 4},
        {typeid(ButtonID), "BUTTON_A", 2},
        {typeid(ButtonID), "BUTTON_Invalid", -1},
        {typeid(SayLinePriority), "kSLP_Cutscene", 7},
        {typeid(LineCodeDisplayPriorities), "kLCP_Script", 2},
        {typeid(EffectBehaviors), "kEB_LoopOnComplete", 2},
        {typeid(MusicTransitionRules), "kMTR_OnBeat", 1},
    };
    ExpectValues(cases, std::size(cases));
    // The closing count of KnownDomain has no registered name, so the search from value to name
    // gives null for it, although kKD_Debug at 4 is known.
    EXPECT_EQ(EnumRegistry::FindName(typeid(KnownDomain), kKD_Count), nullptr);
    // This lookup returns the number itself instead of filling an output argument, so the result
    // is compared directly with the enumerator.
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(MissionStatus), "kMS_Ended"), kMS_Ended);
    EXPECT_NE(TypeRegistry::FindByName("TileData"), nullptr);
}

// Runs a tiny chunk for one name of each group, which shows that the values reach Lua as globals
// and not just the C++ registry.
TEST(ExportScriptEnums, AScriptReadsEachGroupsNamesAsTheirValues) {
    ExportScriptEnums();
    ScriptState state;
    ASSERT_TRUE(state.Create());
    // Comes after the export, which supplies the names, and after Create, which makes the Lua
    // state that receives them.
    SetEnumGlobals(state.L());
    // One name of each group of the export, in its order.
    const struct {
        // No type is needed here, unlike in Case: Lua globals share one namespace, so the name
        // alone selects the value.
        const char* name;
        int32_t value;
    } cases[] = {
        {"WORLD_LocalGame", 3},
        {"kTCM_TeamOnly", 3},
        {"kTEAM_Default", -2},
        {"kFT_RANDOM", 7},
        {"RT_Camera", 5},
        {"kHT_PartyMatch", 6},
        {"kMO_Draw", 3},
        {"kST_PassiveAI", 7},
        {"kLC_RewardUnlocked", 88},
        {"kPST_NONE", -1},
        {"BUTTON_A", 2},
        {"STICK_Invalid", -1},
        {"STICKAXIS_Y", 1},
        {"kTTT_RecenterOrigin", 1},
        {"kMT_Fixed", 1},
        {"kULC_Num", 1},
        {"kDM_MixedDeterminism", 2},
        {"kPMT_Num", 26},
        {"kKD_Debug", 4},
        {"kSLP_Death", 6},
        {"kLCP_High", 3},
        {"kWEATHER_Vortex", 6},
        {"kEB_DoNothingOnComplete", 3},
        {"kMTR_OnMeasure", 2},
    };
    for (const auto& c : cases) {
        // For the first row the chunk is "return WORLD_LocalGame", which leaves 3 on the stack.
        const std::string chunk = std::string("return ") + c.name;
        ASSERT_EQ(luaL_loadstring(state.L(), chunk.c_str()), 0) << c.name;
        // Plain Lua reads an undefined global as nil without an error, so this call can succeed
        // for a missing name. The comparison below has to catch it, and no row expects 0, which a
        // failed conversion might give.
        ASSERT_EQ(lua_pcall(state.L(), 0, 1, 0), 0) << c.name;
        EXPECT_EQ(LuaToIntOrPointer(state.L(), -1), c.value) << c.name;
        // Removes the result so that the stack does not grow from row to row.
        lua_pop(state.L(), 1);
    }
}

}  // namespace
}  // namespace Yx
