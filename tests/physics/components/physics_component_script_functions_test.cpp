/*
 * Checks the Lua functions of the game table that push and turn physics bodies, by running script
 * lines and then reading what the C++ component has added up. Each body is an entity published as
 * a Lua global, so a script names it directly while the test keeps the component pointer. The
 * first test has no kit world and looks only at return values and the component's sums. The second
 * adds a kit world, because a radial impulse has to find its bodies there.
 */
#include <gtest/gtest.h>

#include "core/thread.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/script/script_object_values.h"
#include "object/script/script_test_support.h"
#include "physics/components/test_physics_body.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_rigid_body.h"

namespace Yx {
namespace {

class PhysicsComponentScripts : public test::ScriptFixture {
protected:
    void SetUp() override {
        SetMainThreadId(OsCurrentThreadId());
        // A failure here leaves SetUp at once, and gtest then skips the test body, so no script
        // runs without the kit.
        ASSERT_TRUE(StartPhysicsKit());
        test::ScriptFixture::SetUp();
    }
    void TearDown() override { ShutdownPhysicsKit(); }

    TestPhysicsBody* Body(const char* name, const vec3& at) {
        Entity* entity = Entity::Create(Name::Intern(name), &entities, &domain);
        auto* body = new TestPhysicsBody;
        body->SetAbsPosition(at);
        EXPECT_TRUE(entity->AddComponent(body));
        LuaPushObject(L, entity);
        lua_setglobal(L, name);
        return body;
    }

    // Members are destroyed in reverse order, so the domain goes before the world its entities
    // were made in.
    EntityWorld entities{WORLD_Game};
    Domain domain{Name::Intern("ScriptPhysicsComponents")};
};

TEST_F(PhysicsComponentScripts, QueueThroughThePhysicsComponent) {
    TestPhysicsBody* body = Body("crate", vec3(1, 0, 0));
    Entity* plain = Entity::Create(Name::Intern("plain"), &entities, &domain);
    LuaPushObject(L, plain);
    lua_setglobal(L, "plain");
    ExpectResults({
        {"return game.SetAngularVelocity(crate, 0, 1, 0)", "true"},
        {"return game.ApplyLinearImpulse(crate, 1, 0, 0)", "true"},
        {"return game.ApplyLinearImpulse(crate, 2, 0, 0)", "true"},
        {"return game.ApplyAngularImpulse(crate, 0, 0, 3)", "true"},
        {"return game.ApplyPointImpulse(crate, 0, 1, 0, 2, 0, 0)", "true"},
        // Nothing for a wrong count; false for a non-finite number or an
        // entity without a physics component.
        {"return game.ApplyLinearImpulse(crate, 1, 0)", ""},
        {"return game.ApplyPointImpulse(crate, 0, 1, 0)", ""},
        {"return game.ApplyRadialImpulse(crate, 1)", ""},
        {"return game.ApplyLinearImpulse(crate, 0/0, 0, 0)", "false"},
        {"return game.SetAngularVelocity(crate, 1/0, 0, 0)", "false"},
        {"return game.ApplyPointImpulse(crate, 0, 1, 0, 2, -1/0, 0)", "false"},
        {"return game.ApplyAngularImpulse(plain, 1, 0, 0)", "false"},
        {"return game.ApplyRadialImpulse(crate, 0/0, 1)", "false"},
        {"return game.ApplyRadialImpulse(crate, 5, 1)", "false"},  // no Game physics world
    });
    // Still the first value set: the refused call with 1/0 did not overwrite it.
    EXPECT_EQ(body->GetAngularVelocity(), vec3(0, 1, 0));
    // 1 + 2 along x from the two linear impulses, and 1 along y from the point impulse (0, 1, 0).
    // That one acts at (2, 0, 0), an arm of (1, 0, 0) from the crate, so it adds 1 about z to the
    // 3 queued directly.
    EXPECT_EQ(body->GetLinearImpulseSum(), vec3(3, 1, 0));
    // The point impulse 1 to the side of the centre turns about z.
    EXPECT_EQ(body->GetAngularImpulseSum(), vec3(0, 0, 4));
}

TEST_F(PhysicsComponentScripts, RadialImpulsePushesTheBodiesFoundAway) {
    ASSERT_TRUE(PhysicsSystem::Init());
    {
        // The inner scope ends this world's life before PhysicsSystem::Shutdown runs.
        KitPhysicsWorld game(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        TestPhysicsBody* centre = Body("bomb", vec3(0, 0, 0));
        TestPhysicsBody* near = Body("near", vec3(2, 0, 0));
        TestPhysicsBody* far = Body("far", vec3(-9, 0, 0));
        // Kit bodies whose owners are the components, as the bodies' own
        // user data words would be.
        for (TestPhysicsBody* owner : {centre, near, far}) {
            PkRigidBody* body =
                PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), Transform{owner->GetAbsPosition(), quat()},
                                       CollisionFilterInfo::Make(kLAYER_Fixed).word);
            // The cast to Component comes first so that the word holds the address of that base,
            // whatever the layout of TestPhysicsBody.
            body->SetUserData(reinterpret_cast<uintptr_t>(static_cast<Component*>(owner)));
            ASSERT_TRUE(game.GetKitWorld()->AddObject(body));
            body->RemoveReference();
        }
        // Radius 4, strength 10: only near is counted. At distance 2 it gets 5 along +x, away from
        // the bomb; far, at distance 9, is out of reach, and the bomb does not push itself.
        EXPECT_EQ(Run("return game.ApplyRadialImpulse(bomb, 4, 10)"), "1");
        EXPECT_EQ(near->GetLinearImpulseSum(), vec3(5, 0, 0));
        EXPECT_EQ(far->GetLinearImpulseSum(), vec3());
        EXPECT_EQ(centre->GetLinearImpulseSum(), vec3());
        domain.DestroyEntities();
        entities.ProcessDestroyList();
    }
    PhysicsSystem::Shutdown();
}

}  // namespace
}  // namespace Yx
