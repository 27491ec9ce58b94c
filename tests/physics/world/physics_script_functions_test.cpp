/*
 * Runs short Lua snippets against the debug and game physics functions and compares their printed
 * results with expected text. C++ code first builds a Game world with a few fixed bodies at known
 * places, and the scripts then query it by height, ray, sphere sweep or radius. Bodies lead back
 * to entities through a component pointer kept in their user data, so a body without one can be
 * hit but yields no entity. Worlds live in an inner block, so they are gone before the physics
 * system and the kit are shut down.
 */
#include <gtest/gtest.h>

#include "core/thread.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/script/script_test_support.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"

namespace Yx {
namespace {

class KitPhysicsWorldScriptTest : public test::ScriptFixture {
protected:
    void SetUp() override {
        SetMainThreadId(OsCurrentThreadId());
        // The kit is running before the script fixture is set up, and a failed start returns
        // before the script setup is reached.
        ASSERT_TRUE(StartPhysicsKit());
        test::ScriptFixture::SetUp();
    }
    void TearDown() override { ShutdownPhysicsKit(); }
};

// The kit's memory, logged tag by tag: the started kit holds some.
TEST_F(KitPhysicsWorldScriptTest, DumpHavokAllocsAnswersTheKitsBytes) {
    // Lua turns a call that returns nothing into nil inside a comparison, so "== nil" cannot tell
    // no result from a nil result. The select('#', ...) rows count the returned values and can.
    // Here a surplus argument gives no value at all.
    ExpectResults({
        {"return debug.DumpHavokAllocs() > 0", "true"},
        {"return select('#', debug.DumpHavokAllocs(1))", "0"},
    });
}

TEST_F(KitPhysicsWorldScriptTest, DebugGroundFunctions) {
    // Without a Game world every answer is nil.
    ExpectResults({
        {"return debug.GetHeightAt(1, 2, 3) == nil", "true"},
        {"return debug.GetGroundPos(1, 2, 3) == nil", "true"},
        {"return debug.GetMaterial(1, 2, 3) == nil", "true"},
    });
    {
        // While this object lives it is the Game world the scripts find, so the same calls that
        // gave nil above now have something to query.
        KitPhysicsWorld game(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        // The sizes are half extents. Centred at y = 1.5 with a half height of 0.5, the slab has
        // its top at y = 2, which is the height the scripts expect. It covers -5 to 5 in x and z,
        // so (1, 1) lies over it and (50, 50) does not.
        PkBoxShape* shape = PkBoxShape::Create(vec3(5, 0.5f, 5), 0.0f);
        PkRigidBodyDesc desc;
        desc.shape = shape;
        desc.motionType = PkMotionType::Fixed;
        desc.transform.position = vec3(0, 1.5f, 0);
        PkRigidBody* slab = PkRigidBody::Create(desc);
        // The creating reference is dropped once the body has the shape, and likewise for the slab
        // once it is in the world. From then on the body and the world keep them alive.
        shape->RemoveReference();
        ASSERT_TRUE(game.GetKitWorld()->AddObject(slab));
        slab->RemoveReference();
        // In Lua 0/0 is NaN and 1/0 is infinity, which supplies the non-finite inputs. Both rays
        // run from y = 5 to y = -5 and so do cross the slab, which makes their nil come from the
        // missing entity and not from a miss.
        ExpectResults({
            {"return math.abs(debug.GetHeightAt(1, 5, 1) - 2) < 1e-4", "true"},
            {"local x, y, z = debug.GetGroundPos(1, 5, 1) return x == 1 and math.abs(y - 2) < 1e-4 and z == 1", "true"},
            // No tile manager: no tile, the default material.
            {"return debug.GetMaterial(1, 5, 1)", "2"},
            // Nothing under the point and no tile: nil.
            {"return debug.GetHeightAt(50, 5, 50) == nil", "true"},
            // Non-finite coordinates never reach the kit.
            {"return debug.GetHeightAt(0/0, 5, 1) == nil", "true"},
            {"return debug.GetGroundPos(1, 1/0, 1) == nil", "true"},
            {"return debug.GetMaterial(1, 5, -1/0) == nil", "true"},
            // The slab has no entity: a hit without one is nil.
            {"return debug.CastRay(1, 5, 1, 1, -5, 1) == nil", "true"},
            {"return debug.CastRay(1, 5, 1, 1, -5, 1, true) == nil", "true"},
            {"return debug.CastRay(0/0, 5, 1, 1, -5, 1) == nil", "true"},
            {"return select('#', debug.CastRay(1, 5, 1, 1, -5))", "0"},
            // A wrong argument count answers nothing.
            {"return select('#', debug.GetHeightAt(1, 2))", "0"},
            {"return select('#', debug.GetMaterial(1, 2, 3, 4))", "0"},
        });
    }
    // The world's destructor has run at the end of the block and must have cleared the Game
    // pointer.
    EXPECT_EQ(KitPhysicsWorld::Game(), nullptr);
}

TEST_F(KitPhysicsWorldScriptTest, GameEntitiesInRadius) {
    EXPECT_EQ(Run("return game.GetEntitiesInRadius(0, 0, 0, 3) == nil"), "true");
    // Creates the shared shapes, among them a sphere of radius 1, before any world is built.
    ASSERT_TRUE(PhysicsSystem::Init());
    {
        // The entity world and domain are declared before the physics world, so they are destroyed
        // after it and the component pointers in the bodies do not outlive their target while the
        // bodies exist.
        EntityWorld entities(WORLD_Game);
        Domain domain(Name::Intern("ScriptPhysicsTest"));
        Entity* owner = Entity::Create(Name::Intern("Owner"), &entities, &domain);
        Component* component = new Component;
        ASSERT_TRUE(owner->AddComponent(component));
        KitPhysicsWorld game(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        // Each box has half extents of 0.5. The boxes at 1 and -1 carry the same component, so two
        // bodies share one owner, and the box at 8 spans 7.5 to 8.5, out of reach of a radius of 3
        // around the origin.
        for (float x : {1.0f, -1.0f, 8.0f}) {
            PkRigidBody* body = PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), Transform{vec3(x, 0, 0), quat()},
                                                       CollisionFilterInfo::Make(kLAYER_Fixed).word);
            // The one at 8 has no owner.
            body->SetUserData(x < 5.0f ? reinterpret_cast<uintptr_t>(component) : 0);
            ASSERT_TRUE(game.GetKitWorld()->AddObject(body));
            body->RemoveReference();
        }
        // The first query touches two bodies but expects one entry, so an entity must be listed
        // once however many of its bodies are hit. Around (8, 0, 0) only the ownerless box is
        // touched, and the answer is an empty table, not nil, since # on nil would raise an error.
        // As a fifth argument 31 is accepted, while 99 gives nil. In the CastLinear rows a nil
        // seventh argument merely holds the place before the ignored entity.
        ExpectResults({
            {"local t = game.GetEntitiesInRadius(0, 0, 0, 3) return #t, t[1] ~= nil", "1, true"},
            // A ray down onto the owner's body answers the owner; an ignore
            // entity without a physics component ignores nothing.
            {"return debug.CastRay(1, 5, 0, 1, -5, 0) == game.GetEntitiesInRadius(0, 0, 0, 3)[1]", "true"},
            {"local e = game.GetEntitiesInRadius(0, 0, 0, 3)[1] return debug.CastRay(1, 5, 0, 1, -5, 0, false, e) == "
             "e",
             "true"},
            // A unit sphere swept down finds the owner too; ignoring it
            // leaves nothing, closest or direct.
            {"return debug.CastLinear(1, 5, 0, 1, -5, 0) == game.GetEntitiesInRadius(0, 0, 0, 3)[1]", "true"},
            {"return debug.CastLinear(1, 5, 0, 1, -5, 0, true) == game.GetEntitiesInRadius(0, 0, 0, 3)[1]", "true"},
            {"local e = game.GetEntitiesInRadius(0, 0, 0, 3)[1] return debug.CastLinear(1, 5, 0, 1, -5, 0, nil, e)",
             "nil"},
            {"local e = game.GetEntitiesInRadius(0, 0, 0, 3)[1] return debug.CastLinear(1, 5, 0, 1, -5, 0, true, e)",
             "nil"},
            {"return debug.CastLinear(8, 5, 0, 8, -5, 0)", "nil"},
            {"return debug.CastLinear(1, 5, 0, 1, 0/0, 0)", "nil"},
            {"return select('#', debug.CastLinear(1, 5, 0, 1, -5))", "0"},
            {"return #game.GetEntitiesInRadius(0, 0, 0, 3, 31)", "1"},
            // Entries without an entity are left out.
            {"return #game.GetEntitiesInRadius(8, 0, 0, 1)", "0"},
            {"return game.GetEntitiesInRadius(0/0, 0, 0, 3) == nil", "true"},
            {"return game.GetEntitiesInRadius(0, 0, 0, 1/0) == nil", "true"},
            {"return game.GetEntitiesInRadius(0, 0, 0, 3, 99) == nil", "true"},
            {"return select('#', game.GetEntitiesInRadius(0, 0, 0))", "0"},
        });
        // Released while the entity and its component still exist.
        game.Release();
    }
    // Follows the block's end, so no world is left when the shared shapes go, and this thread's
    // physics memory is returned last, before TearDown stops the kit.
    PhysicsSystem::Shutdown();
    ReleaseThreadPhysicsMemory();
}

}  // namespace
}  // namespace Yx
