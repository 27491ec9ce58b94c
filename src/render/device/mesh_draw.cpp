/*
 * Draws a mesh subset by subset into a render context: DrawMesh with full material state,
 * DrawMeshDepth with depth constants only. Both set the object constants once, then walk the
 * subsets in order, choosing a material again only when the run of equal subsets ends and skipping
 * those whose material does not draw in the context's pass mask. DrawMesh sets hair subsets aside
 * and draws them after the others, with a depth prepass first if the context asks for one. The
 * program-bound flag, depth offset and shader override live in the context, so they are saved or
 * reset around each use.
 */
#include "render/device/mesh_draw.h"

#include <algorithm>
#include <cstring>

#include "core/array.h"
#include "core/frustum.h"
#include "core/matrix44.h"
#include "core/trace.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_resource.h"
#include "render/device/device_state_cache.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/render_context.h"
#include "render/device/render_enums.h"
#include "render/device/shader_id.h"
#include "render/device/shader_var.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"

namespace Yx {

namespace {

// Depth offset added per bias level: a subset at level 3 is shifted by 0.00003.
constexpr float kDepthBiasStep = 0.00001f;
constexpr uint32_t kColourWriteAll = 15;
constexpr uint32_t kColourWriteNoAlpha = 7;

// Subset flag bytes.
enum SubsetFlag : uint32_t { kFoliage = 0, kFoliageDetail = 1, kDecalTransparency = 2, kSkip = 3, kShadowSkip = 4 };

// Turns a mesh cull choice into the device's word; a value that is neither counter-clockwise nor
// none falls back to clockwise.
constexpr uint32_t CullWord(uint32_t choice) {
    return choice == kMeshCullCounterClockwise ? kCullCounterClockwise
           : choice == kMeshCullNone           ? kCullNone
                                               : kCullClockwise;
}

void Set3Floats(RenderContext& context, uint32_t var, float x, float y, float z) {
    const float v[3] = {x, y, z};
    context.SetShaderVector3(var, v);
}

bool TwoSided(const Material& m) { return (m.flags & Material::kFlagDoubleSided) != 0; }
bool AlphaTested(const Material& m) { return m.blendMode == kBLEND_BinaryAlpha || m.blendMode == kBLEND_Alpha; }
bool HeldBack(const Material& m) { return (m.flags & Material::kFlagShaderRenderHair) != 0; }

// The passes a material draws in for a subset (bias: the subset has a
// depth-bias level and the rule for biased subsets applies).
uint32_t Passes(const Material& m, const MaterialModifierValues* modifiers, bool bias) {
    const uint32_t r = modifiers != nullptr ? modifiers->passOverrideMask : 0;
    // For a biased subset, a material with the scene-image flag draws in pass bit 0 alone,
    // whatever its own mask says.
    const uint32_t own = bias && (m.flags & Material::kFlagSceneImage) != 0 ? 1u : m.passMask;
    // Overridden bits come from the faded mask and the others from the material's own. With r =
    // 0110, faded = 0010 and own = 0101, the result is 0010 | 0001 = 0011.
    return (r & m.fadedPassMask) | (own & ~r);
}

// Returns null both for an index outside the list, which is counted as skipped, and for a null
// entry in the list, which is not. Callers must test the result before using it.
const Material* MaterialOf(const MeshDrawRecord& record, const MeshSubset& subset, RenderContext& context) {
    if (subset.materialIndex >= record.materialCount || record.materials == nullptr) {
        // A material index past the resolved list: never read past it.
        ++context.skippedSubsets;
        return nullptr;
    }
    return record.materials[subset.materialIndex];
}

void ObjectConstants(const MeshDrawRecord& record, RenderContext& context, const Mesh& mesh, bool skinning) {
    Matrix44 model;
    if (record.modelMatrix != nullptr)
        std::memcpy(&model.m[0][0], record.modelMatrix, sizeof(model));
    Matrix44 worldToCamWorld;
    std::memcpy(&worldToCamWorld.m[0][0], context.worldToCamWorld, sizeof(worldToCamWorld));
    const Matrix44 product = model * worldToCamWorld;
    context.SetShaderMatrix(ShaderVars::g_mModelToCamWorld, &product.m[0][0]);
    // Centre and half extent of the box: a side from -1 to 3 gives centre 1 and range 2, so centre
    // plus or minus range gives the side back.
    const vec3 centre = (mesh.boxB.min + mesh.boxB.max) * 0.5f;
    const vec3 range = (mesh.boxB.max - mesh.boxB.min) * 0.5f;
    const float c[3] = {centre.x, centre.y, centre.z};
    const float r[3] = {range.x, range.y, range.z};
    context.SetShaderVector3(ShaderVars::g_vSubsetCenter, c);
    context.SetShaderVector3(ShaderVars::g_vSubsetRange, r);
    // Skinning needs all three: the caller's wish, a mesh whose second value is not negative, and
    // joint matrices in the record.
    context.SetShaderBool(ShaderVars::g_bSkinning, skinning && mesh.secondShort >= 0 && record.joints != nullptr);
}

// The subset's vertex offset in the record's instance buffer, or false.
bool FindVertexOffset(const MeshDrawRecord& record, uint32_t subsetIndex, uint32_t& offset) {
    if (record.instanceBuffer == nullptr || record.vertexOffsets == nullptr)
        return false;
    // The first entry for the subset wins. Without one, offset stays untouched, so callers pass a
    // null pointer on false instead of relying on its value.
    for (uint32_t i = 0; i < record.vertexOffsetCount; ++i)
        if (record.vertexOffsets[i].subset == subsetIndex) {
            offset = record.vertexOffsets[i].vertexOffset;
            return true;
        }
    return false;
}

// What a subset is really drawn from once an instance buffer has replaced its own first stream.
// The declaration is needed again after the draw, by ResetInstanceFrequency.
struct SubsetGeometry {
    const VertexBufferRecord* vertices = nullptr;
    const VertexDeclarationRecord* declaration = nullptr;
    uint32_t byteOffset = 0;
};

// Geometry and skinning of a subset; false (counted) when it cannot be
// drawn from what it names.
bool BindSubsetGeometry(RenderContext& context, const MeshSubset& subset, const MeshDrawRecord& record,
                        const uint32_t* vertexOffset, SubsetGeometry& out) {
    out.vertices = subset.streams.IsEmpty() ? nullptr : subset.streams[0];
    out.declaration = subset.declaration;
    if (vertexOffset != nullptr) {
        // A non-null offset comes from FindVertexOffset, which succeeds only when the record has
        // an instance buffer, so the pointer can be followed here. The sum below is taken in 64
        // bits so that a huge offset cannot wrap round and pass the test.
        const VertexBufferRecord& instance = *record.instanceBuffer;
        // An instance range past the buffer is never drawn.
        if (uint64_t(*vertexOffset) + subset.vertexCount > instance.VertexCount()) {
            ++context.skippedSubsets;
            return false;
        }
        out.vertices = &instance;
        if (record.instanceDeclaration != nullptr)
            out.declaration = record.instanceDeclaration;
        // The record counts in vertices and the stream in bytes: vertex 100 at a stride of 32
        // starts at byte 3200.
        out.byteOffset = *vertexOffset * instance.Stride();
    }
    // Tested before any constant or stream is set, so a refused subset changes nothing in the
    // context but the counter.
    if (out.vertices == nullptr || out.declaration == nullptr || subset.indices == nullptr) {
        ++context.skippedSubsets;
        return false;
    }
    context.SetShaderBool(ShaderVars::g_bRigidSkinning, subset.rigidSkinning != 0);
    if (record.joints != nullptr) {
        // A subset without a joint list of its own names the skeleton's
        // joints directly; leaving the palette alone would skin it with the
        // previous draw's bones (or none).
        uint16_t indices[256];
        // Capped at the size of the local array. An empty joint list gives length 0, and the call
        // below then gets a null list.
        const uint32_t length = std::min<uint32_t>(subset.joints.Count(), 256);
        for (uint32_t i = 0; i < length; ++i)
            indices[i] = subset.joints[i];
        context.SetSkinningMatrices(record.joints, record.jointCount, length != 0 ? indices : nullptr, length);
    }
    context.SetGeometry(*out.vertices, *out.declaration, subset.indices, out.byteOffset);
    // SetGeometry has bound stream 0; the further streams go straight to the device. They start at
    // offset 0 even when an instance range replaces stream 0, and a stream without a device buffer
    // binds null.
    if (gfx::Device* device = context.Device())
        for (uint32_t s = 1; s < subset.streams.Count() && s < kMaxMeshStreams; ++s) {
            const VertexBufferRecord* stream = subset.streams[s];
            device->SetStreamSource(s, stream->Device() != nullptr ? stream->Device()->Buffer() : nullptr, 0,
                                    stream->Stride());
        }
    return true;
}

// Puts stream 0's frequency back to 1 after a draw whose declaration has an instance part, so that
// the setting does not carry over into the next draw.
void ResetInstanceFrequency(RenderContext& context, const SubsetGeometry& geometry) {
    if (geometry.declaration->Instance() != nullptr)
        if (gfx::Device* device = context.Device())
            device->SetStreamSourceFreq(0, 1);
}

void SetColourWrite1(RenderContext& context, uint32_t value) {
    // The cached value spares the device a call when nothing changes. It is updated even without a
    // device, so every change of this state has to go through here to keep the two in step.
    uint32_t& shadow = context.Cache().colourWrite[1];
    if (shadow == value)
        return;
    shadow = value;
    if (gfx::Device* device = context.Device())
        device->SetRenderState(gfx::RenderState::kColourWriteEnable1, value);
}

// How DrawSubset sets up a draw when no program is bound yet. Zero for blend or stencilMode means
// that the state is left alone, not that a mode numbered zero is set.
struct StateChoice {
    uint32_t cull = kMeshCullClockwise;
    int32_t blend = 0;
    int32_t stencilMode = 0;
    uint8_t stencilReference = 0;
};

// Draws one subset in one of two ways. If a program is already bound, it only issues the draw and
// ignores the state choice; otherwise it binds the shader, applies the choice and draws. A biased
// subset changes the depth offset around either way, and the old value is put back at the end.
void DrawSubset(RenderContext& context, const MeshSubset& subset, const MeshDrawRecord& record,
                const uint32_t* vertexOffset, const StateChoice& state) {
    SubsetGeometry geometry;
    if (!BindSubsetGeometry(context, subset, record, vertexOffset, geometry))
        return;
    const IndexBufferRecord& indices = *subset.indices;
    const uint32_t bias = subset.depthBiasLevel;
    const float offset = context.DepthOffset();
    if (bias != 0) {
        // DrawMesh raises this flag for biased subsets with a blending material; their draw then
        // leaves the alpha of colour target 1 as it was.
        if (context.Cache().blendedDecal)
            SetColourWrite1(context, kColourWriteNoAlpha);
        context.SetDepthOffset(offset + float(bias) * kDepthBiasStep);
    }
    if (context.ProgramBound()) {
        context.DrawIndexed(indices.Primitive(), indices.Count(), 0, subset.vertexCount);
        context.SetProgramBound(true);
    } else {
        context.BindShader();
        if (state.blend != 0)
            context.SetBlendMode(state.blend);
        // Forced depth writing leaves out biased subsets, which keep the depth-write state they
        // already have.
        if (record.forceDepthWrite != 0 && bias == 0)
            context.Cache().Wanted().words[kRSW_ZWriteEnable] = 1;
        if (record.stencilEnable != 0 && state.stencilMode != 0)
            context.SetStencilMode(state.stencilMode, state.stencilReference);
        context.SetDepthFunction(record.greaterDepth != 0);
        context.SetCull(CullWord(state.cull));
        // A non-zero count in the record narrows the draw to that index range; zero draws the
        // whole index buffer.
        if (record.indexCount != 0)
            context.DrawIndexed(indices.Primitive(), record.indexCount, record.firstIndex, subset.vertexCount);
        else
            context.DrawIndexed(indices.Primitive(), indices.Count(), 0, subset.vertexCount);
        // Each branch sets the flag to the value it was entered with, so the next subset in the
        // caller's loop takes the same branch.
        context.SetProgramBound(false);
    }
    if (bias != 0) {
        SetColourWrite1(context, kColourWriteAll);
        // The saved value is written back rather than the step subtracted, so rounding cannot
        // build up over many subsets.
        context.SetDepthOffset(offset);
    }
    ResetInstanceFrequency(context, geometry);
}

// A hair subset waiting for its draw. The pointers lead into the mesh and the record's material
// list, so an entry is good only during the DrawMesh call that made it. The index is kept because
// instance offsets are looked up by subset position.
struct Deferred {
    const MeshSubset* subset;
    uint32_t index;
    const Material* material;
};
using DeferredList = Array<Deferred>;

// Sets the full material constants only for a colour draw with no program bound and no shader
// override. In the other cases it sets the depth constants and, unless a program is bound,
// requests the override shader. False means that the material's subsets must not be drawn.
bool BindMaterialForSubset(const MeshDrawRecord& record, const Material& m, RenderContext& context, bool depthOnly) {
    if (!depthOnly && !context.ProgramBound() && context.shaderOverride == nullptr)
        return SetMaterialConstants(record.modifiers, context, m, record.fade);
    if (!SetDepthMaterialConstants(context, m, AlphaTested(m)))
        return false;
    if (!context.ProgramBound())
        context.RequestShader(context.shaderOverride);
    return true;
}

// lastBound: the material bound last within this list, kept across calls.
void DrawDeferredSubset(bool depthOnly, RenderContext& context, const Deferred& entry, const MeshDrawRecord& record,
                        const Material*& lastBound, bool& lastFailed, uint32_t cull, bool prepass) {
    if (entry.material == nullptr)
        return;
    // The outcome is remembered with the material, so entries that share it neither bind it again
    // nor retry a failed bind.
    if (entry.material != lastBound) {
        lastBound = entry.material;
        lastFailed = !BindMaterialForSubset(record, *entry.material, context, depthOnly);
    }
    if (lastFailed)
        return;
    if (prepass)
        Set3Floats(context, ShaderVars::g_vTransparencyFloats, 1.0f, 1.0f, entry.material->depthPrepassThreshold);
    uint32_t offset = 0;
    const bool hasOffset = FindVertexOffset(record, entry.index, offset);
    // The stencil fields keep their zero defaults, so hair draws do not set a stencil mode.
    StateChoice state;
    state.cull = cull;
    state.blend = entry.material->effectiveBlendMode;
    DrawSubset(context, *entry.subset, record, hasOffset ? &offset : nullptr, state);
}

void DrawDepthPrepass(RenderContext& context, const DeferredList& deferred, const MeshDrawRecord& record) {
    const ShaderId* previous = context.shaderOverride;
    // With an override in place, depth constants go with the built-in mesh shader. The caller's
    // override is put back after the loop, because the colour draws that follow choose their path
    // by it.
    context.shaderOverride = &ShaderId::BuiltIn(ShaderIds::RenderMesh);
    context.SetShaderBool(ShaderVars::g_bDepth, true);
    context.SetShaderBool(ShaderVars::g_bDecalTrans, false);
    context.SetShaderBool(ShaderVars::g_bFoliage, false);
    context.SetShaderBool(ShaderVars::g_bFoliageDetail, false);
    const Material* last = nullptr;
    bool failed = false;
    // Every listed subset that asks for the prepass is covered.
    for (const Deferred& entry : deferred)
        if (entry.material != nullptr && entry.material->blendMode == kBLEND_Alpha &&
            (entry.material->flags & Material::kFlagDepthPrepass) != 0)
            DrawDeferredSubset(true, context, entry, record, last, failed, kMeshCullClockwise, true);
    context.shaderOverride = previous;
    context.SetShaderBool(ShaderVars::g_bDepth, false);
    Set3Floats(context, ShaderVars::g_vTransparencyFloats, 1.0f, 1.0f, 0.5f);
}

// Draws hair in two sweeps, back faces from last to first, then front faces from first to last.
// Both share the last bound material: with two-sided entries A and B the order is B, A, A, B, and
// A is bound once for both of its draws in the middle.
void DrawDeferredSubsets(RenderContext& context, const DeferredList& deferred, const MeshDrawRecord& record) {
    const Material* last = nullptr;
    bool failed = false;
    // Back faces of two-sided materials first, last entry first.
    for (uint32_t i = deferred.Count(); i-- > 0;) {
        const Material* m = deferred[i].material;
        // Below quality 2 every two-sided material gets the back-face sweep; from 2 up only those
        // with a blend mode below alpha do.
        if (m != nullptr && TwoSided(*m) && (record.quality < 2 || m->blendMode < kBLEND_Alpha))
            DrawDeferredSubset(false, context, deferred[i], record, last, failed, kMeshCullCounterClockwise, false);
    }
    for (const Deferred& entry : deferred)
        DrawDeferredSubset(false, context, entry, record, last, failed, kMeshCullClockwise, false);
}

}  // namespace

void DrawMesh(const MeshDrawRecord& record, RenderContext& context, const Mesh& mesh) {
    ObjectConstants(record, context, mesh, true);
    constexpr uint32_t kInline = 16;
    // Room on the stack for the first 16 hair subsets, so the list starts without an allocation.
    Deferred inlineDeferred[kInline];
    DeferredList deferred(inlineDeferred, kInline, kMEMTAG_Container);
    // No subset has material index -1, so the first one not skipped goes through the material
    // choice.
    int32_t previousIndex = -1;
    bool previousBias = false;
    bool rejected = true;
    bool heldBack = false;
    const Material* current = nullptr;
    StateChoice state;
    DeviceStateCache& cache = context.Cache();
    for (uint32_t i = 0; i < mesh.subsets.Count(); ++i) {
        const MeshSubset& subset = *mesh.subsets[i];
        if (subset.flags[kSkip] != 0)
            continue;
        const bool bias = subset.depthBiasLevel != 0;
        // The bias counts as well as the material, because both the pass mask and the
        // blended-decal flag depend on it.
        if (subset.materialIndex != previousIndex || bias != previousBias) {
            previousIndex = subset.materialIndex;
            previousBias = bias;
            // Set before the tests, so that each early continue below also rejects the following
            // subsets of the same material and bias without testing them again.
            rejected = true;
            const Material* m = MaterialOf(record, subset, context);
            if (m == nullptr || (Passes(*m, record.modifiers, bias) & context.passMask) == 0)
                continue;
            cache.blendedDecal = bias && m->blendMode > kBLEND_BinaryAlpha;
            current = m;
            heldBack = HeldBack(*m);
            // Hair materials are not bound here: other materials may be bound before the deferred
            // list is drawn, and that code binds its own.
            if (!heldBack) {
                bool bound;
                if (context.ProgramBound() || context.shaderOverride != nullptr) {
                    bound = SetDepthMaterialConstants(context, *m, AlphaTested(*m));
                    // A program that is already bound stays in use, so a shader is requested only
                    // when there is none.
                    if (bound && !context.ProgramBound())
                        context.RequestShader(context.shaderOverride);
                } else {
                    bound = SetMaterialConstants(record.modifiers, context, *m, record.fade);
                }
                if (!bound)
                    continue;
                // Two-sided materials are drawn here in one go without culling, whereas deferred
                // hair draws its back and front faces separately.
                state.cull = TwoSided(*m) ? kMeshCullNone : kMeshCullClockwise;
                // Only the lowest six pass bits bring in the blend mode and stencil reference. A
                // mask of 0x40 gives 0 here, and the zeros below make DrawSubset leave both states
                // alone.
                if ((context.passMask & 0x3F) != 0) {
                    state.blend = m->effectiveBlendMode;
                    state.stencilMode = 1;
                    state.stencilReference = MaterialStencilReference(*m, record.stencilKey != 0);
                } else {
                    state.blend = 0;
                    state.stencilMode = 0;
                }
            }
            rejected = false;
        }
        if (rejected)
            continue;
        if (heldBack) {
            deferred.PushBack(Deferred{&subset, i, current});
            continue;
        }
        uint32_t offset = 0;
        const bool hasOffset = FindVertexOffset(record, i, offset);
        context.SetShaderBool(ShaderVars::g_bDecalTrans, subset.flags[kDecalTransparency] != 0);
        context.SetShaderBool(ShaderVars::g_bFoliage, subset.flags[kFoliage] != 0);
        context.SetShaderBool(ShaderVars::g_bFoliageDetail, subset.flags[kFoliageDetail] != 0);
        // Mirroring reverses the winding, so the culled side is swapped. This is done on a copy
        // because state serves every subset of the run, and swapping it in place would undo the
        // swap on the next one.
        StateChoice chosen = state;
        if (record.mirrored != 0 && chosen.cull != kMeshCullNone)
            chosen.cull = chosen.cull == kMeshCullClockwise ? kMeshCullCounterClockwise : kMeshCullClockwise;
        DrawSubset(context, subset, record, hasOffset ? &offset : nullptr, chosen);
    }
    // Put back before the hair is drawn, so it happens on the early return too.
    context.SetCull(kCullClockwise);
    cache.blendedDecal = false;
    if (deferred.IsEmpty())
        return;
    if (context.depthPrepass)
        DrawDepthPrepass(context, deferred, record);
    DrawDeferredSubsets(context, deferred, record);
}

// Keeps one program bound over neighbouring subsets that agree in material, foliage flags, rigid
// skinning and bias, and binds again only when one of these changes. On return no program is bound
// and the depth offset is the one found on entry.
void DrawMeshDepth(const Mesh& mesh, RenderContext& context, const MeshDrawRecord& record) {
    const bool skinned = mesh.secondShort >= 0;
    ObjectConstants(record, context, mesh, skinned);
    // A copy, so that the joints can be dropped for an unskinned mesh without touching the
    // caller's record. BindSubsetGeometry then leaves the skinning matrices alone.
    MeshDrawRecord local = record;
    if (!skinned)
        local.joints = nullptr;
    Matrix44 model;
    if (record.modelMatrix != nullptr)
        std::memcpy(&model.m[0][0], record.modelMatrix, sizeof(model));
    const float baseOffset = context.DepthOffset();
    int32_t previousIndex = -1;
    bool rejected = false;
    bool alphaTestedSeen = false;
    bool cullChanged = false;
    uint32_t cull = kMeshCullClockwise;
    // What the previous drawn subset set under the bound program.
    bool havePrevious = false;
    uint8_t previousFlags[3] = {};
    uint8_t previousBias = 0;
    for (uint32_t i = 0; i < mesh.subsets.Count(); ++i) {
        const MeshSubset& subset = *mesh.subsets[i];
        // A shadow pass goes by its own skip flag and also leaves out biased subsets; other depth
        // passes look only at the general skip flag.
        if (record.shadowPass != 0 ? (subset.flags[kShadowSkip] != 0 || subset.depthBiasLevel != 0)
                                   : subset.flags[kSkip] != 0)
            continue;
        if (record.useMaterials != 0) {
            // The index alone decides here, since Passes is asked without the bias rule and gives
            // the same answer for all subsets of a material.
            if (subset.materialIndex != previousIndex) {
                previousIndex = subset.materialIndex;
                rejected = true;
                const Material* m = MaterialOf(record, subset, context);
                if (m == nullptr || (Passes(*m, record.modifiers, false) & context.passMask) == 0)
                    continue;
                // Clearing the flag makes the test further down bind the shader again, now with
                // the new material's constants.
                context.SetProgramBound(false);
                const bool alpha = AlphaTested(*m);
                // Noted before the constants are set, so the albedo texture is reset at the end
                // even if setting them fails.
                alphaTestedSeen = alphaTestedSeen || alpha;
                if (!SetDepthMaterialConstants(context, *m, alpha))
                    continue;
                context.RequestShader(context.shaderOverride);
                cull = TwoSided(*m) ? kMeshCullNone : kMeshCullClockwise;
                havePrevious = false;
                rejected = false;
            }
            if (rejected)
                continue;
        } else {
            // Without materials every subset is drawn as opaque and culled clockwise, so no alpha
            // setting from an earlier draw can cut holes in it.
            context.SetShaderBool(ShaderVars::g_bBinaryAlpha, false);
            context.SetShaderBool(ShaderVars::g_bTextureAlpha, false);
            Set3Floats(context, ShaderVars::g_vTransparencyFloats, 1.0f, 1.0f, 0.5f);
            cull = kMeshCullClockwise;
        }
        // Only draws without joints are tested against the frustum: joints can move vertices out
        // of the subset's stored sphere, and a visible part could be dropped.
        if (local.joints == nullptr && record.shadowFrustum != nullptr &&
            !Frustum::IntersectsBounds(subset.sphere, *record.shadowFrustum, model))
            continue;
        SubsetGeometry geometry;
        uint32_t offset = 0;
        const bool hasOffset = FindVertexOffset(record, i, offset);
        if (!BindSubsetGeometry(context, subset, local, hasOffset ? &offset : nullptr, geometry))
            continue;
        const uint8_t flags[3] = {subset.flags[kFoliage], subset.flags[kFoliageDetail], subset.rigidSkinning};
        // True for the first subset drawn, after a change of material, and when a flag or the bias
        // level differs from the last bind.
        if (!havePrevious || !context.ProgramBound() || std::memcmp(flags, previousFlags, 3) != 0 ||
            subset.depthBiasLevel != previousBias) {
            context.SetShaderBool(ShaderVars::g_bFoliage, flags[0] != 0);
            context.SetShaderBool(ShaderVars::g_bFoliageDetail, flags[1] != 0);
            context.SetShaderBool(ShaderVars::g_bRigidSkinning, flags[2] != 0);
            // Counted from the offset on entry, not from the previous subset's: level 2 after
            // level 1 gives the base plus 0.00002, not 0.00003.
            context.SetDepthOffset(baseOffset + float(subset.depthBiasLevel) * kDepthBiasStep);
            context.RequestShader(context.shaderOverride);
            // Bound after the constants and the depth offset are set, so that the program is
            // chosen with this subset's values in place.
            context.BindShader();
            std::memcpy(previousFlags, flags, 3);
            previousBias = subset.depthBiasLevel;
            havePrevious = true;
        }
        if (CullWord(cull) != kCullClockwise)
            cullChanged = true;
        context.SetCull(CullWord(cull));
        const IndexBufferRecord& indices = *subset.indices;
        context.DrawIndexed(indices.Primitive(), indices.Count(), 0, subset.vertexCount);
        // The program stays bound for the next subset of the same kind.
        context.SetProgramBound(true);
        ResetInstanceFrequency(context, geometry);
    }
    if (cullChanged)
        context.SetCull(kCullClockwise);
    context.SetProgramBound(false);
    context.SetDepthOffset(baseOffset);
    // An alpha-tested material may have put its own texture in the albedo slot; the white default
    // replaces it so that later draws do not sample it.
    if (alphaTestedSeen)
        context.SetShaderTexture(ShaderVars::g_samAlbedo, context.defaultTextures[kDefaultTextureWhite]);
}

// Converts a byte offset into the vertex offset that draw records use. At stride 32, byte 96 gives
// vertex 3, while byte 100 leaves a remainder of 4 and is refused. A zero stride is caught before
// the division, and on false vertexOffset is not written.
bool VertexOffsetFromBytes(uint32_t byteOffset, uint32_t stride, uint32_t& vertexOffset) {
    if (stride == 0 || byteOffset % stride != 0) {
        Trace::Printf(TT_Render, TL_Error, "VertexOffsetFromBytes: offset %u is not a multiple of stride %u",
                      byteOffset, stride);
        return false;
    }
    vertexOffset = byteOffset / stride;
    return true;
}

}  // namespace Yx
