// The active projected light: the brightness and colour ramp over the
// change duration, the diameter's growth, nothing once the change is over
// or when it is switched off, nothing without a light, and the prototype
// keys that refuse non-finite numbers.
#include "game/components/co_active_projected_light.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/components/test_pickup_world.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "render/scene/co_light.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

class ActiveProjectedLightTest : public PickupWorld {
protected:
    // A lamp entity with a projected light (unless bare) and the animator.
    CoActiveProjectedLight* Lamp(bool withLight = true) {
        Entity* entity = Make("Lamp");
        if (withLight) {
            light = new CoProjectedLight;
            light->projectionChanged = false;
            EXPECT_TRUE(entity->AddComponent(light));
        }
        auto* active = new CoActiveProjectedLight;
        EXPECT_TRUE(entity->AddComponent(active));
        return active;
    }
    CoProjectedLight* light = nullptr;
};

// Brightness 0 to 4 over 2 s: 1 at 0.5 s, 3 at 1.5 s, and the tick that
// reaches 2 s writes nothing; the default colours give black at once.
TEST_F(ActiveProjectedLightTest, RampsBrightnessAndStopsAtTheEnd) {
    CoActiveProjectedLight* active = Lamp();
    active->changeDuration = 2.0f;
    active->brightnessInitial = 0.0f;
    active->brightnessFinal = 4.0f;
    active->Tick(0.5f);
    EXPECT_FLOAT_EQ(light->brightness, 1.0f);
    EXPECT_EQ(light->currentColor, vec3(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(light->projectionChanged);
    EXPECT_FLOAT_EQ(light->Diameter(), 1.0f);
    active->Tick(1.0f);
    EXPECT_FLOAT_EQ(light->brightness, 3.0f);
    active->Tick(0.5f);
    active->Tick(0.5f);
    EXPECT_FLOAT_EQ(light->brightness, 3.0f);
    EXPECT_FLOAT_EQ(active->Elapsed(), 2.5f);
}

// The colour moves per component; a duration of 0 (or less) leaves the
// light alone, growth included; without a light only time counts.
TEST_F(ActiveProjectedLightTest, ColourRampAndDisabledCases) {
    CoActiveProjectedLight* active = Lamp();
    active->colorInitial = vec3(1.0f, 0.0f, 0.5f);
    active->colorFinal = vec3(0.0f, 1.0f, 0.5f);
    active->Tick(0.25f);
    EXPECT_EQ(light->currentColor, vec3(0.75f, 0.25f, 0.5f));

    for (float duration : {0.0f, -1.0f}) {
        CoActiveProjectedLight* off = Lamp();
        off->changeDuration = duration;
        off->scaleRate = 3.0f;
        off->brightnessInitial = 5.0f;
        off->Tick(0.1f);
        EXPECT_FLOAT_EQ(light->brightness, 1.0f) << duration;
        EXPECT_EQ(light->currentColor, vec3(1.0f, 1.0f, 1.0f)) << duration;
        EXPECT_FLOAT_EQ(light->Diameter(), 1.0f) << duration;
        EXPECT_FALSE(light->projectionChanged) << duration;
    }

    CoActiveProjectedLight* bare = Lamp(false);
    bare->Tick(0.5f);
    EXPECT_FLOAT_EQ(bare->Elapsed(), 0.5f);
}

// ScaleRate 3 with 0.1 s ticks: 0.3 more diameter per tick, the projection
// marked for rebuilding, until the change is over.
TEST_F(ActiveProjectedLightTest, GrowsTheDiameterWhileChanging) {
    CoActiveProjectedLight* active = Lamp();
    active->scaleRate = 3.0f;
    for (int tick = 1; tick <= 5; ++tick) {
        light->projectionChanged = false;
        active->Tick(0.1f);
        EXPECT_NEAR(light->Diameter(), 1.0f + 0.3f * float(tick), 1e-5f) << tick;
        EXPECT_TRUE(light->projectionChanged) << tick;
    }
    active->Tick(0.5f);
    const float grown = light->Diameter();
    light->projectionChanged = false;
    active->Tick(0.1f);
    EXPECT_EQ(light->Diameter(), grown);
    EXPECT_FALSE(light->projectionChanged);
}

// Non-finite durations and rates are refused with one report each and the
// defaults kept; finite keys read as written.
TEST_F(ActiveProjectedLightTest, PrototypeKeysRefuseNonFiniteNumbers) {
    TraceCapture capture;
    CoActiveProjectedLight active;
    const char text[] = "{ ChangeDuration = nan; ScaleRate = inf; BrightnessFinal = 2; ColorFinal = <1, 0.5, 0>; }";
    TextInputDataStream in(text, sizeof text - 1);
    ReadAttributes(in, &active, CoActiveProjectedLight::GetAttributeList());
    EXPECT_EQ(active.changeDuration, 1.0f);
    EXPECT_EQ(active.scaleRate, -1.0f);
    EXPECT_EQ(active.brightnessFinal, 2.0f);
    EXPECT_EQ(active.colorFinal, vec3(1.0f, 0.5f, 0.0f));
    EXPECT_EQ(capture.Lines().size(), 2u);
}

}  // namespace
}  // namespace Yx::test
