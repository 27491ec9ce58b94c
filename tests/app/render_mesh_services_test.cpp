// The render meshes' services the application installs: a character's
// ground contact by its support state, and no ground, no chains where the
// world has no physics or the entity no set-up simulation.
#include <gtest/gtest.h>

#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/simulation/co_simulation.h"
#include "render/scene/render_mesh_hooks.h"
#include "support/fixtures/character_body_double.h"

namespace Yx {
namespace {

TEST(RenderMeshServices, CharacterGroundFollowsTheSupportState) {
    const RenderMeshHooks& hooks = GetRenderMeshHooks();
    // The hooks are called below without further checks, so a missing one has to stop the test
    // here.
    ASSERT_NE(hooks.characterGround, nullptr);
    ASSERT_NE(hooks.groundHeight, nullptr);
    ASSERT_NE(hooks.simulationJoints, nullptr);
    EntityWorld world(WORLD_Game);
    Domain domain(Name::Intern("RenderMeshServices"));
    Entity* walker = Entity::Create(Name::Intern("Walker"), &world, &domain);
    auto* body = new test::CharacterBodyDouble;
    ASSERT_TRUE(walker->AddComponent(body));
    // The three coordinates differ, so the expected ground height of 3.5 can only be the body's y,
    // not its x or z.
    body->SetAbsPosition(vec3(1.0f, 3.5f, 2.0f));
    const struct {
        int32_t state;
        bool grounded;
    } cases[] = {{CoPhysicsCharacter::kSupported, true},
                 {CoPhysicsCharacter::kSliding, true},
                 {CoPhysicsCharacter::kUnsupported, false}};
    for (const auto& c : cases) {
        body->SetSupportState(c.state);
        // Reset for each case, so a height left by the supported case cannot satisfy the sliding
        // one.
        float height = 0.0f;
        EXPECT_EQ(hooks.characterGround(*walker, height), c.grounded) << c.state;
        // When the character is unsupported only the false result counts; the height is left
        // unchecked.
        if (c.grounded) {
            EXPECT_EQ(height, 3.5f);
        }
    }

    Entity* crate = Entity::Create(Name::Intern("Crate"), &world, &domain);
    // The crate has a transform but no character body, so having a position is not enough to
    // report ground.
    crate->AddComponent(new CoTransform);
    float height = 0.0f;
    EXPECT_FALSE(hooks.characterGround(*crate, height));
    EXPECT_FALSE(hooks.groundHeight(world, vec3(), height)) << "a world without physics";
    const SimulationChain* chains = nullptr;
    uint32_t count = 0;
    EXPECT_FALSE(hooks.simulationJoints(*crate, chains, count));
    // Adding the component alone does not yield chains, as its simulation has not been set up.
    ASSERT_TRUE(crate->AddComponent(new CoSimulation));
    EXPECT_FALSE(hooks.simulationJoints(*crate, chains, count)) << "not set up";
    // Entities go first and the world's destroy list is processed after, while the domain and
    // world, both locals, still exist.
    domain.DestroyEntities();
    world.ProcessDestroyList();
}

}  // namespace
}  // namespace Yx
