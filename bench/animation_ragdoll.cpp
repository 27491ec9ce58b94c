// 30 character ragdolls of 15 bodies per tick: the kit step, then the
// ragdoll pass (motor preparation, the pose read-back into each skeleton and
// the ground rays), beside the same ragdolls built directly in the collision
// library (capsule bodies joined by a hinge and cone-twist constraints),
// stepped and read back into a joint array. Then the read-back alone per
// ragdoll, and the extra phantoms' placement per character.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/skeleton.h"
#include "core/thread.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "physics/character/co_physics_character.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"
#include "sim/sim_world.h"
#include "support/fixtures/bodiless_physics.h"
#include "support/fixtures/ragdoll_rig.h"

namespace {

using namespace Yx;

// Two scenes with the same number and layout of ragdolls are each built once and then kept, so a
// row times ticks and not construction. KitScene makes entities in a SimWorld and steps the
// physics before it ticks the ragdoll components; LibraryScene builds its chains straight from
// Bullet bodies and constraints. Both put their ragdolls back at the start every kLeg ticks. The
// read-back and phantom rows borrow KitScene through Kit(), so the read-back sees whatever pose
// earlier ticks left there.
constexpr int kRagdolls = 30;
constexpr int kBones = 15;
constexpr float kLength = 0.2f;
constexpr float kTick = 1.0f / 30.0f;
// Ticks between two lifts of every ragdoll, so that they keep falling and
// landing instead of all going to sleep.
constexpr int kLeg = 90;

// A grid of six columns and five rows, 3 units apart, with four different heights. For i = 29 this
// gives x = 5 * 3 - 7.5 = 7.5, y = 0.5 + 0.1 * 1 = 0.6 and z = 4 * 3 - 6 = 6, well within the
// ground's half extent of 50.
vec3 Start(int i) { return vec3(float(i % 6) * 3.0f - 7.5f, 0.5f + 0.1f * float(i % 4), float(i / 6) * 3.0f - 6.0f); }

// The hip height equals the chain's length, 15 bones of 0.2. LibraryScene adds the same 3.0 to
// Start's height, so the two must change together or the scenes no longer fall from alike
// positions.
test::RagdollRigRecipe Recipe() {
    test::RagdollRigRecipe recipe;
    recipe.bones = kBones;
    recipe.length = kLength;
    recipe.hip = 3.0f;
    return recipe;
}

struct KitScene {
    KitScene() {
        SetMainThreadId(OsCurrentThreadId());
        StartPhysicsKit(false);
        PhysicsSystem::Init();
        SimWorld::SetWorkerCount(0);
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        world = std::make_unique<SimWorld>(WORLD_Game, physics);
        world->Init();
        PkRigidBody* ground =
            PkRigidBody::CreateBox(vec3(50, 0.5f, 50), Transform{vec3(0, -0.5f, 0), quat::Identity()}, 9);
        physics->GetKitWorld()->AddObject(ground);
        // The world has the body by now, so the reference held since creation is given up here.
        ground->RemoveReference();
        test::BuildRagdollRig(rig, Recipe(), true);
        char name[32];
        for (int i = 0; i < kRagdolls; ++i) {
            std::snprintf(name, sizeof name, "Ragdoll%02d", i);
            Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
            auto* body = new test::BodilessPhysics;
            body->SetAbsPosition(Start(i));
            entity->AddComponent(body);
            auto* skeleton = new CoSkeleton;
            skeleton->AdoptSkeleton(new Skeleton(&rig));
            entity->AddComponent(skeleton);
            auto* ragdoll = new CoRagdollCharacter;
            entity->AddComponent(ragdoll);
            ragdolls.push_back(ragdoll);
            Transform model[kBones];
            // The pose is taken before the first step and relative to an identity transform, so
            // Lift can replay it at the ragdoll's own start position.
            ragdoll->GetRagdoll()->GetPoseModelSpace(model, Transform{vec3(), quat::Identity()});
            start.emplace_back(model, model + kBones);
        }
    }
    // The entities go while the world is still there to work off its destroy list. After this body
    // the members die in reverse order: the world, then the domain, then the rig.
    ~KitScene() {
        domain.DestroyEntities();
        world->ProcessDestroyList();
    }

    void Lift() {
        for (size_t i = 0; i < ragdolls.size(); ++i)
            ragdolls[i]->GetRagdoll()->SetPoseModelSpace(start[i].data(),
                                                         Transform{Start(int(i)), quat::Identity()});
    }
    // The step comes first, so the ragdoll pass reads the bodies as this tick left them. With kLeg
    // at 90 and 30 ticks a second, a lift happens on ticks 90, 180 and so on, every three
    // simulated seconds.
    void Tick() {
        if (++ticks % kLeg == 0)
            Lift();
        physics->Step(kTick);
        world->TickComponentList(world->TypeList("CoRagdoll"), kTick);
    }

    // Declared before world so that it outlives it: each skeleton in the scene, the phantom
    // character's too, is made from a pointer to this rig.
    Rig rig;
    Domain domain{Name::Intern("RagdollBench")};
    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<SimWorld> world;
    std::vector<CoRagdollCharacter*> ragdolls;
    std::vector<std::vector<Transform>> start;
    int ticks = 0;
};

// Built on the first call, so a run filtered down to the library rows never starts the physics
// kit.
KitScene& Kit() {
    static KitScene scene;
    return scene;
}

void BM_RagdollsPerTick(benchmark::State& state) {
    KitScene& scene = Kit();
    for (auto _ : state)
        scene.Tick();
    state.SetItemsProcessed(state.iterations() * kRagdolls);
}
BENCHMARK(BM_RagdollsPerTick)->Unit(benchmark::kMicrosecond);

// No physics step runs here; the ragdolls are visited in turn so that one ragdoll's data does not
// stay hot in the cache for the whole loop.
void BM_RagdollReadBack(benchmark::State& state) {
    KitScene& scene = Kit();
    size_t next = 0;
    for (auto _ : state) {
        CoRagdollCharacter* ragdoll = scene.ragdolls[next];
        next = (next + 1) % scene.ragdolls.size();
        benchmark::DoNotOptimize(ragdoll->UpdateFromRagdoll(kTick));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RagdollReadBack);

// The same ragdolls in the collision library: capsules along y, a hinge at
// the first joint and cone-twists below, stepped and read back into local
// joint transforms.
struct LibraryScene {
    LibraryScene() {
        world.setGravity(btVector3(0, -9.81f, 0));
        groundShape = std::make_unique<btBoxShape>(btVector3(50, 0.5f, 50));
        ground = std::make_unique<btRigidBody>(0.0f, nullptr, groundShape.get());
        ground->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
        world.addRigidBody(ground.get());
        // Bullet's capsule height leaves out the round ends, so the full length is 0.14 + 2 * 0.05
        // = 0.24. That is more than the bone spacing of 0.2, and neighbours overlap.
        capsule = std::make_unique<btCapsuleShape>(0.05f, 0.7f * kLength);
        btVector3 inertia;
        capsule->calculateLocalInertia(2.0f, inertia);
        for (int r = 0; r < kRagdolls; ++r) {
            const vec3 s = Start(r) + vec3(0, 3.0f, 0);
            for (int b = 0; b < kBones; ++b) {
                // The capsule's centre half a bone below the joint.
                const btVector3 at(s.x, s.y - kLength * (float(b) + 0.5f), s.z);
                auto* body = new btRigidBody(2.0f, nullptr, capsule.get(), inertia);
                body->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
                world.addRigidBody(body);
                bodies.emplace_back(body);
                starts.push_back(body->getWorldTransform());
                // The first bone has no parent. Without this, the first bone of ragdoll 1 would be
                // joined to the last bone of ragdoll 0.
                if (b == 0)
                    continue;
                // The new body is already in the list, so its parent is the last entry but one.
                // Growth of the vector moves the owning pointers and not the bodies, so the
                // constraints' references stay valid.
                btRigidBody& parent = *bodies[bodies.size() - 2];
                const btVector3 pivotA(0, -0.5f * kLength, 0);
                const btVector3 pivotB(0, 0.5f * kLength, 0);
                if (b == 1) {
                    auto* hinge = new btHingeConstraint(parent, *body, pivotA, pivotB, btVector3(1, 0, 0),
                                                        btVector3(1, 0, 0));
                    hinge->setLimit(-0.5f, 0.75f);
                    constraints.emplace_back(hinge);
                } else {
                    // A cone-twist constraint twists about its frame's x axis. Turning by -90
                    // degrees about z points that axis down the bone, along -y.
                    btTransform frameA(btQuaternion(btVector3(0, 0, 1), -1.5707964f), pivotA);
                    btTransform frameB(btQuaternion(btVector3(0, 0, 1), -1.5707964f), pivotB);
                    auto* cone = new btConeTwistConstraint(parent, *body, frameA, frameB);
                    cone->setLimit(0.3f, 0.3f, 0.2f);
                    constraints.emplace_back(cone);
                }
                // The flag turns off collision between the two joined bodies, whose overlapping
                // capsules would otherwise push against the joint.
                world.addConstraint(constraints.back().get(), true);
            }
        }
        joints.resize(bodies.size());
    }
    // Constraints leave the world before the bodies they refer to. The members' order then frees
    // constraints, bodies and shapes in that sequence, with the world after them.
    ~LibraryScene() {
        for (auto& c : constraints)
            world.removeConstraint(c.get());
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
        world.removeRigidBody(ground.get());
    }

    void Tick() {
        if (++ticks % kLeg == 0)
            for (size_t i = 0; i < bodies.size(); ++i) {
                bodies[i]->setWorldTransform(starts[i]);
                // Moving a body keeps its velocity, so both velocities are cleared, and the body
                // is activated because a sleeping one would stay hanging at its start.
                bodies[i]->setLinearVelocity(btVector3(0, 0, 0));
                bodies[i]->setAngularVelocity(btVector3(0, 0, 0));
                bodies[i]->activate(true);
            }
        // With zero substeps allowed, Bullet takes one step of exactly kTick instead of cutting
        // the time into its default 1/60 s steps.
        world.stepSimulation(kTick, 0);
        // Each bone under its parent, as a joint array of a pose.
        for (int r = 0; r < kRagdolls; ++r)
            for (int b = 0; b < kBones; ++b) {
                const size_t i = size_t(r * kBones + b);
                // The first bone keeps its world transform; the others are the parent's inverse
                // times their own. Bone 3 of ragdoll 2 is index 2 * 15 + 3 = 33, with its parent
                // at 32.
                const btTransform t = b == 0 ? bodies[i]->getWorldTransform()
                                             : bodies[i - 1]->getWorldTransform().inverseTimes(
                                                   bodies[i]->getWorldTransform());
                const btQuaternion q = t.getRotation();
                joints[i] = Transform{vec3(t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z()),
                                      quat(q.x(), q.y(), q.z(), q.w())};
            }
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadPhase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadPhase, &solver, &configuration};
    std::unique_ptr<btCollisionShape> groundShape;
    std::unique_ptr<btRigidBody> ground;
    std::unique_ptr<btCapsuleShape> capsule;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> constraints;
    std::vector<btTransform> starts;
    std::vector<Transform> joints;
    int ticks = 0;
};

void BM_LibraryRagdollsPerTick(benchmark::State& state) {
    // Static because the benchmark library may call this function several times while it settles
    // the iteration count; the simulation carries on across those calls.
    static LibraryScene scene;
    for (auto _ : state) {
        scene.Tick();
        benchmark::DoNotOptimize(scene.joints.data());
    }
    state.SetItemsProcessed(state.iterations() * kRagdolls);
}
BENCHMARK(BM_LibraryRagdollsPerTick)->Unit(benchmark::kMicrosecond);

// A character with six extra phantoms on the chain's joints, placed as the
// character's completion places them.
void BM_ExtraPhantomPlacement(benchmark::State& state) {
    KitScene& scene = Kit();
    // Made once and added to the shared scene's domain, whose entities KitScene's destructor
    // destroys. The joints are the even ones from bone0 to bone10, which the 15-bone chain has.
    static CoPhysicsCharacter* character = [&] {
        Entity* entity = Entity::Create(Name::Intern("Limbed"), scene.world.get(), &scene.domain);
        auto* c = new CoPhysicsCharacter;
        Array<CoPhysicsCharacter::ExtraPhantom> records;
        for (int i = 0; i < 6; ++i) {
            CoPhysicsCharacter::ExtraPhantom record;
            char joint[16];
            std::snprintf(joint, sizeof joint, "bone%d", i * 2);
            record.attachJoint = Name::Intern(joint);
            record.capsule = Capsule{vec3(), vec3(0, -kLength, 0), 0.1f};
            record.attachRotation = quat::Identity();
            records.PushBack(record);
        }
        c->SetExtraPhantoms(records);
        entity->AddComponent(c);
        auto* skeleton = new CoSkeleton;
        skeleton->AdoptSkeleton(new Skeleton(&scene.rig));
        entity->AddComponent(skeleton);
        return c;
    }();
    const quat turn = quat::FromAxisAngle(vec3(0, 1, 0), 0.3f);
    for (auto _ : state)
        character->PlaceExtraPhantoms(turn, vec3(1, 0, 2));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExtraPhantomPlacement);

}  // namespace
