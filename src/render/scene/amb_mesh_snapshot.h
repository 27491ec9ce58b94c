// AmbMeshSnapshot: one ambient-mesh cell drawn this frame: its tile, its
// box, one code per mesh of the tile (AmbMeshGrid's kCode_* bits) and its
// nearest distance from the eye. Drawing belongs to the terrain, which fills
// the draw slot at start-up; without it the snapshot draws nothing. A depth
// draw that drew every near layer marks depthComplete, which the next
// colour draw reads (for the shadow overlay) and clears.
//
// Ownership: the frame's arena (the codes are copied there too). Threading:
// made and drawn on the render thread.
#pragma once
#include <cstdint>

#include "render/scene/render_snapshot.h"

namespace Yx {

struct AmbientTile;

class AmbMeshSnapshot : public RenderSnapshot {
public:
    // Draws snapshot (depth: the depth pass); answers whether it drew.
    using DrawHook = bool (*)(AmbMeshSnapshot& snapshot, RenderContext& context, bool depth);
    // Answers the hook replaced.
    static DrawHook SetDrawHook(DrawHook hook);

    bool Draw(RenderContext& context) override;
    bool DrawDepth(RenderContext& context) override;

    const AmbientTile* tile = nullptr;
    const uint32_t* codes = nullptr;
    uint32_t codeCount = 0;
    float nearDistance = 0.0f;
    bool playerInside = false;
    bool whollyNear = false;
    bool depthComplete = false;
};

}  // namespace Yx
