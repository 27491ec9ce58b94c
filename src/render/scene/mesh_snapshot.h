// Mesh snapshots: what the frame build copies of a mesh it draws (bounds,
// keys, fade, level and matrix), placed in the frame's arena. The dynamic
// kind carries the render-mesh component, the static kind the object cache's
// mesh instance.
//
// Ownership: the frame's arena (the frame's reset runs the destructors).
// Threading: filled on the building thread, read on the render thread.
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "core/matrix44.h"
#include "core/shapes.h"
#include "render/scene/render_snapshot.h"

namespace Yx {

class CoRenderMesh;
class MeshInstance;
struct SceneFrame;

class MeshSnapshot : public RenderSnapshot {
public:
    // Flag bits.
    static constexpr uint32_t kFlag_Colour = 0x80;
    // Hangs on another render mesh: sorts just behind it.
    static constexpr uint32_t kFlag_Attached = 0x4000;
    static constexpr uint32_t kFlag_AttachedParent = 0x10000;

    // Drawing arrives with the mesh-drawing stage; until then nothing.
    bool Draw(RenderContext&) override { return false; }
    bool DrawDepth(RenderContext&) override { return false; }

    // Hands the snapshot to the shadow casters: sphere is the caster's world
    // sphere, reach how far its shadow falls.
    void AddShadowCaster(SceneFrame& frame, const Sphere& sphere, float reach);

    SceneFrame* owner = nullptr;
    uint32_t flags = 0;
    uint8_t colour = 0;
    uint8_t nearByte = 0;
    uint8_t castsShadow = 0;
    int32_t level = 0;
    int32_t levelCount = 0;
    Box3 bounds;
    float sortDepth = 0.0f;
    int64_t sortKey = 0;
    float secondDepth = 0.0f;
    int64_t secondSortKey = 0;
    float fade = 1.0f;
    float shaderBlend = 1.0f;
    float screenSize = 0.0f;
    int64_t screenSizeKey = 0;
    float scale = 1.0f;
    Matrix44 drawMatrix;
    Sphere shadowSphere;
    float shadowReach = 0.0f;
};

class DynamicMeshSnapshot : public MeshSnapshot {
public:
    CoRenderMesh* component = nullptr;
};

class StaticMeshSnapshot : public MeshSnapshot {
public:
    MeshInstance* instance = nullptr;
};

}  // namespace Yx
