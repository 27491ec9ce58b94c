// Mesh snapshots: what the frame build copies of a mesh it draws (keys,
// fade, level, matrix, the drawn level's mesh and materials), placed in the
// frame's arena. Prepare settles the level (falling back to a ready one),
// the fade-in, the foliage sway block and the resolved materials, maps the
// flags and enters the frame's lists; Draw and DrawDepth go through the
// pass routines below into the device's mesh drawing. The dynamic kind
// carries the render-mesh component, the static kind the object cache's
// mesh instance.
//
// Pass routines: DrawColour and DrawShadowDepth fill the draw record and
// issue one colour or depth draw; DrawCombined is pass mask 14, in which a
// fading or late-blended snapshot (flags 0x30) draws depth under pass mask 8
// with "RenderMesh" forced and g_bDepth set, then colour under 8, and a
// blended one (0x2) colour under 6; the pass mask is restored afterwards.
// Under other masks Draw runs DrawColour; DrawDepth runs DrawShadowDepth.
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
class CoSkeleton;
class Material;
class MeshInstance;
struct FoliageSimParams;
struct SkinningBlockHeader;
class VertexBufferRecord;

class MeshSnapshot : public RenderSnapshot {
public:
    // Below this fade a colour snapshot stops drawing.
    static constexpr float kMinFade = 0.001f;
    // The sway block: 22 floats, [0..2] unused.
    static constexpr uint32_t kSwayFloats = 22;

    // Hands the snapshot to the shadow casters: sphere is the caster's world
    // sphere, reach how far its shadow falls.
    void AddShadowCaster(SceneFrame& frame, const Sphere& sphere, float reach);
    // The level's materials into the slots (null while not resident); with
    // material modifiers, a slot whose material has a modifier group draws
    // a modified copy placed in the frame's arena (the shared material when
    // there is no room). Answers the mapped render flags of the copies.
    uint32_t ResolveMaterials(MeshInstance& instance, SceneFrame& frame);
    // The wind-sway constants of foliage into an arena block (none without
    // room).
    void BuildSwayBlock(const FoliageSimParams& params, const SceneFrame& frame, FrameArena& arena);

    // Floats of the sway block: offset [3..6], wind [7..9], branch and leaf
    // bend ranges [10..11] and [12..13], branch and leaf parameters
    // [14..17] and [18..21].
    enum : uint32_t {
        kSway_Offset = 3,
        kSway_Wind = 7,
        kSway_BranchRange = 10,
        kSway_LeafRange = 12,
        kSway_BranchParams = 14,
        kSway_LeafParams = 18,
    };
    // The ramps of the foliage motion over the size metric s (screenSize x
    // params.sizeScale): a from 0 at kFoliageRamp[0] to 1 at [1], b from 0
    // at [2] to 1 at [3].
    static constexpr float kFoliageRamp[4] = {0.05f, 0.1f, 0.125f, 0.16f};
    // The foliage constants from the sway block (nothing without one).
    void SetFoliageConstants(const MeshDrawRecord& params, RenderContext& context) const;
    // The two per-pass draw caches (the bound material and program), which
    // a change of pass mask invalidates.
    static void ResetPassCaches(RenderContext& context);

    uint8_t colour = 0;
    uint8_t nearByte = 0;
    uint8_t castsShadow = 0;
    // The owner's static-lights-only switch (dynamic meshes; the byte sits
    // in room the layout has).
    uint8_t staticLightsOnly = 0;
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
    // The first steps both kinds share (level fallback, mesh, fade); false
    // when the instance is not drawable (it then fades in once it is, and
    // the snapshot joins no list).
    bool BeginMesh(SceneFrame& frame, MeshInstance& instance);
    // The last ones: materials, flags and the frame's lists (none without
    // colour).
    void FinishMesh(SceneFrame& frame, MeshInstance& instance, uint32_t kindFlags);
    // Before a colour draw: the shadow receiver's textures (the frame's
    // overlay and atlas when near, white otherwise) and the object lights
    // (bound under the blended passes or with kFlag_LightsEveryPass, else
    // reset).
    void BindReceiverState(RenderContext& context) const;
    // The colour record's fields both kinds fill (transform, pass index,
    // materials, material factor, the carried bytes).
    void FillColourRecord(MeshDrawRecord& params, const RenderContext& context) const;
    // The cast filter of the depth routines.
    bool CastsDepth(const MeshDrawRecord& params) const;
    // Pass 14 for either kind through its own routines (Kind: the
    // snapshot's class).
    template <class Kind>
    static bool Combined(const Kind& snapshot, const MeshDrawRecord& params, RenderContext& context, const Mesh& data);
    // Draw and DrawDepth for either kind: nothing until the mesh is
    // resident, then its own pass routines.
    template <class Kind>
    static bool DrawResident(const Kind& snapshot, RenderContext& context);
    template <class Kind>
    static bool DrawResidentDepth(const Kind& snapshot, RenderContext& context);
    // Enters a draw of data in the owner frame's record.
    void NoteDrawn(const Mesh& data, bool colour) const;
};

class StaticMeshSnapshot : public MeshSnapshot {
public:
    void Prepare(SceneFrame& frame, const vec3& viewPosition, TaskDispatcher* batch, FrameArena& arena) override;
    bool Draw(RenderContext& context) override;
    bool DrawDepth(RenderContext& context) override;

    // params: the caller's defaults, completed here. Always draws (true).
    bool DrawColour(MeshDrawRecord& params, RenderContext& context, const Mesh& data) const;
    // Nothing with params.depthCastersOnly unless the snapshot is opaque
    // and not fading; answers whether it drew.
    bool DrawShadowDepth(MeshDrawRecord& params, RenderContext& context, const Mesh& data) const;
    // Answers whether anything drew.
    bool DrawCombined(const MeshDrawRecord& params, RenderContext& context, const Mesh& data) const;

    MeshInstance* instance = nullptr;
    // The foliage's wind parameters (null: no sway).
    const FoliageSimParams* foliage = nullptr;
};

// A part of the mesh whose blend-shaped vertices were copied into the
// frame's dynamic vertex ring, at a byte offset.
struct RingSlice {
    uint32_t part = 0;
    uint32_t byteOffset = 0;
};

// What a dynamic snapshot of a blend-shaped mesh keeps, in the frame's
// arena (most meshes have none, and the snapshot stays small): the
// skeleton's weights and the ring slices its finalize step takes.
struct BlendShapeCopy {
    const float* weights = nullptr;
    uint32_t weightCount = 0;
    // Room for one slice per part of the mesh.
    RingSlice* slices = nullptr;
    uint32_t sliceCount = 0;
    uint32_t sliceCapacity = 0;
    // The ring the slices were taken from, or null.
    VertexBufferRecord* ring = nullptr;
};

class DynamicMeshSnapshot : public MeshSnapshot {
public:
    // Besides the shared steps: the skinning job on batch, the blend-shape
    // weights, the owner's modifiers and the skeleton's detail level.
    void Prepare(SceneFrame& frame, const vec3& viewPosition, TaskDispatcher* batch, FrameArena& arena) override;
    bool Draw(RenderContext& context) override;
    // Nothing while the skinning job holds fewer joints than the mesh data
    // skins with.
    bool DrawDepth(RenderContext& context) override;

    // False, drawing nothing, while the palette holds fewer joints than the
    // mesh skins with.
    bool DrawColour(MeshDrawRecord& params, RenderContext& context, const Mesh& data) const;
    bool DrawShadowDepth(MeshDrawRecord& params, RenderContext& context, const Mesh& data) const;
    bool DrawCombined(const MeshDrawRecord& params, RenderContext& context, const Mesh& data) const;
    // Copies the parts moved by a blend-shape weight into the frame's ring
    // (render thread); a part the ring has no room for draws unshaped.
    void Finalize(SceneFrame& frame, TaskDispatcher* batch) override;

    CoRenderMesh* component = nullptr;
    MaterialModifierValues modifiers;
    // The skinning matrices (filled by the job on the frame's batch), or
    // null.
    const SkinningBlockHeader* skinning = nullptr;
    // The blend shapes, or null.
    BlendShapeCopy* blendShapes = nullptr;

    // The joints data's parts skin with (the highest joint + 1).
    static uint32_t JointsUsed(const Mesh& data);

private:
    void StartSkinning(SceneFrame& frame, TaskDispatcher* batch, const Mesh& data);
    // The draw record's skinning and ring fields; offsets receives the
    // slices as vertex offsets (a slice not on a vertex boundary is left
    // out, reported).
    void AddSkinningAndRing(MeshDrawRecord& record, Array<SubsetVertexOffset>& offsets) const;
};

// A skeleton component whose skeleton parent is a live entity.
bool IsAttachedSkeleton(const CoSkeleton& skeleton);

}  // namespace Yx
