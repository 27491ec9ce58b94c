// Placing a static quad tile's snapshot in a frame: the tile's macro tile
// (asked for while it is not loaded), its baked texture, placement, sort
// distance from the focus and whether it reaches the far end of the view.
// Every static snapshot goes on the frame's decal list (destroyed with the
// decals); the unfaded ones on nearTiles, the faded ones on farTiles.
//
// Threading: render thread, while the frame is prepared.
#pragma once

namespace Yx {

class QuadTileStaticSnapshot;
struct QuadStaticTile;
struct SceneFrame;
struct vec3;

// A tile fades once its farthest corner lies this close to the far plane.
inline constexpr float kStaticTileFadeReach = 256.0f;

// The snapshot placed, or null: outside the frame's includers, the macro
// tile not loaded yet, or no room in the frame's arena.
QuadTileStaticSnapshot* CreateQuadTileStaticSnapshot(const QuadStaticTile& tile, SceneFrame& frame,
                                                     const vec3& focus);

}  // namespace Yx
