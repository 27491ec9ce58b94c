// The terrain tiles' snapshots beside the static tile the scene draws
// itself: QuadTileSnapshot, their common base, and QuadTileDynamicSnapshot,
// a tile whose geometry changes. Declared ahead of the terrain renderer:
// they prepare as every snapshot does (keeping their frame) and draw
// nothing yet.
//
// Ownership: the frame's arena. Threading: made on the building thread,
// drawn on the render thread.
#pragma once

#include "render/scene/render_snapshot.h"

namespace Yx {

class QuadTileSnapshot : public RenderSnapshot {};

class QuadTileDynamicSnapshot : public QuadTileSnapshot {
public:
    bool Draw(RenderContext&) override { return false; }
    bool DrawDepth(RenderContext&) override { return false; }
};

}  // namespace Yx
