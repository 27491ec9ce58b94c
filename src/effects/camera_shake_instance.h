// CameraShakeInstance: one running camera shake, owned by the camera
// controller whose shake list holds it: a copy of its record, how long it
// has run, and its strength over time.
//
// Presentation only: a shake moves a camera and rumbles a pad, never the
// Game world. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/vec3.h"
#include "effects/data/camera_shake_data.h"

namespace Yx {

class Component;

// An optional handle of a shake: {table, index, generation}. Null is {null,
// -1, -1}. The table is the owner's handle table; compared, never hashed.
struct CameraShakeHandle {
    const void* table = nullptr;
    int32_t index = -1;
    int32_t generation = -1;
    bool IsNull() const { return index < 0; }
    bool operator==(const CameraShakeHandle&) const = default;
};

struct CameraShakeInstance {
    // A copy of shake owned by owner (the camera controller), at scale 1,
    // elapsed 0, not held and not positional.
    CameraShakeInstance(const CameraShakeData& shake, Component* owner);
    // Under the gameplay memory tag; null when memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // The strength at the elapsed time (seconds):
    // - unless held: 0 from Duration on; k max((1 - t) S, 0) once the fade
    //   out began, t its fraction;
    // - while fading in: k min(S, e / FadeInTime S);
    // - else k S.
    // A held shake never expires or fades out.
    float GetStrength() const;
    // The same, further scaled for a positional shake by the camera's
    // distance to the epicentre: 1 within the inner range, 1 - (d - inner) /
    // (outer - inner) beyond it when the outer range is above 0 (negative
    // beyond the outer range, so such a shake is never the strongest).
    float GetStrengthAt(const vec3& cameraPosition) const;

    CameraShakeHandle handle;
    CameraShakeData data;
    float strengthScale = 1.0f;
    float elapsed = 0.0f;  // seconds
    vec3 epicentre;
    bool hold = false;
    bool positional = false;
    Component* owner = nullptr;
};

// The fall-off of a shake at distance (world units) from its epicentre over
// range (inner, outer): 1 within inner, 1 - (d - inner) / (outer - inner)
// between, and below or at 0 from outer on. An outer range of 0 or less
// gives 1 everywhere.
float CameraShakeFalloff(const Range<float>& range, float distance);

}  // namespace Yx
