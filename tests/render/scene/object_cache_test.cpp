/*
 * Checks how an object cache turns placement records into mesh and foliage instance lists, and how
 * it then culls those lists against a scene frame. A placement table is viewed as raw arrays, a
 * reader double hands those arrays to the cache, and Build makes its lists from them. The build
 * clock is also a double, so a test decides whether a build runs whole or stops between chunks.
 * Reader and clock are shared state, installed before a build and taken out again afterwards. The
 * culling tests call CullLists and then look at the records, the visible count and the snapshots
 * gathered in the frame, some of them after ReleaseHidden.
 */
#include "render/scene/object_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "render/scene/mesh_instance_list.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/object_cache_test_support.h"
#include "render/scene/render_residency_test_support.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

using Cache = SceneGraph::ObjectCache;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Releases the creator's reference.
struct CacheRelease {
    void operator()(Cache* cache) const { cache->Release(); }
};
using CachePtr = std::unique_ptr<Cache, CacheRelease>;

// Gives each test a loaded mesh set with a unit box and sphere, a frame with a perspective view,
// and a clock that lets a build finish in one call.
class ObjectCacheTest : public test::ResidencyFixture {
protected:
    // The base fixture comes first because the handles loaded below depend on it, and the arena
    // pool is set up before the frame is made. The box of half width 1 and the sphere of radius 1
    // are what the expected bounds and distances in the tests are worked out from.
    void SetUp() override {
        test::ResidencyFixture::SetUp();
        SceneFrame::InitArenaPool();
        Cache::SetBuildClock(&test::StoppedClock);
        meshSet = LoadedMeshSet(3);
        MeshSet* set = MeshSetRef(meshSet).Get();
        set->boundingBox = Box3(vec3{-1, -1, -1}, vec3{1, 1, 1});
        set->boundingSphere = Sphere{vec3{0, 0, 0}, 1.0f};
        // The reader double ignores the handle it is given, so a loaded texture will do as the
        // placement data.
        data = RsRefBase(LoadedTexture());
        frame = std::make_unique<SceneFrame>();
        SceneCamera camera;
        camera.SetPerspective(60.0f, 640, 480, 1.0f, 1000.0f);
        frame->viewB.SetFromCamera(camera);
    }
    // Undoes SetUp in reverse: the frame goes before the arena pool is freed, and dropping the
    // readers puts the previous placement reader back. The clock double is cleared too, so it does
    // not carry over into later tests.
    void TearDown() override {
        frame.reset();
        readers.reset();
        Cache::SetBuildClock(nullptr);
        SceneFrame::FreeArenaPool();
        test::ResidencyFixture::TearDown();
    }

    // The value-initialised record plus a last orientation component of 1 makes an identity
    // rotation. The default flags value of 1 marks a shadow caster; tests pass 0 to get an
    // instance without a shadow.
    ObjectMeshPlacement Placement(const vec3& at, float scale = 1.0f, uint32_t flags = 1) const {
        ObjectMeshPlacement p{};
        p.position[0] = at.x;
        p.position[1] = at.y;
        p.position[2] = at.z;
        p.orientation[3] = 1.0f;
        p.scale = scale;
        p.flags = flags;
        p.meshSet = meshSet;
        return p;
    }
    // Straight ahead of the culling view.
    vec3 Ahead(float distance) const { return frame->viewB.position + frame->viewB.forward * distance; }

    // Installs the table's arrays and builds a cache from them in one go. The arrays only view the
    // table's vectors, so the table must stay alive and unchanged while they are in use. The
    // reader remains installed on return, which lets a test build a second cache from the same
    // data. The check is an EXPECT because a fatal ASSERT cannot be used in a function that
    // returns a value.
    CachePtr Built(const test::PlacementTable& table, const vec3& origin = {0, 0, 0}) {
        readers = std::make_unique<test::PlacementReaderScope>(table.Arrays());
        CachePtr cache(new Cache({1, 2}, origin, data));
        EXPECT_TRUE(cache->Build());
        return cache;
    }

    uint32_t meshSet = 0;
    RsRefBase data;
    std::unique_ptr<SceneFrame> frame;
    // Held by the fixture so that the reader double outlives the call to Built.
    std::unique_ptr<test::PlacementReaderScope> readers;
};

// A placement that cannot be drawn makes no instance and its place is
// reused; a chunk of nothing but failures still makes an (empty) list.
TEST_F(ObjectCacheTest, FailedPlacementsMakeNoInstance) {
    // Category 0 mixes two good records, the first and the last, with six bad ones. The last must
    // therefore end up as instance 1, not 7.
    test::PlacementTable table;
    std::vector<ObjectMeshPlacement>& first = table.meshes[0];
    first.push_back(Placement({0, 0, 10}));
    first.push_back(Placement({0, 0, 11}, 0.0f));
    first.push_back(Placement({0, 0, 12}, kNaN));
    first.push_back(Placement({kInf, 0, 12}));
    ObjectMeshPlacement turned = Placement({0, 0, 13});
    turned.orientation[1] = kNaN;
    first.push_back(turned);
    ObjectMeshPlacement texture = Placement({0, 0, 14});
    texture.meshSet = LoadedTexture();  // a handle of another type
    first.push_back(texture);
    ObjectMeshPlacement none = Placement({0, 0, 15});
    none.meshSet = 0;
    first.push_back(none);
    first.push_back(Placement({5, 0, 10}, 2.0f, 0));
    // Both scales are refused, the tiny one as well as zero, so category 2 has records but no
    // instances.
    table.meshes[2] = {Placement({0, 0, 0}, 0.0f), Placement({0, 0, 0}, 1e-6f)};
    ObjectFoliagePlacement tree{Placement({0, 0, 30}), {}};
    // Each value is its index plus one, so a parameter read from the wrong slot shows up: the wind
    // direction is slots 0 to 2, and 17 comes from slot 16.
    for (uint32_t i = 0; i < ObjectFoliagePlacement::kSimValueCount; ++i)
        tree.simValues[i] = float(i + 1);
    table.foliage[1].push_back(tree);

    // The origin is not zero, to show that it is added to the positions: x = 5 becomes 105.
    CachePtr cache = Built(table, {100, 0, 0});
    ASSERT_TRUE(cache->IsBuilt());
    // One list each for categories 0 and 2. Category 1 holds only foliage and makes no mesh list.
    ASSERT_EQ(cache->MeshLists().Count(), 2u);
    auto& kept = *cache->MeshLists()[0];
    ASSERT_EQ(kept.Count(), 2u);
    EXPECT_EQ(cache->MeshLists()[1]->Count(), 0u);
    EXPECT_EQ(cache->MeshLists()[1]->category, 2u);

    MeshInstance& unit = kept.Instance(0);
    EXPECT_EQ(unit.worldMatrix.GetTranslation(), vec3(100, 0, 10));
    EXPECT_NE(unit.flags & MeshInstance::kFlag_UnitScale, 0u);
    EXPECT_NE(unit.flags & MeshInstance::kFlag_CastsShadows, 0u);
    MeshInstance& doubled = kept.Instance(1);
    EXPECT_EQ(doubled.worldMatrix.GetTranslation(), vec3(105, 0, 10));
    EXPECT_EQ(doubled.flags & (MeshInstance::kFlag_UnitScale | MeshInstance::kFlag_CastsShadows), 0u);
    EXPECT_EQ(doubled.worldBox.max, vec3(107, 2, 12));
    EXPECT_EQ(doubled.inverseScale, 0.5f);
    // The union of both boxes: the unit instance spans x 99 to 101, the doubled one x 103 to 107,
    // y -2 to 2 and z 8 to 12.
    EXPECT_EQ(kept.bounds.min, vec3(99, -2, 8));
    EXPECT_EQ(kept.bounds.max, vec3(107, 2, 12));

    ASSERT_EQ(cache->FoliageLists().Count(), 1u);
    FoliageInstance& foliage = cache->FoliageLists()[0]->Instance(0);
    EXPECT_EQ(foliage.visualType, 1u);
    EXPECT_EQ(foliage.simParams.windDirection, vec3(1, 2, 3));
    EXPECT_EQ(foliage.simParams.windResponseMag, 4.0f);
    EXPECT_EQ(foliage.simParams.leafWavelength, 17.0f);
    // The empty list leaves the bounds alone.
    EXPECT_EQ(cache->Bounds().min, vec3(99, -2, 8));
    // The far z comes from the foliage: placed at 30 with a half width of 1, it reaches 31.
    EXPECT_EQ(cache->Bounds().max, vec3(107, 2, 31));
}

// A build ended after every chunk resumes at the stored category and index
// and ends with the lists an uninterrupted build makes.
TEST_F(ObjectCacheTest, ASlicedBuildResumesWhereItStopped) {
    test::PlacementTable table;
    for (uint32_t i = 0; i < 250; ++i)
        table.meshes[3].push_back(Placement({float(i), 0, 50}));
    for (uint32_t i = 0; i < 100; ++i)
        table.foliage[3].push_back({Placement({float(i), 10, 50}), {}});
    for (uint32_t i = 0; i < 5; ++i)
        table.meshes[7].push_back(Placement({float(i), 20, 50}));
    // Built while the clock stands still, so it is the uninterrupted reference. The slicing clock
    // must be installed only after this.
    CachePtr whole = Built(table);

    Cache::SetBuildClock(&test::ChunkPerSliceClock);
    CachePtr sliced(new Cache({1, 2}, {0, 0, 0}, data));
    struct Stop {
        uint32_t category, mesh, foliage;
    };
    // One stop per chunk: 250 meshes go as 113, 113 and 24, then 100 foliage records as 89 and 11.
    // After the last foliage chunk the cache has already moved past the empty categories to 7,
    // with both indices back at zero.
    const Stop stops[] = {{3, 113, 0}, {3, 226, 0}, {3, 250, 0}, {3, 250, 89}, {7, 0, 0}};
    for (const Stop& stop : stops) {
        ASSERT_FALSE(sliced->Build());
        EXPECT_TRUE(sliced->IsIncomplete());
        EXPECT_EQ(sliced->ResumeCategory(), stop.category);
        EXPECT_EQ(sliced->ResumeMeshIndex(), stop.mesh);
        EXPECT_EQ(sliced->ResumeFoliageIndex(), stop.foliage);
    }
    // The sixth call makes the last chunk, the five meshes of category 7, and nothing is left to
    // stop for.
    ASSERT_TRUE(sliced->Build());
    EXPECT_FALSE(sliced->IsIncomplete());

    const uint32_t meshCounts[] = {113, 113, 24, 5};
    const uint32_t foliageCounts[] = {89, 11};
    for (const Cache* cache : {whole.get(), sliced.get()}) {
        ASSERT_EQ(cache->MeshLists().Count(), 4u);
        ASSERT_EQ(cache->FoliageLists().Count(), 2u);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(cache->MeshLists()[i]->Count(), meshCounts[i]);
        for (uint32_t i = 0; i < 2; ++i)
            EXPECT_EQ(cache->FoliageLists()[i]->Count(), foliageCounts[i]);
    }
    // Compares place by place, so a record that was skipped, repeated or reordered at a slice
    // boundary would be caught.
    for (uint32_t l = 0; l < 4; ++l)
        for (uint32_t i = 0; i < meshCounts[l]; ++i)
            EXPECT_EQ(sliced->MeshLists()[l]->Instance(i).worldMatrix.GetTranslation(),
                      whole->MeshLists()[l]->Instance(i).worldMatrix.GetTranslation());
    EXPECT_EQ(sliced->Bounds().min, whole->Bounds().min);
    EXPECT_EQ(sliced->Bounds().max, whole->Bounds().max);
}

// Arrays that claim more records than their bytes hold reject the whole
// resource; random damage to a valid one never reads past it.
TEST_F(ObjectCacheTest, CorruptPlacementArraysAreRejected) {
    test::PlacementTable table;
    table.meshes[4] = {Placement({0, 0, 1}), Placement({0, 0, 2})};
    table.foliage[9] = {{Placement({0, 0, 3}), {}}};
    struct Case {
        const char* name;
        void (*corrupt)(ObjectPlacementArrays&);
    };
    // Each case spoils one array and leaves the others valid. Category 4 really holds two mesh
    // records and foliage category 9 holds one; the arrays given a false count in the last two
    // cases are empty.
    const Case cases[] = {
        {"a short mesh array", [](ObjectPlacementArrays& a) { a.meshes[4].size -= 1; }},
        {"a count past the end", [](ObjectPlacementArrays& a) { a.meshes[4].count = 3; }},
        {"a foliage array of mesh strides", [](ObjectPlacementArrays& a) { a.foliage[9].size = sizeof(ObjectMeshPlacement); }},
        {"a count without bytes", [](ObjectPlacementArrays& a) { a.foliage[0].count = 1; }},
        {"a huge count", [](ObjectPlacementArrays& a) { a.meshes[14].count = 0xFFFFFFFFu; }},
    };
    for (const Case& c : cases) {
        // Arrays returns fresh views, so changing a size or count here touches neither the table
        // nor the next case.
        ObjectPlacementArrays arrays = table.Arrays();
        c.corrupt(arrays);
        test::PlacementReaderScope scope(arrays);
        CachePtr cache(new Cache({0, 0}, {0, 0, 0}, data));
        // A rejected build still returns true: it is finished, and calling it again is not needed.
        EXPECT_TRUE(cache->Build()) << c.name;
        EXPECT_TRUE(cache->IsRejected()) << c.name;
        EXPECT_EQ(cache->MeshLists().Count() + cache->FoliageLists().Count(), 0u) << c.name;
    }

    for (uint32_t i = 0; i < 20; ++i)
        table.meshes[i % 15].push_back(Placement({float(i), 0, 5}, 1.0f + float(i)));
    // Category 4 now has four records: the two from above and those for i = 4 and i = 19. The
    // damaged copy keeps the true size and count, so the damage lies in the record contents.
    std::vector<uint8_t> bytes(table.meshes[4].size() * sizeof(ObjectMeshPlacement));
    std::memcpy(bytes.data(), table.meshes[4].data(), bytes.size());
    // The fixed seed gives the same damage in every run, so a failing round can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> damaged = bytes;
        for (int n = 0; n < 6; ++n)
            damaged[random() % damaged.size()] = uint8_t(random());
        ObjectPlacementArrays arrays = table.Arrays();
        arrays.meshes[4].bytes = damaged.data();
        test::PlacementReaderScope scope(arrays);
        CachePtr cache(new Cache({0, 0}, {0, 0, 0}, data));
        ASSERT_TRUE(cache->Build());
        for (const auto* list : cache->MeshLists())
            for (uint32_t i = 0; i < list->count; ++i) {
                // The cast is only there to call Instance through the const pointer; the box is
                // just read. Whatever the damaged bytes decode to, an instance that was kept must
                // have a finite box.
                const Box3& box = const_cast<SceneGraph::MeshInstanceList<MeshInstance>*>(list)->Instance(i).worldBox;
                for (const vec3& corner : {box.min, box.max})
                    ASSERT_TRUE(std::isfinite(corner.x) && std::isfinite(corner.y) && std::isfinite(corner.z)) << round;
            }
    }
}

// Culling a cache's lists against the frame.
class ObjectCacheCullingTest : public ObjectCacheTest {
protected:
    SceneGraph::MeshInstanceList<MeshInstance>& List(const CachePtr& cache) { return *cache->MeshLists()[0]; }
    void Prepare(const CachePtr& cache) { cache->CullLists(*frame, frame->viewB); }
};

// A newly shown instance fades in by 1/30 a frame.
TEST_F(ObjectCacheCullingTest, ANewInstanceFadesInOverThirtyFrames) {
    test::PlacementTable table;
    table.meshes[0] = {Placement(Ahead(20))};
    CachePtr cache = Built(table);
    // The fade reaches 1 at the 30th cull; the 31st shows that it stays there. The frame is not
    // reset in between, so its snapshots add up to 31.
    for (int n = 1; n <= 31; ++n) {
        Prepare(cache);
        const MeshCullingRecord& record = List(cache).Record(0);
        ASSERT_NE(record.bits & MeshCullingRecord::kBit_InView, 0) << n;
        EXPECT_NEAR(record.fade, std::min(n / 30.0f, 1.0f), 1e-5f) << n;
        cache->ReleaseHidden(*frame);
    }
    EXPECT_EQ(List(cache).Record(0).fade, 1.0f);
    EXPECT_EQ(frame->staticMeshes.Count(), 31u);
}

// A list wholly inside an occluder volume is skipped without touching its
// instances, and nothing of it is released after the frame.
TEST_F(ObjectCacheCullingTest, AListBehindAnOccluderIsSkippedWhole) {
    test::PlacementTable table;
    // One instance in view and one behind the eye, so the first cull leaves a visible count of 1
    // that the skipped cull must change.
    table.meshes[0] = {Placement(Ahead(20)), Placement(Ahead(-40))};
    CachePtr cache = Built(table);
    auto& list = List(cache);
    Prepare(cache);
    cache->ReleaseHidden(*frame);
    ASSERT_EQ(list.visibleCount, 1u);
    const int32_t shownLevel = list.Instance(0).RequestedLevel();
    const int32_t hiddenLevel = list.Instance(1).RequestedLevel();
    const uint32_t culls = list.culls;

    OccluderVolume all;
    const vec3 axes[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Six planes close a cube reaching 1e5 from the origin along each axis, which holds the whole
    // list. The remaining planes are left open so that they exclude nothing.
    for (uint32_t i = 0; i < OccluderVolume::kPlaneCount; ++i)
        all.planes[i] = i < 6 ? Plane{axes[i], -1e5f} : OccluderVolume::kOpenPlane;
    frame->occluderPlanes.PushBack(all);
    const uint32_t snapshots = frame->staticMeshes.Count();
    Prepare(cache);
    EXPECT_EQ(list.culls, culls);
    // The skip counts both instances as visible although no snapshot is added, which leaves
    // ReleaseHidden nothing to release. The fade stays at the 1/30 of the first cull instead of
    // moving on to 2/30.
    EXPECT_EQ(list.visibleCount, list.Count());
    EXPECT_NEAR(list.FadeProgress(0), 1 / 30.0f, 1e-6f);
    EXPECT_EQ(frame->staticMeshes.Count(), snapshots);
    list.Instance(1).RequestLevel(2);  // would drop back to the record's level if released
    cache->ReleaseHidden(*frame);
    EXPECT_EQ(list.Instance(0).RequestedLevel(), shownLevel);
    EXPECT_EQ(list.Instance(1).RequestedLevel(), 2);
    (void)hiddenLevel;
}

// Out of view, an instance casts when its swept sphere crosses the view and
// it lies within 578 plus its radius of the eye; farther it never casts,
// whatever its shadow's length.
TEST_F(ObjectCacheCullingTest, CastersReachNoFartherThan578PlusTheirRadius) {
    frame->settings.sunDirection = -frame->viewB.forward;  // light along the view
    frame->shadowLengthFactor = 1000.0f;
    test::PlacementTable table;
    // With a radius of 1 the limit is 579: the instance 300 behind the eye is within it, the one
    // at 580 just outside. The third stands where the first does but lacks the shadow flag.
    table.meshes[0] = {Placement(Ahead(-300)), Placement(Ahead(-580)), Placement(Ahead(-300), 1.0f, 0)};
    CachePtr cache = Built(table);
    Prepare(cache);
    auto& list = List(cache);
    EXPECT_EQ(list.Record(0).bits & (MeshCullingRecord::kBit_InView | MeshCullingRecord::kBit_Caster),
              MeshCullingRecord::kBit_Caster);
    EXPECT_EQ(list.Record(1).bits & MeshCullingRecord::kBit_Caster, 0);
    EXPECT_EQ(list.Record(2).bits & MeshCullingRecord::kBit_Caster, 0);  // no shadow flag
    // The visible count takes in casters that are out of view, so the one caster is counted, comes
    // first in the order and gets the only snapshot.
    EXPECT_EQ(list.visibleCount, 1u);
    EXPECT_EQ(list.Order(0), 0u);
    ASSERT_EQ(frame->staticMeshes.Count(), 1u);
}

}  // namespace
}  // namespace Yx
