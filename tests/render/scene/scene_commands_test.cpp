#include "render/scene/scene_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "render/scene/builtin_meshes.h"
#include "render/scene/object_cache_test_support.h"
#include "render/scene/render_residency_test_support.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

// A command clock that moves on by 10 ms at every reading: three commands
// fit in the 1/30 s budget of one loop.
double g_testSeconds = 0.0;
double SteppingClock() { return g_testSeconds += 0.01; }

class SceneCommands : public ::testing::Test {
protected:
    SceneCommands() : previousClock(SceneGraph::SetCommandClock(nullptr)) {}
    ~SceneCommands() override {
        SceneGraph::SetCommandClock(previousClock);
        SceneGraph::ObjectCache::SetBuildClock(nullptr);
    }
    // Caches whose builds take three slices: three chunks (of placements
    // that make no instance), one per slice.
    void ThreeSliceBuilds() {
        for (uint32_t c = 0; c < 3; ++c)
            slicedTable.meshes[c].push_back(ObjectMeshPlacement{});
        readers = std::make_unique<test::PlacementReaderScope>(slicedTable.Arrays());
        SceneGraph::ObjectCache::SetBuildClock(&test::ChunkPerSliceClock);
    }
    static AmbientRegionDesc Region(float size, uint32_t tileValue = 0) {
        AmbientRegionDesc region;
        region.size = vec3(size, 1.0f, size);
        region.tileValue = tileValue;
        return region;
    }
    // An ObjectData handle (only its validity matters here).
    static RsRefBase Data(uint32_t row) { return RsRefBase(RsRefFromRow(row)); }
    void Loop() { scene.ProcessCommands(false); }

    SceneGraph::CommandClock previousClock;
    test::PlacementTable slicedTable;
    std::unique_ptr<test::PlacementReaderScope> readers;
    SceneGraph scene{RenderSettings()};
};

// Kind 1 twice for one key keeps one entry with the second's values; a
// region larger than its table is refused at the door.
TEST_F(SceneCommands, ATileEntryQueuedTwiceKeepsTheSecondsValues) {
    EXPECT_TRUE(scene.QueueTileEntry({1, 2, 3}, {4, 5}, Region(64, 1)));
    EXPECT_TRUE(scene.QueueTileEntry({7, 8, 9}, {4, 5}, Region(96, 2)));
    AmbientRegionDesc tooBig = Region(96);
    tooBig.data = Data(3);
    tooBig.tableColumns = 2;  // 96 / 32 = 3 columns needed
    tooBig.tableRows = 3;
    EXPECT_FALSE(scene.QueueTileEntry({0, 0, 0}, {6, 6}, tooBig));
    tooBig.tableColumns = 3;
    EXPECT_TRUE(scene.QueueTileEntry({0, 0, 0}, {6, 6}, tooBig));
    AmbientRegionDesc notFinite = Region(std::nanf(""));
    EXPECT_FALSE(scene.QueueTileEntry({0, 0, 0}, {7, 7}, notFinite));
    Loop();
    ASSERT_EQ(scene.TileEntryCount(), 2u);
    const SceneGraph::TileEntry* entry = scene.FindTileEntry({4, 5});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->position, vec3(7, 8, 9));
    EXPECT_EQ(entry->region.tileValue, 2u);
}

// A cache of three slices is advanced once a loop and attached in the
// third; until then it waits ahead of what is queued later, which keeps its
// order behind it.
TEST_F(SceneCommands, ACacheBuildsOneSliceALoopAndAttachesInTheThird) {
    ThreeSliceBuilds();
    scene.QueueTileEntry({0, 0, 0}, {1, 1}, Region(32));
    scene.QueueTileEntry({0, 0, 0}, {2, 2}, Region(32));
    Loop();
    scene.QueueTileObjectCache(Data(9), {1, 1}, {0, 0, 0});
    scene.QueueTileObjectCache(Data(10), {2, 2}, {0, 0, 0});
    for (int loop = 1; loop <= 2; ++loop) {
        Loop();
        EXPECT_EQ(scene.FindTileEntry({1, 1})->cache, nullptr) << loop;
        EXPECT_EQ(scene.QueuedCommands(), 2u) << loop;
    }
    Loop();
    const SceneGraph::ObjectCache* first = scene.FindTileEntry({1, 1})->cache;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->data, Data(9));
    EXPECT_EQ(first->RefCount(), 1);  // the entry's only
    ASSERT_NE(scene.FindTileEntry({2, 2})->cache, nullptr);
    EXPECT_EQ(scene.QueuedCommands(), 0u);
    // Gathered into a frame whose first switch is on: one more reference
    // each, dropped again with the frame.
    {
        SceneFrame frame(false);
        scene.GatherObjectCaches(frame);
        EXPECT_EQ(frame.sceneTasks.Count(), 2u);
        EXPECT_EQ(first->RefCount(), 2);
    }
    EXPECT_EQ(first->RefCount(), 1);
    scene.QueueDetachTileObjectCache({1, 1});
    Loop();
    EXPECT_EQ(scene.FindTileEntry({1, 1})->cache, nullptr);
}

// Data whose placement arrays claim more than they hold makes no cache: a
// tile keeps the cache it had and the level list gains nothing (the leak
// check sees a reference left behind).
TEST_F(SceneCommands, ARejectedCacheIsNeverAttached) {
    scene.QueueTileEntry({0, 0, 0}, {1, 1}, Region(32));
    scene.QueueTileObjectCache(Data(9), {1, 1}, {0, 0, 0});
    scene.QueueLevelObjectCache(Data(12));
    Loop();
    const SceneGraph::ObjectCache* held = scene.FindTileEntry({1, 1})->cache;
    ASSERT_NE(held, nullptr);
    ObjectPlacementArrays corrupt;
    corrupt.meshes[2].count = 1;  // no bytes
    readers = std::make_unique<test::PlacementReaderScope>(corrupt);
    scene.QueueTileObjectCache(Data(10), {1, 1}, {0, 0, 0});
    scene.QueueLevelObjectCache(Data(11));
    Loop();
    EXPECT_EQ(scene.FindTileEntry({1, 1})->cache, held);
    ASSERT_EQ(scene.LevelObjectCaches().Count(), 1u);
    EXPECT_EQ(scene.LevelObjectCaches()[0]->data, Data(12));
    EXPECT_EQ(scene.QueuedCommands(), 0u);
}

// A level-wide cache replaces group 0's; an invalid handle only removes
// them.
TEST_F(SceneCommands, AnInvalidLevelCacheRemovesGroupZerosCaches) {
    scene.QueueLevelObjectCache(Data(4));
    Loop();
    scene.QueueLevelObjectCache(Data(5));
    Loop();
    ASSERT_EQ(scene.LevelObjectCaches().Count(), 1u);
    EXPECT_EQ(scene.LevelObjectCaches()[0]->data, Data(5));
    scene.QueueLevelObjectCache(RsRefBase());
    Loop();
    EXPECT_EQ(scene.LevelObjectCaches().Count(), 0u);
}

// Over budget, the rest runs first in the next loop, before what was
// queued in between: the clear below would otherwise leave two entries.
TEST_F(SceneCommands, OverBudgetWorkRunsFirstInTheNextLoop) {
    SceneGraph::SetCommandClock(&SteppingClock);
    for (int32_t i = 0; i < 5; ++i)
        scene.QueueTileEntry({0, 0, 0}, {i, 0}, Region(32));
    Loop();
    EXPECT_EQ(scene.TileEntryCount(), 3u);
    scene.QueueClearTiles();
    Loop();
    EXPECT_EQ(scene.TileEntryCount(), 0u);
    EXPECT_EQ(scene.QueuedCommands(), 0u);
    scene.ProcessCommands(true);  // unlimited: nothing held back
}

// Clearing the tiles drops the part-built caches waiting for them, with
// their references (the leak check sees any left).
TEST_F(SceneCommands, ClearingTheTilesDropsCachesWaitingForThem) {
    ThreeSliceBuilds();
    scene.QueueTileEntry({0, 0, 0}, {1, 1}, Region(32));
    scene.QueueTileObjectCache(Data(9), {1, 1}, {0, 0, 0});
    Loop();
    EXPECT_EQ(scene.QueuedCommands(), 1u);
    scene.QueueClearTiles();
    Loop();
    EXPECT_EQ(scene.QueuedCommands(), 0u);
    EXPECT_EQ(scene.DroppedCacheCommands(), 1u);
    // A cache for a tile that has no entry only lets its reference go.
    scene.QueueTileObjectCache(Data(9), {3, 3}, {0, 0, 0});
    Loop();
    EXPECT_EQ(scene.QueuedCommands(), 0u);
    EXPECT_EQ(scene.DroppedCacheCommands(), 1u);
}

// The level loader's calls on the scene graph itself land as the commands
// they stand for.
TEST_F(SceneCommands, TheLevelCallsBecomeCommands) {
    scene.PrepareLevel();
    ASSERT_NE(scene.AmbientMeshes(), nullptr);
    scene.QueueAddTile({32, 0, 64}, {1, 2}, Region(64));
    scene.QueueAddTile({0, 0, 0}, {3, 4}, Region(64));
    scene.QueueAddObjectData(Data(7), {1, 2}, {32, 0, 64});
    scene.QueueSetCentreVisuals(Data(8));
    Loop();
    EXPECT_EQ(scene.TileEntryCount(), 2u);
    EXPECT_EQ(scene.AmbientMeshes()->Regions().Count(), 2u);
    EXPECT_NE(scene.FindTileEntry({1, 2})->cache, nullptr);
    EXPECT_EQ(scene.LevelObjectCaches().Count(), 1u);
    scene.QueueRemoveTile({1, 2});
    Loop();
    EXPECT_EQ(scene.AmbientMeshes()->Regions().Count(), 1u);
    EXPECT_EQ(scene.FindTileEntry({1, 2})->cache, nullptr);
    scene.QueueDropAllTiles();
    Loop();
    EXPECT_EQ(scene.TileEntryCount(), 0u);
    EXPECT_EQ(scene.AmbientMeshes()->Regions().Count(), 0u);
    scene.ReleaseLevel();
    EXPECT_EQ(scene.AmbientMeshes(), nullptr);
}

class SceneDecals : public test::ResidencyFixture {
protected:
    // A loaded material whose first texture is loaded, or one whose first
    // texture is a row that has not loaded.
    MaterialRef LoadedMaterial(bool textureLoaded = true) {
        auto* material = new Material;
        material->textures[0] = TextureRef(textureLoaded ? LoadedTexture()
                                                         : PendingRows("Decals", Texture::StaticRsDescriptor(), 1)[0]);
        const int32_t row = manager->AddInstance(&Material::StaticRsDescriptor(), material);
        EXPECT_GE(row, 0);
        return MaterialRef(RsRefFromRow(uint32_t(row)));
    }
    bool Add(SceneGraph& scene, const MaterialRef& material, float lifetime, float opacity,
             const vec3& normal = {0, 1, 0}) {
        return scene.AddDecal(material, {0, 0, 0}, normal, lifetime, 0.5f, 0.0f, 2.0f, 1.0f, 0.0f, opacity);
    }
};

// The 257th decal removes the oldest; a decal whose texture has not loaded
// is dropped; bad arguments are refused and counted.
TEST_F(SceneDecals, KeepsTheNewest256AndRefusesBadOnes) {
    SceneGraph scene{RenderSettings()};
    const MaterialRef material = LoadedMaterial();
    for (int i = 0; i <= 256; ++i)
        ASSERT_TRUE(Add(scene, material, 10.0f, float(i)));
    EXPECT_EQ(scene.DecalCount(), 256u);
    EXPECT_EQ(scene.DecalAt(0).opacity, 1.0f);
    EXPECT_EQ(scene.DecalAt(255).opacity, 256.0f);
    EXPECT_EQ(scene.DecalAt(0).inverseFadeIn, 2.0f);
    EXPECT_EQ(scene.DecalAt(0).inverseFadeOut, -1.0f);
    EXPECT_FALSE(Add(scene, LoadedMaterial(false), 10.0f, 0.0f));
    EXPECT_FALSE(Add(scene, MaterialRef(), 10.0f, 0.0f));
    EXPECT_EQ(scene.RefusedDecals(), 0u);
    EXPECT_FALSE(Add(scene, material, std::nanf(""), 0.0f));
    EXPECT_FALSE(Add(scene, material, 1.0f, 0.0f, {0, 0, 0}));
    EXPECT_EQ(scene.RefusedDecals(), 2u);
    EXPECT_EQ(scene.DecalCount(), 256u);
}

// A 1 s decal goes at the step that brings its age to 1 s; the others keep
// their order.
TEST_F(SceneDecals, AgeRemovesADecalAtItsLifetime) {
    SceneGraph scene{RenderSettings()};
    const MaterialRef material = LoadedMaterial();
    Add(scene, material, 5.0f, 1.0f);
    Add(scene, material, 1.0f, 2.0f);
    Add(scene, material, 5.0f, 3.0f);
    scene.AgeDecals(0.5f);
    scene.AgeDecals(0.25f);
    EXPECT_EQ(scene.DecalCount(), 3u);
    scene.AgeDecals(0.25f);
    ASSERT_EQ(scene.DecalCount(), 2u);
    EXPECT_EQ(scene.DecalAt(0).opacity, 1.0f);
    EXPECT_EQ(scene.DecalAt(1).opacity, 3.0f);
}

// The unit square maps onto the rectangle centred on the position: on a
// floor, width along x and height along z; on a wall facing +X, in the
// wall's plane. The decal quad's front (its strip's winding) faces out of
// the surface, so that the quad is not culled as a back face.
TEST_F(SceneDecals, PlacesTheUnitSquareOnTheSurface) {
    SceneGraph scene{RenderSettings()};
    const MaterialRef material = LoadedMaterial();
    DecalQuadGeometry quad;
    BuildDecalQuad(quad);
    const struct {
        vec3 normal;
    } cases[] = {{{0, 1, 0}}, {{1, 0, 0}}, {{0, 0, -2}}};
    for (const auto& c : cases) {
        ASSERT_TRUE(scene.AddDecal(material, {5, 6, 7}, c.normal, 1.0f, 0.0f, 0.0f, 4.0f, 2.0f, 30.0f, 1.0f));
        const Matrix44& m = scene.DecalAt(scene.DecalCount() - 1).placement;
        const vec3 centre = m.TransformPoint({0.5f, 0.5f, 0.0f});
        EXPECT_NEAR((centre - vec3(5, 6, 7)).Length(), 0.0f, 1e-4f);
        const vec3 n = c.normal * (1.0f / c.normal.Length());
        EXPECT_NEAR(vec3::Dot(m.GetRow3(0), n), 0.0f, 1e-4f);  // both edges lie in the surface
        EXPECT_NEAR(vec3::Dot(m.GetRow3(1), n), 0.0f, 1e-4f);
        EXPECT_NEAR(m.GetRow3(0).Length(), 4.0f, 1e-4f);
        EXPECT_NEAR(m.GetRow3(1).Length(), 2.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(vec3::Dot(m.GetRow3(2), n)), 1.0f, 1e-4f);  // the square's normal
        const vec3 p0 = m.TransformPoint(quad.vertices[0].position);
        const vec3 p1 = m.TransformPoint(quad.vertices[1].position);
        const vec3 p2 = m.TransformPoint(quad.vertices[2].position);
        EXPECT_GT(vec3::Dot(vec3::Cross(p1 - p0, p2 - p0), n), 0.0f);
    }
}

}  // namespace
}  // namespace Yx
