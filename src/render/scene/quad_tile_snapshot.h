// QuadTileStaticSnapshot: the snapshot of one static quad-tree terrain
// tile, which the terrain fills: the tile's geometry, its baked colour
// texture, whether it fades, its placement and its offset into the terrain
// blend map. Both draw slots share DrawTile: the tile's constants, one of
// the three built-in terrain shaders and one indexed draw.
//
// Ownership: the frame's arena; the geometry and texture belong to the
// terrain and outlive the frame. Threading: drawn on the render thread.
#pragma once
#include <cstdint>

#include "core/matrix44.h"
#include "render/scene/render_snapshot.h"

namespace Yx {

class IndexBufferRecord;
class Texture;
class VertexBufferRecord;
class VertexDeclarationRecord;

// A tile's device geometry (the terrain's).
struct QuadTileGeometry {
    const VertexDeclarationRecord* declaration = nullptr;
    const VertexBufferRecord* vertices = nullptr;
    const IndexBufferRecord* indices = nullptr;
};

class QuadTileStaticSnapshot : public RenderSnapshot {
public:
    bool Draw(RenderContext& context) override { return DrawTile(context, *this, false); }
    bool DrawDepth(RenderContext& context) override { return DrawTile(context, *this, true); }

    // False without geometry (nothing drawn); true without a declaration
    // once the constants are uploaded, or after the draw.
    static bool DrawTile(RenderContext& context, const QuadTileStaticSnapshot& tile, bool depthOnly);

    const QuadTileGeometry* geometry = nullptr;
    const Texture* bakedAlbedo = nullptr;
    // Set while the tile fades in or out.
    uint8_t fade = 0;
    // Row-vector convention: the tile's placement in the world.
    Matrix44 model;
    // Scale or offset into the terrain blend map.
    float modelToBlend[2] = {0.0f, 0.0f};
};

}  // namespace Yx
