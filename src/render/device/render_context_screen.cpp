// Screen-space passes: one textured rectangle over a target with an image
// shader, and the cube mip chain drawn face by face through sized targets.
#include <algorithm>
#include <cstring>

#include "core/matrix44.h"
#include "platform/gfx/gfx_device.h"
#include "render/device/graphics_manager.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/mesh_draw.h"
#include "render/device/render_context.h"
#include "render/device/render_context_screen.h"
#include "render/device/render_enums.h"
#include "render/device/shader_binding.h"
#include "render/device/texture.h"

namespace Yx {

// Turns left, top, right, bottom into x, y, width, height in pixels. For a 256 x 128 texture and
// {0.25, 0, 0.75, 1} the rectangle is {64, 0, 128, 128} and the texel size is {1/256, 1/128}. The
// texel size is that of the whole texture, whatever part normalized picks.
void RenderContext::SetPixelRect(uint32_t rectVar, uint32_t texelVar, float width, float height,
                                 const float* normalized) {
    float rect[4] = {0, 0, width, height};
    if (normalized != nullptr) {
        rect[0] = normalized[0] * width;
        rect[1] = normalized[1] * height;
        rect[2] = (normalized[2] - normalized[0]) * width;
        rect[3] = (normalized[3] - normalized[1]) * height;
    }
    SetShaderVector4(rectVar, rect);
    // A side of zero, as backWidth and backHeight are until set, gives 0 here instead of a
    // division by zero.
    SetShaderVector2(texelVar, width > 0 ? 1.0f / width : 0.0f, height > 0 ? 1.0f / height : 0.0f);
}

bool RenderContext::MakeScreenQuad() {
    // The geometry is made once; later calls only test stored pointers until
    // ReleaseScreenQuadGeometry resets m_quad. The device test below comes before m_quad is set,
    // so a call without a device leaves nothing behind and the next call starts afresh.
    if (m_quad != nullptr)
        return m_quad->indices != nullptr && m_quad->declaration != nullptr;
    gfx::Device* device = Device();
    if (device == nullptr)
        return false;
    m_quad = std::make_unique<ScreenQuad>();
    ScreenQuad& quad = *m_quad;
    // Positions of three floats, z being 0. The triangle's long edge runs along x + y = 2 and
    // passes exactly through the corner (1, 1), so the unit square is covered.
    static constexpr float kTriangle[9] = {0, 0, 0, 0, 2, 0, 2, 0, 0};
    static constexpr float kQuad[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    // The strip gives triangles 0, 1, 2 and 1, 2, 3, that is (0,0), (0,1), (1,0) and (0,1), (1,0),
    // (1,1). They share a diagonal and fill the unit square.
    static constexpr uint16_t kStrip[4] = {0, 1, 2, 3};
    const VertexDescription triangle{kTriangle, 3, 0, kVERTTYPE_Position};
    const VertexDescription square{kQuad, 4, 0, kVERTTYPE_Position};
    const IndexDescription strip{kStrip, 4, false, kPrimitiveTriangleStrip};
    if (m_bufferOwner != nullptr) {
        quad.triangle = m_bufferOwner->CreateVertexBuffer(kMEMTAG_Mesh, kVertexBufferManaged, triangle);
        quad.quad = m_bufferOwner->CreateVertexBuffer(kMEMTAG_Mesh, kVertexBufferManaged, square);
        quad.declaration = m_bufferOwner->GetVertexDeclaration(kVERTTYPE_Position);
        quad.indices = m_bufferOwner->CreateIndexBuffer(strip);
        return quad.triangle != nullptr && quad.quad != nullptr && quad.declaration != nullptr &&
               quad.indices != nullptr;
    }
    // These pointers aim into the ScreenQuad object itself, so it must stay where it is for as
    // long as they are used. The setup methods can then read the same four pointers with or
    // without a buffer owner.
    quad.triangle = &quad.ownTriangle;
    quad.quad = &quad.ownQuad;
    quad.declaration = &quad.ownDeclaration;
    quad.indices = &quad.ownIndices;
    bool ok = quad.ownTriangle.Fill(*device, triangle, kVertexBufferManaged, 0);
    // The call stands left of && so that it runs even when an earlier one failed; with ok first,
    // short-circuiting would skip it.
    ok = quad.ownQuad.Fill(*device, square, kVertexBufferManaged, 0) && ok;
    ok = quad.ownDeclaration.InitForType(device, kVERTTYPE_Position) && ok;
    ok = quad.ownIndices.SetData(*device, strip) && ok;
    return ok;
}

// The branch goes by m_bufferOwner as it is now, so the owner must be the same as when the quad
// was made. Otherwise the manager would be handed records that live inside m_quad, or its own
// records would never reach its release lists.
void RenderContext::ReleaseScreenQuadGeometry() {
    if (m_quad == nullptr)
        return;
    ScreenQuad& quad = *m_quad;
    if (m_bufferOwner != nullptr) {
        // The vertex records wait in the manager's release lists; the shared
        // declaration stays with the manager.
        m_bufferOwner->ReleaseVertexBuffer(quad.triangle);
        m_bufferOwner->ReleaseVertexBuffer(quad.quad);
        m_bufferOwner->ReleaseIndexBuffer(quad.indices);
    } else {
        quad.ownIndices.ReleaseHolder(Device());
        quad.ownTriangle.ReleaseDevice();
        quad.ownQuad.ReleaseDevice();
    }
    m_quad.reset();
}

void RenderContext::SetupScreenQuad(Texture* destination, const Texture& source, const float* sourceRect,
                                    const float* destinationRect, const float* colour) {
    // A null destination binds nothing: the target already bound stays, and only the rectangle
    // comes from backWidth and backHeight. The caller has to bind the back buffer first.
    if (destination != nullptr) {
        if (IsDepthTextureFormat(destination->format)) {
            if (destination != m_depth) {
                // Four null colours record target 0 as empty, so the next pass into a colour
                // texture sees a difference and binds it again.
                Texture* const none[4] = {};
                SetRenderTargets(none, destination, false);
            }
        } else if (destination != m_colour[0]) {
            // Binding a new colour destination drops the depth target. One that is already target
            // 0 is left alone, together with the depth target beside it.
            SetRenderTarget(destination, nullptr, false);
        }
    }
    m_screenQuadActive = true;
    SetPixelRect(ShaderVars::g_vSourceAPixelRect, ShaderVars::g_vSourceAPixelToTexel, source.width, source.height,
                 sourceRect);
    // No destination: the back buffer, whose rectangle the quad still needs.
    SetPixelRect(ShaderVars::g_vDestPixelRect, ShaderVars::g_vDestPixelToTexel,
                 destination != nullptr ? float(destination->width) : float(backWidth),
                 destination != nullptr ? float(destination->height) : float(backHeight), destinationRect);
    // Zeros are written rather than nothing, because the slot would otherwise keep the colour of
    // an earlier pass.
    static constexpr float kNoColour[4] = {0, 0, 0, 0};
    SetShaderVector4(ShaderVars::g_vImageBlendColor, colour != nullptr ? colour : kNoColour);
    if (MakeScreenQuad())
        SetGeometry(*m_quad->quad, *m_quad->declaration, m_quad->indices);
}

void RenderContext::SetupScreenQuadTwoSources(Texture* destination, const Texture& sourceA, const Texture& sourceB,
                                              const float* sourceRect) {
    // There is no depth-format branch here as in SetupScreenQuad, so destination must be a colour
    // texture. The blend colour is not written either and keeps its last value.
    if (destination != nullptr && destination != m_colour[0])
        SetRenderTarget(destination, nullptr, false);
    m_screenQuadActive = true;
    SetPixelRect(ShaderVars::g_vSourceAPixelRect, ShaderVars::g_vSourceAPixelToTexel, sourceA.width, sourceA.height,
                 sourceRect);
    // sourceRect applies to source A alone; source B and the destination are used whole.
    SetPixelRect(ShaderVars::g_vSourceBPixelRect, ShaderVars::g_vSourceBPixelToTexel, sourceB.width, sourceB.height,
                 nullptr);
    SetPixelRect(ShaderVars::g_vDestPixelRect, ShaderVars::g_vDestPixelToTexel,
                 destination != nullptr ? float(destination->width) : float(backWidth),
                 destination != nullptr ? float(destination->height) : float(backHeight), nullptr);
    if (MakeScreenQuad())
        SetGeometry(*m_quad->quad, *m_quad->declaration, m_quad->indices);
}

void RenderContext::DrawQuad() {
    if (ShaderBinding* binding = Binding())
        binding->Commit();
    m_cache->Commit();
    // A strip of n indices gives n - 2 triangles, so the four indices make 2. The call bypasses
    // DrawIndexed and its range check, so these numbers must match the geometry the setup bound.
    if (gfx::Device* device = Device())
        device->DrawIndexedPrimitive(gfx::PrimitiveType::kTriangleStrip, 0, 0, 4, 0, 2);
}

bool RenderContext::DrawScreenQuad(Texture* destination, const Texture* source, const ShaderId* shader,
                                   const float* sourceRect, const float* destinationRect, const float* colour) {
    if (source == nullptr)
        return false;
    SetupScreenQuad(destination, *source, sourceRect, destinationRect, colour);
    SelectShader(shader);
    // The same texture goes into both sampler variables, so the shader may read it through either
    // one.
    SetShaderTexture(ShaderVars::g_samSourceA, source);
    SetShaderTexture(ShaderVars::g_samSourceAPoint, source);
    BindShader();
    DrawQuad();
    // A program marked as bound would be kept by the draws that follow, so the mark is cleared.
    // Emptying the samplers keeps the source from staying bound, since a later pass may well use
    // it as its target.
    m_programBound = false;
    SetShaderTexture(ShaderVars::g_samSourceA, nullptr);
    SetShaderTexture(ShaderVars::g_samSourceAPoint, nullptr);
    m_screenQuadActive = false;
    return true;
}

bool RenderContext::DrawScreenQuadTwoSources(Texture* destination, const Texture* sourceA, const Texture* sourceB,
                                             const ShaderId* shader, const float* sourceRect) {
    if (sourceA == nullptr || sourceB == nullptr)
        return false;
    SetupScreenQuadTwoSources(destination, *sourceA, *sourceB, sourceRect);
    SelectShader(shader);
    SetShaderTexture(ShaderVars::g_samSourceA, sourceA);
    SetShaderTexture(ShaderVars::g_samSourceAPoint, sourceA);
    SetShaderTexture(ShaderVars::g_samSourceB, sourceB);
    BindShader();
    DrawQuad();
    m_programBound = false;
    SetShaderTexture(ShaderVars::g_samSourceA, nullptr);
    SetShaderTexture(ShaderVars::g_samSourceAPoint, nullptr);
    SetShaderTexture(ShaderVars::g_samSourceB, nullptr);
    m_screenQuadActive = false;
    return true;
}

void RenderContext::RenderCubeMapFace(Texture& cube, uint32_t level, uint32_t face) {
    // The views from the cube's centre, in the device's face order. The
    // look-at's rows are uploaded as they stand, so the row vector times
    // them turns the world the inverse way, with no projection (the walls
    // of a unit sky box lie at depth 1): each entry is the one that makes
    // face f show the wall on its own axis, turned as the device samples
    // cube maps. The faces are the mirror of a camera's view: the sky box
    // is drawn mirrored so that its inside faces the face.
    struct FaceView {
        vec3 target;
        // The eye is at the origin, so target is also the view direction. The faces along y take
        // their up vector from z, since an up vector parallel to the view gives a look-at no
        // sideways axis.
        vec3 up;
    };
    static constexpr FaceView kFaces[6] = {
        {{1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}},
        {{0, -1, 0}, {0, 0, -1}}, {{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}},
    };
    if (face >= 6)
        return;
    const Matrix44 view = Matrix44::LookAt(vec3{0, 0, 0}, kFaces[face].target, kFaces[face].up);
    // This also replaces the stored projection, and it is not put back here. Code that draws the
    // scene afterwards has to upload its own matrix again.
    SetShaderMatrix(ShaderVars::g_mCamWorldToProject, &view.m[0][0]);
    const GraphicsManager* graphics = GraphicsManager::Get();
    if (const Mesh* sky = graphics != nullptr ? graphics->SkyBox() : nullptr) {
        const Material* materials[kMaxMeshMaterials] = {};
        // The clamp keeps the loop inside the local array. The record only points at that array,
        // so it must not outlive this block.
        const uint32_t count = std::min<uint32_t>(sky->materials.Count(), kMaxMeshMaterials);
        for (uint32_t i = 0; i < count; ++i)
            materials[i] = RsRef<Material>(sky->materials[i].Value()).GetIfResident();
        MeshDrawRecord record;
        record.materials = materials;
        record.materialCount = count;
        record.mirrored = 1;
        DrawMesh(record, *this, *sky);
    }
    // The copy reads colour target 0, so the caller must have bound a target that fits this level.
    // It also runs when there was no sky box to draw.
    CopyTargetToTexture(level, face, cube);
}

// For a target with 3 levels this makes 3 x 6 = 18 face draws and copies. The last scratch texture
// stays bound as colour target 0 afterwards, so the caller must bind its own target again.
bool RenderContext::RenderCubeMipChain(Texture& target) {
    SetRenderTarget(m_colour[0], nullptr, true);
    if (m_sizedTarget == nullptr)
        return true;
    for (uint32_t level = 0; level < target.mipCount; ++level) {
        Texture* scratch = m_sizedTarget(m_sizedTargetOwner, target, level);
        // A level without a scratch target is passed over with all six faces, and the result is
        // still true.
        if (scratch == nullptr)
            continue;
        for (uint32_t face = 0; face < 6; ++face) {
            // Normally only the first face of a level binds the scratch target; the test repeats
            // in case drawing a face changed it.
            if (scratch != m_colour[0])
                SetRenderTarget(scratch, nullptr, false);
            RenderCubeMapFace(target, level, face);
        }
    }
    return true;
}

// colours must hold 16 floats and rotations 64, even where a source is null. Source 2, for
// instance, reads its colour from colours + 8 and its matrix from rotations + 32.
bool RenderContext::BlendCubeMaps(const Texture* const* sources, const float* colours, const float* rotations,
                                  Texture& target) {
    static constexpr uint32_t kSamplers[4] = {ShaderVars::g_samSourceACubemap, ShaderVars::g_samSourceBCubemap,
                                              ShaderVars::g_samSourceCCubemap, ShaderVars::g_samSourceDCubemap};
    static constexpr uint32_t kColours[4] = {ShaderVars::g_vSourceACubemapColor, ShaderVars::g_vSourceBCubemapColor,
                                             ShaderVars::g_vSourceCCubemapColor, ShaderVars::g_vSourceDCubemapColor};
    static constexpr uint32_t kRotations[4] = {
        ShaderVars::g_mSourceACubemapRotation, ShaderVars::g_mSourceBCubemapRotation,
        ShaderVars::g_mSourceCCubemapRotation, ShaderVars::g_mSourceDCubemapRotation};
    static constexpr float kDefaultColour[4] = {1, 1, 1, 1};
    for (uint32_t i = 0; i < 4; ++i) {
        SetShaderTexture(kSamplers[i], sources[i]);
        // Only the first source falls back to white when it is null; the others use the caller's
        // colour whether or not they have a texture.
        SetShaderVector4(kColours[i], i == 0 && sources[0] == nullptr ? kDefaultColour : colours + i * 4);
        SetShaderMatrix(kRotations[i], rotations + i * 16);
    }
    // The override is in force only while the chain draws, and the caller's own is put back
    // whatever the result.
    const ShaderId* previous = shaderOverride;
    shaderOverride = &ShaderId::BuiltIn(ShaderIds::ImageCubeMapBlend);
    m_requested = shaderOverride;
    const bool ok = RenderCubeMipChain(target);
    shaderOverride = previous;
    return ok;
}

}  // namespace Yx
