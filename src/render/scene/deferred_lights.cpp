// The frame's lights on opaque geometry, in screen space: each light's
// volume first marks the pixels it covers in the stencil buffer, then adds
// (or for a negative light subtracts) its light there. Static-only lights go
// first with their own stencil shader; the stencil is cleared once before
// the others. A volume that contains the near plane is drawn inside out
// (mirrored cull, greater depth test) so that it still covers the screen.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/frustum.h"
#include "render/device/index_buffer.h"
#include "render/device/render_context.h"
#include "render/device/shader_id.h"
#include "render/device/shader_var.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/light_records.h"
#include "render/scene/scene_frame.h"

namespace Yx {

namespace {

constexpr float kLightSkipIntensity = 0.001f;
constexpr float kNoSpecular = 1e-5f;
constexpr int32_t kBlendNone = 0;
constexpr int32_t kBlendAdd = 4;
constexpr int32_t kBlendSubtract = 6;
constexpr int32_t kTriangleListKind = kPrimitiveTriangleList;

struct VolumePass {
    const ShaderId* shader;
    bool twoSided;
    bool mirrored;
    bool greaterDepth;
    int32_t blendMode;
};

void DrawLightVolume(RenderContext& context, const LightVolumeBuffers& volume, const Matrix44& model,
                     const VolumePass& pass) {
    // Nothing is bound without a volume: a program left bound would draw
    // the next list (the decals and translucent meshes) instead of theirs.
    if (!volume.Valid())
        return;
    context.SetShaderMatrix(ShaderVars::g_mModelToCamWorld, &model.m[0][0]);
    context.SelectShader(pass.shader);
    // The program's state block comes first; the pass's states go over it.
    context.BindShader();
    context.SetCull(pass.twoSided ? kCullNone : (pass.mirrored ? kCullClockwise : kCullCounterClockwise));
    context.SetDepthFunction(pass.greaterDepth);
    context.SetBlendMode(pass.blendMode);
    context.SetGeometry(*volume.vertices, *volume.declaration, volume.indices);
    context.DrawIndexed(kTriangleListKind, volume.indexCount, 0, volume.vertexCount);
}

// The volume matrix moved into camera-relative world space.
Matrix44 CameraRelative(const RenderContext& context, const Matrix44& volume) {
    Matrix44 model = volume;
    model.m[3][0] += context.worldToCamWorld[12];
    model.m[3][1] += context.worldToCamWorld[13];
    model.m[3][2] += context.worldToCamWorld[14];
    return model;
}

void DrawStencilThenLight(RenderContext& context, const LightVolumeBuffers& volume, const Matrix44& model,
                          bool inside, bool staticOnlyPass, const ShaderId* lightShader, bool negative) {
    const uint32_t stencil =
        staticOnlyPass ? ShaderIds::RenderDeferredLightStencilStaticOnly : ShaderIds::RenderDeferredLightStencil;
    DrawLightVolume(context, volume, model, {&ShaderId::BuiltIn(stencil), true, false, inside, kBlendNone});
    DrawLightVolume(context, volume, model,
                    {lightShader, false, inside, inside, negative ? kBlendSubtract : kBlendAdd});
}

}  // namespace

void SceneFrame::DrawDeferredLights(RenderContext& context) {
    if (targets.normal != nullptr)
        context.SetShaderTexture(ShaderVars::g_samScreenNormal, targets.normal);
    bool stencilCleared = false;
    for (int group = 1; group <= 2; ++group) {
        const bool staticOnlyGroup = group == 1;
        auto clearOnce = [&] {
            if (!staticOnlyGroup && !stencilCleared) {
                ClearDepthStencil(context, false);
                stencilCleared = true;
            }
        };
        for (const PointLightRecord& light : pointLights)
            if ((light.staticOnly != 0) == staticOnlyGroup) {
                clearOnce();
                DrawDeferredPointLight(context, light, staticOnlyGroup);
            }
        for (const ProjectedLightRecord& light : projectedLights)
            if ((light.staticOnly != 0) == staticOnlyGroup) {
                clearOnce();
                DrawDeferredProjectedLight(context, light, staticOnlyGroup);
            }
    }
}

void SceneFrame::DrawDeferredPointLight(RenderContext& context, const PointLightRecord& light, bool staticOnlyPass) {
    if (std::fabs(light.intensity) < kLightSkipIntensity && std::fabs(light.innerIntensity) < kLightSkipIntensity)
        return;
    const PointLightRecord* alone[4] = {&light, nullptr, nullptr, nullptr};
    BindPointLights(context, alone);
    static constexpr float kZero[4] = {0, 0, 0, 0};
    context.SetShaderVector4(ShaderVars::g_vProjectedLightAttenuation, kZero);
    const Matrix44 model = CameraRelative(context, light.volumeMatrix);
    const bool inside = viewB.nearFrustum.IntersectsSphere(light.position, light.radius);
    const uint32_t shader = light.specularIntensity <= kNoSpecular ? ShaderIds::RenderDeferredPointLightNoSpecular
                                                                   : ShaderIds::RenderDeferredPointLight;
    DrawStencilThenLight(context, targets.pointLightVolume, model, inside, staticOnlyPass, &ShaderId::BuiltIn(shader),
                         light.intensity < 0.0f);
    lastBoundLights[0] = -2;  // the object lights no longer hold what a mesh bound
}

void SceneFrame::DrawDeferredProjectedLight(RenderContext& context, const ProjectedLightRecord& light,
                                            bool staticOnlyPass) {
    if (std::fabs(light.intensity) < kLightSkipIntensity)
        return;
    const ProjectedLightRecord* alone = &light;
    BindProjectedLight(context, &alone);
    Texture* texture = light.params.texture.GetIfResident();
    context.SetShaderTexture(ShaderVars::g_samProjectedLightWrap, texture);
    const ProjectedLightParams& p = light.params;
    // Near beyond far - 0.1 would make the attenuation range empty or
    // negative: it starts there instead.
    const float start = std::min(p.nearDistance, p.farDistance - 0.1f);
    float reach = 0.0f;
    if (p.fieldOfView > 0.0f) {
        const float t = std::tan(p.fieldOfView * 0.5f * 0.017453292f);
        if (t > 0.0f)
            reach = (p.farDistance + p.diameter / t * 0.5f) * t;
    }
    const float attenuation[4] = {start, 1.0f / (p.farDistance - start),
                                  p.fadeInDistance > 1e-4f ? 1.0f / p.fadeInDistance : 1e4f, reach};
    context.SetShaderVector4(ShaderVars::g_vProjectedLightAttenuation, attenuation);
    const Matrix44 model = CameraRelative(context, light.volumeMatrix);
    const bool inside = Frustum::IntersectsFrustum(light.frustum, viewB.nearFrustum);
    const ShaderId* shader = p.shaderName != nullptr ? ShaderId::Intern(p.shaderName) : nullptr;
    if (shader == nullptr)
        shader = &ShaderId::BuiltIn(light.specularIntensity <= kNoSpecular
                                        ? ShaderIds::RenderDeferredProjectedLightNoSpecular
                                        : ShaderIds::RenderDeferredProjectedLight);
    DrawStencilThenLight(context, targets.projectedLightVolume, model, inside, staticOnlyPass, shader,
                         light.intensity < 0.0f);
    lastBoundLights[4] = -2;
}

}  // namespace Yx
