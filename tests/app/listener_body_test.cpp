// The listener's reference body follows the local player's physics body in
// a multiplayer game only.
#include <gtest/gtest.h>

#include "app/listener_body.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/components/co_physics_rigid_body.h"

namespace Yx {
namespace {

// A body that reports a velocity without a simulation.
class MovingBody : public CoPhysicsRigidBody {
public:
    vec3 GetVelocity() const override { return vec3(1.0f, 2.0f, 3.0f); }
};

TEST(ListenerBody, FollowsTheLocalPlayersBodyInAMultiplayerGameOnly) {
    EntityWorld world(3);
    Domain domain(Name::Intern("ListenerBodyTest"));
    Entity* player = Entity::Create(Name::Intern("Player"), &world, &domain);
    ASSERT_NE(player, nullptr);
    auto* body = new MovingBody();
    ASSERT_TRUE(player->AddComponent(body));
    body->SetAbsPosition(vec3(4.0f, 5.0f, 6.0f));

    const SceneGraph::ListenerBody moving = ListenerBodyOf(true, player);
    EXPECT_EQ(moving.position, vec3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(moving.velocity, vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(moving.value, 0.0f);
    for (const SceneGraph::ListenerBody& rest : {ListenerBodyOf(false, player), ListenerBodyOf(true, nullptr)}) {
        EXPECT_EQ(rest.position, vec3(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(rest.velocity, vec3(0.0f, 0.0f, 0.0f));
    }
    domain.DestroyEntities();
    world.ProcessDestroyList();
}

}  // namespace
}  // namespace Yx
