// FlashRenderSnapshot: the recorded user interface of one frame, made on the
// main thread when the frame is built (the user interface's Flash manager
// captures it) and drawn by the frame on the render thread.
//
// Ownership: reference counted; the frame holds one reference from its
// build until it is reset, the maker keeps its own. Render is called on the
// render thread only; references may drop on any thread.
#pragma once

namespace Yx {

class RenderContext;

class FlashRenderSnapshot {
public:
    virtual ~FlashRenderSnapshot() = default;
    virtual void AddRef() = 0;
    // Deletes the snapshot with its last reference.
    virtual void Release() = 0;
    // Draws the recorded interface through context; answers whether
    // anything was drawn. A snapshot draws once: later calls draw nothing.
    virtual bool Render(RenderContext& context) = 0;
};

}  // namespace Yx
