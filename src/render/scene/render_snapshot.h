// RenderSnapshot: the base of what a frame draws: a copy, made when the
// frame is prepared, of what one drawable needs, drawn on the render thread
// through the colour slot (Draw) and the depth slot (depth pre-pass and
// shadow maps, DrawDepth). So far only the two draw slots.
//
// Ownership: the frame's arena (the frame's reset runs the destructors).
// Threading: drawn on the render thread.
#pragma once

namespace Yx {

class RenderContext;

class RenderSnapshot {
public:
    virtual ~RenderSnapshot() = default;
    // Each answers whether the snapshot could be drawn.
    virtual bool Draw(RenderContext& context) = 0;
    virtual bool DrawDepth(RenderContext& context) = 0;
};

}  // namespace Yx
