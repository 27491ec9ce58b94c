// CoGameCameraController's ground-slope pitch ("heavy metal disc"): the
// camera tilts with the mean slope of the ground about its primary target,
// sampled on a grid of 3-unit cells by downward ground rays and cached per
// cell. The rays only read the level's collision.
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/math_util.h"
#include "game/combat/combat_physics.h"
#include "game/player/co_game_camera_controller.h"

namespace Yx {

namespace game_camera_ground {

// A cell's sample is taken at its index times this size, so cell 4 is probed at coordinate 12,
// whatever the target's exact position within the cell.
constexpr float kCellSize = 3.0f;
// Cells taken on each side of the centre, giving an 11 by 11 grid, or 121 lookups per update.
constexpr int32_t kCellReach = 5;
constexpr float kRayLift = 12.0f;
constexpr float kMaxSlope = 1e9f;
// Far enough from an ordinary target height that the height weight clamps to 0, so a cell without
// ground adds nothing to the sums or the total.
constexpr float kNoGroundHeight = 1e9f;
constexpr float kDistanceFalloff = 15.0f;
// With the falloff below, ground up to 6 units above or below the target counts fully, at 9 units
// by half and from 12 units not at all.
constexpr float kHeightReach = 12.0f;
constexpr float kHeightFalloff = 6.0f;
// Floor for the divisor of the mean: if little ground counts, the slope fades instead of resting
// on a few cells. A weight of 3 on slope 1 gives 3 / 12 = 0.25.
constexpr float kMinTotalWeight = 12.0f;
constexpr float kPitchScale = 0.66f;
constexpr float kSnap = 0.001f;

// -component / n.y within +-1e9 (a vertical normal has no finite slope).
float SlopeOf(float component, float up) {
    if (up == 0.0f)
        return component == 0.0f ? 0.0f : (component > 0.0f ? -kMaxSlope : kMaxSlope);
    // A normal of (0.6, 0.8) gives -0.75: the ground falls as the coordinate grows.
    const float slope = -component / up;
    return std::isfinite(slope) ? std::clamp(slope, -kMaxSlope, kMaxSlope) : 0.0f;
}

// The nearest cell of a coordinate, kept far enough from the int32 limits
// that the grid about it does not overflow.
int32_t NearestCell(float coordinate) {
    const int32_t cell = FloatToInt32Saturating(std::round(coordinate / kCellSize));
    return std::clamp(cell, INT32_MIN + kCellReach, INT32_MAX - kCellReach);
}

}  // namespace game_camera_ground

using namespace game_camera_ground;

// The slot is matched by cell alone; targetHeight sets where a new ray starts but does not refresh
// a cached cell. The reference points into the cache, and a later call for a cell sharing the slot
// overwrites it.
const CoGameCameraController::GroundSample& CoGameCameraController::GroundSampleOf(int32_t i, int32_t j,
                                                                                   float targetHeight) {
    GroundSample& sample = m_groundSamples[GroundSampleIndex(i, j)];
    if (sample.valid && sample.cellX == i && sample.cellZ == j)
        return sample;
    // The key is stored before the ray's result is known, so a miss is cached too and is not cast
    // again on the next lookup.
    sample.valid = true;
    sample.cellX = i;
    sample.cellZ = j;
    float height = 0.0f;
    vec3 normal(0.0f, 1.0f, 0.0f);
    const vec3 from(float(i) * kCellSize, targetHeight + kRayLift, float(j) * kCellSize);
    ++m_groundRays;
    if (GetCombatPhysics().GetGroundHeightAndNormal(from, height, normal) && std::isfinite(height)) {
        sample.slopeX = SlopeOf(normal.x, normal.y);
        sample.slopeZ = SlopeOf(normal.z, normal.y);
        sample.height = height;
    } else {
        sample.slopeX = 0.0f;
        sample.slopeZ = 0.0f;
        sample.height = kNoGroundHeight;
    }
    return sample;
}

// Leaves weighted sums in slopeX and slopeZ, not means; the caller divides them by the returned
// total.
float CoGameCameraController::SampleWeightTotal(const vec3& target, float& slopeX, float& slopeZ) {
    const int32_t ci = NearestCell(target.x);
    const int32_t cj = NearestCell(target.z);
    float total = 0.0f;
    slopeX = 0.0f;
    slopeZ = 0.0f;
    for (int32_t di = -kCellReach; di <= kCellReach; ++di) {
        for (int32_t dj = -kCellReach; dj <= kCellReach; ++dj) {
            const int32_t i = ci + di;
            const int32_t j = cj + dj;
            const GroundSample& sample = GroundSampleOf(i, j, target.y);
            const float dx = float(i) * kCellSize - target.x;
            const float dz = float(j) * kCellSize - target.z;
            const float distance = std::sqrt(dx * dx + dz * dz);
            // The square root makes the weight drop fast near the target: 1 at the target, 0.5 at
            // 3.75 units, 0 from 15.
            const float near = std::clamp(1.0f - std::sqrt(distance / kDistanceFalloff), 0.0f, 1.0f);
            const float level =
                std::clamp((kHeightReach - std::fabs(sample.height - target.y)) / kHeightFalloff, 0.0f, 1.0f);
            const float weight = near * level;
            slopeX += weight * sample.slopeX;
            slopeZ += weight * sample.slopeZ;
            total += weight;
        }
    }
    return total;
}

void CoGameCameraController::UpdateHeavyMetalDisc(float dt, bool snap) {
    const CameraSettings& slot = Active();
    // Returning here leaves the goal and the current pitch as they were.
    if (!slot.enableHeavyMetalDisc || LockedHint())
        return;
    const vec3 target = m_targets[kTARGET_Primary].LookPoint();
    // A non-finite target has no ground cell.
    if (!IsFinite(target))
        return;
    float slopeX = 0.0f;
    float slopeZ = 0.0f;
    const float total = std::max(SampleWeightTotal(target, slopeX, slopeZ), kMinTotalWeight);
    slopeX /= total;
    slopeZ /= total;
    const float azimuth = DegToRad(m_spherical.y);
    // Slope along the horizontal direction of the azimuth: at 0 degrees just slopeZ counts, at 90
    // just slopeX.
    const float along = slopeX * std::sin(azimuth) + slopeZ * std::cos(azimuth);
    // A slope of 1 is 45 degrees, scaled to 29.7 before the slot's own scale and range.
    float pitch = RadToDeg(std::atan(along)) * kPitchScale;
    pitch *= pitch > 0.0f ? slot.downHillHmdPitchScale : slot.upHillHmdPitchScale;
    pitch = std::clamp(pitch, slot.hmdPitchRange.min, slot.hmdPitchRange.max);
    m_discPitch.goal = pitch;
    if (!snap)
        m_discPitch.Update(dt);
    // Clearing the velocity with the position keeps leftover motion from carrying the pitch off
    // its goal on the next update.
    if (snap || std::fabs(m_discPitch.position - m_discPitch.goal) < kSnap) {
        m_discPitch.position = m_discPitch.goal;
        m_discPitch.velocity = 0.0f;
    }
}

}  // namespace Yx
