// A Game world with a kit world and a ground box for the ragdoll tests; a
// rig "Root" + a chain of bones with a ragdoll setup (one body per bone,
// capsules hanging down, mapped one to one without offsets); bodies are the
// fixtures' RagdollTestBody, which also answers as the character
// controller.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/clip_resources.h"
#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/ragdoll_character_host.h"
#include "animation/ragdoll_pool.h"
#include "animation/rig.h"
#include "animation/rig_rows.h"
#include "animation/skeleton.h"
#include "animation/skeleton_pass.h"
#include "core/box3.h"
#include "core/thread.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_system.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world.h"
#include "sim/sim_world.h"
#include "support/fixtures/bodiless_physics.h"
#include "support/fixtures/ragdoll_host_body.h"
#include "support/fixtures/ragdoll_rig.h"

namespace Yx::test {

class RagdollScene : public ClipResourceTest {
protected:
    void SetUp() override {
        SetMainThreadId(OsCurrentThreadId());
        reports = StartTestKit(memory);
        ClipResourceTest::SetUp();
        m_workers = SimWorld::SetWorkerCount(0);
        m_hooks = InstallSkeletonPassHooks();
        ASSERT_TRUE(PhysicsSystem::Init());
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        world = std::make_unique<SimWorld>(WORLD_Game, physics);
        world->Init();
        ResetRagdollPools();
        m_limit = SetMaxRagdolls(kDefaultMaxRagdolls);
    }
    void TearDown() override {
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        ProcessPendingDestroys();
        SetMaxRagdolls(m_limit);
        ResetRagdollPools();
        SetAnimationHooks(m_hooks);
        SimWorld::SetWorkerCount(m_workers);
        ClipResourceTest::TearDown();
        PhysicsSystem::Shutdown();
        StopTestKit(memory);
    }

    PkWorld& Kit() { return *physics->GetKitWorld(); }

    // A fixed ground box with its top at height.
    void AddGround(float height = 0.0f) {
        PkRigidBody* ground =
            PkRigidBody::CreateBox(vec3(50, 0.5f, 50), Transform{vec3(0, height - 0.5f, 0), quat::Identity()}, 9);
        EXPECT_TRUE(Kit().AddObject(ground));
        ground->RemoveReference();
    }

    RsRef<Rig> MakeRig(const RagdollRigRecipe& recipe = RagdollRigRecipe(), bool withSetup = true) {
        return AddRigRow([&](Rig& rig) { BuildRagdollRig(rig, recipe, withSetup); });
    }

    // An entity at position with the physics component body (the double
    // when null), then a skeleton of rig, then a ragdoll of type T.
    template <class T = CoRagdollCharacter>
    T* Spawn(const char* name, const RsRef<Rig>& rig, const vec3& position, CoPhysics* body = nullptr) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        if (body == nullptr)
            body = new RagdollTestBody;
        body->SetAbsPosition(position);
        EXPECT_TRUE(entity->AddComponent(body));
        auto* skeleton = new CoSkeleton;
        skeleton->SetRig(rig);
        EXPECT_TRUE(entity->AddComponent(skeleton));
        auto* ragdoll = new T;
        EXPECT_TRUE(entity->AddComponent(ragdoll));
        return ragdoll;
    }
    static RagdollTestBody* BodyOf(const CoRagdoll* ragdoll) {
        return dynamic_cast<RagdollTestBody*>(GetEntityPhysics<CoPhysics>(ragdoll->GetEntity()));
    }

    // One tick of the parts the ragdolls take part in: the kit step, then
    // the ragdoll pass (PrepareStep and the tasks with their completions).
    void Tick() {
        physics->Step(world->Step());
        world->TickComponentList(world->TypeList("CoRagdoll"), world->Step());
    }

    CountingMemory memory;
    RecordingErrorHandler* reports = nullptr;
    KitPhysicsWorld* physics = nullptr;  // owned by the world
    std::unique_ptr<SimWorld> world;
    Domain domain{Name::Intern("RagdollDomain")};

private:
    int m_workers = 0;
    AnimationHooks m_hooks{};
    int32_t m_limit = kDefaultMaxRagdolls;
};

}  // namespace Yx::test
