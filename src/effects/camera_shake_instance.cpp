/*
 * Turns a shake's record and elapsed time into a strength: GetStrength applies the fades and
 * strengthScale, and GetStrengthAt multiplies that by CameraShakeFalloff for a positional shake.
 * Nothing here advances elapsed; the functions read the state as they find it.
 */
#include "effects/camera_shake_instance.h"

#include <algorithm>

#include "core/memory.h"

namespace Yx {

CameraShakeInstance::CameraShakeInstance(const CameraShakeData& shake, Component* owner_)
    : data(shake), owner(owner_) {}

void* CameraShakeInstance::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Gameplay); }

void CameraShakeInstance::operator delete(void* block) noexcept { Memory::Free(block); }

float CameraShakeInstance::GetStrength() const {
    const float strength = data.strength;
    const float k = strengthScale;
    if (!hold) {
        if (elapsed >= data.duration)
            return 0.0f;
        const float fadeOutStart = data.duration - data.fadeOutTime;
        if (elapsed >= fadeOutStart) {
            // No division by zero: with FadeOutTime 0 the fade would start at Duration, and the
            // return above has already taken that case.
            const float t = (elapsed - fadeOutStart) / data.fadeOutTime;
            return k * std::max((1.0f - t) * strength, 0.0f);
        }
    }
    if (elapsed < data.fadeInTime)
        return k * std::min(strength, (elapsed / data.fadeInTime) * strength);
    return k * strength;
}

float CameraShakeInstance::GetStrengthAt(const vec3& cameraPosition) const {
    const float strength = GetStrength();
    if (!positional)
        return strength;
    return strength * CameraShakeFalloff(data.innerOuterRange, (cameraPosition - epicentre).Length());
}

float CameraShakeFalloff(const Range<float>& range, float distance) {
    if (range.max <= 0.0f || distance <= range.min)
        return 1.0f;
    // Not clamped: over (10, 30) a distance of 25 gives 0.25 and 40 gives -0.5.
    return 1.0f - (distance - range.min) / (range.max - range.min);
}

}  // namespace Yx
