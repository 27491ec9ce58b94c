/*
 * Keeps each light's flicker, world position and volume up to date, and decides from them whether
 * a frame should take the light. Adding a light registers it with the scene graph when its
 * parameters are finite. Update runs the shared step first, and the point and projected kinds
 * build their volumes on its result; IsVisible and Placement then read that cached state, so
 * Update must come before them. A projected light rebuilds its matrices, frustum and bounds only
 * when marked or when its transform's version differs, and it counts a reference to its texture.
 */
#include "render/scene/co_light.h"

#include <cmath>

#include "core/perlin_noise.h"
#include "core/quat.h"
#include "core/string.h"
#include "core/trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/device/render_random.h"
#include "render/device/shader_id.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/mesh_culling.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_frame.h"
#include "render/scene/scene_graph.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoLight, Component)
YX_RTTI_DEFINE(CoPointLight, CoLight)
YX_RTTI_DEFINE(CoProjectedLight, CoLight)

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kTinyVector = 0.00001f;

// The flicker's own noise, made at first use with its default state.
const PerlinNoise& FlickerNoise() {
    static const PerlinNoise noise(kMEMTAG_Shader);
    return noise;
}

// One NaN or infinity among the values is enough to fail the whole set.
bool AllFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

bool FiniteVec(const vec3& v) { return AllFinite({v.x, v.y, v.z}); }

// A vector shorter than kTinyVector comes back unchanged, so a zero vector is never divided by its
// own length.
vec3 NormalisedOrAsIs(const vec3& v) {
    const float length = v.Length();
    return length < kTinyVector ? v : v / length;
}

// Without a transform the vector counts as being in world axes already. The cast drops const only
// to call GetAbsOrientation.
vec3 RotateBy(const CoTransform* transform, const vec3& v) {
    if (transform == nullptr)
        return v;
    return quat::Rotate(v, const_cast<CoTransform*>(transform)->GetAbsOrientation());
}

// The light-volume basis: rows scaled, translation the centre.
Matrix44 VolumeMatrix(const vec3& side, const vec3& up, const vec3& direction, float width, float length,
                      const vec3& centre) {
    Matrix44 m;
    m.SetRow(0, side * width, 0.0f);
    m.SetRow(1, up * width, 0.0f);
    m.SetRow(2, direction * length, 0.0f);
    m.SetTranslation(centre);
    return m;
}

// Scales by (0.5, -0.5, 1), then moves by (0.5, 0.5, 0): clip to texture.
Matrix44 TextureBias() {
    // Clip corner (-1, 1) becomes (0, 0) and (1, -1) becomes (1, 1). The y scale is negative
    // because clip y grows upwards while texture y grows downwards.
    Matrix44 m;
    m.SetRow(0, vec3{0.5f, 0.0f, 0.0f}, 0.0f);
    m.SetRow(1, vec3{0.0f, -0.5f, 0.0f}, 0.0f);
    m.SetRow(2, vec3{0.0f, 0.0f, 1.0f}, 0.0f);
    m.SetTranslation(vec3{0.5f, 0.5f, 0.0f});
    return m;
}

}  // namespace

// ---- CoLight

const AttributeList& CoLight::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoLight, Component>([](AttributeDeclarer<CoLight>& d) {
        d.Member("Position", &LightParams::position);
        d.Member("Color", &LightParams::color).SetDefault(Any::MakeVec3(vec3(1.0f, 1.0f, 1.0f)));
        d.Member("Brightness", &LightParams::brightness).SetDefault(Any::MakeFloat(1.0f));
        d.Member("FlickerRate", &LightParams::flickerRate);
        d.Member("FlickerScale", &LightParams::flickerScale);
        d.Member("AllowSubtractiveBlend", &LightParams::allowSubtractiveBlend);
        d.Member("AffectStaticOnly", &LightParams::affectStaticOnly);
        d.Member("SpecularIntensity", &LightParams::specularIntensity);
    });
}

bool CoLight::ParametersFinite() const {
    return FiniteVec(position) && FiniteVec(color) &&
           AllFinite({brightness, flickerRate, flickerScale, specularIntensity});
}

void CoLight::OnAdded() {
    Component::OnAdded();
    // Presentation only: the render-side generator, never the simulation's.
    flickerPhase = float(double(RenderRandomDraw()) / 4294967296.0);
    // The check is virtual, so the derived kinds have their own fields tested here too. A light
    // that fails stays on its entity as a component, but m_registered remains false.
    if (!ParametersFinite()) {
        const Entity* entity = GetEntity();
        Trace::Printf(TT_Render, TL_Error, "%s of %s: a light parameter is not finite; the light is not drawn",
                      GetType().GetName().CStr(), entity != nullptr ? entity->GetPrototypeName().CStr() : "(no prototype)");
        return;
    }
    if (SceneGraph* scene = SceneGraph::Get()) {
        scene->AddLight(this);
        m_registered = true;
    }
}

void CoLight::OnRemoved() {
    // Undoes only a registration that took place. The scene graph is looked up again because it
    // may no longer exist.
    if (m_registered)
        if (SceneGraph* scene = SceneGraph::Get())
            scene->RemoveLight(this);
    m_registered = false;
    Component::OnRemoved();
}

// Drops the cached pointer when that very component leaves the entity. Later updates then use the
// plain position instead of reading a transform that is gone.
void CoLight::OnSiblingRemoved(Component& sibling) {
    if (&sibling == static_cast<Component*>(transform))
        transform = nullptr;
    Component::OnSiblingRemoved(sibling);
}

void CoLight::OnEntityCreated() {
    Component::OnEntityCreated();
    Entity* entity = GetEntity();
    // Until this runs transform is null, so an earlier Update takes position as a world position.
    transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
}

void CoLight::Update(float dt) {
    // The index is filled in by the first update that finds the entity in a world, and is not
    // looked up again once known.
    if (worldIndex == kNoWorld)
        if (const Entity* entity = GetEntity(); entity != nullptr && entity->GetWorld() != nullptr)
            worldIndex = uint8_t(entity->GetWorld()->Index());
    if (flickerRate > 0.0f) {
        // Summing rate times step keeps the noise continuous when the rate changes: rate 2 over
        // 0.5 s advances it by 1. The phase added below starts each light at its own drawn place
        // in the noise, so equal rates need not flicker in step.
        flickerTime += flickerRate * dt;
        flickerValue = FlickerNoise().Noise1(flickerPhase + flickerTime) * flickerScale;
    } else {
        // Without this reset, a light whose rate drops to 0 would keep its last flicker value in
        // Intensity.
        flickerValue = 0.0f;
    }
    if (transform == nullptr) {
        worldPosition = position;
        return;
    }
    const Transform& world = transform->GetAbsTransform();
    // The offset is rotated first and moved second; the other order would swing the entity's own
    // position around the origin.
    worldPosition = quat::Rotate(position, world.rotation) + world.position;
}

float CoLight::Intensity() const {
    // Brightness 1, flicker -0.2 and scale 0.5 give 0.4. Brightness -1 with no flicker and scale 1
    // gives -1, or 1 when subtractive blending is off.
    const float value = (brightness + flickerValue) * intensityScale;
    return allowSubtractiveBlend ? value : std::fabs(value);
}

// The scales are passed on separately, not multiplied into the authored colour and brightness.
// Direction and up are left for the projected light's override to fill.
LightPlacement CoLight::Placement() const {
    LightPlacement placement;
    placement.position = worldPosition;
    placement.scales.colour = colorScale;
    placement.scales.intensity = intensityScale;
    placement.scales.flicker = flickerValue;
    return placement;
}

// ---- CoPointLight

const AttributeList& CoPointLight::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPointLight, CoLight>([](AttributeDeclarer<CoPointLight>& d) {
        d.Member("InnerColor", &PointLightParams::innerColor).SetDefault(Any::MakeVec3(vec3(1.0f, 1.0f, 1.0f)));
        d.Member("InnerBrightness", &PointLightParams::innerBrightness).SetDefault(Any::MakeFloat(1.0f));
        d.Member("Radius", &PointLightParams::outerRadius).SetDefault(Any::MakeFloat(1.0f));
        d.Member("InnerRadius", &PointLightParams::innerRadius);
        // The same field under its other name (an accessor, so the field is
        // described once).
        d.Accessor<float>(
            "OuterRadius", [](const CoPointLight& l) { return l.outerRadius; },
            [](CoPointLight& l, const float& v) { l.outerRadius = v; });
        d.Member("ShadowAttenuation", &PointLightParams::shadowAttenuation);
    });
}

bool CoPointLight::ParametersFinite() const {
    return CoLight::ParametersFinite() && FiniteVec(innerColor) &&
           AllFinite({innerBrightness, innerRadius, outerRadius, shadowAttenuation});
}

void CoPointLight::Update(float dt) {
    // The base must run first, because the volume is centred on the world position it computes.
    CoLight::Update(dt);
    volumeMatrix = Matrix44();
    // The diagonal holds the diameter, so radius 3 gives 6 and a shape spanning -0.5 to 0.5 is
    // stretched to the sphere's full width.
    volumeMatrix.m[0][0] = volumeMatrix.m[1][1] = volumeMatrix.m[2][2] = 2.0f * outerRadius;
    volumeMatrix.SetTranslation(worldPosition);
}

bool CoPointLight::IsVisible(const SceneFrame& frame) const {
    // Only an intensity of exactly zero is refused; a negative one still counts, since it
    // subtracts light.
    if (!enabled || Intensity() == 0.0f || !FrameSwitchOn(frame.settings.switches, kFrameSwitch_PointLights))
        return false;
    if (!frame.viewB.worldFrustum.IntersectsSphere(worldPosition, outerRadius))
        return false;
    const Sphere sphere{worldPosition, outerRadius};
    // With no occluder planes the occlusion test is skipped and the light counts as visible.
    return frame.occluderPlanes.Count() == 0 ||
           !IsSphereOccluded(frame.occluderPlanes.Data(), sphere, frame.occluderPlanes.Count());
}

// ---- CoProjectedLight

const AttributeList& CoProjectedLight::GetAttributeList() {
    using P = CoProjectedLight;
    static AttributeListHolder holder;
    return holder.Get<P, CoLight>([](AttributeDeclarer<P>& d) {
        // A null name reads as empty text, and writing empty text makes it null again through
        // SetShaderName.
        d.Accessor<String>(
            "ShaderName", [](const P& l) { return String(l.shaderName != nullptr ? l.shaderName : ""); },
            [](P& l, const String& name) { l.SetShaderName(name.CStr()); });
        d.Member("Texture", &ProjectedLightParams::texture);
        // The projection's accessors mark it for rebuilding.
#define YX_PROJECTION_ACCESSOR(name, member)                         \
    d.Accessor<decltype(P::member)>(                                  \
        name, [](const P& l) { return l.member; },                    \
        [](P& l, const decltype(P::member)& v) {                      \
            l.member = v;                                             \
            l.projectionChanged = true;                               \
        })
        YX_PROJECTION_ACCESSOR("ProjectionVector", projectionVector);
        YX_PROJECTION_ACCESSOR("UpVector", upVector);
        YX_PROJECTION_ACCESSOR("Diameter", diameter);
        YX_PROJECTION_ACCESSOR("FarDistance", farDistance);
        YX_PROJECTION_ACCESSOR("NearDistance", nearDistance);
        YX_PROJECTION_ACCESSOR("FieldOfView", fieldOfView);
#undef YX_PROJECTION_ACCESSOR
        d.Member("FadeInDistance", &ProjectedLightParams::fadeInDistance);
    });
}

CoProjectedLight::~CoProjectedLight() { ReleaseHeldTexture(); }

// Clearing the handle after the release makes a second call do nothing, so SetTexture and the
// destructor can both call it freely.
void CoProjectedLight::ReleaseHeldTexture() {
    if (m_heldTexture != 0)
        RenderResidency::ReleaseRefs(&m_heldTexture, 1);
    m_heldTexture = 0;
}

void CoProjectedLight::SetTexture(const TextureRef& value) {
    texture = value;
    // Makes the next Update rebuild the projection, even when the handle turns out to be the same.
    changed = true;
    const uint32_t handle = value.Value();
    // Setting the held texture again must leave its count alone. It also means the release below
    // can never drop the texture that is about to be taken.
    if (handle == m_heldTexture)
        return;
    ReleaseHeldTexture();
    // Held only while a residency exists to count it.
    if (value.IsValid() && RenderResidency::Exists()) {
        // The handle is remembered only together with a counted reference. For an invalid texture,
        // or with no residency, it stays 0 and nothing is released later.
        RenderResidency::AddRefs(1, &handle);
        m_heldTexture = handle;
    }
}

void CoProjectedLight::SetShaderName(const char* name) {
    // The pointer kept comes from the interned id, not from the caller's buffer. Null and empty
    // names are not interned.
    const ShaderId* id = name != nullptr && name[0] != '\0' ? ShaderId::Intern(name) : nullptr;
    shaderName = id != nullptr ? id->name : nullptr;
}

bool CoProjectedLight::ParametersFinite() const {
    return CoLight::ParametersFinite() && FiniteVec(projectionVector) && FiniteVec(upVector) &&
           AllFinite({diameter, farDistance, nearDistance, fadeInDistance, fieldOfView});
}

void CoProjectedLight::HandleMessage(Message& message) {
    // Hiding only clears the flag that IsVisible tests; the light stays registered and goes on
    // updating. The base still receives both messages.
    if (message.IsA(HideMessage::StaticType()))
        enabled = false;
    else if (message.IsA(UnhideMessage::StaticType()))
        enabled = true;
    CoLight::HandleMessage(message);
}

void CoProjectedLight::OnSiblingRemoved(Component& sibling) {
    // The old pointer is only compared, never followed. Losing the transform changes the light's
    // axes, so its projection has to be rebuilt.
    const CoTransform* before = transform;
    CoLight::OnSiblingRemoved(sibling);
    if (transform != before)
        projectionChanged = true;
}

void CoProjectedLight::OnEntityCreated() {
    const CoTransform* before = transform;
    CoLight::OnEntityCreated();
    // The flag is what forces the rebuild here, since the version recorded next makes the new
    // transform look unchanged.
    if (transform != before)
        projectionChanged = true;
    if (transform != nullptr)
        transformVersion = transform->GetChainVersion();
}

void CoProjectedLight::Update(float dt) {
    CoLight::Update(dt);
    // Folds the writers' general mark into the projection's own and clears it, so one change
    // causes one rebuild. Code that writes a projection field directly must set one of the two, or
    // the old matrices stay in use while the transform is still.
    if (changed) {
        projectionChanged = true;
        changed = false;
    }
    if (!projectionChanged && (transform == nullptr || transform->GetChainVersion() == transformVersion))
        return;
    RebuildProjection();
}

void CoProjectedLight::RebuildProjection() {
    const vec3 direction = RotateBy(transform, projectionVector);
    const vec3 up = RotateBy(transform, upVector);
    const bool orthographic = fieldOfView < kOrthographicFieldOfView;
    // For perspective, the eye is moved back until the cone is one diameter wide at the light's
    // position. Diameter 2 at 90 degrees gives 2 / tan(45) * 0.5 = 1, so with a far distance of 10
    // the near plane lies at 1 and the far plane at 11. The offset is a true distance only if
    // projectionVector has unit length.
    const float apex = orthographic ? 0.0f : diameter / std::tan(fieldOfView * 0.5f * kDegreesToRadians) * 0.5f;
    const vec3 eye = worldPosition - direction * apex;
    // LookAt gives the light's world placement; the view is its inverse.
    const Matrix44 view = Matrix44::InvertOrIdentity(Matrix44::LookAt(eye, eye + direction, up));
    Matrix44 projection;
    if (orthographic) {
        projection = Matrix44::Orthographic(diameter, diameter, farDistance);
    } else {
        projection = Matrix44::Perspective(fieldOfView, 1.0f, std::max(apex, 0.1f), farDistance + apex);
    }
    // Matrices apply from left to right: world to view, then to clip, and below from clip to
    // texture.
    const Matrix44 viewProjection = view * projection;
    textureMatrix = viewProjection * TextureBias();
    // Undoing the view and projection carries the clip volume's corners back into the world; the
    // box around them is what the distance and occluder tests use.
    const Matrix44 inverse = Matrix44::InvertOrIdentity(viewProjection);
    Frustum::ComputeCorners(inverse, &frustum);
    worldBounds = Box3::FromPoints8(frustum.corners);
    // Two cross products give an up that is perpendicular to the direction even when upVector
    // leans. Direction (0, -1, 0) and up (0, 0, -1) give side (1, 0, 0) and the same up again.
    vec3 side = vec3::Cross(direction, up);
    vec3 basisUp = vec3::Cross(side, direction);
    // The centre lies halfway from the eye to the far plane: 5.5 along the direction for apex 1
    // and far distance 10. For an orthographic light apex is 0 and the eye is the light's own
    // position.
    const vec3 centre = eye + direction * ((farDistance + apex) * 0.5f);
    const vec3 forward = NormalisedOrAsIs(direction);
    side = NormalisedOrAsIs(side);
    basisUp = NormalisedOrAsIs(basisUp);
    worldDirection = forward;
    worldUp = basisUp;
    const float width = orthographic ? diameter : 2.0f;
    const float length = orthographic ? farDistance : farDistance + apex;
    volumeMatrix = VolumeMatrix(side, basisUp, forward, width, length, centre);
    // Recording the version built from lets Update skip the work until the transform's version
    // differs again.
    if (transform != nullptr)
        transformVersion = transform->GetChainVersion();
    projectionChanged = false;
}

bool CoProjectedLight::IsVisible(const SceneFrame& frame) const {
    if (!enabled || Intensity() == 0.0f || !FrameSwitchOn(frame.settings.switches, kFrameSwitch_ProjectedLights))
        return false;
    // The distance is measured to the bounds, not to the light's position, so a far light whose
    // beam reaches near the focus point is kept.
    if (worldBounds.DistanceTo(frame.focusPoint) >= kCullDistance)
        return false;
    if (!Frustum::IntersectsFrustum(frame.viewB.worldFrustum, frustum))
        return false;
    return frame.occluderPlanes.Count() == 0 ||
           !IsBoxOccluded(frame.occluderPlanes.Data(), worldBounds, frame.occluderPlanes.Count());
}

LightPlacement CoProjectedLight::Placement() const {
    // The base supplies position and scales; the axes added here date from the last rebuild.
    LightPlacement placement = CoLight::Placement();
    placement.direction = worldDirection;
    placement.up = worldUp;
    return placement;
}

}  // namespace Yx
