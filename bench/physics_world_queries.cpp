// The physics world's queries on a scene of 2,000 boxes owned by entities:
// the closest hit of one ray beside the collision library's own world ray
// test on the same boxes, a batch of 1,000 rays from one point on a worker,
// and the entities within a radius.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/random_generator.h"
#include "core/thread.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "physics_kit_started.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"

namespace {

using namespace Yx;

// Times four kinds of query against one scene, which the first benchmark to ask for it builds and
// the others share. Each random box is placed twice with the same size and pose, once in the kit's
// world with an owner component as its user data and once in a plain Bullet world, so both ray
// tests face the same geometry. The rays and targets are drawn beforehand and only indexed in the
// timed loops. The batch benchmark casts from a thread of its own, while the others query on the
// thread that runs them.
constexpr int kBodies = 2000;
constexpr int kRays = 4096;
constexpr int kBatch = 1000;

struct Scene {
    // Declared first, so it is constructed before the world and the shapes are made and destroyed
    // after the other members are gone.
    PhysicsKitStarted kit;

    Scene() {
        // The bounds enclose everything used below: box centres stay within 120 of the origin and
        // ray ends within 180 on x and z.
        world = std::make_unique<KitPhysicsWorld>(0, Box3(vec3(-300, -300, -300), vec3(300, 300, 300)), 1);
        entities = std::make_unique<EntityWorld>(WORLD_Game);
        RandomGenerator seq;
        seq.Seed(12345);
        for (int i = 0; i < kBodies; ++i) {
            // Ten bodies per entity.
            if (i % 10 == 0) {
                // owners.back() stays the current owner until the next multiple of ten, so bodies
                // 0 to 9 share the first component and the scene ends up with 200 entities.
                Entity* entity = Entity::Create(Name::Intern("Crate"), entities.get(), &domain);
                owners.push_back(new Component);
                entity->AddComponent(owners.back());
            }
            const vec3 half(seq.FloatInRange(0.5f, 2.0f), seq.FloatInRange(0.5f, 4.0f), seq.FloatInRange(0.5f, 2.0f));
            const Transform place = {
                vec3(seq.FloatInRange(-120, 120), seq.FloatInRange(-5, 20), seq.FloatInRange(-120, 120)),
                quat::FromAxisAngle(vec3(0, 1, 0), seq.FloatInRange(0.0f, 3.0f))};
            PkBoxShape* shape = PkBoxShape::Create(half, 0.0f);
            PkRigidBodyDesc desc;
            desc.shape = shape;
            desc.motionType = PkMotionType::Fixed;
            desc.transform = place;
            PkRigidBody* body = PkRigidBody::Create(desc);
            // The creation reference is dropped only once the body has been made from the shape;
            // the body's own is dropped below, after the world has been given it.
            shape->RemoveReference();
            body->SetUserData(reinterpret_cast<uintptr_t>(owners.back()));
            world->GetKitWorld()->AddObject(body);
            body->RemoveReference();

            auto* box = new btBoxShape(btVector3(half.x, half.y, half.z));
            // Bullet gives a box a default margin; zero matches the 0.0f passed to the kit's box.
            box->setMargin(0.0f);
            // A btCollisionObject does not own its shape, so both are kept in vectors of the
            // scene.
            plainShapes.emplace_back(box);
            plainObjects.emplace_back(new btCollisionObject());
            plainObjects.back()->setCollisionShape(box);
            plainObjects.back()->setWorldTransform(
                btTransform(btQuaternion(place.rotation.x, place.rotation.y, place.rotation.z, place.rotation.w),
                            btVector3(place.position.x, place.position.y, place.position.z)));
            plain.addCollisionObject(plainObjects.back().get());
        }
        // Bullet's ray test finds its candidates through the broad phase, and no collision step
        // runs on this world to refresh the boxes there.
        plain.updateAabbs();
        for (int i = 0; i < kRays; ++i) {
            // Rays fall from y = 40 to y = -30. The boxes turn only about y and span at most -9 to
            // 24, so each ray crosses their whole height range.
            from.push_back(vec3(seq.FloatInRange(-120, 120), 40.0f, seq.FloatInRange(-120, 120)));
            to.push_back(from.back() + vec3(seq.FloatInRange(-60, 60), -70.0f, seq.FloatInRange(-60, 60)));
        }
        // Targets around one point, as line-of-sight checks cast them.
        for (int i = 0; i < kBatch; ++i) {
            fan.push_back(vec3(seq.FloatInRange(-40, 40), seq.FloatInRange(-5, 10), seq.FloatInRange(-40, 40)));
            // The same eye point repeated, so that CastRays can be given the very rays that
            // CastRaysFromPoint builds from one start.
            fanStarts.push_back(kEye);
        }
    }

    // Declared before the entity world and so destroyed after it, since the entities are created
    // with this address.
    Domain domain{Name::Intern("Bench")};
    std::unique_ptr<EntityWorld> entities;
    std::vector<Component*> owners;
    std::unique_ptr<KitPhysicsWorld> world;
    static constexpr vec3 kEye = vec3(0, 12, 0);
    std::vector<vec3> from, to, fan, fanStarts;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadPhase;
    btCollisionWorld plain{&dispatcher, &broadPhase, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> plainShapes;
    std::vector<std::unique_ptr<btCollisionObject>> plainObjects;
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

void BM_WorldCastRayClosest(benchmark::State& state) {
    Scene& scene = GetScene();
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        RayHit hit;
        // Wraps after the last ray: iteration 4096 casts ray 0 again.
        const size_t r = i++ % kRays;
        hits += scene.world->CastRay(scene.from[r], scene.to[r], &hit, 1, 0);
        benchmark::DoNotOptimize(hit.fraction);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WorldCastRayClosest);

void BM_LibraryRayTest(benchmark::State& state) {
    Scene& scene = GetScene();
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const size_t r = i++ % kRays;
        const btVector3 from(scene.from[r].x, scene.from[r].y, scene.from[r].z);
        const btVector3 to(scene.to[r].x, scene.to[r].y, scene.to[r].z);
        // Made anew for each ray because it carries the closest fraction found so far, which would
        // cut the next ray short.
        btCollisionWorld::ClosestRayResultCallback closest(from, to);
        scene.plain.rayTest(from, to, closest);
        hits += closest.hasHit();
        benchmark::DoNotOptimize(closest.m_closestHitFraction);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LibraryRayTest);

// 1,000 rays on a worker thread with its kit stack area, from one point
// through a box cache, or as separate rays; each iteration is one batch.
void BM_WorldCastRaysOnAWorker(benchmark::State& state) {
    Scene& scene = GetScene();
    const bool fromPoint = state.range(0) != 0;
    std::thread worker([&] {
        // Runs on the casting thread itself, before the loop starts the clock.
        InitThreadPhysicsMemory();
        Array<RayHit> hits(kMEMTAG_Container);
        for (auto _ : state) {
            hits.Clear();
            benchmark::DoNotOptimize(
                fromPoint ? scene.world->CastRaysFromPoint(Scene::kEye, scene.fan.data(), kBatch, hits, 0, true)
                          : scene.world->CastRays(scene.fanStarts.data(), scene.fan.data(), kBatch, hits, 0, true));
        }
        // Empties the results before the thread's memory is released; otherwise they would last
        // until the lambda returns, after the release.
        hits.Clear();
        ReleaseThreadPhysicsMemory();
    });
    worker.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_WorldCastRaysOnAWorker)->ArgName("fromPoint")->Arg(0)->Arg(1)->UseRealTime();

void BM_WorldEntitiesInRadius(benchmark::State& state) {
    Scene& scene = GetScene();
    Array<TrackedEntry> found(kMEMTAG_Container);
    size_t i = 0;
    double entries = 0;
    for (auto _ : state) {
        found.Clear();
        // Borrows the ray targets as centres but fixes y at 5, so the sphere of radius 8 spans -3
        // to 13, inside the boxes' height range.
        const vec3& centre = scene.fan[i++ % kBatch];
        entries += scene.world->GetEntitiesInRadius(vec3(centre.x, 5.0f, centre.z), 8.0f, found, 0);
    }
    found.Clear();
    state.SetItemsProcessed(state.iterations());
    state.counters["entries"] = entries / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WorldEntitiesInRadius);

}  // namespace
