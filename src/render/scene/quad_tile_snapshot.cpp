/*
 * Draws one static terrain tile for the colour or the depth pass. The constants go up first, then
 * the buffers are checked, a shader is picked by pass and fade, and one indexed draw follows. The
 * tile is only read; the effects land in the render context and on the device.
 */
#include "render/scene/quad_tile_snapshot.h"

#include <cstring>

#include "platform/gfx/gfx_device.h"
#include "render/device/index_buffer.h"
#include "render/device/render_context.h"
#include "render/device/shader_id.h"
#include "render/device/shader_var.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"

namespace Yx {

bool QuadTileStaticSnapshot::DrawTile(RenderContext& context, const QuadTileStaticSnapshot& tile, bool depthOnly) {
    const QuadTileGeometry* geometry = tile.geometry;
    if (geometry == nullptr)
        return false;
    Matrix44 worldToCamWorld;
    std::memcpy(&worldToCamWorld.m[0][0], context.worldToCamWorld, sizeof(worldToCamWorld));
    // Row vectors put the model matrix on the left: a point is placed in the world first, then
    // taken through worldToCamWorld.
    const Matrix44 product = tile.model * worldToCamWorld;
    context.SetShaderBool(ShaderVars::g_bFade, tile.fade != 0);
    context.SetShaderVector2(ShaderVars::g_vModelToBlend, tile.modelToBlend[0], tile.modelToBlend[1]);
    context.SetShaderMatrix(ShaderVars::g_mModelToCamWorld, &product.m[0][0]);
    context.SetShaderVector3Raw(ShaderVars::g_vFogColor, context.fogColour);
    context.SetShaderVector3Raw(ShaderVars::g_vFogSunColorDelta, context.fogSunColourDelta);
    if (!depthOnly)
        context.SetShaderTexture(ShaderVars::g_samBakedAlbedo, tile.bakedAlbedo);
    // Tested after the uploads, so a tile without a declaration still leaves its constants in the
    // context.
    if (geometry->declaration == nullptr)
        return true;
    // A declaration without its buffers is a broken record: nothing drawn.
    if (geometry->vertices == nullptr || geometry->indices == nullptr)
        return false;
    // Only the depth pass has a separate program for fading tiles; the colour pass uses one
    // program, with g_bFade telling the two cases apart.
    if (depthOnly)
        context.SelectShader(&ShaderId::BuiltIn(tile.fade != 0 ? ShaderIds::RenderQuadTerrainStaticDepthFade
                                                                : ShaderIds::RenderQuadTerrainStaticDepth));
    else
        context.RequestShader(&ShaderId::BuiltIn(ShaderIds::RenderQuadTerrainStatic));
    context.SetGeometry(*geometry->vertices, *geometry->declaration, geometry->indices);
    context.BindShader();
    context.DrawIndexed(geometry->indices->Primitive(), geometry->indices->Count(), 0,
                        geometry->vertices->VertexCount());
    context.SetProgramBound(false);
    // The stream frequency stays set on the device, so after an instanced declaration stream 0
    // returns to 1 for later draws.
    if (geometry->declaration->Instance() != nullptr)
        if (gfx::Device* device = context.Device())
            device->SetStreamSourceFreq(0, 1);
    return true;
}

}  // namespace Yx
