#include "navigation/high_level_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "nav_tile_fixtures.h"
#include "navigation/nav_position_queries.h"
#include "navigation/patch.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/entity/entity_world.h"
#include "physics/components/co_physics_rigid_body.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::NavTileLevel;

constexpr float kQueryNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kQueryInf = std::numeric_limits<float>::infinity();
// The generated ground of a flat level (hill height 0): half the height
// range of 200.
constexpr float kGround = 100.0f;

class HighLevelGraphTest : public test::NavTilesTest {
protected:
    // The 3 x 3 level, every tile created and active.
    void MakeLevel(worldgen::LevelDescription level) {
        Generate(level);
        CreateAll();
        ActivateAll();
    }
};

TEST_F(HighLevelGraphTest, CellsOfPointsAroundTheOrigin) {
    MakeLevel(NavTileLevel("Cells"));
    const vec3 origin = Corner(-1, -1);
    int32_t x = 0;
    int32_t z = 0;
    ASSERT_TRUE(HighLevelGraph::CellOf(origin + vec3(-0.5f, 0, 0.5f), x, z));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(z, 0);
    ASSERT_TRUE(HighLevelGraph::CellOf(origin + vec3(0.5f, 0, 0.5f), x, z));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(HighLevelGraph::PatchAt(origin + vec3(-0.5f, kGround, 0.5f)), nullptr);
    EXPECT_EQ(HighLevelGraph::PatchAt(origin + vec3(0.5f, kGround, 0.5f)), At(-1, -1)->GridPatch(0, 0));
    // Far, huge and NaN points lie in no tile.
    EXPECT_FALSE(HighLevelGraph::CellOf(vec3(kQueryNaN, 0, 0), x, z));
    EXPECT_EQ(HighLevelGraph::PatchAt(vec3(1e30f, kGround, 0)), nullptr);
    EXPECT_EQ(HighLevelGraph::PatchAt(vec3(-kQueryInf, kGround, 0)), nullptr);
    EXPECT_EQ(HighLevelGraph::TileAt(3 * 64, 0), nullptr);
    EXPECT_EQ(HighLevelGraph::TileAt(64, 64), At(0, 0));
}

TEST_F(HighLevelGraphTest, HandlesResolveThroughTheTable) {
    MakeLevel(NavTileLevel("Handles"));
    const TerrainPatch& patch = *At(0, 0)->GridPatch(1, 0);
    EXPECT_EQ(HighLevelGraph::ResolvePatch(patch.GetHandle()), &patch);
    ASSERT_GT(patch.EntranceCount(), 0u);
    const HLGNode* node = HighLevelGraph::ResolveNode(patch.Entrances()[0]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->patch, &patch);
    EXPECT_EQ(HighLevelGraph::ResolvePortal(node->handle)->node, node->handle);
    const HLGNode* twin = HighLevelGraph::ResolveTwin(*node);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(HighLevelGraph::ResolveTwin(*twin), node);
    EXPECT_EQ(HighLevelGraph::ResolvePatch(kNavNoHandle), nullptr);
    EXPECT_EQ(HighLevelGraph::ResolveNode(MakeHLGHandle(uint32_t(HLGTile::TableSlot(5, 5)), 0)), nullptr);
    EXPECT_EQ(HighLevelGraph::ResolveNode(MakeHLGHandle(uint32_t(At(0, 0)->TileId()), 99999)), nullptr);
    EXPECT_EQ(HighLevelGraph::StartNode().entranceIndex, kHLGStartEntrance);
    EXPECT_EQ(HighLevelGraph::GoalNode().entranceIndex, kHLGGoalEntrance);
    EXPECT_EQ(HighLevelGraph::GoalNode().handle, kNavNoHandle);
    // The active list is in tile-key order, each tile knowing its place.
    const Array<HLGTile*>& active = HighLevelGraph::ActiveTiles();
    ASSERT_EQ(active.Count(), 9u);
    for (uint32_t i = 0; i < active.Count(); ++i) {
        EXPECT_EQ(active[i]->ActiveIndex(), int32_t(i));
        if (i > 0) {
            EXPECT_LT(active[i - 1]->Key(), active[i]->Key());
        }
    }
}

TEST_F(HighLevelGraphTest, MeshBridgesOverTheTerrain) {
    // A bridge over patch (1, 1) of the centre tile, 5 units above the
    // ground or 2 below it.
    const struct {
        const char* name;
        float height;
        bool mesh;
    } cases[] = {{"Above", kGround + 5.0f, true}, {"Below", kGround - 2.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        worldgen::LevelDescription level = NavTileLevel(c.name);
        level.pathTiles.bridge = true;
        level.pathTiles.bridgeAt = {0, 0, 1, 1, vec3(4, c.height, 4), 8, 8, 2.0f};
        MakeLevel(level);
        const HLGTile& centre = *At(0, 0);
        ASSERT_EQ(centre.MeshPatches().Count(), 1u);
        const vec3 onBridge = Corner(0, 0) + vec3(32 + 10, c.height, 32 + 10);
        Patch* found = HighLevelGraph::PatchAt(onBridge);
        const Patch* expected = c.mesh ? static_cast<const Patch*>(centre.MeshPatches()[0]) : centre.GridPatch(1, 1);
        EXPECT_EQ(found, expected);
        Patch* patch = nullptr;
        uint32_t node = 0;
        ASSERT_TRUE(HighLevelGraph::PatchAndNodeAt(onBridge, patch, node));
        EXPECT_EQ(patch, expected);
        float height = 0.0f;
        ASSERT_TRUE(GetNavigationHeight(onBridge, height));
        EXPECT_NEAR(height, c.mesh ? c.height : kGround, 0.01f);
        // Beside the bridge, the ground.
        EXPECT_EQ(HighLevelGraph::PatchAt(Corner(0, 0) + vec3(32 + 30, kGround, 32 + 10)), centre.GridPatch(1, 1));
        HighLevelGraph::TearDown();
    }
}

TEST_F(HighLevelGraphTest, WithoutTerrainThePointFallsBackToTheActiveMeshes) {
    worldgen::LevelDescription level = NavTileLevel("Fallback");
    // Patch (1, 1) of the centre tile has no valid cell (so no patch is
    // stored); a bridge lies over it.
    level.pathTiles.blocked.push_back({0, 0, 32, 32, 63, 63});
    level.pathTiles.bridge = true;
    level.pathTiles.bridgeAt = {0, 0, 1, 1, vec3(4, kGround + 1.0f, 4), 8, 8, 2.0f};
    MakeLevel(level);
    const HLGTile& centre = *At(0, 0);
    ASSERT_EQ(centre.GridPatch(1, 1), nullptr);
    const vec3 onBridge = Corner(0, 0) + vec3(32 + 10, kGround + 1.0f, 32 + 10);
    EXPECT_EQ(HighLevelGraph::PatchAt(onBridge), centre.MeshPatches()[0]);
    EXPECT_EQ(HighLevelGraph::PatchAt(Corner(0, 0) + vec3(32 + 30, kGround, 32 + 30)), nullptr);
    // The search walks the active tiles only.
    Deactivate(0, 0);
    EXPECT_EQ(HighLevelGraph::PatchAt(onBridge), nullptr);
}

TEST_F(HighLevelGraphTest, PositionQueriesOnTheGround) {
    worldgen::LevelDescription level = NavTileLevel("Queries");
    level.pathTiles.blocked.push_back({0, 0, 10, 10, 12, 12});
    MakeLevel(level);
    const vec3 open = CellCentre(0, 0, 20, 20);
    const vec3 wall = CellCentre(0, 0, 11, 11);
    EXPECT_TRUE(IsNavigablePosition(open, 1.0f));
    EXPECT_FALSE(IsNavigablePosition(wall, 0.0f));
    EXPECT_FALSE(IsNavigablePosition(CellCentre(0, 0, 13, 11), 2.0f));  // beside the wall, too wide
    EXPECT_TRUE(IsNavigablePosition(CellCentre(0, 0, 13, 11), 0.0f));
    EXPECT_FALSE(IsNavigablePosition(vec3(kQueryNaN, 0, 0), 0.0f));
    EXPECT_FALSE(IsNavigablePosition(Corner(-1, -1) - vec3(1, 0, 1), 0.0f));
    EXPECT_TRUE(IsNavigableAtNode(open, 1.0f, test::CellAt(20, 20)));
    int32_t clearance = 0;
    ASSERT_TRUE(GetClearanceAt(CellCentre(0, 0, 15, 11), clearance));
    EXPECT_EQ(clearance, 2);
    float height = 0.0f;
    ASSERT_TRUE(GetNavigationHeight(open, height));
    EXPECT_NEAR(height, kGround, 0.01f);
    // Straight walks cross patch and tile borders, and stop at the wall.
    int32_t cost = 0;
    vec3 stop;
    EXPECT_TRUE(WalkLineBetween(CellCentre(-1, 0, 60, 20), CellCentre(0, 0, 40, 20), nullptr, cost, stop));
    EXPECT_GT(cost, 0);
    EXPECT_FALSE(WalkLineBetween(CellCentre(0, 0, 5, 11), CellCentre(0, 0, 20, 11), nullptr, cost, stop));
    EXPECT_LT(stop.x, CellCentre(0, 0, 11, 11).x);
    EXPECT_FALSE(WalkLineBetween(vec3(kQueryNaN, 0, 0), open, nullptr, cost, stop));

    // While path finding is disabled every point is navigable and no
    // clearance is answered.
    PathRequestManager::PrepareLevel(true);
    EXPECT_TRUE(IsNavigablePosition(wall, 0.0f));
    EXPECT_TRUE(IsNavigablePosition(vec3(kQueryNaN, 0, 0), 0.0f));
    EXPECT_FALSE(GetClearanceAt(open, clearance));
    vec3 out;
    EXPECT_TRUE(FindNavigablePositionAlongLine(wall, open, out, 0.0f, 0.0f));
    EXPECT_EQ(out, wall);
    PathRequestManager::ReleaseLevel();
}

// A one-tile level open only in a band of cells: everything else walls, and
// nothing outside the tile.
worldgen::LevelDescription Corridor(const char* name, int x0, int z0, int x1, int z1) {
    worldgen::LevelDescription level = NavTileLevel(name, 1);
    level.pathTiles.blocked.push_back({0, 0, 0, 0, 63, z0 - 1});
    level.pathTiles.blocked.push_back({0, 0, 0, z1 + 1, 63, 63});
    level.pathTiles.blocked.push_back({0, 0, 0, z0, x0 - 1, z1});
    level.pathTiles.blocked.push_back({0, 0, x1 + 1, z0, 63, z1});
    return level;
}

TEST_F(HighLevelGraphTest, FindNavigablePositionAroundTurnsAndWidens) {
    // Open cells only at x 29..30, z 50..60.
    MakeLevel(Corridor("Around", 29, 50, 30, 60));
    const vec3 centre = CellCentre(0, 0, 29, 20);
    vec3 out;
    // Straight ahead (+z) at d = 2, 4, 8, 16, 32: the candidate at 32 lies
    // at z 52.5.
    ASSERT_TRUE(FindNavigablePositionAround(centre, vec3(0, 0, 1), 2.0f, out, 0.0f, 40.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(out.z, centre.z + 32.0f);
    EXPECT_FLOAT_EQ(out.x, centre.x);
    // Not as far as 32: nothing, and the centre written.
    EXPECT_FALSE(FindNavigablePositionAround(centre, vec3(0, 0, 1), 2.0f, out, 0.0f, 16.0f, 1.0f, 0.0f));
    EXPECT_EQ(out, centre);
    // Facing +x the band lies at -90 degrees: found only when the rings may
    // turn that far (a maximum beyond 180 counts as 180).
    EXPECT_FALSE(FindNavigablePositionAround(centre, vec3(1, 0, 0), 1.0f, out, 0.0f, 40.0f, 1.0f, 60.0f));
    EXPECT_TRUE(FindNavigablePositionAround(centre, vec3(1, 0, 0), 1.0f, out, 0.0f, 40.0f, 1.0f, 1e9f));
    EXPECT_NEAR(out.x, centre.x, 1e-3f);
    // A navigable candidate off in height is written, and the answer false.
    const vec3 sloped(0, 0.5f, 1);
    EXPECT_FALSE(FindNavigablePositionAround(centre, sloped, 32.0f, out, 0.0f, 40.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(out.y, centre.y + 16.0f);
    // Arguments that are not finite: the centre, false, at once.
    const float bad[] = {kQueryNaN, kQueryInf, -kQueryInf};
    for (float v : bad) {
        EXPECT_FALSE(FindNavigablePositionAround(centre, vec3(0, 0, 1), v, out, 0.0f, 40.0f, 1.0f, 0.0f));
        EXPECT_FALSE(FindNavigablePositionAround(centre, vec3(0, 0, 1), 2.0f, out, v, 40.0f, 1.0f, 0.0f));
        EXPECT_FALSE(FindNavigablePositionAround(centre, vec3(0, 0, 1), 2.0f, out, 0.0f, v, 1.0f, 0.0f));
        EXPECT_FALSE(FindNavigablePositionAround(centre, vec3(0, 0, 1), 2.0f, out, 0.0f, 40.0f, 1.0f, v));
        EXPECT_FALSE(FindNavigablePositionAround(vec3(v, 0, 0), vec3(0, 0, 1), 2.0f, out, 0.0f, 40.0f, 1.0f, 0.0f));
        EXPECT_EQ(out.z, 0.0f);
    }
}

TEST_F(HighLevelGraphTest, FindNavigablePositionAlongLineTestsWholeStepsOnly) {
    // Open cells at x 20..40, z 32 only.
    MakeLevel(Corridor("Along", 20, 32, 40, 32));
    const vec3 from = CellCentre(0, 0, 20, 28);
    vec3 out;
    // Steps of 2 towards z 33: 0, 2 (z 30.5), 4 (z 32.5) are tested only
    // while one more step remains.
    const struct {
        float length;
        bool found;
    } cases[] = {{5.0f, false}, {6.0f, true}, {4.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const bool found = FindNavigablePositionAlongLine(from, from + vec3(0, 0, c.length), out, 0.0f, 2.0f);
        EXPECT_EQ(found, c.found);
        if (found) {
            EXPECT_FLOAT_EQ(out.z, from.z + 4.0f);
        }
    }
    // From a navigable start: the start.
    const vec3 inside = CellCentre(0, 0, 30, 32);
    ASSERT_TRUE(FindNavigablePositionAlongLine(inside, inside + vec3(10, 0, 0), out, 0.0f, 1.0f));
    EXPECT_EQ(out, inside);
    // Steps and ends that are not finite, and a step of 0.
    for (float step : {0.0f, -1.0f, kQueryNaN, kQueryInf})
        EXPECT_FALSE(FindNavigablePositionAlongLine(from, from + vec3(0, 0, 6), out, 0.0f, step));
    EXPECT_FALSE(FindNavigablePositionAlongLine(from, vec3(0, 0, kQueryInf), out, 0.0f, 1.0f));
    EXPECT_FALSE(FindNavigablePositionAlongLine(vec3(kQueryNaN, 0, 0), from, out, 0.0f, 1.0f));
}

TEST_F(HighLevelGraphTest, TearDownHandlesEveryRegisteredTileOnce) {
    Generate(NavTileLevel("TearDown"));
    CreateAll();
    ASSERT_TRUE(Activate(0, 0));
    ASSERT_TRUE(Activate(1, 0));
    ASSERT_EQ(HighLevelGraph::RegisteredTiles().Count(), 9u);
    {
        test::TraceCapture trace;
        HighLevelGraph::TearDown();
        EXPECT_EQ(trace.ErrorCount(), 0);
    }
    EXPECT_TRUE(HighLevelGraph::RegisteredTiles().IsEmpty());
    EXPECT_TRUE(HighLevelGraph::ActiveTiles().IsEmpty());
    EXPECT_EQ(HighLevelGraph::Search(), nullptr);
    EXPECT_FALSE(HighLevelGraph::CurrentGrid().set);
    EXPECT_EQ(GetNavPointLookup(), nullptr);
    // Every tile was deactivated and its data released once: each is made
    // and activated again as new.
    HighLevelGraph::SetUpGrid(vec3(64, 0, 64), Corner(-1, -1), -1, 1, -1, 1);
    CreateAll();
    EXPECT_EQ(HighLevelGraph::RegisteredTiles().Count(), 9u);
    for (const HLGTile* tile : HighLevelGraph::RegisteredTiles())
        EXPECT_FALSE(tile->IsActive());
    ActivateAll();
}

TEST_F(HighLevelGraphTest, TilesOutsideTheTableHaveNoNavigation) {
    test::TraceCapture trace;
    HighLevelGraph::SetUpGrid(vec3(64, 0, 64), vec3(), -20, 20, 0, 0);
    EXPECT_TRUE(trace.Contains("beyond -16..15"));
    HighLevelGraph::TearDown();
}

TEST(HighLevelGraph, RegionBoxesOfBodiesThatCountForPathing) {
    EntityWorld entities(WORLD_Debug);
    Domain domain(Name::Intern("NavRegionDomain"));
    {
        auto body = [&](const char* name, bool active, bool pathing) {
            Entity* entity = Entity::Create(Name::Intern(name), &entities, &domain);
            auto* rigid = new CoPhysicsRigidBody;
            rigid->SetActive(active);
            rigid->SetTakesPartInPathing(pathing);
            EXPECT_TRUE(entity->AddComponent(rigid));
            return entity;
        };
        EntityHandleArray handles;
        Entity* gone = body("RegionGone", true, true);
        for (Entity* entity : {body("RegionCounted", true, true), body("RegionInactive", false, true),
                               body("RegionNotPathing", true, false), gone})
            handles.PushBack(entity);
        handles.PushBack(kNoEntity);
        gone->Destroy();
        entities.ProcessDestroyList();
        Array<NavRect> boxes;
        EXPECT_EQ(HighLevelGraph::CollectRegionBoxes(handles, boxes), 1);
        EXPECT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(handles[3], kNoEntity);  // the dead handle, released
    }
    domain.DestroyEntities();
    entities.ProcessDestroyList();
}

// Node handles, tables and graph hashes of every registered tile.
std::map<uint32_t, std::vector<int64_t>> Snapshot() {
    std::map<uint32_t, std::vector<int64_t>> out;
    for (const HLGTile* tile : HighLevelGraph::RegisteredTiles()) {
        for (const TerrainPatch* patch : tile->TerrainPatches()) {
            std::vector<int64_t>& values = out[patch->GetHandle()];
            values.push_back(patch->Graph().ComputeHash());
            for (uint32_t handle : patch->Entrances())
                values.push_back(handle);
            for (uint32_t i = 0; i < patch->EntranceCount(); ++i)
                values.push_back(patch->EntranceNode(i)->twin);
            for (uint32_t k = 0; k < patch->CostCount(); ++k)
                values.push_back(patch->Costs()[k]);
        }
    }
    return out;
}

TEST_F(HighLevelGraphTest, ActivationOrderDoesNotChangeTheGraph) {
    worldgen::LevelDescription level = NavTileLevel("Order", 3, 64.0f, 0.2f);
    level.pathTiles.blocked.push_back({0, 0, 20, 20, 40, 22});
    const int32_t forward[9][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    std::map<uint32_t, std::vector<int64_t>> runs[2];
    for (int run = 0; run < 2; ++run) {
        level.name = run == 0 ? "OrderA" : "OrderB";
        Generate(level);
        CreateAll();
        for (int i = 0; i < 9; ++i) {
            const auto& t = forward[run == 0 ? i : 8 - i];
            ASSERT_TRUE(Activate(t[0], t[1]));
        }
        const NavRect box{Corner(0, 0).x + 10, Corner(0, 0).z + 10, Corner(0, 0).x + 70, Corner(0, 0).z + 40};
        HighLevelGraph::ApplyRegionUpdates(1, &box);
        // Handles carry the tile slot, not the file: the two runs compare.
        runs[run] = Snapshot();
        HighLevelGraph::TearDown();
    }
    EXPECT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
}  // namespace Yx
