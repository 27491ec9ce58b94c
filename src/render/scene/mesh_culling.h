// Culling and level-of-detail rules of the frame build: the screen share a
// sphere covers, level choice over the visual types' fixed-point threshold
// keys (with and without hysteresis), the per-frame scale factors, the
// includer and occluder tests, and the handle resolution the cullers use.
//
// Leaf routines: they read the visual-type table and the frame's settings
// copies and allocate nothing (except ResolveHandles, which sizes the
// caller's array). Any thread, on data the caller owns.
#pragma once
#include <bit>
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/shapes.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/frustum_kernels.h"
#include "resources/rs_ref.h"

namespace Yx {

class MeshInstance;
struct FrameSettings;
struct VisualTypeDefinition;

// The scale factors a frame applies to every visual type's ranges: culling
// C (before the type's own culling scale), shader G and level scale L.
struct CullingFactors {
    float culling = 1.0f;
    float shader = 1.0f;
    float level = 1.0f;

    static CullingFactors FromSettings(const FrameSettings& settings);
};

struct MeshCulling {
    // A snapshot whose second depth is below this is near.
    static constexpr float kNearLimit = 228.0f;
    // Camera-proximity fading starts below this distance (its key) and
    // rises with this slope beyond the near plane.
    static constexpr float kCameraAlphaDistance = 20.0f;
    static constexpr int64_t kCameraAlphaKey = 0x50000;
    static constexpr float kCameraAlphaSlope = 1.6666666f;
    // The least screen-size key of a shadow caster (0.028 x 16384,
    // truncated).
    static constexpr int64_t kShadowCasterKey = FixedPointKey(0.028f);

    // 1/sqrt(x): the integer estimate refined by two Newton steps.
    static float ReciprocalSqrt(float x) {
        const float half = 0.5f * x;
        float y = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(x) >> 1));
        y = y * (1.5f - half * y * y);
        y = y * (1.5f - half * y * y);
        return y;
    }
    // (x - a) / (b - a) clamped to 0..1; a step at a when a and b (nearly)
    // coincide. NaN reads 0.
    static float Ramp(float x, float a, float b);
    // The share of the screen diagonal a sphere covers, 0..1 (1 inside it).
    static float ScreenSize(float distance, float radius, float inverseHalfDiagonal);
    // The level to draw, with hysteresis around instance's current level and
    // the frame's switches, forced level and the coarse-detail rule.
    static int32_t SelectLevel(const MeshInstance& instance, const FrameSettings& settings, int64_t diagonalKey,
                               int64_t distanceKey, uint8_t fullDetailRequest);
    // The level from the thresholds alone (the workers' form).
    static int32_t SelectLevelNoHysteresis(int32_t visualType, int64_t diagonalKey, int64_t distanceKey);
    // The thresholds step with hysteresis keys relative to current.
    static int32_t SelectFromKeys(const VisualTypeDefinition& type, int64_t diagonalKey, int64_t distanceKey,
                                  int32_t current, bool hysteresis);
};

// An object cache's verdict on one instance (the cache chose it all).
struct MeshCullingRecord {
    static constexpr uint8_t kHidden = 255;
    enum : uint8_t { kBit_InView = 1, kBit_Caster = 2, kBit_Blended = 4, kBit_Near = 8 };
    uint8_t level = kHidden;
    uint8_t bits = 0;
    float screenSize = 0.0f;
    float nearDistance = 0.0f;
    float sortDistance = 0.0f;
    float fade = 1.0f;
    float shaderBlend = 1.0f;
};

// True when box overlaps one of the count boxes (min < other max and max >
// other min on each axis), or when count is 0. boxes holds the count rounded
// up to a multiple of four (padding repeats the first boxes).
bool OverlapsAnyBox(const Box3& box, const Box3* boxes, uint32_t count);

// True when one of the count occluder volumes wholly contains the shape.
bool IsBoxOccluded(const OccluderVolume* occluders, const Box3& box, uint32_t count);
bool IsCapsuleOccluded(const OccluderVolume* occluders, const Capsule& capsule, uint32_t count);
bool IsSphereOccluded(const OccluderVolume* occluders, const Sphere& sphere, uint32_t count);

// Sizes destination to the handles' count and fills it with each handle's
// resident object (null for a null or absent one); loads nothing.
template <class T>
void ResolveHandles(Array<T*>& destination, const Array<RsRef<T>>& handles) {
    destination.Resize(handles.Count());
    for (uint32_t i = 0; i < handles.Count(); ++i)
        destination[i] = handles[i].GetIfResident();
}

}  // namespace Yx
