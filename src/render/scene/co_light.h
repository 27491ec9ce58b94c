// The light components: CoLight holds what both kinds share (LightParams),
// registers the light with the scene graph while it is on an entity,
// flickers it with gradient noise and keeps its world position;
// CoPointLight adds a sphere of light, CoProjectedLight a texture projected
// along a direction (orthographic, or perspective with a field of view)
// whose view, projection, texture matrix, frustum and bounds it rebuilds
// when its transform or projection changes. Levels and object scopes make
// them from light records; cutscene commands write their fields. The scene
// graph updates every registered light once per frame build and gathers
// those visible in the frame.
//
// A light whose parameters hold a non-finite value is not registered
// (reported once). The flicker phase is drawn from the render-side
// generator, never the simulation's: lights are presentation only.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "core/frustum.h"
#include "core/matrix44.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "render/device/texture.h"
#include "render/scene/light_records.h"

namespace Yx {

class CoTransform;
struct LightPlacement;
struct SceneFrame;

struct LightParams {
    // Relative to the entity's transform.
    vec3 position{0.0f, 0.0f, 0.0f};
    vec3 color{1.0f, 1.0f, 1.0f};
    // Multiplies color when the frame takes the light (not reflected).
    vec3 colorScale{1.0f, 1.0f, 1.0f};
    float brightness = 1.0f;
    // Noise advance per second; 0 or less: no flicker.
    float flickerRate = 0.0f;
    float flickerScale = 0.0f;
    float specularIntensity = 0.0f;
    // A negative intensity subtracts light; clear: its absolute value adds.
    bool allowSubtractiveBlend = false;
    bool affectStaticOnly = false;
};

class CoLight : public Component, public LightParams {
    YX_RTTI_DECLARE(CoLight)
public:
    static const AttributeList& GetAttributeList();
    // Not yet known.
    static constexpr uint8_t kNoWorld = 5;

    void OnAdded() override;
    void OnRemoved() override;
    void OnSiblingRemoved(Component& sibling) override;
    void OnEntityCreated() override;

    // Each frame build (dt in seconds): flicker and world position.
    virtual void Update(float dt);
    // Whether the frame should take the light (never for the base).
    virtual bool IsVisible(const SceneFrame& frame) const { return false; }
    // Where the light is this frame and what its owner adds.
    virtual LightPlacement Placement() const;

    // (brightness + flicker) x intensity scale; its absolute value unless
    // subtractive blending is allowed.
    float Intensity() const;
    // Every parameter is finite (a light that is not stays unregistered).
    virtual bool ParametersFinite() const;
    bool IsRegistered() const { return m_registered; }

    // The colour animated at run time, kept beside the authored one.
    vec3 currentColor{1.0f, 1.0f, 1.0f};
    CoTransform* transform = nullptr;
    uint8_t worldIndex = kNoWorld;
    // Cleared: the light reports itself not visible in every view.
    bool enabled = true;
    // Lowered by effect fades and fade-outs; [0, 1].
    float intensityScale = 1.0f;
    // [0, 1), drawn when the light is added.
    float flickerPhase = 0.0f;
    float flickerTime = 0.0f;
    float flickerValue = 0.0f;
    vec3 worldPosition{0.0f, 0.0f, 0.0f};
    // Set by writers when a field changed; a projected light then rebuilds.
    bool changed = false;

private:
    bool m_registered = false;
};

struct PointLightParams {
    vec3 innerColor{1.0f, 1.0f, 1.0f};
    float innerBrightness = 1.0f;
    float innerRadius = 0.0f;
    // The light's range; reflected as both "Radius" and "OuterRadius".
    float outerRadius = 1.0f;
    float shadowAttenuation = 0.0f;
};

class CoPointLight : public CoLight, public PointLightParams {
    YX_RTTI_DECLARE(CoPointLight)
public:
    static const AttributeList& GetAttributeList();

    void Update(float dt) override;
    bool IsVisible(const SceneFrame& frame) const override;
    bool ParametersFinite() const override;
    float Radius() const { return outerRadius; }

    // Row-major, translation in the fourth row.
    Matrix44 volumeMatrix;
};

class CoProjectedLight : public CoLight, public ProjectedLightParams {
    YX_RTTI_DECLARE(CoProjectedLight)
public:
    static const AttributeList& GetAttributeList();
    // Below this field of view (degrees) the projection is orthographic.
    static constexpr float kOrthographicFieldOfView = 0.00001f;
    // Projected lights this far or farther from the frame's focus point
    // are not drawn.
    static constexpr float kCullDistance = 220.0f;

    CoProjectedLight() = default;
    // Lets go of the held texture's render reference.
    ~CoProjectedLight() override;
    CoProjectedLight(const CoProjectedLight&) = delete;
    CoProjectedLight& operator=(const CoProjectedLight&) = delete;

    void HandleMessage(Message& message) override;
    void OnSiblingRemoved(Component& sibling) override;
    void OnEntityCreated() override;
    void Update(float dt) override;
    bool IsVisible(const SceneFrame& frame) const override;
    LightPlacement Placement() const override;
    bool ParametersFinite() const override;

    float Diameter() const { return diameter; }
    // The projection's setters mark it for rebuilding.
    void SetDiameter(float value) {
        diameter = value;
        projectionChanged = true;
    }
    // The light's only projected texture from now on: it holds one render
    // reference to it and lets go of the one it held.
    void SetTexture(const TextureRef& value);
    // The interned shader name; empty text clears it.
    void SetShaderName(const char* name);

    uint64_t transformVersion = 0;
    // The projection is rebuilt at the next update (a new light starts so).
    bool projectionChanged = true;
    vec3 worldUp{0.0f, 0.0f, -1.0f};
    vec3 worldDirection{0.0f, -1.0f, 0.0f};
    Matrix44 volumeMatrix;
    Matrix44 textureMatrix;
    Box3 worldBounds;
    // Its planes and eight world corners.
    Frustum frustum;

private:
    void RebuildProjection();
    void ReleaseHeldTexture();

    // The texture holding a render reference (0: none).
    uint32_t m_heldTexture = 0;
};

}  // namespace Yx
