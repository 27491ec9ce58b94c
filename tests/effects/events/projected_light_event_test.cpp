// The projected-light event: brightness under its fades, its end, an
// endless light at any duration scale, and the shader name.
#include "effects/events/projected_light_event.h"

#include <gtest/gtest.h>

#include "effects/events/shown_event_fixture.h"
#include "object/entity/co_transform.h"
#include "render/device/shader_id.h"
#include "render/scene/co_light.h"

namespace Yx {
namespace {

// Plays projected-light events in the effects world and reads the results from the light component
// on the entity each event creates.
class ProjectedLightEventTest : public test::ShownEventTest {
protected:
    void SetUp() override {
        ShownEventTest::SetUp();
        AddEffects("projected.pack",
                   {{"Gobo", "{ Timeline = [ProjectedLightEvent { Duration = 2; FadeInTime = 1; Brightness = 4; "
                             "Diameter = 3; FieldOfView = 40; Color = <0, 1, 0>; ShaderName = \"GoboLight\"; }]; }"},
                    {"Blink", "{ Timeline = [ProjectedLightEvent { Brightness = 2; }]; }"},
                    {"Steady", "{ Timeline = [ProjectedLightEvent { Duration = 1; FadeOutTime = 0; }]; }"},
                    {"Endless", "{ Timeline = [ProjectedLightEvent { Duration = -1; }]; }"}});
    }
    // Looks the light up again through its handle and gives null once the entity is destroyed, so
    // callers may dereference the result only while the event is playing.
    CoProjectedLight* LightOf(const ProjectedLightEventInstance& light) {
        Entity* entity = Resolve(light.LightEntity());
        return entity != nullptr ? entity->GetComponent<CoProjectedLight>() : nullptr;
    }
};

TEST_F(ProjectedLightEventTest, BrightnessFadesInAndTheLightGoesAtTheEnd) {
    auto* gobo = Make<ProjectedLightEventInstance>("Gobo");
    ASSERT_NE(gobo, nullptr);
    gobo->Start();
    CoProjectedLight* light = LightOf(*gobo);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(Resolve(gobo->LightEntity())->GetWorld(), &fx);
    // Start already applies the fade: at age 0 of a 1 second fade-in the weight is 0, so the light
    // doesn't flash at full brightness before the first tick.
    EXPECT_EQ(light->brightness, 0.0f);
    EXPECT_EQ(light->diameter, 3.0f);
    EXPECT_EQ(light->fieldOfView, 40.0f);
    EXPECT_EQ(light->color, vec3(0, 1, 0));
    ASSERT_NE(light->shaderName, nullptr);
    EXPECT_STREQ(light->shaderName, "GoboLight");
    // Each tick applies the age from before it advances. The second tick sees age 0.5, half of the
    // fade-in, and gives 4 * 0.5 = 2.
    const float expected[] = {0.0f, 2.0f, 4.0f, 4.0f, 4.0f};  // at ages 0, 0.5, ..., 2
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(gobo->Tick(0.5f), kFXS_Playing) << k;
        EXPECT_FLOAT_EQ(light->brightness, expected[k]) << "age " << 0.5f * k;
    }
    gobo->SetIntensity(0.5f);
    // The fifth tick saw age 2, which is not yet past the duration. This sixth one sees 2.5 and
    // ends the light, taking its entity with it.
    EXPECT_EQ(gobo->Tick(0.5f), kFXS_Finished);
    EXPECT_EQ(Resolve(gobo->LightEntity()), nullptr);
}

TEST_F(ProjectedLightEventTest, ZeroDurationOneTickNoFadeOutAndStopAtOnce) {
    auto* blink = Make<ProjectedLightEventInstance>("Blink");
    blink->Start();
    EXPECT_EQ(LightOf(*blink)->brightness, 2.0f);
    // With zero duration the first tick still sees age 0 and plays, so the light is shown for one
    // tick before the second ends it.
    EXPECT_EQ(blink->Tick(kDt), kFXS_Playing);
    EXPECT_EQ(blink->Tick(kDt), kFXS_Finished);

    auto* steady = Make<ProjectedLightEventInstance>("Steady");
    steady->Start();
    // These ticks see ages 0 to 1 in steps of 0.25. Brightness stays full even at age 1, because a
    // zero fade-out time must not dim the light or divide by zero.
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(steady->Tick(0.25f), kFXS_Playing);
        EXPECT_EQ(LightOf(*steady)->brightness, 1.0f);
    }
    EXPECT_EQ(steady->Tick(0.25f), kFXS_Finished);
    steady = Make<ProjectedLightEventInstance>("Steady");
    steady->Start();
    // With no fade-out to play, Kill finishes the event at once and removes the entity without
    // waiting for a tick.
    steady->Kill();
    EXPECT_EQ(steady->State(), kFXS_Finished);
    EXPECT_EQ(Resolve(steady->LightEntity()), nullptr);
}

// -1 stays endless whatever the duration scale (scaled it would end the
// light at its first tick).
TEST_F(ProjectedLightEventTest, AnEndlessLightNeverEndsAtAnyDurationScale) {
    for (const float scale : {1.0f, 2.0f, 0.5f}) {
        auto* endless = Make<ProjectedLightEventInstance>("Endless", WORLD_FX, scale);
        ASSERT_NE(endless, nullptr);
        // The end time must be exactly -1: multiplied by the scale it would become -2 or -0.5 and
        // lose its meaning as endless.
        EXPECT_EQ(endless->EndTime(), -1.0f) << scale;
        endless->Start();
        for (int k = 0; k < 300; ++k)
            ASSERT_EQ(endless->Tick(kDt), kFXS_Playing) << scale;
    }
}

TEST_F(ProjectedLightEventTest, AnEmptyShaderNameStoresNone) {
    ProjectedLightEvent event;
    // A real name is set first, so the check shows that an empty one clears it and doesn't merely
    // leave the initial null.
    event.SetShaderName("GoboLight");
    ASSERT_NE(event.Shader(), nullptr);
    event.SetShaderName("");
    EXPECT_EQ(event.Shader(), nullptr);
    // Steady names no shader, so the null must also reach the light component itself.
    auto* steady = Make<ProjectedLightEventInstance>("Steady");
    steady->Start();
    EXPECT_EQ(LightOf(*steady)->shaderName, nullptr);
}

}  // namespace
}  // namespace Yx
