// What the simulation registers: the WorldType names, the slomo script
// function and the DummyMessage type.
#include <gtest/gtest.h>

#include <typeinfo>

#include "object/entity/messages.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/type_registry.h"
#include "object/script/script_state.h"
#include "sim/sim_test_support.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

// Looks each name up by value and each value up by name. Value 4 lies just past the last named
// world and must find nothing.
TEST(RegisterWorldTypeEnum, NamesTheFourNamedWorlds) {
    RegisterWorldTypeEnum();
    const struct {
        const char* name;
        int32_t value;
    } cases[] = {{"WORLD_Game", 0}, {"WORLD_FX", 1}, {"WORLD_Debug", 2}, {"WORLD_LocalGame", 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(WorldType), c.name), c.value) << c.name;
        ASSERT_NE(EnumRegistry::FindName(typeid(WorldType), c.value), nullptr);
    }
    EXPECT_EQ(EnumRegistry::FindName(typeid(WorldType), 4), nullptr);
}

TEST(Slomo, SetsTheSpeedOfTheSimulatedWorlds) {
    // Comes before the manager so that the worlds are created, and later destroyed, while the
    // doubles are installed.
    test::SimSeams seams;
    OxilSimulationManager manager;
    manager.CreateWorlds();
    ScriptState state;
    ASSERT_TRUE(state.Create());
    lua_State* L = state.L();
    ASSERT_TRUE(OpenGameLibraries(L));
    // The order matters: slomo() follows 0.25, slomo(-2) follows 4 and slomo('fast') follows 3, so
    // the 1.0 each gives is a reset and not a leftover.
    const struct {
        const char* script;
        float speed;
    } cases[] = {
        {"slomo(0.25)", 0.25f}, {"slomo()", 1.0f},       {"slomo(4)", 4.0f}, {"slomo(-2)", 1.0f},
        {"slomo(3)", 3.0f},     {"slomo('fast')", 1.0f}, {"slomo(0)", 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(luaL_dostring(L, c.script), 0);
        // The speed goes to time-scale channel 1, and the Debug world has to keep 1.0 throughout.
        EXPECT_EQ(manager.World(WORLD_Game)->TimeScale(1), c.speed);
        EXPECT_EQ(manager.World(WORLD_Debug)->TimeScale(1), 1.0f);
    }
    manager.DestroyWorlds();
}

TEST(DummyMessage, IsMadeByItsFactory) {
    const RTTIType* type = TypeRegistry::FindByName("DummyMessage");
    ASSERT_NE(type, nullptr);
    Message* message = static_cast<Message*>(type->CreateInstance());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(&message->GetType(), &DummyMessage::StaticType());
    // A new message starts with no references, so nothing would release it and the test deletes it
    // directly.
    EXPECT_EQ(message->RefCount(), 0);
    delete message;
}

}  // namespace
}  // namespace Yx
