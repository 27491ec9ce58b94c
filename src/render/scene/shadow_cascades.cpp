/*
 * Fits orthographic light boxes to depth slices of a camera frustum and decides which casters
 * belong in them. SetupShadowCascades runs ComputeShadowCascade once for both cascades and once
 * more for the occluder record. GatherShadowCasters then turns mesh snapshots into records, and
 * AddShadowCaster culls and keys them against those cascades, so setup has to come first. Depths
 * and sizes become integer keys, which ShadowCasterInCascade compares with the cascade tables at
 * the frame's range scale. Setup, gathering and keying take their light direction from
 * ShadowLight, which keeps boxes, sweeps and depths in agreement.
 */
#include "render/scene/shadow_cascades.h"

#include <cmath>

#include "core/math_util.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/frame_settings.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/scene_frame.h"
#include "render/scene/snapshot_sort.h"

namespace Yx {

namespace {

constexpr uint32_t kOccluderRecord = 2;
// Light boxes are never thinner than this (Orthographic refuses a zero side).
constexpr float kMinLightExtent = 1e-4f;

// One far corner (0) and one near corner (4) stand for all eight. That holds only while p lies on
// the line through the two face centres of a symmetric frustum, where the corners of a face are
// equally far away.
float LargestCornerDistance(const Frustum& f, const vec3& p) {
    return Max((f.corners[0] - p).Length(), (f.corners[4] - p).Length());
}

// A plane moved by a rigid transform, renormalised.
Plane TransformPlane(const Plane& plane, const Matrix44& m) {
    // The negated comparison also catches a NaN, which would pass a test for less than or equal to
    // zero. A plane without a usable normal comes back unchanged.
    const float lengthSquared = plane.normal.LengthSquared();
    if (!(lengthSquared > 0.0f))
        return plane;
    // The foot of the perpendicular from the world origin. For normal (0, 2, 0) and distance -6
    // this is (0, 3, 0); under an identity matrix the result is normal (0, 1, 0) with distance -3.
    const vec3 onPlane = plane.normal * (-plane.distance / lengthSquared);
    vec3 normal = m.TransformVector(plane.normal);
    const float length = normal.Length();
    if (!(length > 0.0f))
        return plane;
    normal = normal * (1.0f / length);
    return Plane{normal, -vec3::Dot(normal, m.TransformPoint(onPlane))};
}

}  // namespace

float ShadowRangeScale(const FrameSettings& settings) {
    const float* scales = settings.options.scales;
    // The smallest scale wins. At 0 the near and far keys of both cascades are 0, and since a
    // caster's near key is never below 0, ShadowCasterInCascade rejects them all.
    const float r = Min(settings.perf.shadowRangeScale,
                        Min(scales[RenderOptions::kScale_ShadowRange], scales[RenderOptions::kScale_DisplayShadow]));
    return r > 0.0f ? r : 0.0f;
}

void BoundingSphereOfSlice(const Frustum& slice, Sphere* out) {
    const vec3 farMid = (slice.corners[0] + slice.corners[3]) * 0.5f;
    const vec3 nearMid = (slice.corners[4] + slice.corners[7]) * 0.5f;
    // Three quarters of the way to the far face, because the wider far face dominates the radius.
    // The first step is half of the remaining quarter, so the halving steps together keep the
    // centre between the middle of the slice and its far face.
    vec3 centre = (farMid * 3.0f + nearMid) * 0.25f;
    float radius = LargestCornerDistance(slice, centre);
    vec3 step = farMid - centre;
    for (int i = 0; i < 10; ++i) {
        step = step * 0.5f;
        const vec3 from = centre;
        // Both candidates start from the same saved point, so accepting the first doesn't shift
        // the second, which must then beat the improved radius. With face centres at 0 and 8 the
        // search starts at 6 and first tries 7 and 5.
        for (const vec3& candidate : {from + step, from - step}) {
            const float r = LargestCornerDistance(slice, candidate);
            if (r < radius) {
                radius = r;
                centre = candidate;
            }
        }
    }
    out->centre = centre;
    out->radius = radius;
}

Matrix44 SnapToShadowTexels(const Matrix44& viewProjection, uint32_t texels) {
    const float half = float(texels) * 0.5f;
    const vec3 origin = Matrix44::TransformProject(viewProjection, vec3{0.0f, 0.0f, 0.0f});
    // Clip space spans 2 units over the tile, so a texel is 1 / half wide. With 1216 texels half
    // is 608: an origin at 0.0012 scales to 0.73, rounds to texel 1 (0.001645) and gives dx of
    // about 0.000445. Whole-texel movement keeps shadow edges from crawling as the camera moves.
    const float dx = std::floor(half * origin.x + 0.5f) / half - origin.x;
    const float dy = std::floor(half * origin.y + 0.5f) / half - origin.y;
    // Multiplied on the right, so the shift acts after projection, in clip space. Depth is left
    // alone.
    return viewProjection * Matrix44::Translation(vec3{dx, dy, 0.0f});
}

vec4 ClipSpaceCasterPlane(const Plane& worldPlane, const Matrix44& inverseViewProjection) {
    // A clip-space point c is the world point c * inverse; the negated plane
    // (inside positive) as a column gives inverse * plane.
    const float p[4] = {-worldPlane.normal.x, -worldPlane.normal.y, -worldPlane.normal.z, -worldPlane.distance};
    float q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = inverseViewProjection.m[i][0] * p[0] + inverseViewProjection.m[i][1] * p[1] +
               inverseViewProjection.m[i][2] * p[2] + inverseViewProjection.m[i][3] * p[3];
    return vec4{q[0], q[1], q[2], q[3]};
}

void ComputeShadowCascade(const ShadowCascadeInput& input, ShadowCascadeRecord& out) {
    // The record is refilled frame after frame, so slots that this fit leaves unused must not keep
    // earlier planes.
    for (uint32_t i = 0; i < kMaxSilhouettePlanes; ++i) {
        out.worldCasterPlanes[i] = Plane{};
        out.lightCasterPlanes[i] = Plane{};
    }
    out.casterPlaneCount = 0;
    out.drawnCasters = 0;

    // The input distances count from the eye, the slice from the near plane: a cascade from 60.8
    // with a near distance of 0.5 starts at 60.3. The minimum length of 1 keeps a slice with
    // volume even when a zero range scale puts the far distance before the near one.
    const float start = Max(input.nearDistance - input.viewNear, 0.0f);
    const float length = Max(input.farDistance - input.nearDistance, 1.0f);
    Frustum slice;
    Frustum::Slice(&slice, *input.viewFrustum, start, length);

    const vec3& light = input.light;
    // An up reference along the light picks another axis, the same one the
    // light view is built with.
    vec3 up = input.up;
    vec3 side = vec3::CrossNormalized(up, light);
    // A zero cross product means up is parallel to the light. For light (0, -1, 0) and up (0, 1,
    // 0) the replacement is (0, 0, 1). The new up must also reach LookAt below, or the box would
    // be measured in other axes than it is drawn in.
    if (side == vec3()) {
        up = FAbs(light.y) < 0.9f ? vec3{0.0f, 1.0f, 0.0f} : vec3{0.0f, 0.0f, 1.0f};
        side = vec3::CrossNormalized(up, light);
    }
    const vec3 second = vec3::Cross(light, side);

    vec3 centre;
    float width;
    float height;
    float depth;
    if (input.fit.stableFit && input.secondFrustum != nullptr) {
        Frustum secondSlice;
        Frustum::Slice(&secondSlice, *input.secondFrustum, Max(input.nearDistance - input.secondNear, 0.0f), length);
        Sphere sphere;
        BoundingSphereOfSlice(secondSlice, &sphere);
        centre = sphere.centre;
        // The diameter serves for all three extents, so the box size depends on the slice's shape
        // and not on where the camera or the light points.
        width = height = depth = 2.0f * sphere.radius;
    } else {
        vec3 mean{0.0f, 0.0f, 0.0f};
        for (const vec3& corner : slice.corners)
            mean += corner;
        mean = mean * 0.125f;
        // World to the light basis centred on the mean: columns side, second,
        // light.
        Matrix44 basis;
        basis.SetRow(0, vec3{side.x, second.x, light.x}, 0.0f);
        basis.SetRow(1, vec3{side.y, second.y, light.y}, 0.0f);
        basis.SetRow(2, vec3{side.z, second.z, light.z}, 0.0f);
        basis.SetTranslation(vec3{-vec3::Dot(mean, side), -vec3::Dot(mean, second), -vec3::Dot(mean, light)});
        Frustum inLight;
        Frustum::Transform(&inLight, basis, slice);
        vec3 low = inLight.corners[0];
        vec3 high = inLight.corners[0];
        for (const vec3& corner : inLight.corners) {
            low = vec3::Min(low, corner);
            high = vec3::Max(high, corner);
        }
        // The box's middle in light axes generally differs from the corner mean, so it is carried
        // back to world space along the three basis vectors.
        const vec3 mid = (low + high) * 0.5f;
        centre = mean + side * mid.x + second * mid.y + light * mid.z;
        const vec3 extents = high - low;
        width = extents.x;
        height = extents.y;
        depth = extents.z;
        if (input.fit.roundExtents) {
            // Rounding up can only enlarge the box around the same centre, so the slice stays
            // covered: 41.3 becomes 42.
            width = std::ceil(width);
            height = std::ceil(height);
            depth = std::ceil(depth);
        }
    }
    width = Max(width, kMinLightExtent);
    height = Max(height, kMinLightExtent);

    // Half the depth back from the centre, so the box begins at the light position and ends one
    // depth further along the light.
    out.lightPosition = centre - light * (depth * 0.5f);
    out.lightView = Matrix44::InvertOrIdentity(Matrix44::LookAt(out.lightPosition, out.lightPosition + light, up));
    const Matrix44 projection = Matrix44::Orthographic(width, height, depth);
    out.lightViewProjection = SnapToShadowTexels(out.lightView * projection, kShadowTileTexels);
    // Taken from the snapped matrix, so that casters are culled against the very volume that is
    // drawn.
    Frustum::ComputeCorners(Matrix44::InvertOrIdentity(out.lightViewProjection), &out.volume);
    out.range = depth;
    out.inverseMinExtent = 1.0f / Min(width, height);

    Plane planes[kMaxSilhouettePlanes];
    const uint32_t count = SilhouettePlanes(planes, slice, light);
    for (uint32_t i = 0; i < count; ++i) {
        out.worldCasterPlanes[i] = planes[i];
        // Negated before the transform so that the inside is positive, while the world copy keeps
        // its outward normals.
        out.lightCasterPlanes[i] =
            TransformPlane(Plane{-planes[i].normal, -planes[i].distance}, out.lightView);
    }
    // The fillers don't count towards casterPlaneCount, so a reader that goes by the count never
    // meets them.
    for (uint32_t i = count, from = Frustum::kFar; i < kMaxSilhouettePlanes && from < 6; ++i, ++from)
        out.worldCasterPlanes[i] = out.volume.planes[from];
    out.casterPlaneCount = count;
}

int64_t ShadowCascadeNearKey(uint32_t cascade, float rangeScale) {
    return FixedPointKey(double(rangeScale) * double(kShadowCascadeNear[cascade]));
}

int64_t ShadowCascadeFarKey(uint32_t cascade, float rangeScale) {
    // Cascade 0's far key and cascade 1's near key come from the same 60.8, so they are equal at
    // the same scale and leave no gap between the cascades.
    return FixedPointKey(double(rangeScale) * double(kShadowCascadeFar[cascade]));
}

void ComputeShadowCasterKeys(ShadowCasterRecord& record, const Plane& viewNearPlane, const vec3& light,
                             const ShadowCascadeRecord* cascades) {
    // The near plane's normal points out of the frustum, towards the eye, so the negated distance
    // grows with depth into the view.
    const float ds = -(vec3::Dot(viewNearPlane.normal, record.start) + viewNearPlane.distance);
    const float de = -(vec3::Dot(viewNearPlane.normal, record.end) + viewNearPlane.distance);
    // Depths 10 and 30 with radius 2 cover 8 to 32, giving keys 131072 and 524288. A caster wholly
    // behind the near plane gets a far key of 0, which fails the strict comparison with cascade
    // 0's near key.
    record.nearKey = FixedPointKey(Max(Min(ds, de) - record.radius, 0.0f));
    record.farKey = FixedPointKey(Max(Max(ds, de) + record.radius, 0.0f));
    // Measured at the point of the starting sphere that faces the light. Both cascades share this
    // one depth, so a single sorted list serves them both.
    record.depth =
        Matrix44::TransformProject(cascades[1].lightViewProjection, record.start - light * record.radius).z;
    record.depthKey = TruncateToKey64(double(record.depth) * 1000000.0);
    for (uint32_t k = 0; k < kShadowCascadeCount; ++k)
        record.sizeKeys[k] = FixedPointKey(Clamp(2.0f * record.radius * cascades[k].inverseMinExtent, 0.0f, 1.0f));
}

bool ShadowCasterInCascade(const ShadowCasterRecord& record, uint32_t cascade, float rangeScale) {
    // The size threshold 393 asks for a diameter of about 2.4 percent of cascade 0's smaller
    // extent, and 262 for about 1.6 percent of cascade 1's. A caster that straddles the boundary
    // can belong to both.
    return record.farKey > ShadowCascadeNearKey(cascade, rangeScale) &&
           record.nearKey < ShadowCascadeFarKey(cascade, rangeScale) &&
           record.sizeKeys[cascade] >= kShadowCasterSizeThreshold[cascade];
}

// ---- The frame's part.

void SceneFrame::SetupShadowCascades() {
    stages |= kStage_SetupShadowCascades;
    // A zero field of view marks a view that isn't set up; the cascades then keep what they held.
    if (viewA.fieldOfView == 0.0f)
        return;
    const float r = ShadowRangeScale(settings);
    ShadowCascadeInput input;
    input.viewFrustum = &viewA.worldFrustum;
    input.viewNear = viewA.nearDistance;
    input.secondFrustum = &viewB.worldFrustum;
    input.secondNear = viewB.nearDistance;
    input.light = ShadowLight();
    input.up = settings.environment.sunUp;
    input.fit.stableFit = settings.options.shadowStableFit != 0;
    input.fit.roundExtents = settings.options.shadowRoundExtents != 0;
    for (uint32_t i = 0; i < kShadowCascadeCount; ++i) {
        input.nearDistance = Max(kShadowCascadeNear[i] * r, viewA.nearDistance);
        input.farDistance = kShadowCascadeFar[i] * r;
        ComputeShadowCascade(input, cascades[i]);
    }
    // The occluder record covers both cascades in one slice, from 0 to 228, without the range
    // scale.
    input.nearDistance = kShadowCascadeNear[0];
    input.farDistance = kShadowCascadeFar[1];
    ShadowCascadeRecord& occluder = cascades[kOccluderRecord];
    ComputeShadowCascade(input, occluder);
    // Only the position moves. The light view and projection were built from the earlier position
    // and stay as fitted.
    occluder.lightPosition = occluder.lightPosition - input.light * kShadowOccluderLightDistance;
}

uint32_t SceneFrame::GatherShadowCasters() {
    shadowCasters.Clear();
    if (viewB.fieldOfView == 0.0f)
        return 0;
    const vec3 light = ShadowLight();
    for (const Array<RenderSnapshot*>* list : {&dynamicMeshes, &staticMeshes}) {
        for (RenderSnapshot* snapshot : *list) {
            auto* mesh = static_cast<MeshSnapshot*>(snapshot);
            if (mesh->castsShadow == 0)
                continue;
            // Without a record from the arena, gathering ends with the casters found so far,
            // before the sort.
            auto* record = Place<ShadowCasterRecord>();
            if (record == nullptr)
                return shadowCasters.Count();
            record->snapshot = mesh;
            record->start = mesh->shadowSphere.centre;
            // The sweep follows the light, away from the sun, to cover where the shadow falls. A
            // mesh outside the view can thus still be gathered for the shadow it throws into it.
            record->end = mesh->shadowSphere.centre + light * mesh->shadowReach;
            record->radius = mesh->shadowSphere.radius;
            AddShadowCaster(*record);
        }
    }
    SortRecordsByKey(shadowCasters.Data(), shadowCasters.Count());
    return shadowCasters.Count();
}

void SceneFrame::AddShadowCaster(ShadowCasterRecord& record) {
    // Both bits are masked and compared at once: opaque must be set and fading clear.
    if (record.snapshot == nullptr ||
        (record.snapshot->flags & (RenderSnapshot::kFlag_Opaque | RenderSnapshot::kFlag_Fading)) !=
            RenderSnapshot::kFlag_Opaque)
        return;
    const Capsule swept{record.start, record.end, record.radius};
    if (!SweptSphereMeetsFrustum(swept, viewB.worldFrustum))
        return;
    ComputeShadowCasterKeys(record, viewB.worldFrustum.planes[Frustum::kNear], ShadowLight(), cascades);
    // The list holds the record's address, so the record must stay in place until the shadow maps
    // are drawn.
    shadowCasters.PushBack(&record);
}

vec3 SceneFrame::ShadowLight() const {
    const vec3 light = settings.environment.sunDirection.SafeNormalize();
    // A sun direction that can't be normalised falls back to straight down, so callers can rely on
    // a unit vector.
    return light == vec3() ? vec3{0.0f, -1.0f, 0.0f} : light;
}

bool SweptSphereMeetsFrustum(const Capsule& swept, const Frustum& frustum) {
    // Outside one plane with both ends (by the radius) is outside.
    for (const Plane& plane : frustum.planes) {
        // Signed distance changes linearly along the segment, so if both ends are beyond the
        // radius, everything between them is too. With radius 2, distances 3 and 5 reject, while 3
        // and 1 keep. A capsule past a frustum corner may still pass, which costs a draw but loses
        // no shadow.
        if (plane.SignedDistance(swept.start) > swept.radius && plane.SignedDistance(swept.end) > swept.radius)
            return false;
    }
    return true;
}

}  // namespace Yx
