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

// A decal as the scene graph keeps it.
struct DecalRecord {
    Matrix44 placement;
    MaterialRef material;
    float lifetime = 0.0f;
    // 1 / t, or -1 when t is below 0.00001.
    float inverseFadeIn = -1.0f;
    float inverseFadeOut = -1.0f;
    float age = 0.0f;
    float opacity = 0.0f;
};

class DecalSnapshot : public RenderSnapshot {
public:
    // Reverse-ordered and blended, sorted first; the fade from the record's
    // age against its fade-in and fade-out (a negative rate: no fade).
    explicit DecalSnapshot(const DecalRecord& decal);
    // The decal's fade: opacity x the lesser of the fade-in and fade-out
    // shares, at most 1 (0 when not positive).
    static float FadeOf(const DecalRecord& decal);
    void Prepare(SceneFrame& frame, const vec3& viewPosition, TaskDispatcher* batch, FrameArena& arena) override;

    // Drawing arrives with the decal pass; until then nothing.
    bool Draw(RenderContext&) override { return false; }
    bool DrawDepth(RenderContext&) override { return false; }

    Matrix44 placement;
    MaterialRef material;
};

}  // namespace Yx
