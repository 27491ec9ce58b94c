/*
 * Turns camera distances and fixed-point keys into screen sizes, ramps and levels of detail, and
 * tests shapes against boxes and occluder volumes. SelectLevel lets the switches and options
 * decide first and compares keys through SelectFromKeys when none of them does;
 * SelectLevelNoHysteresis goes straight to that comparison. Lower level numbers are finer, and
 * kLevels means that no level accepted the keys. The three occlusion tests share one loop and pass
 * it their own kernel.
 */
#include "render/scene/mesh_culling.h"

#include <algorithm>
#include <cmath>

#include "render/scene/data/visual_type.h"
#include "render/scene/frame_settings.h"
#include "render/scene/mesh_instance.h"
#include "render/scene/render_residency.h"

namespace Yx {

CullingFactors CullingFactors::FromSettings(const FrameSettings& settings) {
    const float* scales = settings.options.scales;
    const PerfSettings& perf = settings.perf;
    constexpr uint32_t kSecond = RenderOptions::kScale_SecondSet;
    CullingFactors factors;
    factors.culling = perf.detailCullingScale * scales[RenderOptions::kScale_DetailCulling] *
                      scales[kSecond + RenderOptions::kScale_DetailCulling];
    factors.shader = perf.shaderLODScale * scales[RenderOptions::kScale_ShaderLOD] *
                     scales[kSecond + RenderOptions::kScale_ShaderLOD];
    // The culling and shader factors are products, while the level scale is the smallest of its
    // three inputs: 0.8, 0.5 and 1.0 would multiply to 0.4 but give 0.5 here.
    factors.level = std::min({perf.meshLODBias, scales[RenderOptions::kScale_MeshLODBias],
                              scales[kSecond + RenderOptions::kScale_MeshLODBias]});
    return factors;
}

float MeshCulling::Ramp(float x, float a, float b) {
    const float span = b - a;
    // A span this small would make the quotient explode, so the ramp becomes a step. A span may be
    // negative, which gives a falling ramp: x 12, a 20, b 10 gives -8 / -10 = 0.8.
    if (std::fabs(span) < 1.0f / 8388608.0f)
        return x >= a ? 1.0f : 0.0f;
    const float t = (x - a) / span;
    return t > 0.0f ? std::min(t, 1.0f) : 0.0f;
}

float MeshCulling::ScreenSize(float distance, float radius, float inverseHalfDiagonal) {
    constexpr float kSmallest = 1.17549435e-38f;  // 2^-126
    // Inside the sphere the difference is zero or negative; the floor keeps the root defined and
    // makes the size so large that it clamps to 1. Distance 5 and radius 3 give 16, so the size is
    // about 3/4 of inverseHalfDiagonal.
    const float square = std::max(distance * distance - radius * radius, kSmallest);
    const float size = radius * ReciprocalSqrt(square) * inverseHalfDiagonal;
    return size > 0.0f ? std::min(size, 1.0f) : 0.0f;
}

int32_t MeshCulling::SelectFromKeys(const VisualTypeDefinition& type, int64_t diagonalKey, int64_t distanceKey,
                                    int32_t current, bool hysteresis) {
    constexpr int32_t kLevels = int32_t(VisualTypeDefinition::kLevels);
    int32_t first = 0;
    for (; first < kLevels; ++first) {
        // Levels finer than current are harder to enter and the others easier to keep. With
        // threshold 100 and hysteresis 10, level 0 needs a key above 110 when current is 1, but
        // holds down to 91 when current is 0.
        const int64_t h = hysteresis ? type.diagonalHysteresisKeys[first] : 0;
        if (type.diagonalThresholdKeys[first] + (first < current ? h : -h) < diagonalKey)
            break;
    }
    // The distance search starts at the level the diagonal key allowed, so distance can only make
    // the choice coarser.
    for (int32_t n = first; n < kLevels; ++n) {
        const int64_t e = hysteresis ? type.distanceHysteresisKeys[n] : 0;
        if (distanceKey < type.distanceThresholdKeys[n] + (n < current ? -e : e))
            return n;
    }
    return kLevels;
}

int32_t MeshCulling::SelectLevel(const MeshInstance& instance, const FrameSettings& settings, int64_t diagonalKey,
                                 int64_t distanceKey, uint8_t fullDetailRequest) {
    const RenderSwitches& switches = settings.switches;
    const RenderOptions& options = settings.options;
    const int32_t current = instance.CurrentLevel();
    int32_t level;
    if (switches.switches40[RenderSwitches::kSwitch_Levels - 40] == 0 || instance.forcedTopLOD > 0 ||
        (fullDetailRequest != 0 && options.fullDetailCount > 0))
        level = 0;
    else if (options.levelOfDetail == 0)
        level = current;
    else if (!options.MeshLODForType(instance.visualType))
        level = 0;
    else
        level = SelectFromKeys(GetVisualTypeDefinition(instance.visualType), diagonalKey, distanceKey, current, true);
    if (switches.value44 != -1)
        level = switches.value44;
    // This runs after the value44 override, so even a level forced to 0 becomes 1 under coarse
    // detail.
    if (level == 0 && RenderResidency::CoarseDetail())
        level = 1;
    return level;
}

int32_t MeshCulling::SelectLevelNoHysteresis(int32_t visualType, int64_t diagonalKey, int64_t distanceKey) {
    return SelectFromKeys(GetVisualTypeDefinition(visualType), diagonalKey, distanceKey, 0, false);
}

bool OverlapsAnyBox(const Box3& box, const Box3* boxes, uint32_t count) {
    if (count == 0)
        return true;
    // A count of 5 reads 8 boxes, so the padding entries must exist.
    const uint32_t padded = (count + 3u) & ~3u;
    for (uint32_t group = 0; group < padded; group += 4) {
        bool hit = false;
        for (uint32_t i = group; i < group + 4; ++i) {
            const Box3& other = boxes[i];
            hit |= box.min.x < other.max.x && box.max.x > other.min.x && box.min.y < other.max.y &&
                   box.max.y > other.min.y && box.min.z < other.max.z && box.max.z > other.min.z;
        }
        if (hit)
            return true;
    }
    return false;
}

namespace {
// Starts the next volume's kernel before inspecting the current result.
template <class Shape, class Kernel>
bool AnyContains(const OccluderVolume* occluders, const Shape& shape, uint32_t count, Kernel kernel) {
    if (count == 0)
        return false;
    // Two masks are enough because volume k + 1 writes the one that volume k does not use.
    OccluderVolume::Mask masks[2];
    kernel(shape, occluders[0], &masks[0]);
    for (uint32_t k = 0; k < count; ++k) {
        if (k + 1 < count)
            kernel(shape, occluders[k + 1], &masks[(k + 1) & 1u]);
        if (masks[k & 1u].Inside())
            return true;
    }
    return false;
}
}  // namespace

bool IsBoxOccluded(const OccluderVolume* occluders, const Box3& box, uint32_t count) {
    return AnyContains(occluders, box, count, &OccluderVolume::ContainsBox);
}

bool IsCapsuleOccluded(const OccluderVolume* occluders, const Capsule& capsule, uint32_t count) {
    return AnyContains(occluders, capsule, count, &OccluderVolume::ContainsCapsule);
}

bool IsSphereOccluded(const OccluderVolume* occluders, const Sphere& sphere, uint32_t count) {
    return AnyContains(occluders, sphere, count, &OccluderVolume::ContainsSphere);
}

}  // namespace Yx
