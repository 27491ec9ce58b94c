/*
 * Tests a component that ties two fixed kit bodies to a terrain tile's entity, so that ray queries
 * against either body report that entity and the world border leaves both bodies alone. The
 * fixture builds the physics world, the entity world, a height field body and a box, adds the
 * component to the tile, and puts the bodies into the kit world after that. It holds its own
 * references to both bodies until teardown, so a case can remove and delete the component while
 * the bodies live on.
 */
#include "physics/components/co_dummy_physics.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/thread.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_type.h"
#include "physics/terrain/stitched_height_field.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_world_seams.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"

namespace Yx {
namespace {

// Counts the bodies the border would put to sleep.
class CountingTiles final : public PhysicsTileManager {
public:
    void GetGrid(float* ox, float* oz, float* sx, float* sz, float* cx, float* cz) const override {
        *ox = *oz = 0.0f;
        *sx = *sz = 100.0f;
        *cx = *cz = 10.0f;
    }
    PhysicsTerrainTile* GetTileObject(int32_t, int32_t) const override { return nullptr; }
    void HibernateBody(PkRigidBody&, const Box3&) override { ++hibernated; }
    int hibernated = 0;
};

// A terrain tile's entity with its fixed heightfield body (4 x 4 cells of
// height 2 at the origin), made the way the terrain makes it.
class CoDummyPhysicsTest : public test::PkKitTest {
protected:
    void SetUp() override {
        SetMainThreadId(OsCurrentThreadId());
        test::PkKitTest::SetUp();
        world = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        entities = new EntityWorld(WORLD_Game);
        YxStitchedSampledHeightFieldShape::Desc desc;
        desc.settings.xResolution = desc.settings.zResolution = 5;
        // This range makes one sample step 0.001 high, so the sample value 2000 below stands for
        // 2000 / 65535 * 65.535 = 2, the height the first ray must read back.
        desc.heightRange = 65535.0f / 1000.0f;
        desc.bordered = true;
        const std::vector<uint16_t> samples(16, 2000);
        auto* shape = YxStitchedSampledHeightFieldShape::Create(desc, samples.data());
        PkRigidBodyDesc bodyDesc;
        bodyDesc.shape = shape;
        bodyDesc.motionType = PkMotionType::Fixed;
        body = PkRigidBody::Create(bodyDesc);
        // The body keeps the shape alive from here on, so the creator's reference is given up.
        shape->RemoveReference();
        // The box stands at x = 10, away from the rays at x = 1.5, so each ray in the query case
        // tests a different body.
        second = PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), Transform{vec3(10, 0, 0), quat()}, 0);
        second->SetMotionType(PkMotionType::Fixed);
        tile = Entity::Create(Name::Intern("Terrain_000x000"), entities, &domain);
        component = new CoDummyPhysics(body, second);
        // The component is added while the bodies are still outside the kit world; tying them does
        // not depend on their being in it.
        ASSERT_TRUE(tile->AddComponent(component));
        ASSERT_TRUE(world->GetKitWorld()->AddObject(body));
        ASSERT_TRUE(world->GetKitWorld()->AddObject(second));
    }
    void TearDown() override {
        for (PkRigidBody* b : {body, second}) {
            // Bodies leave the kit world before the world that holds it is deleted, and the
            // fixture's own reference goes last.
            if (b->World() != nullptr)
                world->GetKitWorld()->RemoveObject(b);
            b->RemoveReference();
        }
        delete world;
        entities->DestroyAllEntities();
        entities->ProcessDestroyList();
        delete entities;
        test::PkKitTest::TearDown();
    }

    KitPhysicsWorld* world = nullptr;
    EntityWorld* entities = nullptr;
    Domain domain{Name::Intern("DummyPhysicsTest")};
    PkRigidBody* body = nullptr;
    PkRigidBody* second = nullptr;
    Entity* tile = nullptr;
    CoDummyPhysics* component = nullptr;
};

TEST_F(CoDummyPhysicsTest, QueriesReportTheTilesEntity) {
    RayHit hit;
    ASSERT_EQ(world->CastRay(vec3(1.5f, 10, 1.5f), vec3(1.5f, -10, 1.5f), &hit, 1, 0), 1);
    EXPECT_NEAR(hit.position.y, 2.0f, 1e-4f);
    EXPECT_EQ(hit.entity.Peek(), tile);
    ASSERT_EQ(world->CastRay(vec3(10, 10, 0), vec3(10, -10, 0), &hit, 1, 0), 1);
    EXPECT_EQ(hit.entity.Peek(), tile);
    EXPECT_EQ(body->GetProperty(kPhysProp_KeepAtBorder), 1u);
    EXPECT_EQ(second->GetProperty(kPhysProp_KeepAtBorder), 1u);
    // Neither the transform nor the physics slot is taken.
    EXPECT_EQ(tile->GetCachedComponent(kEntityCache_Physics), nullptr);
}

TEST_F(CoDummyPhysicsTest, BodiesOutsideTheBroadPhaseAreNeverHibernated) {
    CountingTiles tiles;
    world->SetTileManager(&tiles);
    PkRigidBody* loose = PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), Transform{vec3(20, 0, 0), quat()}, 0);
    loose->SetMotionType(PkMotionType::Fixed);
    ASSERT_TRUE(world->GetKitWorld()->AddObject(loose));
    YxOutOfWorldHandler& border = *world->GetOutOfWorldHandler();
    for (PkWorldObject* object : {static_cast<PkWorldObject*>(body), static_cast<PkWorldObject*>(second)})
        border.OnBorderOverlap(*object);
    EXPECT_EQ(tiles.hibernated, 0);
    border.OnBorderOverlap(*loose);  // the same body without the component's mark
    EXPECT_EQ(tiles.hibernated, 1);
    world->GetKitWorld()->RemoveObject(loose);
    loose->RemoveReference();
    // The tile manager lives on this function's stack, so the world must let go of it before it
    // goes out of scope.
    world->SetTileManager(nullptr);
}

TEST_F(CoDummyPhysicsTest, RemovingTheComponentLeavesTheBodies) {
    ASSERT_TRUE(tile->RemoveComponent(component));
    // Removal hands the component back to the caller, who deletes it. TearDown does not touch the
    // component pointer, so leaving it dangling here does no harm.
    delete component;
    EXPECT_EQ(body->World(), world->GetKitWorld());
    EXPECT_EQ(second->World(), world->GetKitWorld());
    // The factory's instance ties nothing.
    const RTTIType& type = CoDummyPhysics::StaticType();
    EXPECT_STREQ(type.Parent()->GetName().CStr(), "Component");
    RTTIObject* made = type.CreateInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<CoDummyPhysics*>(made)->GetBody(), nullptr);
    delete made;
}

}  // namespace
}  // namespace Yx
