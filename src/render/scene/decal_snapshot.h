// DecalSnapshot: a frame's copy of one recent decal of the scene graph (its
// placement, material and opacity), drawn through the decal quad. The
// decal's material is shared: the draw sets the decal shader on a copy.
//
// Ownership: the frame's arena. Threading: filled on the main thread, read
// on the render thread.
#pragma once

#include "core/box3.h"
#include "core/matrix44.h"
#include "render/device/material.h"
#include "render/scene/render_snapshot.h"

namespace Yx {

class Mesh;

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

    // The decal model (the unit quad) with the placement as model matrix
    // and a copy of the material under the "RenderDecal" shader, faded by
    // the decal's fade times the material's transparency; nothing while
    // the material or the model is missing.
    bool Draw(RenderContext& context) override;
    bool DrawDepth(RenderContext&) override { return false; }

    // The scene graph's decal model (not owned; null: decals draw nothing).
    static void SetDecalModel(const Mesh* model);
    static const Mesh* DecalModel();

    Matrix44 placement;
    MaterialRef material;
};

}  // namespace Yx
