// Closest-hit rays per second through the physics kit on a scene of 2,000
// boxes, 20 meshes and a heightfield, with 1 and 2 threads, beside the
// collision library's own world ray test on the same scene (one thread: its
// ray test shares a traversal stack between threads).
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_heightfield_shape.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_thread_memory.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_object.h"
#include "platform/physkit/pk_world_ray_caster.h"

namespace {

using namespace Yx;

// Builds one random but repeatable scene twice, in a kit world and in a Bullet collision world,
// and casts rays from the same list of 4,096 through both. Scene's constructor takes its numbers
// from one Sequence and gives matching sizes and places to AddKit and AddPlain, so the hit rates
// can be compared. GetScene builds it on first use, and the benchmarks then share it. The height
// and mesh arrays are members because shapes keep pointing into them.
constexpr int kBoxes = 2000;
constexpr int kMeshes = 20;
constexpr int kGrid = 9;  // mesh vertices per side
constexpr int kField = 129;
constexpr float kFieldCell = 2.0f;
constexpr int kRays = 4096;

class Sequence {
public:
    float Range(float lo, float hi) {
        // Unsigned overflow wraps, which gives the modulo 2^32 step. The top 24 bits divided by
        // 2^24 = 16777216 make a fraction of at least 0 and below 1, and 24 bits fit a float
        // exactly.
        m_state = m_state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(m_state >> 8) / 16777216.0f;
    }

private:
    // The seed is fixed; an added or moved Range call changes whatever is drawn after it.
    uint32_t m_state = 12345;
};

class FieldShape : public PkSampledHeightFieldShape {
public:
    FieldShape(const Settings& settings, const std::vector<float>& heights)
        : PkSampledHeightFieldShape(settings), m_heights(heights) {}
    // Samples are stored row by row along x: x = 3, z = 2 reads element 2 * 129 + 3 = 261.
    float HeightAtSample(int x, int z) const override { return m_heights[static_cast<size_t>(z) * kField + x]; }

private:
    const std::vector<float>& m_heights;
};

// The kit starts before any object of the library exists, so that every
// block of the library comes from the kit's memory.
struct KitStart {
    KitStart() {
        PkThreadMemory* main = PkThreadMemory::Create(memory);
        PkBaseSystem::Start(&memory, main, nullptr, nullptr);
        main->RemoveReference();
    }
    PkHeapMemory memory;
};

// The same scene in the kit and in a plain world of the library.
struct Scene {
    // Must stay the first member: members are constructed in declaration order, and the Bullet
    // objects below may allocate as they are made.
    KitStart start;
    PkWorld* world = nullptr;
    std::vector<PkRayInput> rays;
    std::vector<float> heights;
    std::vector<vec3> meshVertices;
    std::vector<uint32_t> meshIndices;

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadPhase;
    btCollisionWorld plain{&dispatcher, &broadPhase, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> plainShapes;
    std::vector<std::unique_ptr<btCollisionObject>> plainObjects;
    std::unique_ptr<btTriangleIndexVertexArray> plainMesh;

    // Takes ownership of the shape, as Bullet keeps bare pointers to shapes and objects. The
    // transform is set before the object is added because adding computes its bounds from it.
    void AddPlain(btCollisionShape* shape, const btTransform& place) {
        plainShapes.emplace_back(shape);
        plainObjects.emplace_back(new btCollisionObject());
        plainObjects.back()->setCollisionShape(shape);
        plainObjects.back()->setWorldTransform(place);
        plain.addCollisionObject(plainObjects.back().get());
    }

    // Uses up the caller's reference to the shape: after this the object and the shape live by the
    // references held through the world.
    void AddKit(PkShape* shape, const Transform& place) {
        PkWorldObject* object = PkWorldObject::Create(PkBroadPhaseType::Entity, shape, place, 0);
        world->AddObject(object);
        object->RemoveReference();
        shape->RemoveReference();
    }

    Scene() {
        PkWorld::Settings settings;
        // Rays start within 120 of the centre and drift up to 60, so x and z stay within 180,
        // inside this box.
        settings.broadPhaseBox = Box3(vec3(-300, -300, -300), vec3(300, 300, 300));
        world = PkWorld::Create(settings);
        Sequence seq;
        for (int i = 0; i < kBoxes; ++i) {
            const vec3 half(seq.Range(0.5f, 2.0f), seq.Range(0.5f, 4.0f), seq.Range(0.5f, 2.0f));
            const Transform place = {vec3(seq.Range(-120, 120), seq.Range(-5, 20), seq.Range(-120, 120)),
                                     quat::FromAxisAngle(vec3(0, 1, 0), seq.Range(0.0f, 3.0f))};
            AddKit(PkBoxShape::Create(half), place);
            auto* box = new btBoxShape(btVector3(half.x, half.y, half.z));
            // Bullet's box keeps its margin inside the half extents, so a margin of 0 leaves the
            // outer size equal to the kit's.
            box->setMargin(0.0f);
            AddPlain(box,
                     btTransform(btQuaternion(place.rotation.x, place.rotation.y, place.rotation.z, place.rotation.w),
                                 btVector3(place.position.x, place.position.y, place.position.z)));
        }
        // One bumpy grid of triangles, placed 20 times.
        for (int z = 0; z < kGrid; ++z) {
            for (int x = 0; x < kGrid; ++x)
                meshVertices.push_back(vec3(x * 1.5f, seq.Range(0.0f, 1.0f), z * 1.5f));
        }
        for (int z = 0; z + 1 < kGrid; ++z) {
            for (int x = 0; x + 1 < kGrid; ++x) {
                const uint32_t i = static_cast<uint32_t>(z * kGrid + x);
                for (uint32_t v : {i, i + kGrid, i + 1, i + 1, i + kGrid, i + kGrid + 1})
                    meshIndices.push_back(v);
            }
        }
        const int triangles = static_cast<int>(meshIndices.size() / 3);
        PkMeshSubPart part = {
            meshVertices.data(), static_cast<int>(meshVertices.size()), meshIndices.data(), triangles, nullptr, 0};
        // The library's array stores these pointers, with strides in bytes, and makes no copy, so
        // meshVertices and meshIndices must not change from here on.
        plainMesh = std::make_unique<btTriangleIndexVertexArray>(
            triangles, reinterpret_cast<int*>(meshIndices.data()), 3 * static_cast<int>(sizeof(uint32_t)),
            static_cast<int>(meshVertices.size()), &meshVertices[0].x, static_cast<int>(sizeof(vec3)));
        for (int i = 0; i < kMeshes; ++i) {
            const vec3 at(seq.Range(-120, 120), seq.Range(0, 25), seq.Range(-120, 120));
            AddKit(PkExtendedMeshShape::Create(&part, 1), {at, quat()});
            AddPlain(new btBvhTriangleMeshShape(plainMesh.get(), true),
                     btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
        }
        // The heightfield under it all, its (0, 0) corner at (-128, -10, -128).
        for (int i = 0; i < kField * kField; ++i)
            heights.push_back(seq.Range(0.0f, 6.0f));
        PkSampledHeightFieldShape::Settings field;
        field.xResolution = field.zResolution = kField;
        field.scale = vec3(kFieldCell, 1.0f, kFieldCell);
        field.minHeight = 0.0f;
        field.maxHeight = 6.0f;
        const float half = (kField - 1) * kFieldCell * 0.5f;
        AddKit(new FieldShape(field, heights), {vec3(-half, -10, -half), quat()});
        auto* plainField = new btHeightfieldTerrainShape(kField, kField, heights.data(), 0.0f, 6.0f, 1, false);
        plainField->setLocalScaling(btVector3(kFieldCell, 1.0f, kFieldCell));
        // Bullet centres a heightfield on the middle of its height range, (0 + 6) / 2 = 3, and on
        // its middle in x and z, while the kit's starts at a corner. Raising it by 3 puts a sample
        // of height 0 at -10 in both.
        AddPlain(plainField, btTransform(btQuaternion::getIdentity(), btVector3(0, -10 + 3.0f, 0)));
        plain.updateAabbs();

        for (int i = 0; i < kRays; ++i) {
            PkRayInput ray;
            // Rays start above everything, as no box passes 20 + 4 = 24 and no mesh 25 + 1 = 26,
            // and end at -30, below the field's lowest point of -10.
            ray.from = vec3(seq.Range(-120, 120), 40.0f, seq.Range(-120, 120));
            ray.to = ray.from + vec3(seq.Range(-60, 60), -70.0f, seq.Range(-60, 60));
            rays.push_back(ray);
        }
    }
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

void BM_KitClosestRay(benchmark::State& state) {
    Scene& scene = GetScene();
    PkWorldRayCaster caster;
    // Starts the second thread 997 rays on, so that the two don't begin on the same ray.
    size_t i = static_cast<size_t>(state.thread_index()) * 997;
    int64_t hits = 0;
    for (auto _ : state) {
        PkRayOutput hit;
        hits += caster.CastRayClosest(*scene.world, scene.rays[i++ % kRays], hit);
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations());
    // Counters are summed over threads; the flag averages them, so two threads at 0.5 report 0.5
    // and not 1.
    state.counters["hit_rate"] =
        benchmark::Counter(static_cast<double>(hits) / state.iterations(), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_KitClosestRay)->Threads(1)->Threads(2)->UseRealTime();

void BM_LibraryClosestRay(benchmark::State& state) {
    Scene& scene = GetScene();
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const PkRayInput& ray = scene.rays[i++ % kRays];
        const btVector3 from(ray.from.x, ray.from.y, ray.from.z);
        const btVector3 to(ray.to.x, ray.to.y, ray.to.z);
        // Made anew for each ray because it carries the closest fraction found so far, which would
        // cut the next ray short.
        btCollisionWorld::ClosestRayResultCallback closest(from, to);
        scene.plain.rayTest(from, to, closest);
        hits += closest.hasHit();
        benchmark::DoNotOptimize(closest.m_closestHitFraction);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hit_rate"] =
        benchmark::Counter(static_cast<double>(hits) / state.iterations(), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_LibraryClosestRay)->UseRealTime();

}  // namespace
