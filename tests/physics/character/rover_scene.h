// A Game world with a static floor and whatever fixed boxes a test adds,
// rovers on entities of it, and the character pass driven by hand: each
// tick flushes every rover, dispatches their moves on a dispatcher over a
// pool of the given worker count and collects the completions.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/task_dispatcher.h"
#include "core/thread.h"
#include "core/thread_pool.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "physics/character/co_physics_rover.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_test_support.h"
#include "sim/sim_world.h"

namespace Yx::test {

inline void StartRoverWorker(void*) { InitThreadPhysicsMemory(); }
inline void EndRoverWorker(void*) { ReleaseThreadPhysicsMemory(); }

class RoverScene : public PkKitTest {
protected:
    void SetUp() override {
        SetMainThreadId(OsCurrentThreadId());
        PkKitTest::SetUp();
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        world = std::make_unique<SimWorld>(WORLD_Game, physics);
    }
    void TearDown() override {
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        PkKitTest::TearDown();
    }

    PkWorld& Kit() { return *physics->GetKitWorld(); }

    // A fixed box of half extents at centre, turned by degrees about z.
    void AddBox(const vec3& half, const vec3& centre, float degrees = 0.0f) {
        PkBoxShape* shape = PkBoxShape::Create(half, 0.0f);
        const quat rotation = quat::FromAxisAngle(vec3(0, 0, 1), degrees * 3.14159265f / 180.0f);
        PkWorldObject* box = PkWorldObject::Create(PkBroadPhaseType::Entity, shape, Transform{centre, rotation}, 0);
        shape->RemoveReference();
        EXPECT_TRUE(Kit().AddObject(box));
        box->RemoveReference();
    }
    // The floor: its top at height, 100 wide.
    void AddFloor(float height = 0.0f) { AddBox(vec3(50, 0.5f, 50), vec3(0, height - 0.5f, 0)); }
    // A ramp rising in +x from (foot, 0, 0) at degrees, 10 long.
    void AddRamp(float foot, float degrees, float halfWidth = 2.0f) {
        const float a = degrees * 3.14159265f / 180.0f;
        const vec3 top(foot + 5.0f * std::cos(a), 5.0f * std::sin(a), 0.0f);
        AddBox(vec3(5, 0.5f, halfWidth), top - vec3(-0.5f * std::sin(a), 0.5f * std::cos(a), 0.0f), degrees);
    }

    CoPhysicsRover* AddRover(const char* name, const vec3& at, const vec3& velocity = vec3()) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        auto* rover = new CoPhysicsRover;
        EXPECT_TRUE(entity->AddComponent(rover));
        rover->SetAbsPosition(at);
        rover->SetVelocity(velocity);
        rover->ApplyPendingChanges();
        rovers.push_back(rover);
        return rover;
    }

    // One character pass over every rover, in order, on pool.
    void Tick(TaskDispatcher& dispatcher) {
        for (CoPhysicsRover* rover : rovers)
            rover->ApplyPendingChanges();
        physics->LockCriticalOperations();
        for (CoPhysicsRover* rover : rovers)
            rover->ScheduleUpdate(world->Step(), dispatcher);
        dispatcher.Wait(true);
        physics->UnlockCriticalOperations();
    }
    void Ticks(int count, int workers = 0) {
        ThreadPool pool("Rovers", workers, &StartRoverWorker, &EndRoverWorker);
        if (workers > 0) {
            EXPECT_TRUE(pool.Start());
        }
        TaskDispatcher dispatcher(0, 0, &pool, 8);
        for (int i = 0; i < count; ++i)
            Tick(dispatcher);
    }

    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<SimWorld> world;
    Domain domain{Name::Intern("RoverDomain")};
    std::vector<CoPhysicsRover*> rovers;
};

}  // namespace Yx::test
