// A Game world with fixed boxes, bodies owned by test components and
// characters: each a capsule phantom on an entity, its proxy, its contact
// listener and a table-driven owner. A tick sets every proxy's velocity,
// integrates them on a dispatcher over a pool of the given worker count
// while the kit world is locked, and runs the completions (phantom move and
// pushes) in order on the main thread.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "animation/co_ragdoll.h"
#include "core/task_dispatcher.h"
#include "core/thread.h"
#include "core/thread_pool.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "physics/character/character_listener.h"
#include "physics/character/character_proxy_owner.h"
#include "physics/character/co_physics_character.h"
#include "physics/character/yx_character_proxy.h"
#include "physics/components/co_physics.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_test_support.h"
#include "sim/sim_world.h"

namespace Yx {

// A body's component: keeps what the pushes queue.
class ProxyTestBody : public CoPhysics {
    YX_RTTI_DECLARE(ProxyTestBody)
public:
    void SetMass(float mass) override { m_mass = mass; }
    float GetMass() const override { return m_mass; }
    // Reports that nothing was added: AddBody creates the kit body and puts it in the world
    // itself.
    bool AddToWorld(KitPhysicsWorld*, void*, uint32_t) override { return false; }
    void RemoveFromWorld(void*) override {}
    void PullBodyState() override {}
    void PushTransform(uint32_t, const vec3&, const quat&) override {}
    void PushVelocity(const vec3&) override {}
    void PushAngularVelocity(const vec3&) override {}
    void PushLinearImpulse(const vec3&) override {}
    void PushAngularImpulse(const vec3&) override {}
    void PushCollisionFilter() override {}
    void GetLocalAabb(Box3& out) const override { out = Box3(vec3(-1, -1, -1), vec3(1, 1, 1)); }
    bool HasBody() const override { return true; }

private:
    float m_mass = 1.0f;
};

// A character component that only marks its entity: the scene builds the
// phantom, proxy and listener itself.
class ProxyTestCharacter : public CoPhysicsCharacter {
    YX_RTTI_DECLARE(ProxyTestCharacter)
public:
    // Goes straight to CoPhysics and skips the step of CoPhysicsCharacter, because AddCharacter
    // builds the phantom and proxy. OnRemoved skips the same level, so the two stay a matched
    // pair.
    void OnAdded() override { CoPhysics::OnAdded(); }
    void OnRemoved() override { CoPhysics::OnRemoved(); }
};

// A ragdoll of a given set-up mass.
class ProxyTestRagdoll : public CoRagdoll {
    YX_RTTI_DECLARE(ProxyTestRagdoll)
public:
    void SetImpactEffects(const ImpactEffectsData&) override {}
    float GetSetupMass() const override { return setupMass; }
    float setupMass = 80.0f;
};

namespace test {

inline void StartProxyWorker(void*) { InitThreadPhysicsMemory(); }
inline void EndProxyWorker(void*) { ReleaseThreadPhysicsMemory(); }

// The owner's six answers from fields.
class TableOwner : public CharacterProxyOwner {
public:
    Entity* GetOwnerEntity() const override { return entity; }
    const char* GetOwnerName() const override { return name.c_str(); }
    bool IsImmovable() const override { return immovable; }
    float GetImmovableThreshold() const override { return immovableThreshold; }
    float GetResistStrength() const override { return resistStrength; }
    vec3 GetRequestedVelocity() const override { return velocity; }
    float GetMass() const override { return mass; }
    bool IsDescending() const override { return descending; }

    Entity* entity = nullptr;
    std::string name;
    bool immovable = false;
    float immovableThreshold = 0.0f;
    float resistStrength = 5000.0f;
    vec3 velocity;
    float mass = 100.0f;
    bool descending = false;
};

struct ProxyCharacter {
    // The part that may run on a worker. It uses this character's own collectors and step data, so
    // several can run at once, and a proxy without a step record is passed over.
    static void Run(ProxyCharacter* c, TaskDispatcher::ThreadTask*) {
        if (c->proxy->Step() != nullptr)
            c->proxy->Advance(c->groundSnap, c->start, c->stepInfo, c->cast);
    }
    // Writes what other characters can see: the phantom's place in the world and pushes on touched
    // bodies, which several characters may share. That is why it is kept apart from Run and done
    // one character at a time.
    static void Complete(ProxyCharacter* c, TaskDispatcher*, TaskDispatcher::ThreadTask*) {
        c->proxy->SyncPhantomPosition();
        c->proxy->QueueSurfaceInteractions(c->gravity);
    }

    // First among the members, so it is destroyed after the listener, which is constructed with a
    // reference to it.
    TableOwner owner;
    Entity* entity = nullptr;
    CoPhysicsCharacter* component = nullptr;
    PkShapePhantom* phantom = nullptr;
    YxCharacterProxy* proxy = nullptr;
    std::unique_ptr<CharacterListener> listener;
    PkAllCdPointCollector start;
    PkAllCdPointCollector cast;
    CharacterProxyStepInfo stepInfo;
    vec3 gravity{0.0f, -9.8f, 0.0f};
    bool groundSnap = false;
    // Holds this, so a ProxyCharacter must stay at one address while it is in use. The scene keeps
    // each behind a unique_ptr, which lets the vector grow without moving it.
    TaskInstance<ProxyCharacter> task{this, &Run, &Complete};
};

class ProxyScene : public PkKitTest {
protected:
    static constexpr float kDt = 1.0f / 30.0f;
    // The capsule: centre at the character's position, 1.8 tall.
    static constexpr float kRadius = 0.4f;
    static constexpr float kHalfSegment = 0.5f;
    static constexpr float kFootOffset = kRadius + kHalfSegment;

    void SetUp() override {
        SetMainThreadId(OsCurrentThreadId());
        PkKitTest::SetUp();
        ASSERT_TRUE(PhysicsSystem::Init());
        // The broad phase ends 100 units each way from the origin; a test walks against that edge
        // at x = 100. SimWorld takes over the raw pointer.
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        world = std::make_unique<SimWorld>(WORLD_Game, physics);
    }
    // Order matters: proxies and listeners go while their entities, phantoms and world still
    // exist, then the entities, then the world. Tests also call this and SetUp halfway through to
    // start a fresh scene, so it must leave the fixture ready for another SetUp.
    void TearDown() override {
        for (auto& c : characters)
            DestroyCharacter(*c);
        characters.clear();
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        PhysicsSystem::Shutdown();
        PkKitTest::TearDown();
    }

    PkWorld& Kit() { return *physics->GetKitWorld(); }

    static quat AboutZ(float degrees) { return quat::FromAxisAngle(vec3(0, 0, 1), degrees * 3.14159265f / 180.0f); }

    // A fixed box of half extents at centre, turned by degrees about z.
    PkRigidBody* AddBox(const vec3& half, const vec3& centre, float degrees = 0.0f, uint32_t filter = 0) {
        PkBoxShape* shape = PkBoxShape::Create(half, 0.0f);
        PkWorldObject* box =
            PkWorldObject::Create(PkBroadPhaseType::Entity, shape, Transform{centre, AboutZ(degrees)}, filter);
        // The box holds the shape and the world holds the box, so both creation references are
        // dropped here. The pointer returned is borrowed and lasts until the world lets the box
        // go.
        shape->RemoveReference();
        EXPECT_TRUE(Kit().AddObject(box));
        box->RemoveReference();
        return box->AsRigidBody();
    }
    // The floor: its top at height, 100 wide.
    PkRigidBody* AddFloor(float height = 0.0f) { return AddBox(vec3(50, 0.5f, 50), vec3(0, height - 0.5f, 0)); }
    // A slope falling in +x from (foot, 0, 0) at degrees, 10 long.
    void AddDownSlope(float foot, float degrees) {
        const float a = degrees * 3.14159265f / 180.0f;
        // The middle of the sloping top face; the box centre lies half a thickness below it along
        // the face's normal. At 30 degrees from foot 0 this is (4.33, -2.5), and the centre
        // becomes (4.08, -2.93).
        const vec3 mid(foot + 5.0f * std::cos(a), -5.0f * std::sin(a), 0.0f);
        AddBox(vec3(5, 0.5f, 3), mid - vec3(0.5f * std::sin(a), 0.5f * std::cos(a), 0.0f), -degrees);
    }
    // A body of motion type, mass and half extents at centre, owned by a
    // component on a new entity.
    PkRigidBody* AddBody(const char* name, const vec3& half, const vec3& centre, PkMotionType type, float mass,
                         ProxyTestBody** component = nullptr, uint32_t filter = 0) {
        PkBoxShape* shape = PkBoxShape::Create(half, 0.0f);
        PkRigidBodyDesc desc;
        desc.shape = shape;
        desc.transform = Transform{centre, quat()};
        desc.motionType = type;
        desc.mass = mass;
        // One value for the three axes: mass times (x squared + y squared) / 3, exact for a cube.
        // Half extents of 0.5 and a mass of 6 give 1.
        desc.localInertia = vec3(mass, mass, mass) * ((half.x * half.x + half.y * half.y) / 3.0f);
        desc.filterInfo = filter;
        PkRigidBody* body = PkRigidBody::Create(desc);
        shape->RemoveReference();
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        auto* owner = new ProxyTestBody;
        EXPECT_TRUE(entity->AddComponent(owner));
        // Cast to Component first: a reader gets back a bare integer and must turn it into the
        // same base pointer that was stored. The property set next marks the user data as a
        // component.
        body->SetUserData(reinterpret_cast<uintptr_t>(static_cast<Component*>(owner)));
        body->SetProperty(kPhysProp_Component, 1);
        EXPECT_TRUE(Kit().AddObject(body));
        body->RemoveReference();
        if (component != nullptr)
            *component = owner;
        return body;
    }

    // A character standing with its feet at feet.
    ProxyCharacter& AddCharacter(const char* name, const vec3& feet, const PkCharacterProxyInfo& base = {}) {
        auto c = std::make_unique<ProxyCharacter>();
        c->entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        c->component = new ProxyTestCharacter;
        EXPECT_TRUE(c->entity->AddComponent(c->component));
        c->owner.entity = c->entity;
        c->owner.name = name;
        PkCapsuleShape* shape =
            PkCapsuleShape::Create(vec3(0, -kHalfSegment, 0), vec3(0, kHalfSegment, 0), kRadius);
        // The capsule is centred on its origin, so the centre goes 0.9 above the feet, plus 0.05,
        // the gap at which the tests expect a standing character to rest. Feet at 0 give a centre
        // at 0.95.
        c->phantom = PkShapePhantom::Create(PkPhantomType::SimpleShape, shape,
                                            Transform{feet + vec3(0, kFootOffset + 0.05f, 0), quat()}, 0);
        shape->RemoveReference();
        c->phantom->SetUserData(reinterpret_cast<uintptr_t>(static_cast<Component*>(c->component)));
        c->phantom->SetProperty(kPhysProp_Component, 1);
        EXPECT_TRUE(Kit().AddObject(c->phantom));
        // Position, phantom and mass replace whatever base holds, and a base left at the default
        // slope limit gets 45 degrees instead.
        PkCharacterProxyInfo info = base;
        info.position = c->phantom->Position();
        info.shapePhantom = c->phantom;
        info.characterMass = c->owner.mass;
        if (info.maxSlope == PkCharacterProxyInfo().maxSlope)
            info.maxSlope = 45.0f * 3.14159265f / 180.0f;
        c->proxy = YxCharacterProxy::Create(info, kDt, physics, &c->owner);
        EXPECT_NE(c->proxy, nullptr);
        c->listener = std::make_unique<CharacterListener>(*c->proxy, c->owner, world.get());
        c->stepInfo.deltaTime = kDt;
        c->stepInfo.invDeltaTime = 1.0f / kDt;
        characters.push_back(std::move(c));
        return *characters.back();
    }

    void DestroyCharacter(ProxyCharacter& c) {
        // A null proxy means that a test has already destroyed this character and must release the
        // phantom itself. Otherwise contacts go first, then the listener built on the proxy, then
        // the proxy, and last the phantom that the proxy moves.
        if (c.proxy == nullptr)
            return;
        c.proxy->ClearContacts();
        c.listener.reset();
        DestroyCharacterProxy(c.proxy);
        c.proxy = nullptr;
        Kit().RemoveObject(c.phantom);
        c.phantom->RemoveReference();
        c.phantom = nullptr;
    }

    // One character pass; then the kit steps when step is set.
    void Tick(TaskDispatcher& dispatcher, bool step = false) {
        physics->LockCriticalOperations();
        for (auto& c : characters)
            if (c->proxy != nullptr) {
                // Set before the task is added, as a worker may start on it at once.
                c->proxy->SetVelocity(c->owner.velocity);
                dispatcher.AddTask(&c->task);
            }
        dispatcher.Wait(true);
        physics->UnlockCriticalOperations();
        if (step)
            Kit().Step(kDt);
    }
    void Ticks(int count, int workers = 0, bool step = false) {
        ThreadPool pool("Proxies", workers, &StartProxyWorker, &EndProxyWorker);
        // With no workers the pool is not started, so the moves run on the calling thread.
        if (workers > 0) {
            EXPECT_TRUE(pool.Start());
        }
        // Declared after the pool it points to, so it is destroyed first.
        TaskDispatcher dispatcher(0, 0, &pool, 8);
        for (int i = 0; i < count; ++i)
            Tick(dispatcher, step);
    }
    vec3 Feet(const ProxyCharacter& c) const { return c.proxy->newPosition - vec3(0, kFootOffset, 0); }

    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<SimWorld> world;
    Domain domain{Name::Intern("ProxyDomain")};
    std::vector<std::unique_ptr<ProxyCharacter>> characters;
};

}  // namespace test
}  // namespace Yx
