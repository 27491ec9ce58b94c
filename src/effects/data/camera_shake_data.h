// CameraShakeData: one shake of the players' cameras (strength, length,
// speed, fades, the distances over which it weakens, how far the camera may
// move and turn) with an optional gamepad rumble. A plain reflected value
// embedded in explosions, weapons, buffs and effect events; a Strength of 0
// or less means no shake. Its numbers are read through FiniteAttribute:
// data cannot make them non-finite.
#pragma once

#include "core/range.h"
#include "core/vec3.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "physics/terrain/rumble_data.h"

namespace Yx {

struct CameraShakeData : Object {
    YX_RECORD_DECLARE(CameraShakeData)
public:
    static const AttributeList& GetAttributeList();

    // The defaults: no shake.
    CameraShakeData() = default;
    // A shake from values; InnerOuterRange is (0, 0).
    CameraShakeData(float strength, float frequency, float duration, float fadeInTime, float fadeOutTime,
                    const vec3& movement, const vec3& rotation, const RumbleData& rumble);

    // Whether the record shakes at all (Strength above 0).
    bool Shakes() const { return strength > 0.0f; }
    bool operator==(const CameraShakeData& other) const;

    // In storage order.
    float strength = -1.0f;   // scales movement and rotation; <= 0: no shake
    float frequency = 15.0f;  // shakes per second
    float duration = 0.25f;   // seconds, fades included
    float fadeInTime = 0.0f;  // seconds, inside the duration
    float fadeOutTime = 1.0f;
    // Full-strength and zero-strength distances (world units).
    Range<float> innerOuterRange{0.0f, 0.0f};
    vec3 movement{0.5f, 1.0f, 0.5f};  // decimetres
    vec3 rotation{5.0f, 3.0f, 2.0f};  // Euler degrees
    RumbleData controllerRumble;
};

}  // namespace Yx
