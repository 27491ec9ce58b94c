// A world for the simulation components: a kit world (for the ground ray),
// a SimWorld of a chosen index with no workers unless a test asks, and
// entities with a transform and a skeleton over one rig built in code:
//   0 Root; 1-5 Tail01-Tail05; 6 Whisker, 7 WhiskerTip; 8 Head;
//   9-12 HairA1-HairA4; 13-15 HairB1-HairB3; 16 Cage, 17 Cage_Prop;
//   18 Fin01, 19 Fin03 (Fin02 missing).
// Its levels keep every joint at levels 0-2 and only the root at level 3.
// Doubles: a character controller with a support state and normal, and a
// ragdoll character with a ground contact.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "animation/blend_stack.h"
#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/thread.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "physics/character/co_physics_character.h"
#include "physics/simulation/co_simulation.h"
#include "physics/world/kit_physics_world.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_test_support.h"
#include "sim/sim_world.h"

namespace Yx::test {

struct SceneJoint {
    const char* name;
    int32_t parent;
    vec3 offset;
};

inline void BuildSimulationRig(Rig& rig) {
    const SceneJoint joints[] = {
        {"Root", -1, vec3()},
        {"Tail01", 0, vec3(0, 1, -0.5f)},
        {"Tail02", 1, vec3(0, 0, -0.5f)},
        {"Tail03", 2, vec3(0, 0, -0.5f)},
        {"Tail04", 3, vec3(0, 0, -0.5f)},
        {"Tail05", 4, vec3(0, 0, -0.5f)},
        {"Whisker", 0, vec3(0.2f, 1.5f, 0.3f)},
        {"WhiskerTip", 6, vec3(0.2f, 0, 0)},
        {"Head", 0, vec3(0, 2, 0)},
        {"HairA1", 8, vec3(0.1f, -0.1f, 0)},
        {"HairA2", 9, vec3(0, -0.2f, 0)},
        {"HairA3", 10, vec3(0, -0.2f, 0)},
        {"HairA4", 11, vec3(0, -0.2f, 0)},
        {"HairB1", 8, vec3(-0.1f, -0.1f, 0)},
        {"HairB2", 13, vec3(0, -0.2f, 0)},
        {"HairB3", 14, vec3(0, -0.2f, 0)},
        {"Cage", 0, vec3(0, 3, 0)},
        {"Cage_Prop", 16, vec3(0, -1, 0)},
        {"Fin01", 0, vec3(0, 1, 0.5f)},
        {"Fin03", 18, vec3(0, 0, 0.5f)},
    };
    for (const SceneJoint& joint : joints) {
        JointTransform local;
        local.SetIdentity();
        local.translation = vec4(joint.offset, 0.0f);
        rig.AddJoint(Name::Intern(joint.name), joint.parent, local);
    }
    const uint8_t levels[4] = {20, 20, 20, 1};
    rig.SetLevelJointCounts(levels, 4);
}

class SupportDouble : public CoPhysicsCharacter {
public:
    const vec3* GetAuxVector() const override { return &normal; }
    vec3 normal{0.0f, 1.0f, 0.0f};
};

class RagdollGroundDouble : public CoRagdollCharacter {
public:
    void SetImpactEffects(const ImpactEffectsData&) override {}
    bool GetGroundContact(vec3& out) const override {
        out = normal;
        return touching;
    }
    bool touching = true;
    vec3 normal{0.0f, 1.0f, 0.0f};
};

class SimulationScene : public PkKitTest {
protected:
    void SetUp() override {
        SetMainThreadId(OsCurrentThreadId());
        PkKitTest::SetUp();
        BuildSimulationRig(rig);
        m_workers = SimWorld::SetWorkerCount(0);
    }
    void TearDown() override {
        DestroyWorld();
        SimWorld::SetWorkerCount(m_workers);
        PkKitTest::TearDown();
    }
    void MakeWorld(uint32_t index, int workers = 0) {
        SimWorld::SetWorkerCount(workers);
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        world = std::make_unique<SimWorld>(index, physics);
    }
    void DestroyWorld() {
        if (!world)
            return;
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
    }

    // An entity at position with a transform and a skeleton over the rig.
    // transform: the entity's transform component (a controller double,
    // say), else a plain CoTransform.
    Entity* MakeEntity(const char* name, const vec3& position = vec3(), CoTransform* transform = nullptr) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        if (transform == nullptr)
            transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetAbsPosition(position);
        AddSkeleton(*entity);
        return entity;
    }
    static CoSkeleton* AddSkeleton(Entity& entity) {
        auto* component = new CoSkeleton();
        if (!entity.AddComponent(component)) {
            delete component;
            return nullptr;
        }
        return component;
    }
    Skeleton* AdoptSkeleton(Entity& entity) {
        CoSkeleton* component = CoSkeleton::Of(&entity);
        component->AdoptSkeleton(new Skeleton(&rig));
        return component->GetSkeleton();
    }
    // A simulation with a five-joint tail and, when asked, the two-strand
    // hair, initialised and attached.
    CoSimulation* AddSimulation(Entity& entity, bool hair = true) {
        if (CoSkeleton::Of(&entity)->GetSkeleton() == nullptr)
            AdoptSkeleton(entity);
        auto* simulation = new CoSimulation();
        EXPECT_TRUE(entity.AddComponent(simulation));
        EXPECT_EQ(simulation->AddChain(Name::Intern("Tail"), 1, 5, 1.0f, 0.9f, 0.5f, 0.0f), 0);
        if (hair) {
            const Name strands[2] = {Name::Intern("HairA"), Name::Intern("HairB")};
            EXPECT_EQ(simulation->AddHair(Name::Intern("Head"), strands, 2, 0.5f, 2.0f, 1.0f), 1);
        }
        simulation->InitSimulations();
        simulation->Attach();
        return simulation;
    }
    // A fixed floor with its top at height.
    void AddFloor(float height) {
        PkBoxShape* shape = PkBoxShape::Create(vec3(50, 0.5f, 50), 0.0f);
        PkWorldObject* box = PkWorldObject::Create(PkBroadPhaseType::Entity, shape,
                                                   Transform{vec3(0, height - 0.5f, 0), quat::Identity()}, 0);
        shape->RemoveReference();
        EXPECT_TRUE(physics->GetKitWorld()->AddObject(box));
        box->RemoveReference();
    }
    // One tick of the component and its completion.
    void TickSimulation(CoSimulation& simulation, float dt = 1.0f / 30.0f) {
        simulation.Tick(dt);
        world->PassDispatcher().Wait(true);
    }

    Rig rig;
    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<SimWorld> world;
    Domain domain{Name::Intern("SimulationDomain")};

private:
    int m_workers = 0;
};

}  // namespace Yx::test
