// The prototype functions of the script libraries.
#include <gtest/gtest.h>

#include "object/entity/entity.h"
#include "object/entity/entity_test_util.h"
#include "object/prototype/compiled_prototype.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/prototype/prototype_test_types.h"
#include "object/script/script_created_objects.h"
#include "object/script/script_lib_prototype.h"
#include "object/script/script_object_args.h"
#include "object/script/script_test_support.h"

namespace Yx::test {
namespace {

// Each test starts with a game world named ScriptDomain and a prototype table filled from one
// library held in memory. Tank derives from Unit and adds a transform and stats, so a test can
// tell inherited matches from exact ones. The third prototype shares its name with the class
// Entity, which raises the question of which of the two a name means.
class ScriptPrototypeLibs : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        EntityWorld::Register(&m_world.world);
        // The table is reached through free functions and outlasts a test, so it is emptied before
        // the load as well as in TearDown; entries left behind would otherwise mix with these.
        ClearPrototypeTable();
        RegisterBaseEntityPrototype();
        MemoryFiles files;
        files.files["Data/All.proto"] =
            "Prototype { Name = Unit; Components = [PtTag { Tag = soldier; Set = 4; }]; }\n"
            "Prototype { Name = Tank; Parent = Unit; Components = [CoTransform { }, PtStats { Armor = 5; }]; }\n"
            "Prototype { Name = Entity; Components = [PtTag { }]; }";
        ASSERT_TRUE(LoadPrototypeLibrary(files));
    }
    void TearDown() override {
        // Objects made by scripts go first, while the prototypes they came from still exist.
        // Compiling is switched off before the compiled forms are destroyed, and the prototype
        // table goes last.
        ReleaseScriptCreatedObjects();
        SetCompiledPrototypesEnabled(false);
        DestroyCompiledPrototypes();
        ClearPrototypeTable();
    }

    TestWorld m_world{WORLD_Game, "ScriptDomain"};
};

TEST_F(ScriptPrototypeLibs, PrototypeArguments) {
    // A null prototype means the argument is turned down quietly. LuaGetPrototype runs here
    // outside a protected call, so the row whose __index raises passes only if the table is read
    // without its metamethods.
    const struct {
        const char* script;
        const char* prototype;
    } cases[] = {
        {"return 'Tank'", "Tank"},
        {"return {'Proto', 'Unit'}", "Unit"},
        {"return {'Proto', 'Ghost'}", nullptr},
        {"return {'Resource', 'Tank'}", nullptr},
        {"return {Proto = 'Tank'}", nullptr},
        {"return setmetatable({}, {__index = function() error('no') end})", nullptr},
        {"return 7", nullptr},
        {"return nil", nullptr},
    };
    for (const auto& c : cases) {
        lua_settop(L, 0);
        ASSERT_EQ(luaL_dostring(L, c.script), 0) << c.script;
        RTTIPrototype* prototype = LuaGetPrototype(L, 1);
        EXPECT_EQ(prototype, c.prototype ? FindPrototypeByName(c.prototype) : nullptr) << c.script;
    }
    lua_settop(L, 0);
}

TEST_F(ScriptPrototypeLibs, CreateEntityApplyPrototypeAndCompiledPrototypes) {
    // The calls that make nothing differ: an unknown prototype gives nil, a position cut short
    // gives no value, and a wrong type raises. The angle is rounded, so 89.9999 + 0.5 floors to
    // 90.
    ExpectResults({
        {"local e = rtti.CreateEntity('Tank', 'ScriptDomain', 1, 2, 3)\n"
         "return rtti.GetClassName(e), rtti.IsA(e, 'Entity'), game.GetAbsPosition(e)",
         "Tank, true, 1, 2, 3"},
        {"local e = rtti.CreateEntity({'Proto', 'Tank'}, 'ScriptDomain', 0, 0, 0, 0, 90, 0)\n"
         "local x, y, z = game.GetAbsOrientation(e) return math.floor(y + 0.5)",
         "90"},
        {"return rtti.GetClassName(rtti.CreateEntity('Unit'))", "Unit"},
        {"return rtti.CreateEntity('Ghost')", "nil"},
        {"return rtti.CreateEntity('Tank', 'ScriptDomain', 1)", ""},
        {"rtti.CreateEntity('Tank', 'ScriptDomain', 'x', 2, 3)",
         "error: test:1: CreateEntity arg 3: expected number, got string"},
    });

    Entity* bare = m_world.Make("bare");
    LuaPushObject(L, bare);
    lua_setglobal(L, "bare");
    ExpectResults({
        {"return game.ApplyPrototype(bare, 'Tank')", "true"},
        {"return game.ApplyPrototype(bare, 'Ghost')", "false"},
        {"return game.ApplyPrototype(nil, 'Tank')", "false"},
        {"return game.ApplyPrototype(bare)", ""},
    });
    // The failed calls came after the successful one, so these lines also show that they left
    // Tank's stats and type in place.
    EXPECT_EQ(bare->GetComponent<PtStats>()->armor, 5);
    EXPECT_STREQ(bare->GetType().CStr(), "Tank");

    SetCompiledPrototypesEnabled(true);
    ASSERT_NE(Prototype::GetCompiled(FindPrototypeByName("Tank")), nullptr);
    EXPECT_GT(CompiledPrototypeCount(), 0u);
    // Both forms return nothing, so the count alone tells them apart: with the argument 1 the
    // compiled prototypes stay, without one they go.
    ExpectResults({{"return game.DestroyCompiledPrototypes(1)", ""}});
    EXPECT_GT(CompiledPrototypeCount(), 0u);
    ExpectResults({{"return game.DestroyCompiledPrototypes()", ""}});
    EXPECT_EQ(CompiledPrototypeCount(), 0u);
}

// A type name may name a library prototype; a class of that name wins.
TEST_F(ScriptPrototypeLibs, IsAAndIterEntitiesTakePrototypeNames) {
    Entity* plain = m_world.Make("plain");
    plain->SetName(Name::Intern("plain"));
    // Names joins class names in the order of iteration, so the expected text also fixes that
    // order. Ghost matches nothing and gives an empty string.
    Run("unit = rtti.CreateEntity('Unit') tank = rtti.CreateEntity('Tank')\n"
        "function Names(type)\n"
        "  local names = {}\n"
        "  for index, entity in rtti.IterEntities(type) do names[#names + 1] = rtti.GetClassName(entity) end\n"
        "  return table.concat(names, ' ')\n"
        "end");
    ExpectResults({
        {"return rtti.IsA(tank, 'Tank'), rtti.IsA(tank, 'Unit'), rtti.IsA(unit, 'Tank'), rtti.IsA('plain', 'Unit')",
         "true, true, false, false"},
        {"return Names('Unit'), Names('Tank'), Names('Ghost')", "Unit Tank, Tank, "},
        // The prototype named Entity does not shadow the class.
        {"return rtti.IsA('plain', 'Entity'), Names('Entity')", "true, Entity Unit Tank"},
    });
}

}  // namespace
}  // namespace Yx::test
