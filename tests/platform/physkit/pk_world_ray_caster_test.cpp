/*
 * Checks ray casts and pair building in a world, mainly that results follow from the input and the
 * order of adds, not from memory addresses. CasterScene builds a repeatable world from Sequence,
 * Rays draws repeatable rays, and Record reduces a hit to plain values that can be compared across
 * worlds and threads. With these, single, grouped, cached and concurrent casts are held against
 * each other. The world tests cover which object a pair filter sees first and how ids are handed
 * out.
 */
#include "platform/physkit/pk_world_ray_caster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_collision_filter.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world_object.h"

namespace Yx::test {
namespace {

// A fixed sequence of numbers in [0, 1).
class Sequence {
public:
    explicit Sequence(uint32_t seed) : m_state(seed) {}
    float Next() {
        m_state = m_state * 1664525u + 1013904223u;
        // The shift keeps the top 24 bits and the divisor is 2^24, so the quotient is exact in a
        // float and stays below 1; a state of 0x80000000 gives 0.5. The update above wraps, which
        // is well defined for unsigned values.
        return static_cast<float>(m_state >> 8) / 16777216.0f;
    }
    float Range(float lo, float hi) { return lo + (hi - lo) * Next(); }

private:
    uint32_t m_state;
};

// What a hit is, without addresses.
using HitRecord = std::tuple<bool, float, float, float, float, float, uint32_t, uint32_t, std::vector<PkShapeKey>>;

HitRecord Record(const PkRayOutput& hit) {
    std::vector<PkShapeKey> keys;
    // The key path ends at kPkKeyEnd; entries behind it are left out so that they cannot make
    // equal hits differ.
    for (PkShapeKey key : hit.keys) {
        if (key == kPkKeyEnd)
            break;
        keys.push_back(key);
    }
    const PkCollidable* root = hit.rootCollidable;
    // Uid and handle id stand for the object, since worlds filled in the same order number alike.
    // Without a root both are 0.
    return {hit.HasHit(), hit.fraction, hit.normal.x,           hit.normal.y,
            hit.normal.z, hit.normal.w, root ? root->Uid() : 0, root ? root->HandleId() : 0,
            keys};
}

std::vector<HitRecord> Records(const PkAllRayHitCollector& all) {
    std::vector<HitRecord> out;
    for (int i = 0; i < all.HitCount(); ++i)
        out.push_back(Record(all.Hit(i)));
    return out;
}

// Lets rays through to every layer but one.
class RefuseLayer : public PkCollisionFilter {
public:
    explicit RefuseLayer(uint32_t layer) : m_layer(layer) {}
    // Only the collidable counts: its low five bits are the layer, and the ray's own filterInfo
    // plays no part.
    bool IsRayCollidableEnabled(const PkRayInput&, const PkCollidable& collidable) const override {
        return (collidable.FilterInfo() & 31u) != m_layer;
    }

private:
    uint32_t m_layer;
};

// A world of boxes, spheres, meshes under a tree and pairs of coincident
// boxes, built from a fixed sequence. With scramble, objects are made in
// another order and between blocks of other sizes, so every address
// differs; they are added in the same order.
class CasterScene {
public:
    CasterScene(bool scramble, int boxCount = 300) {
        PkWorld::Settings settings;
        settings.broadPhaseBox = Box3(vec3(-200, -200, -200), vec3(200, 200, 200));
        world = PkWorld::Create(settings);
        Sequence seq(7);
        struct Plan {
            PkShape* shape;
            Transform place;
            uint32_t layer;
        };
        std::vector<Plan> plans;
        for (int i = 0; i < boxCount; ++i) {
            const vec3 half(seq.Range(0.5f, 2.0f), seq.Range(0.5f, 2.0f), seq.Range(0.5f, 2.0f));
            const vec3 at(seq.Range(-20, 20), seq.Range(-20, 20), seq.Range(-20, 20));
            const quat turn = quat::FromAxisAngle(vec3(0.6f, 0.8f, 0.0f), seq.Range(0.0f, 3.0f));
            // Even indices get layer 1 and odd ones layer 2, which is what RefuseLayer tells
            // apart. The shape pointer is filled in once all shapes exist.
            plans.push_back({nullptr, {at, turn}, 1u + (i & 1u)});
            shapes.push_back(i % 3 == 0 ? static_cast<PkShape*>(PkSphereShape::Create(half.x))
                                        : PkBoxShape::Create(half));
        }
        // Two coincident boxes: equal fractions, told apart by uid.
        for (int i = 0; i < 2; ++i) {
            // With half extent 3 the pair spans z from 27 to 33. The random shapes have centres
            // within 20 and reach at most sqrt(12), about 3.5, further, so none of them touches
            // it.
            plans.push_back({nullptr, {vec3(0, 0, 30), quat()}, 1});
            shapes.push_back(PkBoxShape::Create(vec3(3, 3, 3)));
        }
        // Static, so that the pointers given to the sub part stay valid after the constructor
        // returns.
        static const vec3 quad[] = {{-6, 0, -6}, {6, 0, -6}, {6, 0, 6}, {-6, 2, 6}};
        static const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
        PkMeshSubPart part = {quad, 4, indices, 2, nullptr, 0};
        Ref<PkExtendedMeshShape> mesh(PkExtendedMeshShape::Create(&part, 1));
        plans.push_back({nullptr, {vec3(0, -25, 0), quat()}, 1});
        shapes.push_back(PkBvTreeShape::Create(mesh.get()));
        for (size_t i = 0; i < plans.size(); ++i)
            plans[i].shape = shapes[i];

        std::vector<void*> junk;
        objects.resize(plans.size());
        for (size_t n = 0; n < plans.size(); ++n) {
            // With scramble the last plan is created first, yet each object is filed under its
            // plan's index, so the add loop below keeps its order and the ids come out the same.
            const size_t i = scramble ? plans.size() - 1 - n : n;
            if (scramble)
                junk.push_back(PkAlloc(16 + 48 * (n % 7)));
            objects[i] =
                PkWorldObject::Create(PkBroadPhaseType::Entity, plans[i].shape, plans[i].place, plans[i].layer);
        }
        for (PkWorldObject* object : objects)
            world->AddObject(object);
        // Freed only now, so that the blocks kept the objects apart while they were being created.
        for (void* block : junk)
            PkFree(block);
    }
    ~CasterScene() {
        for (PkWorldObject*& object : objects)
            PkRelease(object);
        for (PkShape*& shape : shapes)
            PkRelease(shape);
        PkRelease(world);
    }

    PkWorld* world = nullptr;
    std::vector<PkShape*> shapes;
    std::vector<PkWorldObject*> objects;
};

std::vector<PkRayInput> Rays(int count, uint32_t seed, const vec3* origin = nullptr) {
    Sequence seq(seed);
    std::vector<PkRayInput> rays;
    for (int i = 0; i < count; ++i) {
        PkRayInput ray;
        // With an origin only the end points are drawn, so the same seed then yields other end
        // points too.
        ray.from = origin ? *origin : vec3(seq.Range(-30, 30), seq.Range(-30, 30), seq.Range(-30, 30));
        ray.to = vec3(seq.Range(-30, 30), seq.Range(-30, 30), seq.Range(-30, 30));
        ray.filterInfo = 24;
        rays.push_back(ray);
    }
    return rays;
}

using PkWorldRayCasterTest = PkKitTest;
using PkWorldTest = PkKitTest;

TEST_F(PkWorldRayCasterTest, RefusedLayerIsAbsentFromSingleGroupAndCachedCasts) {
    CasterScene scene(false);
    auto* filter = new RefuseLayer(2);
    scene.world->SetCollisionFilter(filter);
    // The world holds its own reference to the filter, so the creator's can go.
    filter->RemoveReference();
    const vec3 origin(0, 0, 0);
    const std::vector<PkRayInput> rays = Rays(64, 3, &origin);
    // Sized up front, because the pointer lists below hold the addresses of the elements.
    std::vector<PkAllRayHitCollector> single(rays.size());
    std::vector<PkAllRayHitCollector> grouped(rays.size());
    std::vector<PkAllRayHitCollector> cached(rays.size());
    std::vector<PkRayHitCollector*> groupedPointers;
    std::vector<PkRayHitCollector*> cachedPointers;
    Box3 bounds(origin, origin);
    for (size_t i = 0; i < rays.size(); ++i) {
        PkWorldRayCaster().CastRay(*scene.world, rays[i], single[i]);
        groupedPointers.push_back(&grouped[i]);
        cachedPointers.push_back(&cached[i]);
        // The cache is filled for a box around all the rays: it starts as the shared origin and
        // grows to each end point, and a box that holds both ends of a segment holds the whole of
        // it.
        bounds.ExpandToPoint(rays[i].to);
    }
    PkWorldRayCaster().CastRayGroup(*scene.world, rays.data(), static_cast<int>(rays.size()), groupedPointers.data());
    PkStackBlock memory(scene.world->BoxCacheBytes(bounds));
    PkBroadPhaseBoxCache cache;
    ASSERT_TRUE(scene.world->FillBoxCache(bounds, memory.Get(), scene.world->BoxCacheBytes(bounds), &cache));
    PkWorldRayCaster().CastRayGroup(*scene.world, rays.data(), static_cast<int>(rays.size()), cachedPointers.data(),
                                    &cache);
    int layerOneHits = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        for (const PkAllRayHitCollector* all : {&single[i], &grouped[i], &cached[i]}) {
            for (int h = 0; h < all->HitCount(); ++h) {
                EXPECT_EQ(all->Hit(h).rootCollidable->FilterInfo() & 31u, 1u);
                ++layerOneHits;
            }
        }
        // The records are compared unsorted, so the order of the hits must agree as well.
        EXPECT_EQ(Records(single[i]), Records(grouped[i]));
        EXPECT_EQ(Records(single[i]), Records(cached[i]));
    }
    // Each hit is counted once per way of casting, so with equal results this asks for at least 11
    // hits each.
    EXPECT_GT(layerOneHits, 30);
}

TEST_F(PkWorldRayCasterTest, GroupCastGivesExactlyTheSingleCasts) {
    CasterScene scene(false);
    const std::vector<PkRayInput> rays = Rays(200, 11);
    std::vector<PkClosestRayHitCollector> collectors(rays.size());
    std::vector<PkRayHitCollector*> pointers;
    for (PkClosestRayHitCollector& c : collectors)
        pointers.push_back(&c);
    PkWorldRayCaster().CastRayGroup(*scene.world, rays.data(), static_cast<int>(rays.size()), pointers.data());
    int hits = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        PkRayOutput single;
        hits += PkWorldRayCaster().CastRayClosest(*scene.world, rays[i], single);
        // Misses are compared as well; the count below makes sure that more than 50 of the 200
        // rays hit something.
        EXPECT_EQ(Record(single), Record(collectors[i].Hit()));
    }
    EXPECT_GT(hits, 50);
}

TEST_F(PkWorldRayCasterTest, ResultsDoNotDependOnAddresses) {
    CasterScene plain(false);
    CasterScene scrambled(true);
    std::vector<PkRayInput> rays = Rays(300, 5);
    // Through both coincident boxes: equal fractions everywhere along it.
    rays.push_back({vec3(-1, 1, 60), vec3(1, -1, 0)});
    int ties = 0;
    for (const PkRayInput& ray : rays) {
        PkAllRayHitCollector a;
        PkAllRayHitCollector b;
        PkWorldRayCaster().CastRay(*plain.world, ray, a);
        PkWorldRayCaster().CastRay(*scrambled.world, ray, b);
        EXPECT_EQ(Records(a), Records(b));
        a.SortHits();
        b.SortHits();
        EXPECT_EQ(Records(a), Records(b));
        PkRayOutput closestA;
        PkRayOutput closestB;
        PkWorldRayCaster().CastRayClosest(*plain.world, ray, closestA);
        PkWorldRayCaster().CastRayClosest(*scrambled.world, ray, closestB);
        EXPECT_EQ(Record(closestA), Record(closestB));
        // The ray added last reaches z = 33 at fraction 27 / 60 = 0.45, near x = -0.1, y = 0.1, on
        // the faces of both coincident boxes. Such a tie must go to the smaller uid, in the sorted
        // list and in the closest cast alike.
        if (a.HitCount() > 1 && a.Hit(0).fraction == a.Hit(1).fraction) {
            ++ties;
            EXPECT_EQ(Record(closestA), Record(a.Hit(0)));
            EXPECT_LT(a.Hit(0).rootCollidable->Uid(), a.Hit(1).rootCollidable->Uid());
        }
    }
    EXPECT_GE(ties, 1);
}

// Stops the cast at its first hit.
class FirstHitOnly : public PkRayHitCollector {
public:
    void AddRayHit(const PkContactBody&, const PkShapeRayHit&) override {
        ++hits;
        // A bound of 0 leaves no room for a nearer hit, so the cast has nothing left to look for.
        m_earlyOutFraction = 0.0f;
    }
    int hits = 0;
};

TEST_F(PkWorldRayCasterTest, EarlyOutFractionZeroStopsTheCast) {
    CasterScene scene(false);
    FirstHitOnly collector;
    PkAllRayHitCollector all;
    const PkRayInput ray = {vec3(0.5f, 0.5f, 60), vec3(0.5f, 0.5f, -60)};
    PkWorldRayCaster().CastRay(*scene.world, ray, all);
    // The ray runs through both coincident boxes, so two hits are certain; with only one, the
    // count of 1 below would prove nothing.
    ASSERT_GE(all.HitCount(), 2);
    PkWorldRayCaster().CastRay(*scene.world, ray, collector);
    EXPECT_EQ(collector.hits, 1);
}

// A pair test whose answer depends on which word comes first.
class FirstWordSmaller : public PkCollisionFilter {
public:
    bool IsCollidablePairEnabled(const PkCollidable& a, const PkCollidable& b) const override {
        // Words 1 and 2 pass as (1, 2) and fail as (2, 1), so whether the pair exists tells in
        // which order the world passed them.
        return a.FilterInfo() < b.FilterInfo();
    }
};

TEST_F(PkWorldTest, PairFilterSeesTheSmallerHandleFirstWhateverTheAddresses) {
    Ref<PkBoxShape> box(PkBoxShape::Create(vec3(1, 1, 1)));
    PkWorld::Settings settings;
    settings.broadPhaseBox = Box3(vec3(-10, -10, -10), vec3(10, 10, 10));
    struct Case {
        bool allocateSecondFirst;
        bool addSecondFirst;
        bool paired;
    };
    // first has word 1, second word 2: the pair exists when first is added first.
    const Case cases[] = {{false, false, true}, {true, false, true}, {false, true, false}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.allocateSecondFirst << c.addSecondFirst);
        Ref<PkWorld> world(PkWorld::Create(settings));
        auto* filter = new FirstWordSmaller();
        world->SetCollisionFilter(filter);
        filter->RemoveReference();
        PkWorldObject* objects[2];
        for (int n = 0; n < 2; ++n) {
            // Changes only the order of creation; word and place stay with the index. Boxes 0.5
            // apart with half extent 1 overlap in every case, which leaves the decision to the
            // filter.
            const int i = c.allocateSecondFirst ? 1 - n : n;
            objects[i] =
                PkWorldObject::Create(PkBroadPhaseType::Entity, box.get(), {vec3(0.5f * i, 0, 0), quat()}, 1u + i);
        }
        // The object added first gets the smaller handle. If that is the second one, the filter is
        // asked whether 2 < 1 and no pair is made.
        world->AddObject(objects[c.addSecondFirst ? 1 : 0]);
        world->AddObject(objects[c.addSecondFirst ? 0 : 1]);
        EXPECT_EQ(world->HasOverlappingPair(*objects[0], *objects[1]), c.paired);
        EXPECT_EQ(world->OverlappingPairCount(), c.paired ? 1 : 0);
        for (PkWorldObject* object : objects)
            object->RemoveReference();
    }
}

TEST_F(PkWorldTest, IdsComeFromTheWorldsCounters) {
    Ref<PkSphereShape> sphere(PkSphereShape::Create(1.0f));
    PkWorld::Settings settings;
    settings.broadPhaseBox = Box3(vec3(-10, -10, -10), vec3(10, 10, 10));
    // The second round shows that the counters belong to the world: in a new one the numbering
    // starts at 1 again.
    for (int game = 0; game < 2; ++game) {
        Ref<PkWorld> world(PkWorld::Create(settings));
        Ref<PkWorldObject> body(PkWorldObject::Create(PkBroadPhaseType::Entity, sphere.get(), Transform(), 0));
        Ref<PkWorldObject> phantom(PkWorldObject::Create(PkBroadPhaseType::Phantom, sphere.get(), Transform(), 0));
        world->AddObject(body.get());
        world->AddObject(phantom.get());
        EXPECT_EQ(body->Collidable().HandleId(), 1u);
        EXPECT_EQ(body->Collidable().Uid(), 1u);
        EXPECT_EQ(phantom->Collidable().HandleId(), 2u);
        // A phantom takes a handle id but no uid, and its sort id equals its handle id. Hence the
        // body re-added below gets handle 3 but uid 2.
        EXPECT_EQ(phantom->Collidable().Uid(), 0u);
        EXPECT_EQ(phantom->Collidable().SortId(), 2u);
        // Every add takes the next value.
        world->RemoveObject(body.get());
        EXPECT_EQ(body->Collidable().HandleId(), 0u);
        world->AddObject(body.get());
        EXPECT_EQ(body->Collidable().HandleId(), 3u);
        EXPECT_EQ(body->Collidable().Uid(), 2u);
    }
}

TEST(PkWorldRayCasterConcurrency, FourThreadsCastingAtOnceMatchOneThread) {
    // The library is started here rather than by the fixture, so that the block count can be
    // checked after shutdown.
    CountingMemory memory;
    PkThreadMemory* main = PkThreadMemory::Create(memory);
    ASSERT_TRUE(PkBaseSystem::Start(&memory, main, nullptr, nullptr));
    main->RemoveReference();
    {
        // The scene lives in an inner block so that it is destroyed before Shutdown.
        CasterScene scene(false);
        constexpr int kThreads = 4;
        constexpr int kRays = 10000;
        std::vector<std::vector<PkRayInput>> rays;
        std::vector<std::vector<HitRecord>> expected(kThreads);
        for (int t = 0; t < kThreads; ++t) {
            rays.push_back(Rays(kRays, 100u + t));
            for (const PkRayInput& ray : rays[t]) {
                PkRayOutput hit;
                // The expected hits are found before any thread starts, with a new caster for
                // every ray. The threads reuse one caster each, so state carried from ray to ray
                // would show up as a difference.
                PkWorldRayCaster().CastRayClosest(*scene.world, ray, hit);
                expected[t].push_back(Record(hit));
            }
        }
        std::vector<std::vector<HitRecord>> got(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The loop changes t, so it is captured by value. Each thread appends only to got[t],
            // and the outer vector is already full size, so the results need no lock.
            threads.emplace_back([&, t] {
                PkWorldRayCaster caster;
                for (const PkRayInput& ray : rays[t]) {
                    PkRayOutput hit;
                    caster.CastRayClosest(*scene.world, ray, hit);
                    got[t].push_back(Record(hit));
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; ++t)
            EXPECT_TRUE(got[t] == expected[t]) << "thread " << t;
    }
    PkBaseSystem::Shutdown();
    EXPECT_EQ(memory.LiveBlocks(), 0);
}

}  // namespace
}  // namespace Yx::test
