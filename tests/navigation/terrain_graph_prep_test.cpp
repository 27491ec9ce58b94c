#include "navigation/terrain_graph_prep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "nav_test_fixtures.h"
#include "navigation/terrain_graph.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/components/co_physics_rigid_body.h"
#include "support/fixtures/pathing_ray_double.h"

namespace Yx {
namespace {

using test::CellAt;
using test::PatchGrid;
using test::PathingRayDouble;

uint32_t Field(PatchGrid& grid, int x, int z) { return TerrainGraph::Field(grid.Cell(x, z)); }

float CosineOfDegrees(double degrees) { return float(std::cos(degrees * 3.14159265358979323846 / 180.0)); }

// Slopes chosen per sample: column 3 steep, column 4 outside nothing.
class SlopedField final : private test::NavTestKit, public YxSampledHeightFieldShape {
public:
    SlopedField() : YxSampledHeightFieldShape(test::NavTestFieldDesc(30, 32), nullptr) {}
    int32_t GetSampleCountX() const override { return 30; }  // columns 30, 31 lie outside
    int32_t GetSampleCountZ() const override { return 32; }
    float GetHeightAt(int32_t, int32_t) const override { return 0.0f; }
    float GetSlopeCosineAt(int32_t x, int32_t) const override {
        return x == 3 ? CosineOfDegrees(50) : (x == 4 ? CosineOfDegrees(33) : 1.0f);
    }
};

TEST(TerrainGraphPrep, SlopeClassesByAngle) {
    const struct {
        double degrees;
        uint32_t slope;
    } cases[] = {{0, 0}, {22.4, 0}, {22.6, 1}, {31.7, 1}, {31.9, 2}, {38.9, 2}, {39.1, 3}, {44.9, 3}, {45.1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(SlopeClassOfCosine(CosineOfDegrees(c.degrees)), c.slope);
    }
    EXPECT_EQ(SlopeClassOfCosine(0.70710678f), 3u);  // 45 degrees itself is not steeper than 45
    EXPECT_EQ(SlopeClassOfCosine(std::nanf("")), 4u);
}

TEST(TerrainGraphPrep, PrepareCellsKeepsSolidsAndClassesSlopes) {
    PatchGrid grid(1, 1, 5);
    SlopedField field;
    grid.heightField = &field;
    grid.Cell(7, 7) = 31;
    grid.Cell(8, 8) = 30 | TerrainGraph::kForcedWalkable;
    PrepareCells(grid.Graph());
    EXPECT_EQ(grid.Cell(7, 7), 31);  // solid stays solid
    EXPECT_EQ(grid.Cell(8, 8), 29);  // everything else opens, forced-walkable cleared
    EXPECT_EQ(grid.Cell(0, 0), 29);
    EXPECT_EQ(Field(grid, 3, 5), 30u);                                // steeper than 45 degrees
    EXPECT_EQ(grid.Cell(4, 5), 29 | 2 << TerrainGraph::kClassShift);  // class 2
    EXPECT_EQ(Field(grid, 30, 5), 30u);                               // no sample
    EXPECT_EQ(SlopeClass(grid.Graph(), 4, 0), 2u);
    // Without a heightfield every cell is flat.
    PatchGrid bare(1, 1, 31);
    PrepareCells(bare.Graph());
    EXPECT_EQ(SlopeClass(bare.Graph(), 4, 0), 0u);
    EXPECT_EQ(bare.Cell(4, 0), 31);
}

TEST(TerrainGraphPrep, RoofsAndBridgesBlockByTheirBlockingHeight) {
    PatchGrid grid(1, 1);
    PathingRayDouble world;
    world.offset = vec3(100, 0, -50);                   // rays are cast in the physics frame
    world.AddSlab(5, 5, 5, 5, 3.0f, 3.2f);              // low roof
    world.AddSlab(8, 5, 8, 5, 10.0f, 10.5f);            // bridge
    world.AddSlab(9, 5, 9, 5, 10.0f, 10.5f, 1u << 30);  // high-blocking bridge
    world.AddSlab(10, 5, 10, 5, 3.0f, 3.2f, 1u << 31);  // ignored collidable
    world.AddSlab(12, 5, 12, 5, -1.0f, 1.0f);           // solid around the cell
    world.AddSlab(14, 5, 14, 5, -3.0f, -2.0f);          // a box below
    CastPathingRays(grid.Graph(), nullptr);
    EXPECT_EQ(Field(grid, 5, 5), 30u);
    EXPECT_EQ(Field(grid, 8, 5), 29u);
    EXPECT_EQ(Field(grid, 9, 5), 30u);
    EXPECT_EQ(Field(grid, 10, 5), 29u);
    EXPECT_EQ(Field(grid, 12, 5), 30u);
    EXPECT_EQ(Field(grid, 14, 5), 29u);
    EXPECT_EQ(Field(grid, 6, 5), 29u);
    EXPECT_GT(world.casts, 1024);
}

TEST(TerrainGraphPrep, HitsOfBodiesOutOfPathingAndOfTheIgnoredEntityDoNotCount) {
    EntityWorld entities(WORLD_Debug);
    Domain domain(Name::Intern("NavPrepDomain"));
    {
        auto body = [&](const char* name, bool active, bool pathing, uint32_t motion) {
            Entity* entity = Entity::Create(Name::Intern(name), &entities, &domain);
            auto* rigid = new CoPhysicsRigidBody;
            rigid->SetActive(active);
            rigid->SetTakesPartInPathing(pathing);
            rigid->SetMotionFlags(motion);
            EXPECT_TRUE(entity->AddComponent(rigid));
            return entity;
        };
        Entity* counted = body("Counted", true, true, 0);
        Entity* inactive = body("Inactive", false, true, 0);
        Entity* notPathing = body("NotPathing", true, false, 0);
        Entity* movingA = body("MovingA", true, true, CoPhysicsRigidBody::kMotionNotForPathingA);
        Entity* movingB = body("MovingB", true, true, CoPhysicsRigidBody::kMotionNotForPathingB);
        PatchGrid grid(1, 1);
        PathingRayDouble world;
        world.AddSlab(2, 2, 2, 2, 3, 3.2f, 0, counted);
        world.AddSlab(4, 2, 4, 2, 3, 3.2f, 0, inactive);
        world.AddSlab(6, 2, 6, 2, 3, 3.2f, 0, notPathing);
        world.AddSlab(8, 2, 8, 2, 3, 3.2f, 0, movingA);
        world.AddSlab(10, 2, 10, 2, 3, 3.2f, 0, movingB);
        world.AddSlab(12, 2, 12, 2, 3, 3.2f, 0, counted);
        CastPathingRays(grid.Graph(), nullptr);
        for (int x : {4, 6, 8, 10})
            EXPECT_EQ(Field(grid, x, 2), 29u) << x;
        EXPECT_EQ(Field(grid, 2, 2), 30u);
        EXPECT_EQ(Field(grid, 12, 2), 30u);

        PatchGrid again(1, 1);
        CastPathingRays(again.Graph(), counted);
        EXPECT_EQ(Field(again, 2, 2), 29u);
        // An owner that is gone counts for nothing.
        counted->Destroy();
        PatchGrid after(1, 1);
        CastPathingRays(after.Graph(), nullptr);
        EXPECT_EQ(Field(after, 12, 2), 29u);
    }
    domain.DestroyEntities();
    entities.ProcessDestroyList();
}

TEST(TerrainGraphPrep, CollectorKeepsSixteenHitsAndStopsTheCast) {
    YxAllPathingRayHitCollector collector;
    PathingRayHit hit;
    for (int i = 0; i < 17; ++i) {
        hit.fraction = float(i) / 32.0f;
        hit.filterInfo = i == 3 ? 1u << 30 : 0;
        collector.AddHit(hit);
    }
    ASSERT_EQ(collector.Hits().Count(), 16u);
    EXPECT_EQ(collector.GetEarlyOutFraction(), 0.0f);
    EXPECT_EQ(collector.Hits()[15].fraction, 15.0f / 32.0f);
    EXPECT_EQ(collector.Hits()[3].blockingHeight, 20.0f);
    EXPECT_EQ(collector.Hits()[4].blockingHeight, 5.0f);
    collector.Clear();
    EXPECT_EQ(collector.Hits().Count(), 0u);
    EXPECT_EQ(collector.GetEarlyOutFraction(), 1.0f);

    // Through the double: a stack of 20 slabs under a cell, only 16 heard.
    PatchGrid grid(1, 1);
    PathingRayDouble world;
    for (int i = 0; i < 20; ++i)
        world.AddSlab(3, 3, 3, 3, -100.0f + float(i), -99.5f + float(i));
    CastPathingRays(grid.Graph(), nullptr);
    EXPECT_EQ(Field(grid, 3, 3), 29u);  // 16 boxes below from each side: outside them all
}

TEST(TerrainGraphPrep, SolidTestPassesOverOneOfEachCloseSurfacePairInTurn) {
    const struct {
        const char* what;
        std::vector<float> up, down;
        bool passes;
    } cases[] = {
        {"nothing", {}, {}, true},
        {"inside a box", {-1}, {1}, false},
        {"on a box", {-2}, {-1}, true},
        {"under a box", {2}, {3}, true},
        // One surface met from both sides below: the first pair passes over
        // the down value, so the up value counts.
        {"one pair below", {-1}, {-1.002f}, false},
        // The second pair passes over the up value instead.
        {"two pairs below", {-3, -1}, {-3, -1.001f}, true},
        // Above the first pair passes over the up value.
        {"one pair above", {1}, {1.001f}, false},
        {"two pairs above", {1, 3}, {1, 3}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Array<float> up(kMEMTAG_Navigation);
        Array<float> down(kMEMTAG_Navigation);
        for (float v : c.up)
            up.PushBack(v);
        for (float v : c.down)
            down.PushBack(v);
        EXPECT_EQ(PassesSolidTest(up, down), c.passes);
        // The order the hits came in does not matter.
        std::reverse(up.begin(), up.end());
        std::reverse(down.begin(), down.end());
        EXPECT_EQ(PassesSolidTest(up, down), c.passes);
    }
}

TEST(TerrainGraphPrep, SameCellsWhateverOrderTheWorldHoldsItsBodies) {
    std::vector<PathingRayDouble::Box> boxes;
    {
        PathingRayDouble scratch;
        scratch.AddSlab(1, 1, 6, 6, 2.0f, 2.5f, 1u << 30);
        scratch.AddSlab(3, 3, 9, 4, -0.5f, 0.5f);
        scratch.AddSlab(4, 0, 4, 12, 2.0f, 2.5f);  // meets the first at the same height
        scratch.AddSlab(20, 20, 25, 25, -2.0f, -1.0f);
        scratch.AddSlab(20, 20, 25, 25, -1.0f, 0.0f);
        boxes = scratch.boxes;
    }
    auto cells = [&](bool reversed) {
        PatchGrid grid(1, 1);
        PathingRayDouble world;
        world.boxes = boxes;
        if (reversed)
            std::reverse(world.boxes.begin(), world.boxes.end());
        CastPathingRays(grid.Graph(), nullptr);
        return std::vector<uint8_t>(grid.At(0, 0)->cells, grid.At(0, 0)->cells + TerrainGraph::kCellCount);
    };
    const std::vector<uint8_t> forward = cells(false);
    EXPECT_EQ(cells(true), forward);
    EXPECT_NE(std::count(forward.begin(), forward.end(), 30), 0);
}

TEST(TerrainGraphPrep, PruneBlocksIsolatedInnerCellsOnly) {
    PatchGrid grid(1, 1, 30);
    grid.Cell(5, 5) = 29;  // alone inside
    grid.Cell(0, 5) = 29;  // alone on the border
    grid.Cell(9, 9) = 29;  // a pair: each has one valid neighbour
    grid.Cell(9, 10) = 29;
    grid.Cell(20, 20) = 29;  // an L of three: the corner has two
    grid.Cell(21, 20) = 29;
    grid.Cell(20, 21) = 29;
    PruneIsolatedCells(grid.Graph());
    EXPECT_EQ(Field(grid, 5, 5), 30u);
    EXPECT_EQ(Field(grid, 0, 5), 29u);
    EXPECT_EQ(Field(grid, 9, 9), 30u);
    EXPECT_EQ(Field(grid, 9, 10), 30u);  // sees its partner already blocked
    EXPECT_EQ(Field(grid, 20, 20), 29u);
    EXPECT_EQ(Field(grid, 21, 20), 30u);  // then the arms, one neighbour each
}

TEST(TerrainGraphPrep, ClearancePropagatesFromInvalidCellsWithinTheRebuildSet) {
    PatchGrid grid(2, 1);
    grid.Cell(10, 10) = 31;
    grid.Cell(10, 12) = 29 | TerrainGraph::kForcedWalkable;
    grid.Cell(31, 5) = 30;
    grid.Cell(40, 20) = 3;  // a field below what reset leaves
    NavRebuildSet set;
    set.Add(grid.At(0, 0));
    set.Add(grid.At(0, 0));
    EXPECT_EQ(set.Count(), 1u);
    ResetClearance(grid.Graph(1, 0));
    EXPECT_EQ(Field(grid, 40, 20), 29u);
    PropagateClearance(grid.Graph(0, 0), set);
    EXPECT_EQ(Field(grid, 11, 10), 0u);
    EXPECT_EQ(Field(grid, 11, 11), 0u);  // diagonal
    EXPECT_EQ(Field(grid, 12, 10), 1u);
    // The forced-walkable cell ends every fill down column 10.
    EXPECT_EQ(Field(grid, 10, 13), 29u);
    EXPECT_EQ(Field(grid, 15, 10), 4u);
    EXPECT_EQ(Field(grid, 14, 13), 3u);  // floor(sqrt(9 + 4))
    EXPECT_EQ(grid.Cell(10, 12), 29 | TerrainGraph::kForcedWalkable);
    EXPECT_EQ(Field(grid, 30, 5), 0u);
    EXPECT_EQ(Field(grid, 32, 5), 29u);  // the eastern patch is not in the set
    set.Add(grid.At(1, 0));
    PropagateClearance(grid.Graph(0, 0), set);
    EXPECT_EQ(Field(grid, 32, 5), 0u);
    EXPECT_EQ(Field(grid, 34, 5), 2u);
    EXPECT_EQ(Field(grid, 33, 7), 1u);
}

}  // namespace
}  // namespace Yx
