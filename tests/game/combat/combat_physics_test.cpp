// The scripted physics queries combat's tests run on: ray hits nearest first
// (the closest alone for a maximum of 1), a zero-length ray, one record per
// entity of a sphere in the script's order, and counted handles that the
// caller's records give back.
#include "game/combat/test_combat_physics_script.h"

#include <gtest/gtest.h>

#include <memory>

#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"

namespace Yx {
namespace {

class CombatPhysicsScript : public ::testing::Test {
protected:
    void SetUp() override { test::ServiceCalls().clear(); }
    void TearDown() override {
        delete near;
        delete far;
    }
    Entity* Make(const char* name) { return Entity::Create(Name::Intern(name), nullptr, nullptr); }

    Entity* near = nullptr;
    Entity* far = nullptr;
};

TEST_F(CombatPhysicsScript, CastRayAnswersTheClosestForOneAndAllNearestFirstOtherwise) {
    near = Make("Near");
    far = Make("Far");
    test::ScriptedCombatPhysics physics;
    physics.rayHits = {{far, 9.0f}, {nullptr, 4.0f}, {near, -0.5f}, {near, 4.0f}};
    const CombatPhysics& queries = GetCombatPhysics();
    ASSERT_EQ(&queries, &physics);

    RayHit one[1];
    ASSERT_EQ(queries.CastRay(vec3(), vec3(0, 0, 10), one, 1, 27, nullptr), 1);
    EXPECT_EQ(one[0].fraction, -0.5f);  // the penetration is the closest
    EXPECT_EQ(one[0].entity.Peek(), near);

    RayHit all[100];
    ASSERT_EQ(queries.CastRay(vec3(), vec3(0, 0, 10), all, 100, 27, nullptr), 4);
    const float distances[] = {-0.5f, 4.0f, 4.0f, 9.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(all[i].fraction, distances[i]) << i;
    EXPECT_EQ(all[1].entity.Peek(), nullptr);  // equal distances keep the script's order
    EXPECT_EQ(all[2].entity.Peek(), near);

    // A zero-length ray is accepted; the ignored entity is never hit; a
    // smaller maximum cuts the list.
    RayHit two[2];
    ASSERT_EQ(queries.CastRay(vec3(1, 1, 1), vec3(1, 1, 1), two, 2, 27, near), 2);
    EXPECT_EQ(two[0].entity.Peek(), nullptr);
    EXPECT_EQ(two[1].entity.Peek(), far);
}

TEST_F(CombatPhysicsScript, EntitiesInRadiusAreOneRecordEachInTheScriptsOrder) {
    near = Make("Near");
    far = Make("Far");
    test::ScriptedCombatPhysics physics;
    physics.bodies = {far, nullptr, near, far};
    Array<TrackedEntry> found;
    ASSERT_EQ(GetCombatPhysics().GetEntitiesInRadius(vec3(), 12.0f, 27, found), 3);
    EXPECT_EQ(found[0].entity.Peek(), far);
    EXPECT_EQ(found[1].entity.Handle(), kNoEntity);  // a body without an entity
    EXPECT_EQ(found[2].entity.Peek(), near);
}

// The records hold counted handles: while they live the entity's slot
// stays taken after the entity is gone; released, the table's used count
// is what it was.
TEST_F(CombatPhysicsScript, EveryHitHoldsAHandleTheCallerReleases) {
    const uint32_t table = EntityHandleTable::kWorldlessTable;
    EntityHandleTable::FreeReleased(table);
    const uint32_t used = EntityHandleTable::UsedCount(table);
    near = Make("Near");
    const EntityHandle handle = near->Handle();
    test::ScriptedCombatPhysics physics;
    physics.rayHits = {{near, 2.0f}, {near, 3.0f}};
    auto hits = std::make_unique<RayHit[]>(2);
    ASSERT_EQ(GetCombatPhysics().CastRay(vec3(), vec3(0, 0, 5), hits.get(), 2, 27, nullptr), 2);
    EXPECT_EQ(EntityHandleTable::RefCount(handle), 3);
    delete near;
    near = nullptr;
    EntityHandleTable::FreeReleased(table);
    EXPECT_EQ(EntityHandleTable::UsedCount(table), used + 1);
    hits.reset();
    EntityHandleTable::FreeReleased(table);
    EXPECT_EQ(EntityHandleTable::UsedCount(table), used);
}

// Without a Game world's physics the forwarding default finds nothing.
TEST_F(CombatPhysicsScript, TheDefaultForwardsToTheGameWorldsPhysics) {
    ASSERT_EQ(KitPhysicsWorld::Game(), nullptr);
    RayHit hit;
    EXPECT_EQ(GetCombatPhysics().CastRay(vec3(), vec3(0, 0, 1), &hit, 1, 27, nullptr), 0);
    EXPECT_EQ(GetCombatPhysics().Gravity(), vec3());
    EXPECT_TRUE(test::ServiceCalls().empty());
}

}  // namespace
}  // namespace Yx
