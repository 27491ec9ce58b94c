/*
 * Checks that the profile's enumerations can be looked up by name in the registry and, once
 * published as globals, read from a Lua state with their values intact, negative ones included.
 */
#include "profile/profile_enums.h"

#include <gtest/gtest.h>

#include "game/components/data/faction_type.h"
#include "object/reflection/enum_registry.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_engine_library.h"
#include "object/script/script_state.h"
#include "physics/world/collision_layers.h"

namespace Yx {
namespace {

// Registering twice is deliberate: the counts at the end must still be 8, 14 and 4, so a second
// call may not add the names again.
TEST(RegisterProfileEnums, NamesEachEnumerationOnceWithItsValues) {
    RegisterProfileEnums();
    RegisterProfileEnums();
    struct Case {
        const std::type_info& type;
        const char* name;
        int32_t value;
    };
    const Case cases[] = {
        {typeid(FactionType), "kFT_RANDOM", 7},          {typeid(FactionType), "kFT_Neutral", 0},
        {typeid(TeamType), "kTEAM_Huge_Predator", 12},   {typeid(TeamType), "kTEAM_Default", -2},
        {typeid(TeamCollisionMode), "kTCM_TeamOnly", 3},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        ASSERT_TRUE(EnumRegistry::FindValue(c.type, c.name, value)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(FactionType)), 8u);
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(TeamType)), 14u);
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(TeamCollisionMode)), 4u);
}

TEST(RegisterProfileEnums, TeamDefaultSurvivesTheScriptState) {
    RegisterProfileEnums();
    ScriptState state;
    ASSERT_TRUE(state.Create());
    SetEnumGlobals(state.L());
    lua_getglobal(state.L(), "kTEAM_Default");
    // The value travels as a pointer, not as a Lua number, so reading it back has to restore the
    // sign: -2, not a large positive number.
    EXPECT_EQ(lua_type(state.L(), -1), LUA_TLIGHTUSERDATA);
    EXPECT_EQ(LuaToIntOrPointer(state.L(), -1), -2);
    lua_getglobal(state.L(), "kFT_L");
    EXPECT_EQ(LuaToIntOrPointer(state.L(), -1), 5);
}

}  // namespace
}  // namespace Yx
