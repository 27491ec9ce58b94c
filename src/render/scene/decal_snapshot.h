// DecalSnapshot: a frame's copy of one recent decal of the scene graph (its
// placement, material and opacity), drawn through the decal quad.
//
// Ownership: the frame's arena. Threading: filled on the main thread, read
// on the render thread.
#pragma once

#include "core/box3.h"
#include "core/matrix44.h"
#include "render/device/material.h"
#include "render/scene/render_snapshot.h"

namespace Yx {

class DecalSnapshot : public RenderSnapshot {
public:
    // Drawing arrives with the decal pass; until then nothing.
    bool Draw(RenderContext&) override { return false; }
    bool DrawDepth(RenderContext&) override { return false; }

    Matrix44 placement;
    MaterialRef material;
    float opacity = 0.0f;
    Box3 bounds;
};

}  // namespace Yx
