/*
 * Checks point and projected lights by calling their steps by hand: a test writes fields or
 * attributes, runs Update, then reads the derived flicker, world position, volume matrix and
 * bounds, or asks IsVisible about a frame. Update has to come after a move, because visibility
 * works from what it derives. Most lights stand alone on the stack; one test puts a light on an
 * entity to follow a transform, and the last ones call OnAdded and OnRemoved to cover the random
 * phase and registration with a scene graph.
 */
#include "render/scene/co_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/random_generator.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/scene_frame.h"
#include "render/scene/scene_graph.h"
#include "render/scene/render_mesh_test_support.h"

namespace Yx {
namespace {

// Writes through reflection so that the attribute's own setter runs, which a plain field write
// would skip. The ASSERT leaves only this helper, so the calling test goes on after a missing
// attribute.
void SetFloat(Object& object, const AttributeList& list, const char* name, float value) {
    const Attribute* attribute = list.FindByName(name);
    ASSERT_NE(attribute, nullptr) << name;
    EXPECT_TRUE(attribute->SetAny(&object, Any::MakeFloat(value))) << name;
}

// A frame looking from the origin with every light switch on.
struct LitFrame {
    LitFrame() {
        test::LookFromOrigin(frame);
        // With the focus on the eye, a light's distance ahead of the view is also its distance
        // from the focus.
        frame.focusPoint = frame.viewB.position;
    }
    SceneFrame frame{false};
};

TEST(CoLight, IntensityFollowsBrightnessFlickerAndSubtractiveBlend) {
    CoPointLight light;
    light.flickerScale = 5.0f;
    light.Update(0.5f);
    EXPECT_EQ(light.flickerValue, 0.0f);  // rate 0: exactly no flicker
    light.brightness = -1.0f;
    // A brightness of -1 gives its magnitude, 1, until subtractive blending is allowed; then the
    // sign is kept.
    EXPECT_EQ(light.Intensity(), 1.0f);
    light.allowSubtractiveBlend = true;
    EXPECT_EQ(light.Intensity(), -1.0f);
    light.flickerRate = 2.0f;
    light.Update(0.25f);
    // Time advances by step times rate: 0.5 * 0 from the first Update plus 0.25 * 2 from this one.
    EXPECT_EQ(light.flickerTime, 0.5f);
    EXPECT_TRUE(std::isfinite(light.flickerValue));
}

TEST(CoLight, VisibilityNeedsIntensitySwitchAndView) {
    LitFrame lit;
    CoPointLight light;
    light.position = lit.frame.viewB.position + lit.frame.viewB.forward * 50.0f;
    light.outerRadius = 5.0f;
    light.Update(0.0f);
    EXPECT_TRUE(light.IsVisible(lit.frame));
    light.brightness = -1.0f;  // negative counts as light
    EXPECT_TRUE(light.IsVisible(lit.frame));
    light.intensityScale = 0.0f;  // faded out
    EXPECT_FALSE(light.IsVisible(lit.frame));
    light.intensityScale = 1.0f;
    lit.frame.settings.switches.group21[RenderSwitches::kGroup21_PointLights] = 0;
    EXPECT_FALSE(light.IsVisible(lit.frame));
    // Switched back on, so that only the position can hide the light below.
    lit.frame.settings.switches.group21[RenderSwitches::kGroup21_PointLights] = 1;
    light.position = lit.frame.viewB.position - lit.frame.viewB.forward * 50.0f;  // behind
    light.Update(0.0f);
    EXPECT_FALSE(light.IsVisible(lit.frame));
}

TEST(CoLight, FollowsItsEntitysTransformAndWorld) {
    EntityWorld world(WORLD_Debug);
    Domain domain(Name::Intern("LightDomain"));
    Entity* entity = Entity::Create(Name::Intern("Lamp"), &world, &domain);
    auto* transform = new CoTransform;
    auto* light = new CoPointLight;
    ASSERT_TRUE(entity->AddComponent(transform));
    ASSERT_TRUE(entity->AddComponent(light));
    light->OnEntityCreated();
    EXPECT_EQ(light->transform, transform);
    transform->SetAbsPositionAndOrientation(quat::FromAxisAngle(vec3{0, 1, 0}, 1.5707963f), vec3{10, 0, 0});
    light->position = vec3{1, 0, 0};
    light->Update(0.0f);
    // The light's own position is an offset in the transform's space: turned a quarter about Y
    // first, then moved by 10 along X.
    const vec3 expected = quat::Rotate(vec3{1, 0, 0}, quat::FromAxisAngle(vec3{0, 1, 0}, 1.5707963f)) + vec3{10, 0, 0};
    EXPECT_NEAR((light->worldPosition - expected).Length(), 0.0f, 1e-5f);
    EXPECT_EQ(light->volumeMatrix.GetTranslation(), light->worldPosition);
    // Still 2 under a quarter turn, so the volume of a point light takes no rotation from the
    // transform.
    EXPECT_EQ(light->volumeMatrix.m[0][0], 2.0f);  // twice the radius
    EXPECT_EQ(light->worldIndex, uint8_t(WORLD_Debug));
    // The light holds a plain pointer to its sibling and must drop it here, or the next Update
    // would read a removed transform.
    light->OnSiblingRemoved(*transform);
    EXPECT_EQ(light->transform, nullptr);
    light->Update(0.0f);
    EXPECT_EQ(light->worldPosition, light->position);  // no transform: where it says
    domain.DestroyEntities();
    world.ProcessDestroyList();
}

TEST(CoLight, RadiusAndOuterRadiusAreOneField) {
    CoPointLight light;
    const AttributeList& list = CoPointLight::GetAttributeList();
    SetFloat(light, list, "OuterRadius", 7.0f);
    EXPECT_EQ(light.Radius(), 7.0f);
    SetFloat(light, list, "Radius", 3.0f);
    EXPECT_EQ(light.outerRadius, 3.0f);
    EXPECT_NE(list.FindByName("Brightness"), nullptr);  // inherited
}

TEST(CoLight, ProjectionRebuildsOnlyWhenDirtied) {
    CoProjectedLight light;
    light.Update(0.0f);
    EXPECT_FALSE(light.projectionChanged);
    const Matrix44 before = light.volumeMatrix;
    const AttributeList& list = CoProjectedLight::GetAttributeList();
    SetFloat(light, list, "FadeInDistance", 5.0f);
    // The fade distance does not shape the projection, so its setter leaves the flag alone, while
    // FarDistance raises it.
    EXPECT_FALSE(light.projectionChanged);
    light.Update(0.0f);
    EXPECT_EQ(light.volumeMatrix, before);
    SetFloat(light, list, "FarDistance", 50.0f);
    EXPECT_TRUE(light.projectionChanged);
    light.Update(0.0f);
    EXPECT_NE(light.volumeMatrix, before);
    EXPECT_EQ(light.fadeInDistance, 5.0f);
}

TEST(CoLight, TinyFieldOfViewProjectsOrthographically) {
    CoProjectedLight light;
    light.diameter = 4.0f;
    light.farDistance = 10.0f;
    light.fieldOfView = 0.000005f;
    light.Update(0.0f);
    // Orthographic: the bounds are the diameter wide at both ends.
    EXPECT_NEAR(light.worldBounds.max.x - light.worldBounds.min.x, 4.0f, 1e-3f);
    EXPECT_NEAR(light.worldBounds.max.y - light.worldBounds.min.y, 10.0f, 1e-3f);
    EXPECT_TRUE(std::isfinite(light.textureMatrix.m[0][0]));
    light.fieldOfView = 90.0f;
    // The angle was written straight to the field, so the flag has to be raised by hand or Update
    // would keep the old projection.
    light.projectionChanged = true;
    light.Update(0.0f);
    EXPECT_GT(light.worldBounds.max.x - light.worldBounds.min.x, 4.5f);  // a cone widens
}

TEST(CoLight, ProjectedLightsFarFromTheFocusAreCulled) {
    LitFrame lit;
    CoProjectedLight light;
    light.diameter = 4.0f;
    light.farDistance = 10.0f;
    for (const float distance : {100.0f, 230.0f}) {
        light.position = lit.frame.viewB.position + lit.frame.viewB.forward * distance;
        light.projectionChanged = true;
        light.Update(0.0f);
        EXPECT_EQ(light.IsVisible(lit.frame), distance < CoProjectedLight::kCullDistance) << distance;
    }
}

TEST(CoLight, FlickerPhaseLeavesTheSimulationGeneratorAlone) {
    const uint32_t before = SimRandom().Peek();
    const uint32_t index = SimRandom().GetIndex();
    CoPointLight a;
    CoPointLight b;
    a.OnAdded();
    b.OnAdded();
    // OnAdded picks the phase, yet neither the next value nor the index of the simulation's
    // generator may move.
    EXPECT_EQ(SimRandom().Peek(), before);
    EXPECT_EQ(SimRandom().GetIndex(), index);
    EXPECT_GE(a.flickerPhase, 0.0f);
    EXPECT_LT(a.flickerPhase, 1.0f);
    EXPECT_NE(a.flickerPhase, b.flickerPhase);
    a.OnRemoved();
    b.OnRemoved();
}

TEST(CoLight, NonFiniteParametersKeepTheLightUnregistered) {
    SceneGraph scene{RenderSettings()};
    CoProjectedLight good;
    CoProjectedLight bad;
    bad.fieldOfView = std::numeric_limits<float>::quiet_NaN();
    good.OnAdded();
    bad.OnAdded();
    EXPECT_TRUE(good.IsRegistered());
    EXPECT_FALSE(bad.IsRegistered());
    EXPECT_EQ(scene.LightCount(), 1u);
    // Removing the light that never registered must be harmless too: the count goes from 1 to 0,
    // not below.
    good.OnRemoved();
    bad.OnRemoved();
    EXPECT_EQ(scene.LightCount(), 0u);
}

}  // namespace
}  // namespace Yx
