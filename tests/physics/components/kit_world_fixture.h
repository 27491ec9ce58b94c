// The Game world's kit world with entities whose cubes lie in it, and a
// tile manager that keeps region phantoms, for the region and trigger tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/thread.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/components/region_listener.h"
#include "physics/components/test_physics_body.h"
#include "physics/components/test_tile_manager.h"
#include "physics/world/kit_physics_world.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_test_support.h"
#include "sim/sim_world.h"
#include "support/trace_text.h"

namespace Yx::test {

using Log = std::vector<std::string>;

// Keeps hibernated phantoms and wakes them when their box is back inside.
class RegionTiles : public TestTileManager {
public:
    void HibernateWorldObject(PkWorldObject& object, const Box3&) override {
        log.push_back("hibernate");
        kept = &object;
        object.AddReference();
        if (object.World() != nullptr)
            object.World()->RemoveObject(&object);
        RegionListener::OfPhantom(object)->OnPhantomHibernated();
    }
    bool WakeWorldObject(PkWorldObject& object) override {
        log.push_back("wake");
        if (&object != kept || !IsInsideBroadphase(object.BroadPhaseBox(0.0f), 0.125f))
            return false;
        kit->AddObject(&object);
        RegionListener::OfPhantom(object)->OnPhantomReturned();
        Drop();
        return true;
    }
    void RemoveHibernatedObject(PkWorldObject& object) override {
        log.push_back("unhibernate");
        if (&object == kept)
            Drop();
    }
    void Drop() {
        if (kept != nullptr)
            kept->RemoveReference();
        kept = nullptr;
    }

    Log log;
    PkWorld* kit = nullptr;
    PkWorldObject* kept = nullptr;
};

// The Game world's kit world over (-100, -100, -100)-(100, 100, 100), with
// the tile manager above installed unless a test takes it away.
class KitWorldTest : public PkKitTest {
protected:
    void SetUp() override {
        SetMainThreadId(OsCurrentThreadId());
        PkKitTest::SetUp();
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        tiles.kit = physics->GetKitWorld();
        physics->SetTileManager(&tiles);
        world = std::make_unique<SimWorld>(WORLD_Game, physics);
    }
    void TearDown() override {
        tiles.Drop();
        physics->SetTileManager(nullptr);
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        PkKitTest::TearDown();
    }

    PkWorld& Kit() { return *physics->GetKitWorld(); }

    // An entity with a physics component and a unit cube at position owned
    // by it in the kit world; a second cube for the same entity with owner.
    // The entity of the last body is in last.
    PkWorldObject* AddBody(const char* name, const vec3& position, Entity* owner = nullptr) {
        Entity* entity = owner != nullptr ? owner : Entity::Create(Name::Intern(name), world.get(), &domain);
        last = entity;
        Component* component = entity->GetCachedComponent(kEntityCache_Physics);
        if (component == nullptr) {
            component = new TestPhysicsBody;
            EXPECT_TRUE(entity->AddComponent(component));
        }
        PkBoxShape* shape = PkBoxShape::Create(vec3(0.5f, 0.5f, 0.5f), 0.0f);
        PkWorldObject* body = PkWorldObject::Create(PkBroadPhaseType::Entity, shape, Transform{position, quat()}, 0);
        shape->RemoveReference();
        body->SetUserData(reinterpret_cast<uintptr_t>(component));
        body->SetProperty(kPhysProp_Component, 1);
        EXPECT_TRUE(Kit().AddObject(body));
        body->RemoveReference();
        return body;
    }

    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<SimWorld> world;
    Domain domain{Name::Intern("RegionDomain")};
    RegionTiles tiles;
    Entity* last = nullptr;
};

}  // namespace Yx::test
