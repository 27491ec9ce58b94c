/*
 * Tests two links by which the AI reaches things above it: a replaceable query that says whether
 * an entity's interaction is in use, and a lookup of component types by registered name. Each test
 * gets one entity without extra components. The query is a global slot, so the test that fills it
 * puts the previous one back.
 */
#include "game/ai/ai_seams.h"

#include <gtest/gtest.h>

#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_type.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

bool EveryInteractionInUse(const Entity&) { return true; }

class AISeamsTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the entity goes while its domain and
    // world still exist.
    ~AISeamsTest() override { delete entity; }
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("AISeamsDomain")};
    Entity* entity = Entity::Create(Name::Intern("Target"), &world, &domain);
};

TEST_F(AISeamsTest, NoInteractionIsInUseUntilTheComponentsFillTheSlot) {
    ASSERT_NE(entity, nullptr);
    EXPECT_FALSE(IsInteractionInUse(*entity));
    const InteractionInUseQuery previous = SetInteractionInUseQuery(&EveryInteractionInUse);
    EXPECT_EQ(previous, nullptr);
    EXPECT_TRUE(IsInteractionInUse(*entity));
    // Putting back the null empties the slot, and an empty slot answers no.
    EXPECT_EQ(SetInteractionInUseQuery(previous), &EveryInteractionInUse);
    EXPECT_FALSE(IsInteractionInUse(*entity));
}

// A class above the AI is found by its registered name, derived classes
// included; a name nobody registered is never present.
TEST_F(AISeamsTest, RegisteredComponentTypeFindsComponentsByTheirClassName) {
    ASSERT_NE(entity, nullptr);
    auto* transform = new CoTransform();
    ASSERT_TRUE(entity->AddComponent(transform));

    static const RegisteredComponentType kTransform("CoTransform");
    static const RegisteredComponentType kComponent("Component");
    static const RegisteredComponentType kMissing("CoNobodyRegisteredThis");
    ASSERT_NE(kTransform.Type(), nullptr);
    EXPECT_EQ(kTransform.Find(entity), transform);
    // The lookup accepts derived classes, so the base name finds the same transform.
    EXPECT_EQ(kComponent.Find(entity), transform);
    EXPECT_EQ(kMissing.Type(), nullptr);
    EXPECT_EQ(kMissing.Find(entity), nullptr);
    EXPECT_EQ(kTransform.Find(nullptr), nullptr);
}

}  // namespace
}  // namespace Yx
