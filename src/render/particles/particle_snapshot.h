// ParticleSnapshot: a particle system's copy for one frame, kept in the
// frame's particle list. Declared ahead of the particle renderer: it
// prepares as every snapshot does (keeping its frame) and draws nothing
// yet; it has no depth draw.
//
// Ownership: the frame's arena. Threading: made on the building thread,
// drawn on the render thread.
#pragma once

#include "render/scene/render_snapshot.h"

namespace Yx {

class ParticleSnapshot : public RenderSnapshot {
public:
    bool Draw(RenderContext&) override { return false; }
    bool DrawDepth(RenderContext&) override { return false; }
};

}  // namespace Yx
