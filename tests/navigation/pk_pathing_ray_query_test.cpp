// The preparation passes against real kit shapes, through the kit world's
// pathing queries.
#include "physics/world/pk_pathing_ray_query.h"

#include <gtest/gtest.h>

#include "nav_test_fixtures.h"
#include "navigation/terrain_graph.h"
#include "navigation/terrain_graph_prep.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_test_support.h"
#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_object.h"

namespace Yx {
namespace {

using test::PatchGrid;

class PkPathingRayQueryTest : public test::PkKitTest {
protected:
    // A box of the given half extents centred over cell (x, z) at height y.
    void AddBox(PkWorld& world, int x, int z, float y, const vec3& half, uint32_t filterInfo) {
        test::Ref<PkBoxShape> shape(PkBoxShape::Create(half, 0.0f));
        test::Ref<PkWorldObject> object(
            PkWorldObject::Create(PkBroadPhaseType::Entity, shape.get(),
                                  Transform{vec3(float(x) + 0.5f, y, float(z) + 0.5f), quat()}, filterInfo));
        ASSERT_TRUE(world.AddObject(object.get()));
    }
};

TEST_F(PkPathingRayQueryTest, RoofsAndBridgesOfRealShapes) {
    PkWorld::Settings settings;
    settings.broadPhaseBox = Box3(vec3(-600, -600, -600), vec3(600, 600, 600));
    test::Ref<PkWorld> world(PkWorld::Create(settings));
    ASSERT_TRUE(world);
    const vec3 slab(0.45f, 0.1f, 0.45f);
    AddBox(*world, 5, 5, 3.1f, slab, 0);                    // roof 3 above
    AddBox(*world, 8, 5, 10.1f, slab, 0);                   // bridge 10 above
    AddBox(*world, 9, 5, 10.1f, slab, 1u << 30);            // bridge that blocks high
    AddBox(*world, 10, 5, 3.1f, slab, 1u << 31);            // ignored collidable
    AddBox(*world, 12, 5, 0.0f, vec3(0.45f, 1, 0.45f), 0);  // solid around the cell
    for (int patch : {0, 1}) {
        // The eastern patch lies 32 along x in the world; an origin offset of
        // 32 brings it over the same bodies in the kit's frame.
        SCOPED_TRACE(patch);
        PatchGrid grid(2, 1);
        PkPathingRayQuery query(*world, nullptr, vec3(32.0f * float(patch), 0, 0));
        const PathingRayQuery* previous = SetPathingRayQuery(&query);
        CastPathingRays(grid.Graph(patch, 0), nullptr);
        SetPathingRayQuery(previous);
        auto field = [&](int x, int z) { return TerrainGraph::Field(grid.Cell(32 * patch + x, z)); };
        EXPECT_EQ(field(5, 5), 30u);
        EXPECT_EQ(field(8, 5), 29u);
        EXPECT_EQ(field(9, 5), 30u);
        EXPECT_EQ(field(10, 5), 29u);
        EXPECT_EQ(field(12, 5), 30u);
        EXPECT_EQ(field(6, 5), 29u);
    }
}

}  // namespace
}  // namespace Yx
