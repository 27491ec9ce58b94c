// Mesh drawing: the subsets of one mesh for one view, through a render
// context. The colour entry walks the subsets in order, binds each
// subset's material to the shader variables (kept bound across consecutive
// subsets of one material), chooses cull, blend, stencil and depth state
// and draws; "RenderHair" subsets are held back and drawn after the rest
// (back faces of two-sided ones first), with an optional depth prepass. The
// depth entry serves the depth and shadow passes. Counts come from the
// mesh as loaded (indices were checked against the vertices then); what a
// draw record adds (material indices, instance ranges) is checked here.
//
// Threading: the thread that owns the context.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

struct Frustum;
class Material;
class Mesh;
class MeshSubset;
class RenderContext;
class Texture;
class VertexBufferRecord;
class VertexDeclarationRecord;

// Per-instance multipliers and offsets of the drawn materials.
struct MaterialModifierValues {
    vec3 diffuse{1.0f, 1.0f, 1.0f};
    vec3 specular{1.0f, 1.0f, 1.0f};
    float incandescenceOffset = 0.0f;
    float transparency = 1.0f;
    // Each set bit takes the material's faded pass mask for its pass mask.
    uint32_t passOverrideMask = 0;
    float layerStrength = 1.0f;
    // Added to the material's two custom vectors.
    float customOffsets[8] = {};
};

// Where a subset's vertices start in the draw record's instance buffer, in
// vertices (see VertexOffsetFromBytes).
struct SubsetVertexOffset {
    uint32_t subset = 0;
    uint32_t vertexOffset = 0;
};

// The per-draw record the mesh snapshots' pass routines fill
// (render/scene/mesh_snapshot.h), by the names those routines use:
//
//   transform          modelMatrix          the snapshot's object-to-world
//   materialFactor     fade                 the snapshot's material factor
//   bonePalette        joints               skinned: the joint matrices
//   boneCount          jointCount           skinned: their count
//   skinList           vertexOffsets(+Count) skinned: the blend-shape slices
//   materials          materials(+Count)    the resolved material list
//   override           modifiers            MaterialModifierValues: the six
//                                           multipliers, incandescence,
//                                           fade alpha (transparency) and
//                                           the pass-selection mask
//                                           (passOverrideMask)
//   passIndex          quality              -1 (none) reads as 0
//   mirrored           mirrored
//   stencilHigh        stencilKey
//   materialsResolved  useMaterials
//   depthCastersOnly, depthParam, sizeScale, flagA, flagB, flagC,
//   listPresent, skinValue, partOverrides: carried under their own names
//   and never read by the draws below.
struct MeshDrawRecord {
    // 4x4 floats, row-vector convention; null is the identity.
    const float* modelMatrix = nullptr;
    // Applied to materials with Material::kFlagNoNormalMaps; 1: not fading.
    float fade = 1.0f;
    // 12 floats (three rows) per joint.
    const float* joints = nullptr;
    uint32_t jointCount = 0;
    // A per-instance copy of the vertices and its declaration (null: the
    // subset's own), used by the subsets listed in vertexOffsets.
    const VertexBufferRecord* instanceBuffer = nullptr;
    const VertexDeclarationRecord* instanceDeclaration = nullptr;
    const SubsetVertexOffset* vertexOffsets = nullptr;
    uint32_t vertexOffsetCount = 0;
    // The depth entry draws only subsets whose sphere meets it.
    const Frustum* shadowFrustum = nullptr;
    // One material per material index of the mesh (entries may be null).
    const Material* const* materials = nullptr;
    uint32_t materialCount = 0;
    const MaterialModifierValues* modifiers = nullptr;
    // Index range override; count 0 draws the whole buffer.
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    // The back-face rule of held-back subsets reads it.
    uint8_t quality = 0;
    uint8_t shadowPass = 0;
    uint8_t mirrored = 0;
    uint8_t greaterDepth = 0;
    uint8_t stencilEnable = 1;
    uint8_t stencilKey = 1;
    uint8_t useMaterials = 1;
    uint8_t forceDepthWrite = 0;
    // Carried, not read here (see the table above).
    float depthParam = 1.0f;
    // Multiplies the snapshot's size metric in the foliage ramps.
    float sizeScale = 1.0f;
    const void* partOverrides = nullptr;
    uint32_t skinValue = 0;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    uint8_t flagC = 0;
    uint8_t listPresent = 0;
    // Set in the depth lists: only opaque, non-fading snapshots draw depth.
    uint8_t depthCastersOnly = 0;
};

// Cull choices of the subset walk.
enum MeshCull : uint32_t { kMeshCullClockwise = 1, kMeshCullCounterClockwise = 2, kMeshCullNone = 3 };

// Colour passes.
void DrawMesh(const MeshDrawRecord& record, RenderContext& context, const Mesh& mesh);
// Depth and shadow passes (the mirrored flag is not consulted).
void DrawMeshDepth(const Mesh& mesh, RenderContext& context, const MeshDrawRecord& record);

// Binds material's constants and textures; false (nothing drawn) while its
// diffuse texture is not resident. modifiers may be null.
bool SetMaterialConstants(const MaterialModifierValues* modifiers, RenderContext& context, const Material& material,
                          float fade);
bool SetDepthMaterialConstants(RenderContext& context, const Material& material, bool alphaTested);

// The stencil reference that marks a material's pixels: 33-63 with the
// stencil key, else 1-31. From the object's address: the same for one
// material within a run, never part of a sort key.
uint8_t MaterialStencilReference(const Material& material, bool stencilKey);

// A ring slice's byte offset as a vertex offset of stride; false (reported)
// for an offset that is not a multiple of the stride, which would draw from
// the wrong vertex.
bool VertexOffsetFromBytes(uint32_t byteOffset, uint32_t stride, uint32_t& vertexOffset);

}  // namespace Yx
