#include "world/level/tile_manager.h"

#include <gtest/gtest.h>

#include "core/box3.h"

namespace Yx {
namespace {

// The loaded area: the tiles within the active radius of the centre's
// cell, the level's height centred on 0.
TEST(TileManager, TheLoadedAreaSpansTheActiveRadiusAroundTheCentresCell) {
    TileManager tiles(0, vec3(100.0f, 40.0f, 50.0f), nullptr, 1, 2);
    Box3 box;
    EXPECT_FALSE(tiles.LoadedAreaBox(box));
    tiles.Initialize(vec3(140.0f, 7.0f, -20.0f));  // cells (1, 0)
    ASSERT_TRUE(tiles.LoadedAreaBox(box));
    EXPECT_EQ(box.min, vec3(-50.0f, -20.0f, -75.0f));
    EXPECT_EQ(box.max, vec3(250.0f, 20.0f, 75.0f));
    EXPECT_FALSE(GetSimBubbleBounds(box));  // no level loaded
}

// A fixed centre asks for mode 0 there, applied at the next update.
TEST(TileManager, AFixedCentreIsRequestedAndAppliedAtTheNextUpdate) {
    TileManager tiles(1, vec3(64.0f, 10.0f, 64.0f), nullptr, 1, 1);
    tiles.SetFixedCentre(vec3(5.0f, 0.0f, 6.0f));
    EXPECT_TRUE(tiles.IsModeChangePending());
    EXPECT_EQ(tiles.Mode(), 1);
    EXPECT_EQ(tiles.FixedCentre(), vec3(5.0f, 0.0f, 6.0f));
    tiles.FinishActivatedTiles();
    EXPECT_EQ(tiles.Mode(), 0);
    tiles.SetTilingMode(1);
    tiles.FinishActivatedTiles();
    EXPECT_EQ(tiles.Mode(), 1);
    tiles.PrefetchTileNavData();
    EXPECT_EQ(tiles.NavPrefetchCount(), 1u);
}

}  // namespace
}  // namespace Yx
