/*
 * Runs the script functions that make a trigger box and ask whether an entity is inside it, and
 * compares their answers with the C++ component behind the box. The fixture loads a one-prototype
 * library from memory, and the scripts name the same domain that the fixture creates. Steps of the
 * test depend on their order: the first script leaves the box in a Lua global, which later scripts
 * and the C++ checks both use.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/string.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype_library.h"
#include "object/script/script_object_values.h"
#include "object/script/script_test_support.h"
#include "world/triggers/co_player_trigger.h"

namespace Yx {
namespace {

// The prototype library as one file of text.
class TextPrototypes : public PrototypeFileSource {
public:
    explicit TextPrototypes(const char* text) : m_text(text) {}
    bool ReadFile(const char* path, String& text) override {
        // Only this path can be read and ListFolder adds nothing, so the library is exactly the
        // text given to the constructor.
        if (std::string(path) != "Data/All.proto")
            return false;
        text.Assign(m_text.c_str(), int(m_text.size()));
        return true;
    }
    void ListFolder(const char*, Array<String>&) override {}

private:
    std::string m_text;
};

class TriggerScripts : public test::ScriptFixture {
protected:
    void SetUp() override {
        test::ScriptFixture::SetUp();
        // Comes before the load because the text names BaseEntity as its parent.
        RegisterBaseEntityPrototype();
        ASSERT_TRUE(LoadPrototypeLibrary(prototypes));
    }
    void TearDown() override {
        world.ProcessDestroyList();
        ClearPrototypeTable();
    }

    TextPrototypes prototypes{
        "Prototype { Name = TriggerVolume; Parent = BaseEntity; Components = [CoPlayerTrigger { }]; }\n"};
    EntityWorld world{WORLD_Game};
    // Has the name that the scripts pass as the fourth argument.
    Domain domain{Name::Intern("TriggerScripts")};
};

// The box is centred on the entity; the results are the entity (an object
// value) and its name; a wrong count answers nothing.
TEST_F(TriggerScripts, CreateAxisAlignedTriggerBoxAndIsEntityInTrigger) {
    // The first row assigns box and name without "local", so both stay as globals after the
    // snippet ends.
    ExpectResults({
        {"box, name = game.CreateAxisAlignedTriggerBox(4, 2, 6, 'TriggerScripts', 'Gate', 10, 0, 5) return name",
         "Gate"},
        {"return game.CreateAxisAlignedTriggerBox(4, 2, 6)", ""},
        {"return game.IsEntityInTrigger(box)", ""},
    });
    lua_getglobal(L, "box");
    auto* gate = dynamic_cast<Entity*>(LuaToObject(L, -1));
    lua_pop(L, 1);
    ASSERT_NE(gate, nullptr);
    auto* trigger = gate->GetComponent<CoPlayerTrigger>();
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(gate->GetCoTransform()->GetAbsPosition(), vec3(10, 0, 5));
    // Sizes 4, 2, 6 around (10, 0, 5) span x 8 to 12, y -1 to 1 and z 2 to 8. The first two points
    // are opposite corners, so the surface counts as inside; 12.1 and 8.1 lie just beyond it.
    struct Case {
        vec3 point;
        bool inside;
    } cases[] = {{vec3(8, -1, 2), true}, {vec3(12, 1, 8), true}, {vec3(12.1f, 0, 5), false}, {vec3(10, 0, 8.1f), false}};
    for (const Case& c : cases)
        EXPECT_EQ(trigger->Contains(c.point), c.inside) << c.point.x << " " << c.point.z;

    Entity* crate = Entity::Create(Name::Intern("Crate"), &world, &domain);
    crate->AddComponent(new CoTransform);
    crate->GetCoTransform()->SetAbsPosition(vec3(9, 0, 4));
    LuaPushObject(L, crate);
    lua_setglobal(L, "crate");
    // With the arguments swapped the crate stands in for the trigger, and it has only a transform:
    // the answer is nothing, not false.
    ExpectResults({
        {"return game.IsEntityInTrigger(crate, box)", "true"},
        {"return game.IsEntityInTrigger(box, crate)", ""},
        // Any trigger volume answers by its own rule.
        {"return game.IsEntityInsideTV(crate, box)", "true"},
        {"return game.IsEntityInsideTV(box, crate)", ""},
        {"return game.IsEntityInsideTV(crate)", ""},
    });
    // A number given as the volume is a script error, unlike a missing argument. Searching
    // backwards from position 0 tests for the prefix.
    EXPECT_EQ(Run("return game.IsEntityInsideTV(crate, 4)").rfind("error:", 0), 0u);
    crate->GetCoTransform()->SetAbsPosition(vec3(30, 0, 4));
    EXPECT_EQ(Run("return game.IsEntityInsideTV(crate, box)"), "false");
    // NaN and negative sizes make a box that holds nothing.
    ExpectResults({{"local b, n = game.CreateAxisAlignedTriggerBox(0/0, -1, 2, 'TriggerScripts', 'Empty') "
                    "return game.IsEntityInTrigger(b, b)",
                    "false"}});
}

}  // namespace
}  // namespace Yx
