/*
 * Checks which files a Lua script can load by name. Each name goes through loadfile and, if that
 * fails, dofile, in a state with the game libraries open; the result must be the chunk's value or
 * the expected refusal. The same names are then given to the resource layer, which has to refuse
 * them as well.
 */
#include "resources/rs_script_source.h"

#include <gtest/gtest.h>

#include <string>

#include "object/script/script_state.h"
#include "object/script/script_values_to_text.h"
#include "resources/files/file_system.h"
#include "resources/rs_blob.h"
#include "resources/rs_pack_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class RsScriptSourceTest : public test::PackFixture {};

// Script names come from data: they reach files under the data root only,
// whatever a mod's script asks for, and keep their letter case and their
// harmless "." and "..".
TEST_F(RsScriptSourceTest, ScriptsReadAndRunOnlyTheGamesData) {
    temp.Write("root/Data/Scripts/in.lua", "return 'inside'");
    // The secret lies beside the read root, so "../secret.lua" names a file that exists and a
    // refusal cannot be put down to a missing file.
    temp.Write("secret.lua", "return 'SECRET'");
    FileSystem::SetReadRoot((temp / "root").c_str());
    const std::string secret = temp / "secret.lua";
    ScriptState state;
    ASSERT_TRUE(state.Create());
    lua_State* L = state.L();
    ASSERT_TRUE(OpenGameLibraries(L));
    const struct {
        std::string name;
        const char* expected;
    } cases[] = {
        {"Data/Scripts/in.lua", "inside"},
        {"data/scripts/IN.LUA", "inside"},
        {"Data/Scripts/../Scripts/./in.lua", "inside"},
        {"../secret.lua", "cannot load ../secret.lua: '..' leaves the data root"},
        {"Data/../../secret.lua", "cannot load Data/../../secret.lua: '..' leaves the data root"},
        {secret, "an absolute name is outside the game's data"},
        {"C:/secret.lua", "cannot load C:/secret.lua: a drive name is outside the game's data"},
        {std::string("Data/Scripts/in.lua\0/../../../secret.lua", 41),
         "cannot load Data/Scripts/in.lua: the name holds a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the result that the previous case left on the stack.
        lua_settop(L, 0);
        // Pushed with its length, so the part after the NUL reaches the loader instead of being
        // cut off.
        lua_pushlstring(L, c.name.data(), c.name.size());
        lua_setglobal(L, "name");
        // Runs the chunk if loadfile gives one. Otherwise it joins the error from dofile and the
        // message from loadfile with " | ", so one string shows how both functions answered.
        const char* script =
            "local chunk, message = loadfile(name) if chunk then return chunk() end "
            "return select(2, pcall(dofile, name)) .. ' | ' .. message";
        ASSERT_EQ(luaL_loadstring(L, script), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        const std::string result = lua_tostring(L, -1);
        // Searched for and not compared, since a refusal holds both messages and some expected
        // texts are only the end of one.
        EXPECT_NE(result.find(c.expected), std::string::npos) << result;
        EXPECT_EQ(result.find("SECRET"), std::string::npos) << result;
    }
    // Resolved by the resource layer too, with the refusal logged.
    test::TraceCapture trace;
    EXPECT_EQ(Rs_ResolveName("../secret.lua", Blob::StaticRsDescriptor()), kRsNullRef);
    EXPECT_TRUE(trace.Contains("Resource name '../secret.lua' (Blob) refused: '..' leaves the data root"));
    EXPECT_EQ(Rs_ResolveName(secret.c_str(), Blob::StaticRsDescriptor()), kRsNullRef);
    // A ".." that stays below the root is accepted: this path comes down to Data/Scripts/in.lua.
    EXPECT_NE(Rs_ResolveName("Data/Scripts/../Scripts/in.lua", Blob::StaticRsDescriptor()), kRsNullRef);
}

}  // namespace
}  // namespace Yx
