// The light components: CoLight holds what both kinds share, CoPointLight
// and CoProjectedLight add their own shapes. Levels and object scopes make
// them from light records; cutscene commands write their fields. Until the
// renderer lands they only keep their values.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "object/entity/component.h"
#include "render/device/texture.h"

namespace Yx {

class CoLight : public Component {
    YX_RTTI_DECLARE(CoLight)
public:
    vec3 color{1.0f, 1.0f, 1.0f};
    // The colour animated at run time, kept beside the authored one.
    vec3 currentColor{1.0f, 1.0f, 1.0f};
    float brightness = 1.0f;
    // Relative to the entity.
    vec3 position{0.0f, 0.0f, 0.0f};
    float flickerRate = 0.0f;
    float flickerScale = 0.0f;
    float specularIntensity = 1.0f;
    bool allowSubtractiveBlend = false;
    bool affectStaticOnly = false;
    // Cleared: the light reports itself not visible in every view.
    bool enabled = true;
    // Set when a field changed since the renderer last took them.
    bool changed = false;

    // Each frame build, with the frame time (the light components' own
    // animation arrives with them).
    virtual void Update(float dt) {}
};

class CoPointLight : public CoLight {
    YX_RTTI_DECLARE(CoPointLight)
public:
    vec3 innerColor{1.0f, 1.0f, 1.0f};
    float innerBrightness = 1.0f;
    float innerRadius = 0.0f;
    float outerRadius = 1.0f;  // also the light's radius
    float shadowAttenuation = 1.0f;
};

class CoProjectedLight : public CoLight {
    YX_RTTI_DECLARE(CoProjectedLight)
public:
    vec3 projectionVector{0.0f, -1.0f, 0.0f};
    vec3 upVector{0.0f, 0.0f, -1.0f};
    // Setting the diameter marks the projection for rebuilding.
    float Diameter() const { return diameter; }
    void SetDiameter(float value) {
        diameter = value;
        projectionChanged = true;
    }

    // The light's only projected texture from now on.
    void SetTexture(const TextureRef& value) {
        texture = value;
        changed = true;
    }

    TextureRef texture;
    float diameter = 1.0f;
    float farDistance = 1000.0f;
    float nearDistance = 0.0f;
    float fadeInDistance = 0.0f;
    float fieldOfView = 0.0f;
    // Set when the projection must be computed again.
    bool projectionChanged = true;
};

}  // namespace Yx
