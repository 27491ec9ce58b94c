// Mesh snapshots: what the frame build copies of a mesh it draws (keys,
// fade, level, matrix, the drawn level's mesh and materials), placed in the
// frame's arena. Prepare settles the level (falling back to a ready one),
// the fade-in, the foliage sway block and the resolved materials, maps the
// flags and enters the frame's lists; Draw and DrawDepth go through the
// device's mesh drawing. The dynamic kind carries the render-mesh
// component, the static kind the object cache's mesh instance.
//
// Ownership: the frame's arena (the frame's reset runs the destructors).
// Threading: filled and prepared on the building thread, drawn on the render
// thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/matrix44.h"
#include "core/shapes.h"
#include "render/device/mesh.h"
#include "render/device/mesh_draw.h"
#include "render/device/mesh_set.h"
#include "render/scene/render_snapshot.h"

namespace Yx {

class CoRenderMesh;
class Material;
class MeshInstance;
struct FoliageSimParams;

class MeshSnapshot : public RenderSnapshot {
public:
    // Below this fade a colour snapshot stops drawing.
    static constexpr float kMinFade = 0.001f;
    // The sway block: 22 floats, [0..2] unused.
    static constexpr uint32_t kSwayFloats = 22;

    // The colour draw; under pass mask 14 only blended or fading snapshots
    // draw (a depth draw first for the fading ones).
    bool Draw(RenderContext& context) override;
    bool DrawDepth(RenderContext& context) override;

    // Hands the snapshot to the shadow casters: sphere is the caster's world
    // sphere, reach how far its shadow falls.
    void AddShadowCaster(SceneFrame& frame, const Sphere& sphere, float reach);
    // The level's materials into the slots (null while not resident).
    void ResolveMaterials(const MeshInstance& instance);
    // The wind-sway constants of foliage into an arena block (none without
    // room).
    void BuildSwayBlock(const FoliageSimParams& params, const SceneFrame& frame, FrameArena& arena);

    uint8_t colour = 0;
    uint8_t nearByte = 0;
    uint8_t castsShadow = 0;
    int32_t level = 0;
    int32_t levelCount = 0;
    float scale = 100000.0f;
    float secondDepth = 1.0e9f;
    float screenSize = 0.0f;
    Matrix44 drawMatrix;
    int64_t screenSizeKey = 0;
    Array<const Material*> materials{kMEMTAG_SceneGraph};
    MeshRef mesh;
    int32_t passValue = -1;
    uint32_t passMask = 0;
    float* swayBlock = nullptr;
    Sphere shadowSphere;
    float shadowReach = 0.0f;

protected:
    // The steps both kinds share; false when the instance is not drawable
    // (it then fades in once it is, and the snapshot joins no list).
    bool PrepareMesh(SceneFrame& frame, MeshInstance& instance, uint32_t kindFlags);
    // The draw record of this snapshot.
    MeshDrawRecord MakeRecord(const RenderContext& context) const;
};

class StaticMeshSnapshot : public MeshSnapshot {
public:
    void Prepare(SceneFrame& frame, const vec3& viewPosition, TaskDispatcher* batch, FrameArena& arena) override;

    MeshInstance* instance = nullptr;
    // The foliage's wind parameters (null: no sway).
    const FoliageSimParams* foliage = nullptr;
};

class DynamicMeshSnapshot : public MeshSnapshot {
public:
    void Prepare(SceneFrame& frame, const vec3& viewPosition, TaskDispatcher* batch, FrameArena& arena) override;
    bool Draw(RenderContext& context) override;

    CoRenderMesh* component = nullptr;
    MaterialModifierValues modifiers;
};

}  // namespace Yx
