// Light records: the frame's copies of the point and projected light
// components, made in the frame's arena when the frame is built, prepared
// with their distance from the view, and written into a mesh's object-light
// shader variables when the mesh is drawn (up to four point lights, switches
// A-D, and one projected light).
//
// Ownership: the frame's arena (never freed one by one). Threading: made on
// the main thread, bound on the render thread once the frame is handed over.
#pragma once
#include <cstdint>

#include "core/matrix44.h"
#include "core/vec3.h"
#include "render/device/texture.h"
#include "core/frustum.h"

namespace Yx {

class CoLight;
class CoPointLight;
class CoProjectedLight;
class RenderContext;

// What a light's owner adds to the component's values this frame.
struct LightScales {
    vec3 colour{1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    // The flicker value added to the brightness.
    float flicker = 0.0f;
};

struct LightRecordHead {
    static constexpr float kUnprepared = 1.0e9f;

    vec3 colour;
    // Absolute unless subtractive.
    float intensity = 0.0f;
    float specularIntensity = 0.0f;
    float distance = kUnprepared;
    // 0..1.
    float fade = 0.0f;
    // distance x 16384 through the clamped key helper.
    int64_t distanceKey = int64_t(kUnprepared) * 16384;
    uint8_t subtractive = 0;
    uint8_t staticOnly = 0;

    void MakeHead(const CoLight& light, const LightScales& scales);
};

struct PointLightRecord : LightRecordHead {
    // Orders the lights an object takes before their keys (lower first);
    // no light component sets one yet.
    int32_t priority = 0;
    vec3 innerColour;
    float innerIntensity = 0.0f;
    float innerRadius = 0.0f;
    float radius = 0.0f;
    float shadowAttenuation = 1.0f;
    vec3 position;
    vec3 boxMin;
    vec3 boxMax;
    Matrix44 volumeMatrix;

    // position: the light's world position.
    static void Make(PointLightRecord& record, const CoPointLight& light, const vec3& position,
                     const LightScales& scales);
    // Distance from eye to the light's sphere (0 inside) and its key; the
    // fade becomes 1.
    static void Prepare(PointLightRecord& record, const vec3& eye);
};

struct ProjectedLightParams {
    TextureRef texture;
    vec3 projectionVector{0.0f, -1.0f, 0.0f};
    vec3 upVector{0.0f, 0.0f, -1.0f};
    float diameter = 1.0f;
    float farDistance = 1000.0f;
    float nearDistance = 1000.0f;
    float fadeInDistance = 1.0f;
    float fieldOfView = 0.0f;
    const char* shaderName = nullptr;
};

struct ProjectedLightRecord : LightRecordHead {
    ProjectedLightParams params;
    vec3 position;
    vec3 direction;
    Matrix44 textureMatrix;
    Matrix44 volumeMatrix;
    Frustum frustum;
    float boundsMin[4] = {};
    float boundsMax[4] = {};
    vec3 up;
};

// Writes lights[0..3] (ending early at a null) into switches A-D and the
// point-light vectors; the switch after the last light goes off (the
// shader's chain stops there). Answers the count bound.
uint32_t BindPointLights(RenderContext& context, const PointLightRecord* const* lights);
// Writes lights[0] (null: none) into the projected-light variables; answers
// 1 when a light with a resident texture was bound.
uint32_t BindProjectedLight(RenderContext& context, const ProjectedLightRecord* const* lights);

}  // namespace Yx
