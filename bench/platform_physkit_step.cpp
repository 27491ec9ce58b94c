// One step of 1,000 dynamic boxes resting on a heightfield through the
// physics kit, beside the same scene in the collision library's plain
// dynamics world (the layer's overhead as a ratio), and the cost of the
// events of 1,000 new contacts: a step after the ground was added again,
// with event caching on and off.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <cstdlib>
#include <vector>

#include "bench_smoke.h"
#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_collision_events.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_heightfield_shape.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_thread_memory.h"
#include "platform/physkit/pk_world.h"

namespace {

using namespace Yx;

constexpr int kBodies = 1000;
// 65 samples a side make 64 cells, so at kCell = 2 the ground is 128 units wide and, once centred,
// runs from -64 to 64 on x and z.
constexpr int kField = 65;
constexpr float kCell = 2.0f;
constexpr float kDt = 1.0f / 30.0f;
// Both scenes run this many steps in their constructors, before any timing, so the boxes have time
// to drop onto the ground; 150 steps of kDt are five simulated seconds.
const int kSettleSteps = Yx::bench::SmokeOr(150, 5);

// Both scenes take their ground from this function, so the boxes meet the same bumps. The
// remainder runs from 0 to 6, giving heights from 0 to 0.3: x = 2, z = 1 gives 11 % 7 = 4, so 0.2.
float Height(int x, int z) { return static_cast<float>((x * 3 + z * 5) % 7) * 0.05f; }

class FieldShape : public PkSampledHeightFieldShape {
public:
    explicit FieldShape(const Settings& settings) : PkSampledHeightFieldShape(settings) {}
    float HeightAtSample(int x, int z) const override { return Height(x, z); }
};

// Lays the boxes out 32 to a row, 3.5 apart, so unit boxes start with gaps of 2.5 between them.
// Box 999 is column 7 of row 31, at x = -31.5, z = 52.5, still inside the field. At y = 1 a box's
// underside is at 0.5, above the highest sample of 0.3.
vec3 BodyPlace(int i) {
    return vec3(static_cast<float>(i % 32) * 3.5f - 56.0f, 1.0f, static_cast<float>(i / 32) * 3.5f - 56.0f);
}

struct KitScene {
    KitScene() {
        PkThreadMemory* main = PkThreadMemory::Create(memory);
        PkBaseSystem::Start(&memory, main, nullptr, nullptr);
        main->RemoveReference();
        PkWorld::Settings settings;
        settings.broadPhaseBox = Box3(vec3(-100, -20, -100), vec3(100, 50, 100));
        world = PkWorld::Create(settings);
        PkSampledHeightFieldShape::Settings fs;
        fs.xResolution = fs.zResolution = kField;
        fs.scale = vec3(kCell, 1, kCell);
        fs.maxHeight = 1.0f;
        auto* field = new FieldShape(fs);
        PkRigidBodyDesc desc;
        desc.shape = field;
        desc.motionType = PkMotionType::Fixed;
        // Moves the field by -2 * 64 / 2 = -64 on x and z, so that its middle lies at the origin,
        // under the grid from BodyPlace.
        desc.transform.position = vec3(-kCell * (kField - 1) / 2, 0, -kCell * (kField - 1) / 2);
        ground = PkRigidBody::Create(desc);
        PkRelease(field);
        world->AddObject(ground);
        for (int i = 0; i < kBodies; ++i) {
            PkRigidBody* body = PkRigidBody::CreateBox(vec3(0.5f, 0.5f, 0.5f), {BodyPlace(i), quat()}, 0);
            world->AddObject(body);
            bodies.push_back(body);
        }
        for (int i = 0; i < kSettleSteps; ++i)
            world->Step(kDt);
        // Drops the event records left from settling, so the timed steps don't start with them.
        world->CollisionEvents().ReleaseAll();
    }
    // The scene's references are given up while the kit still runs; Shutdown comes last. The
    // memory member is destroyed only after this body has finished, so it outlives everything
    // released here.
    ~KitScene() {
        for (PkRigidBody* body : bodies)
            PkRelease(body);
        PkRelease(ground);
        PkRelease(world);
        PkBaseSystem::Shutdown();
    }
    PkHeapMemory memory;
    PkWorld* world = nullptr;
    PkRigidBody* ground = nullptr;
    std::vector<PkRigidBody*> bodies;
};

// The kit routes the library's allocations while it runs; it runs here too,
// so that both worlds allocate alike.
struct KitRunning {
    KitRunning() {
        PkThreadMemory* main = PkThreadMemory::Create(memory);
        PkBaseSystem::Start(&memory, main, nullptr, nullptr);
        main->RemoveReference();
    }
    ~KitRunning() { PkBaseSystem::Shutdown(); }
    PkHeapMemory memory;
};

struct LibraryScene {
    LibraryScene() : dispatcher(&config), world(&dispatcher, &broadPhase, &solver, &config) {
        world.setGravity(btVector3(0, -9.8f, 0));
        for (int z = 0; z < kField; ++z) {
            for (int x = 0; x < kField; ++x)
                heights.push_back(Height(x, z));
        }
        // The shape keeps a pointer to the samples and does not copy them, so heights must be full
        // before data() is taken and must not grow or go away while the field lives. Rows run
        // along x with z outermost, as the library reads them. The stated height range of 0 to
        // 0.35 covers the highest sample, 0.3.
        field = new btHeightfieldTerrainShape(kField, kField, heights.data(), 1.0f, 0.0f, 0.35f, 1, PHY_FLOAT, false);
        field->setLocalScaling(btVector3(kCell, 1, kCell));
        ground = new btCollisionObject();
        ground->setCollisionShape(field);
        // The library centres a heightfield on the middle of its stated height range, here 0.175,
        // so the ground is raised by that much to put height 0 back at y = 0. On x and z it is
        // centred already, unlike the kit's field.
        ground->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.175f, 0)));
        world.addCollisionObject(ground);
        box = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
        for (int i = 0; i < kBodies; ++i) {
            const vec3 at = BodyPlace(i);
            // The inertia is that of a solid unit cube of mass 100: 100 * (1 + 1) / 12 is about
            // 16.7. With no motion state, the body takes its pose from m_startWorldTransform.
            btRigidBody::btRigidBodyConstructionInfo info(100.0f, nullptr, box, btVector3(16.7f, 16.7f, 16.7f));
            info.m_startWorldTransform.setOrigin(btVector3(at.x, at.y, at.z));
            auto* body = new btRigidBody(info);
            world.addRigidBody(body);
            bodies.push_back(body);
        }
        // With zero as the maximum of substeps the library takes one step of exactly kDt, instead
        // of gathering time for fixed steps of its own length.
        for (int i = 0; i < kSettleSteps; ++i)
            world.stepSimulation(kDt, 0);
    }
    // The world holds plain pointers and owns none of these, so each object is removed before it
    // is deleted, and the shapes go after the bodies that use them.
    ~LibraryScene() {
        for (btRigidBody* body : bodies) {
            world.removeRigidBody(body);
            delete body;
        }
        world.removeCollisionObject(ground);
        delete ground;
        delete field;
        delete box;
    }
    // Must stay the first member: it is then built before the library's objects and destroyed
    // after them, so their allocations and frees all happen while the kit runs.
    KitRunning kit;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadPhase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::vector<float> heights;
    btHeightfieldTerrainShape* field = nullptr;
    btCollisionObject* ground = nullptr;
    btBoxShape* box = nullptr;
    std::vector<btRigidBody*> bodies;
};

// Bodies are kept awake so that both worlds do the whole work of a step.
void KeepAwake(KitScene& scene) {
    for (PkRigidBody* body : scene.bodies)
        body->Activate();
}

void BM_KitStepResting(benchmark::State& state) {
    KitScene scene;
    for (auto _ : state) {
        KeepAwake(scene);
        scene.world->Step(kDt);
    }
    state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_KitStepResting)->Unit(benchmark::kMillisecond);

void BM_LibraryStepResting(benchmark::State& state) {
    LibraryScene scene;
    for (auto _ : state) {
        for (btRigidBody* body : scene.bodies)
            body->activate(true);
        scene.world.stepSimulation(kDt, 0);
    }
    state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_LibraryStepResting)->Unit(benchmark::kMillisecond);

// Every box gains its ground contact again in the timed step: 1,000 "contact
// added" records with caching on; the difference to caching off is their
// cost.
void BM_KitStepNewContacts(benchmark::State& state) {
    KitScene scene;
    scene.world->CollisionEvents().SetCaching(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        scene.world->RemoveObject(scene.ground);
        // Steps the world once without the ground, so that the old contacts can end, but with zero
        // time, so that the boxes don't fall meanwhile.
        scene.world->Step(0.0f);
        scene.world->AddObject(scene.ground);
        KeepAwake(scene);
        state.ResumeTiming();
        scene.world->Step(kDt);
        state.PauseTiming();
        // Read before ReleaseAll empties the records. The counter is overwritten each round, so it
        // reports the last round's count and not a sum.
        state.counters["records"] = scene.world->CollisionEvents().LiveCount();
        scene.world->CollisionEvents().ReleaseAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KitStepNewContacts)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
