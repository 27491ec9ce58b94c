// The projectile in a kit world with its real cast shape: the body and the
// cast shape share a new system group unless the layer is the ghost one,
// the sweep never finds the projectile's own body, a LocalGame projectile
// draws no group, and a sweep through a wall hits it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/combat/test_damageable_fixture.h"
#include "game/components/co_projectile.h"
#include "physics/components/linear_cast_shape.h"
#include "physics/components/rigid_body_fixture.h"
#include "physics/world/team_collision_filter.h"
#include "platform/physkit/pk_world.h"

namespace Yx {
namespace {

constexpr uint32_t kGroupOf = 21;

class ProjectileKitTest : public test::RigidBodyTest {
protected:
    // The fixture's kit world was made before the physics system: it gets
    // the system's team filter, as every game world has.
    void SetUp() override {
        RigidBodyTest::SetUp();
        Kit().SetCollisionFilter(PhysicsSystem::GetCollisionFilter());
    }

    CoProjectile* Fire(const char* name, const vec3& at, int32_t layer, EntityWorld* in = nullptr) {
        Entity* entity = Entity::Create(Name::Intern(name), in != nullptr ? in : world.get(), &domain);
        auto* projectile = new CoProjectile();
        projectile->SetAbsPosition(at);
        projectile->SetCollisionLayer(layer);
        EXPECT_TRUE(entity->AddComponent(projectile));
        return projectile;
    }
};

TEST_F(ProjectileKitTest, SystemGroupsAndTheOwnBody) {
    TeamCollisionFilter& filter = *PhysicsSystem::GetCollisionFilter();
    const uint32_t next = filter.NextSystemGroup();
    CoProjectile* ghost = Fire("Ghost", vec3(0, 0, -20), kLAYER_Ghost);
    EXPECT_EQ(filter.NextSystemGroup(), next);
    EXPECT_EQ(ghost->GetCollisionFilter() >> kGroupOf, 0u);
    ASSERT_NE(ghost->GetCastShape(), nullptr);
    EXPECT_EQ(ghost->GetCastShape()->GetCollisionFilter(), uint32_t(kQUERY_HardObstruction));

    CoProjectile* grenade = Fire("Grenade", vec3(0, 0, -10), kLAYER_Grenade);
    EXPECT_EQ(filter.NextSystemGroup(), next + 1);
    EXPECT_EQ(grenade->GetCollisionFilter() >> kGroupOf, next);
    EXPECT_EQ(grenade->GetCollisionFilter() & 0x1Fu, uint32_t(kLAYER_Grenade));
    ASSERT_NE(grenade->GetCastShape(), nullptr);
    EXPECT_EQ(grenade->GetCastShape()->GetCollisionFilter(), (next << kGroupOf) | uint32_t(kQUERY_HardObstruction));

    // A sweep across its own body finds nothing, by either path.
    grenade->ApplyPendingChanges();
    physics->Step(SimWorld::kBaseStep);
    RayHit hits[LinearCastShape::kMaxHits];
    for (const float length : {2.0f, 40.0f}) {
        const int32_t count = grenade->GetCastShape()->Sweep(hits, vec3(0, 0, -10 + length / 2), vec3(0, 0, -10 - length / 2));
        EXPECT_EQ(count, 0) << length << " " << (count > 0 && hits[0].entity.Peek() ? hits[0].entity.Peek()->CStr() : "");
    }

    // A LocalGame-world projectile draws no group.
    SimWorld local(WORLD_LocalGame);
    CoProjectile* shown = Fire("Shown", vec3(0, 0, 30), kLAYER_Grenade, &local);
    EXPECT_EQ(filter.NextSystemGroup(), next + 1);
    EXPECT_EQ(shown->GetCollisionFilter() >> kGroupOf, 0u);
    shown->GetEntity()->Destroy();
    local.ProcessDestroyList();
}

// The default sweep through a fixed crate: the hit is traced and counted,
// and the projectile ends on contact.
TEST_F(ProjectileKitTest, TheRealSweepHitsAWall) {
    test::TraceLines trace;
    Add("Wall", vec3(0, 0, 0), [](test::CrateBody& body) { body.SetFixed(true); }, kLAYER_Fixed);
    CoProjectile* shell = Fire("Shell", vec3(0, 0, -3), kLAYER_Ghost);
    shell->castShapeCollisionQuery = kQUERY_All;
    physics->Step(SimWorld::kBaseStep);
    shell->SetAbsPosition(vec3(0, 0, 3));
    shell->Tick(SimWorld::kBaseStep);
    EXPECT_EQ(shell->HitCount(), 1u);
    const std::vector<std::string> hits = trace.With("Hitting entity");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].rfind("Hitting entity (entity, pos, normal) Wall ", 0), 0u) << hits[0];
    EXPECT_TRUE(shell->GetEntity()->IsDestroyed());
}

}  // namespace
}  // namespace Yx
