/*
 * Checks that the registered names of the collision and team enums can be looked up in both
 * directions, and that the same names work in text data and as Lua globals. Each test runs the
 * four registration functions first, because the registry, the text streams and SetEnumGlobals are
 * all asked for those names afterwards.
 */
#include "physics/world/collision_layers.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "object/reflection/enum_registry.h"
#include "object/script/lua_api.h"
#include "object/script/script_engine_library.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"

namespace Yx {
namespace {

TEST(RegisterCollisionLayerNames, NamesAndValuesBothWays) {
    RegisterCollisionLayerNames();
    RegisterCollisionQueryNames();
    RegisterTeamCollisionModeNames();
    RegisterTeamTypeNames();
    const struct {
        const std::type_info& type;
        const char* name;
        int32_t value;
    } cases[] = {
        {typeid(CollisionLayer), "kLAYER_CameraOnly", 20}, {typeid(CollisionQuery), "kQUERY_All", 31},
        {typeid(TeamCollisionMode), "kTCM_TeamOnly", 3},   {typeid(TeamType), "kTEAM_Huge_Predator", 12},
        {typeid(TeamType), "kTEAM_Default", -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EnumRegistry::FindValuesByName(c.type, c.name), c.value) << c.name;
        const Name* name = EnumRegistry::FindName(c.type, c.value);
        // Asserted rather than expected, because the next line dereferences the pointer.
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name->CStr(), c.name);
    }
    // Values without a registered name, here 17 and 30, answer null rather than a neighbouring
    // name.
    EXPECT_EQ(EnumRegistry::FindName(typeid(CollisionLayer), 17), nullptr);
    EXPECT_EQ(EnumRegistry::FindName(typeid(CollisionQuery), 30), nullptr);
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(CollisionLayer)), 20u);
}

TEST(RegisterCollisionQueryNames, NamesReachTextDataAndScriptGlobals) {
    RegisterCollisionLayerNames();
    RegisterCollisionQueryNames();
    RegisterTeamCollisionModeNames();
    RegisterTeamTypeNames();

    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<CollisionQuery>::Write(out, kQUERY_HardObstruction));
    EXPECT_NE(std::string(out.Text().CStr()).find("kQUERY_HardObstruction"), std::string::npos);
    const char text[] = "kTEAM_Default";
    // The length leaves out the terminating zero: the array holds 14 bytes and the stream gets 13.
    TextInputDataStream in(text, sizeof text - 1);
    // Starts from a different enumerator, so a Read that reported success without storing anything
    // would be noticed.
    TeamType team = kTEAM_Neutral;
    ASSERT_TRUE(TextValue<TeamType>::Read(in, team));
    EXPECT_EQ(team, kTEAM_Default);

    lua_State* L = luaL_newstate();
    // The globals are made from what is registered at this moment, so the registration calls have
    // to come first.
    SetEnumGlobals(L);
    const struct {
        const char* name;
        intptr_t value;
    } globals[] = {{"kQUERY_All", 31}, {"kLAYER_Breakable", 19}, {"kTCM_Opponent", 2}, {"kTEAM_Default", -2}};
    for (const auto& g : globals) {
        lua_getglobal(L, g.name);
        EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA) << g.name;
        // The number is carried in the pointer itself and nothing is pointed to. Going through
        // intptr_t keeps the sign, so kTEAM_Default comes back as -2.
        EXPECT_EQ(reinterpret_cast<intptr_t>(lua_touserdata(L, -1)), g.value) << g.name;
        // Takes the value off again so the Lua stack does not grow with each round.
        lua_pop(L, 1);
    }
    lua_close(L);
}

}  // namespace
}  // namespace Yx
