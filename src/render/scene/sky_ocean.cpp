/*
 * Draws a frame's sky into the half-size target and lays the ocean grid over the visible part of
 * the sea plane. DrawOcean gets four world corners from PlaceOcean, projects them to bound a
 * rectangle on screen, then casts rays through the corners of that rectangle back onto the plane
 * to place the grid. The same placed points give FindOceanSplitRow its near and far edges, and
 * PlanOceanRows turns the row it finds into at most two indexed draws. DrawSky and DrawOcean each
 * override one context field, passMask and shaderOverride, and put it back afterwards.
 */
#include "render/scene/sky_ocean.h"

#include <cmath>

#include "core/color.h"
#include "core/math_util.h"
#include "platform/gfx/gfx_device.h"
#include "render/device/mesh_draw.h"
#include "render/device/render_context.h"
#include "render/device/render_enums.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/render_target_set.h"
#include "render/scene/scene_frame.h"

namespace Yx {

namespace {

constexpr int32_t kSkipSkyAndOceanMode = 101;
// A weight above this counts as the whole sky, so DrawSky binds one texture instead of blending
// four.
constexpr float kSingleSkyWeight = 0.99999f;
constexpr float kRayStep = 0.01f;

// D24FS8 depth is cleared to 0, other formats to 1. A null texture also gives 1, which has no
// effect because DrawSky then leaves out kClearZBuffer.
float DepthClearValue(const Texture* depth) { return depth != nullptr && depth->format == kTEXFMT_D24FS8 ? 0.0f : 1.0f; }

// A zero w leaves x, y and z undivided, which avoids a division by zero.
vec3 Projected(const vec4& p) { return p.w != 0.0f ? vec3{p.x / p.w, p.y / p.w, p.z / p.w} : vec3{p.x, p.y, p.z}; }

}  // namespace

// t runs from b (0) to a (1). With a.y = -10, b.y = 30 and height 0, the denominator is -40 and t
// is -30 / -40 = 0.75, so y is 30 - 40 * 0.75 = 0. A segment parallel to the plane has no single
// crossing and is refused.
bool IntersectSegmentWithPlane(const vec3& a, const vec3& b, float height, vec4* out) {
    const float denominator = a.y - b.y;
    if (denominator == 0.0f)
        return false;
    const float t = -(b.y - height) / denominator;
    // The negated range test refuses a NaN t as well. Both false returns leave out untouched.
    if (!(t > 0.0f && t < 1.0f))
        return false;
    *out = vec4{b + (a - b) * t, 1.0f};
    return true;
}

// The edge order decides which slot a crossing lands in. With the horizon in view, the two lower
// rays fill slots 0 and 1 and the side edges 2 and 3; looking down so that all four far corners
// lie below the plane, the upper rays fill 2 and 3 instead. Reordering the edges would change
// which corners DrawOcean takes as p[1] and p[3]. On false, out may be partly filled.
bool IntersectViewWithPlane(const SceneView& view, float height, vec4 (&out)[4]) {
    const vec3* c = view.worldFrustum.corners;
    const vec3& eye = view.position;
    // Far corners 1-4 are corners 0-3: the lower rays first, then the side
    // edges of the far face, the upper rays, the far face's lower and upper
    // edges.
    const vec3* edges[8][2] = {{&c[2], &eye}, {&c[3], &eye}, {&c[2], &c[0]}, {&c[3], &c[1]},
                               {&c[0], &eye}, {&c[1], &eye}, {&c[3], &c[2]}, {&c[1], &c[0]}};
    uint32_t found = 0;
    for (const auto& edge : edges) {
        if (found == 4)
            break;
        if (IntersectSegmentWithPlane(*edge[0], *edge[1], height, &out[found]))
            ++found;
    }
    return found == 4;
}

// Unprojects the screen point at depth 0 and depth 1 and finds where the line between them meets
// the plane, all without dividing by w. The result stays homogeneous, so callers must divide
// before measuring distances. If y runs down to -1 first, the last point is kept even though its w
// is negative.
void ProjectScreenRayOnPlane(vec4* out, const Matrix44& inverse, float height, float x, float y) {
    for (;;) {
        const vec4 nearPoint = inverse.Transform(vec4{x, y, 0.0f, 1.0f});
        const vec4 farPoint = inverse.Transform(vec4{x, y, 1.0f, 1.0f});
        const vec4 d{farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z,
                     farPoint.w - nearPoint.w};
        // Solves near.y + d.y * t = height * (near.w + d.w * t) for t, which is y / w = height
        // with the division multiplied out. A zero denominator means no single solution, and t = 0
        // then gives the near point.
        const float denominator = d.y - height * d.w;
        const float t = denominator != 0.0f ? (height * nearPoint.w - nearPoint.y) / denominator : 0.0f;
        *out = vec4{nearPoint.x + d.x * t, nearPoint.y + d.y * t, nearPoint.z + d.z * t, nearPoint.w + d.w * t};
        // A negative w means the plane is met behind the eye, as for a ray above the horizon, so a
        // lower ray is tried. The y test ends the loop: starting from 1 it takes about 200 steps
        // at most.
        if (out->w >= 0.0f || y <= -1.0f)
            return;
        y -= kRayStep;
    }
}

// Relies on distance growing with the row index. Five shrinking steps from 40 keep each read
// inside the table: when the rows tried are all nearer than simpleDistance the index goes 40, 60,
// 70, 75, 77, 78 and the answer is 79; when they are all farther it goes 40, 20, 10, 5, 3, 2 and
// the answer is 3.
uint32_t FindOceanSplitRow(const vec4& nearEdge, const vec4& farEdge, const vec3& eye, const float* rows,
                           float simpleDistance) {
    int32_t index = 40;
    for (int32_t step : {20, 10, 5, 2, 1}) {
        const float f = rows[index];
        const vec4 p{nearEdge.x + (farEdge.x - nearEdge.x) * f, nearEdge.y + (farEdge.y - nearEdge.y) * f,
                     nearEdge.z + (farEdge.z - nearEdge.z) * f, nearEdge.w + (farEdge.w - nearEdge.w) * f};
        // The interpolation above is done on homogeneous points, so the division by w has to come
        // after it and before the distance is taken.
        const float distance = (Projected(p) - eye).Length();
        index += distance > simpleDistance ? -step : step;
    }
    return uint32_t(Min(index + 1, int32_t(kOceanRowCount - 1)));
}

// Eighty rows of points make 79 strips of indices, hence the clamp to 79. Row 30 splits at 30 *
// 474 = 14,220: the far draw is 14,220 to the end (23,226 indices) and the near draw is the first
// 14,220. Row 79 gives only the near draw and row 0 only the far one. With simpleSwitch off the
// split remains, but both draws use the full shader.
uint32_t PlanOceanRows(uint32_t splitRow, bool simpleSwitch, OceanRowDraw (&out)[2]) {
    const uint32_t split = Min(splitRow, kOceanRowCount - 1) * kOceanIndicesPerRow;
    uint32_t count = 0;
    if (split != kOceanIndexCount)
        out[count++] = {split, kOceanIndexCount - split, simpleSwitch ? uint32_t(ShaderIds::RenderOceanSimple)
                                                                       : uint32_t(ShaderIds::RenderOcean)};
    if (split != 0)
        out[count++] = {0, split, ShaderIds::RenderOcean};
    return count;
}

// ---- The frame's part.

void SceneFrame::DrawSky(RenderContext& context, Texture* depth, const RenderTargetSet& targets,
                         const Mesh* skyModel) {
    Texture* target = targets.Target(RenderTargetSet::kHalfColour);
    if (target == nullptr)
        return;
    context.SetRenderTarget(target, targets.Target(RenderTargetSet::kHalfDepth), true);
    const RenderOptions& options = settings.options;
    const EnvironmentSettings& environment = settings.environment;
    const bool skyOn = options.sky != 0;
    // The fog colour is clamped to 0..1 before it is packed into ARGB bytes; with the sky off, the
    // option's clear colour is used as it is.
    const Color clear = skyOn ? Color(Clamp(context.fogColour[0], 0.0f, 1.0f), Clamp(context.fogColour[1], 0.0f, 1.0f),
                                      Clamp(context.fogColour[2], 0.0f, 1.0f), 1.0f)
                              : Color(options.clearColor.x, options.clearColor.y, options.clearColor.z,
                                      options.clearColor.w);
    // Depth is cleared only when a depth target is bound and the caller's depth is not the
    // depth-as-colour target.
    const bool clearDepth = depth != targets.Target(RenderTargetSet::kDepthAsColour) && context.DepthTarget() != nullptr;
    // The clear comes before the early return below, so the target holds a defined colour even
    // when no sky is drawn.
    if (gfx::Device* device = context.Device())
        device->Clear(gfx::kClearTarget | (clearDepth ? gfx::kClearZBuffer : 0u), clear.ToArgb(),
                      DepthClearValue(context.DepthTarget()), 0);
    if (!skyOn || environment.sceneMaintained == 0.0f || context.modeValue == kSkipSkyAndOceanMode)
        return;

    const LightBlend& sun = environment.sunDisc;
    const Texture* textures[LightBlend::kSlots];
    // Slots whose texture is not resident get the white default. This flag remembers whether at
    // least one real texture was found, because the sun colour below depends on it.
    bool anyResident = false;
    for (uint32_t i = 0; i < LightBlend::kSlots; ++i) {
        textures[i] = sun.textures[i].GetIfResident();
        anyResident = anyResident || textures[i] != nullptr;
        if (textures[i] == nullptr)
            textures[i] = context.defaultTextures[kDefaultTextureWhite];
    }
    static constexpr uint32_t kSunVars[4] = {ShaderVars::g_samSunTextureA, ShaderVars::g_samSunTextureB,
                                             ShaderVars::g_samSunTextureC, ShaderVars::g_samSunTextureD};
    // The first slot with nearly full weight wins. Its texture goes into sampler A whatever its
    // slot, and the other samplers and the weights are left unset because blending is switched
    // off.
    int32_t single = -1;
    for (uint32_t i = 0; i < LightBlend::kSlots && single < 0; ++i)
        if (sun.weights[i] > kSingleSkyWeight)
            single = int32_t(i);
    if (single >= 0) {
        context.SetShaderTexture(ShaderVars::g_samSunTextureA, textures[single]);
        context.SetShaderBool(ShaderVars::g_bLerpSkies, false);
    } else {
        for (uint32_t i = 0; i < LightBlend::kSlots; ++i)
            context.SetShaderTexture(kSunVars[i], textures[i]);
        context.SetShaderVector4(ShaderVars::g_vSunTextureWeights, sun.weights);
        context.SetShaderBool(ShaderVars::g_bLerpSkies, true);
    }
    const vec3 sunDir = environment.GetSunVisualsMatrix().GetRow3(2);
    context.SetShaderVector3(ShaderVars::g_vSunVisualsDir, &sunDir.x);
    // With no sun texture resident all slots are plain white, so the colour is set to black to
    // keep a white sun from showing.
    const vec3 sunColour = anyResident ? sun.color * sun.intensity : vec3{0.0f, 0.0f, 0.0f};
    context.SetShaderVector3(ShaderVars::g_vSunColor, &sunColour.x);
    const vec3 zenith = environment.skyColorZenith * environment.skyIntensityZenith;
    const vec3 horizon = environment.skyColorHorizon * environment.skyIntensityHorizon;
    context.SetShaderVector3(ShaderVars::g_vSkyColorZenith, &zenith.x);
    context.SetShaderVector3(ShaderVars::g_vSkyColorHorizon, &horizon.x);
    context.SetShaderTexture(ShaderVars::g_samSkyNoise, context.defaultTextures[kDefaultTextureNoise]);
    // The four sky values: the sun's scale (kept as its reciprocal), the
    // sky box's fog share, and the dither's scale (in 1/255) and strength.
    const float inverseScale = environment.sunScaleInverse > 0.0f ? 1.0f / environment.sunScaleInverse : 1e6f;
    const float vertex[4] = {inverseScale, environment.skyBoxFogAmount, 1.0f, 0.0f};
    const float pixel[4] = {environment.skyDitherScale / 255.0f, environment.skyDitherStrength, 1.0f, 0.0f};
    context.SetShaderVector4(ShaderVars::g_vSkyVertexConstants, vertex);
    context.SetShaderVector4(ShaderVars::g_vSkyPixelConstants, pixel);
    // A null model skips only this draw; the sky objects below are still drawn.
    if (skyModel != nullptr) {
        MeshDrawRecord record;
        DrawMesh(record, context, *skyModel);
    }
    // The sky objects are drawn with a pass mask of 1, and the caller's mask is restored so later
    // draws are not affected.
    const uint32_t passMask = context.passMask;
    context.passMask = 1;
    for (RenderSnapshot* snapshot : skyObjects)
        snapshot->Draw(context);
    context.passMask = passMask;
}

// The eye must be above the wave crests by more than the near distance: with sea 0, near distance
// 0.1 and wave height 2, it must be higher than 2.1. False also covers a sea plane that does not
// cross the view in four places; corners must not be used then.
bool SceneFrame::PlaceOcean(const RenderContext& context, vec4 (&corners)[4]) const {
    const SceneView& view = viewB;
    const float sea = settings.options.contextValue;
    const float amplitude = oceanCopy.waveHeight;
    if (context.modeValue == kSkipSkyAndOceanMode || !(view.position.y > sea + view.nearDistance + amplitude))
        return false;
    if (!IntersectViewWithPlane(view, sea, corners))
        return false;
    // The centre is the mean of the four sea-level corners and is fixed before widening, so both
    // wave heights are measured against the same point.
    float cx = 0.0f;
    float cz = 0.0f;
    for (const vec4& p : corners) {
        cx += p.x * 0.25f;
        cz += p.z * 0.25f;
    }
    // The wave crests and troughs widen the corners outward.
    for (float height : {sea - amplitude, sea + amplitude}) {
        vec4 other[4];
        if (!IntersectViewWithPlane(view, height, other))
            continue;
        // x and z are widened independently and y stays at sea level. With the centre at 0 and a
        // corner at x = 50, a hit at 48 is ignored and one at 52 replaces it. A height without
        // four crossings is skipped, leaving the corners as they are.
        for (uint32_t k = 0; k < 4; ++k) {
            if (FAbs(other[k].x - cx) > FAbs(corners[k].x - cx))
                corners[k].x = other[k].x;
            if (FAbs(other[k].z - cz) > FAbs(corners[k].z - cz))
                corners[k].z = other[k].z;
        }
    }
    return true;
}

// True means the ocean is in view, not that something was drawn: depth mode stops after the
// placement test and sets no shader state.
bool SceneFrame::DrawOcean(RenderContext& context, bool depthMode, const OceanMesh& mesh,
                           const RenderTargetSet* targets) {
    vec4 corners[4];
    if (!ocean.IsValid() || mesh.mesh == nullptr || mesh.rows == nullptr || !PlaceOcean(context, corners))
        return false;
    if (depthMode)
        return true;
    const SceneView& view = viewB;
    const float sea = settings.options.contextValue;
    const Matrix44& worldToProjection = view.matrices[SceneView::kWorldToProjection];
    vec3 p[4];
    vec3 low{1e30f, 1e30f, 0.0f};
    vec3 high{-1e30f, -1e30f, 0.0f};
    for (uint32_t k = 0; k < 4; ++k) {
        p[k] = Matrix44::TransformProject(worldToProjection, vec3{corners[k].x, corners[k].y, corners[k].z});
        low = vec3::Min(low, p[k]);
        high = vec3::Max(high, p[k]);
    }
    // Maps 0..1 in x and y onto the bounds of the projected corners. With low.x = -1.5 and high.x
    // = 1.5, an x of 0 becomes -1.5 and 0.5 becomes 0. It stands left of the inverse projection so
    // that it is applied first.
    Matrix44 rectangle;
    rectangle.m[0][0] = high.x - low.x;
    rectangle.m[1][1] = high.y - low.y;
    rectangle.m[3][0] = low.x;
    rectangle.m[3][1] = low.y;
    const Matrix44 inverse = rectangle * Matrix44::InvertOrIdentity(worldToProjection);
    // The limits make the four rays span at least the whole rectangle: the near pair has y at or
    // below 0, the far pair y at or above 1. Each pair is mirrored about x = 0.5, so a = 1.2 gives
    // -0.2 and 1.2.
    const float a = Max(p[1].x, 1.0f);
    const float b = Min(p[1].y, 0.0f);
    const float c = Max(p[3].x, 1.0f);
    const float d = Max(p[3].y, 1.0f);
    const float screen[4][2] = {{1.0f - a, b}, {a, b}, {1.0f - c, d}, {c, d}};
    static constexpr uint32_t kCornerVars[4] = {ShaderVars::g_vOceanCorner0, ShaderVars::g_vOceanCorner1,
                                                ShaderVars::g_vOceanCorner2, ShaderVars::g_vOceanCorner3};
    vec4 placed[4];
    for (uint32_t k = 0; k < 4; ++k) {
        ProjectScreenRayOnPlane(&placed[k], inverse, sea, screen[k][0], screen[k][1]);
        // The corners go to the shader with w undivided, as ProjectScreenRayOnPlane leaves them.
        context.SetShaderVector4(kCornerVars[k], &placed[k].x);
    }
    SetOceanConstants(context, targets);

    const vec4 nearEdge{(placed[0].x + placed[1].x) * 0.5f, (placed[0].y + placed[1].y) * 0.5f,
                        (placed[0].z + placed[1].z) * 0.5f, (placed[0].w + placed[1].w) * 0.5f};
    const vec4 farEdge{(placed[2].x + placed[3].x) * 0.5f, (placed[2].y + placed[3].y) * 0.5f,
                       (placed[2].z + placed[3].z) * 0.5f, (placed[2].w + placed[3].w) * 0.5f};
    OceanRowDraw draws[2];
    const uint32_t count =
        PlanOceanRows(FindOceanSplitRow(nearEdge, farEdge, view.position, mesh.rows, mesh.simpleDistance),
                      FrameSwitchOn(settings.switches, kFrameSwitch_OceanSimple), draws);
    // The override is saved here and restored after the loop, so draws that follow the ocean do
    // not inherit its shader.
    const ShaderId* previous = context.shaderOverride;
    for (uint32_t i = 0; i < count; ++i) {
        MeshDrawRecord record;
        record.firstIndex = draws[i].firstIndex;
        record.indexCount = draws[i].indexCount;
        record.materials = mesh.materials;
        record.materialCount = mesh.materialCount;
        context.shaderOverride = &ShaderId::BuiltIn(draws[i].shader);
        DrawMesh(record, context, *mesh.mesh);
    }
    context.shaderOverride = previous;
    ResetObjectLights(context);
    return true;
}

// Regroups the frame's ocean copy into shader vectors. The four wave records are turned from one
// record per wave into one vector per property, with two directions packed into each direction
// vector.
void SceneFrame::SetOceanConstants(RenderContext& context, const RenderTargetSet* targets) const {
    const OceanData& o = oceanCopy;
    const vec4* waves[4] = {&o.waveData0, &o.waveData1, &o.waveData2, &o.waveData3};
    // Each wave record: direction (x, z), speed, weight.
    const float dir0[4] = {waves[0]->x, waves[0]->y, waves[1]->x, waves[1]->y};
    const float dir1[4] = {waves[2]->x, waves[2]->y, waves[3]->x, waves[3]->y};
    const float speed[4] = {waves[0]->z, waves[1]->z, waves[2]->z, waves[3]->z};
    const float weight[4] = {waves[0]->w, waves[1]->w, waves[2]->w, waves[3]->w};
    context.SetShaderVector4(ShaderVars::g_vOceanWaveDir0, dir0);
    context.SetShaderVector4(ShaderVars::g_vOceanWaveDir1, dir1);
    context.SetShaderVector4(ShaderVars::g_vOceanWaveSpeed, speed);
    context.SetShaderVector4(ShaderVars::g_vOceanWaveWeight, weight);
    context.SetShaderVector3(ShaderVars::g_vOceanWaveCenter, &o.waveCenter.x);
    // Divides the wave height by the total weight, so scaling all the weights together hardly
    // changes the result. Height 4 with weights adding up to 2 gives 4 / 2.001, about 2. The 0.001
    // avoids a division by zero when all weights are 0.
    context.SetShaderFloat(ShaderVars::g_fOceanWaveScale,
                           o.waveHeight / (weight[0] + weight[1] + weight[2] + weight[3] + 0.001f));
    const auto vec2Var = [&](uint32_t var, const vec2& v) { context.SetShaderVector2(var, v.x, v.y); };
    vec2Var(ShaderVars::g_vOceanNormalMapIntensity, o.normalMapIntensity);
    vec2Var(ShaderVars::g_vOceanNormalMapTile, o.normalMapTile);
    vec2Var(ShaderVars::g_vOceanNormalMapScroll, o.normalMapScroll);
    vec2Var(ShaderVars::g_vOceanNormalMapTurbulenceRate, o.normalMapTurbulenceRate);
    vec2Var(ShaderVars::g_vOceanNormalMapTurbulenceIntensity, o.normalMapTurbulenceIntensity);
    context.SetShaderVector3(ShaderVars::g_vOceanFoamIntensity, &o.foamIntensity.x);
    context.SetShaderVector3(ShaderVars::g_vOceanFoamTile, &o.foamTile.x);
    context.SetShaderVector3(ShaderVars::g_vOceanFoamScroll, &o.foamScroll.x);
    context.SetShaderVector3(ShaderVars::g_vOceanFoamTurbulenceRate, &o.foamTurbulenceRate.x);
    context.SetShaderVector3(ShaderVars::g_vOceanFoamTurbulenceIntensity, &o.foamTurbulenceIntensity.x);
    const float constants[4] = {o.environmentMapIntensity, o.refractionIntensity, o.fresnel, o.parallaxIntensity};
    context.SetShaderVector4(ShaderVars::g_vOceanConstants, constants);
    // The attenuation angles are held in degrees and sent as cosines, so a wider angle gives a
    // smaller value: 60 becomes 0.5.
    const float lighting[4] = {o.specularIntensity * 0.95f, o.waveNormalIntensity * 0.95f,
                               std::cos(DegToRad(o.attenuationAngle.x)),
                               std::cos(DegToRad(o.attenuationAngle.y))};
    context.SetShaderVector4(ShaderVars::g_vOceanLightingConstants, lighting);
    const float attenuation[4] = {o.attenuationDistance.x, o.attenuationDistance.y, o.softScale, 0.0f};
    context.SetShaderVector4(ShaderVars::g_vOceanAttenuationConstants, attenuation);
    const float wave[4] = {o.waveHeightModPower, o.waveHeightBoost, o.shoreFoamIntensity, o.macroFoamIntensity};
    context.SetShaderVector4(ShaderVars::g_vOceanWaveConstants, wave);
    const float softness[4] = {o.shoreFoamSoftMult, o.leadingEdgeFoamSoftMult, o.transparencySoftMult,
                               o.refractionSoftMult};
    context.SetShaderVector4(ShaderVars::g_vOceanSoftnessConstants, softness);
    context.SetShaderVector3(ShaderVars::g_vOceanDeepColor, &o.deepColor.x);
    context.SetShaderVector3(ShaderVars::g_vOceanShallowColor, &o.shallowColor.x);
    // The ocean's own depth texture is preferred; until it is resident the frame's depth-as-colour
    // target takes its place. With no targets given, null is bound.
    const Texture* depth = o.depthTexture.GetIfResident();
    if (depth == nullptr && targets != nullptr)
        depth = targets->Target(RenderTargetSet::kDepthAsColour);
    context.SetShaderTexture(ShaderVars::g_samOceanDepth, depth);
}

}  // namespace Yx
