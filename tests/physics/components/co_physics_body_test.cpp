/*
 * Exercises the base behaviour of the physics component through a small subclass that owns one
 * cube: sphere, shape and ray tests against that body, the pointer the body carries back to its
 * component, the drop onto the ground, and the partition hook that uses the sphere test. The Body
 * helper creates an entity and adds a KitBody to it, which puts the cube into the kit world unless
 * told otherwise. The entities are destroyed in TearDown before the physics system and the base
 * fixture are shut down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "object/entity/entity_partition.h"
#include "physics/components/co_physics.h"
#include "physics/components/kit_world_fixture.h"
#include "physics/components/physics_component_hooks.h"
#include "physics/world/physics_system.h"
#include "platform/physkit/pk_world_object.h"

namespace Yx {
namespace {

// A physics component over a fixed unit cube in the kit world.
class KitBody : public TestPhysicsBody {
public:
    // The component's absolute position and orientation are set to the body's own place, so both
    // sides agree before the component is added.
    explicit KitBody(const Transform& place, bool inWorld = true) : m_inWorld(inWorld) {
        PkBoxShape* shape = PkBoxShape::Create(vec3(0.5f, 0.5f, 0.5f), 0.0f);
        m_object = PkWorldObject::Create(PkBroadPhaseType::Entity, shape, place, 0);
        shape->RemoveReference();
        m_object->SetProperty(kPhysProp_Component, 1);
        SetBody(m_object);
        SetAbsPosition(place.position);
        SetAbsOrientation(place.rotation);
    }
    // Covers a component deleted while its body is still in the kit world; after an earlier
    // removal the World() check turns the first call into a no-op. The creation reference is
    // dropped last.
    ~KitBody() override {
        RemoveFromWorld(nullptr);
        m_object->RemoveReference();
    }
    // Answering false leaves the cube out of the kit world without failing AddComponent: the Body
    // helper expects that call to succeed for inWorld = false as well.
    bool AddToWorld(KitPhysicsWorld* world, void*, uint32_t) override {
        return m_inWorld && world != nullptr && world->GetKitWorld()->AddObject(m_object);
    }
    void RemoveFromWorld(void*) override {
        if (m_object->World() != nullptr)
            m_object->World()->RemoveObject(m_object);
    }

private:
    PkWorldObject* m_object;
    bool m_inWorld;
};

class CoPhysicsBodyTest : public test::KitWorldTest {
protected:
    void SetUp() override {
        test::KitWorldTest::SetUp();
        physics->SetTileManager(nullptr);
        ASSERT_TRUE(PhysicsSystem::Init());
    }
    void TearDown() override {
        domain.DestroyEntities();
        world->ProcessDestroyList();
        PhysicsSystem::Shutdown();
        test::KitWorldTest::TearDown();
    }

    KitBody* Body(const char* name, const Transform& place, bool inWorld = true) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        auto* body = new KitBody(place, inWorld);
        EXPECT_TRUE(entity->AddComponent(body));
        return body;
    }
};

// The sphere, shape and ray tests meet this component's body only, in its
// own frame.
TEST_F(CoPhysicsBodyTest, OverlapAndRayTestsMeetTheBodyOnly) {
    KitBody* cube = Body("Cube", Transform{vec3(5, 0, 0), quat()});
    KitBody* other = Body("Other", Transform{vec3(20, 0, 0), quat()});
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // The cube spans x from 4.5 to 5.5. A sphere at x = 7 reaches down to 6 with radius 1 and
    // misses, but to 5.4 with radius 1.6 and hits. A NaN centre or a negative radius answers
    // false, and the last sphere sits inside the other cube, which must not count.
    struct SphereCase {
        vec3 centre;
        float radius;
        bool hit;
    } spheres[] = {
        {vec3(5, 0, 0), 0.1f, true},    {vec3(7, 0, 0), 1.0f, false},  {vec3(7, 0, 0), 1.6f, true},
        {vec3(nan, 0, 0), 1.0f, false}, {vec3(5, 0, 0), -1.0f, false}, {vec3(20, 0, 0), 1.0f, false},
    };
    for (const SphereCase& c : spheres)
        EXPECT_EQ(cube->IntersectsSphere(c.centre, c.radius), c.hit) << c.centre.x << " r " << c.radius;

    // With a null transform the other body is tested at its own place, x = 20. The second call
    // tests it as if it stood at x = 5.9, where it spans 5.4 to 6.4 and overlaps the cube's face
    // at 5.5.
    EXPECT_FALSE(cube->IntersectsShape(*other, nullptr));
    const Transform near{vec3(5.9f, 0, 0), quat()};
    EXPECT_TRUE(cube->IntersectsShape(*other, &near));

    RayHit hit;
    ASSERT_TRUE(cube->CastRayAgainstBody(vec3(0, 0, 0), vec3(30, 0, 0), hit));
    EXPECT_NEAR(hit.position.x, 4.5f, 1e-4f);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-4f);
    EXPECT_EQ(hit.entity.Peek(), cube->GetEntity());
    RayHit behind;
    ASSERT_TRUE(other->CastRayAgainstBody(vec3(0, 0, 0), vec3(30, 0, 0), behind));  // the cube does not block
    EXPECT_NEAR(behind.position.x, 19.5f, 1e-4f);
    RayHit miss;
    EXPECT_FALSE(cube->CastRayAgainstBody(vec3(0, 5, 0), vec3(30, 5, 0), miss));

    // Turned 45 degrees about y, the cube's edge faces the ray.
    KitBody* turned = Body("Turned", Transform{vec3(0, 0, 10), quat::FromAxisAngle(vec3(0, 1, 0), 0.785398163f)});
    // The turned cube's corner lies sqrt(0.5) = 0.7071 from its centre along x. The ray passes 0.2
    // beside the centre in z, so it enters 0.2 later, at x = 0.2 - 0.7071 = -0.5071. The face it
    // meets is tilted by 45 degrees, so the x and z parts of the normal have equal size.
    ASSERT_TRUE(turned->CastRayAgainstBody(vec3(-5, 0, 10.2f), vec3(5, 0, 10.2f), hit));
    EXPECT_NEAR(hit.position.x, 0.2f - std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(hit.normal.x, -std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(std::fabs(hit.normal.z), std::sqrt(0.5f), 1e-4f);
}

// Without a kit world the tests answer false.
TEST_F(CoPhysicsBodyTest, TestsAnswerFalseOutsideTheKitWorld) {
    KitBody* outside = Body("Outside", Transform{vec3(), quat()}, false);
    RayHit hit;
    // The sphere sits right on the body's centre, so a false answer can come only from the body
    // being outside the kit world.
    EXPECT_FALSE(outside->IntersectsSphere(vec3(), 1.0f));
    EXPECT_FALSE(outside->CastRayAgainstBody(vec3(-5, 0, 0), vec3(5, 0, 0), hit));
}

// The body's user-data word points to the component while it is added;
// "AllowOutsideBroadphase" and the player property give it 7007.
TEST_F(CoPhysicsBodyTest, TheBodyCarriesTheComponentWhileAdded) {
    Entity* entity = Entity::Create(Name::Intern("Player"), world.get(), &domain);
    auto* body = new KitBody(Transform{vec3(), quat()});
    PkWorldObject* object = body->GetBody();
    // The flag is set before the component is added, and the property is expected on the body once
    // it has been added.
    body->SetAllowOutsideBroadphase(true);
    ASSERT_TRUE(entity->AddComponent(body));
    EXPECT_EQ(object->UserData(), reinterpret_cast<uintptr_t>(body));
    EXPECT_EQ(object->GetProperty(CoPhysics::kProperty_KeepInWorld), 1u);
    ASSERT_TRUE(entity->RemoveComponent(body));
    EXPECT_EQ(object->UserData(), 0u);
    delete body;

    KitBody* player = Body("Mech", Transform{vec3(), quat()});
    EXPECT_FALSE(player->GetBody()->HasProperty(CoPhysics::kProperty_KeepInWorld));
    player->SetPlayerProperty();
    EXPECT_EQ(player->GetBody()->GetProperty(CoPhysics::kProperty_KeepInWorld), 1u);
}

// PlaceOnGround drops the component onto the static surface below it.
TEST_F(CoPhysicsBodyTest, PlaceOnGroundTakesTheGroundHeight) {
    // The slab is 0.5 in half height and centred at y = 1, so its top is at 1.5. The component's
    // position lands on that height itself, without half the cube's height added.
    PkBoxShape* slab = PkBoxShape::Create(vec3(10, 0.5f, 10), 0.0f);
    PkWorldObject* ground = PkWorldObject::Create(PkBroadPhaseType::Entity, slab, Transform{vec3(0, 1, 0), quat()}, 0);
    slab->RemoveReference();
    Kit().AddObject(ground);
    ground->RemoveReference();

    // The cube stays out of the kit world, so the slab is the one body there for the drop to meet.
    KitBody* body = Body("Dropped", Transform{vec3(2, 6, 2), quat()}, false);
    body->PlaceOnGround();
    EXPECT_NEAR(body->GetAbsPosition().y, 1.5f, 1e-4f);
    EXPECT_EQ(body->GetAbsPosition().x, 2.0f);
}

// The partition's precise test is the body's sphere test; an entity whose
// component has no kit body keeps the partition's own test.
TEST_F(CoPhysicsBodyTest, PartitionPreciseTestUsesTheBody) {
    const EntityPartitionHooks hooks = PhysicsPartitionHooks();
    ASSERT_NE(hooks.intersectsSphere, nullptr);
    KitBody* cube = Body("Cube", Transform{vec3(5, 0, 0), quat()});
    // A sphere at x = 6 with radius 0.6 reaches 5.4, past the cube's face at 5.5; the next one
    // stops at 6. The bare entity answers true even for a sphere at x = 100.
    EXPECT_TRUE(hooks.intersectsSphere(*cube->GetEntity(), vec3(6, 0, 0), 0.6f));
    EXPECT_FALSE(hooks.intersectsSphere(*cube->GetEntity(), vec3(7, 0, 0), 1.0f));
    Entity* bare = Entity::Create(Name::Intern("Bare"), world.get(), &domain);
    EXPECT_TRUE(hooks.intersectsSphere(*bare, vec3(100, 0, 0), 1.0f));
}

}  // namespace
}  // namespace Yx
