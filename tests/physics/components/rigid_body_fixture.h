// Rigid-body components in the Game world's kit world: a crate resource the
// test holds, and components whose reference resolves to it.
#pragma once
#include <gtest/gtest.h>

#include "physics/components/co_physics_rigid_body.h"
#include "physics/components/kit_world_fixture.h"
#include "physics/world/collision_layers.h"
#include "physics/world/physics_system.h"
#include "platform/physkit/pk_resource_fixtures.h"
#include "platform/physkit/pk_rigid_body.h"

namespace Yx::test {

// A reference to row 5; without an instance manager its counts do nothing
// and the record below stands for the resident resource.
inline const RsRef<PhysicsRigidBody> kCrateRef((5u << 4) | 1u);

// A rigid body whose resource resolves to a record held by the test.
class CrateBody : public CoPhysicsRigidBody {
public:
    CrateBody(const PhysicsRigidBody* record, uint32_t filter = kLAYER_Dressing,
              const RsRef<PhysicsRigidBody>& ref = kCrateRef)
        : CoPhysicsRigidBody(ref, filter), m_record(record) {}
    const PhysicsRigidBody* m_record;

protected:
    const PhysicsRigidBody* ResolveResource() const override { return m_record; }
};

class RigidBodyTest : public KitWorldTest {
protected:
    void SetUp() override {
        KitWorldTest::SetUp();
        physics->SetTileManager(nullptr);
        ASSERT_TRUE(PhysicsSystem::Init());
        crate.m_pBody = MakeCrate();
        crate.m_pBody->SetCentreOfMassLocal(vec3(0, 0.25f, 0));
    }
    void TearDown() override {
        domain.DestroyEntities();
        world->ProcessDestroyList();
        PhysicsSystem::Shutdown();
        PkRelease(crate.m_pBody);
        KitWorldTest::TearDown();
    }

    // A crate at position, set up by setup before it is added.
    template <class Setup>
    CrateBody* Add(const char* name, const vec3& position, Setup setup, uint32_t filter = kLAYER_Dressing) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        auto* body = new CrateBody(&crate, filter);
        body->SetAbsPosition(position);
        setup(*body);
        EXPECT_TRUE(entity->AddComponent(body));
        return body;
    }
    CrateBody* Add(const char* name, const vec3& position = vec3()) {
        return Add(name, position, [](CrateBody&) {});
    }

    PhysicsRigidBody crate;
};

}  // namespace Yx::test
