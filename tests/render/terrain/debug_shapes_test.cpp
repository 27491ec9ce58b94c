/*
 * Runs the debug shape functions from script and checks the entities they leave in the Debug
 * world. A call goes through the script fixture to DebugShapes, which makes an entity with a
 * CoDebugRender in the domain registered as kKD_Debug, so world and domain are set up before any
 * script runs. Clearing only queues the entities for destruction; they are gone once
 * ProcessDestroyList has run. The last test shows that making shapes does not shift the handles of
 * a Game world.
 */
#include "render/terrain/debug_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "object/script/script_test_support.h"
#include "render/scene/co_debug_render.h"

namespace Yx {
namespace {

// The Debug world with its Debug domain, and a Game world beside it.
class DebugShapesTest : public test::ScriptFixtureOn<> {
protected:
    void SetUp() override {
        test::ScriptFixtureOn<>::SetUp();
        EntityWorld::Register(&debug);
        KnownDomainTable::Set(kKD_Debug, &domain);
    }
    void TearDown() override {
        // Shapes are cleared and freed first, while their domain is still registered. The domain
        // is then taken out of the table before its remaining entities are destroyed, and the
        // second pass frees those.
        DebugShapes::ClearAll();
        debug.ProcessDestroyList();
        KnownDomainTable::Set(kKD_Debug, nullptr);
        domain.DestroyEntities();
        debug.ProcessDestroyList();
    }
    // The last shape made.
    Entity* Last() const { return debug.EntityCount() != 0 ? debug.EntityAt(debug.EntityCount() - 1) : nullptr; }
    // Accepts null, so a script that made nothing shows up as a failed assertion on the result and
    // not as a crash.
    static const CoDebugRender* Render(const Entity* entity) {
        return entity != nullptr ? entity->GetComponent<CoDebugRender>() : nullptr;
    }

    EntityWorld debug{WORLD_Debug};
    Domain domain{Name::Intern("Debug")};
};

TEST_F(DebugShapesTest, ArgumentCountsOutsideTheirRangesMakeNothing) {
    // Both edges of each range are tried: a line takes 6 to 9 arguments, so 5 and 10 fail; a
    // sphere takes 3 to 8, so 2 and 9 fail.
    const struct {
        const char* script;
        uint32_t made;
    } cases[] = {
        {"return debug.CreateDebugLine(1, 2, 3, 4, 5)", 0},
        {"return debug.CreateDebugLine(1, 2, 3, 4, 5, 6, 7, 8, 9, 10)", 0},
        {"return debug.CreateDebugSphere(1, 2)", 0},
        {"return debug.CreateDebugSphere(1, 2, 3, 4, 5, 6, 7, 8, 9)", 0},
        {"return debug.CreateDebugLine(1, 2, 3, 4, 5, 6)", 1},
        {"return debug.CreateDebugLine(1, 2, 3, 4, 5, 6, 0.5, 0.25, 0)", 1},
        {"return debug.CreateDebugSphere(1, 2, 3)", 1},
        {"return debug.CreateDebugSphere(1, 2, 3, 4, 0, 0, 1, 0.5)", 1},
    };
    for (const auto& c : cases) {
        // Shapes from earlier cases stay alive, so the difference is checked and not the total.
        const uint32_t before = DebugShapes::Count();
        const std::string result = Run(c.script);
        EXPECT_EQ(DebugShapes::Count() - before, c.made) << c.script;
        // A refused count gives the script no value and no error text, so the result is empty. A
        // wrong type, tested below, does give an error.
        EXPECT_EQ(result.empty(), c.made == 0) << c.script << ": " << result;
    }
    // A value that is not a number is the argument error; nothing made.
    const uint32_t before = DebugShapes::Count();
    EXPECT_NE(Run("return debug.CreateDebugSphere(1, 'north', 3)").find("error"), std::string::npos);
    EXPECT_EQ(DebugShapes::Count(), before);
}

TEST_F(DebugShapesTest, ShapesTakeTheirValuesAndDefaults) {
    Run("debug.CreateDebugLine(1, 2, 3, 4, 6, 8)");
    const Entity* line = Last();
    ASSERT_NE(Render(line), nullptr);
    EXPECT_EQ(Render(line)->type, RT_Line);
    EXPECT_EQ(Render(line)->lineStart, vec3(0, 0, 0));
    // The entity stands at the line's start and the ends are stored relative to it: (4, 6, 8) -
    // (1, 2, 3) = (3, 4, 5).
    EXPECT_EQ(Render(line)->lineEnd, vec3(3, 4, 5));
    EXPECT_EQ(Render(line)->color, vec4(1, 1, 1, 1));
    EXPECT_EQ(line->GetCoTransform()->GetAbsPosition(), vec3(1, 2, 3));
    EXPECT_EQ(line->GetDomain(), &domain);

    Run("debug.CreateDebugLine(7, 7, 7, 7, 7, 7, 0.5, 0.25, 0)");
    // Equal end points are accepted and give a line of no length. The three extra arguments are
    // red, green and blue; a line takes no alpha, so it stays 1.
    EXPECT_EQ(Render(Last())->lineEnd, vec3(0, 0, 0));
    EXPECT_EQ(Render(Last())->color, vec4(0.5f, 0.25f, 0, 1));

    Run("debug.CreateDebugSphere(1, 2, 3)");
    const CoDebugRender* sphere = Render(Last());
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->type, RT_Sphere);
    EXPECT_EQ(sphere->radius, 1.0f);
    EXPECT_EQ(sphere->color, vec4(1, 1, 1, 1));
    // After the centre come the radius and then four colour values, alpha included, unlike a line.
    Run("debug.CreateDebugSphere(1, 2, 3, 9, 0, 1, 0, 0.5)");
    EXPECT_EQ(Render(Last())->radius, 9.0f);
    EXPECT_EQ(Render(Last())->color, vec4(0, 1, 0, 0.5f));
    // NaN is a number: accepted, only the Debug world holds it.
    Run("debug.CreateDebugSphere(0/0, 0, 0)");
    EXPECT_TRUE(std::isnan(Last()->GetCoTransform()->GetAbsPosition().x));
    // Two lines and three spheres, the NaN one among them.
    EXPECT_EQ(DebugShapes::Count(), 5u);
}

TEST_F(DebugShapesTest, ClearingDestroysTheLiveShapesOnceAndSkipsTheGoneOnes) {
    Run("debug.CreateDebugLine(0, 0, 0, 1, 1, 1) debug.CreateDebugSphere(0, 0, 0) debug.CreateDebugSphere(1, 1, 1)");
    ASSERT_EQ(debug.EntityCount(), 3u);
    // One is destroyed elsewhere and freed.
    debug.EntityAt(1)->Destroy();
    debug.ProcessDestroyList();
    ASSERT_EQ(debug.EntityCount(), 2u);
    Run("debug.ClearDebugEntities()");
    EXPECT_EQ(DebugShapes::Count(), 0u);
    // Destroyed at the end of the Debug world's tick.
    EXPECT_EQ(debug.DestroyList().Count(), 2u);
    debug.ProcessDestroyList();
    EXPECT_EQ(debug.EntityCount(), 0u);
    Run("debug.ClearDebugEntities()");
    // The first clear emptied the shape list, so a second one queues nothing.
    EXPECT_EQ(debug.DestroyList().Count(), 0u);
}

// Shapes live in the Debug world's own handle table: the Game world's next
// handle is the same whether shapes were made or not.
TEST_F(DebugShapesTest, ShapesLeaveTheGameWorldsHandlesAlone) {
    // Indexed by run, then by entity: A is made before the shapes, B after them. Only run 1 makes
    // shapes.
    EntityHandle handles[2][2] = {};
    for (int run = 0; run < 2; ++run) {
        // Each run starts from a fresh Game table, as a new game does.
        ASSERT_TRUE(EntityHandleTable::ResetTable(WORLD_Game));
        EntityWorld game(WORLD_Game);
        Domain gameDomain(Name::Intern("Game"));
        handles[run][0] = Entity::Create(Name::Intern("A"), &game, &gameDomain)->Handle();
        if (run == 1) {
            Run("debug.CreateDebugSphere(0, 0, 0) debug.CreateDebugLine(0, 0, 0, 1, 1, 1)");
            EXPECT_EQ(debug.EntityCount(), 2u);
            Run("debug.ClearDebugEntities()");
            debug.ProcessDestroyList();
        }
        handles[run][1] = Entity::Create(Name::Intern("B"), &game, &gameDomain)->Handle();
        EXPECT_EQ(game.EntityCount(), 2u);
        // Entities, destroy list and released handles are dealt with in this order before the
        // world goes out of scope, so the next run can reset the Game table.
        gameDomain.DestroyEntities();
        game.ProcessDestroyList();
        EntityHandleTable::FreeReleased(WORLD_Game);
    }
    // Equal first handles show that both runs began alike. Without that, the comparison of the
    // second handles would prove nothing about the shapes.
    EXPECT_EQ(handles[0][0], handles[1][0]);
    EXPECT_EQ(handles[0][1], handles[1][1]);
}

}  // namespace
}  // namespace Yx
