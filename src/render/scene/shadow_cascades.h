// The sun's shadow cascades: two orthographic light views, each fitted to
// one depth slice of the camera's frustum and drawn into one tile of the
// shadow atlas, plus a third record from which the casters' occluder volumes
// are seen. The fit, the texel snapping and the caster planes are plain
// maths over the records here; the frame's build fills the cascades
// (SceneFrame::SetupShadowCascades) and the render thread gathers the
// casters into them and draws them (shadow_map_pass.h).
//
// Threading: the cascades are computed on the main thread while the frame is
// built; the caster records are made wherever their snapshots are prepared
// and gathered on the render thread. No state of its own.
#pragma once
#include <cstdint>

#include "core/frustum.h"
#include "core/matrix44.h"
#include "core/shapes.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "render/scene/frustum_kernels.h"

namespace Yx {

class RenderSnapshot;
class Texture;
struct FrameSettings;
struct SceneFrame;

inline constexpr uint32_t kShadowCascadeCount = 2;
// Where each cascade starts and ends (world units at shadow-range scale 1).
// The second starts where the first ends; the second's end is also the
// receive distance of the culling.
inline constexpr float kShadowCascadeNear[kShadowCascadeCount] = {0.0f, 60.8f};
inline constexpr float kShadowCascadeFar[kShadowCascadeCount] = {60.8f, 228.0f};
// The side of one cascade's square tile in the atlas, in texels.
inline constexpr uint32_t kShadowTileTexels = 1216;
// A caster is drawn into a cascade when its size key (its diameter over the
// cascade's smaller extent, in 1/16384 units) reaches the cascade's value.
inline constexpr int64_t kShadowCasterSizeThreshold[kShadowCascadeCount] = {393, 262};
// The caster-occlusion record's light stands this far back along the light.
inline constexpr float kShadowOccluderLightDistance = 1000.0f;

// One cascade's light view and what the passes read of it. Index 2 of a
// frame's records is the caster-occlusion view (its frustum and light
// position only).
struct ShadowCascadeRecord {
    Matrix44 lightViewProjection;
    // The view-to-shadow-texture matrix (the draw fills it).
    Matrix44 viewToShadowTexture;
    Frustum volume;
    // The depth of the cascade's light box (world units).
    float range = 0.0f;
    // 1 / min(width, height) of the light box.
    float inverseMinExtent = 0.0f;
    vec3 lightPosition{0.0f, 0.0f, 0.0f};
    // The planes bounding the slice swept along the light: as they are
    // (outward normals; unused slots hold the cascade frustum's planes from
    // the far plane on), and negated into the light view (the inside
    // positive).
    Plane worldCasterPlanes[kMaxSilhouettePlanes];
    Plane lightCasterPlanes[kMaxSilhouettePlanes];
    uint32_t casterPlaneCount = 0;
    uint32_t drawnCasters = 0;
    // World to light view (rigid).
    Matrix44 lightView;
};

// How a cascade is fitted (the frame's settings copy; all off by default).
struct ShadowFitSwitches {
    // A sphere around the slice of the second view: the box keeps its size
    // while the camera turns.
    bool stableFit = false;
    // Each extent rounded up to a whole unit.
    bool roundExtents = false;
};

// The smallest of the frame's three shadow-range scales, never below 0 (a
// NaN reads as 0).
float ShadowRangeScale(const FrameSettings& settings);

// A sphere around a frustum slice: a search from three quarters of the way
// to the far face, ten halving steps.
void BoundingSphereOfSlice(const Frustum& slice, Sphere* out);

// What one cascade is fitted to.
struct ShadowCascadeInput {
    // The view's world frustum and its near distance; the second view's for
    // the stable fit.
    const Frustum* viewFrustum = nullptr;
    float viewNear = 0.0f;
    const Frustum* secondFrustum = nullptr;
    float secondNear = 0.0f;
    // Distances from the eye (world units).
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    // Unit light direction (away from the sun) and the up reference.
    vec3 light{0.0f, -1.0f, 0.0f};
    vec3 up{0.0f, 1.0f, 0.0f};
    ShadowFitSwitches fit;
};

// Fits out to the slice of input: the light box, its projection snapped to
// whole texels of a kShadowTileTexels tile, its frustum and the caster
// planes of the slice. The slice is at least 1 unit deep.
void ComputeShadowCascade(const ShadowCascadeInput& input, ShadowCascadeRecord& out);

// Adds to projection the clip-space translation that puts the projected
// world origin on a whole texel of a tile texels wide (halves round up).
Matrix44 SnapToShadowTexels(const Matrix44& viewProjection, uint32_t texels);

// A world-space plane (outward normal) as the clip-space plane of
// viewProjection whose positive side is the plane's inside: the form a
// program's clip distance takes (dot with the output position).
vec4 ClipSpaceCasterPlane(const Plane& worldPlane, const Matrix44& inverseViewProjection);

// A caster: one per mesh snapshot that casts, made in the frame's arena.
struct ShadowCasterRecord {
    RenderSnapshot* snapshot = nullptr;
    // The bounding sphere's centre, swept along the light by the mesh's
    // shadow reach.
    vec3 start{0.0f, 0.0f, 0.0f};
    vec3 end{0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    // Filled by AddShadowCaster.
    float depth = 0.0f;
    int64_t depthKey = 0;
    int64_t farKey = 0;
    int64_t nearKey = 0;
    int64_t sizeKeys[kShadowCascadeCount] = {0, 0};
};

// Shadow casters sort by their light depth.
inline int64_t SortKeyOf(const ShadowCasterRecord* record) { return record->depthKey; }

// Whether a sphere swept between the capsule's ends may meet frustum: false
// only when both ends lie more than the radius outside one plane.
bool SweptSphereMeetsFrustum(const Capsule& swept, const Frustum& frustum);

// The keys of a caster against a frame: the view depths of its swept
// sphere against the culling view's near plane, its light depth in the
// second cascade, and its size in each cascade.
void ComputeShadowCasterKeys(ShadowCasterRecord& record, const Plane& viewNearPlane, const vec3& light,
                             const ShadowCascadeRecord* cascades);

// Whether a caster belongs in a cascade: its keys overlap the cascade's
// range (scaled by rangeScale) and it is large enough there. The frustum
// test is the caller's.
bool ShadowCasterInCascade(const ShadowCasterRecord& record, uint32_t cascade, float rangeScale);

// What the shadow-map draw renders into: the atlas (two kShadowTileTexels
// tiles stacked, cascade 0 in the lower half) and its depth surface, and the
// render-target set's supersampling factor (1, 2 or 4).
struct ShadowMapTargets {
    Texture* atlas = nullptr;
    Texture* depth = nullptr;
    uint32_t supersampling = 1;
};

// The soft-shadow condition (also the wide overlay filter): the alternate
// switch, supersampling, or either wide-filter option.
bool SoftShadows(const FrameSettings& settings, uint32_t supersampling);

// Where cascade i's tile lies in the atlas's texture coordinates: v scaled
// by kShadowTileTexels / atlasHeight, offset by that for cascade 0.
Matrix44 ShadowAtlasPlacement(uint32_t cascade, uint32_t atlasHeight);

// The cascade's key range at rangeScale: R x table x 16384, truncated.
int64_t ShadowCascadeNearKey(uint32_t cascade, float rangeScale);
int64_t ShadowCascadeFarKey(uint32_t cascade, float rangeScale);

}  // namespace Yx
