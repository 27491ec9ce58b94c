// Region listeners' Collect on 100 regions with 20 occupant entities each,
// in time per region: box regions whose overlaps changed (the overlap list
// read, de-duplicated and sorted by name), unchanged box regions (the kept
// array), and shape regions (a penetration query every time). Beside them,
// the collision library's own ghost objects over the same boxes, their
// overlap lists read into an array sorted by the same name order.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <algorithm>
#include <memory>
#include <vector>

#include "core/name.h"
#include "core/random_generator.h"
#include "core/thread.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "physics/components/region_listener.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "physics_kit_started.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "sim/sim_world.h"

namespace {

using namespace Yx;

constexpr int kRegions = 100;
constexpr int kOccupants = 20;
// Regions reach 2 units from their centre, so neighbours are 8 apart and an occupant can overlap
// just its own region.
constexpr float kSpacing = 12.0f;

// A 10 by 10 grid centred on the origin, from -54 to 54. Region 37 is in column 7 of row 3, at x =
// 30 and z = -18.
vec3 RegionCentre(int r) { return vec3(float(r % 10) * kSpacing - 54.0f, 0.0f, float(r / 10) * kSpacing - 54.0f); }

// The same boxes and regions twice over: in a kit world read by region listeners, and in a plain
// Bullet world read by ghost objects. Nothing moves after construction, so the benchmarks time the
// collecting alone.
struct Scene {
    // Declared first, so it is constructed before the kit world is made and destroyed after
    // everything else.
    PhysicsKitStarted kit;

    Scene() {
        physics = new KitPhysicsWorld(0, Box3(vec3(-100, -100, -100), vec3(100, 100, 100)), 1);
        world = std::make_unique<SimWorld>(WORLD_Game, physics);
        // Bullet fills a ghost's own overlap list through this callback, so it must be in place
        // before the ghosts are added.
        plain.getBroadphase()->getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
        RandomGenerator seq;
        // A fixed seed gives the same layout on every run.
        seq.Seed(4242);
        char name[32];
        for (int r = 0; r < kRegions; ++r) {
            for (int i = 0; i < kOccupants; ++i) {
                std::snprintf(name, sizeof name, "Occupant%03d_%02d", r, i);
                Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
                owners.push_back(new Component);
                // The component must join its entity before AddBox, which reads the entity from it
                // for the plain world's user pointer.
                entity->AddComponent(owners.back());
                // An offset of at most 1.5 plus a half size of 0.3 reaches 1.8, so every occupant
                // lies wholly inside its region's half extent of 2.
                const vec3 at = RegionCentre(r) + vec3(seq.FloatInRange(-1.5f, 1.5f), seq.FloatInRange(-1.5f, 1.5f),
                                                       seq.FloatInRange(-1.5f, 1.5f));
                AddBox(at, owners.back());
            }
        }
        for (int r = 0; r < kRegions; ++r) {
            // Made after all occupants are in the kit world. The box is given relative to the
            // centre and has the size of ghostBox.
            boxes.push_back(
                std::make_unique<RegionListener>(1, RegionCentre(r), Box3(vec3(-2, -2, -2), vec3(2, 2, 2)), *world));

            auto* ghost = new btPairCachingGhostObject();
            ghost->setCollisionShape(&ghostBox);
            // The ghost records overlaps without pushing anything.
            ghost->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
            const vec3 c = RegionCentre(r);
            ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(c.x, c.y, c.z)));
            plain.addCollisionObject(ghost);
            ghosts.emplace_back(ghost);
        }
        // A single pass is enough, as no object moves afterwards; the timed loops just read the
        // resulting lists.
        plain.performDiscreteCollisionDetection();
    }
    // Listeners go before the entities and the world they watch. The plain world's objects are
    // removed while still alive, because the vectors that own them are destroyed before that
    // world.
    ~Scene() {
        boxes.clear();
        shapes.clear();
        domain.DestroyEntities();
        world->ProcessDestroyList();
        for (auto& ghost : ghosts)
            plain.removeCollisionObject(ghost.get());
        for (auto& object : plainObjects)
            plain.removeCollisionObject(object.get());
    }

    // Made only for their own benchmark: a box region would list them.
    void MakeShapeRegions() {
        // Starts from the number already made, so a repeated call, as when the benchmark function
        // is run again, adds nothing.
        for (int r = int(shapes.size()); r < kRegions; ++r) {
            // A sphere of radius 2 does not hold the whole spread of the occupants. A box at
            // offset (1.5, 1.5, 1.5) has its nearest corner at (1.2, 1.2, 1.2), 2.08 from the
            // centre, so this benchmark's occupant count can come out below 20.
            PkSphereShape* sphere = PkSphereShape::Create(2.0f);
            shapes.push_back(
                std::make_unique<RegionListener>(0, 1, Transform{RegionCentre(r), quat()}, sphere, *world, 0, false));
            sphere->RemoveReference();
        }
    }

    // Adds one occupant to both worlds at the same place and with the same size. The owner must
    // already have its entity.
    void AddBox(const vec3& at, Component* owner) {
        PkBoxShape* shape = PkBoxShape::Create(vec3(0.3f, 0.3f, 0.3f), 0.0f);
        PkRigidBodyDesc desc;
        desc.shape = shape;
        desc.motionType = PkMotionType::Fixed;
        desc.transform.position = at;
        PkRigidBody* body = PkRigidBody::Create(desc);
        shape->RemoveReference();
        // Links the body to its component, so that a body found in the kit world can be traced
        // back to its owner. The plain world's object points straight to the entity instead.
        body->SetUserData(reinterpret_cast<uintptr_t>(owner));
        physics->GetKitWorld()->AddObject(body);
        body->RemoveReference();

        // Bullet's world does not own its objects, so plainObjects keeps this one alive until the
        // destructor removes it.
        plainObjects.emplace_back(new btCollisionObject());
        plainObjects.back()->setCollisionShape(&plainBox);
        plainObjects.back()->setUserPointer(owner->GetEntity());
        plainObjects.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
        plain.addCollisionObject(plainObjects.back().get());
    }

    Domain domain{Name::Intern("RegionBench")};
    KitPhysicsWorld* physics = nullptr;  // owned by world
    std::unique_ptr<SimWorld> world;
    std::vector<Component*> owners;
    std::vector<std::unique_ptr<RegionListener>> boxes;
    std::vector<std::unique_ptr<RegionListener>> shapes;

    // Later members take the addresses of earlier ones, so the order of these four matters both
    // for construction and for destruction.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadPhase;
    btCollisionWorld plain{&dispatcher, &broadPhase, &configuration};
    btGhostPairCallback ghostPairs;
    // One shape serves all the plain occupants and one all the ghosts. Bullet stores the pointer,
    // so both must outlive the objects, which the later declaration of the vectors ensures.
    btBoxShape plainBox{btVector3(0.3f, 0.3f, 0.3f)};
    btBoxShape ghostBox{btVector3(2, 2, 2)};
    std::vector<std::unique_ptr<btCollisionObject>> plainObjects;
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
};

// Built on the first call and shared by all benchmarks here, outside their timed loops.
Scene& GetScene() {
    static Scene scene;
    return scene;
}

void BM_CollectChangedBoxRegions(benchmark::State& state) {
    Scene& scene = GetScene();
    double entries = 0;
    for (auto _ : state) {
        for (auto& region : scene.boxes) {
            // Drops the claim that the kept array is current, so every Collect has to read and
            // sort the overlaps again.
            region->MarkOverlapsDirty();
            entries += region->Collect().Count();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRegions);
    // The mean per region: with all 20 occupants found each time, entries is 20 * iterations * 100
    // and the counter reads 20.
    state.counters["occupants"] = entries / double(state.iterations() * kRegions);
}
BENCHMARK(BM_CollectChangedBoxRegions);

// No region is marked here, so repeated calls to Collect can return the array they kept.
void BM_CollectUnchangedBoxRegions(benchmark::State& state) {
    Scene& scene = GetScene();
    for (auto _ : state)
        for (auto& region : scene.boxes)
            benchmark::DoNotOptimize(region->Collect().Count());
    state.SetItemsProcessed(state.iterations() * kRegions);
}
BENCHMARK(BM_CollectUnchangedBoxRegions);

void BM_CollectShapeRegions(benchmark::State& state) {
    Scene& scene = GetScene();
    // Called before the loop, so making the regions is not timed.
    scene.MakeShapeRegions();
    double entries = 0;
    for (auto _ : state)
        for (auto& region : scene.shapes)
            entries += region->Collect().Count();
    state.SetItemsProcessed(state.iterations() * kRegions);
    state.counters["occupants"] = entries / double(state.iterations() * kRegions);
}
BENCHMARK(BM_CollectShapeRegions);

// The library's ghost objects: their overlap lists read into an array of
// entities sorted by the same name order.
void BM_LibraryGhostOverlaps(benchmark::State& state) {
    Scene& scene = GetScene();
    // Kept across ghosts and iterations: clear() leaves the capacity, so after the first few fills
    // no allocation is timed.
    std::vector<const Entity*> found;
    double entries = 0;
    for (auto _ : state) {
        for (auto& ghost : scene.ghosts) {
            found.clear();
            for (int i = 0; i < ghost->getNumOverlappingObjects(); ++i)
                found.push_back(static_cast<const Entity*>(ghost->getOverlappingObject(i)->getUserPointer()));
            // An entity goes first when its name compares greater, so the order is descending by
            // Name::Compare. The user pointers read above are the entities that AddBox stored.
            std::stable_sort(found.begin(), found.end(), [](const Entity* a, const Entity* b) {
                return Name::Compare(a->GetName(), b->GetName()) > 0;
            });
            entries += double(found.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * kRegions);
    state.counters["occupants"] = entries / double(state.iterations() * kRegions);
}
BENCHMARK(BM_LibraryGhostOverlaps);

}  // namespace
